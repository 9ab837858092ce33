// A small Vulkan OpenXR client of the tests (XR_KHR_vulkan_enable2): it
// makes a two-layer swapchain of every format the runtime offers, clears
// each colour image per layer to the known colours of vulkan_scene.h with a
// render pass (a background, then the sub-image's two halves), clears each
// depth image, and shows swapchain f's layers in frame f's projection layer,
// view i from array layer i through a sub-rectangle. It releases each image
// right after submitting its commands, never waiting for them first: the
// runtime's read-back must order itself after them on the queue.
//
//   vulkan_client [--wrong-device binding|create | --destroy-at-once]
// --wrong-device binding   names another instance's physical device in the
//                          session's graphics binding
// --wrong-device create    asks xrCreateVulkanDeviceKHR for a device on it
// --destroy-at-once        destroys every swapchain right after the last
//                          frame, its commands on them still in flight, and
//                          waits for its device only later: the runtime must
//                          wait for them before it frees the images
// Output: "swapchain N: format F" per swapchain, one line per session state
// and a closing "frames: N" line; "FAILED <call>: <result>" on an error.
#define XR_USE_GRAPHICS_API_VULKAN
#include "build_paths.h"
#include "client_instance.h"
#include "vulkan_scene.h"
#include "xr/openxr_compat.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The OpenXR loader unloads the runtime at xrDestroyInstance and the Vulkan
// loader the driver and the layers at vkDestroyInstance, before
// LeakSanitizer looks at the heap: a leak of theirs would come from an
// unknown module, or from whatever library was mapped there later, and no
// suppression could name it rightly. Opened here never to be unloaded, they
// keep their names (a library absent here is not loaded later either).
void keep_libraries_loaded() {
    for (const char* library : {build_paths::scripted_runtime_library, "libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
        // The handle is dropped on purpose: RTLD_NODELETE keeps the library mapped however often
        // others close it, and RTLD_LOCAL keeps its symbols from resolving anyone else's. The
        // result goes unchecked because an absent library is an accepted case.
        dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
}

// Success here is VK_SUCCESS alone. Positive codes such as VK_INCOMPLETE count as failures too, so
// a caller that accepts one has to map it to VK_SUCCESS first, as other_device does.
bool check_vk(VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    std::printf("FAILED %s: %d\n", what, static_cast<int>(result));
    return false;
}

// Extension functions are fetched through xrGetInstanceProcAddr for this one instance. T is the
// function's PFN type, cast to the generic pointer type the call writes to; the name doubles as
// the label of the failure line.
template <typename T>
bool xr_function(XrInstance instance, const char* name, T& out) {
    return check(xrGetInstanceProcAddr(instance, name, reinterpret_cast<PFN_xrVoidFunction*>(&out)), name);
}

// Sorts the offered formats into two kinds: a format not in this list is drawn and shown as
// colour. The parameter is int64_t because OpenXR passes native formats in that type. A newly
// offered depth format must be added here, or it would get colour usage, a colour layout and a
// colour aspect.
bool is_depth(int64_t format) {
    return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_X8_D24_UNORM_PACK32;
}

// A subset of is_depth: a format added here must be listed there as well, since make_target looks
// at the stencil only once the format counts as depth.
bool has_stencil(int64_t format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// The handles make_vulkan fills in step by step. They stay null from the first failed step on,
// which is how destroy_vulkan knows what there is to destroy.
struct vulkan {
    VkInstance instance = VK_NULL_HANDLE;
    VkInstance other_instance = VK_NULL_HANDLE;  // the wrong device's
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Index of the family that the queue and the pool come from. The session's binding names the
    // same family and queue index 0, so client and runtime submit to one queue.
    uint32_t family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
};

// One image's array layer as the render pass sees it.
struct target {
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

// What the client keeps for one swapchain image. The image itself belongs to the OpenXR swapchain
// and goes with it; the views, framebuffers, command buffer and fence are the client's own.
struct image_slot {
    VkImage image = VK_NULL_HANDLE;
    target layers[vulkan_scene::layers];
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;  // signalled when its last commands ran
};

// One OpenXR swapchain with the client's objects for drawing to it. All its images share one
// render pass, as they have the same format.
struct swapchain {
    XrSwapchain handle = XR_NULL_HANDLE;
    int64_t format = 0;
    VkRenderPass pass = VK_NULL_HANDLE;
    // In the order xrEnumerateSwapchainImages gave them, so the index that xrAcquireSwapchainImage
    // returns can be used here directly.
    std::vector<image_slot> images;
};

// XR_KHR_vulkan_enable2 hands an acquired image over in this layout and wants it back in the same
// one, so the render pass uses it from start to finish and needs no barriers for a layout change.
VkImageLayout attachment_layout(int64_t format) {
    return is_depth(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                            : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Clears on load and keeps the image in the layout OpenXR hands it over in.
// The dependency orders the clear after this image's earlier writes.
bool make_render_pass(const vulkan& vk, int64_t format, VkRenderPass& out) {
    const bool depth = is_depth(format);
    const VkImageLayout layout = attachment_layout(format);
    const VkAttachmentDescription attachment{
        .format = static_cast<VkFormat>(format),
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = has_stencil(format) ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp = has_stencil(format) ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = layout,
        .finalLayout = layout};
    // Index 0 into the pass's single attachment. The subpass below points at this local, so it
    // must live until vkCreateRenderPass returns.
    const VkAttachmentReference reference{0, layout};
    // The one attachment is bound either as colour or as depth-stencil, never as both: a depth
    // pass has no colour attachment at all, and a colour pass leaves the depth pointer null.
    const VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       .colorAttachmentCount = depth ? 0u : 1u,
                                       .pColorAttachments = depth ? nullptr : &reference,
                                       .pDepthStencilAttachment = depth ? &reference : nullptr};
    // Depth needs both test stages: the clear on load happens in the early tests and the store in
    // the late ones. Naming only one would leave the other outside the dependency.
    const VkPipelineStageFlags stages = depth ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                                              : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkAccessFlags writes = depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                                       : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    const VkAccessFlags reads = depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT
                                      : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    // The external source scope takes in commands submitted earlier to the same queue, so the
    // dependency also reaches across command buffers. Both sides use the same stages, since
    // successive passes write the attachment in the same way.
    const VkSubpassDependency dependency{.srcSubpass = VK_SUBPASS_EXTERNAL,
                                         .dstSubpass = 0,
                                         .srcStageMask = stages,
                                         .dstStageMask = stages,
                                         .srcAccessMask = writes,
                                         .dstAccessMask = reads | writes};
    const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                      .attachmentCount = 1,
                                      .pAttachments = &attachment,
                                      .subpassCount = 1,
                                      .pSubpasses = &subpass,
                                      .dependencyCount = 1,
                                      .pDependencies = &dependency};
    return check_vk(vkCreateRenderPass(vk.device, &info, nullptr, &out), "vkCreateRenderPass");
}

// Needs chain.format and chain.pass to be set already: the format picks the aspect, and the
// framebuffer is made for that pass. If the framebuffer fails, the view stays in `out` for
// destroy_vulkan_objects to destroy.
bool make_target(const vulkan& vk, const swapchain& chain, VkImage image, uint32_t layer, target& out) {
    // An attachment view of a combined format has to cover both of its aspects, so the stencil bit
    // is added where the format has one.
    const VkImageAspectFlags aspect =
        is_depth(chain.format)
            ? VK_IMAGE_ASPECT_DEPTH_BIT | (has_stencil(chain.format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)
            : VK_IMAGE_ASPECT_COLOR_BIT;
    const VkImageViewCreateInfo view{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                     .image = image,
                                     .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                     .format = static_cast<VkFormat>(chain.format),
                                     .subresourceRange = {aspect, 0, 1, layer, 1}};
    if (!check_vk(vkCreateImageView(vk.device, &view, nullptr, &out.view), "vkCreateImageView")) return false;
    const VkFramebufferCreateInfo framebuffer{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                              .renderPass = chain.pass,
                                              .attachmentCount = 1,
                                              .pAttachments = &out.view,
                                              .width = vulkan_scene::image_width,
                                              .height = vulkan_scene::image_height,
                                              .layers = 1};
    return check_vk(vkCreateFramebuffer(vk.device, &framebuffer, nullptr, &out.framebuffer), "vkCreateFramebuffer");
}

// Builds the OpenXR swapchain first, then the render pass for its format, then the per-image
// objects that depend on both. On failure it returns at once and leaves what it has made in `out`;
// the caller cleans up, and the handles not reached are still null.
bool make_swapchain(const vulkan& vk, XrSession session, int64_t format, swapchain& out) {
    const bool depth = is_depth(format);
    const XrSwapchainCreateInfo info{
        .type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
        .usageFlags = depth ? XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT,
        .format = format,
        .sampleCount = 1,
        .width = vulkan_scene::image_width,
        .height = vulkan_scene::image_height,
        .faceCount = 1,
        .arraySize = vulkan_scene::layers,
        .mipCount = 1};
    // Set before anything else can fail, because make_target reads the format through `out`.
    out.format = format;
    if (!check(xrCreateSwapchain(session, &info, &out.handle), "xrCreateSwapchain")) return false;
    // The usual two calls of OpenXR enumeration: the first, with capacity 0, gives the count and
    // the second fills the array. The runtime decides how many images there are.
    uint32_t count = 0;
    if (!check(xrEnumerateSwapchainImages(out.handle, 0, &count, nullptr), "xrEnumerateSwapchainImages")) return false;
    // Each element needs its type set before the second call, as the runtime reads it to learn
    // which graphics API's structure it is to fill.
    std::vector<XrSwapchainImageVulkan2KHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN2_KHR});
    if (!check(xrEnumerateSwapchainImages(out.handle, count, &count,
                                          reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
               "xrEnumerateSwapchainImages") ||
        !make_render_pass(vk, format, out.pass)) {
        return false;
    }
    // Sized once, before any slot is filled. Slots that a later failure leaves untouched hold null
    // handles, which the vkDestroy calls ignore.
    out.images.resize(count);
    const VkCommandBufferAllocateInfo allocate{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                               .commandPool = vk.pool,
                                               .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                               .commandBufferCount = 1};
    // Created signalled so that the first wait in draw_next_image returns at once: no commands
    // have been submitted for the image yet, and an unsignalled fence would block that wait for
    // ever.
    const VkFenceCreateInfo signalled{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
                                      .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    for (uint32_t i = 0; i < count; ++i) {
        image_slot& slot = out.images[i];
        slot.image = images[i].image;
        for (uint32_t layer = 0; layer < vulkan_scene::layers; ++layer) {
            if (!make_target(vk, out, slot.image, layer, slot.layers[layer])) return false;
        }
        if (!check_vk(vkAllocateCommandBuffers(vk.device, &allocate, &slot.commands), "vkAllocateCommandBuffers") ||
            !check_vk(vkCreateFence(vk.device, &signalled, nullptr, &slot.done), "vkCreateFence")) {
            return false;
        }
    }
    return true;
}

// Clears the handle so that a second call does nothing. With --destroy-at-once run_frames calls
// this first, and run_session calls it again for the same swapchains in its clean-up.
void destroy_xr_swapchain(swapchain& chain) {
    if (chain.handle) xrDestroySwapchain(chain.handle);
    chain.handle = XR_NULL_HANDLE;
}

// The client's own objects on a swapchain's images, once its commands are done.
void destroy_vulkan_objects(const vulkan& vk, swapchain& chain) {
    // Neither the images nor the command buffers are destroyed here: the images belong to the
    // OpenXR swapchain, and the command buffers are freed with the pool in destroy_vulkan. After a
    // failed make_swapchain some handles are null, which these calls accept.
    for (image_slot& slot : chain.images) {
        for (target& layer : slot.layers) {
            vkDestroyFramebuffer(vk.device, layer.framebuffer, nullptr);
            vkDestroyImageView(vk.device, layer.view, nullptr);
        }
        vkDestroyFence(vk.device, slot.done, nullptr);
    }
    vkDestroyRenderPass(vk.device, chain.pass, nullptr);
}

// Fills the float member of the clear colour, which is the one read for normalised and
// floating-point formats.
VkClearValue clear_value(const vulkan_scene::colour& c) {
    VkClearValue value{};
    value.color = {{c.r, c.g, c.b, c.a}};
    return value;
}

// One layer's render pass: the background on load, then the sub-image's halves.
void record_layer(const swapchain& chain, uint32_t index, const image_slot& slot, uint32_t layer) {
    using namespace vulkan_scene;
    const bool depth = is_depth(chain.format);
    VkClearValue background = clear_value(colour_of(index, layer, vulkan_scene::background));
    // VkClearValue is a union, so this replaces the colour set just above. Layer 0 is cleared to
    // depth 0.25 and stencil 0, layer 1 to depth 0.5 and stencil 1, which tells the layers apart.
    // The stencil value is ignored by formats that have none.
    if (depth) background.depthStencil = {0.25f * static_cast<float>(layer + 1), layer};
    const VkRenderPassBeginInfo begin{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                      .renderPass = chain.pass,
                                      .framebuffer = slot.layers[layer].framebuffer,
                                      .renderArea = {{0, 0}, {image_width, image_height}},
                                      .clearValueCount = 1,
                                      .pClearValues = &background};
    vkCmdBeginRenderPass(slot.commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Depth images get the one value over the whole layer; only colour images have the two halves.
    if (!depth) {
        // The bottom half takes whatever the division leaves, so an odd height is still covered in
        // full: a height of 5 would give 2 rows on top and 3 below.
        const int32_t half = sub_image.height / 2;
        const VkClearAttachment halves[] = {
            {VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_value(colour_of(index, layer, top))},
            {VK_IMAGE_ASPECT_COLOR_BIT, 0, clear_value(colour_of(index, layer, bottom))},
        };
        // The trailing 0, 1 are the first layer and the layer count within the framebuffer, not
        // within the image. The framebuffer's view already starts at the wanted array layer, so 0
        // is right for both layers.
        const VkClearRect rects[] = {
            {{{sub_image.x, sub_image.y}, {uint32_t(sub_image.width), uint32_t(half)}}, 0, 1},
            {{{sub_image.x, sub_image.y + half}, {uint32_t(sub_image.width), uint32_t(sub_image.height - half)}}, 0, 1},
        };
        // Two calls, because one call clears all its rectangles to the same colour. They must
        // stand inside the render pass, and they overwrite the background that the load operation
        // has laid down.
        vkCmdClearAttachments(slot.commands, 1, &halves[0], 1, &rects[0]);
        vkCmdClearAttachments(slot.commands, 1, &halves[1], 1, &rects[1]);
    }
    vkCmdEndRenderPass(slot.commands);
}

// Acquires, clears and releases one image of swapchain `index`. Only the
// image's earlier commands are waited for, before its command buffer is
// recorded again; the release follows the submission at once.
bool draw_next_image(const vulkan& vk, const swapchain& chain, uint32_t index) {
    uint32_t acquired = 0;
    const XrSwapchainImageAcquireInfo acquire{.type = XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    if (!check(xrAcquireSwapchainImage(chain.handle, &acquire, &acquired), "xrAcquireSwapchainImage")) return false;
    const XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = XR_INFINITE_DURATION};
    // Acquiring only yields an index; the image may be written to once this wait has succeeded, as
    // the runtime may still be reading it until then.
    if (!check(xrWaitSwapchainImage(chain.handle, &wait), "xrWaitSwapchainImage")) return false;
    const image_slot& slot = chain.images[acquired];
    // The OpenXR wait covers the runtime's use of the image, while this fence covers the client's
    // own last submission, whose command buffer must not be recorded again while pending. The
    // fence is reset only after the wait, as it must be unsignalled when vkQueueSubmit takes it.
    if (!check_vk(vkWaitForFences(vk.device, 1, &slot.done, VK_TRUE, UINT64_MAX), "vkWaitForFences") ||
        !check_vk(vkResetFences(vk.device, 1, &slot.done), "vkResetFences")) {
        return false;
    }
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    // Beginning the buffer again also resets it, which the pool allows because make_vulkan creates
    // it with the RESET_COMMAND_BUFFER flag.
    if (!check_vk(vkBeginCommandBuffer(slot.commands, &begin), "vkBeginCommandBuffer")) return false;
    for (uint32_t layer = 0; layer < vulkan_scene::layers; ++layer) record_layer(chain, index, slot, layer);
    if (!check_vk(vkEndCommandBuffer(slot.commands), "vkEndCommandBuffer")) return false;
    const VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                              .commandBufferCount = 1,
                              .pCommandBuffers = &slot.commands};
    // The fence is signalled when this submission has run, which the next use of the same image
    // waits for. The submission has to come before the release, since the release gives the
    // runtime leave to read the image after the work already on the queue.
    if (!check_vk(vkQueueSubmit(vk.queue, 1, &submit, slot.done), "vkQueueSubmit")) return false;
    const XrSwapchainImageReleaseInfo release{.type = XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    return check(xrReleaseSwapchainImage(chain.handle, &release), "xrReleaseSwapchainImage");
}

// The first physical device of an instance of the client's own, which the
// runtime did not name.
bool other_device(vulkan& vk, VkPhysicalDevice& out) {
    const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_1};
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    if (!check_vk(vkCreateInstance(&info, nullptr, &vk.other_instance), "vkCreateInstance")) return false;
    // Room for one device only. With more than one present the call fills that one and returns
    // VK_INCOMPLETE, which is as good as success here.
    uint32_t count = 1;
    VkResult result = vkEnumeratePhysicalDevices(vk.other_instance, &count, &out);
    return check_vk(result == VK_INCOMPLETE ? VK_SUCCESS : result, "vkEnumeratePhysicalDevices");
}

bool graphics_family(VkPhysicalDevice physical, uint32_t& out) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    // The output itself is the loop counter, so it holds the family's index on an early return. On
    // failure it equals the count and is no valid index, and the caller gives up.
    for (out = 0; out < count; ++out) {
        if (families[out].queueFlags & VK_QUEUE_GRAPHICS_BIT) return true;
    }
    std::printf("FAILED no graphics queue\n");
    return false;
}

// Instance, physical device and device, all made through the runtime.
bool make_vulkan(XrInstance instance, XrSystemId system, bool wrong_create, vulkan& vk) {
    PFN_xrGetVulkanGraphicsRequirements2KHR requirements_of = nullptr;
    PFN_xrCreateVulkanInstanceKHR create_instance = nullptr;
    PFN_xrGetVulkanGraphicsDevice2KHR graphics_device = nullptr;
    PFN_xrCreateVulkanDeviceKHR create_device = nullptr;
    if (!xr_function(instance, "xrGetVulkanGraphicsRequirements2KHR", requirements_of) ||
        !xr_function(instance, "xrCreateVulkanInstanceKHR", create_instance) ||
        !xr_function(instance, "xrGetVulkanGraphicsDevice2KHR", graphics_device) ||
        !xr_function(instance, "xrCreateVulkanDeviceKHR", create_device)) {
        return false;
    }
    // The call itself matters, not its answer: OpenXR refuses to create a session for a system
    // whose graphics requirements were not asked for first. The version range it returns is not
    // looked at.
    XrGraphicsRequirementsVulkan2KHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR};
    if (!check(requirements_of(instance, system, &requirements), "xrGetVulkanGraphicsRequirements2KHR")) return false;

    const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                .pApplicationName = "vulkan_client",
                                .apiVersion = VK_API_VERSION_1_1};
    const VkInstanceCreateInfo instance_info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    const XrVulkanInstanceCreateInfoKHR xr_instance_info{.type = XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR,
                                                         .systemId = system,
                                                         .pfnGetInstanceProcAddr = &vkGetInstanceProcAddr,
                                                         .vulkanCreateInfo = &instance_info};
    // These creation calls report twice: the XrResult for the runtime's part and this VkResult for
    // the Vulkan call made underneath. Both must be checked, because the first can succeed while
    // the second has failed.
    VkResult vk_result = VK_SUCCESS;
    if (!check(create_instance(instance, &xr_instance_info, &vk.instance, &vk_result), "xrCreateVulkanInstanceKHR") ||
        !check_vk(vk_result, "vkCreateInstance")) {
        return false;
    }
    const XrVulkanGraphicsDeviceGetInfoKHR device_info{.type = XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR,
                                                       .systemId = system,
                                                       .vulkanInstance = vk.instance};
    if (!check(graphics_device(instance, &device_info, &vk.physical), "xrGetVulkanGraphicsDevice2KHR")) return false;
    // Replaces the device the runtime named. It comes before the search for a queue family, so
    // that the family index belongs to the device that is then asked for.
    if (wrong_create && !other_device(vk, vk.physical)) return false;
    if (!graphics_family(vk.physical, vk.family)) return false;

    // The queue info points at this local, so it must outlive the creation call below.
    const float priority = 1.0f;
    const VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                        .queueFamilyIndex = vk.family,
                                        .queueCount = 1,
                                        .pQueuePriorities = &priority};
    const VkDeviceCreateInfo device_create{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                           .queueCreateInfoCount = 1,
                                           .pQueueCreateInfos = &queue};
    const XrVulkanDeviceCreateInfoKHR xr_device_info{.type = XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR,
                                                     .systemId = system,
                                                     .pfnGetInstanceProcAddr = &vkGetInstanceProcAddr,
                                                     .vulkanPhysicalDevice = vk.physical,
                                                     .vulkanCreateInfo = &device_create};
    if (!check(create_device(instance, &xr_device_info, &vk.device, &vk_result), "xrCreateVulkanDeviceKHR") ||
        !check_vk(vk_result, "vkCreateDevice")) {
        return false;
    }
    vkGetDeviceQueue(vk.device, vk.family, 0, &vk.queue);
    const VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                       .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                       .queueFamilyIndex = vk.family};
    return check_vk(vkCreateCommandPool(vk.device, &pool, nullptr, &vk.pool), "vkCreateCommandPool");
}

// Works after a failure at any step of make_vulkan. The pool goes before the device it was made
// from, and the device before the instances. By then the device must be idle and the OpenXR
// session gone.
void destroy_vulkan(vulkan& vk) {
    if (vk.device) {
        vkDestroyCommandPool(vk.device, vk.pool, nullptr);
        vkDestroyDevice(vk.device, nullptr);
    }
    if (vk.other_instance) vkDestroyInstance(vk.other_instance, nullptr);
    if (vk.instance) vkDestroyInstance(vk.instance, nullptr);
}

// A failure gives an empty list, the same as a runtime that offers nothing. run_session turns both
// into a failed run, as it then has no colour swapchain to show.
std::vector<int64_t> offered_formats(XrSession session) {
    uint32_t count = 0;
    if (!check(xrEnumerateSwapchainFormats(session, 0, &count, nullptr), "xrEnumerateSwapchainFormats")) return {};
    std::vector<int64_t> formats(count);
    if (!check(xrEnumerateSwapchainFormats(session, count, &count, formats.data()), "xrEnumerateSwapchainFormats")) {
        return {};
    }
    return formats;
}

// Frame `frame`'s views: colour swapchain `frame`'s layers, one per view.
bool end_frame(XrSession session, XrSpace space, const XrFrameState& frame_state, const swapchain& shown) {
    const XrViewLocateInfo locate{.type = XR_TYPE_VIEW_LOCATE_INFO,
                                  .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                  .displayTime = frame_state.predictedDisplayTime,
                                  .space = space};
    XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
    // One XrView per array layer, each with its type set as the call requires. Primary stereo has
    // two views, which matches the two initialisers and the capacity passed below.
    XrView located[vulkan_scene::layers] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    uint32_t count = 0;
    if (!check(xrLocateViews(session, &locate, &view_state, vulkan_scene::layers, &count, located), "xrLocateViews")) {
        return false;
    }
    constexpr vulkan_scene::rect r = vulkan_scene::sub_image;
    XrCompositionLayerProjectionView views[vulkan_scene::layers];
    for (uint32_t i = 0; i < vulkan_scene::layers; ++i) {
        views[i] = {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
                    .pose = located[i].pose,
                    .fov = located[i].fov,
                    .subImage = {shown.handle, {{r.x, r.y}, {r.width, r.height}}, i}};
    }
    const XrCompositionLayerProjection projection{.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
                                                  .space = space,
                                                  .viewCount = vulkan_scene::layers,
                                                  .views = views};
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection)};
    const XrFrameEndInfo end_info{.type = XR_TYPE_FRAME_END_INFO,
                                  .displayTime = frame_state.predictedDisplayTime,
                                  .environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE,
                                  .layerCount = 1,
                                  .layers = layers};
    return check(xrEndFrame(session, &end_info), "xrEndFrame");
}

// Draws every swapchain and shows frame f's colour swapchain, one frame per
// colour swapchain, then asks to end the session; with `destroy_at_once`
// destroys the swapchains right after the last frame.
bool run_frames(XrInstance instance, XrSession session, XrSpace space, const vulkan& vk,
                std::vector<swapchain>& chains, const std::vector<uint32_t>& colour, bool destroy_at_once,
                long& frames) {
    bool running = false;
    // Each turn drains the events first and then draws at most one frame. The loop ends through
    // the EXITING state or an error; after the last frame it only polls, so that the STOPPING and
    // EXITING events still get handled.
    for (bool quit = false; !quit;) {
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        XrResult polled;
        while ((polled = xrPollEvent(instance, &event)) == XR_SUCCESS) {
            if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
                const XrSessionState state = reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state;
                std::printf("state: %s\n", state_name(state));
                if (state == XR_SESSION_STATE_READY) {
                    const XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                                                   .primaryViewConfigurationType =
                                                       XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
                    if (!check(xrBeginSession(session, &begin), "xrBeginSession")) return false;
                    // Frame calls are allowed only between xrBeginSession and xrEndSession, and
                    // this flag marks that span.
                    running = true;
                } else if (state == XR_SESSION_STATE_STOPPING) {
                    if (!check(xrEndSession(session), "xrEndSession")) return false;
                    running = false;
                } else if (state == XR_SESSION_STATE_EXITING) {
                    quit = true;
                }
            }
            // The runtime has overwritten the structure with the event, type included, so the type
            // must be put back before the buffer is offered again.
            event = {XR_TYPE_EVENT_DATA_BUFFER};
        }
        // The drain normally ends with XR_EVENT_UNAVAILABLE, which is a success code in OpenXR, so
        // only a real error stops the run here.
        if (!check(polled, "xrPollEvent")) return false;
        // The last condition holds once the exit has been requested: `frames` stays at its final
        // value and no further frame is begun.
        if (quit || !running || frames == static_cast<long>(colour.size())) continue;
        const XrFrameWaitInfo wait_info{.type = XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState frame_state{.type = XR_TYPE_FRAME_STATE};
        if (!check(xrWaitFrame(session, &wait_info, &frame_state), "xrWaitFrame")) return false;
        const XrFrameBeginInfo begin_info{.type = XR_TYPE_FRAME_BEGIN_INFO};
        if (!check(xrBeginFrame(session, &begin_info), "xrBeginFrame")) return false;
        // Draws all swapchains in every frame, the depth ones too, although only one is shown. The
        // index i counts both kinds and is what the scene's colours are chosen by.
        for (uint32_t i = 0; i < chains.size(); ++i) {
            if (!draw_next_image(vk, chains[i], i)) return false;
        }
        // `colour` maps the frame to a swapchain. If the formats are colour, depth, colour, it
        // holds 0 and 2: frame 0 shows swapchain 0, frame 1 shows swapchain 2, and the depth
        // swapchain 1 is never shown.
        if (!end_frame(session, space, frame_state, chains[colour[static_cast<size_t>(frames)]])) return false;
        // Falls through only after the last frame. With two colour swapchains the first frame
        // makes this 1 and loops again; the second makes it 2 and goes on to the exit request.
        if (++frames < static_cast<long>(colour.size())) continue;
        // No fence or idle wait stands before this, which is the point of the option: the last
        // submissions may still be running. The handles become null, but the client's Vulkan
        // objects stay until run_session destroys them.
        if (destroy_at_once) std::for_each(chains.begin(), chains.end(), destroy_xr_swapchain);
        if (!check(xrRequestExitSession(session), "xrRequestExitSession")) return false;
    }
    return true;
}

// Makes the space and the swapchains, runs the frames and cleans up. Once the space exists, a
// failure no longer returns early but goes through the clean-up at the end. The space has no
// destroy call, as it goes with the session.
bool run_session(XrInstance instance, XrSession session, const vulkan& vk, bool destroy_at_once, long& frames) {
    const XrReferenceSpaceCreateInfo space_info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                                .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace space = XR_NULL_HANDLE;
    if (!check(xrCreateReferenceSpace(session, &space_info, &space), "xrCreateReferenceSpace")) return false;
    std::vector<swapchain> chains;
    std::vector<uint32_t> colour;  // the colour swapchains' indices
    bool ok = true;
    for (int64_t format : offered_formats(session)) {
        std::printf("swapchain %zu: format %lld\n", chains.size(), static_cast<long long>(format));
        if (!is_depth(format)) colour.push_back(static_cast<uint32_t>(chains.size()));
        // Added to the list before it is built, so that a half-made swapchain is also reached by
        // the clean-up loop.
        chains.emplace_back();
        if (!(ok = make_swapchain(vk, session, format, chains.back()))) break;
    }
    // A runtime that offers no colour format counts as a failure, since there would be no frame to
    // show and so no exit request to end the loop.
    ok = ok && !colour.empty() && run_frames(instance, session, space, vk, chains, colour, destroy_at_once, frames);
    // Covers the failure paths as well as the normal end: commands may be in flight in either
    // case, and the framebuffers, views and fences they use must not be destroyed before they
    // finish.
    vkDeviceWaitIdle(vk.device);
    for (swapchain& chain : chains) {
        destroy_vulkan_objects(vk, chain);
        destroy_xr_swapchain(chain);
    }
    return ok;
}

// Runs the client from the OpenXR instance to the closing line. Each step is skipped once `ok` is
// false, while the clean-up is always reached and tests the handles. Returns 0 on success and 1 on
// a failure.
int run(const std::string& wrong_device, bool destroy_at_once) {
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    vulkan vk;
    bool ok = create_client_instance("vulkan_client", XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME, instance, system) &&
              make_vulkan(instance, system, wrong_device == "create", vk);
    // Filled only now because it copies the handles made by make_vulkan. After a failure they may
    // be null, but then no session is created from them.
    XrGraphicsBindingVulkan2KHR binding{.type = XR_TYPE_GRAPHICS_BINDING_VULKAN2_KHR,
                                        .instance = vk.instance,
                                        .physicalDevice = vk.physical,
                                        .device = vk.device,
                                        .queueFamilyIndex = vk.family,
                                        .queueIndex = 0};
    // Changes only the binding; vk.physical remains the device that the logical device was made
    // on. So everything in the binding fits together except this one handle.
    ok = ok && (wrong_device != "binding" || other_device(vk, binding.physicalDevice));
    const XrSessionCreateInfo session_info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = &binding, .systemId = system};
    XrSession session = XR_NULL_HANDLE;
    long frames = 0;
    ok = ok && check(xrCreateSession(instance, &session_info, &session), "xrCreateSession") &&
         run_session(instance, session, vk, destroy_at_once, frames);
    // The session goes first, as the runtime may use the client's device and queue as long as it
    // exists; the Vulkan device and instances are destroyed last.
    if (session) xrDestroySession(session);
    if (instance) xrDestroyInstance(instance);
    destroy_vulkan(vk);
    if (!ok) return 1;
    std::printf("frames: %ld\n", frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string wrong_device;
    const bool destroy_at_once = argc == 2 && std::strcmp(argv[1], "--destroy-at-once") == 0;
    // The mode name is passed on as it stands and compared in run. The option takes a value, so it
    // needs three arguments with the program's name, where --destroy-at-once needs two.
    if (argc == 3 && std::strcmp(argv[1], "--wrong-device") == 0) {
        wrong_device = argv[2];
    } else if (argc != 1 && !destroy_at_once) {
        std::fprintf(stderr, "usage: vulkan_client [--wrong-device binding|create | --destroy-at-once]\n");
        // Differs from the 1 of a failed run, so that a caller can tell a wrong command line from
        // an error of the runtime.
        return 2;
    }
    // Has to come before run creates the first instance: the libraries must be pinned before the
    // loaders load and unload them.
    keep_libraries_loaded();
    return run(wrong_device, destroy_at_once);
}
