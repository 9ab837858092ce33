#include "session_run.h"

#include <signal.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr auto start_limit = std::chrono::seconds(40);
constexpr auto end_limit = std::chrono::seconds(20);
constexpr auto kill_grace = std::chrono::seconds(2);
// The state change to FOCUSED (5): the session runs and has the input.
constexpr const char* focused_line_end = " to 5\n";

using display_pointer = std::unique_ptr<Display, decltype(&close_display)>;

// Waits until the output shows the session focused or the program ended.
void wait_for_focus(child_process& velmora, const std::string& out_path, session_record& record)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_text_file(out_path).find(focused_line_end) != std::string::npos) {
            record.session_focused = true;
            return;
        }
        if (wait_for_child(velmora, std::chrono::milliseconds(0), record.exit))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    record.problem = "no session focused within 40 s";
}

// Looks at the window and ends the run as the request says.
void end_session(Display* display, long pid, const session_request& request, session_record& record)
{
    const Window window = find_window(display, "Velmora", pid);
    record.window_found = window != 0;
    if (window == 0) {
        record.problem = "no window named Velmora of the started process";
        return;
    }
    record.mirror = take_picture(display, window);
    for (const std::chrono::milliseconds pause : request.later_pictures_after) {
        std::this_thread::sleep_for(pause);
        record.later_mirrors.push_back(take_picture(display, window));
    }
    const bool sent = request.ending == session_ending::escape ? press_escape(display, window)
                                                               : request_close(display, window);
    if (!sent)
        record.problem = "the X server took no request to end the run";
}

// From the start to the end of a started run.
void follow_run(child_process& velmora, Display* display, const std::string& out_path,
                const session_request& request, session_record& record)
{
    if (request.ending != session_ending::by_itself) {
        wait_for_focus(velmora, out_path, record);
        if (record.session_focused) {
            if (request.on_focused)
                request.on_focused();
            std::this_thread::sleep_for(request.render_time);
            if (request.ending == session_ending::interrupt)
                kill(velmora.pid, SIGINT);
            else
                end_session(display, velmora.pid, request, record);
        }
    }
    record.ended_in_time = wait_for_child(velmora, end_limit, record.exit);
    if (!record.ended_in_time)
        record.exit = stop_child(velmora, kill_grace);
}

}  // namespace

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

    child_launch launch{
        // Line-buffered, so that the test sees the session's progress while it runs.
        .argv = {"stdbuf", "-oL", VELMORA_BINARY},
        .environment = runtime_environment,
        .stdout_path = out_path,
        .stderr_path = err_path,
        .stdin_pipe = false,
    };
    launch.argv.insert(launch.argv.end(), request.args.begin(), request.args.end());
    launch.environment.insert(launch.environment.end(), request.environment.begin(), request.environment.end());

    child_process velmora;
    display_pointer display(open_display(), close_display);
    if (display == nullptr)
        record.problem = "cannot open the X display";
    else if (start_child(launch, velmora, record.problem))
        follow_run(velmora, display.get(), out_path, request, record);
    record.out = read_text_file(out_path);
    record.err = read_text_file(err_path);
    std::error_code ignored;
    std::filesystem::remove_all(output_dir, ignored);
    return record;
}
