// The two sides of the graphics seam (graphics.h), one set of functions
// per API; only graphics.cpp calls them.
#pragma once

#include "checks.h"
#include "graphics.h"

namespace scripted {

// Enumerates a swapchain's images into the caller's array of the API's
// image structures (each of type `type`), `handle` turning the runtime's
// number for an image into the API's handle.
template <typename Image, typename Handle>
XrResult enumerate_images_as(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images, XrStructureType type,
                             const char* type_name, Handle handle) {
    // The caller's array arrives typed as the common header, but its elements are Image
    // structures, which are larger. The cast has to happen before the array is indexed, or element
    // 1 would be looked for at the header's stride, inside element 0.
    return two_call(call, capacity, count_output, reinterpret_cast<Image*>(images),
                    static_cast<uint32_t>(swapchain.images.size()), [&](Image& image, uint32_t i) -> XrResult {
                        // The caller sets each element's type before the call. A mismatch suggests
                        // an array of some other structure, so the element is turned down before
                        // its image field is written.
                        if (image.type != type) {
                            return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type",
                                                  "image %u has type %d, expected %s", i, image.type, type_name);
                        }
                        // Only the handle is filled in; type and next stay as the caller set them.
                        image.image = handle(swapchain.images[i]);
                        return XR_SUCCESS;
                    });
}

XrResult gl_bind_session(call_record& call, const XrBaseInStructure& binding, session_object& session);
const std::vector<int64_t>& gl_formats();
bool gl_is_depth_format(int64_t format);
std::optional<int64_t> gl_format_by_name(std::string_view name);
XrResult gl_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count);
// Takes may_use_context where vk_destroy_images does not: GL objects can be deleted only through a
// current context, and the caller may have to do without one.
void gl_destroy_images(const session_object& session, swapchain_object& swapchain, bool may_use_context);
void gl_unbind_session(session_object& session);
XrResult gl_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images);
bool gl_read_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                   captured_image& out);

XrResult vk_bind_session(call_record& call, const XrBaseInStructure& binding, session_object& session);
void vk_unbind_session(session_object& session);
// Takes the session where gl_formats does not, so the Vulkan list can differ between sessions
// while the GL list cannot depend on which session asks.
const std::vector<int64_t>& vk_formats(const session_object& session);
bool vk_is_depth_format(int64_t format);
std::optional<int64_t> vk_format_by_name(std::string_view name);
XrResult vk_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count);
void vk_destroy_images(const session_object& session, swapchain_object& swapchain);
XrResult vk_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images);
// This and vk_mark_released have no GL counterpart here. Vulkan leaves image layouts and
// synchronisation to the program, whereas a GL driver tracks them itself.
void vk_prepare_image(const session_object& session, swapchain_object& swapchain, uint32_t index);
void vk_mark_released(const session_object& session, swapchain_object& swapchain, uint32_t index);
bool vk_read_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                   captured_image& out);

}  // namespace scripted
