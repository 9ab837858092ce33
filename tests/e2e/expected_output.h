// The expected standard output of a whole run on the runtime's default
// scenario, and ways to cut it where a run ends early.
#pragma once

#include "harness.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

inline std::vector<std::string> expected_file(const std::string& name)
{
    std::ifstream file(std::string(E2E_EXPECTED_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return split_lines(text.str());
}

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
