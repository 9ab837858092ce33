// The two sides of the graphics seam (graphics.h), one set of functions
// per API; only graphics.cpp calls them.
#pragma once

#include "graphics.h"

namespace scripted {

XrResult gl_bind_session(call_record& call, const XrBaseInStructure& binding, session_object& session);
const std::vector<int64_t>& gl_formats();
bool gl_is_depth_format(int64_t format);
std::optional<int64_t> gl_format_by_name(std::string_view name);
XrResult gl_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count);
void gl_destroy_images(swapchain_object& swapchain);
XrResult gl_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images);
bool gl_read_image(const swapchain_object& swapchain, uint32_t index, captured_image& out);

XrResult vk_bind_session(call_record& call, const XrBaseInStructure& binding, session_object& session);
void vk_unbind_session(session_object& session);
const std::vector<int64_t>& vk_formats(const session_object& session);
bool vk_is_depth_format(int64_t format);
std::optional<int64_t> vk_format_by_name(std::string_view name);
XrResult vk_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count);
void vk_destroy_images(const session_object& session, swapchain_object& swapchain);
XrResult vk_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images);
void vk_prepare_image(const session_object& session, swapchain_object& swapchain, uint32_t index);
bool vk_read_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                   captured_image& out);

}  // namespace scripted
