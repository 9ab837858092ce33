#include "harness.h"
#include "build_paths.h"
#include "validation.h"

#include <X11/Xlib.h>
#include <png.h>
#include <regex.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

std::string velmora_binary() { return build_paths::velmora_binary; }
std::string minimal_client_binary() { return build_paths::minimal_client_binary; }
std::string runtime_manifest() { return build_paths::scripted_runtime_manifest; }

// ---------------------------------------------------------------- display

namespace {

// The connection stays open for the life of the test binary: an X server
// without -noreset resets when its last client leaves, and a program that
// connects during the reset is refused.
bool display_answers(const char* name) {
    static Display* held = nullptr;
    // A server in the middle of such a reset refuses for a moment: retry.
    for (int attempt = 0; !held && attempt < 20; ++attempt) {
        held = XOpenDisplay(name);
        if (!held) usleep(50'000);
    }
    return held != nullptr;
}

// A private Xvfb, stopped with the test binary.
struct private_xvfb {
    pid_t pid = -1;
    std::string name;

    bool start() { return start_xvfb("1920x1080x24", pid, name); }

    ~private_xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

bool start_xvfb(const char* screen, pid_t& pid, std::string& name) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        // -displayfd lets the server pick a free display and tell us its number.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    name = ":" + number;
    return true;
}

std::string ensure_display() {
    static private_xvfb xvfb;
    static std::string chosen = [] {
        const char* current = std::getenv("DISPLAY");
        if (current && *current && display_answers(current)) return std::string(current);
        if (!xvfb.start()) return std::string();
        setenv("DISPLAY", xvfb.name.c_str(), 1);
        display_answers(xvfb.name.c_str());
        return xvfb.name;
    }();
    return chosen;
}

// ---------------------------------------------------------------- running

run_result::run_result(run_result&& other) noexcept { *this = std::move(other); }

run_result& run_result::operator=(run_result&& other) noexcept {
    exit_status = other.exit_status;
    signal = other.signal;
    timed_out = other.timed_out;
    signal_sent = other.signal_sent;
    out = std::move(other.out);
    err = std::move(other.err);
    log = std::move(other.log);
    temp_dir = std::move(other.temp_dir);
    capture_dir = std::move(other.capture_dir);
    validated = other.validated;
    validation = std::move(other.validation);
    other.temp_dir.clear();
    return *this;
}

run_result::~run_result() {
    if (!temp_dir.empty() && !std::getenv("E2E_KEEP_TEMP")) {
        std::error_code ignored;
        std::filesystem::remove_all(temp_dir, ignored);
    }
}

std::vector<std::string> run_result::out_lines() const { return split_lines(out); }

bool is_call_record(const json& entry) {
    return entry.contains("call") && !entry.contains("violation") && !entry.contains("refusal");
}

std::vector<json> run_result::calls(std::string_view function) const {
    std::vector<json> found;
    for (const auto& entry : log) {
        if (is_call_record(entry) && entry["call"] == function) found.push_back(entry);
    }
    return found;
}

std::vector<json> check_records(const std::vector<json>& log, std::string_view kind) {
    std::vector<json> found;
    for (const auto& entry : log) {
        if (entry.contains(kind)) found.push_back(entry);
    }
    return found;
}

std::vector<json> run_result::violations() const { return check_records(log, "violation"); }

std::vector<json> run_result::refusals() const { return check_records(log, "refusal"); }

std::string run_result::describe() const {
    std::ostringstream text;
    text << "exit status " << exit_status;
    if (signal) text << ", signal " << signal;
    if (timed_out) text << ", timed out";
    std::string tail = err.size() > 2000 ? err.substr(err.size() - 2000) : err;
    text << "\n--- stderr ---\n" << tail << "\n--- stdout ---\n" << (out.size() > 2000 ? out.substr(out.size() - 2000) : out);
    return text.str();
}

namespace {

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/e2e-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

// Marks the environment of every process a run starts, also of those that
// leave its process group (a job under job control, setsid) and so escape
// a kill of the group.
std::string run_mark(const run_result& result) { return "E2E_RUN_DIR=" + result.temp_dir; }

std::vector<std::string> child_environment(const run_options& options, const run_result& result) {
    // Variables that could make the loader pick another runtime or layers, or
    // leak a runtime setting from the caller, are dropped first.
    std::vector<std::string> dropped = {"XR_RUNTIME_JSON", "SCRIPTED_RUNTIME_SCENARIO", "SCRIPTED_RUNTIME_LOG",
                                        "SCRIPTED_RUNTIME_FAULT", "SCRIPTED_RUNTIME_CAPTURE_DIR",
                                        "SCRIPTED_RUNTIME_HOSTILE_SEED", "SCRIPTED_RUNTIME_HOSTILE_KINDS",
                                        "SCRIPTED_RUNTIME_SUMMARY", "DISPLAY",
                                        "SDL_VIDEODRIVER", "XR_LOADER_DEBUG"};
    if (!options.api_layers) dropped.push_back("XR_ENABLE_API_LAYERS");
    std::vector<std::string> env;
    for (char** item = environ; *item; ++item) {
        std::string_view entry(*item);
        std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) env.emplace_back(entry);
    }
    env.push_back("XR_RUNTIME_JSON=" + runtime_manifest());
    env.push_back("DISPLAY=" + ensure_display());
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("SCRIPTED_RUNTIME_LOG=" + result.temp_dir + "/calls.jsonl");
    env.push_back(run_mark(result));
    if (options.scenario || options.scenario_text) {
        env.push_back("SCRIPTED_RUNTIME_SCENARIO=" + result.temp_dir + "/scenario.json");
    }
    if (!options.fault.empty()) env.push_back("SCRIPTED_RUNTIME_FAULT=" + options.fault);
    // In sanitized builds, the leaks of the loader, D-Bus and Mesa's GLX are not the program's.
    if (!std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=") + build_paths::lsan_options);
    if (options.capture) env.push_back("SCRIPTED_RUNTIME_CAPTURE_DIR=" + result.capture_dir);
    // The validation layer's variables, then the test's own, replace the harness's of the same name.
    std::vector<std::pair<std::string, std::string>> replacing;
    if (options.validation) replacing = validation_environment(result.temp_dir);
    replacing.insert(replacing.end(), options.env.begin(), options.env.end());
    for (const auto& [name, value] : replacing) {
        std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        env.push_back(prefix + value);
    }
    return env;
}

std::vector<json> read_log(const std::string& path) {
    std::vector<json> entries;
    std::istringstream file(read_as_far_as_written(path));
    std::string line;
    while (std::getline(file, line)) {
        json entry = json::parse(line, nullptr, false);
        if (!entry.is_discarded()) entries.push_back(std::move(entry));
    }
    return entries;
}

// The program's standard output and error as they come; a pipe is closed
// once every writer has closed it.
struct output_pipes {
    pollfd fds[2];
    std::string* sinks[2];
    int open = 2;
};

// Waits up to `wait` for output and takes what has come.
void take_output(output_pipes& pipes, std::chrono::milliseconds wait) {
    if (poll(pipes.fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0))) <= 0) return;
    for (int i = 0; i < 2; ++i) {
        pollfd& pipe = pipes.fds[i];
        if (pipe.fd < 0 || !(pipe.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        ssize_t n = read(pipe.fd, buffer, sizeof buffer);
        if (n > 0) {
            pipes.sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
            close(pipe.fd);
            pipe.fd = -1;
            --pipes.open;
        }
    }
}

// The signal that the run asks for, once its standard error holds the text.
void send_planned_signal(const run_options& options, pid_t pid, run_result& result) {
    const auto& plan = options.send_signal;
    if (plan && !result.signal_sent && result.err.find(plan->after_err) != std::string::npos) {
        kill(pid, plan->signal);
        result.signal_sent = true;
    }
}

// The processes whose environment holds `entry` ("NAME=VALUE"); a process
// that ends while it is looked at is passed over, and so is a zombie.
std::vector<pid_t> processes_with(const std::string& entry) {
    std::vector<pid_t> found;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return found;
    while (const dirent* process = readdir(processes)) {
        std::string_view name(process->d_name);
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::ifstream environment("/proc/" + std::string(name) + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == entry) {
                found.push_back(static_cast<pid_t>(std::stol(std::string(name))));
                break;
            }
        }
    }
    closedir(processes);
    return found;
}

// How long what a program left running may take to end by itself after it
// (a private Xvfb stopping once its program has ended).
constexpr std::chrono::milliseconds left_running_grace{5000};

// A process's command line, its words joined by spaces, or its name in
// brackets when it has none; empty once it has ended.
std::string command_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!words.empty() && words.back() == '\0') words.pop_back();
    std::replace(words.begin(), words.end(), '\0', ' ');
    if (!words.empty()) return words;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) ? "[" + name + "]" : std::string();
}

// The process group of a process, or 0 once it has ended.
pid_t group_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos) return 0;
    std::istringstream fields(line.substr(line.rfind(") ") + 2));
    std::string state;
    pid_t parent = 0, group = 0;
    fields >> state >> parent >> group;
    return group;
}

// Fails the test with every process in `left` that the program left
// running, each by its id and command line. At a time-out the kill of the
// program's process group ends its members; only what left the group counts.
void report_left_processes(const std::vector<pid_t>& left, pid_t program, bool timed_out) {
    std::string named;
    for (pid_t pid : left) {
        if (timed_out && group_of(pid) == program) continue;
        const std::string command = command_of(pid);
        if (command.empty()) continue;
        named += "\n  " + std::to_string(pid) + " " + command;
    }
    if (named.empty()) return;
    ADD_FAILURE() << (timed_out ? "at its time limit the program had left running, outside its process group:"
                                : "the program left running after it ended:")
                  << named << "\n(killed now)";
}

// Ends what a run left running: what carries its mark and still runs at
// `kill_from` is named, failing the test, and killed, until nothing is left.
void end_left_processes(const run_result& result, pid_t program, std::chrono::steady_clock::time_point kill_from) {
    const std::string mark = run_mark(result);
    const auto give_up = std::max(kill_from, std::chrono::steady_clock::now()) + std::chrono::seconds(10);
    bool reported = false;
    for (std::vector<pid_t> left = processes_with(mark); !left.empty(); left = processes_with(mark)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up) {
            ADD_FAILURE() << left.size() << " processes of the run in " << result.temp_dir
                          << " still run 10 s after SIGKILL, the first " << left.front();
            return;
        }
        if (now >= kill_from) {
            if (!reported) report_left_processes(left, program, result.timed_out);
            reported = true;
            for (pid_t pid : left) kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

run_result run(const run_options& options) {
    run_result result;
    result.temp_dir = make_temp_dir();
    result.capture_dir = result.temp_dir + "/captures";
    std::filesystem::create_directories(result.capture_dir);
    if (options.scenario) write_file(result.temp_dir + "/scenario.json", options.scenario->dump(2));
    if (options.scenario_text) write_file(result.temp_dir + "/scenario.json", *options.scenario_text);

    std::vector<std::string> env = child_environment(options, result);
    std::vector<char*> envp;
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{options.binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& item : args) argv.push_back(item.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so a time-out ends its children too
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        chdir(result.temp_dir.c_str());
        for (int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
        execve(argv[0], argv.data(), envp.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + options.time_limit;
    output_pipes pipes{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}, {&result.out, &result.err}};
    // Once the program has ended, what it left running (which may hold the
    // pipes) gets a moment to end by itself; then it is ended.
    int status = 0;
    bool ended = false;
    auto kill_left_from = deadline;
    while (!ended || (pipes.open > 0 && clock::now() < kill_left_from)) {
        const auto now = clock::now();
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            kill_left_from = now + left_running_grace;
            continue;
        }
        if (!ended && now >= deadline) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ended = true;
            kill_left_from = now;
            continue;
        }
        // Not ended yet: looked at again every 50 ms.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>((ended ? kill_left_from : deadline) - now);
        if (!ended) wait = std::min(wait, std::chrono::milliseconds(50));
        take_output(pipes, wait);
        if (!ended) send_planned_signal(options, pid, result);
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    end_left_processes(result, pid, kill_left_from);
    // What they wrote before they ended; a writer that escaped even the
    // mark cannot keep this going.
    for (const auto drained = clock::now() + std::chrono::seconds(2); pipes.open > 0 && clock::now() < drained;)
        take_output(pipes, std::chrono::milliseconds(20));
    for (const pollfd& pipe : pipes.fds) {
        if (pipe.fd >= 0) close(pipe.fd);
    }
    result.log = read_log(result.temp_dir + "/calls.jsonl");
    if (options.validation) collect_validation(options, result);
    return result;
}

std::string read_as_far_as_written(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::string();
    std::string text(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return text;
}

// ---------------------------------------------------------------- comparing output

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

// POSIX extended expressions, anchored to the whole line.
bool pattern_matches(const std::string& text, const std::string& pattern) {
    regex_t compiled;
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matched;
}

bool line_matches(const std::string& actual, const std::string& expected) {
    if (!expected.empty() && expected[0] == '~') return pattern_matches(actual, expected.substr(1));
    return actual == expected;
}

std::string context(const std::vector<std::string>& lines, size_t at, const char* label) {
    std::ostringstream text;
    text << label << " around line " << at + 1 << ":\n";
    size_t from = at >= 3 ? at - 3 : 0;
    for (size_t i = from; i < lines.size() && i <= at + 3; ++i) {
        text << (i == at ? "  > " : "    ") << i + 1 << ": " << lines[i] << "\n";
    }
    if (at >= lines.size()) text << "  > " << at + 1 << ": (no line)\n";
    return text.str();
}

}  // namespace

::testing::AssertionResult lines_match(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i <= common; ++i) {
        bool both_end = i == actual.size() && i == expected.size();
        if (both_end) return ::testing::AssertionSuccess();
        bool differs = i == common || !line_matches(actual[i], expected[i]);
        if (!differs) continue;
        return ::testing::AssertionFailure()
               << "first difference at line " << i + 1 << " (" << actual.size() << " lines, " << expected.size()
               << " expected)\n  expected: " << (i < expected.size() ? expected[i] : "(no line)")
               << "\n  actual:   " << (i < actual.size() ? actual[i] : "(no line)") << "\n"
               << context(expected, i, "expected") << context(actual, i, "actual");
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult lines_match(std::string_view actual, const std::vector<std::string>& expected) {
    ::testing::AssertionResult lines = lines_match(split_lines(actual), expected);
    if (!lines || actual.empty() || actual.back() == '\n') return lines;
    return ::testing::AssertionFailure() << "the last line has no line end: "
                                         << actual.substr(actual.rfind('\n') + 1);
}

::testing::AssertionResult contains_lines(std::string_view actual, const std::vector<std::string>& expected) {
    std::vector<std::string> lines = split_lines(actual);
    size_t best_start = 0, best_length = 0;
    for (size_t start = 0; start < lines.size(); ++start) {
        size_t length = 0;
        while (length < expected.size() && start + length < lines.size() &&
               line_matches(lines[start + length], expected[length])) {
            ++length;
        }
        if (length == expected.size()) return ::testing::AssertionSuccess();
        if (length > best_length) {
            best_start = start;
            best_length = length;
        }
    }
    auto failure = ::testing::AssertionFailure();
    failure << "the output does not contain the " << expected.size() << " expected lines; the longest match has "
            << best_length << ", breaking at expected line " << best_length + 1 << ": "
            << (best_length < expected.size() ? expected[best_length] : "") << "\n";
    if (best_length > 0) failure << context(lines, best_start + best_length, "actual");
    return failure;
}

// ---------------------------------------------------------------- images

std::array<uint8_t, 4> image::pixel(uint32_t x, uint32_t y) const {
    size_t at = (size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

bool read_png(const std::string& path, image& out) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    out.width = png.width;
    out.height = png.height;
    out.rgba.assign(PNG_IMAGE_SIZE(png), 0);
    bool ok = png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

}  // namespace e2e

// In sanitized builds every test binary that links the harness (and loads the
// loader and Mesa) runs with the same leak options as the programs it starts.
// The sanitizer asks before its shadow memory exists, so the options are
// read without its checks.
extern "C" __attribute__((visibility("default"), used, no_sanitize("address"))) const char* __lsan_default_options() {
    return build_paths::lsan_options;
}
