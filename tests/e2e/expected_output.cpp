/*
 * Compares a run's output lines with an expected file or, when E2E_RECORD is exactly "1", writes
 * that file anew. Recording reads the old file raw, with the loader's placeholder still in it, so
 * that its "~" lines can be carried over into the new text. The old lines are saved beside the
 * file before it is overwritten, because the printed difference needs both.
 */
#include "expected_output.h"
#include "build_paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace e2e {

namespace {

constexpr std::string_view loader_placeholder = "@loader_debug_utils@";

std::string expected_path(const std::string& name)
{
    return std::string(build_paths::e2e_expected_dir) + "/" + name;
}

std::vector<std::string> raw_lines(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return split_lines(text.str());
}

// The actual lines as the file would hold them: the loader's line as its
// placeholder, and a line that the next of the old file's "~" lines still
// matches as that line.
std::vector<std::string> generalised(const std::vector<std::string>& actual, const std::vector<std::string>& old_lines)
{
    std::vector<std::string> patterns;
    for (const std::string& line : old_lines) {
        if (line.starts_with("~"))
            patterns.push_back(line);
    }
    std::vector<std::string> lines;
    size_t next_pattern = 0;
    for (std::string line : actual) {
        // Patterns are used up in file order: a match at p moves next_pattern to p + 1, so the
        // ones passed over are not tried again. With patterns A, B and C, a line that matches B is
        // written as B, and later lines can match only C.
        for (size_t p = next_pattern; p < patterns.size(); p++) {
            if (lines_match(std::vector<std::string>{line}, {patterns[p]})) {
                line = patterns[p];
                next_pattern = p + 1;
                break;
            }
        }
        if (size_t at = line.find(loader_debug_utils_line()); at != std::string::npos && !line.starts_with("~"))
            line.replace(at, loader_debug_utils_line().size(), loader_placeholder);
        lines.push_back(line);
    }
    return lines;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream file(path);
    for (const std::string& line : lines)
        file << line << "\n";
}

::testing::AssertionResult record(const std::vector<std::string>& actual, const std::string& name)
{
    const std::string path = expected_path(name);
    const std::string before = path + ".before-recording";
    const std::vector<std::string> old_lines = raw_lines(path);
    write_lines(before, old_lines);
    write_lines(path, generalised(actual, old_lines));
    printf("E2E_RECORD: wrote %s; review the difference before committing it:\n", path.c_str());
    // The diff process writes to the same standard output by itself, so the buffered heading has
    // to leave first or it could appear below the difference.
    fflush(stdout);
    const std::string diff = "diff -u '" + before + "' '" + path + "'";
    if (std::system(diff.c_str()) == 0)
        printf("(no difference)\n");
    std::remove(before.c_str());
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult matches_expected_file(const std::vector<std::string>& actual, const std::string& name)
{
    const char* recording = std::getenv("E2E_RECORD");
    if (recording != nullptr && std::string_view(recording) == "1")
        return record(actual, name);
    return lines_match(actual, expected_file(name));
}

}  // namespace e2e
