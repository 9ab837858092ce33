/*
 * Renders frames into textures and compares the pictures, read back whole or by single pixels,
 * with a separate model of the scene or with fixed colours. A test sets up app, views and
 * hand_tracking, calls render, which runs render_frame and returns the printed lines, then asks
 * view_shows whether a view's image is the expected scene. Images start out in a marker colour, so
 * one that was skipped can be told from one that was cleared. The last fixture reads the desktop
 * window instead, which shows view 0 at half size.
 */
#include "gl_test_context.h"

#include "app/app_state.h"
#include "render/gl_functions.h"
#include "render/gl_resources.h"
#include "render/render_frame.h"
#include "render/window.h"
#include "scene_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int width = test_view_width;
constexpr int height = test_view_height;
constexpr uint32_t images_per_view = 2;
constexpr XrQuaternionf identity_orientation{0.0f, 0.0f, 0.0f, 1.0f};
// Pitched a quarter turn down about +X: looking at the floor.
constexpr XrQuaternionf looking_down{-0.70710677f, 0.0f, 0.0f, 0.70710677f};

// The clear leaves alpha at 0 as well, and the marker differs from it in every channel, so one
// pixel tells a rendered image from an untouched one.
constexpr rgba8 cleared{0, 0, 0, 0};
constexpr rgba8 marker{10, 20, 30, 40};

namespace sm = scene_model;

// The spinning cube straight ahead of view 0: centre (0, 0.5, -1.5), edge
// 0.165, so its front face is at z = -1.4175 while it stands at 0 degrees.
constexpr XrVector3f front_face_centre{0.0f, 0.5f, -1.4175f};

sm::vec3 model_vector(XrVector3f v)
{
    return {v.x, v.y, v.z};
}

sm::quat model_turn(XrQuaternionf q)
{
    return {q.x, q.y, q.z, q.w};
}

// The scene at a display time: the spinning cubes, then the given objects;
// without depth, as the frames below are rendered unless they say so.
sm::scene scene_at(XrTime time, std::vector<sm::object> objects = {})
{
    // The objects follow the spinning cubes in drawing order. That order matters while the depth
    // flag is false, because a later object then covers an earlier one even from behind.
    sm::scene scene{sm::spinning_cubes(sm::spin_degrees(time)), false};
    scene.objects.insert(scene.objects.end(), objects.begin(), objects.end());
    return scene;
}

// XrTime counts nanoseconds, so 1.0 becomes 1000000000.
constexpr XrTime seconds(double s)
{
    return static_cast<XrTime>(s * 1e9);
}

::testing::AssertionResult color_near(rgba8 actual, rgba8 expected, int tolerance = 2)
{
    if (sm::close_to(actual.data(), {expected[0], expected[1], expected[2], expected[3]}, tolerance))
        return ::testing::AssertionSuccess();
    // The unary plus turns each byte into an int, so it prints as a number and not as a character.
    return ::testing::AssertionFailure() << "got (" << +actual[0] << ", " << +actual[1] << ", " << +actual[2] << ", "
                                         << +actual[3] << "), expected (" << +expected[0] << ", " << +expected[1]
                                         << ", " << +expected[2] << ", " << +expected[3] << ")";
}

// Two views rendering into swapchain-like textures of 1025 x 769: view 0 at
// head height looking along -Z with a narrow field of view, view 1 beside
// it with a wider one.
class SceneRender : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(require_window());
        app = default_app_state();
        // Each view gets two colour and two depth images, as a runtime would supply. The colour
        // images are filled with the marker before any frame is rendered.
        for (uint32_t i = 0; i < 2; ++i) {
            config_views[i] = {.type = XR_TYPE_VIEW_CONFIGURATION_VIEW,
                               .recommendedImageRectWidth = width,
                               .recommendedImageRectHeight = height};
            for (uint32_t j = 0; j < images_per_view; ++j) {
                color_images[i][j] = {.type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR,
                                      .image = make_texture(GL_RGBA8, width, height)};
                depth_images[i][j] = {.type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR,
                                      .image = make_texture(GL_DEPTH_COMPONENT16, width, height)};
                clear_texture(color_images[i][j].image, marker);
            }
            color_arrays[i] = color_images[i];
            depth_arrays[i] = depth_images[i];
        }
        views[0] = {.type = XR_TYPE_VIEW,
                    .pose = {identity_orientation, {0.0f, 0.5f, 0.0f}},
                    .fov = {-0.2f, 0.2f, 0.2f, -0.2f}};
        views[1] = {.type = XR_TYPE_VIEW,
                    .pose = {identity_orientation, {0.6f, 0.5f, 0.0f}},
                    .fov = {-0.6f, 0.6f, 0.6f, -0.6f}};

        // The state only borrows the fixture's arrays, so they must outlive each render_frame
        // call, and nothing here may free them through app.
        oxr_state& oxr = app.oxr;
        oxr.view_count = 2;
        oxr.viewconfig_views = config_views;
        oxr.views = views;
        oxr.color_swapchains = {.image_counts = image_counts, .images = color_arrays, .swapchain_count = 2};
        oxr.depth_swapchains = {.image_counts = image_counts, .images = depth_arrays, .swapchain_count = 2};
        app.color_image_indices = color_indices;
        app.depth_image_indices = depth_indices;

        // The shader messages are caught and dropped here, so they do not mix with the test
        // output.
        testing::internal::CaptureStdout();
        const int result = init_gl(2, image_counts, &app.gl);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
    }

    // The context outlives the fixture, so textures and framebuffers left here would pile up with
    // each test. The framebuffer lists need the same image counts that init_gl was given.
    void TearDown() override
    {
        delete_framebuffers(2, image_counts, &app.gl);
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t j = 0; j < images_per_view; ++j) {
                glDeleteTextures(1, &color_images[i][j].image);
                glDeleteTextures(1, &depth_images[i][j].image);
            }
    }

    // Renders one frame and returns what it printed.
    std::string render(XrTime time = 0, bool depth = false, uint32_t acquired = 2)
    {
        // The output is captured around the frame alone, so the returned text is what render_frame
        // printed. glFinish makes the picture complete before a test reads it. By default the time
        // is 0, depth is off and both views have an image.
        testing::internal::CaptureStdout();
        render_frame(&app, &app.gl, time, app.hand_pose_action.locations, &hand_tracking, depth, acquired);
        glFinish();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The image a view renders to follows its colour index: image 1 for view 0 and image 0 for
    // view 1, unless a test changes them.
    GLuint acquired_image(uint32_t view) const { return color_images[view][color_indices[view]].image; }

    // The view as the scene model sees it.
    sm::eye eye_of(uint32_t view) const
    {
        const XrView& v = views[view];
        return {model_vector(v.pose.position), model_turn(v.pose.orientation), v.fov.angleLeft, v.fov.angleRight,
                v.fov.angleUp, v.fov.angleDown, width, height};
    }

    // The pixel of view's acquired image where the model sees a world point.
    rgba8 pixel_at(uint32_t view, XrVector3f point) const
    {
        // The model counts rows from the top and GL from the bottom, so y is turned over: model
        // row 0 is GL row 768.
        const sm::image_point at = sm::project(eye_of(view), model_vector(point));
        return read_texture_pixel(acquired_image(view), static_cast<int>(at.x), height - 1 - static_cast<int>(at.y));
    }

    // View's acquired image is the scene's, whole (scene_model.h).
    ::testing::AssertionResult view_shows(uint32_t view, const sm::scene& scene,
                                          const std::vector<std::pair<std::string, size_t>>& at_least,
                                          int tolerance = sm::gradient_tolerance) const
    {
        // at_least names objects with the pixels each must cover, so a picture cannot match merely
        // because the object of interest is out of sight.
        const std::vector<uint8_t> picture = read_texture_top_row_first(acquired_image(view), width, height);
        return sm::matches({width, height, picture.data()}, scene, eye_of(view), tolerance, at_least);
    }

    // Gives the counts instead of a verdict, for tests that expect a mismatch or need an object to
    // be hidden.
    sm::comparison compared(uint32_t view, const sm::scene& scene) const
    {
        const std::vector<uint8_t> picture = read_texture_top_row_first(acquired_image(view), width, height);
        return sm::compare({width, height, picture.data()}, scene, eye_of(view), sm::gradient_tolerance);
    }

    // Activity and location flags are set apart, because a pose can be active without being
    // located and the reverse. Both structures are replaced whole, which resets next to null, so a
    // velocity must be chained after this call.
    void set_pose(action_data& action, int hand, bool active, XrSpaceLocationFlags flags, XrVector3f position)
    {
        action.states[hand].pose_state = {.type = XR_TYPE_ACTION_STATE_POSE, .isActive = active};
        action.locations[hand] = {.type = XR_TYPE_SPACE_LOCATION,
                                  .locationFlags = flags,
                                  .pose = {identity_orientation, position}};
    }

    app_state app{};
    hand_tracking_entry hand_tracking{};
    XrViewConfigurationView config_views[2]{};
    XrView views[2]{};
    uint32_t image_counts[2] = {images_per_view, images_per_view};
    XrSwapchainImageOpenGLKHR color_images[2][images_per_view]{};
    XrSwapchainImageOpenGLKHR depth_images[2][images_per_view]{};
    XrSwapchainImageOpenGLKHR* color_arrays[2]{};
    XrSwapchainImageOpenGLKHR* depth_arrays[2]{};
    // The indices differ between views, and between colour and depth within a view, so using the
    // wrong one picks another image and shows up in the picture.
    uint32_t color_indices[2] = {1, 0};
    uint32_t depth_indices[2] = {0, 1};
};

// Both bits are needed for a pose to count as located; a later test sets only the position bit and
// gets no ray.
constexpr XrSpaceLocationFlags pose_valid =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;

// Every view's picture, read back whole, is the scene model's.
TEST_F(SceneRender, SpinningCubeShowsItsVertexColoursWhereTheProjectionPutsIt)
{
    EXPECT_EQ(render(0), "");
    // View 1 sees the same cube from its own place.
    EXPECT_TRUE(view_shows(0, scene_at(0), {{"spinning cube", 50000}, {"background", 50000}}));
    // The wider view makes the cube smaller. Its front face is about 294 by 221 pixels, some
    // 65000, in view 0, and about 87 by 65, some 5700, in view 1, hence the lower minimum here.
    EXPECT_TRUE(view_shows(1, scene_at(0), {{"spinning cube", 5000}, {"background", 50000}}));
}

TEST_F(SceneRender, SpinningCubesTurnAQuarterPerSecond)
{
    render(seconds(1.0));
    // After 90 degrees the cube's -X face looks at the viewer.
    EXPECT_TRUE(view_shows(0, scene_at(seconds(1.0)), {{"spinning cube", 50000}}));
    // A quarter turn leaves the outline of the cube the same, so only the face colours can differ.
    // This makes sure that the comparison would notice a cube that had not turned.
    const sm::comparison unturned = compared(0, scene_at(0));
    EXPECT_GT(unturned.mismatched, 10000u) << sm::describe(unturned);
}

TEST_F(SceneRender, BusyLoopsSaturateRedAndTheUniformKeepsItsValue)
{
    // The model knows the busy loops as a flag, not a count; one loop is enough for the saturated
    // red expected here.
    sm::scene saturated = scene_at(0);
    saturated.busy_loops = true;
    app.busy_loops = 1;
    render();
    EXPECT_TRUE(view_shows(0, saturated, {{"spinning cube", 50000}}));

    // Switched off, the uniform is left as it was.
    app.busy_loops = 0;
    // A uniform belongs to the program and keeps its value until it is set again, so the second
    // frame still shows the first frame's loop.
    render();
    EXPECT_TRUE(view_shows(0, saturated, {{"spinning cube", 50000}}));
}

TEST_F(SceneRender, BusyLoopCountIsTruncatedToThirtyTwoBits)
{
    // 2^32 + 1 loops become one loop.
    app.busy_loops = (int64_t{1} << 32) + 1;
    render();
    // Starts at 0, so a query that writes nothing fails the check. Reading the uniform itself
    // shows the exact number that reached the shader.
    GLint loops = 0;
    look_up_for_test<PFNGLGETUNIFORMIVPROC>("glGetUniformiv")(app.gl.shader_program, app.gl.busy_loops_location,
                                                               &loops);
    EXPECT_EQ(loops, 1);
}

TEST_F(SceneRender, PoseTestDrawsOnlyTheGreenCubeAheadOfTheFirstView)
{
    // The floor, the moving cube and a located hand are all switched on too, so the test shows
    // that this mode leaves them out. The moving cube gets a last_time other than 0 because it is
    // not drawn at 0.
    app.pose_test = true;
    app.floor = true;
    app.moving_cube = {.enabled = true, .position = {0.0f, 0.5f, -1.0f}, .last_time = 1};
    set_pose(app.hand_pose_action, 0, true, pose_valid, {0.0f, 0.5f, -1.0f});
    // A located hand without a valid aim prints a line in a normal frame, so silence shows that
    // the hands are not even looked at.
    EXPECT_EQ(render(), "") << "no hand messages in pose-test mode";

    // The spinning cube and everything else would stand in front of it.
    // View 1, 0.6 m to the right, sees the cube of view 0's pose, not one
    // ahead of itself.
    const sm::scene ahead{
        {sm::pose_test_cube(model_vector(views[0].pose.position), model_turn(views[0].pose.orientation))}, false};
    // The cube has a single colour, so the tolerance for uniform faces is used and not the one for
    // gradients.
    for (uint32_t view = 0; view < 2; view++)
        EXPECT_TRUE(view_shows(view, ahead, {{"pose-test cube", 20000}, {"background", 50000}}, sm::uniform_tolerance))
            << "view " << view;
}

TEST_F(SceneRender, FloorSquareIsDarkGrey)
{
    // Both views look down from 1 m: the floor fills view 0, and view 1 sees
    // three of its edges.
    views[0].pose = {looking_down, {0.0f, 1.0f, 0.0f}};
    views[1].pose = {looking_down, {0.6f, 1.0f, 0.0f}};
    app.floor = true;
    render();
    for (uint32_t view = 0; view < 2; view++)
        EXPECT_TRUE(view_shows(view, scene_at(0, {sm::floor_square()}), {{"floor", 50000}})) << "view " << view;

    // The same images are rendered again, so this also shows that the floor of the previous frame
    // is cleared away.
    app.floor = false;
    render();
    for (uint32_t view = 0; view < 2; view++)
        EXPECT_TRUE(view_shows(view, scene_at(0), {{"background", 50000}})) << "view " << view;
}

TEST_F(SceneRender, HandsGetTheirCubesRaysAndVelocityBars)
{
    // Left: hand and aim valid, with a velocity chained to the hand pose.
    set_pose(app.hand_pose_action, 0, true, pose_valid, {-0.1f, 0.5f, -1.0f});
    // The aim stands 25 cm to the right of the hand, so a ray drawn from the hand pose would be in
    // the wrong place.
    set_pose(app.aim_action, 0, true, pose_valid, {0.15f, 0.5f, -1.0f});
    app.hand_pose_action.velocities[0] = {.type = XR_TYPE_SPACE_VELOCITY,
                                          .velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT,
                                          .linearVelocity = {0.0f, 0.4f, 0.0f}};
    // Chained only after set_pose, which would have reset the link.
    app.hand_pose_action.locations[0].next = &app.hand_pose_action.velocities[0];
    // Right: hand valid; its aim location is valid but the aim is inactive.
    set_pose(app.hand_pose_action, 1, true, pose_valid, {0.12f, 0.4f, -1.0f});
    // The location flags are valid here, so only the inactive state keeps the ray away.
    set_pose(app.aim_action, 1, false, pose_valid, {0.12f, 0.4f, -1.0f});

    // Only hand 1 lacks an aim, and the hands are gone through once for each of the two views,
    // which makes two lines.
    EXPECT_EQ(render(), "Hand location 1 valid but not aim location\n"
                        "Hand location 1 valid but not aim location\n")
        << "once per view";

    // The hand cube is 20 cm deep along the pose's Z axis; the ray 1 m
    // long; the velocity bar half a second of the velocity, in the ray's
    // colour; no ray for the right hand.
    const sm::scene scene = scene_at(
        0, {sm::hand_cube("left hand cube", {-0.1, 0.5, -1.0}, sm::no_turn, sm::left_hand_color),
            sm::aim_ray("left aim ray", {0.15, 0.5, -1.0}, sm::no_turn),
            sm::velocity_bar("left velocity bar", {-0.1, 0.5, -1.0}, {0, 0.4, 0}, sm::ray_color),
            sm::hand_cube("right hand cube", {0.12, 0.4, -1.0}, sm::no_turn, sm::right_hand_color)});
    EXPECT_TRUE(view_shows(0, scene,
                           {{"left hand cube", 2000},
                            {"left aim ray", 200},
                            {"left velocity bar", 500},
                            {"right hand cube", 2000}}));
    // The velocity bar has no minimum for this view, but it is still part of the scene that the
    // whole picture is compared with.
    EXPECT_TRUE(view_shows(1, scene, {{"left hand cube", 300}, {"left aim ray", 100}, {"right hand cube", 500}}));
}

TEST_F(SceneRender, VelocityBarWithoutAimTakesTheHandColour)
{
    set_pose(app.hand_pose_action, 0, true, pose_valid, {-0.1f, 0.5f, -1.0f});
    // The velocity of 0.4 m/s gives a bar 0.4 * 0.5 = 0.2 m long, the same as in the test above;
    // what changes is its colour, because no ray is drawn for this hand.
    app.hand_pose_action.velocities[0] = {.type = XR_TYPE_SPACE_VELOCITY,
                                          .velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT,
                                          .linearVelocity = {0.0f, 0.4f, 0.0f}};
    app.hand_pose_action.locations[0].next = &app.hand_pose_action.velocities[0];
    // An aim pose that is active but not located draws no ray.
    set_pose(app.aim_action, 0, true, XR_SPACE_LOCATION_POSITION_VALID_BIT, {0.15f, 0.5f, -1.0f});

    // The line appears once per view for hand 0: an active aim without a valid orientation counts
    // as no aim location.
    EXPECT_EQ(render(), "Hand location 0 valid but not aim location\n"
                        "Hand location 0 valid but not aim location\n");
    EXPECT_TRUE(view_shows(0,
                           scene_at(0, {sm::hand_cube("hand cube", {-0.1, 0.5, -1.0}, sm::no_turn, sm::left_hand_color),
                                        sm::velocity_bar("velocity bar", {-0.1, 0.5, -1.0}, {0, 0.4, 0},
                                                         sm::left_hand_color)}),
                           {{"hand cube", 2000}, {"velocity bar", 500}}));
}

TEST_F(SceneRender, AimWithoutHandPoseDrawsOnlyTheRay)
{
    // The hand location is valid but inactive, so there is no cube. There is no message either,
    // since that is for a valid hand without an aim.
    set_pose(app.hand_pose_action, 1, false, pose_valid, {-0.1f, 0.5f, -1.0f});
    set_pose(app.aim_action, 1, true, pose_valid, {0.15f, 0.5f, -1.0f});
    EXPECT_EQ(render(), "");
    EXPECT_TRUE(view_shows(0, scene_at(0, {sm::aim_ray("aim ray", {0.15, 0.5, -1.0}, sm::no_turn)}), {{"aim ray", 200}}));
}

// Adds tracked joints for the right hand, index 1, to the scene. Joint 3 has a position but no
// velocity, joint 5 has both, and joint 7 has a radius but no valid position. The others stay
// zeroed, so their flags mark them as not located.
class HandJoints : public SceneRender {
protected:
    void SetUp() override
    {
        SceneRender::SetUp();
        hand_tracking.supported = true;
        hand_tracking.system_supported = true;
        XrHandJointLocationEXT* joints = hand_tracking.joint_location_storage[1];
        XrHandJointVelocityEXT* velocities = hand_tracking.joint_velocity_storage[1];
        joints[3] = {.locationFlags = XR_SPACE_LOCATION_POSITION_VALID_BIT,
                     .pose = {identity_orientation, {0.12f, 0.5f, -1.0f}},
                     .radius = 0.03f};
        joints[5] = {.locationFlags = XR_SPACE_LOCATION_POSITION_VALID_BIT,
                     .pose = {identity_orientation, {-0.12f, 0.4f, -1.0f}},
                     .radius = 0.01f};
        velocities[5] = {.velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT, .linearVelocity = {0.0f, 0.4f, 0.0f}};
        // A joint without a valid position is skipped with its velocity.
        joints[7] = {.pose = {identity_orientation, {-0.05f, 0.35f, -1.0f}}, .radius = 0.03f};
        // The velocities hang on the locations through next, which is how the renderer finds them.
        // Both point into storage inside hand_tracking, so they stay valid for the whole test.
        hand_tracking.hand_joint_velocities[1] = {.type = XR_TYPE_HAND_JOINT_VELOCITIES_EXT,
                                                  .jointCount = XR_HAND_JOINT_COUNT_EXT,
                                                  .jointVelocities = velocities};
        hand_tracking.hand_joint_locations[1] = {.type = XR_TYPE_HAND_JOINT_LOCATIONS_EXT,
                                                 .next = &hand_tracking.hand_joint_velocities[1],
                                                 .isActive = true,
                                                 .jointCount = XR_HAND_JOINT_COUNT_EXT,
                                                 .jointLocations = joints};
    }
};

// The right hand's joints 3 and 5 as cubes of their radius; joint 5's bar
// when velocities are chained.
sm::scene joint_scene(bool with_bar)
{
    // The bar is added after both cubes to follow the drawing order, which decides what covers
    // what while depth is off.
    std::vector<sm::object> objects = {
        sm::joint_cube("joint 3", {0.12, 0.5, -1.0}, sm::no_turn, 0.03, sm::right_hand_color),
        sm::joint_cube("joint 5", {-0.12, 0.4, -1.0}, sm::no_turn, 0.01, sm::right_hand_color)};
    if (with_bar)
        objects.push_back(sm::velocity_bar("joint 5's bar", {-0.12, 0.4, -1.0}, {0, 0.4, 0}, sm::right_hand_color));
    return scene_at(0, objects);
}

TEST_F(HandJoints, JointsAreCubesOfTheirRadiusWithVelocityBars)
{
    // Joint 3 is drawn but has no valid velocity, so it is reported once per view. Joint 7 has
    // none either, yet prints nothing, because it is skipped before its velocity is looked at.
    EXPECT_EQ(render(), "Joint velocities 3 invalid\nJoint velocities 3 invalid\n");
    // Joint 7 has no position: nothing of it.
    EXPECT_TRUE(view_shows(0, joint_scene(true), {{"joint 3", 3000}, {"joint 5", 300}, {"joint 5's bar", 500}}));
}

TEST_F(HandJoints, NothingWithoutVelocitiesChainedButTheCubes)
{
    // Without the link there are no velocities to judge, so the bar and the message about joint 3
    // both go away.
    hand_tracking.hand_joint_locations[1].next = nullptr;
    EXPECT_EQ(render(), "");
    EXPECT_TRUE(view_shows(0, joint_scene(false), {{"joint 3", 3000}, {"joint 5", 300}}));
}

TEST_F(HandJoints, OnlyTrackedActiveHandsAreDrawn)
{
    struct availability {
        bool supported;
        bool system_supported;
        bool active;
    };
    // Each case turns off one condition and leaves the other two on, so each of the three is shown
    // to be needed. The chained velocities may not print anything either.
    for (const availability a : {availability{false, true, true}, {true, false, true}, {true, true, false}}) {
        hand_tracking.supported = a.supported;
        hand_tracking.system_supported = a.system_supported;
        hand_tracking.hand_joint_locations[1].isActive = a.active;
        EXPECT_EQ(render(), "");
        EXPECT_TRUE(view_shows(0, scene_at(0), {{"background", 50000}}))
            << a.supported << a.system_supported << a.active;
    }
}

TEST_F(SceneRender, MovingCubeAppearsAfterItsFirstStep)
{
    // The cube is enabled and stands in front of the spinning one, so only last_time being 0 keeps
    // it out of the picture.
    app.moving_cube = {.enabled = true, .position = {0.0f, 0.5f, -1.0f}, .last_time = 0};
    render();
    EXPECT_TRUE(view_shows(0, scene_at(0), {{"spinning cube", 50000}})) << "only the spinning cube behind";

    // Any time other than 0 would do; the position is unchanged, because rendering does not move
    // the cube.
    app.moving_cube.last_time = seconds(3.0);
    render();
    EXPECT_TRUE(view_shows(0, scene_at(0, {sm::moving_cube({0, 0.5, -1.0})}), {{"moving cube", 20000}}));
}

TEST_F(SceneRender, DepthKeepsNearerObjectsInFront)
{
    // The moving cube is drawn last but stands behind the spinning cube.
    app.moving_cube = {.enabled = true, .position = {0.0f, 0.5f, -3.0f}, .last_time = 1};
    sm::scene scene = scene_at(0, {sm::moving_cube({0, 0.5, -3.0})});
    // The same scene is rendered twice, and only the depth flag changes, in the call and in the
    // model alike. At 3 m the moving cube is twice as far away as the spinning one.
    render(0, false);
    EXPECT_TRUE(view_shows(0, scene, {{"moving cube", 5000}})) << "without depth, drawing order wins";
    scene.depth = true;
    render(0, true);
    EXPECT_TRUE(view_shows(0, scene, {{"spinning cube", 50000}}));
    // view_shows can only ask for a minimum, so the far cube being wholly hidden is checked
    // through its pixel count.
    EXPECT_EQ(compared(0, scene).seen_of("moving cube"), 0u);
}

TEST_F(SceneRender, ViewsWithoutAnImageThisFrameAreSkipped)
{
    // With one view acquired, view 1 is left alone and its image keeps the marker exactly. Pixel
    // (3, 3) lies in a corner where a rendered frame would show the background.
    render(0, false, 1);
    EXPECT_TRUE(view_shows(0, scene_at(0), {{"spinning cube", 50000}}));
    EXPECT_TRUE(color_near(read_texture_pixel(acquired_image(1), 3, 3), marker, 0));
}

TEST_F(SceneRender, AnImageIndexOutsideTheSwapchainSkipsTheView)
{
    // Two images make 2 the first index outside. View 0 must leave both of its images alone, while
    // view 1 is still rendered, so one bad index does not end the frame.
    color_indices[0] = images_per_view;
    color_indices[1] = 0;
    render();
    for (const XrSwapchainImageOpenGLKHR& image : color_images[0])
        EXPECT_TRUE(color_near(read_texture_pixel(image.image, 3, 3), marker, 0));
    EXPECT_TRUE(color_near(read_texture_pixel(acquired_image(1), 3, 3), cleared, 0));

    // View 1's image 1 is still untouched; its depth index is out of range.
    color_indices[0] = 0;
    color_indices[1] = 1;
    // Depth is switched on below so that the depth index counts. View 1 has a valid colour index
    // now and must still be skipped, while view 0 has two valid indices and is rendered.
    depth_indices[1] = images_per_view;
    render(0, true);
    EXPECT_TRUE(color_near(read_texture_pixel(acquired_image(0), 3, 3), cleared, 0));
    EXPECT_TRUE(color_near(read_texture_pixel(acquired_image(1), 3, 3), marker, 0));
}

// Reads and fills the window through framebuffer 0. The window has a single buffer, so what was
// drawn can be read back without a swap.
class Mirror : public SceneRender {
protected:
    rgba8 window_pixel(int x, int y)
    {
        glfn::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        rgba8 pixel{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }

    void fill_window(rgba8 color)
    {
        glfn::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width / 2, height / 2);
        glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
};

TEST_F(Mirror, ViewZeroIsShownAtHalfSize)
{
    // The marker goes in first, so the checks cannot pass on what an earlier test left in the
    // window.
    fill_window(marker);
    app.busy_loops = 1;  // a flat colour across the face: red saturated
    render();
    glFinish();
    // The face centre is straight ahead, in the middle of view 0. The window is 512 by 384, so its
    // middle is (256, 192), which is width / 4 and height / 4. The tolerance of 6 leaves room for
    // the scaling.
    const rgba8 in_view = pixel_at(0, front_face_centre);
    EXPECT_TRUE(color_near(window_pixel(width / 4, height / 4), in_view, 6));
    // The window has no alpha channel: alpha reads as 1.
    EXPECT_TRUE(color_near(window_pixel(2, 2), {0, 0, 0, 255}, 0)) << "the cleared background, scaled down";
}

TEST_F(Mirror, PoseTestLeavesTheWindowAlone)
{
    fill_window(marker);
    app.pose_test = true;
    render();
    // Only the colour channels can keep the marker; its alpha of 40 is lost in the window and
    // reads as 255.
    EXPECT_TRUE(color_near(window_pixel(width / 4, height / 4), {marker[0], marker[1], marker[2], 255}, 0));
}

} // namespace
