/*
 * Classifies the pixels of a window picture by colour and reduces the matching ones to a count and
 * a centre. The colour searches go through gather, which checks the picture's size once and then
 * has spot_where visit each pixel. Nothing is kept between calls, but the ray search needs the
 * spots of both hands found first.
 */
#include "mirror_scene.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using rgb = std::array<int, 3>;

// Rounding of the blit and of the colour conversion.
constexpr int channel_tolerance = 3;
// Dimmer than this, a red pixel is mostly background.
constexpr int least_ray_red = 48;

rgb pixel_at(const window_picture& picture, int x, int y)
{
    // Three bytes a pixel, rows without padding: at width 480, (2, 1) starts at byte 1446. The
    // index is unchecked here, so callers test whole() and the range first.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                            static_cast<std::size_t>(x)) * 3;
    return {picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

bool near(const rgb& pixel, const rgb& colour)
{
    for (std::size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(pixel[channel] - colour[channel]) > channel_tolerance)
            return false;
    }
    return true;
}

bool shows(const rgb& pixel, scene_colour colour)
{
    const auto [red, green, blue] = pixel;
    switch (colour) {
    case scene_colour::left_hand:
        return near(pixel, {255, 128, 128});
    case scene_colour::right_hand:
        return near(pixel, {128, 255, 128});
    // The limit on green and blue scales with red: at red 64 each may reach 8, at 255 it is 31.
    case scene_colour::aim_ray:
        // Pure red, blended with the black background only.
        return red >= least_ray_red && green * 8 <= red && blue * 8 <= red;
    case scene_colour::device_cube:
        return near(pixel, {255, 255, 128});
    case scene_colour::spinning_cube:
        return blue >= 255 - channel_tolerance;
    }
    return false;
}

double squared_distance(double x, double y, const spot& to)
{
    return (x - to.x) * (x - to.x) + (y - to.y) * (y - to.y);
}

bool whole(const window_picture& picture)
{
    // A picture of zero size without bytes passes too; its search then visits no pixel.
    return picture.rgb.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
}

// The centre and count of the pixels of that colour for which `keep` holds.
template <typename Keep>
spot gather(const window_picture& picture, scene_colour colour, Keep keep)
{
    if (!whole(picture))
        return {};
    return spot_where(picture.width, picture.height,
                      [&](int x, int y) { return shows(pixel_at(picture, x, y), colour) && keep(x, y); });
}

}  // namespace

bool shows_colour(const window_picture& picture, int x, int y, scene_colour colour)
{
    // The order matters: shows() reads the pixel only after the size and range tests have passed.
    return whole(picture) && x >= 0 && y >= 0 && x < picture.width && y < picture.height &&
           shows(pixel_at(picture, x, y), colour);
}

spot spot_where(int width, int height, const std::function<bool(int x, int y)>& covered)
{
    // x and y hold sums until the division: columns 10, 11 and 12 give 33 / 3 = 11. Without a
    // match they stay 0, so only the count tells that from a real centre at (0, 0).
    spot found;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (covered(x, y)) {
                ++found.pixels;
                found.x += x;
                found.y += y;
            }
        }
    }
    if (found.pixels > 0) {
        found.x /= static_cast<double>(found.pixels);
        found.y /= static_cast<double>(found.pixels);
    }
    return found;
}

spot find_colour(const window_picture& picture, scene_colour colour)
{
    return gather(picture, colour, [](int, int) { return true; });
}

spot find_aim_ray(const window_picture& picture, const spot& hand, const spot& other_hand)
{
    return gather(picture, scene_colour::aim_ray, [&](int x, int y) {
        // Squares suffice to compare distances. A pixel equally far from both hands counts for
        // either one.
        return squared_distance(x, y, hand) <= squared_distance(x, y, other_hand);
    });
}

double distance(const spot& a, const spot& b)
{
    return std::sqrt(squared_distance(a.x, a.y, b));
}

std::string describe(const spot& where)
{
    char text[80];
    std::snprintf(text, sizeof(text), "%zu pixels around (%.1f, %.1f)", where.pixels, where.x, where.y);
    return text;
}
