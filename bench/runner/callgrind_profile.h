#pragma once

// What a callgrind output file says about the instructions of each function.

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct function_instructions {
    std::string object;
    uint64_t self = 0;
    std::map<std::string, uint64_t> calls;  // inclusive instructions of its calls, by "object:function" called
};

struct callgrind_profile {
    uint64_t total = 0;  // every instruction collected
    std::map<std::string, function_instructions> functions;  // by "object:function"
};

// Reads the file (callgrind's format with name compression, one event).
bool read_callgrind_profile(const std::string& path, callgrind_profile& profile, std::string& error);

// The functions of the C and C++ runtime libraries that work only for their
// caller: none of their calls leaves those libraries (so not
// __libc_start_main, which calls main, nor qsort with its callback).
std::set<std::string> helper_functions(const callgrind_profile& profile);

// The function's own instructions and those of its calls to helper functions.
uint64_t instructions_with_helpers(const function_instructions& function, const std::set<std::string>& helpers);
