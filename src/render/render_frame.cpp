/*
 * Draws one frame into each acquired view and copies view 0 to the desktop window. For each view,
 * render_frame binds the framebuffer, then sets the program, vertex array and camera matrices,
 * then draws; that order matters because the drawing helpers only write uniforms of the program in
 * use and draw with the bound vertex array. The colour uniform is shared state that lasts until
 * the next set_color, so a helper that sets none draws in its caller's colour. Hand poses, joints
 * and velocities arrive as records that are already filled, while devices are located here as they
 * are drawn.
 */
#include "render/render_frame.h"

#include "app/app_state.h"
#include "render/cube_geometry.h"
#include "render/gl_functions.h"
#include "render/primitives.h"
#include "render/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct rgba {
    float r, g, b, a;
};

// (0, 0, 0, 0) makes the fragment shader use the cube's vertex colours.
constexpr rgba vertex_colors{0.0f, 0.0f, 0.0f, 0.0f};
constexpr rgba floor_color{0.25f, 0.25f, 0.25f, 1.0f};
// Indexed by hand, 0 or 1, like the action states and hand_locations.
constexpr rgba hand_colors[2] = {{1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.5f, 1.0f}};
constexpr rgba aim_ray_color{1.0f, 0.0f, 0.0f, 1.0f};
constexpr rgba device_color{1.0f, 1.0f, 0.5f, 1.0f};
constexpr rgba moving_cube_color{1.0f, 1.0f, 1.0f, 1.0f};
constexpr rgba pose_test_color{0.0f, 1.0f, 0.0f, 1.0f};

constexpr XrVector3f spinning_cube_centers[] = {
    {0.0f, 0.5f, -1.5f}, {0.0f, 0.5f, 1.5f}, {1.5f, 0.5f, 0.0f}, {-1.5f, 0.5f, 0.0f}};
constexpr float spinning_cube_size = 0.33f;
constexpr XrVector3f floor_scale{1.0f, 0.001f, 1.0f};
// Ten times longer on z than on x and y, so the cube shows which way the hand points.
constexpr XrVector3f hand_cube_scale{0.02f, 0.02f, 0.2f};
constexpr XrVector3f device_cube_scale{0.05f, 0.05f, 0.05f};
constexpr XrVector3f moving_cube_scale{0.1f, 0.1f, 0.1f};
constexpr float velocity_bar_width = 0.005f;

// Writes to the program in use, so prepare_program has to run first. The colour stays for later
// draws until the next call.
void set_color(const gl_resources* gl, rgba color)
{
    glfn::glUniform4f(gl->color_location, color.r, color.g, color.b, color.a);
}

void upload_matrix(GLint location, const mat4& matrix)
{
    // GL_FALSE means no transposing, so the matrix has to be stored column by column.
    glfn::glUniformMatrix4fv(location, 1, GL_FALSE, matrix.m.data());
}

// Case-sensitive search anywhere in the text: "HMD" is found in "My HMD 2" but not in "hmd".
// strnlen stops at the terminator or at the capacity, so a buffer filled to its last byte can
// still be searched.
bool contains(const char* text, size_t capacity, std::string_view word)
{
    // The runtime's fixed-size strings are read no further than their buffer.
    return std::string_view(text, strnlen(text, capacity)).find(word) != std::string_view::npos;
}

bool location_has(const XrSpaceLocation& location, XrSpaceLocationFlags flag)
{
    return (location.locationFlags & flag) != 0;
}

// The active state is tested as well as the flag because read_action_data does not locate an
// inactive pose: its location keeps the flags of the last time it was located, which may still say
// valid.
bool pose_valid(const action_data& action, int hand, const XrSpaceLocation& location)
{
    return action.states[hand].pose_state.isActive && location_has(location, XR_SPACE_LOCATION_ORIENTATION_VALID_BIT);
}

// The velocity chained to a hand's location while hand velocities are on.
const XrSpaceVelocity* chained_velocity(const XrSpaceLocation& location)
{
    // Chained OpenXR records begin with their type, so it can be read through this pointer before
    // the kind of record is known. Only the first record of the chain is looked at, which is where
    // locate_pose puts the velocity.
    const auto* velocity = static_cast<const XrSpaceVelocity*>(location.next);
    return velocity != nullptr && velocity->type == XR_TYPE_SPACE_VELOCITY ? velocity : nullptr;
}

// The joint velocities chained to a hand's joint locations while joint
// velocities are on.
const XrHandJointVelocitiesEXT* chained_joint_velocities(const XrHandJointLocationsEXT& joints)
{
    // Null here tells draw_hand_joints to draw the joints without velocity bars and without
    // messages.
    const auto* velocities = static_cast<const XrHandJointVelocitiesEXT*>(joints.next);
    return velocities != nullptr && velocities->type == XR_TYPE_HAND_JOINT_VELOCITIES_EXT ? velocities : nullptr;
}

bool hand_tracking_available(const hand_tracking_entry* hand_tracking)
{
    return hand_tracking != nullptr && hand_tracking->supported && hand_tracking->system_supported;
}

// Binds view i's framebuffer with this frame's images attached. Returns false
// when the runtime handed out an image index the view's swapchain lacks.
bool bind_view_target(const app_state* app, const gl_resources* gl, uint32_t i, bool depth_enabled)
{
    const oxr_state& oxr = app->oxr;
    // One index selects both the framebuffer and its colour image, so it is checked before either
    // array is read. With an image count of 3, indices 0 to 2 pass and 3 is refused.
    const uint32_t color_index = app->color_image_indices[i];
    if (color_index >= oxr.color_swapchains.image_counts[i])
        return false;
    // The depth index is read only while depth is in use; the 0 is never used as an index.
    const uint32_t depth_index = depth_enabled ? app->depth_image_indices[i] : 0;
    if (depth_enabled && depth_index >= oxr.depth_swapchains.image_counts[i])
        return false;

    const auto width = static_cast<GLsizei>(oxr.viewconfig_views[i].recommendedImageRectWidth);
    const auto height = static_cast<GLsizei>(oxr.viewconfig_views[i].recommendedImageRectHeight);
    glfn::glBindFramebuffer(GL_FRAMEBUFFER, gl->framebuffers[i][color_index]);
    glViewport(0, 0, width, height);
    // The scissor box also limits glClear when the scissor test is on, so it has to cover this
    // view before the clear below.
    glScissor(0, 0, width, height);

    // Attaches to the framebuffer bound above, so the bind must come first.
    glfn::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                 oxr.color_swapchains.images[i][color_index].image, 0);
    // The depth index is acquired separately from the colour index, so the same framebuffer may
    // need another depth image next time. With depth off, the depth attachment is left as it was.
    if (depth_enabled)
        glfn::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                     oxr.depth_swapchains.images[i][depth_index].image, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Clears whatever is attached at this moment, hence after both attachments.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

// Runs once per view because each view has its own pose and field of view. The model matrix is
// left to the drawing that follows, which sets it for each object.
void prepare_program(const app_state* app, const gl_resources* gl, const XrView& view)
{
    glfn::glUseProgram(gl->shader_program);
    glfn::glBindVertexArray(gl->vertex_array);
    // Left untouched when off, so the uniform keeps its value.
    if (app->busy_loops != 0)
        glfn::glUniform1i(gl->busy_loops_location, static_cast<GLint>(app->busy_loops));
    upload_matrix(gl->view_location, mat4_view_from_pose(view.pose));
    upload_matrix(gl->proj_location, mat4_projection_fov(view.fov, gl->near_z, gl->far_z));
}

// Draws in the current colour. A joint without a valid position gets neither a cube nor a velocity
// bar.
void draw_hand_joints(const gl_resources* gl, const XrHandJointLocationsEXT& joints)
{
    const XrHandJointVelocitiesEXT* velocities = chained_joint_velocities(joints);
    // The records are the runtime's to write: never walk past the joint storage.
    const uint32_t joint_count = std::min<uint32_t>(joints.jointCount, XR_HAND_JOINT_COUNT_EXT);
    for (uint32_t j = 0; j < joint_count; ++j) {
        const XrHandJointLocationEXT& joint = joints.jointLocations[j];
        if ((joint.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) == 0)
            continue;
        draw_cube_scaled(joint.pose.position, joint.pose.orientation, joint.radius, gl->model_location);
        // No chained record means joint velocities are off, which is no error. The message below
        // is for a joint that lacks a velocity while they are on.
        if (velocities == nullptr)
            continue;
        // The velocities carry their own count, so the index is tested before the array is read.
        // With a count of 20, joint 19 is looked up and joint 20 is reported as invalid.
        if (j < velocities->jointCount &&
            (velocities->jointVelocities[j].velocityFlags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT) != 0)
            draw_velocity(joint.pose, velocities->jointVelocities[j].linearVelocity, gl->model_location,
                          velocity_bar_width);
        else
            printf("Joint velocities %d invalid\n", static_cast<int>(j));
    }
}

// The order of the steps sets the colours: joints and hand cube come first, in the hand's colour,
// and the aim ray then switches to red.
void draw_hand(const app_state* app, const gl_resources* gl, int hand, const XrSpaceLocation& hand_location,
               const hand_tracking_entry* hand_tracking)
{
    set_color(gl, hand_colors[hand]);
    if (hand_tracking_available(hand_tracking)) {
        const XrHandJointLocationsEXT& joints = hand_tracking->hand_joint_locations[hand];
        if (joints.isActive && joints.jointCount > 0)
            draw_hand_joints(gl, joints);
    }

    const XrSpaceLocation& aim_location = app->aim_action.locations[hand];
    const bool hand_valid = pose_valid(app->hand_pose_action, hand, hand_location);
    // Each location is checked against the active state of its own action, so one pose can be
    // drawn while the other is missing.
    const bool aim_valid = pose_valid(app->aim_action, hand, aim_location);
    if (hand_valid)
        draw_cube(hand_location.pose.position, hand_location.pose.orientation, hand_cube_scale, gl->model_location);
    if (aim_valid) {
        set_color(gl, aim_ray_color);
        draw_segment(app, aim_location.pose.position, point_ahead(aim_location.pose));
    } else if (hand_valid) {
        // Reported only while the hand itself is tracked; with both poses missing, nothing is
        // printed.
        printf("Hand location %d valid but not aim location\n", hand);
    }

    // Drawn in the current colour: red after an aim ray.
    const XrSpaceVelocity* velocity = chained_velocity(hand_location);
    if (velocity != nullptr && (velocity->velocityFlags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT) != 0)
        draw_velocity(hand_location.pose, velocity->linearVelocity, gl->model_location, velocity_bar_width);
}

// The device-space entry while device cubes are drawn, else null.
const xdev_space_entry* drawn_devices(const app_state* app)
{
    const xdev_space_entry* xdev_space = find_xdev_space(app->extensions);
    // The switch in app and both flags of the entry have to be on. The null test precedes the
    // reads of the entry.
    if (!app->xdev_space || xdev_space == nullptr || !xdev_space->supported || !xdev_space->system_supported)
        return nullptr;
    return xdev_space;
}

void draw_devices(const app_state* app, const gl_resources* gl, const xdev_space_entry* xdev_space)
{
    // Null is the normal case of device cubes being off, so it passes silently.
    if (xdev_space == nullptr)
        return;
    set_color(gl, device_color);
    for (const xdev_node* node = xdev_space->devices; node != nullptr; node = node->next_node) {
        // A node without a space cannot be located; the nodes after it are still drawn.
        if (node->space == XR_NULL_HANDLE)
            continue;
        XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION, .next = nullptr, .locationFlags = 0};
        // Uses the play space and the predicted display time, as read_hand_input does for the
        // hands, so devices and hands match within a frame.
        const XrResult located =
            xrLocateSpace(node->space, app->oxr.play_space, app->oxr.frame_state.predictedDisplayTime, &location);
        // A device that cannot be located this frame is not drawn, like one
        // without a valid orientation, and without a message: it would come
        // once per view and frame. What a failed call left in the location
        // is not to be trusted.
        if (XR_FAILED(located) || is_hmd_device(node->properties) ||
            !location_has(location, XR_SPACE_LOCATION_ORIENTATION_VALID_BIT))
            continue;
        draw_cube(location.pose.position, location.pose.orientation, device_cube_scale, gl->model_location);
    }
}

void draw_scene(app_state* app, const gl_resources* gl, XrTime display_time, const XrSpaceLocation hand_locations[2],
                const hand_tracking_entry* hand_tracking, const xdev_space_entry* devices)
{
    if (app->floor) {
        set_color(gl, floor_color);
        draw_cube_unrotated({0.0f, 0.0f, 0.0f}, floor_scale, gl->model_location);
    }

    // Set explicitly because the floor's grey would otherwise carry over to the cubes.
    set_color(gl, vertex_colors);
    // Depends only on the display time, so the cubes stand at the same angle in each view of a
    // frame.
    const float angle = spin_angle_degrees(display_time);
    for (const XrVector3f& center : spinning_cube_centers)
        draw_spinning_cube(center, spinning_cube_size, angle, gl->model_location);

    for (int hand = 0; hand < 2; ++hand)
        draw_hand(app, gl, hand, hand_locations[hand], hand_tracking);

    draw_devices(app, gl, devices);

    if (app->moving_cube.enabled && app->moving_cube.last_time != 0) {
        set_color(gl, moving_cube_color);
        draw_cube_unrotated(app->moving_cube.position, moving_cube_scale, gl->model_location);
    }
}

// Reads view 0's image by its index, which bind_view_target has already checked. The blit names
// both framebuffers, so it does not depend on what is bound. The target is half the image size, as
// is the window: a 2000 x 1800 image fills 1000 x 900.
void mirror_to_window(const app_state* app, const gl_resources* gl)
{
    const auto width = static_cast<GLint>(app->oxr.viewconfig_views[0].recommendedImageRectWidth);
    const auto height = static_cast<GLint>(app->oxr.viewconfig_views[0].recommendedImageRectHeight);
    glfn::glBlitNamedFramebuffer(gl->framebuffers[0][app->color_image_indices[0]], 0, 0, 0, width, height, 0, 0,
                                 width / 2, height / 2, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(desktop_window);
}

} // namespace

float spin_angle_degrees(XrTime display_time)
{
    // Whole degrees are kept in 64 bits, so the cubes go on turning past the
    // 32-bit range of degrees (about 276 days of display time).
    const double degrees = static_cast<double>(display_time) / 1e9 * 360.0 * 0.25;
    // The fraction is cut off before the remainder is taken, so the cubes turn in steps of one
    // degree. At 5.51 s, 495.9 becomes 495, and 495 % 360 gives 135.
    return static_cast<float>(static_cast<int64_t>(degrees) % 360);
}

mat4 pose_test_model(XrPosef view_pose)
{
    const mat4 pose = mat4_multiply(mat4_translation(view_pose.position), mat4_from_quaternion(view_pose.orientation));
    // The offset is the right-hand factor, so it applies first, in the view's own frame, and turns
    // with the head. An unrotated view at (0, 1.6, 0) puts the cube at (0, 1.6, -4). In the other
    // order, the offset would follow the world's -Z axis whatever the orientation.
    return mat4_multiply(pose, mat4_translation({0.0f, 0.0f, -4.0f}));
}

XrVector3f point_ahead(XrPosef pose)
{
    // A scale of 1 keeps the distance at one metre: an unrotated pose at (0, 1, 0) gives (0, 1,
    // -1).
    const mat4 frame = mat4_translation_rotation_scale(pose.position, pose.orientation, {1.0f, 1.0f, 1.0f});
    return mat4_transform_point(frame, {0.0f, 0.0f, -1.0f});
}

bool is_hmd_device(const XrXDevPropertiesMNDX& properties)
{
    return contains(properties.name, sizeof(properties.name), "HMD") ||
           contains(properties.serial, sizeof(properties.serial), "HMD");
}

void render_frame(app_state* app, gl_resources* gl, XrTime display_time, const XrSpaceLocation hand_locations[2],
                  const hand_tracking_entry* hand_tracking, bool depth_enabled, uint32_t acquired_view_count)
{
    // Takes the smaller of the two counts, so no view is drawn without an image or beyond the
    // known views.
    const uint32_t view_count = std::min(acquired_view_count, app->oxr.view_count);
    // Looked up once for all views.
    const xdev_space_entry* devices = drawn_devices(app);
    for (uint32_t i = 0; i < view_count; ++i) {
        // A refused view does not stop the others. If it is view 0, the window is not updated
        // either.
        if (!bind_view_target(app, gl, i, depth_enabled))
            continue;
        prepare_program(app, gl, app->oxr.views[i]);

        if (app->pose_test) {
            // Always ahead of the first view, in every view; the window is
            // not updated in this mode.
            set_color(gl, pose_test_color);
            // The model matrix is the same for each view, while prepare_program used the view's
            // own pose, so the cube keeps one place in space.
            upload_matrix(gl->model_location, pose_test_model(app->oxr.views[0].pose));
            glDrawArrays(GL_TRIANGLES, 0, cube_vertex_count);
            continue;
        }

        draw_scene(app, gl, display_time, hand_locations, hand_tracking, devices);
        // Unbinds the view's framebuffer, so that the window's own is bound when its buffers are
        // swapped.
        glfn::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (i == 0)
            mirror_to_window(app, gl);
    }
}
