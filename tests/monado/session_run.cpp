/*
 * Runs Velmora as a child process against an OpenXR runtime and gathers what it printed, how it
 * ended, its frame record and pictures of its window into one session record. Control goes from
 * starting the child to waiting for focus, finding its window, taking pictures or running the
 * test's own callback, asking it to end and reaping it. Progress is known only by polling files
 * that the child writes: its standard output for the focus, the recorder's file for the frames.
 * The helpers share one running_session, whose read offset and list of frame times only grow. The
 * first problem met normally stays in the record, and later steps do not replace it.
 */
#include "session_run.h"
#include "build_paths.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr auto start_limit = std::chrono::seconds(40);
constexpr auto end_limit = std::chrono::seconds(20);
constexpr auto kill_grace = std::chrono::seconds(2);
// For any number of frames a test waits for: at 20 Hz a few seconds'
// worth, on a busy machine many times that.
constexpr auto frames_limit = std::chrono::seconds(30);
constexpr auto poll_interval = std::chrono::milliseconds(10);
// The state change to FOCUSED (5): the session runs and has the input.
constexpr const char* focused_line_end = " to 5\n";

using display_pointer = std::unique_ptr<Display, decltype(&close_display)>;

// Waits until the output shows the session focused or the program ended.
void wait_for_focus(child_process& velmora, const std::string& out_path, session_record& record)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The newline in the searched text makes sure that the state's number is complete, so a
        // longer number that starts with 5 does not match.
        if (read_text_file(out_path).find(focused_line_end) != std::string::npos) {
            record.session_focused = true;
            return;
        }
        // A zero wait only polls. When the program has ended, record.exit is filled and the
        // problem stays empty, so the caller sees an unfocused session with an exit.
        if (wait_for_child(velmora, std::chrono::milliseconds(0), record.exit))
            return;
        std::this_thread::sleep_for(poll_interval);
    }
    record.problem = "no session focused within 40 s";
}

// Reads the recorder's lines written since the last read.
void read_frames(running_session& run)
{
    const std::string text = read_text_file(run.record_path);
    // Only whole lines: the recorder may be in the middle of one.
    const std::size_t end = text.rfind('\n');
    // With "frame 1 2\nfra" in the file, the last newline is at 9, so 10 bytes are consumed and
    // "fra" is left for the next read, when its line may be whole.
    if (end == std::string::npos || end + 1 <= run.record_read)
        return;
    std::istringstream lines(text.substr(run.record_read, end + 1 - run.record_read));
    run.record_read = end + 1;
    std::string line;
    while (std::getline(lines, line)) {
        // "frame NS DISPLAY": when it began is the first number.
        if (line.starts_with("frame "))
            run.frame_times.push_back(std::stoll(line.substr(6)));
    }
}

// Counts frames that began strictly later than the given time, walking back from the newest and
// stopping at the first that is not. This needs the times in ascending order and on the steady
// clock in nanoseconds: with 100, 200, 300 and a limit of 200 it returns 1.
std::size_t frames_after(const running_session& run, std::chrono::steady_clock::time_point after)
{
    const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(after.time_since_epoch()).count();
    std::size_t count = 0;
    for (auto time = run.frame_times.rbegin(); time != run.frame_times.rend() && *time > since; ++time)
        ++count;
    return count;
}

// The default part: pictures after so many frames each.
void take_requested_pictures(running_session& run, const session_request& request)
{
    // The count starts at the moment of the call, so frames drawn before it do not shorten the
    // wait.
    if (!wait_for_frames(run, request.frames_before_picture, "frames before the first picture",
                         std::chrono::steady_clock::now()))
        return;
    take_mirror_picture(run);
    for (const std::size_t frames : request.later_pictures_after) {
        if (!wait_for_frames(run, frames, "frames before the next picture", std::chrono::steady_clock::now()))
            return;
        take_mirror_picture(run);
    }
}

void end_session(running_session& run, const session_request& request)
{
    if (request.ending == session_ending::interrupt) {
        // Not when it has ended meanwhile (take_mirror_picture): no pid then.
        if (run.velmora.pid > 0)
            kill(run.velmora.pid, SIGINT);
        return;
    }
    // Both requests go through the X server to the window, so unlike the interrupt they need the
    // window found earlier.
    const bool sent = request.ending == session_ending::escape ? press_escape(run.display, run.window)
                                                               : request_close(run.display, run.window);
    if (!sent && run.record.problem.empty())
        run.record.problem = "the X server took no request to end the run";
}

// From the start to the end of a started run.
void follow_run(running_session& run, const std::string& out_path, const session_request& request)
{
    session_record& record = run.record;
    // A run that ends by itself skips focus, window and pictures and goes straight to the wait
    // below.
    if (request.ending != session_ending::by_itself) {
        wait_for_focus(run.velmora, out_path, record);
        if (record.session_focused) {
            run.window = find_window(run.display, "Velmora", run.velmora.pid);
            record.window_found = run.window != 0;
            if (run.window == 0) {
                record.problem = "no window named Velmora of the started process";
            } else {
                if (request.while_focused)
                    request.while_focused(run);
                else
                    take_requested_pictures(run, request);
                end_session(run, request);
            }
        }
    }
    // Reached on every path, also when no focus or window was found and nothing asked the program
    // to end. It then gets the full 20 s before stop_child ends it.
    record.ended_in_time = wait_for_child(run.velmora, end_limit, record.exit);
    if (!record.ended_in_time)
        record.exit = stop_child(run.velmora, kill_grace);
}

}  // namespace

// Polls the frame record until enough frames began after the given time. A count of 0 succeeds at
// once; otherwise the program's end or the time limit returns false, with the number of frames
// seen in the problem.
bool wait_for_frames(running_session& run, std::size_t count, const std::string& what,
                     std::chrono::steady_clock::time_point after)
{
    const auto deadline = std::chrono::steady_clock::now() + frames_limit;
    child_exit how;
    for (;;) {
        read_frames(run);
        const std::size_t seen = frames_after(run, after);
        if (seen >= count)
            return true;
        std::string why;
        if (wait_for_child(run.velmora, std::chrono::milliseconds(0), how))
            why = "Velmora ended (" + describe(how) + ")";
        else if (std::chrono::steady_clock::now() >= deadline)
            why = "30 s passed";
        if (!why.empty()) {
            if (run.record.problem.empty())
                run.record.problem = "waited for " + std::to_string(count) + " " + what + ": " + why + " after " +
                                     std::to_string(seen);
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

// Returns true once the child is halted, false when it has no pid, cannot be signalled or turned
// out to have ended. A halted child needs continue_velmora before it can go on.
bool stop_velmora(running_session& run)
{
    const bool stopped = run.velmora.pid > 0 && kill(run.velmora.pid, SIGSTOP) == 0;
    int wait_status = 0;
    // SIGSTOP takes effect asynchronously, so this blocks until the child has really stopped.
    // WUNTRACED makes waitpid report a stop as well as an end.
    if (stopped && waitpid(run.velmora.pid, &wait_status, WUNTRACED) == run.velmora.pid &&
        !WIFSTOPPED(wait_status)) {
        // This waitpid has reaped the child, so its status can't be fetched again and is kept
        // here. Exit code 3 gives exited, 3, 0; death by signal 11 gives not exited, -1, 11.
        run.velmora.ended = {.exited = WIFEXITED(wait_status) != 0,
                             .status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                             .signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0};
        // A reaped pid may be reused by the system, and -1 keeps the later kill calls from
        // signalling a stranger.
        run.velmora.pid = -1;
        return false;
    }
    return stopped;
}

void continue_velmora(running_session& run)
{
    if (run.velmora.pid > 0)
        kill(run.velmora.pid, SIGCONT);
}

std::size_t read_frame_record(running_session& run)
{
    read_frames(run);
    return run.record_read;
}

std::size_t take_mirror_picture(running_session& run)
{
    // Stopped, it cannot draw another frame into the window, nor begin one;
    // ended meanwhile, the picture shows what the window last held, if anything.
    stop_velmora(run);
    const window_picture picture = take_picture(run.display, run.window);
    if (run.record.mirror.taken || !run.record.later_mirrors.empty())
        run.record.later_mirrors.push_back(picture);
    else
        run.record.mirror = picture;
    // Read while the child is still halted, so the offset matches the picture. It counts bytes of
    // the frame record, not frames, and so marks a place in record.frames.
    run.record.frames_at_pictures.push_back(read_frame_record(run));
    continue_velmora(run);
    return run.frame_times.size();
}

session_record run_velmora_session(const monado_service& service, const session_request& request)
{
    return run_velmora(monado_client_environment(service), request);
}

session_record run_velmora(const std::vector<std::string>& runtime_environment, const session_request& request)
{
    session_record record;
    char output_dir[] = "/tmp/velmora-session-XXXXXX";
    if (mkdtemp(output_dir) == nullptr) {
        record.problem = "cannot make an output directory";
        return record;
    }
    const std::string out_path = std::string(output_dir) + "/stdout";
    const std::string err_path = std::string(output_dir) + "/stderr";
    const std::string frames_path = std::string(output_dir) + "/frames";

    // stdbuf replaces itself with the program by exec, so the child's pid is Velmora's own, as the
    // window search and the signals need.
    child_launch launch{
        // Line-buffered, so that the test sees the session's progress while it runs.
        .argv = {"stdbuf", "-oL", build_paths::velmora_binary},
        .environment = runtime_environment,
        .stdout_path = out_path,
        .stderr_path = err_path,
        .stdin_pipe = false,
    };
    launch.argv.insert(launch.argv.end(), request.args.begin(), request.args.end());
    launch.environment.insert(launch.environment.end(), request.environment.begin(), request.environment.end());
    launch.environment.insert(launch.environment.end(), {std::string("LD_PRELOAD=") + build_paths::frame_recorder_library,
                                                         "VELMORA_FRAME_RECORD=" + frames_path});

    child_process velmora;
    display_pointer display(open_display(), close_display);
    // Built before the child starts, so its velmora and record must refer to the locals here for
    // the pid and the results to come through.
    running_session run{.velmora = velmora, .display = display.get(), .record_path = frames_path, .record = record};
    if (display == nullptr)
        record.problem = "cannot open the X display";
    else if (start_child(launch, velmora, record.problem))
        follow_run(run, out_path, request);
    // The files are read before their folder is removed, and also after a failed start, so the
    // record carries whatever was written.
    record.out = read_text_file(out_path);
    record.err = read_text_file(err_path);
    record.frames = read_text_file(frames_path);
    std::error_code ignored;
    std::filesystem::remove_all(output_dir, ignored);
    return record;
}
