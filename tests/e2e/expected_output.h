// The expected standard output of a whole run on the runtime's default
// scenario, and ways to cut it where a run ends early; and the comparison
// with an expected file that, under E2E_RECORD=1, writes the file anew.
#pragma once

#include "build_paths.h"
#include "harness.h"
#include "loader.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// An expected file's lines; "@loader_debug_utils@" stands for the extension
// line of the loader's own XR_EXT_debug_utils, whose version is the loader's.
inline std::vector<std::string> expected_file(const std::string& name)
{
    std::ifstream file(std::string(build_paths::e2e_expected_dir) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines = split_lines(text.str());
    constexpr std::string_view placeholder = "@loader_debug_utils@";
    for (std::string& line : lines) {
        if (size_t at = line.find(placeholder); at != std::string::npos)
            line.replace(at, placeholder.size(), loader_debug_utils_line());
    }
    return lines;
}

// Compares a run's lines, as the test has filtered them, with an expected
// file. With E2E_RECORD=1 in the environment it writes them to the file
// instead, keeping the file's regular-expression lines wherever they still
// match and the loader's placeholder, prints the difference to the old
// file, and succeeds.
::testing::AssertionResult matches_expected_file(const std::vector<std::string>& actual, const std::string& name);

// Every line of a run on the default scenario with no options.
inline std::vector<std::string> default_run()
{
    return expected_file("default_run.txt");
}

// The default run's lines before the first one that begins with `prefix`.
inline std::vector<std::string> default_run_before(std::string_view prefix)
{
    std::vector<std::string> lines = default_run();
    for (size_t i = 0; i < lines.size(); i++) {
        if (std::string_view(lines[i]).starts_with(prefix)) {
            lines.resize(i);
            return lines;
        }
    }
    ADD_FAILURE() << "no expected line begins with " << prefix;
    return lines;
}

// The default run's lines from the first one that begins with `prefix` on.
inline std::vector<std::string> default_run_from(std::string_view prefix)
{
    std::vector<std::string> lines = default_run();
    size_t before = default_run_before(prefix).size();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    return lines;
}

inline std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace e2e
