/*
 * Starts programs with posix_spawnp, waits for them by polling, and stops them with signals. A
 * child_process record carries the state between calls: start_child sets its pid and, on request,
 * the write end of a stdin pipe. Once the child is reaped, the record keeps how it ended and its
 * pid becomes -1, so later waits and stops answer from the record and do not touch a pid the
 * system may have given to another process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

// The "=" in the comparison keeps longer names apart: with the override A=2, an inherited A=1 is
// dropped but AB=1 stays.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view current(*entry);
        const std::string_view name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& override : overrides)
            replaced = replaced || override.starts_with(std::string(name) + "=");
        if (!replaced)
            merged.emplace_back(current);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The pointers lead into the strings of words, which must stay alive and unchanged while they are
// used. The closing null is how posix_spawnp finds the end of the list.
std::vector<char*> pointers_of(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A status that is neither an exit nor a signal gives signal 0, which describe reports as "not
// ended".
child_exit exit_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return {.exited = true, .status = WEXITSTATUS(wait_status), .signal = 0};
    return {.exited = false, .status = -1, .signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0};
}

void close_stdin_writer(child_process& child)
{
    if (child.stdin_writer >= 0)
        close(child.stdin_writer);
    child.stdin_writer = -1;
}

}  // namespace

bool start_child(const child_launch& launch, child_process& child, std::string& error)
{
    int stdin_pipe[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the write end, which would hold its own input
    // open for ever. The dup2 below makes a stdin copy without that flag.
    if (launch.stdin_pipe && pipe2(stdin_pipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.stdin_pipe)
        posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, launch.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv = launch.argv;
    std::vector<std::string> environment = merged_environment(launch.environment);
    const std::vector<char*> argv_pointers = pointers_of(argv);
    const std::vector<char*> environment_pointers = pointers_of(environment);
    const int spawn_error = posix_spawnp(&child.pid, argv[0].c_str(), &actions, nullptr,
                                         argv_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, a write after the child has gone fails instead of filling
    // a pipe that nobody reads.
    if (launch.stdin_pipe)
        close(stdin_pipe[0]);
    if (spawn_error != 0) {
        if (launch.stdin_pipe)
            close(stdin_pipe[1]);
        // A failed spawn leaves the pid unspecified; -1 makes later waits and stops see no running
        // child.
        child.pid = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(spawn_error);
        return false;
    }
    child.stdin_writer = launch.stdin_pipe ? stdin_pipe[1] : -1;
    return true;
}

bool wait_for_child(child_process& child, std::chrono::milliseconds limit, child_exit& how)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wait_status = 0;
    for (;;) {
        // Also reached by the continue below, right after reaping. Passing 0 or -1 to waitpid
        // would wait for other children.
        if (child.pid <= 0) {
            how = child.ended;
            return true;
        }
        const pid_t ended = waitpid(child.pid, &wait_status, WNOHANG);
        if (ended == child.pid) {
            child.ended = exit_of(wait_status);
            child.pid = -1;
            close_stdin_writer(child);
            continue;
        }
        // Checked after the poll, so even a limit of zero looks at the child once.
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

child_exit stop_child(child_process& child, std::chrono::milliseconds grace)
{
    child_exit how;
    if (child.pid > 0)
        kill(child.pid, SIGTERM);
    if (!wait_for_child(child, grace, how)) {
        // The pid is still valid here, because a wait that returns false has not reaped the child.
        // SIGKILL cannot be caught, so the wait below needs no limit.
        kill(child.pid, SIGKILL);
        int wait_status = 0;
        waitpid(child.pid, &wait_status, 0);
        child.ended = how = exit_of(wait_status);
        child.pid = -1;
    }
    close_stdin_writer(child);
    return how;
}

bool write_to_child(const child_process& child, const std::string& text)
{
    // A child that has closed its input must not end this process.
    signal(SIGPIPE, SIG_IGN);
    // A short write counts as failure, though the part already written stays in the pipe.
    return child.stdin_writer >= 0 &&
           write(child.stdin_writer, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string describe(const child_exit& how)
{
    if (how.exited)
        return "exit status " + std::to_string(how.status);
    return how.signal != 0 ? "signal " + std::string(strsignal(how.signal)) : "not ended";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool write_text_file(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}
