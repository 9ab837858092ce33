/*
 * Chooses swapchain formats, creates the colour, depth and quad swapchains with their image lists,
 * and fills the per-view records that refer to them. setup_swapchains runs the start-up order:
 * formats first, then swapchains, then projection views, then depth infos, since each step reads
 * what the earlier ones stored. Each swapchain_set holds parallel arrays in which one index
 * selects a swapchain, its images and its image count. acquire_swapchain_image later uses the same
 * index to obtain an image for rendering.
 */
#include "xr/swapchains.h"

#include "app/app_state.h"
#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t preferred_color_format = 0x8C43; // GL_SRGB8_ALPHA8
constexpr int64_t preferred_quad_format = 0x8058;  // GL_RGBA8
constexpr int64_t preferred_depth_format = 0x81A5; // GL_DEPTH_COMPONENT16
constexpr XrSwapchainUsageFlags color_usage =
    XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
constexpr XrSwapchainUsageFlags depth_usage = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
// XrDuration counts nanoseconds. The timeout message in acquire_swapchain_image prints its own
// literal 100.0, so the two must be changed together.
constexpr XrDuration image_wait_timeout = 100000000; // 100 ms

constexpr runtime_array_site swapchain_format_list{
    .count_failure = "Failed to get number of supported swapchain formats",
    .fill_failure = "Failed to enumerate swapchain formats",
    .what = "swapchain formats",
    .prints_count = true};

// Reads the runtime's format list. Returns false after reporting a failure;
// the list is the caller's to free.
bool enumerate_swapchain_formats(XrInstance instance, XrSession session, int64_t** formats, uint32_t* count)
{
    return XR_SUCCEEDED(read_runtime_array(instance, swapchain_format_list, formats, count, xrEnumerateSwapchainFormats,
                                           session));
}

// Allocates the three parallel arrays, zeroed, so slots not yet filled hold null handles, null
// image lists and zero counts. A failure frees nothing: arrays already made stay in the set, and
// pointers not reached keep their former values. The set must therefore start zeroed if
// destroy_swapchain_set is to be called after a failure.
bool allocate_swapchain_set(swapchain_set* set, uint32_t count)
{
    set->swapchain_count = count;
    set->image_counts = allocate_array<uint32_t>(count, "swapchain image counts");
    if (set->image_counts == nullptr)
        return false;
    set->images = allocate_array<XrSwapchainImageOpenGLKHR*>(count, "swapchain image lists");
    if (set->images == nullptr)
        return false;
    set->swapchains = allocate_array<XrSwapchain>(count, "swapchains");
    return set->swapchains != nullptr;
}

// Needs the colour swapchains to exist already, because their handles are copied into the records.
// viewconfig_views must hold at least view_capacity entries.
bool setup_view_records(app_state* app)
{
    oxr_state& oxr = app->oxr;
    oxr.projection_views = allocate_array<XrCompositionLayerProjectionView>(oxr.view_capacity, "projection views");
    if (oxr.projection_views == nullptr)
        return false;
    oxr.views = allocate_array<XrView>(oxr.view_capacity, "views");
    if (oxr.views == nullptr)
        return false;
    for (uint32_t i = 0; i < oxr.view_capacity; i++) {
        const XrViewConfigurationView& view = oxr.viewconfig_views[i];
        // Assigning the whole record zeroes the members not named here, among them the pose and
        // field of view. The rectangle starts at 0,0 and spans the recommended size, which is also
        // the size the swapchain was created with, so it covers the full image.
        oxr.projection_views[i] = {
            .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
            .next = nullptr,
            .subImage = {.swapchain = oxr.color_swapchains.swapchains[i],
                         .imageRect = {.offset = {0, 0},
                                       .extent = {static_cast<int32_t>(view.recommendedImageRectWidth),
                                                  static_cast<int32_t>(view.recommendedImageRectHeight)}},
                         .imageArrayIndex = 0},
        };
        oxr.views[i] = {.type = XR_TYPE_VIEW, .next = nullptr};
    }
    return true;
}

// Runs after setup_view_records, since it reuses each projection view's rectangle and links into
// that view. Both depth and the depth swapchains must exist. The near and far distances are
// copied, so later changes to app->gl do not reach these records.
bool setup_depth_infos(app_state* app, composition_layer_depth_entry* depth)
{
    oxr_state& oxr = app->oxr;
    depth->depth_infos = allocate_array<XrCompositionLayerDepthInfoKHR>(oxr.view_capacity, "depth infos");
    if (depth->depth_infos == nullptr)
        return false;
    for (uint32_t i = 0; i < oxr.view_capacity; i++) {
        depth->depth_infos[i] = {
            .type = XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR,
            .next = nullptr,
            .subImage = {.swapchain = oxr.depth_swapchains.swapchains[i],
                         .imageRect = oxr.projection_views[i].subImage.imageRect,
                         .imageArrayIndex = 0},
            .minDepth = 0.0f,
            .maxDepth = 1.0f,
            .nearZ = app->gl.near_z,
            .farZ = app->gl.far_z,
        };
        // The projection view now points into the depth_infos array, which must stay allocated for
        // as long as the projection views are submitted.
        oxr.projection_views[i].next = &depth->depth_infos[i];
    }
    return true;
}

} // namespace

int64_t choose_swapchain_format(XrInstance instance, XrSession session, int64_t preferred, bool fallback)
{
    int64_t* formats = nullptr;
    uint32_t count = 0;
    if (!enumerate_swapchain_formats(instance, session, &formats, &count))
        return -1;

    // Starts from the runtime's first format, as OpenXR lists formats in order of preference, or
    // from -1 without fallback. With 0x8058 and 0x8C43 listed, 0x8C43 preferred and fallback on,
    // chosen begins as 0x8058 and becomes 0x8C43 on the second turn. If 0x8C43 were absent, 0x8058
    // would stand.
    int64_t chosen = fallback && count > 0 ? formats[0] : -1;
    for (uint32_t i = 0; i < count; i++) {
        printf("Supported GL format: %#lx\n", formats[i]);
        if (formats[i] == preferred) {
            printf("Using preferred swapchain format %#lx\n", formats[i]);
            chosen = preferred;
            // Stops at the match, so formats listed after the preferred one are not printed.
            break;
        }
    }
    if (fallback && chosen != preferred)
        printf("Falling back to non preferred swapchain format %#lx\n", chosen);

    free(formats);
    return chosen;
}

constexpr runtime_array_site swapchain_image_list{.count_failure = "Failed to enumerate swapchains",
                                                  .fill_failure = "Failed to enumerate swapchain images",
                                                  .what = "swapchain images",
                                                  .element_type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR};

// The set must already have its arrays, and index must be below its swapchain_count. The new
// handle is stored in the set first, then used to list the images. If that listing fails, the
// handle stays in its slot while the image list is null.
bool create_swapchain(XrInstance instance, XrSession session, swapchain_set* set, int index, int64_t format,
                      uint32_t sample_count, uint32_t width, uint32_t height, XrSwapchainUsageFlags usage)
{
    XrSwapchainCreateInfo info{
        .type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
        .next = nullptr,
        .createFlags = 0,
        .usageFlags = usage,
        .format = format,
        .sampleCount = sample_count,
        .width = width,
        .height = height,
        .faceCount = 1,
        .arraySize = 1,
        .mipCount = 1,
    };
    XrResult result = xrCreateSwapchain(session, &info, &set->swapchains[index]);
    if (!check_xr_result(instance, result, "Failed to create swapchain!"))
        return false;

    // Only the images the runtime filled count, and never more than there is room for.
    result = read_runtime_array(instance, swapchain_image_list, &set->images[index], &set->image_counts[index],
                                xrEnumerateSwapchainImages, set->swapchains[index]);
    return XR_SUCCEEDED(result);
}

// Creates one swapchain per view at that view's recommended size and sample count, so views must
// hold view_count entries. It stops at the first failure: earlier slots stay filled and later ones
// stay zeroed, though swapchain_count already equals view_count.
bool create_swapchain_set(XrInstance instance, XrSession session, swapchain_set* set, uint32_t view_count,
                          int64_t format, const XrViewConfigurationView* views, XrSwapchainUsageFlags usage)
{
    if (!allocate_swapchain_set(set, view_count))
        return false;
    for (uint32_t i = 0; i < view_count; i++) {
        if (!create_swapchain(instance, session, set, static_cast<int>(i), format,
                              views[i].recommendedSwapchainSampleCount, views[i].recommendedImageRectWidth,
                              views[i].recommendedImageRectHeight, usage))
            return false;
    }
    return true;
}

// A set of one, used through index 0, so a lone swapchain can go through the same functions as the
// per-view sets.
bool create_single_swapchain_set(XrInstance instance, XrSession session, swapchain_set* set, int64_t format,
                                 uint32_t sample_count, uint32_t width, uint32_t height,
                                 XrSwapchainUsageFlags usage)
{
    if (!allocate_swapchain_set(set, 1))
        return false;
    return create_swapchain(instance, session, set, 0, format, sample_count, width, height, usage);
}

// Clearing the set makes a second call harmless, as free accepts null. It also drops the pointers
// to the image arrays, so the caller must free those beforehand.
void destroy_swapchain_set(swapchain_set* set)
{
    free(set->swapchains);
    free(set->images);
    free(set->image_counts);
    *set = {};
}

bool acquire_swapchain_image(XrInstance instance, const swapchain_set* set, int index, uint32_t* image_index)
{
    XrSwapchainImageAcquireInfo acquire_info{.type = XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO, .next = nullptr};
    XrResult result = xrAcquireSwapchainImage(set->swapchains[index], &acquire_info, image_index);
    if (!check_xr_result(instance, result, "failed to acquire swapchain image!"))
        return false;

    XrSwapchainImageWaitInfo wait_info{
        .type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .next = nullptr, .timeout = image_wait_timeout};
    result = xrWaitSwapchainImage(set->swapchains[index], &wait_info);
    // XR_TIMEOUT_EXPIRED is a success code in OpenXR, yet the image is not ready to be written. It
    // has to be dealt with here, before the final check. The image stays acquired, so only the
    // wait is repeated, with no limit on the number of tries.
    while (result == XR_TIMEOUT_EXPIRED) {
        printf("xrWaitSwapchainImage timed out after %f ms\n", 100.0);
        result = xrWaitSwapchainImage(set->swapchains[index], &wait_info);
    }
    return check_xr_result(instance, result, "failed to wait for swapchain image!");
}

bool setup_swapchains(app_state* app)
{
    oxr_state& oxr = app->oxr;
    XrInstance instance = oxr.instance;

    // The first enumeration only reports the count; the list is not used.
    int64_t* formats = nullptr;
    uint32_t format_count = 0;
    if (!enumerate_swapchain_formats(instance, oxr.session, &formats, &format_count))
        return false;
    free(formats);

    int64_t color_format = choose_swapchain_format(instance, oxr.session, preferred_color_format, true);
    int64_t quad_format = choose_swapchain_format(instance, oxr.session, preferred_quad_format, true);
    // No fallback for depth: anything but the preferred format yields -1, which turns depth off
    // below, whereas colour and quad accept the runtime's first choice.
    int64_t depth_format = choose_swapchain_format(instance, oxr.session, preferred_depth_format, false);
    composition_layer_depth_entry* depth = find_composition_layer_depth(app->extensions);
    if (depth_format < 0) {
        printf("Preferred depth format GL_DEPTH_COMPONENT16 not supported, disabling depth\n");
        if (depth != nullptr)
            depth->supported = false;
    }
    // Evaluated after the step above, which may have cleared the supported flag. The one answer
    // governs both the depth swapchains and the depth infos, so the two are set up together or not
    // at all.
    bool with_depth = depth_in_use(app->extensions);

    if (!create_swapchain_set(instance, oxr.session, &oxr.color_swapchains, oxr.view_capacity, color_format,
                              oxr.viewconfig_views, color_usage))
        return false;
    if (with_depth && !create_swapchain_set(instance, oxr.session, &oxr.depth_swapchains, oxr.view_capacity,
                                            depth_format, oxr.viewconfig_views, depth_usage))
        return false;
    if (!create_single_swapchain_set(instance, oxr.session, &oxr.quad_swapchain, quad_format, 1, oxr.quad_width,
                                     oxr.quad_height, color_usage))
        return false;

    // Comes after the swapchain sets because the records copy their handles, and before the depth
    // infos, which link into these records.
    if (!setup_view_records(app))
        return false;
    return !with_depth || setup_depth_infos(app, depth);
}
