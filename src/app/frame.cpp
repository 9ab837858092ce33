/*
 * Runs one frame of the OpenXR session and tears the program down after the last one. The steps of
 * run_frame pass their data through app_state: wait_frame stores the predicted display time,
 * locate_views uses it to get the view poses, release_view_images copies those into the projection
 * views, and end_frame submits them with the quad layer. Swapchain images are acquired, drawn and
 * released between xrBeginFrame and xrEndFrame. A failed step that run_frame tests cuts the frame
 * short, and the outcome tells the loop whether clean_up still runs. clean_up frees the record
 * last, as its other steps read from it.
 */
#include "app/frame.h"

#include "app/app_state.h"
#include "app/interrupt.h"
#include "app/startup.h"
#include "render/gl_resources.h"
#include "render/render_frame.h"
#include "xr/actions.h"
#include "xr/check_result.h"
#include "xr/runtime_array.h"
#include "xr/swapchains.h"
#include "xr/xdev_space.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The identity rotation, placed in the play space 1.5 m to the right, 0.7 m up and 1.5 m forward,
// since OpenXR's y axis points up and its negative z axis forward.
constexpr XrPosef quad_pose{.orientation = {0, 0, 0, 1}, .position = {1.5f, 0.7f, -1.5f}};

// xrWaitFrame blocks until the runtime wants the next frame, which paces the whole loop. The
// predicted display time it stores must be there before the views are located, the cube is moved
// or the frame is ended.
bool wait_frame(app_state* app)
{
    app->oxr.frame_state = {.type = XR_TYPE_FRAME_STATE, .next = nullptr};
    XrFrameWaitInfo info{.type = XR_TYPE_FRAME_WAIT_INFO, .next = nullptr};
    XrResult result = xrWaitFrame(app->oxr.session, &info, &app->oxr.frame_state);
    return check_xr_result(app->oxr.instance, result, "xrWaitFrame() was not successful, exiting...");
}

// The entry is handed back even when the answer is false, and it may then be null, so a caller may
// use it only after a true result.
bool devices_in_use(const app_state* app, xdev_space_entry** entry)
{
    *entry = find_xdev_space(app->extensions);
    return app->xdev_space && *entry != nullptr && (*entry)->supported && (*entry)->system_supported;
}

bool locate_views(app_state* app)
{
    oxr_state& oxr = app->oxr;
    // The runtime checks the type of each output structure, so all of them are set again before
    // the call.
    for (uint32_t i = 0; i < oxr.view_count; i++)
        oxr.views[i] = {.type = XR_TYPE_VIEW, .next = nullptr};
    oxr.view_state = {.type = XR_TYPE_VIEW_STATE, .next = nullptr, .viewStateFlags = 0};
    XrViewLocateInfo info{
        .type = XR_TYPE_VIEW_LOCATE_INFO,
        .next = nullptr,
        .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
        .displayTime = oxr.frame_state.predictedDisplayTime,
        .space = oxr.play_space,
    };
    // The call writes its count into view_count, so the old value is kept here for the clamp
    // below. As the next frame passes the clamped count as its capacity, a count that drops from 4
    // to 2 never rises above 2 again.
    uint32_t capacity = oxr.view_count;
    XrResult result = xrLocateViews(oxr.session, &info, &oxr.view_state, capacity, &oxr.view_count, oxr.views);
    // The count may shrink but never grow past the arrays sized at start-up.
    if (oxr.view_count > capacity)
        oxr.view_count = capacity;
    return check_xr_result(oxr.instance, result, "Could not locate views");
}

// A begun frame has to be closed by end_frame; when a step in between fails, run_frame returns
// without it and the loop ends.
bool begin_frame(const app_state* app)
{
    XrFrameBeginInfo info{.type = XR_TYPE_FRAME_BEGIN_INFO, .next = nullptr};
    XrResult result = xrBeginFrame(app->oxr.session, &info);
    return check_xr_result(app->oxr.instance, result, "failed to begin frame!");
}

} // namespace

// If only one array can be made it stays in the record, and clean_up frees it; free accepts the
// null one.
bool allocate_image_indices(app_state* app)
{
    app->color_image_indices = allocate_array<uint32_t>(app->oxr.view_capacity, "colour image indices");
    app->depth_image_indices = allocate_array<uint32_t>(app->oxr.view_capacity, "depth image indices");
    return app->color_image_indices != nullptr && app->depth_image_indices != nullptr;
}

namespace {

// Acquires every view's images in order; returns how many views got theirs
// before the first failure.
uint32_t acquire_view_images(app_state* app, bool with_depth)
{
    oxr_state& oxr = app->oxr;
    for (uint32_t i = 0; i < oxr.view_count; i++) {
        int index = static_cast<int>(i);
        if (!acquire_swapchain_image(oxr.instance, &oxr.color_swapchains, index, &app->color_image_indices[i]))
            return i;
        // A view counts only when it has both images: if the depth image of view 1 fails, the
        // result is 1, and only view 0 is complete.
        if (with_depth &&
            !acquire_swapchain_image(oxr.instance, &oxr.depth_swapchains, index, &app->depth_image_indices[i]))
            return i;
    }
    return oxr.view_count;
}

bool release_image(const app_state* app, XrSwapchain swapchain)
{
    XrSwapchainImageReleaseInfo info{.type = XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO, .next = nullptr};
    XrResult result = xrReleaseSwapchainImage(swapchain, &info);
    return check_xr_result(app->oxr.instance, result, "failed to release swapchain image!");
}

void release_view_images(app_state* app, bool with_depth)
{
    oxr_state& oxr = app->oxr;
    for (uint32_t i = 0; i < oxr.view_count; i++) {
        if (!release_image(app, oxr.color_swapchains.swapchains[i]))
            return;
        if (with_depth && !release_image(app, oxr.depth_swapchains.swapchains[i]))
            return;
        // The layer must carry the pose and field of view located for this same frame, because the
        // runtime corrects the image for head movement from them.
        oxr.projection_views[i].pose = oxr.views[i].pose;
        oxr.projection_views[i].fov = oxr.views[i].fov;
    }
}

// The two failures differ in effect: a swapchain call that fails ends the loop through clean_up,
// while a pattern that cannot be made ends the process with status 1.
loop_outcome draw_quad_image(app_state* app)
{
    oxr_state& oxr = app->oxr;
    uint32_t image_index = 0;
    if (!acquire_swapchain_image(oxr.instance, &oxr.quad_swapchain, 0, &image_index))
        return loop_outcome::end_loop;
    // A pattern that cannot be made fails like the GL set-up at start.
    if (!update_quad_image(&app->gl, &oxr.quad_swapchain, oxr.quad_width, oxr.quad_height, image_index))
        return loop_outcome::exit_failure;
    // The image has to be released before xrEndFrame, because the compositor reads the image
    // released last.
    return release_image(app, oxr.quad_swapchain.swapchains[0]) ? loop_outcome::next_pass : loop_outcome::end_loop;
}

bool end_frame(app_state* app)
{
    oxr_state& oxr = app->oxr;
    XrCompositionLayerProjection projection_layer{
        .type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
        .next = nullptr,
        .layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT,
        .space = oxr.play_space,
        .viewCount = oxr.view_count,
        .views = oxr.projection_views,
    };
    // The quad is 1 m wide and its height follows the image's aspect ratio: 320 by 240 gives 1 /
    // (320 / 240) = 0.75 m, so the pixels stay square. A zero quad_height would break this
    // division.
    XrCompositionLayerQuad quad_layer{
        .type = XR_TYPE_COMPOSITION_LAYER_QUAD,
        .next = nullptr,
        .layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT,
        .space = oxr.play_space,
        .eyeVisibility = XR_EYE_VISIBILITY_BOTH,
        .subImage = {.swapchain = oxr.quad_swapchain.swapchains[0],
                     .imageRect = {.offset = {0, 0},
                                   .extent = {static_cast<int32_t>(oxr.quad_width),
                                              static_cast<int32_t>(oxr.quad_height)}},
                     .imageArrayIndex = 0},
        .pose = quad_pose,
        .size = {.width = 1.0f,
                 .height = 1.0f / (static_cast<float>(oxr.quad_width) / static_cast<float>(oxr.quad_height))},
    };
    // Layers are composited in array order, so the quad is drawn over the projection. The casts
    // work because every layer structure starts with the members of the base header.
    const XrCompositionLayerBaseHeader* layers[] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection_layer),
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad_layer),
    };

    uint32_t layer_count = 2;
    // Without a valid orientation the poses mean nothing, so no layer is shown. xrEndFrame is
    // still called with a count of 0, as each begun frame needs its end.
    if ((oxr.view_state.viewStateFlags & XR_VIEW_STATE_ORIENTATION_VALID_BIT) == 0) {
        printf("Not submitting layers because orientation is invalid\n");
        layer_count = 0;
    }
    XrFrameEndInfo info{
        .type = XR_TYPE_FRAME_END_INFO,
        .next = nullptr,
        .displayTime = oxr.frame_state.predictedDisplayTime,
        .environmentBlendMode = oxr.blend_mode,
        .layerCount = layer_count,
        .layers = layers,
    };
    XrResult result = xrEndFrame(oxr.session, &info);
    return check_xr_result(oxr.instance, result, "failed to end frame!");
}

// The extent is half the box's size on each axis, and the faces belong to the box: with centre 0
// and extent 0.5, a coordinate of 0.5 is inside and 0.6 is outside.
bool is_outside_box(const moving_cube_state& cube, XrVector3f p)
{
    return p.x > cube.center.x + cube.extent.x || p.y > cube.center.y + cube.extent.y ||
           p.z > cube.center.z + cube.extent.z || p.x < cube.center.x - cube.extent.x ||
           p.y < cube.center.y - cube.extent.y || p.z < cube.center.z - cube.extent.z;
}

} // namespace

// Moves the cube by its velocity times the time since the last step. When that would leave the
// box, it stays where it is for this step and all three velocity components are reversed, so it
// goes back along the same line.
void advance_moving_cube(moving_cube_state* cube, XrTime time)
{
    // A last_time of 0 means no step was made yet; the first call only records the time, as there
    // is no interval to move by.
    if (cube->last_time != 0) {
        // Times are in nanoseconds and are subtracted as integers, before the rounding to floating
        // point: 20,000,000 ns becomes 0.02 s, and a velocity of 0.5 m/s then moves the cube 0.01
        // m.
        auto dt = static_cast<float>(static_cast<double>(time - cube->last_time) / 1000.0 / 1000.0 / 1000.0);
        XrVector3f step{cube->velocity.x * dt, cube->velocity.y * dt, cube->velocity.z * dt};
        XrVector3f candidate{cube->position.x + step.x, cube->position.y + step.y, cube->position.z + step.z};
        if (is_outside_box(*cube, candidate)) {
            cube->velocity = {-cube->velocity.x, -cube->velocity.y, -cube->velocity.z};
            // The old position itself: undoing a huge step in single
            // precision would not give it back and could leave the box.
            candidate = cube->position;
        }
        cube->position = candidate;
    }
    cube->last_time = time;
}

loop_outcome run_frame(app_state* app, XrActionSet action_set, const XrPath hand_paths[2])
{
    if (!wait_frame(app))
        return loop_outcome::end_loop;

    // It stays null unless the extension has an entry, and update_xdev_list runs only when
    // devices_in_use returned true.
    xdev_space_entry* xdev_space = nullptr;
    if (devices_in_use(app, &xdev_space) && !update_xdev_list(app->oxr.instance, app->oxr.session, xdev_space))
        return loop_outcome::exit_failure;

    if (!locate_views(app))
        return loop_outcome::end_loop;
    read_input(app, action_set, hand_paths);
    if (app->moving_cube.enabled)
        advance_moving_cube(&app->moving_cube, app->oxr.frame_state.predictedDisplayTime);
    if (!begin_frame(app))
        return loop_outcome::end_loop;

    // The index arrays are made on the first frame and kept.
    if (app->color_image_indices == nullptr && !allocate_image_indices(app))
        return loop_outcome::end_loop;
    bool with_depth = depth_in_use(app->extensions);
    uint32_t acquired_views = acquire_view_images(app, with_depth);
    // acquired_views may be lower than view_count, which tells the renderer how many views have
    // images to draw into.
    render_frame(app, &app->gl, app->oxr.frame_state.predictedDisplayTime, app->hand_pose_action.locations,
                 find_hand_tracking(app->extensions), with_depth, acquired_views);
    release_view_images(app, with_depth);

    // The outcome is passed on as it is, so that exit_failure is not turned into an ordinary end
    // of the loop.
    if (loop_outcome quad = draw_quad_image(app); quad != loop_outcome::next_pass)
        return quad;
    if (!end_frame(app))
        return loop_outcome::end_loop;
    return loop_outcome::next_pass;
}

namespace {

// Destroying the instance releases every runtime object with it; its result
// is not tested, as nothing is left to do about a failure.
void destroy_instance(XrInstance instance)
{
    xrDestroyInstance(instance);
}

} // namespace

int clean_up(app_state* app, void* event_buffer)
{
    oxr_state& oxr = app->oxr;
    // Read once here, while the extension entries still exist; free_extension_entries comes later.
    bool with_depth = depth_in_use(app->extensions);
    free(event_buffer);
    // The loop runs to view_capacity and not view_count, which may have shrunk since start-up:
    // with 4 arrays and a count of 2, two of them would leak.
    for (uint32_t i = 0; i < oxr.view_capacity; i++) {
        free(oxr.color_swapchains.images[i]);
        if (with_depth)
            free(oxr.depth_swapchains.images[i]);
    }
    // This reads image_counts, so it has to come before destroy_swapchain_set is called on the
    // same set.
    delete_framebuffers(oxr.view_capacity, oxr.color_swapchains.image_counts, &app->gl);

    destroy_instance(oxr.instance);

    free(oxr.viewconfig_views);
    free(oxr.projection_views);
    free(oxr.views);
    destroy_swapchain_set(&oxr.color_swapchains);
    destroy_swapchain_set(&oxr.depth_swapchains);
    free(app->color_image_indices);
    free(app->depth_image_indices);
    // The depth_infos array hangs on an extension entry, so it has to go before the entries
    // themselves.
    if (composition_layer_depth_entry* depth = find_composition_layer_depth(app->extensions))
        free(depth->depth_infos);
    // What the process would otherwise leave to its exit goes too, so that a
    // leak checker sees only real leaks.
    if (oxr.quad_swapchain.images != nullptr)
        free(oxr.quad_swapchain.images[0]);
    destroy_swapchain_set(&oxr.quad_swapchain);
    free_extension_entries(app);
    // The leak checker's root must not outlive the record it holds.
    process_app = nullptr;
    // The caller's pointer is dangling from here on, so nothing may use the record after clean_up
    // returns.
    free(app);
    printf("Cleaned up!\n");
    return 0;
}

void end_interrupted_start_up(const app_state* app, int signal)
{
    printf("Interrupted by %s during start-up, exiting...\n", interrupt_name(signal));
    // The rest goes with the process.
    if (app->oxr.instance != XR_NULL_HANDLE)
        destroy_instance(app->oxr.instance);
    // This flushes standard output first, so the message above is not lost when the signal ends
    // the process.
    end_by_signal(signal);
}
