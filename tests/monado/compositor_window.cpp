/*
 * Finds the compositor's window on the X display and judges its pictures by how many pixels have
 * the idle colour. Both public operations open their own display connection, which display_pointer
 * closes on every return, and poll until a deadline. Taking a picture spends one limit on both
 * finding the window and waiting for a suitable picture.
 */
#include "compositor_window.h"

#include "monado_service.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Monado's idle colour, linear 0.1 grey, as its sRGB window shows it.
constexpr int idle_grey = 89;
// Accepts 87 to 91 in each channel.
constexpr int idle_tolerance = 2;
constexpr auto picture_interval = std::chrono::milliseconds(50);

using display_pointer = std::unique_ptr<Display, decltype(&close_display)>;

// The compositor's window, looked for until the deadline; 0 if none.
Window find_compositor_window(Display* display, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The search comes before the deadline check, so an expired deadline still allows one
        // look.
        const Window window = find_window(display, monado_window_title, 0);
        if (window != 0 || std::chrono::steady_clock::now() >= deadline)
            return window;
        std::this_thread::sleep_for(picture_interval);
    }
}

bool is_idle_grey(const unsigned char* rgb)
{
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(rgb[channel] - idle_grey) > idle_tolerance)
            return false;
    }
    return true;
}

}  // namespace

bool shows_layers(const window_picture& picture)
{
    if (!picture.taken || picture.rgb.empty())
        return false;
    // Layers count as shown when less than one percent of the pixels are idle grey: of 307200
    // pixels, 3071 grey ones pass and 3072 do not.
    std::size_t idle = 0;
    for (std::size_t at = 0; at + 2 < picture.rgb.size(); at += 3)
        idle += is_idle_grey(&picture.rgb[at]);
    // Velmora's scene has no such grey; a few pixels of a filtered edge may come close.
    return idle * 100 < picture.rgb.size() / 3;
}

bool raise_compositor_window(std::chrono::milliseconds limit, std::string& problem)
{
    const display_pointer display(open_display(), close_display);
    if (display == nullptr) {
        problem = "cannot open the X display";
        return false;
    }
    const Window window = find_compositor_window(display.get(), std::chrono::steady_clock::now() + limit);
    if (window == 0) {
        problem = "no window named Monado";
        return false;
    }
    raise_window(display.get(), window);
    return true;
}

window_picture take_compositor_picture(std::chrono::milliseconds limit, std::string& problem,
                                       const std::function<bool(const window_picture&)>& awaited)
{
    const display_pointer display(open_display(), close_display);
    if (display == nullptr) {
        problem = "cannot open the X display";
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const Window window = find_compositor_window(display.get(), deadline);
    window_picture shown;
    while (window != 0) {
        const window_picture picture = take_picture(display.get(), window);
        if (shows_layers(picture)) {
            // Kept before awaited is asked, so that a timeout can still return the latest picture
            // with layers.
            shown = picture;
            if (awaited(shown))
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(picture_interval);
    }
    // A picture that awaited refused is returned without setting problem, so a caller that needs
    // the condition must test the picture itself. If no picture qualified, shown is still empty
    // and fails this check.
    if (!shows_layers(shown))
        problem = window == 0 ? "no window named Monado" : "Monado's window showed no layers in time";
    return shown;
}
