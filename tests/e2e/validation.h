// The Khronos core validation layer under the end-to-end runs: how the
// harness enables it in a child and reads back what it found.
#pragma once

#include "harness.h"

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The variables that load the layer in a child and send its reports to a
// file in the run's folder.
std::vector<std::pair<std::string, std::string>> validation_environment(const std::string& run_dir);

// Reads the layer's reports into the result and takes the layer's own
// start-up text out of the program's stderr. An error report fails the
// current test unless the options expect errors.
void collect_validation(const run_options& options, run_result& result);

}  // namespace e2e
