#pragma once

#include <string>
#include <vector>

struct process_result {
    std::string out;
    std::string err;
    bool exited;      // false when it was killed or timed out
    int exit_status;  // valid when exited
};

// Runs the velmora binary with argv[0] = program_name and the given words,
// standard output and standard error captured separately. A run that does not
// end within a few seconds is killed and reported as not exited.
process_result run_velmora(const std::string& program_name, const std::vector<std::string>& args);

// The help text as the program prints it for the given argv[0].
std::string expected_help(const std::string& program_name);
