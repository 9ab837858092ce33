// A private X display for tests that look at or drive Velmora's desktop
// window: other tests' windows (all centred, all named "Velmora") live on
// the shared display, so a window found or captured there may be theirs.
#pragma once

#include "harness.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
            // -displayfd: the server picks a free display and writes its number.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        name = ":" + number;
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

    // The first top-level window with that title, or 0.
    Window find_window(const char* title) const
    {
        Window root = DefaultRootWindow(connection);
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(connection, root, &root, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; i++) {
            char* window_name = nullptr;
            if (XFetchName(connection, children[i], &window_name) != 0 && window_name != nullptr) {
                if (std::strcmp(window_name, title) == 0)
                    found = children[i];
                XFree(window_name);
            }
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // Waits for a mapped top-level window with that title.
    Window wait_for_window(const char* title, std::chrono::milliseconds limit) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Window window = find_window(title)) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(connection, window, &attributes) != 0 && attributes.map_state == IsViewable)
                    return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // The process that owns the window, from the _NET_WM_PID property SDL sets.
    pid_t window_pid(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(connection, window, XInternAtom(connection, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
            data != nullptr && count == 1 && format == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pid;
    }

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
        std::ifstream log(log_path);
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
        e2e::image picture;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(connection, window, &attributes) == 0)
            return picture;
        XImage* pixels = XGetImage(connection, window, 0, 0, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (pixels == nullptr)
            return picture;
        picture.width = static_cast<uint32_t>(attributes.width);
        picture.height = static_cast<uint32_t>(attributes.height);
        picture.rgba.resize(size_t{4} * picture.width * picture.height);
        for (uint32_t y = 0; y < picture.height; y++) {
            for (uint32_t x = 0; x < picture.width; x++) {
                unsigned long value = XGetPixel(pixels, static_cast<int>(x), static_cast<int>(y));
                uint8_t* out = &picture.rgba[(size_t{y} * picture.width + x) * 4];
                out[0] = static_cast<uint8_t>((value & pixels->red_mask) >> 16);
                out[1] = static_cast<uint8_t>((value & pixels->green_mask) >> 8);
                out[2] = static_cast<uint8_t>(value & pixels->blue_mask);
                out[3] = 255;
            }
        }
        XDestroyImage(pixels);
        return picture;
    }

    // What a window manager sends when the user closes the window.
    void request_close(Window window) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(connection, window, False, NoEventMask, &event);
        XFlush(connection);
    }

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
