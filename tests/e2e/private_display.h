// A private X display for tests that look at or drive Velmora's desktop
// window: other tests' windows (all centred, all named "Velmora") live on
// the shared display, so a window found or captured there may be theirs.
#pragma once

#include "harness.h"
#include "x11_window.h"

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace loop_e2e {

// The window under test goes away when its program ends, perhaps while it
// is being looked at: the request then fails, and the test says so, rather
// than Xlib's default handler ending the test binary.
inline int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

// An Xvfb of its own, stopped when the object goes; `connection` stays open
// so that the server does not reset while programs come and go.
struct private_display {
    static constexpr int screen_width = 640;
    static constexpr int screen_height = 480;

    pid_t pid = -1;
    std::string name;
    Display* connection = nullptr;

    private_display()
    {
        if (!e2e::start_xvfb((std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24").c_str(), pid, name))
            return;
        XSetErrorHandler(ignore_x_errors);
        // A busy machine may take a moment before the server takes clients.
        for (int attempt = 0; connection == nullptr && attempt < 40; attempt++) {
            connection = XOpenDisplay(name.c_str());
            if (connection == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~private_display()
    {
        if (connection != nullptr)
            XCloseDisplay(connection);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    private_display(const private_display&) = delete;
    private_display& operator=(const private_display&) = delete;

    bool ready() const { return connection != nullptr; }

    // The first mapped top-level window with that title, or 0.
    Window find_window(const char* title) const { return ::find_window(connection, title, 0); }

    // Waits for a mapped top-level window with that title.
    Window wait_for_window(const char* title, std::chrono::milliseconds limit) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Window window = find_window(title))
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    pid_t window_pid(Window window) const { return static_cast<pid_t>(::window_pid(connection, window)); }

    // How many frames the window's program has ended so far, as its call
    // log (named in the program's environment) shows; -1 without a log.
    int ended_frames(Window window) const
    {
        std::ifstream environment("/proc/" + std::to_string(window_pid(window)) + "/environ");
        std::string log_path;
        for (std::string entry; std::getline(environment, entry, '\0');) {
            if (entry.starts_with("SCRIPTED_RUNTIME_LOG="))
                log_path = entry.substr(std::strlen("SCRIPTED_RUNTIME_LOG="));
        }
        if (log_path.empty())
            return -1;
        std::istringstream log(e2e::read_as_far_as_written(log_path));
        int ended = 0;
        for (std::string line; std::getline(log, line);)
            ended += line.starts_with("{\"call\":\"xrEndFrame\"") ? 1 : 0;
        return ended;
    }

    // Waits until the window's program has ended `count` frames.
    bool wait_for_frames(Window window, int count, std::chrono::milliseconds limit) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int ended = ended_frames(window);
            if (ended < 0)
                return false;
            if (ended >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    struct placement {
        int x = -1, y = -1;
        int width = 0, height = 0;
    };

    // Where the window stands on the screen: its top left corner and size.
    bool place_of(Window window, placement& at) const
    {
        XWindowAttributes attributes;
        Window child = 0;
        if (XGetWindowAttributes(connection, window, &attributes) == 0 ||
            XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &at.x, &at.y, &child) == 0)
            return false;
        at.width = attributes.width;
        at.height = attributes.height;
        return true;
    }

    // The window's pixels as RGBA, top row first.
    e2e::image capture(Window window) const
    {
        const window_picture taken = take_picture(connection, window);
        e2e::image picture;
        if (!taken.taken)
            return picture;
        picture.width = static_cast<uint32_t>(taken.width);
        picture.height = static_cast<uint32_t>(taken.height);
        picture.rgba.reserve(taken.rgb.size() / 3 * 4);
        for (size_t at = 0; at < taken.rgb.size(); at += 3)
            picture.rgba.insert(picture.rgba.end(), {taken.rgb[at], taken.rgb[at + 1], taken.rgb[at + 2], 255});
        return picture;
    }

    // What a window manager sends when the user closes the window.
    void request_close(Window window) const { ::request_close(connection, window); }

    // Presses and releases a key in the window through the XTEST extension,
    // as a keyboard would.
    bool press_key(Window window, const char* key) const
    {
        std::string command = "DISPLAY=" + name + " xdotool windowfocus --sync " + std::to_string(window) + " key " +
                              key + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

// Runs Velmora on the display in a thread of its own while `act` looks at
// or drives its window; returns the finished run.
inline e2e::run_result run_while(const private_display& display, e2e::run_options options,
                                 const std::function<void()>& act)
{
    options.env.emplace_back("DISPLAY", display.name);
    e2e::run_result result;
    std::thread runner([&] { result = e2e::run(options); });
    act();
    runner.join();
    return result;
}

}  // namespace loop_e2e
