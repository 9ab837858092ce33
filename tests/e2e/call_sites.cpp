#include "call_sites.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace call_sites {
namespace {

bool is_identifier_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether the quote at `quote` is a digit separator (100'000) rather than
// the start of a character literal.
bool is_digit_separator(std::string_view text, size_t quote)
{
    size_t start = quote;
    while (start > 0 && (is_identifier_char(text[start - 1]) || text[start - 1] == '\''))
        start--;
    return start < quote && std::isdigit(static_cast<unsigned char>(text[start])) != 0;
}

// The end (one past the closing quote) of a raw string whose opening quote
// is at `quote`.
size_t raw_string_end(std::string_view text, size_t quote)
{
    size_t open = text.find('(', quote);
    if (open == std::string_view::npos)
        return text.size();
    std::string closing = ")" + std::string(text.substr(quote + 1, open - quote - 1)) + "\"";
    size_t close = text.find(closing, open);
    return close == std::string_view::npos ? text.size() : close + closing.size();
}

// The end of a quoted literal that starts at `quote`.
size_t quoted_end(std::string_view text, size_t quote)
{
    char delimiter = text[quote];
    for (size_t i = quote + 1; i < text.size(); i++) {
        if (text[i] == '\\')
            i++;
        else if (text[i] == delimiter || text[i] == '\n')
            return i + 1;
    }
    return text.size();
}

// Blanks [from, to) except line ends, so that positions and lines stay.
void blank(std::string& code, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < code.size(); i++) {
        if (code[i] != '\n')
            code[i] = ' ';
    }
}

// The text with comments and literals blanked.
std::string strip_comments_and_literals(std::string_view text)
{
    std::string code(text);
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i + 1;
        if (text.substr(i, 2) == "//") {
            end = std::min(text.find('\n', i), text.size());
        } else if (text.substr(i, 2) == "/*") {
            size_t close = text.find("*/", i + 2);
            end = close == std::string_view::npos ? text.size() : close + 2;
        } else if (text[i] == '"') {
            end = i > 0 && text[i - 1] == 'R' ? raw_string_end(text, i) : quoted_end(text, i);
        } else if (text[i] == '\'' && !is_digit_separator(text, i)) {
            end = quoted_end(text, i);
        } else {
            i++;
            continue;
        }
        blank(code, i, end);
        i = end;
    }
    return code;
}

struct directive {
    size_t begin;
    size_t end;
};

// One past the line end of the line that `position` is on.
size_t next_line(std::string_view code, size_t position)
{
    size_t end = code.find('\n', position);
    return end == std::string_view::npos ? code.size() : end + 1;
}

// Whether the line that ends just before `end` goes on with a backslash.
bool continues(std::string_view code, size_t end)
{
    std::string_view line = code.substr(0, end);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return !line.empty() && line.back() == '\\';
}

// Preprocessor directives (with their continuation lines) of stripped code.
std::vector<directive> find_directives(std::string_view code)
{
    std::vector<directive> found;
    size_t line = 0;
    while (line < code.size()) {
        size_t end = next_line(code, line);
        size_t first = code.find_first_not_of(" \t", line);
        if (first < end && code[first] == '#') {
            while (end < code.size() && continues(code, end))
                end = next_line(code, end);
            found.push_back({line, end});
        }
        line = end;
    }
    return found;
}

// "#define NAME" for a macro, "#include" and the like for other directives.
std::string directive_name(std::string_view text)
{
    std::istringstream words{std::string(text.substr(text.find('#') + 1))};
    std::string keyword;
    std::string name;
    words >> keyword >> name;
    if (keyword != "define")
        return "#" + keyword;
    return "#define " + name.substr(0, name.find('('));
}

std::string_view trim(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

constexpr std::array<std::string_view, 12> not_function_names = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert", "requires",
    "__attribute__"};

// The name of the function whose body a brace opens, given the text from the
// previous statement's end to the brace; empty when the brace opens
// something else (a namespace, a record, an initializer).
std::string defined_function(std::string_view head)
{
    head = trim(head);
    size_t open = head.find('(');
    if (open == std::string_view::npos)
        return {};
    // An initializer of a variable: "table = f({...".
    if (head.substr(0, open).find('=') != std::string_view::npos)
        return {};
    int depth = 0;
    for (char c : head)
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth != 0)
        return {};
    size_t name_end = open;
    while (name_end > 0 && (head[name_end - 1] == ' ' || head[name_end - 1] == '\t' || head[name_end - 1] == '\n'))
        name_end--;
    size_t name_begin = name_end;
    while (name_begin > 0 && is_identifier_char(head[name_begin - 1]))
        name_begin--;
    std::string name(head.substr(name_begin, name_end - name_begin));
    if (name.empty() || std::find(not_function_names.begin(), not_function_names.end(), name) != not_function_names.end())
        return {};
    return name;
}

struct found_use {
    size_t position;
    std::string function;
    std::string caller;
};

bool is_openxr_function(std::string_view identifier)
{
    return identifier.size() > 2 && identifier.starts_with("xr") &&
           std::isupper(static_cast<unsigned char>(identifier[2])) != 0;
}

// Whether the identifier at [begin, end) of `code` is a use: a call, or a
// name that is not a member being read.
bool is_use(std::string_view code, size_t begin, size_t end)
{
    size_t after = code.find_first_not_of(" \t\r\n", end);
    bool called = after != std::string_view::npos && code[after] == '(';
    size_t before = begin;
    while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1])) != 0)
        before--;
    bool member = before > 0 && (code[before - 1] == '.' || (before > 1 && code.substr(before - 2, 2) == "->"));
    return called || !member;
}

// The argument lists of the calls of the helper that reads a list whose
// length the runtime decides: it calls the function handed to it twice, for
// the count and to fill the list.
std::vector<std::pair<size_t, size_t>> two_call_helper_arguments(std::string_view code)
{
    constexpr std::string_view helper = "read_runtime_array";
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t at = code.find(helper); at != std::string_view::npos; at = code.find(helper, at + helper.size())) {
        size_t open = code.find_first_not_of(" \t\r\n", at + helper.size());
        if ((at > 0 && is_identifier_char(code[at - 1])) || open == std::string_view::npos || code[open] != '(')
            continue;
        int depth = 0;
        size_t close = open;
        for (; close < code.size(); close++) {
            depth += code[close] == '(' ? 1 : code[close] == ')' ? -1 : 0;
            if (depth == 0)
                break;
        }
        ranges.emplace_back(open, close);
    }
    return ranges;
}

bool inside(const std::vector<std::pair<size_t, size_t>>& ranges, size_t position)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& range) { return position > range.first && position < range.second; });
}

// Every use in [from, to) of `code`, each attributed to `caller_at(position)`.
// A registry pointer handed to the list helper is a use, though only read.
template <typename CallerAt>
void collect_uses(std::string_view code, size_t from, size_t to, CallerAt caller_at,
                  const std::vector<std::pair<size_t, size_t>>& handed, std::vector<found_use>& uses)
{
    size_t i = from;
    while (i < to) {
        if (!is_identifier_char(code[i]) || (i > 0 && is_identifier_char(code[i - 1]))) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < to && is_identifier_char(code[end]))
            end++;
        std::string_view identifier = code.substr(i, end - i);
        if (is_openxr_function(identifier) && (is_use(code, i, end) || inside(handed, i)))
            uses.push_back({i, std::string(identifier), caller_at(i)});
        i = end;
    }
}

struct scope {
    std::string function;
    bool in_function;
};

// The enclosing function of every position of `code` (directives blanked).
std::vector<std::pair<size_t, std::string>> caller_changes(std::string_view code)
{
    std::vector<scope> scopes = {{"", false}};
    std::vector<std::pair<size_t, std::string>> changes = {{0, ""}};
    size_t head_start = 0;
    for (size_t i = 0; i < code.size(); i++) {
        char c = code[i];
        if (c == '{') {
            const scope& outer = scopes.back();
            std::string name = outer.in_function ? outer.function : defined_function(code.substr(head_start, i - head_start));
            scopes.push_back(outer.in_function || !name.empty() ? scope{outer.in_function ? outer.function : name, true}
                                                                : scope{outer.function, false});
        } else if (c == '}' && scopes.size() > 1) {
            scopes.pop_back();
        }
        if (c == '{' || c == '}' || c == ';') {
            head_start = i + 1;
            if (changes.back().second != scopes.back().function)
                changes.emplace_back(i, scopes.back().function);
        }
    }
    return changes;
}

}  // namespace

std::string describe(const call_site& site)
{
    std::string caller = site.caller.empty() ? "<file scope>" : site.caller;
    std::string text = site.function + " in " + caller;
    if (site.nth > 1)
        text += " #" + std::to_string(site.nth);
    return text + " (" + site.file + ")";
}

std::vector<call_site> scan_source(std::string_view text, const std::string& file)
{
    std::string code = strip_comments_and_literals(text);
    std::vector<directive> directives = find_directives(code);
    std::string tracked = code;
    for (const directive& d : directives)
        blank(tracked, d.begin, d.end);

    std::vector<std::pair<size_t, std::string>> changes = caller_changes(tracked);
    auto caller_at = [&](size_t position) {
        auto next = std::upper_bound(changes.begin(), changes.end(), position,
                                     [](size_t p, const std::pair<size_t, std::string>& change) { return p < change.first; });
        return std::prev(next)->second;
    };
    std::vector<std::pair<size_t, size_t>> helper_arguments = two_call_helper_arguments(tracked);
    std::vector<found_use> uses;
    collect_uses(tracked, 0, tracked.size(), caller_at, helper_arguments, uses);
    for (const directive& d : directives) {
        std::string name = directive_name(std::string_view(code).substr(d.begin, d.end - d.begin));
        collect_uses(code, d.begin, d.end, [&](size_t) { return name; }, {}, uses);
    }
    std::sort(uses.begin(), uses.end(), [](const found_use& a, const found_use& b) { return a.position < b.position; });

    auto calls_of = [&](size_t position) { return inside(helper_arguments, position) ? 2 : 1; };
    std::vector<call_site> sites;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const found_use& use : uses) {
        for (int call = calls_of(use.position); call > 0; call--) {
            int nth = ++seen[{use.function, use.caller}];
            sites.push_back({use.function, file, use.caller, nth});
        }
    }
    return sites;
}

std::vector<call_site> scan_tree(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    std::vector<call_site> sites;
    for (const std::filesystem::path& path : files) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::vector<call_site> found = scan_source(text.str(), path.lexically_relative(root).generic_string());
        sites.insert(sites.end(), found.begin(), found.end());
    }
    return sites;
}

}  // namespace call_sites
