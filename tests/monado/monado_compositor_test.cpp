// What Monado's own compositor shows of Velmora's layers: the service runs
// its real compositor in a window on the test's display, with the remote
// devices holding the head still (turned to the right and down, so that the
// quad, the pose-test cube, the hands and a corner of the floor are all in
// view; the two views toed in, so that a view placed with the other's pose
// shows). Each case reads the window back and compares both eyes with the
// scene model's composed picture of the frame that Velmora should submit:
// the projection layer reprojected onto each display eye, the quad with its
// test pattern over it.
#include "child_process.h"
#include "compositor_window.h"
#include "monado_service.h"
#include "picture_folder.h"
#include "remote_input.h"
#include "remote_scene.h"
#include "remote_suite.h"
#include "scene_model.h"
#include "session_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace sm = scene_model;
using std::chrono::milliseconds;

// Velmora's frames begun after the last step's first packet before the
// window is read: the step has reached a frame that Velmora submitted, and
// Monado has taken that frame (it paces each frame's wait by its own).
constexpr std::size_t settle_frames = 4;
constexpr auto picture_limit = milliseconds(10000);

// Each half of Monado's 960 x 540 window, and each view Velmora draws.
constexpr uint32_t eye_width = 480;
constexpr uint32_t eye_height = 540;

// Monado's remote display shows every eye with the field of view of its
// lenses (85 degrees across, the display's height below and above), not the
// packet's; the head sends the same, so Velmora draws with the display's.
constexpr XrFovf display_fov{-0.74176f, 0.74176f, 0.77880f, -0.77880f};

// Monado samples every layer with linear filtering in linear light and
// writes sRGB: a sliver of a neighbouring texel's weight shows as several
// byte steps at an edge, so pixels within a pixel and a half of one are
// left out. Its sample points lie a few hundredths of a texel from the
// model's, so a texel just over one away from the model's point can still
// weigh in.
constexpr sm::compositor_allowance monado_allowance{.edge_pixels = 1.5, .edge_texels = 1.1, .color = 3};

remote_head held_head()
{
    return {.center = {xr_quaternion(sm::yaw_pitch(-35, -25)), {0, 1.6f, 0.5f}},
            .fov = display_fov,
            .toe_in_degrees = 3};
}

// A point and a turn given relative to the held head, in the stage.
XrPosef at_head(const remote_head& head, sm::vec3 offset, sm::quat turn)
{
    const sm::quat h = model_quat(head.center.orientation);
    const sm::vec3 p = model_vec(head.center.position) + sm::transform_direction(sm::rotation(h), offset);
    return {xr_quaternion(h * turn), xr_vector(p)};
}

// Each view's pose and field of view in the stage, at the size of its half
// of the window: what Velmora locates and submits, and what Monado's eyes
// show.
std::vector<sm::eye> views_of(const remote_head& head)
{
    std::vector<sm::eye> views;
    const sm::mat4 center = sm::translation(model_vec(head.center.position)) * sm::rotation(model_quat(head.center.orientation));
    for (int eye = 0; eye < 2; ++eye) {
        const XrPosef pose = remote_view_pose(head, eye);
        views.push_back({.position = sm::transform_point(center, model_vec(pose.position)),
                         .orientation = model_quat(head.center.orientation) * model_quat(pose.orientation),
                         .left = head.fov.angleLeft, .right = head.fov.angleRight,
                         .up = head.fov.angleUp, .down = head.fov.angleDown,
                         .width = eye_width, .height = eye_height});
    }
    return views;
}

// The hands, close enough for their rays (5 mm thick) to start several
// pixels wide: the left one low and to the left, pointing up; the right
// one pointing to the left, its ray in front of the quad, which must lie
// over it.
remote_step hands_step(const remote_head& head)
{
    remote_step step{.head = head};
    step.hands[0].pose = at_head(head, {-0.12, -0.1, -0.28}, sm::yaw_pitch(15, 70));
    step.hands[1].pose = at_head(head, {0.14, 0.01, -0.3}, sm::yaw_pitch(90, 0));
    return step;
}

// A later step with both controllers moved by the remote driver: each a
// metre away, low and ahead, its ray pointing back up past the eyes so that
// the whole ray crosses the view and ends 0.22 m ahead, thick enough there
// for its end (its length) to be judged.
remote_step moved_hands(remote_step step)
{
    step.hands[0].pose = at_head(step.head, {0.371, -0.666, -0.9}, sm::yaw_pitch(145.2, 34.5));
    step.hands[1].pose = at_head(step.head, {-0.0945, -0.61, -1.03}, sm::yaw_pitch(-163.8, 32.9));
    return step;
}

// What Velmora draws besides the spinning cubes and the hands, or instead
// of them (the pose test).
enum class extra { none, floor, moving_cube, pose_test_only };

// The scene of the projection layer for a case.
sm::scene scene_of(const remote_step& step, extra with)
{
    if (with == extra::pose_test_only) {
        const std::vector<sm::eye> views = views_of(step.head);
        return {.objects = {sm::pose_test_cube(views[0].position, views[0].orientation)}};
    }
    sm::scene scene{.depth = true};
    if (with == extra::floor)
        scene.objects.push_back(sm::floor_square());
    // Their angle at the frame the window shows is not known: each stands
    // in as the box that holds it at every angle about its y axis, drawn so
    // that it hides what lies behind it, but not judged.
    for (sm::object cube : sm::spinning_cubes(0)) {
        cube.model = cube.model * sm::scale({M_SQRT2, 1, M_SQRT2});
        cube.judged = false;
        scene.objects.push_back(cube);
    }
    for (const sm::object& hand : hands_scene(step).objects)
        scene.objects.push_back(hand);
    if (with == extra::moving_cube) {
        // Anywhere on its way (x from -0.75 to 0.75 at y 0, z -1): not judged.
        sm::object way = sm::moving_cube({0, 0, -1});
        way.model = sm::translation({0, 0, -1}) * sm::scale({1.6, 0.1, 0.1});
        way.judged = false;
        scene.objects.push_back(way);
    }
    return scene;
}

// The window's picture as the model's RGBA pixels.
std::vector<uint8_t> rgba_of(const window_picture& picture)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(picture.rgb.size() / 3 * 4);
    for (std::size_t at = 0; at + 2 < picture.rgb.size(); at += 3)
        rgba.insert(rgba.end(), {picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2], 255});
    return rgba;
}

// The model's picture of the whole window, the eyes side by side.
window_picture model_window(const sm::frame& f, const std::vector<sm::eye>& displays)
{
    window_picture picture{.taken = true, .width = static_cast<int>(2 * eye_width), .height = static_cast<int>(eye_height)};
    std::vector<uint8_t> eyes[2];
    for (size_t e = 0; e < 2; ++e)
        eyes[e] = sm::composed_eye(f, displays[e], e);
    for (size_t y = 0; y < eye_height; ++y) {
        for (size_t e = 0; e < 2; ++e) {
            const uint8_t* row = &eyes[e][y * eye_width * 4];
            for (size_t x = 0; x < eye_width; ++x)
                picture.rgb.insert(picture.rgb.end(), row + x * 4, row + x * 4 + 3);
        }
    }
    return picture;
}

using counts = std::vector<std::pair<std::string, size_t>>;

struct compositor_case {
    const char* name;
    friend void PrintTo(const compositor_case& c, std::ostream* out) { *out << c.name; }
    std::vector<std::string> args;
    extra with = extra::none;
    bool move_hands = false;
    // Compared pixels each eye must show of these, at least.
    counts at_least;
};

const std::vector<compositor_case> cases = {
    {.name = "default_scene",
     .args = {},
     .at_least = {{"quad", 4000}, {"left hand", 40}, {"right hand", 40}, {"left ray", 10}, {"right ray", 10}}},
    {.name = "floor",
     .args = {"--floor"},
     .with = extra::floor,
     .at_least = {{"quad", 4000}, {"floor", 400}, {"left hand", 40}, {"right ray", 10}}},
    {.name = "pose_test",
     .args = {"-t"},
     .with = extra::pose_test_only,
     .at_least = {{"quad", 4000}, {"pose-test cube", 1000}}},
    {.name = "moving_cube",
     .args = {"-c", "horizontal"},
     .with = extra::moving_cube,
     .at_least = {{"quad", 4000}, {"left hand", 40}, {"right ray", 10}}},
    {.name = "moved_controller",
     .args = {},
     .move_hands = true,
     .at_least = {{"quad", 4000}, {"right ray", 40}, {"left ray", 40}}},
};

// No pixel of either eye wrong: the window shows the frame.
bool shows_the_frame(const window_picture& picture, const sm::frame& expected, const std::vector<sm::eye>& views)
{
    if (picture.width != static_cast<int>(2 * eye_width) || picture.height != static_cast<int>(eye_height))
        return false;
    const std::vector<uint8_t> rgba = rgba_of(picture);
    const sm::pixels window{.width = 2 * eye_width, .height = eye_height, .rgba = rgba.data()};
    for (std::size_t eye = 0; eye < views.size(); ++eye) {
        if (sm::compare_composed(sm::eye_of_window(window, views, eye), expected, views[eye], eye, monado_allowance)
                .mismatched > 0)
            return false;
    }
    return true;
}

// Monado with its own compositor and the remote devices: one service for
// every case.
class monado_compositor_window : public ::testing::TestWithParam<compositor_case> {
protected:
    static void SetUpTestSuite() { start_error = start_remote_suite_service(service, port, monado_compositor::window); }

    static void TearDownTestSuite() { stop_suite_service(service); }

    void SetUp() override { ASSERT_EQ(start_error, "") << "Monado's compositor cannot be started here"; }

    void TearDown() override { EXPECT_EQ(suite_service_ended(service), ""); }

    static inline monado_service service;
    static inline uint16_t port = 0;
    static inline std::string start_error;
};

TEST_P(monado_compositor_window, shows_the_layers_as_the_model_composes_them)
{
    const compositor_case& c = GetParam();
    const remote_step first = hands_step(held_head());
    const remote_step shown = c.move_hands ? moved_hands(first) : first;
    std::vector<remote_step> script = {first};
    if (c.move_hands) {
        script.front().frames = 10;
        script.push_back(shown);
    }

    const std::vector<sm::eye> views = views_of(shown.head);
    sm::frame expected = sm::velmora_frame(scene_of(shown, c.with), views);
    // Velmora's quad image is GL_RGBA8, which Monado reads as linear.
    std::get<sm::quad_layer>(expected.layers[1]).shown_as_srgb = true;

    remote_stream stream;
    std::string stream_error;
    std::string picture_problem;
    window_picture picture;
    std::vector<std::string> args = {"-s", "XR_REFERENCE_SPACE_TYPE_STAGE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    session_request request{.args = args};
    request.while_focused = [&](running_session& session) {
        // Raised first: the frames of the steps then paint it whole.
        if (!raise_compositor_window(picture_limit, picture_problem) ||
            !start_remote_stream(stream, port, script, test_stream_limit, stream_error))
            return;
        std::chrono::steady_clock::time_point sent_at;
        for (std::size_t index = 0; index < script.size(); ++index) {
            const std::string what = "frames of step " + std::to_string(index);
            if (!show_step(stream, index, sent_at)) {
                session.record.problem = "the stream sent no packet of step " + std::to_string(index) + " within 5 s";
                return;
            }
            if (!wait_for_frames(session, index + 1 < script.size() ? script[index].frames : settle_frames, what, sent_at))
                return;
        }
        // Monado's compositor may still show an older frame of Velmora's,
        // on a busy machine for a while: the window is read until it shows
        // the step (no pixel wrong), and judged in full below.
        picture = take_compositor_picture(picture_limit, picture_problem, [&](const window_picture& shown) {
            return shows_the_frame(shown, expected, views);
        });
    };
    const session_record record = run_velmora_session(service, request);
    const bool streamed = stop_remote_stream(stream);

    const std::string name = c.name;
    const std::string where =
        picture.taken ? save_test_picture(picture, name) + save_test_picture(model_window(expected, views), name + "-model")
                      : "";

    const std::string context = "\n--- stdout:\n" + record.out + "--- stderr:\n" + record.err;
    ASSERT_EQ(record.problem, "") << context;
    EXPECT_TRUE(record.exit.exited && record.exit.status == 0) << describe(record.exit) << context;
    ASSERT_EQ(stream_error, "") << context;
    EXPECT_TRUE(streamed) << "the stream to Monado broke off" << context;
    ASSERT_EQ(picture_problem, "") << where << context << "--- monado-service:\n" << read_text_file(service.log_path);
    ASSERT_EQ(picture.width, static_cast<int>(2 * eye_width));
    ASSERT_EQ(picture.height, static_cast<int>(eye_height));
    const std::vector<uint8_t> rgba = rgba_of(picture);
    const sm::pixels window{.width = 2 * eye_width, .height = eye_height, .rgba = rgba.data()};
    EXPECT_TRUE(sm::window_matches(window, expected, views, {c.at_least, c.at_least}, monado_allowance)) << where;
}

INSTANTIATE_TEST_SUITE_P(cases, monado_compositor_window, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<compositor_case>& info) { return info.param.name; });

}  // namespace
