// What the Vulkan client draws, shared with the test that checks its
// captures: every colour image is cleared, per array layer, to a background
// with a sub-rectangle whose top and bottom halves have colours of their
// own. The colours turn with the swapchain's index, so that two swapchains'
// captures never look alike.
#pragma once

#include <cstdint>

namespace vulkan_scene {

struct colour {
    float r, g, b, a;
};

// Components are 0, 0.25 or 1: each lands on one 8-bit value, whole or
// sRGB-encoded, far from a rounding tie.
constexpr colour palette[] = {
    {0.25f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f},  {0.0f, 1.0f, 0.25f, 1.0f},
    {0.0f, 0.25f, 0.25f, 1.0f}, {0.0f, 0.25f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
};

enum part : uint32_t { background, top, bottom };

constexpr colour colour_of(uint32_t swapchain, uint32_t layer, part p) {
    return palette[(swapchain + layer * 3 + p) % 6];
}

constexpr uint32_t image_width = 40;
constexpr uint32_t image_height = 30;
constexpr uint32_t layers = 2;

// The sub-image each view shows, in Vulkan's convention (rows from the top).
struct rect {
    int32_t x, y, width, height;
};
constexpr rect sub_image{3, 2, 32, 24};

}  // namespace vulkan_scene
