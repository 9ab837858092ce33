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

struct app_state;

// Picks a format from the runtime's list; -1 when none is chosen.
int64_t choose_swapchain_format(XrInstance instance, XrSession session, int64_t preferred, bool fallback);

bool create_swapchain(XrInstance instance, XrSession session, swapchain_set* set, int index, int64_t format,
                      uint32_t sample_count, uint32_t width, uint32_t height, XrSwapchainUsageFlags usage);
bool create_swapchain_set(XrInstance instance, XrSession session, swapchain_set* set, uint32_t view_count,
                          int64_t format, const XrViewConfigurationView* views, XrSwapchainUsageFlags usage);
bool create_single_swapchain_set(XrInstance instance, XrSession session, swapchain_set* set, int64_t format,
                                 uint32_t sample_count, uint32_t width, uint32_t height,
                                 XrSwapchainUsageFlags usage);
// Frees the set's own arrays; the per-swapchain image arrays are the caller's.
void destroy_swapchain_set(swapchain_set* set);

// Acquires the next image of one swapchain and waits for it, retrying the
// bounded wait for as long as it times out.
bool acquire_swapchain_image(XrInstance instance, const swapchain_set* set, int index, uint32_t* image_index);

// Start-up: formats, the colour, depth and quad swapchains, and the per-view
// records that point at them.
bool setup_swapchains(app_state* app);
