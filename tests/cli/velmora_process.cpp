/*
 * Starts the binary as a child process, polls until it ends or the time limit passes, and turns
 * its exit state and output into a process_result. The child's output goes to temporary files
 * instead of pipes, so it cannot block on a full pipe while the parent only polls. The files are
 * read and deleted after the child has been reaped. expected_help holds the text that tests
 * compare with that output character by character, so it has to change together with the program's
 * help.
 */
#include "velmora_process.h"
#include "build_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr auto run_time_limit = std::chrono::seconds(20);

// An empty file that the child's stream is redirected into.
std::string temporary_path()
{
    // mkstemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char path[] = "/tmp/velmora_cli_XXXXXX";
    const int fd = mkstemp(path);
    // Only the name is needed: the file stays on disk and the child opens it again, which is why
    // the open flags in run_velmora lack O_CREAT.
    if (fd >= 0)
        close(fd);
    return path;
}

std::string read_and_remove(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    // For an empty file this inserts nothing and sets the failbit on content, but str() still
    // returns an empty string.
    content << file.rdbuf();
    std::remove(path.c_str());
    return content.str();
}

}  // namespace

process_result run_velmora(const std::string& program_name, const std::vector<std::string>& args)
{
    std::vector<std::string> words{program_name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change or go away before the spawn
    // call.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string out_path = temporary_path();
    const std::string err_path = temporary_path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A read from standard input meets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_TRUNC, 0);

    process_result result{.out = {}, .err = {}, .exited = false, .exit_status = -1};
    pid_t pid = -1;
    const int spawn_error = posix_spawn(&pid, build_paths::velmora_binary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        result.err = std::string("cannot start ") + build_paths::velmora_binary;
        return result;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + run_time_limit;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking waitpid after it returns soon and reaps
            // the child. Its status then names a signal, which makes WIFEXITED false.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exited = WIFEXITED(status);
    // WEXITSTATUS has a meaning only after a normal exit; real statuses are 0 to 255, so -1 cannot
    // be mistaken for one.
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    result.out = read_and_remove(out_path);
    result.err = read_and_remove(err_path);
    return result;
}

std::string expected_help(const std::string& program_name)
{
    return program_name + ":\n"
           "\t-v|--velocities             (visualizes linear velocity of controller)\n"
           "\t-j|--jointvelocities        (visualizes linear velocity of hand joints)\n"
           "\t-f|--formfactor <XrFormFactor>\n"
           "\t\tXR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY\n"
           "\t\tXR_FORM_FACTOR_HANDHELD_DISPLAY\n"
           "\t-b|--blendmode <XrEnvironmentBlendMode>\n"
           "\t\tXR_ENVIRONMENT_BLEND_MODE_OPAQUE\n"
           "\t\tXR_ENVIRONMENT_BLEND_MODE_ADDITIVE\n"
           "\t\tXR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND\n"
           "\t-s|--space <XrReferenceSpaceType>\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_VIEW\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_LOCAL\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_STAGE\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO\n"
           "\t\tXR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML\n"
           "\t-c|--movingcube <direction> (adds a cube with a movement pattern)\n"
           "\t\thorizontal\n"
           "\t\tdiagonal\n"
           "\t\tvertical\n"
           "\t-z|--floor                  (renders a 1m x 1m square at floor level)\n"
           "\t-t|--posetest               (renders only a headlocked cube in world space for pose testing)\n"
           "\t-l|--busyloops <iterations> (Loop iterations to keep the GPU busy. Only useful for testing.)\n"
           "\t-x|--xdev_space.               (Renders yellow cubes at each supported xdev via XR_MNDX_xdev_space)\n";
}
