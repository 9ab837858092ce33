// The seam between the runtime and the graphics APIs its sessions draw
// with. Everything that names an API's objects (bindings, image formats,
// images, their read-back and orientation) sits behind these functions,
// each of which dispatches on the session's API; gl_graphics.cpp and
// vk_graphics.cpp hold the two sides.
#pragma once

#include "state.h"

#include <optional>
#include <string_view>

namespace scripted {

struct call_record;

// Finds the session's graphics binding in the next chain of its create
// info and checks it against the API's rules; on success `session` holds
// the API and what the API's side keeps of the binding.
XrResult bind_session_graphics(call_record& call, const XrSessionCreateInfo& info, session_object& session);
// Drops what the API's side made for the session (after its swapchains' images).
void unbind_session_graphics(session_object& session);

// The formats a session's swapchains may have, in the runtime's order of preference.
const std::vector<int64_t>& swapchain_formats(const session_object& session);
bool is_depth_format(const session_object& session, int64_t format);
// A format's number from its API name (GL_RGBA8, VK_FORMAT_R8G8B8A8_SRGB).
std::optional<int64_t> format_by_name(std::string_view name);

// Checks the caller's graphics state for making images, then makes
// `image_count` images for the swapchain.
XrResult create_swapchain_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                                 uint32_t image_count);
// Adds the images' API names to the call's record.
void record_swapchain_images(call_record& call, const session_object& session, const swapchain_object& swapchain);
// `may_use_context`: the calling function is one in which OpenXR lets the
// runtime use a GL session's context (not xrDestroyInstance).
void destroy_swapchain_images(const session_object& session, swapchain_object& swapchain, bool may_use_context);
XrResult enumerate_swapchain_images(call_record& call, const session_object& session, const swapchain_object& swapchain,
                                    uint32_t capacity, uint32_t* count_output, XrSwapchainImageBaseHeader* images);
// Brings an image just acquired into the state the caller may find it in once waited.
void prepare_acquired_image(const session_object& session, swapchain_object& swapchain, uint32_t index);
// Notes that the caller released an image: its commands on it are submitted.
void mark_released_image(const session_object& session, swapchain_object& swapchain, uint32_t index);
// Reads every array layer of a released image as RGBA8, bottom row first.
bool read_swapchain_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                          captured_image& out);
// A sub-image rectangle of the API's convention in a capture's (x from the
// left, y from the bottom row).
XrRect2Di capture_rect(const session_object& session, const captured_image& image, const XrRect2Di& rect);

}  // namespace scripted
