#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// How a child process ended.
struct child_exit {
    bool exited = false;  // it called exit (or returned from main)
    int status = -1;      // its exit status, when exited
    int signal = 0;       // the signal that ended it, when not exited
};

struct child_launch {
    std::vector<std::string> argv;         // argv[0] is looked up in PATH
    std::vector<std::string> environment;  // NAME=value, added to (or replacing) this process's environment
    std::string stdout_path;
    std::string stderr_path;
    // A pipe that stays open and silent until the child is stopped (some
    // programs stop at the end of their input); otherwise /dev/null.
    bool stdin_pipe = false;
};

struct child_process {
    pid_t pid = -1;  // -1 once it has been waited for
    int stdin_writer = -1;
    child_exit ended;  // how it ended, once it has
};

bool start_child(const child_launch& launch, child_process& child, std::string& error);

// True once the child has ended within the limit; `how` then says how.
bool wait_for_child(child_process& child, std::chrono::milliseconds limit, child_exit& how);

// Ends the child by its process id: SIGTERM, then SIGKILL after the grace
// period. Returns how it ended.
child_exit stop_child(child_process& child, std::chrono::milliseconds grace);

// Writes text to the child's stdin pipe.
bool write_to_child(const child_process& child, const std::string& text);

std::string describe(const child_exit& how);
std::string read_text_file(const std::string& path);
bool write_text_file(const std::string& path, const std::string& text);
