#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Xlib's own types, without Xlib's macros (None, Bool, Status...), which
// clash with the test framework's names.
struct _XDisplay;
using Display = _XDisplay;
using Window = unsigned long;

// What a user does to a program's window on the X display, done through
// Xlib and XTEST: find it by its title, press a key in it, close it as a
// window manager's close button does, and look at what it shows.

// Opens the display named by DISPLAY. X errors (a window that has just gone)
// make the calls below fail instead of ending the test.
Display* open_display();
void close_display(Display* display);

// The process that made the window, from its _NET_WM_PID property (SDL
// sets it), or 0.
long window_pid(Display* display, Window window);

// The mapped top-level window whose name is `title`, of process `pid` (any
// process when 0), or 0.
Window find_window(Display* display, const std::string& title, long pid);

// Puts the window over every other window of the display.
void raise_window(Display* display, Window window);

// Gives the window the input focus and presses and releases Escape through
// XTEST, as a keyboard does.
bool press_escape(Display* display, Window window);

// Sends WM_DELETE_WINDOW, the request a window manager sends when the user
// closes the window.
bool request_close(Display* display, Window window);

struct window_picture {
    bool taken = false;
    int width = 0;
    int height = 0;
    std::size_t distinct_colours = 0;  // counted up to 256
    std::vector<unsigned char> rgb;    // width x height pixels, 3 bytes each, row by row
};

window_picture take_picture(Display* display, Window window);

// Saves the picture as a binary PPM file, for a person to look at.
bool save_picture(const window_picture& picture, const std::string& path);
