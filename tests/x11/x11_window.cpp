/*
 * Acts on another program's window through one Xlib connection: looks it up among the root
 * window's children, sends it key and close events, and copies its pixels into memory. The caller
 * opens the display first, passes that pointer to the other calls and closes it last. The calls
 * that raise the window or send it events end with XSync, so the server has processed their
 * requests before they return.
 */
#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>
#include <set>

namespace {

constexpr std::size_t colour_count_limit = 256;

bool has_title(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    // The null test must come before the comparison, because a std::string cannot be compared with
    // a null pointer.
    const bool matches = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
    if (name != nullptr)
        XFree(name);
    return matches;
}

// IsViewable needs the window and its ancestors to be mapped.
bool window_is_viewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Xlib's default handler exits the process; with this one, execution goes on and the failed call's
// result reports the error.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

Display* open_display()
{
    XSetErrorHandler(ignore_x_error);
    return XOpenDisplay(nullptr);
}

void close_display(Display* display)
{
    XCloseDisplay(display);
}

long window_pid(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    // Reads at most one 32-bit item. A missing property or one of another type still returns
    // Success, but with a count of 0, so the pid becomes 0.
    const bool read = XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &count, &remaining, &data) == Success;
    // Format-32 properties come back as an array of long.
    const long pid = read && data != nullptr && format == 32 && count == 1 ? *reinterpret_cast<const long*>(data) : 0;
    if (data != nullptr)
        XFree(data);
    return pid;
}

Window find_window(Display* display, const std::string& title, long pid)
{
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0)
        return 0;
    // XQueryTree lists children from bottom to top, so the lowest of several matching windows
    // wins.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (has_title(display, children[i], title) && (pid == 0 || window_pid(display, children[i]) == pid) &&
            window_is_viewable(display, children[i]))
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

void raise_window(Display* display, Window window)
{
    XRaiseWindow(display, window);
    XSync(display, False);
}

bool press_escape(Display* display, Window window)
{
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (escape == 0)
        return false;
    // XTEST events carry no target window: the server delivers them to whichever has the focus, so
    // focusing must come before the key press.
    raise_window(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const bool sent = XTestFakeKeyEvent(display, escape, True, CurrentTime) != 0 &&
                      XTestFakeKeyEvent(display, escape, False, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

bool request_close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window. The result
    // says the event was sent, not that the window closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    return sent;
}

window_picture take_picture(Display* display, Window window)
{
    window_picture picture;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    // The channel shifts assume a 24-bit TrueColor visual, as Xvfb's is.
    picture = {.taken = true, .width = attributes.width, .height = attributes.height};
    std::set<unsigned long> colours;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Stops the set growing at 256, so a count of 256 means that many or more; the pixels
            // are still copied.
            if (colours.size() < colour_count_limit)
                colours.insert(pixel);
            // For example, 0x3366CC with masks 0xFF0000, 0xFF00 and 0xFF gives the bytes 0x33,
            // 0x66, 0xCC.
            picture.rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
            picture.rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
            picture.rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    picture.distinct_colours = colours.size();
    return picture;
}

bool save_picture(const window_picture& picture, const std::string& path)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // A failed open also gives false, since the stream's error state persists through the writes.
    return static_cast<bool>(file);
}
