// What Monado's own compositor shows of Velmora's layers: the service runs
// its real compositor in a window on the test's display, with the remote
// devices holding the head still (turned to the right and down, so that the
// quad, the pose-test cube, the hands and a corner of the floor are all in
// view; the two views toed in, so that a view placed with the other's pose
// shows). Each case reads the window back, with Velmora stopped so that it
// shows the frame Velmora submitted last, whose display time the frame
// recorder tells, and compares both eyes with the scene model's composed
// picture of the frame that Velmora should submit: the projection layer
// reprojected onto each display eye, the quad with its test pattern over
// it.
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

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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
// Each picture after the first, for the moving cube's way and for frames
// far enough apart that a spin too fast or too slow shows, about a second
// after the one before: a quarter turn and half a metre later. The display
// times of the frames the pictures show decide the checks, not this
// spacing.
constexpr auto picture_spacing = milliseconds(800);
// On two busy cores one picture showed the moving cube 3 pixels further on
// in one eye than in the other, as if Monado's window held its eyes from
// two frames: no single frame fits such a picture. Of the pictures taken in
// a row, the first two in a row that fit are judged; none fitting, the
// first two are.
constexpr std::size_t picture_count = 4;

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

// The spinning cubes and the moving cube are placed by the display time of
// the frame the window shows, which the test cannot know: each picture's
// spin angle (whole degrees, as Velmora turns them) and the moving cube's
// place on its way (x from -0.75 to 0.75 at y 0, z -1) are fitted to it.
constexpr sm::search spin_angles{.first = 0, .last = 359, .coarse = 10, .fine = 1, .period = 360};
constexpr sm::search moving_cube_places{.first = -0.75, .last = 0.75, .coarse = 0.05, .fine = 0.005};
constexpr double spin_degrees_per_second = 90;
constexpr double moving_cube_speed = 0.5;  // metres per second
// A spin this much too fast or too slow must fail: between the frames of
// two pictures it turns the cubes so much further or less far.
constexpr double spin_speed_error = 0.25;
// Compared pixels of a fitted object in both eyes, fewer of which tell
// too little to place it.
constexpr size_t fitted_at_least = 40;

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

// The fitted unknowns of a frame; one not (yet) known stands in as the box
// that holds every place it can take.
struct unknowns {
    std::optional<double> spin_degrees;
    std::optional<double> moving_cube_x;
};

// The scene of the projection layer for a case.
sm::scene scene_of(const remote_step& step, extra with, const unknowns& at)
{
    if (with == extra::pose_test_only) {
        const std::vector<sm::eye> views = views_of(step.head);
        return {.objects = {sm::pose_test_cube(views[0].position, views[0].orientation)}};
    }
    sm::scene scene{.depth = true};
    if (with == extra::floor)
        scene.objects.push_back(sm::floor_square());
    // Before their angle is fitted, each stands in as the box that holds it
    // at every angle about its y axis, drawn so that it hides what lies
    // behind it, but not judged.
    for (sm::object cube : sm::spinning_cubes(at.spin_degrees.value_or(0))) {
        if (!at.spin_degrees) {
            cube.model = cube.model * sm::scale({M_SQRT2, 1, M_SQRT2});
            cube.judged = false;
        }
        scene.objects.push_back(cube);
    }
    for (const sm::object& hand : hands_scene(step).objects)
        scene.objects.push_back(hand);
    if (with == extra::moving_cube) {
        sm::object cube = sm::moving_cube({at.moving_cube_x.value_or(0), 0, -1});
        if (!at.moving_cube_x) {
            cube.model = sm::translation({0, 0, -1}) * sm::scale({1.6, 0.1, 0.1});
            cube.judged = false;
        }
        scene.objects.push_back(cube);
    }
    return scene;
}

sm::frame frame_of(const remote_step& step, extra with, const unknowns& at, const std::vector<sm::eye>& views)
{
    sm::frame f = sm::velmora_frame(scene_of(step, with, at), views);
    // Velmora's quad image is GL_RGBA8, which Monado reads as linear.
    std::get<sm::quad_layer>(f.layers[1]).shown_as_srgb = true;
    return f;
}

// A picture's frame with its unknowns fitted: the spin first, with the
// moving cube standing in as its way, then the moving cube at that spin.
struct fitted_frame {
    std::optional<sm::fit> spin;
    std::optional<sm::fit> moving_cube;
    sm::frame frame;
};

fitted_frame fit_frame(const sm::pixels& window, const remote_step& step, extra with, const std::vector<sm::eye>& views)
{
    fitted_frame fitted;
    unknowns at;
    if (with != extra::pose_test_only) {
        fitted.spin = sm::fit_to_window(
            window, views, [&](double angle) { return frame_of(step, with, {angle, std::nullopt}, views); },
            "spinning cube", spin_angles, monado_allowance);
        at.spin_degrees = fitted.spin->value;
    }
    if (with == extra::moving_cube) {
        fitted.moving_cube = sm::fit_to_window(
            window, views, [&](double x) { return frame_of(step, with, {at.spin_degrees, x}, views); }, "moving cube",
            moving_cube_places, monado_allowance);
        at.moving_cube_x = fitted.moving_cube->value;
    }
    fitted.frame = frame_of(step, with, at, views);
    return fitted;
}

// The display times of the frames Velmora began, in order, from the frame
// record.
std::vector<int64_t> begun_frames(const std::string& record)
{
    std::vector<int64_t> frames;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        int64_t began = 0, display_time = 0;
        if (words >> kind >> began >> display_time && kind == "frame")
            frames.push_back(display_time);
    }
    return frames;
}

// Whether the moving cube, at a place the first fit holds and going either
// way, comes to a place the second fit holds through Velmora's steps in the
// frames after display time `from` up to `to`: each as far as the time since
// the frame before takes it, a step that would leave its way (x from -0.75
// to 0.75) not taken but turning it. After a stopped Velmora goes on, its
// first step is a long one, which may be lost so at an end.
bool steps_along_its_way(const sm::fit& first, const sm::fit& second, int64_t from, int64_t to,
                         const std::vector<int64_t>& frames)
{
    constexpr double way_end = 0.75, start_step = 0.0025;
    const double reach = moving_cube_places.fine;
    for (double start = first.low - reach; start <= first.high + reach + 1e-9; start += start_step) {
        for (const double direction : {-1.0, 1.0}) {
            double x = start, velocity = direction * moving_cube_speed;
            int64_t last = from;
            for (const int64_t display_time : frames) {
                if (display_time <= from || display_time > to)
                    continue;
                const double next = x + velocity * static_cast<double>(display_time - last) / 1e9;
                if (std::fabs(next) > way_end)
                    velocity = -velocity;
                else
                    x = next;
                last = display_time;
            }
            if (x >= second.low - reach && x <= second.high + reach)
                return true;
        }
    }
    return false;
}

// The frames the window can show once Velmora is stopped, by their
// display times, from the frame record as far as it was written by then:
// the last one Velmora submitted, and the one it was submitting if it was
// stopped in the middle of xrEndFrame (whose frame may have reached the
// compositor).
std::vector<int64_t> last_submitted_frames(const std::string& record)
{
    std::optional<int64_t> ended, begun;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        int64_t first = 0, display_time = 0;
        words >> kind >> first;
        if (kind == "ended")
            ended = first;
        else if (kind == "frame" && words >> display_time)
            begun = display_time;
    }
    std::vector<int64_t> frames;
    if (ended)
        frames.push_back(*ended);
    if (begun && begun != ended)
        frames.push_back(*begun);
    return frames;
}

// The fitted angles hold the spin of one of the frames, as Velmora turns
// the cubes at its display time.
bool spun_as_one_of(const sm::fit& spin, const std::vector<int64_t>& frames)
{
    for (const int64_t display_time : frames) {
        const double angle = spin.value + std::remainder(sm::spin_degrees(display_time) - spin.value, 360.0);
        if (angle >= spin.low - 1e-9 && angle <= spin.high + 1e-9)
            return true;
    }
    return false;
}

// How far apart the display times of two pictures' frames may lie, from
// the last submitted frames of each.
struct time_between {
    double least = 0, most = 0;  // seconds
};

time_between time_between_frames(const std::vector<int64_t>& first, const std::vector<int64_t>& second)
{
    time_between between{.least = 1e9, .most = -1e9};
    for (const int64_t a : first) {
        for (const int64_t b : second) {
            between.least = std::min(between.least, static_cast<double>(b - a) / 1e9);
            between.most = std::max(between.most, static_cast<double>(b - a) / 1e9);
        }
    }
    return between;
}

sm::pixels pixels_of(const std::vector<uint8_t>& rgba)
{
    return {.width = 2 * eye_width, .height = eye_height, .rgba = rgba.data()};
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
     .at_least = {{"quad", 4000},
                  {"spinning cube", 1000},
                  {"left hand", 40},
                  {"right hand", 40},
                  {"left ray", 10},
                  {"right ray", 10}}},
    {.name = "floor",
     .args = {"--floor"},
     .with = extra::floor,
     .at_least = {{"quad", 4000}, {"spinning cube", 1000}, {"floor", 400}, {"left hand", 40}, {"right ray", 10}}},
    {.name = "pose_test",
     .args = {"-t"},
     .with = extra::pose_test_only,
     .at_least = {{"quad", 4000}, {"pose-test cube", 1000}}},
    {.name = "moving_cube",
     .args = {"-c", "horizontal"},
     .with = extra::moving_cube,
     .at_least = {{"quad", 4000}, {"spinning cube", 1000}, {"left hand", 40}, {"right ray", 10}}},
    {.name = "moved_controller",
     .args = {},
     .move_hands = true,
     .at_least = {{"quad", 4000}, {"spinning cube", 1000}, {"right ray", 40}, {"left ray", 40}}},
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

// A picture of the window with its unknowns fitted, and whether the fit
// leaves no wrong pixel of the fitted objects.
struct fitted_picture {
    std::vector<uint8_t> rgba;
    bool sized = false;
    fitted_frame fitted;
    bool residual_free = false;
};

fitted_picture fit_picture(const window_picture& picture, const remote_step& step, extra with,
                           const std::vector<sm::eye>& views)
{
    fitted_picture result{.rgba = rgba_of(picture)};
    result.sized = picture.width == static_cast<int>(2 * eye_width) && picture.height == static_cast<int>(eye_height);
    if (!result.sized)
        return result;
    result.fitted = fit_frame(pixels_of(result.rgba), step, with, views);
    const auto& spin = result.fitted.spin;
    const auto& moving_cube = result.fitted.moving_cube;
    result.residual_free = (!spin || (spin->mismatched == 0 && spin->seen >= fitted_at_least)) &&
                           (!moving_cube || moving_cube->mismatched == 0);
    return result;
}

// What a picture of the window shows, when it was read, and how much of
// the frame record there was by then.
struct shown_picture {
    window_picture picture;
    std::chrono::steady_clock::time_point read_at;
    std::size_t recorded = 0;
    std::string problem;
};

// A picture of the window while Velmora is stopped, which then submits no
// frame: the compositor goes on showing the last one that reached it. The
// window is read until two pictures in a row are the same.
shown_picture take_still_picture(running_session& session)
{
    shown_picture shown;
    if (!stop_velmora(session)) {
        shown.problem = "Velmora ended before the picture";
        return shown;
    }
    shown.recorded = read_frame_record(session);
    window_picture before;
    bool still = false;
    shown.picture = take_compositor_picture(picture_limit, shown.problem, [&](const window_picture& picture) {
        still = before.taken && picture.rgb == before.rgb;
        before = picture;
        return still;
    });
    continue_velmora(session);
    shown.read_at = std::chrono::steady_clock::now();
    if (shown.problem.empty() && !still)
        shown.problem = "with Velmora stopped, Monado's window still changed after 10 s";
    return shown;
}

// Monado with its own compositor and the remote devices: one service for
// every case.
class monado_compositor_window : public ::testing::TestWithParam<compositor_case> {
protected:
    void SetUp() override { ASSERT_EQ(shared.start_error, "") << "Monado's compositor cannot be started here"; }

    void TearDown() override { EXPECT_EQ(suite_service_ended(service), ""); }

    shared_suite_service& shared = compositor_window_service();
    monado_service& service = shared.service;
    uint16_t& port = shared.port;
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
    // What the window must show before a picture is fitted: the step's
    // frame with the fitted objects standing in, unjudged.
    const sm::frame known = frame_of(shown, c.with, {}, views);

    remote_stream stream;
    std::string stream_error;
    std::array<shown_picture, picture_count> pictures;
    std::vector<std::string> args = {"-s", "XR_REFERENCE_SPACE_TYPE_STAGE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    session_request request{.args = args};
    request.while_focused = [&](running_session& session) {
        // Raised first: the frames of the steps then paint it whole.
        if (!raise_compositor_window(picture_limit, pictures[0].problem) ||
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
        // Monado's compositor may still show an older frame of Velmora's, on
        // a busy machine for a while: the window is read until it shows the
        // step's frame as far as it is known (no pixel wrong). Every later
        // frame is the step's too; the pictures are then read with Velmora
        // stopped, each showing the frame it submitted last, fitted and
        // judged in full below, and nothing but the spacing lies between
        // their reads (a comparison takes seconds on a busy machine).
        take_compositor_picture(picture_limit, pictures[0].problem,
                                [&](const window_picture& picture) { return shows_the_frame(picture, known, views); });
        if (!pictures[0].problem.empty())
            return;
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            if (k > 0)
                std::this_thread::sleep_until(pictures[k - 1].read_at + picture_spacing);
            pictures[k] = take_still_picture(session);
            if (!pictures[k].problem.empty())
                return;
        }
    };
    const session_record record = run_velmora_session(service, request);
    const bool streamed = stop_remote_stream(stream);

    const std::string context = "\n--- stdout:\n" + record.out + "--- stderr:\n" + record.err;
    ASSERT_EQ(record.problem, "") << context;
    EXPECT_TRUE(record.exit.exited && record.exit.status == 0) << describe(record.exit) << context;
    ASSERT_EQ(stream_error, "") << context;
    EXPECT_TRUE(streamed) << "the stream to Monado broke off" << context;
    std::array<std::optional<fitted_picture>, picture_count> fits;
    auto fitted_at = [&](size_t k) -> const fitted_picture& {
        if (!fits[k])
            fits[k] = fit_picture(pictures[k].picture, shown, c.with, views);
        return *fits[k];
    };
    // The first picture of a pair is judged whole as well.
    std::array<std::optional<::testing::AssertionResult>, picture_count> wholes;
    auto whole_at = [&](size_t k) -> const ::testing::AssertionResult& {
        if (!wholes[k]) {
            const fitted_picture& f = fitted_at(k);
            wholes[k] = sm::window_matches(pixels_of(f.rgba), f.fitted.frame, views, {c.at_least, c.at_least},
                                           monado_allowance);
        }
        return *wholes[k];
    };
    size_t first_judged = 0;
    for (size_t k = 0; k + 1 < pictures.size() && pictures[k + 1].problem.empty(); ++k) {
        if (fitted_at(k).residual_free && fitted_at(k + 1).residual_free && whole_at(k)) {
            first_judged = k;
            break;
        }
    }
    const std::array<size_t, 2> judged = {first_judged, first_judged + 1};
    if (first_judged > 0)
        std::printf("%s: pictures %zu and %zu judged; an earlier one fitted no single frame\n", c.name, judged[0],
                    judged[1]);
    fitted_frame fitted[2];
    bool moving_cube_seen = false;
    for (size_t k = 0; k < 2; ++k) {
        const window_picture& picture = pictures[judged[k]].picture;
        const std::string name = std::string(c.name) + (k ? "-later" : "");
        const bool sized = fitted_at(judged[k]).sized;
        fitted[k] = fitted_at(judged[k]).fitted;
        const std::string where =
            picture.taken
                ? save_test_picture(picture, name) + save_test_picture(model_window(fitted[k].frame, views), name + "-model")
                : "";
        ASSERT_EQ(pictures[judged[k]].problem, "") << where << context << "--- monado-service:\n"
                                           << read_text_file(service.log_path);
        ASSERT_TRUE(sized) << "picture " << k << " is " << picture.width << "x" << picture.height << where;
        // The fit's residual: at the best fit the frame must be the
        // picture's wherever the fitted objects can show. The spinning cubes
        // are always in view; the moving cube may be hidden or out of view
        // at a picture, but not at both.
        if (fitted[k].spin) {
            EXPECT_TRUE(fitted[k].spin->mismatched == 0 && fitted[k].spin->seen >= fitted_at_least)
                << "spinning cubes: " << sm::describe(*fitted[k].spin) << where;
        }
        if (fitted[k].moving_cube) {
            EXPECT_EQ(fitted[k].moving_cube->mismatched, 0u)
                << "moving cube: " << sm::describe(*fitted[k].moving_cube) << where;
            moving_cube_seen = moving_cube_seen || fitted[k].moving_cube->seen >= fitted_at_least;
        }
        if (k == 0) {
            EXPECT_TRUE(whole_at(judged[k])) << where;
        }
    }
    if (!fitted[0].spin || !fitted[1].spin)
        return;
    // Each picture shows the frame that Velmora submitted last before it was
    // stopped (or the one it was submitting), whose display time the record
    // tells: the cubes stand as a quarter turn a second, counter-clockwise
    // seen from above, turns them at that time, to the fit's whole degrees.
    std::vector<int64_t> shown_frames[2];
    for (size_t k = 0; k < 2; ++k) {
        shown_frames[k] = last_submitted_frames(record.frames.substr(0, pictures[judged[k]].recorded));
        ASSERT_FALSE(shown_frames[k].empty()) << "no frame submitted before picture " << judged[k];
        std::string spins;
        for (const int64_t display_time : shown_frames[k])
            spins += " " + std::to_string(static_cast<int>(sm::spin_degrees(display_time)));
        EXPECT_TRUE(spun_as_one_of(*fitted[k].spin, shown_frames[k]))
            << "picture " << judged[k] << ": the spinning cubes' " << sm::describe(*fitted[k].spin)
            << ", but the frames it can show turn them by" << spins << " degrees";
    }
    // A spin too fast or too slow by the error could hold at one of the two
    // frames, but not at both when the error's turn between them is more
    // than each picture's fitted degrees and its frames' spread allow.
    const time_between between = time_between_frames(shown_frames[0], shown_frames[1]);
    double allowed = 0;
    for (size_t k = 0; k < 2; ++k) {
        const time_between spread = time_between_frames(shown_frames[k], shown_frames[k]);
        allowed += fitted[k].spin->high - fitted[k].spin->low + 1 + spin_degrees_per_second * spread.most;
    }
    ASSERT_GT(spin_speed_error * spin_degrees_per_second * between.least, allowed)
        << "the pictures' frames lie " << between.least << " s apart: too close to tell a spin "
        << spin_speed_error * 100 << " % off";
    if (!fitted[0].moving_cube || !fitted[1].moving_cube)
        return;
    EXPECT_TRUE(moving_cube_seen) << "the moving cube shows in neither picture: "
                                  << sm::describe(*fitted[0].moving_cube) << "; "
                                  << sm::describe(*fitted[1].moving_cube);
    // Meanwhile the moving cube went on along its way through the frames
    // between the two.
    const std::vector<int64_t> frames = begun_frames(record.frames);
    bool stepped = false;
    for (const int64_t from : shown_frames[0]) {
        for (const int64_t to : shown_frames[1])
            stepped = stepped || steps_along_its_way(*fitted[0].moving_cube, *fitted[1].moving_cube, from, to, frames);
    }
    EXPECT_TRUE(stepped) << "the moving cube at x " << fitted[0].moving_cube->value << ", then "
                         << fitted[1].moving_cube->value << ", is not where its steps over the "
                         << between.least << " to " << between.most << " s between the frames take it";
}

INSTANTIATE_TEST_SUITE_P(cases, monado_compositor_window, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<compositor_case>& info) { return info.param.name; });

}  // namespace

