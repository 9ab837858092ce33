// The GL side of swapchains: textures made in the context current at
// creation, and read-backs for captures that leave the caller's GL state
// as it was.
#pragma once

#include "state.h"

namespace scripted {

bool gl_context_current();
bool is_depth_format(int64_t format);
// Creates info.arraySize x faceCount textures' worth of images; false when
// GL refused the format or size.
bool create_swapchain_textures(swapchain_object& swapchain, uint32_t image_count);
void delete_swapchain_textures(swapchain_object& swapchain);
// Reads every array layer of one image as RGBA8, bottom row first.
bool read_swapchain_image(const swapchain_object& swapchain, uint32_t image_index, captured_image& out);

}  // namespace scripted
