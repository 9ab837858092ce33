/*
 * Compares program output with expected lines given as regular expressions. Text is split into
 * lines, a block of patterns is sought in consecutive lines, and a failed search is described by
 * its longest partial match. Patterns must match a whole line, and literal text goes through exact
 * first.
 */
#include "line_match.h"

#include <algorithm>
#include <sstream>

// Puts a backslash before each special character: "a.b" becomes "a\.b". In the replacement, $&
// stands for the matched character.
std::string exact(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A final line end adds no empty line: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// An empty result means the block was found.
std::string find_block(const std::vector<std::string>& lines, const std::vector<std::string>& block)
{
    std::vector<std::regex> patterns;
    for (const std::string& pattern : block)
        patterns.emplace_back(pattern);
    std::size_t best_start = 0;
    std::size_t best_length = 0;
    for (std::size_t start = 0; start < lines.size(); ++start) {
        std::size_t length = 0;
        while (length < patterns.size() && start + length < lines.size() &&
               std::regex_match(lines[start + length], patterns[length]))
            ++length;
        if (length == patterns.size())
            return {};
        // Strictly greater, so the earliest of equally long matches is reported.
        if (length > best_length) {
            best_start = start;
            best_length = length;
        }
    }
    std::ostringstream description;
    if (best_length == 0) {
        description << "no line matches /" << block.front() << "/";
        return description.str();
    }
    const std::size_t mismatch = best_start + best_length;
    description << "after " << best_length << " matching lines from line " << best_start + 1
                << ", expected /" << block[best_length] << "/ but found "
                << (mismatch < lines.size() ? "\"" + lines[mismatch] + "\"" : std::string("the end"));
    return description.str();
}

std::vector<std::string> lines_matching(const std::vector<std::string>& lines, const std::string& pattern)
{
    const std::regex expression(pattern);
    std::vector<std::string> matching;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(matching),
                 [&](const std::string& line) { return std::regex_match(line, expression); });
    return matching;
}
