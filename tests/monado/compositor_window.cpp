#include "compositor_window.h"

#include "monado_service.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Monado's idle colour, linear 0.1 grey, as its sRGB window shows it.
constexpr int idle_grey = 89;
constexpr int idle_tolerance = 2;
constexpr auto picture_interval = std::chrono::milliseconds(50);
// Long enough for a few frames at 60 Hz to paint the part that was covered.
constexpr auto repaint_time = std::chrono::milliseconds(200);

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
    std::size_t idle = 0;
    for (std::size_t at = 0; at + 2 < picture.rgb.size(); at += 3)
        idle += is_idle_grey(&picture.rgb[at]);
    // Velmora's scene has no such grey; a few pixels of a filtered edge may come close.
    return idle * 100 < picture.rgb.size() / 3;
}

window_picture take_compositor_picture(std::chrono::milliseconds limit, std::string& problem)
{
    const std::unique_ptr<Display, decltype(&close_display)> display(open_display(), close_display);
    if (display == nullptr) {
        problem = "cannot open the X display";
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Window window = 0;
    window_picture picture;
    while (std::chrono::steady_clock::now() < deadline) {
        if (window == 0) {
            window = find_window(display.get(), monado_window_title, 0);
            if (window != 0) {
                raise_window(display.get(), window);
                std::this_thread::sleep_for(repaint_time);
            }
        }
        if (window != 0) {
            picture = take_picture(display.get(), window);
            if (shows_layers(picture))
                return picture;
        }
        std::this_thread::sleep_for(picture_interval);
    }
    problem = window == 0 ? "no window named Monado" : "Monado's window showed no layers in time";
    return picture;
}
