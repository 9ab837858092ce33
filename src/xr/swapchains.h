#pragma once

#include "xr/openxr_compat.h"

#include <cstdint>

// A group of swapchains with their images; the arrays are owned by the set.
struct swapchain_set {
    uint32_t* image_counts;
    XrSwapchainImageOpenGLKHR** images;
    XrSwapchain* swapchains;
    uint32_t swapchain_count;
};
