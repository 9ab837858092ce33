// The Vulkan side of the graphics seam (XR_KHR_vulkan_enable and
// XR_KHR_vulkan_enable2). Every Vulkan function comes through the
// application's vkGetInstanceProcAddr (given to xrCreateVulkanInstanceKHR)
// or, for XR_KHR_vulkan_enable, libvulkan opened when first needed, so the
// runtime never links libvulkan. Images live on the application's device;
// the runtime uses the application's queue only where OpenXR lets it: at
// xrAcquireSwapchainImage, to bring a new image into its attachment layout,
// and at xrReleaseSwapchainImage, to read an image back for a capture.
#include "checks.h"
#include "hostile.h"
#include "graphics_sides.h"
#include "names.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scripted {
namespace {

// Binds an OpenXR session to the application's Vulkan device, and makes, prepares, tracks, reads
// back and destroys the swapchain images on it. The order is fixed: name_device records the
// physical device, vk_bind_session checks the binding against it and builds a bound_device, and
// the image functions then reach that object through the session. Loaded function pointers live in
// the bound_device, and Vulkan handles are kept as 64-bit integers in the shared objects. An image
// becomes ready at its first preparation, gets its fence signalled after each release, and can be
// read only once ready.
struct device_functions {
    PFN_vkGetDeviceQueue get_device_queue = nullptr;
    PFN_vkCreateImage create_image = nullptr;
    PFN_vkDestroyImage destroy_image = nullptr;
    PFN_vkGetImageMemoryRequirements image_memory_requirements = nullptr;
    PFN_vkCreateBuffer create_buffer = nullptr;
    PFN_vkDestroyBuffer destroy_buffer = nullptr;
    PFN_vkGetBufferMemoryRequirements buffer_memory_requirements = nullptr;
    PFN_vkAllocateMemory allocate_memory = nullptr;
    PFN_vkFreeMemory free_memory = nullptr;
    PFN_vkBindImageMemory bind_image_memory = nullptr;
    PFN_vkBindBufferMemory bind_buffer_memory = nullptr;
    PFN_vkMapMemory map_memory = nullptr;
    PFN_vkUnmapMemory unmap_memory = nullptr;
    PFN_vkCreateCommandPool create_command_pool = nullptr;
    PFN_vkDestroyCommandPool destroy_command_pool = nullptr;
    PFN_vkAllocateCommandBuffers allocate_command_buffers = nullptr;
    PFN_vkBeginCommandBuffer begin_command_buffer = nullptr;
    PFN_vkEndCommandBuffer end_command_buffer = nullptr;
    PFN_vkCmdPipelineBarrier pipeline_barrier = nullptr;
    PFN_vkCmdCopyImageToBuffer copy_image_to_buffer = nullptr;
    PFN_vkCreateFence create_fence = nullptr;
    PFN_vkDestroyFence destroy_fence = nullptr;
    PFN_vkWaitForFences wait_for_fences = nullptr;
    PFN_vkResetFences reset_fences = nullptr;
    PFN_vkQueueSubmit queue_submit = nullptr;
};

// What the runtime keeps of a session's binding: the application's device
// and queue, and a command buffer and fence of its own on them.
struct bound_device {
    // Owned by the application: destroy_bound uses the device but does not destroy it.
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    // Filled once at binding, and searched by memory_type for each image and read-back buffer.
    VkPhysicalDeviceMemoryProperties memory{};
    // The offered formats that this device can use as attachments, in the order of
    // offered_formats.
    std::vector<int64_t> formats;
    device_functions f;
    VkCommandPool pool = VK_NULL_HANDLE;
    // The single command buffer, recorded anew for each job. submit_and_wait blocks until the job
    // is done, so the next begin_commands finds it idle.
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // Belongs to submit_and_wait and is unsignalled between jobs. The fences that follow releases
    // are separate, one per image, and live in the swapchain.
    VkFence fence = VK_NULL_HANDLE;
};

// Monado's order: RGBA16F, the sRGB formats, the UNORM ones, then depth.
constexpr VkFormat offered_formats[] = {
    VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_R8G8B8A8_UNORM,      VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D16_UNORM,           VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT,
};

struct format_name {
    const char* name;
    VkFormat value;
};
// Holds the same formats as offered_formats, so a format added there needs its name here too
// before vk_format_by_name can find it.
constexpr format_name vk_format_names[] = {
    {"VK_FORMAT_R16G16B16A16_SFLOAT", VK_FORMAT_R16G16B16A16_SFLOAT},
    {"VK_FORMAT_R8G8B8A8_SRGB", VK_FORMAT_R8G8B8A8_SRGB},
    {"VK_FORMAT_B8G8R8A8_SRGB", VK_FORMAT_B8G8R8A8_SRGB},
    {"VK_FORMAT_R8G8B8A8_UNORM", VK_FORMAT_R8G8B8A8_UNORM},
    {"VK_FORMAT_B8G8R8A8_UNORM", VK_FORMAT_B8G8R8A8_UNORM},
    {"VK_FORMAT_D32_SFLOAT", VK_FORMAT_D32_SFLOAT},
    {"VK_FORMAT_D16_UNORM", VK_FORMAT_D16_UNORM},
    {"VK_FORMAT_D24_UNORM_S8_UINT", VK_FORMAT_D24_UNORM_S8_UINT},
    {"VK_FORMAT_D32_SFLOAT_S8_UINT", VK_FORMAT_D32_SFLOAT_S8_UINT},
};

// Covers more formats than are offered, as vk_is_depth_format builds on it.
bool has_stencil(int64_t format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_S8_UINT;
}

// The application's entry point: the one given to xrCreateVulkanInstanceKHR,
// else libvulkan's, opened once and kept for the process.
PFN_vkGetInstanceProcAddr entry_point() {
    if (void* given = state().instance->graphics_entry) return reinterpret_cast<PFN_vkGetInstanceProcAddr>(given);
    // The static is set on the first call that gets this far, and a failed open is remembered as
    // well: later calls then return null, which the callers report as vulkan_unavailable.
    static void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr")) : nullptr;
}

// Fetches one function by name and says whether it was found. This overload goes through an
// instance, and the next one through a device; the type of the entry argument picks between them.
template <typename T>
bool load(T& pointer, PFN_vkGetInstanceProcAddr entry, VkInstance instance, const char* name) {
    pointer = reinterpret_cast<T>(entry(instance, name));
    return pointer != nullptr;
}

template <typename T>
bool load(T& pointer, PFN_vkGetDeviceProcAddr entry, VkDevice device, const char* name) {
    pointer = reinterpret_cast<T>(entry(device, name));
    return pointer != nullptr;
}

// The chain stops at the first function that is missing and leaves the rest null, so f may be used
// only if this returns true. A function added to device_functions must be added here too, or
// calling it would go through a null pointer.
bool load_device_functions(PFN_vkGetDeviceProcAddr e, VkDevice d, device_functions& f) {
    return load(f.get_device_queue, e, d, "vkGetDeviceQueue") && load(f.create_image, e, d, "vkCreateImage") &&
           load(f.destroy_image, e, d, "vkDestroyImage") &&
           load(f.image_memory_requirements, e, d, "vkGetImageMemoryRequirements") &&
           load(f.create_buffer, e, d, "vkCreateBuffer") && load(f.destroy_buffer, e, d, "vkDestroyBuffer") &&
           load(f.buffer_memory_requirements, e, d, "vkGetBufferMemoryRequirements") &&
           load(f.allocate_memory, e, d, "vkAllocateMemory") && load(f.free_memory, e, d, "vkFreeMemory") &&
           load(f.bind_image_memory, e, d, "vkBindImageMemory") &&
           load(f.bind_buffer_memory, e, d, "vkBindBufferMemory") && load(f.map_memory, e, d, "vkMapMemory") &&
           load(f.unmap_memory, e, d, "vkUnmapMemory") && load(f.create_command_pool, e, d, "vkCreateCommandPool") &&
           load(f.destroy_command_pool, e, d, "vkDestroyCommandPool") &&
           load(f.allocate_command_buffers, e, d, "vkAllocateCommandBuffers") &&
           load(f.begin_command_buffer, e, d, "vkBeginCommandBuffer") &&
           load(f.end_command_buffer, e, d, "vkEndCommandBuffer") &&
           load(f.pipeline_barrier, e, d, "vkCmdPipelineBarrier") &&
           load(f.copy_image_to_buffer, e, d, "vkCmdCopyImageToBuffer") && load(f.create_fence, e, d, "vkCreateFence") &&
           load(f.destroy_fence, e, d, "vkDestroyFence") && load(f.wait_for_fences, e, d, "vkWaitForFences") &&
           load(f.reset_fences, e, d, "vkResetFences") && load(f.queue_submit, e, d, "vkQueueSubmit");
}

// The session must have been bound by vk_bind_session and not yet unbound, since the pointer is
// dereferenced without a test.
bound_device& bound(const session_object& session) { return *static_cast<bound_device*>(session.graphics_device.get()); }

// Also runs on a half-built object when vk_bind_session gives up early. The handles are still null
// then, so no function that failed to load is called. Destroying the pool frees its command buffer
// as well.
void destroy_bound(bound_device* b) {
    if (b->fence) b->f.destroy_fence(b->device, b->fence, nullptr);
    if (b->pool) b->f.destroy_command_pool(b->device, b->pool, nullptr);
    delete b;
}

// The first physical device of the instance: the one the runtime names.
XrResult name_device(call_record& call, VkInstance instance, VkPhysicalDevice* out) {
    if (XrResult r = check_pointer(call, out, "vulkanPhysicalDevice"); XR_FAILED(r)) return r;
    PFN_vkGetInstanceProcAddr entry = entry_point();
    PFN_vkEnumeratePhysicalDevices enumerate = nullptr;
    // load is reached only with a valid instance and entry point, because the conditions are
    // tested from left to right.
    if (!instance || !entry || !load(enumerate, entry, instance, "vkEnumeratePhysicalDevices")) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_unavailable", "Vulkan's functions cannot be reached");
    }
    // Room for one device is offered on purpose. With two devices present Vulkan fills in the
    // first and returns VK_INCOMPLETE, which the test below accepts as success.
    uint32_t count = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    VkResult result = enumerate(instance, &count, &first);
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_no_device", "the Vulkan instance has no device");
    }
    *out = first;
    // vk_bind_session and rt_xrCreateVulkanDeviceKHR compare the application's choice with this
    // value, and 0 there means that no device has been named yet.
    state().instance->named_device = reinterpret_cast<uint64_t>(first);
    // Kept so that rt_xrCreateVulkanDeviceKHR can look up vkCreateDevice, as its own arguments
    // carry no VkInstance.
    state().instance->graphics_instance = reinterpret_cast<uint64_t>(instance);
    call.set("physicalDevice", reinterpret_cast<uint64_t>(first));
    return XR_SUCCESS;
}

// Serves both the first and the second extension's requirements call, which differ only in the
// name they are logged under.
XrResult requirements(call_record& call, XrInstance instance, XrSystemId system_id,
                      XrGraphicsRequirementsVulkanKHR* out) {
    if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
    if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
    if (XrResult r = check_struct(call, out, XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR, "graphicsRequirements");
        XR_FAILED(r)) {
        return r;
    }
    out->minApiVersionSupported = state().sc.vulkan_version.min;
    out->maxApiVersionSupported = state().sc.vulkan_version.max;
    // Reached only when the checks have passed, so a failed query does not count as having asked
    // for the requirements.
    state().instance->graphics_requirements_queried[static_cast<size_t>(graphics_api::vulkan)] = true;
    return XR_SUCCESS;
}

// The runtime needs no Vulkan extension of its own.
XrResult extension_list(call_record& call, XrInstance instance, XrSystemId system_id, uint32_t capacity,
                        uint32_t* count_output, char* buffer) {
    if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
    if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
    static const char list[] = "";
    // sizeof counts the terminating null too, as OpenXR's string sizes do, so the copied text
    // arrives terminated.
    XrResult result = two_call(call, capacity, count_output, buffer, static_cast<uint32_t>(sizeof list),
                               [](char& c, uint32_t i) {
                                   c = list[i];
                                   return XR_SUCCESS;
                               });
    // Skipped for a failed call and for the first step of the two-call idiom, where capacity is 0
    // and the buffer holds nothing yet.
    if (XR_SUCCEEDED(result) && capacity > 0 && buffer) {
        hostile_string(call, string_site::vulkan_extensions, buffer, capacity);
    }
    return result;
}

// Finds the first memory type that the resource allows and that has all the wanted properties, or
// UINT32_MAX if there is none.
uint32_t memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed, VkMemoryPropertyFlags wanted) {
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        // Bit i of allowed stands for memory type i. With allowed 0b0110, type 0 is passed over
        // even if its properties fit, and types 1 and 2 are considered. A wanted of 0 accepts the
        // first allowed type.
        if ((allowed & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return UINT32_MAX;
}

VkImageUsageFlags usage_of(const XrSwapchainCreateInfo& info, bool depth) {
    // XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT is absent because Vulkan expresses it as a create
    // flag, which vk_create_images sets.
    constexpr std::pair<XrSwapchainUsageFlags, VkImageUsageFlags> mapping[] = {
        {XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
        {XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT, VK_IMAGE_USAGE_STORAGE_BIT},
        {XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT},
        {XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT},
        {XR_SWAPCHAIN_USAGE_SAMPLED_BIT, VK_IMAGE_USAGE_SAMPLED_BIT},
        {XR_SWAPCHAIN_USAGE_INPUT_ATTACHMENT_BIT_KHR, VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT},
    };
    // A compositor samples every image; captures copy colour images out.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | (depth ? 0 : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    // The application's flags only add to the base usage. A colour image asked for as a colour
    // attachment alone ends up with attachment, sampled and transfer source usage.
    for (const auto& [xr, vk] : mapping) {
        if (info.usageFlags & xr) usage |= vk;
    }
    return usage;
}

// Spans all mip levels and layers, so a barrier with this range keeps the whole image in a single
// layout.
VkImageSubresourceRange whole_image(const XrSwapchainCreateInfo& info) {
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    // A barrier on a combined depth and stencil image has to name both aspects, unless the device
    // enables separate layouts for them.
    if (vk_is_depth_format(info.format)) {
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT | (has_stencil(info.format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    }
    // Each cube face is a layer of its own: an arraySize of 2 with 6 faces gives 12 layers,
    // matching arrayLayers in vk_create_images.
    return {aspect, 0, info.mipCount, 0, info.arraySize * info.faceCount};
}

// The layout in which OpenXR hands an image to the application and expects it back, so
// vk_prepare_image moves new images into it.
VkImageLayout attachment_layout(const XrSwapchainCreateInfo& info) {
    return vk_is_depth_format(info.format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                           : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Beginning also resets what was recorded before, which the pool's reset flag permits. The buffer
// must not be in use by the queue, and submit_and_wait sees to that.
bool begin_commands(bound_device& b) {
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    return b.f.begin_command_buffer(b.commands, &begin) == VK_SUCCESS;
}

// A fence made signalled: nothing to wait for yet.
VkFence signalled_fence(bound_device& b) {
    const VkFenceCreateInfo create{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    VkFence fence = VK_NULL_HANDLE;
    // A null fence is a permitted result: vk_mark_released and vk_destroy_images skip images
    // without one.
    return b.f.create_fence(b.device, &create, nullptr, &fence) == VK_SUCCESS ? fence : VK_NULL_HANDLE;
}

// Submits the recorded commands on the application's queue and waits for them.
bool submit_and_wait(bound_device& b) {
    if (b.f.end_command_buffer(b.commands) != VK_SUCCESS) return false;
    const VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1,
                              .pCommandBuffers = &b.commands};
    // On a failed submit the function must return before the wait, because no batch would ever
    // signal the fence and the wait has no time limit.
    if (b.f.queue_submit(b.queue, 1, &submit, b.fence) != VK_SUCCESS) return false;
    bool done = b.f.wait_for_fences(b.device, 1, &b.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    // Vulkan takes only an unsignalled fence in a submit, so it is reset here for the next job.
    b.f.reset_fences(b.device, 1, &b.fence);
    return done;
}

// Records a layout change that also orders the work around it: source stage and access are what
// must finish first, destination stage and access what must wait. The image stays with its queue
// family, hence the two ignored indices.
void image_barrier(bound_device& b, VkImage image, VkImageSubresourceRange range, VkImageLayout from, VkImageLayout to,
                   VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                   VkAccessFlags dst_access) {
    const VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                       .srcAccessMask = src_access,
                                       .dstAccessMask = dst_access,
                                       .oldLayout = from,
                                       .newLayout = to,
                                       .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                       .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                       .image = image,
                                       .subresourceRange = range};
    b.f.pipeline_barrier(b.commands, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Turns a 16-bit float into a 32-bit one: 1 sign bit, 5 exponent bits, 10 mantissa bits.
float half_to_float(uint16_t h) {
    const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    // Exponent 0 holds zero and the subnormals, in steps of 2 to the power -24, and 31 holds
    // infinity or NaN. Otherwise the hidden bit 0x400 is added and the bias removed: 0x3C00 has
    // exponent 15 and mantissa 0, so 1024 times 2 to the power -10 gives 1. 0xC000 has exponent 16
    // and the sign set, giving -2.
    float magnitude = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
                      : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                       : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

uint8_t unorm8(float value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
    // together with the negatives.
    if (!(value > 0)) return 0;
    // Values above 1, infinity included, are clamped before scaling so that the cast stays within
    // a byte. 0.5 gives 127.5 and rounds to 128, and 2.0 gives 255.
    return static_cast<uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
}

// One texel of a read-back as RGBA8.
void convert_texel(int64_t format, const uint8_t* from, uint8_t* to) {
    switch (format) {
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
            // Only the byte order changes. An sRGB image keeps its encoded values, as no curve is
            // applied or removed.
            to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = from[3];
            return;
        case VK_FORMAT_R16G16B16A16_SFLOAT:
            for (int c = 0; c < 4; ++c) {
                uint16_t h = 0;
                // Copied bytewise, since from is a plain byte pointer that promises no alignment
                // for a 16-bit read.
                std::memcpy(&h, from + 2 * c, 2);
                to[c] = unorm8(half_to_float(h));
            }
            return;
        default:
            // The remaining colour formats on offer are already RGBA with 8 bits a channel.
            std::memcpy(to, from, 4);
    }
}

// Counts bytes and must agree with convert_texel: the half-float format has four channels of 2
// bytes, the other colour formats on offer four of 1.
uint32_t texel_size(int64_t format) { return format == VK_FORMAT_R16G16B16A16_SFLOAT ? 8 : 4; }

// What xrCreateVulkanInstanceKHR and xrCreateVulkanDeviceKHR check alike.
template <typename Info, typename Made>
XrResult check_create(call_record& call, XrInstance instance, const Info* info, XrStructureType type, Made* made,
                      const char* made_name, VkResult* vk_result) {
    if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
    // info has to pass this check before the next line reads its systemId, so the order of these
    // checks matters.
    if (XrResult r = check_struct(call, info, type, "createInfo"); XR_FAILED(r)) return r;
    if (XrResult r = check_system(call, info->systemId); XR_FAILED(r)) return r;
    if (XrResult r = check_pointer(call, made, made_name); XR_FAILED(r)) return r;
    if (XrResult r = check_pointer(call, vk_result, "vulkanResult"); XR_FAILED(r)) return r;
    if (info->createFlags != 0) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_reserved", "createFlags must be 0");
    }
    // Both pointers are used by the callers: one to load the Vulkan create function, the other as
    // that function's argument.
    if (!info->pfnGetInstanceProcAddr || !info->vulkanCreateInfo) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "pointer_null",
                              "pfnGetInstanceProcAddr and vulkanCreateInfo must be given");
    }
    return XR_SUCCESS;
}

}  // namespace

// Checks the application's binding and builds the session's bound_device from it. The session is
// changed only at the very end, so a failure leaves it unbound.
XrResult vk_bind_session(call_record& call, const XrBaseInStructure& item, session_object& session) {
    const auto& binding = reinterpret_cast<const XrGraphicsBindingVulkanKHR&>(item);
    call.set("graphicsBinding", log_entry{{"type", structure_type_name(binding.type)},
                                          {"instance", reinterpret_cast<uint64_t>(binding.instance)},
                                          {"physicalDevice", reinterpret_cast<uint64_t>(binding.physicalDevice)},
                                          {"device", reinterpret_cast<uint64_t>(binding.device)},
                                          {"queueFamilyIndex", binding.queueFamilyIndex},
                                          {"queueIndex", binding.queueIndex}});
    if (!binding.instance || !binding.physicalDevice || !binding.device) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_binding_incomplete",
                              "the binding lacks its instance, physical device or device");
    }
    // Set by name_device, so one of the two calls that name the device must have succeeded before
    // a session can be created.
    const uint64_t named = state().instance->named_device;
    if (named == 0) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "graphics_device_not_named",
                              "xrGetVulkanGraphicsDevice2KHR was not called");
    }
    if (reinterpret_cast<uint64_t>(binding.physicalDevice) != named) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "graphics_device_wrong",
                              "the physical device is not the one the runtime named");
    }
    PFN_vkGetInstanceProcAddr entry = entry_point();
    PFN_vkGetDeviceProcAddr device_entry = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties memory_properties = nullptr;
    PFN_vkGetPhysicalDeviceFormatProperties format_properties = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties queue_families = nullptr;
    // The deleter goes with the pointer, so each early return below releases whatever has been
    // made so far.
    auto made = std::shared_ptr<bound_device>(new bound_device, destroy_bound);
    // Set before anything is created, because destroy_bound needs the device to destroy the pool
    // and the fence.
    made->device = binding.device;
    if (!entry || !load(device_entry, entry, binding.instance, "vkGetDeviceProcAddr") ||
        !load(memory_properties, entry, binding.instance, "vkGetPhysicalDeviceMemoryProperties") ||
        !load(format_properties, entry, binding.instance, "vkGetPhysicalDeviceFormatProperties") ||
        !load(queue_families, entry, binding.instance, "vkGetPhysicalDeviceQueueFamilyProperties") ||
        !load_device_functions(device_entry, binding.device, made->f)) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_unavailable", "Vulkan's functions cannot be reached");
    }
    uint32_t family_count = 0;
    // The first call asks for the count, and the second fills the vector sized from it.
    queue_families(binding.physicalDevice, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    queue_families(binding.physicalDevice, &family_count, families.data());
    // The family index is tested first, as the second test reads the vector at that index. With 2
    // families, index 2 is refused without touching families.
    if (binding.queueFamilyIndex >= family_count || binding.queueIndex >= families[binding.queueFamilyIndex].queueCount) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "graphics_queue_invalid",
                              "queue %u of family %u is not on the device", binding.queueIndex,
                              binding.queueFamilyIndex);
    }
    memory_properties(binding.physicalDevice, &made->memory);
    // Filters without reordering, so the application still sees the formats in the runtime's order
    // of preference.
    for (VkFormat format : offered_formats) {
        VkFormatProperties properties{};
        format_properties(binding.physicalDevice, format, &properties);
        const VkFormatFeatureFlags needed = vk_is_depth_format(format) ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                                       : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
        // Optimal tiling is what counts, since vk_create_images makes its images with it. Only one
        // feature bit is asked for, so a non-zero result means that it is present.
        if (properties.optimalTilingFeatures & needed) made->formats.push_back(format);
    }
    made->f.get_device_queue(binding.device, binding.queueFamilyIndex, binding.queueIndex, &made->queue);
    // The pool must belong to the family of the queue it is submitted to. The reset flag lets the
    // one command buffer be recorded again and again; without it a second begin would be invalid.
    const VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                       .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                       .queueFamilyIndex = binding.queueFamilyIndex};
    // Made unsignalled, unlike the images' fences, because submit_and_wait hands it to a submit
    // before it ever waits for it.
    const VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (made->f.create_command_pool(binding.device, &pool, nullptr, &made->pool) != VK_SUCCESS ||
        made->f.create_fence(binding.device, &fence, nullptr, &made->fence) != VK_SUCCESS) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_device_failed", "the device refused a command pool");
    }
    const VkCommandBufferAllocateInfo allocate{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                               .commandPool = made->pool,
                                               .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                               .commandBufferCount = 1};
    if (made->f.allocate_command_buffers(binding.device, &allocate, &made->commands) != VK_SUCCESS) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_device_failed", "the device refused a command buffer");
    }
    // From here on bound works for this session, and the deleter moves along with the shared
    // pointer.
    session.graphics_device = made;
    return XR_SUCCESS;
}

// The session's swapchain images must be destroyed before this, since vk_destroy_images reaches
// the device through the object released here.
void vk_unbind_session(session_object& session) { session.graphics_device.reset(); }

// The reference points into the session's bound_device and is valid only until vk_unbind_session.
const std::vector<int64_t>& vk_formats(const session_object& session) { return bound(session).formats; }

// True for stencil formats too. It decides an image's aspect, layout and usage, and whether it can
// be captured.
bool vk_is_depth_format(int64_t format) {
    return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_X8_D24_UNORM_PACK32 ||
           has_stencil(format);
}

// The match is exact, and a name outside the table gives nullopt.
std::optional<int64_t> vk_format_by_name(std::string_view name) {
    for (const auto& entry : vk_format_names) {
        if (name == entry.name) return entry.value;
    }
    return std::nullopt;
}

XrResult vk_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count) {
    bound_device& b = bound(session);
    const XrSwapchainCreateInfo& info = swapchain.info;
    const bool depth = vk_is_depth_format(info.format);
    // Vulkan has no colour attachment of a depth format nor the reverse; the
    // usage is refused as Monado refuses it.
    const XrSwapchainUsageFlags other_attachment =
        depth ? XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT : XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (info.usageFlags & other_attachment) {
        return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "usage_unsupported",
                            "a %s format with the %s attachment usage", depth ? "depth" : "colour",
                            depth ? "colour" : "depth");
    }
    // Six faces make a cube map, which Vulkan can view as a cube only if the image was created
    // with this flag.
    VkImageCreateFlags flags = info.faceCount == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    if (info.usageFlags & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT) flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // One description serves all images of the swapchain. The sample count can be cast directly
    // because each Vulkan sample bit has the value of its count, 4 samples being 4.
    const VkImageCreateInfo create{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                   .flags = flags,
                                   .imageType = VK_IMAGE_TYPE_2D,
                                   .format = static_cast<VkFormat>(info.format),
                                   .extent = {info.width, info.height, 1},
                                   .mipLevels = info.mipCount,
                                   .arrayLayers = info.arraySize * info.faceCount,
                                   .samples = static_cast<VkSampleCountFlagBits>(info.sampleCount),
                                   .tiling = VK_IMAGE_TILING_OPTIMAL,
                                   .usage = usage_of(info, depth),
                                   .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                   .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    for (uint32_t i = 0; i < image_count; ++i) {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        bool made = b.f.create_image(b.device, &create, nullptr, &image) == VK_SUCCESS;
        if (made) {
            VkMemoryRequirements needs{};
            b.f.image_memory_requirements(b.device, image, &needs);
            uint32_t type = memory_type(b.memory, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
            // Device-local memory is a preference, not a need: if no allowed type has it, the
            // first allowed type is taken.
            if (type == UINT32_MAX) type = memory_type(b.memory, needs.memoryTypeBits, 0);
            const VkMemoryAllocateInfo allocate{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                                .allocationSize = needs.size,
                                                .memoryTypeIndex = type};
            // The type is tested first, so the allocation described above is never submitted with
            // UINT32_MAX as its index.
            made = type != UINT32_MAX && b.f.allocate_memory(b.device, &allocate, nullptr, &memory) == VK_SUCCESS &&
                   b.f.bind_image_memory(b.device, image, memory, 0) == VK_SUCCESS;
        }
        // Both handles are stored even when a step failed, possibly as null. This keeps the two
        // vectors the same length and lets vk_destroy_images release the half-made image along
        // with the earlier ones.
        swapchain.images.push_back(reinterpret_cast<uint64_t>(image));
        swapchain.image_memory.push_back(reinterpret_cast<uint64_t>(memory));
        if (!made) {
            vk_destroy_images(session, swapchain);
            return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_image_failed", "Vulkan could not make the images");
        }
    }
    // The images still have an undefined layout, and vk_prepare_image sets each flag once its
    // image has been moved out of it.
    swapchain.image_ready.assign(image_count, false);
    for (uint32_t i = 0; i < image_count; ++i) {
        // Starting signalled lets the first release, or a destruction before any release, wait
        // without blocking. Fences are added only after every image succeeded.
        swapchain.image_fences.push_back(reinterpret_cast<uint64_t>(signalled_fence(b)));
    }
    return XR_SUCCESS;
}

void vk_destroy_images(const session_object& session, swapchain_object& swapchain) {
    bound_device& b = bound(session);
    // OpenXR wants the application's commands on the images done before
    // xrDestroySwapchain, but lets the runtime use them after it: images
    // that a late application is still drawing into are not pulled from
    // under its queue. The queue itself is not the runtime's here.
    for (uint64_t fence : swapchain.image_fences) {
        // A zero stands for a fence that could not be made, so there is nothing to wait for or
        // destroy.
        if (!fence) continue;
        const auto handle = reinterpret_cast<VkFence>(fence);
        b.f.wait_for_fences(b.device, 1, &handle, VK_TRUE, UINT64_MAX);
        b.f.destroy_fence(b.device, handle, nullptr);
    }
    swapchain.image_fences.clear();
    // Index i means the same image in both vectors. Null entries come from a failed creation and
    // are skipped.
    for (size_t i = 0; i < swapchain.images.size(); ++i) {
        if (swapchain.images[i]) b.f.destroy_image(b.device, reinterpret_cast<VkImage>(swapchain.images[i]), nullptr);
        if (swapchain.image_memory[i]) {
            b.f.free_memory(b.device, reinterpret_cast<VkDeviceMemory>(swapchain.image_memory[i]), nullptr);
        }
    }
    // Emptying the vectors keeps a second call from destroying the same handles again.
    swapchain.images.clear();
    swapchain.image_memory.clear();
}

XrResult vk_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images) {
    // The images are stored as integers, and the lambda turns each one back into a Vulkan handle
    // for the application's array.
    return enumerate_images_as<XrSwapchainImageVulkanKHR>(
        call, swapchain, capacity, count_output, images, XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR,
        "XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR", [](uint64_t image) { return reinterpret_cast<VkImage>(image); });
}

// Does its work once per image; later calls return at once. A failure is not reported to the
// caller but leaves the image not ready, so the next call for it tries again.
void vk_prepare_image(const session_object& session, swapchain_object& swapchain, uint32_t index) {
    if (swapchain.image_ready[index]) return;
    bound_device& b = bound(session);
    if (!begin_commands(b)) return;
    // The old layout is undefined, which lets Vulkan discard the contents; that is fine for an
    // image not yet drawn to. Nothing has to finish before it, hence the top of the pipe and no
    // source access, while whatever the application does next waits for the change.
    image_barrier(b, reinterpret_cast<VkImage>(swapchain.images[index]), whole_image(swapchain.info),
                  VK_IMAGE_LAYOUT_UNDEFINED, attachment_layout(swapchain.info), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
    swapchain.image_ready[index] = submit_and_wait(b);
}

// At the release the application has submitted its commands on the image:
// an empty batch after them signals the image's fence once they are done.
// The fence's previous batch, a whole round of the swapchain ago, is waited
// for first.
void vk_mark_released(const session_object& session, swapchain_object& swapchain, uint32_t index) {
    // Without a fence the release simply goes untracked, and a later destruction does not wait for
    // this image.
    if (index >= swapchain.image_fences.size() || !swapchain.image_fences[index]) return;
    bound_device& b = bound(session);
    auto fence = reinterpret_cast<VkFence>(swapchain.image_fences[index]);
    b.f.wait_for_fences(b.device, 1, &fence, VK_TRUE, UINT64_MAX);
    // The wait before this is needed, as Vulkan forbids resetting a fence that a submitted batch
    // still uses, and the reset is needed because a submit takes only an unsignalled fence.
    b.f.reset_fences(b.device, 1, &fence);
    const VkSubmitInfo nothing{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO};
    if (b.f.queue_submit(b.queue, 1, &nothing, fence) != VK_SUCCESS) {
        // A fence no batch will signal would hold its destruction for ever.
        b.f.destroy_fence(b.device, fence, nullptr);
        // The replacement is already signalled, so the next release and the destruction pass
        // straight through. If it cannot be made, 0 is stored and both skip it.
        swapchain.image_fences[index] = reinterpret_cast<uint64_t>(signalled_fence(b));
    }
}

// Copies mip level 0 of a released image into out as RGBA8 rows. It blocks until the queue has
// done the copy, and leaves out untouched when it returns false.
bool vk_read_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                   captured_image& out) {
    const XrSwapchainCreateInfo& info = swapchain.info;
    // Vulkan cannot copy a multisampled image to a buffer, and the copy below names the colour
    // aspect only. An image that is not ready has never reached the layout the first barrier
    // starts from.
    if (info.sampleCount > 1 || vk_is_depth_format(info.format) || !swapchain.image_ready[index]) return false;
    bound_device& b = bound(session);
    // Only the first face of a cube is captured, while an array image gives all its layers.
    const uint32_t layers = info.faceCount == 6 ? 1 : info.arraySize;
    // The braces make the product 64 bits wide, so large images do not overflow. A 1024 by 1024
    // image takes 4194304 bytes a layer in RGBA8 and twice that in half floats.
    const VkDeviceSize layer_size = VkDeviceSize{texel_size(info.format)} * info.width * info.height;
    const VkBufferCreateInfo create{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                    .size = layer_size * layers,
                                    .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                    .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (b.f.create_buffer(b.device, &create, nullptr, &buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements needs{};
    b.f.buffer_memory_requirements(b.device, buffer, &needs);
    // Host-visible memory can be mapped, and coherent memory needs no explicit invalidation before
    // the processor reads it. There is no fallback: without such a type the read fails.
    const uint32_t type = memory_type(b.memory, needs.memoryTypeBits,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const VkMemoryAllocateInfo allocate{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                        .allocationSize = needs.size,
                                        .memoryTypeIndex = type};
    // begin_commands comes last in the chain, so recording starts only when the buffer has its
    // memory.
    bool ok = type != UINT32_MAX && b.f.allocate_memory(b.device, &allocate, nullptr, &memory) == VK_SUCCESS &&
              b.f.bind_buffer_memory(b.device, buffer, memory, 0) == VK_SUCCESS && begin_commands(b);
    if (ok) {
        const VkImage image = reinterpret_cast<VkImage>(swapchain.images[index]);
        const VkImageSubresourceRange range = whole_image(info);
        // The application's writes before the release, then the copy, then
        // the image back in the layout the application left it in.
        image_barrier(b, image, range, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_ACCESS_TRANSFER_READ_BIT);
        std::vector<VkBufferImageCopy> regions(layers);
        for (uint32_t layer = 0; layer < layers; ++layer) {
            // Layers follow one another in the buffer without gaps. Row length and image height
            // stay 0, which Vulkan takes as tightly packed, and the reading loop below relies on
            // that.
            regions[layer] = {.bufferOffset = layer_size * layer,
                              .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1},
                              .imageExtent = {info.width, info.height, 1}};
        }
        b.f.copy_image_to_buffer(b.commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, layers,
                                 regions.data());
        // The copy only read the image, so there are no writes to make available and the source
        // access is 0.
        image_barrier(b, image, range, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                      VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
        // Waiting for the fence alone does not make the copied bytes visible to the processor;
        // this barrier to the host stage does.
        const VkBufferMemoryBarrier to_host{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                            .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                            .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                            .buffer = buffer,
                                            .size = VK_WHOLE_SIZE};
        b.f.pipeline_barrier(b.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                             &to_host, 0, nullptr);
        ok = submit_and_wait(b);
    }
    void* mapped = nullptr;
    // If the copy failed, ok short-circuits and memory that may not exist is not mapped.
    ok = ok && b.f.map_memory(b.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS;
    if (ok) {
        out.image_index = index;
        out.width = info.width;
        out.height = info.height;
        out.layers.assign(layers, std::vector<uint8_t>(size_t{4} * info.width * info.height));
        const auto* texels = static_cast<const uint8_t*>(mapped);
        const uint32_t size = texel_size(info.format);
        // Vulkan's rows run from the top; a capture's from the bottom.
        for (uint32_t layer = 0; layer < layers; ++layer) {
            for (uint32_t row = 0; row < info.height; ++row) {
                // Source rows have the width of the image's own texel size, target rows always 4
                // bytes a texel.
                const uint8_t* from = texels + layer * layer_size + size_t{row} * info.width * size;
                // Flips the rows: with a height of 4, source row 0 lands in row 3 and source row 3
                // in row 0.
                uint8_t* to = out.layers[layer].data() + size_t{info.height - 1 - row} * info.width * 4;
                for (uint32_t x = 0; x < info.width; ++x) convert_texel(info.format, from + x * size, to + x * 4);
            }
        }
        b.f.unmap_memory(b.device, memory);
    }
    // Successes and failures after the buffer's creation both arrive here, so this is the one
    // place that frees. memory is null if the allocation was never made or failed.
    if (memory) b.f.free_memory(b.device, memory, nullptr);
    b.f.destroy_buffer(b.device, buffer, nullptr);
    return ok;
}

// ---------------------------------------------------------------- XR_KHR_vulkan_enable

XrResult rt_xrGetVulkanGraphicsRequirementsKHR(XrInstance instance, XrSystemId system_id,
                                               XrGraphicsRequirementsVulkanKHR* out) {
    return run_call(fn::xrGetVulkanGraphicsRequirementsKHR,
                    [&](call_record& call) { return requirements(call, instance, system_id, out); });
}

XrResult rt_xrGetVulkanInstanceExtensionsKHR(XrInstance instance, XrSystemId system_id, uint32_t capacity,
                                             uint32_t* count_output, char* buffer) {
    return run_call(fn::xrGetVulkanInstanceExtensionsKHR, [&](call_record& call) {
        return extension_list(call, instance, system_id, capacity, count_output, buffer);
    });
}

XrResult rt_xrGetVulkanDeviceExtensionsKHR(XrInstance instance, XrSystemId system_id, uint32_t capacity,
                                           uint32_t* count_output, char* buffer) {
    return run_call(fn::xrGetVulkanDeviceExtensionsKHR, [&](call_record& call) {
        return extension_list(call, instance, system_id, capacity, count_output, buffer);
    });
}

// The older way to name the device. The instance was made by the application itself, so unless an
// entry point has been given, the functions come from the library that entry_point opens.
XrResult rt_xrGetVulkanGraphicsDeviceKHR(XrInstance instance, XrSystemId system_id, VkInstance vk_instance,
                                         VkPhysicalDevice* physical_device) {
    return run_call(fn::xrGetVulkanGraphicsDeviceKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        return name_device(call, vk_instance, physical_device);
    });
}

// ---------------------------------------------------------------- XR_KHR_vulkan_enable2

XrResult rt_xrGetVulkanGraphicsRequirements2KHR(XrInstance instance, XrSystemId system_id,
                                                XrGraphicsRequirementsVulkanKHR* out) {
    return run_call(fn::xrGetVulkanGraphicsRequirements2KHR,
                    [&](call_record& call) { return requirements(call, instance, system_id, out); });
}

XrResult rt_xrCreateVulkanInstanceKHR(XrInstance instance, const XrVulkanInstanceCreateInfoKHR* info,
                                      VkInstance* vk_instance, VkResult* vk_result) {
    return run_call(fn::xrCreateVulkanInstanceKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_create(call, instance, info, XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR, vk_instance,
                                      "vulkanInstance", vk_result);
            XR_FAILED(r)) {
            return r;
        }
        // The application info is optional in Vulkan, and without it there is no version to
        // compare.
        if (const VkApplicationInfo* app = info->vulkanCreateInfo->pApplicationInfo) {
            call.set("apiVersion", app->apiVersion);
            // Vulkan and OpenXR pack versions into different bits, so the number is taken apart
            // and rebuilt. The patch is dropped: with a maximum of 1.3.0, an instance asking for
            // 1.3.275 counts as 1.3.0 and is within the range.
            const XrVersion asked = XR_MAKE_VERSION(VK_API_VERSION_MAJOR(app->apiVersion),
                                                    VK_API_VERSION_MINOR(app->apiVersion), 0);
            const auto& range = state().sc.vulkan_version;
            if (asked < XR_MAKE_VERSION(XR_VERSION_MAJOR(range.min), XR_VERSION_MINOR(range.min), 0) ||
                asked > range.max) {
                // This is only a note, and the instance is created all the same.
                call.note("vulkan_version_outside", "the instance's Vulkan version is outside the runtime's range");
            }
        }
        PFN_vkCreateInstance create = nullptr;
        // Vulkan requires a null instance when vkCreateInstance is looked up, as no instance
        // exists yet.
        if (!load(create, info->pfnGetInstanceProcAddr, VK_NULL_HANDLE, "vkCreateInstance")) {
            return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_unavailable", "vkCreateInstance cannot be reached");
        }
        // From now on entry_point returns this function instead of opening the library, so naming
        // the device and binding the session go through the application's own loader.
        state().instance->graphics_entry = reinterpret_cast<void*>(info->pfnGetInstanceProcAddr);
        *vk_result = create(info->vulkanCreateInfo, info->vulkanAllocator, vk_instance);
        // A failure of vkCreateInstance is passed on through vulkanResult, while the OpenXR call
        // itself still returns success. The application has to look at both.
        call.set("vulkanResult", static_cast<int64_t>(*vk_result));
        return XR_SUCCESS;
    });
}

// Must come before rt_xrCreateVulkanDeviceKHR and session creation, since both compare against the
// device that name_device records here.
XrResult rt_xrGetVulkanGraphicsDevice2KHR(XrInstance instance, const XrVulkanGraphicsDeviceGetInfoKHR* info,
                                          VkPhysicalDevice* physical_device) {
    return run_call(fn::xrGetVulkanGraphicsDevice2KHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR, "getInfo"); XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_system(call, info->systemId); XR_FAILED(r)) return r;
        return name_device(call, info->vulkanInstance, physical_device);
    });
}

XrResult rt_xrCreateVulkanDeviceKHR(XrInstance instance, const XrVulkanDeviceCreateInfoKHR* info, VkDevice* device,
                                    VkResult* vk_result) {
    return run_call(fn::xrCreateVulkanDeviceKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_create(call, instance, info, XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR, device, "vulkanDevice",
                                      vk_result);
            XR_FAILED(r)) {
            return r;
        }
        call.set("physicalDevice", reinterpret_cast<uint64_t>(info->vulkanPhysicalDevice));
        // Checked before vkCreateDevice is even looked up, so no device is made on hardware that
        // vk_bind_session would turn down later.
        if (reinterpret_cast<uint64_t>(info->vulkanPhysicalDevice) != state().instance->named_device) {
            return call.violation(XR_ERROR_HANDLE_INVALID, "graphics_device_wrong",
                                  "the physical device is not the one the runtime named");
        }
        // vkCreateDevice is reached through the instance the named device came from.
        PFN_vkCreateDevice create = nullptr;
        const auto vk_instance = reinterpret_cast<VkInstance>(state().instance->graphics_instance);
        if (!load(create, info->pfnGetInstanceProcAddr, vk_instance, "vkCreateDevice")) {
            return call.refusal(XR_ERROR_RUNTIME_FAILURE, "vulkan_unavailable", "vkCreateDevice cannot be reached");
        }
        *vk_result = create(info->vulkanPhysicalDevice, info->vulkanCreateInfo, info->vulkanAllocator, device);
        // As with the instance, Vulkan's own result is reported separately and does not change the
        // return value.
        call.set("vulkanResult", static_cast<int64_t>(*vk_result));
        return XR_SUCCESS;
    });
}

}  // namespace scripted
