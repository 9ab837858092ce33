// What Velmora draws, judged from the runtime's PNG captures against the
// scene worked out independently (scene_model.h): the quad's test pattern,
// the spinning cubes under a known eye, the floor, the moving cube's
// bounces, pose-test mode, busy loops and drawing without depth, where
// every kind of object covers the ones drawn before it; and the desktop
// window: its place on the screen and its mirror of view 0.
#include "harness.h"
#include "loop_support.h"
#include "pictures.h"
#include "private_display.h"
#include "scene_model.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace loop_e2e;
namespace sm = scene_model;

using e2e::capture_of;
using e2e::picture_session;
using e2e::pose_json;
using sm::gradient_tolerance;
using sm::uniform_tolerance;

// The picture is the scene's, with at least the given pixels of each object.
::testing::AssertionResult shows(const e2e::image& picture, const sm::scene& scene, const sm::eye& eye, int tolerance,
                                 const std::vector<std::pair<std::string, size_t>>& at_least)
{
    return sm::matches(e2e::pixels_of(picture), scene, eye, tolerance, at_least);
}

sm::comparison compared(const e2e::image& picture, const sm::scene& scene, const sm::eye& eye, int tolerance)
{
    return sm::compare(e2e::pixels_of(picture), scene, eye, tolerance);
}

// ---------------------------------------------------------------- the quad

TEST(Pictures, QuadImageIsTheTestPatternPixelForPixel)
{
    e2e::run_result result = e2e::run({.scenario = short_session(3, {{"capture_frames", {0, 2}}}), .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    for (int frame : {0, 2}) {
        e2e::image quad = capture_of(result, frame, "quad0");
        ASSERT_EQ(quad.width, 320u);
        ASSERT_EQ(quad.height, 240u);
        size_t wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < 240; y++) {
            // Row 0 of the pattern is the texture's first row, which the
            // capture (top row first) shows last.
            const uint32_t row = 239 - y;
            const auto red = static_cast<uint8_t>(static_cast<double>(static_cast<float>(y) / 240.0f) * 255.0);
            for (uint32_t x = 0; x < 320; x++) {
                std::array<uint8_t, 4> expected = {red, 0, 0, 255};
                const int64_t column = x;
                const int64_t line = y;
                if (std::llabs(line - column) < 3)
                    expected = {255, 255, 255, 255};
                if (std::llabs(320 - line - column) < 3)
                    expected = {0, 0, 0, 255};
                if (quad.pixel(x, row) != expected && wrong++ == 0)
                    first = "pattern pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(wrong, 0u) << "frame " << frame << ", first " << first;
        // Landmarks of the pattern, in its own rows.
        EXPECT_EQ(quad.pixel(0, 239), (std::array<uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(quad.pixel(160, 239 - 160), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(quad.pixel(220, 239 - 100), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(quad.pixel(10, 239 - 120), (std::array<uint8_t, 4>{127, 0, 0, 255}));
        EXPECT_EQ(quad.pixel(100, 0), (std::array<uint8_t, 4>{253, 0, 0, 255}));
    }
    // Made once, on the first frame.
    std::vector<std::string> lines = result.out_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Creating Quad texture"), 1);
}

// ---------------------------------------------------------------- the spinning cubes

// View 0 looks down at the cube ahead through an asymmetric field of view;
// view 1 turns right towards the cube at +X.
const std::array<sm::eye, 2> cube_eyes = {
    sm::eye{{0.1, 0.9, 0.2}, sm::yaw_pitch(4, -15), -0.25, 0.2, 0.2, -0.22, 96, 80},
    sm::eye{{0.3, 0.8, 0.1}, sm::yaw_pitch(-85, -14), -0.25, 0.25, 0.25, -0.25, 80, 80}};

// The same views (their sizes are the swapchains') turned to the other two
// cubes: view 0 to the one at -X, view 1 to the one behind, at +Z.
const std::array<sm::eye, 2> other_cube_eyes = {
    sm::eye{{-0.2, 0.9, 0.1}, sm::yaw_pitch(94, -15), -0.25, 0.2, 0.2, -0.22, 96, 80},
    sm::eye{{0.1, 0.8, 0.3}, sm::yaw_pitch(175, -14), -0.25, 0.25, 0.25, -0.25, 80, 80}};

TEST(Pictures, SpinningCubesAppearWhereTheProjectionPutsThemAtTheSpinOfTheDisplayTime)
{
    struct timed {
        int frame;
        int64_t display_time;
        double degrees;
        const std::array<sm::eye, 2>& eyes;
    };
    // 2.5 s turn the cubes by 225 degrees, 4 s by 0, 4.7 s by 63; every
    // cube is seen in one frame or another.
    const timed cases[] = {{1, 2500000000, 225, cube_eyes},
                           {2, 4000000000, 0, cube_eyes},
                           {3, 4700000000, 63, other_cube_eyes},
                           {4, 2500000000, 225, other_cube_eyes}};
    json frames = json::array();
    for (const timed& t : cases)
        frames.push_back({{"frame", t.frame},
                          {"display_time", t.display_time},
                          {"views", e2e::views_entry(t.eyes)["views"]}});
    e2e::run_result result =
        e2e::run({.scenario = picture_session(cube_eyes, 5, {1, 2, 3, 4}, {{"frames", frames}}), .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    for (const timed& t : cases) {
        const sm::scene scene{sm::spinning_cubes(t.degrees)};
        for (int view = 0; view < 2; view++) {
            std::string what = "frame " + std::to_string(t.frame) + " view " + std::to_string(view);
            e2e::image picture = capture_of(result, t.frame, "view" + std::to_string(view));
            EXPECT_TRUE(shows(picture, scene, t.eyes[view], gradient_tolerance,
                              {{"spinning cube", 300}, {"background", 1000}}))
                << what;
            // The turn shows: the same cubes ten degrees further on do not match.
            sm::comparison turned =
                compared(picture, sm::scene{sm::spinning_cubes(t.degrees + 10)}, t.eyes[view], gradient_tolerance);
            EXPECT_GT(turned.mismatched, 20u) << what << ": " << sm::describe(turned);
        }
    }
}

TEST(Pictures, FloorSquareLiesAtTheOriginOfThePlaySpace)
{
    // View 0 looks straight down from 2 m: the floor's extent and nothing
    // else. View 1 stands level with the floor, 2 cm from its front edge,
    // and sees through a field of view 2 mm high only its 1 mm thickness.
    const std::array<sm::eye, 2> eyes = {
        sm::eye{{0.2, 2.0, 0.1}, sm::yaw_pitch(0, -90), -0.6, 0.6, 0.6, -0.6, 64, 64},
        sm::eye{{0.1, 0.0, 0.52}, sm::yaw_pitch(0, 0), -std::atan(0.05), std::atan(0.05), std::atan(0.05),
                -std::atan(0.05), 64, 64}};
    e2e::run_result result = e2e::run({.args = {"--floor"}, .scenario = picture_session(eyes, 2, {1}), .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    sm::scene scene{sm::spinning_cubes(0)};
    scene.objects.insert(scene.objects.begin(), sm::floor_square());
    for (int view = 0; view < 2; view++) {
        EXPECT_TRUE(shows(capture_of(result, 1, "view" + std::to_string(view)), scene, eyes[view], uniform_tolerance,
                          {{"floor", 400}, {"background", 600}}))
            << "floor in view " << view;
    }
}

TEST(Pictures, BusyLoopsSaturateRed)
{
    e2e::run_result result = e2e::run(
        {.args = {"-l", "3"},
         .scenario = picture_session(cube_eyes, 2, {1}, {{"frames", {{{"frame", 1}, {"display_time", 2500000000}}}}}),
         .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    sm::scene scene{sm::spinning_cubes(225)};
    scene.busy_loops = true;
    for (int view = 0; view < 2; view++) {
        EXPECT_TRUE(shows(capture_of(result, 1, "view" + std::to_string(view)), scene, cube_eyes[view],
                          gradient_tolerance, {{"spinning cube", 300}}))
            << "view " << view;
    }
}

// ---------------------------------------------------------------- the moving cube

// Where the cube of "horizontal" stands after each frame: one step per
// frame at 0.5 m/s along X inside |x| <= 0.75, standing still for the frame
// that would carry it out and turning there.
struct cube_step {
    double x;
    double velocity;
};

cube_step next_position(cube_step cube, double seconds)
{
    const double candidate = cube.x + cube.velocity * seconds;
    if (candidate > 0.75 || candidate < -0.75)
        return {cube.x, -cube.velocity};
    return {candidate, cube.velocity};
}

TEST(Pictures, MovingCubeBouncesBetweenTheFacesOfItsBox)
{
    // Display times in seconds; frame 9 comes after a gap of 20,000,002 s
    // (about 231 days), a step of 10,000,001 m.
    const std::vector<double> seconds = {1, 2, 2.5, 3, 4, 6, 7, 8, 9, 20000011, 20000012};
    // Level with the cube, 1.5 m in front of the box's centre.
    const sm::eye side{{0.0, 0.0, 0.5}, sm::yaw_pitch(0, 0), -0.6, 0.6, 0.3, -0.3, 192, 96};
    json frames = json::array();
    json captured = json::array();
    for (size_t f = 0; f < seconds.size(); f++) {
        frames.push_back({{"frame", f}, {"display_time", static_cast<int64_t>(seconds[f] * 1e9)}});
        captured.push_back(f);
    }
    const auto frame_count = static_cast<int>(seconds.size());
    e2e::run_result result = e2e::run({.args = {"-c", "horizontal"},
                                       .scenario = picture_session({side, side}, frame_count, captured, {{"frames", frames}}),
                                       .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();

    // The first frame only starts the clock: the cube is drawn where it starts.
    cube_step cube{0.0, 0.5};
    const std::vector<double> expected_x = {0, 0.5, 0.75, 0.75, 0.25, -0.75, -0.75, -0.25, 0.25, 0.25, -0.25};
    for (size_t f = 0; f < seconds.size(); f++) {
        if (f > 0)
            cube = next_position(cube, seconds[f] - seconds[f - 1]);
        ASSERT_NEAR(cube.x, expected_x[f], 1e-12) << "the test's own steps, frame " << f;
        sm::scene scene{sm::spinning_cubes(sm::spin_degrees(static_cast<int64_t>(seconds[f] * 1e9)))};
        scene.objects.push_back(sm::moving_cube({cube.x, 0, -1}));
        e2e::image picture = capture_of(result, static_cast<int>(f), "view0");
        std::string what = "frame " + std::to_string(f) + " at x " + std::to_string(cube.x);
        EXPECT_TRUE(shows(picture, scene, side, gradient_tolerance, {{"moving cube", 60}})) << what;
        // A cube 5 cm off does not fit.
        scene.objects.back() = sm::moving_cube({cube.x + 0.05, 0, -1});
        sm::comparison off = compared(picture, scene, side, gradient_tolerance);
        EXPECT_GT(off.mismatched, 10u) << what << ": " << sm::describe(off);
    }
}

// ---------------------------------------------------------------- pose test

TEST(Pictures, PoseTestShowsOnlyTheGreenCubeAheadOfViewZeroInBothViews)
{
    const std::array<sm::eye, 2> eyes = {
        sm::eye{{0.1, 1.5, 0.2}, sm::yaw_pitch(20, -5), -0.4, 0.4, 0.3, -0.6, 80, 64},
        sm::eye{{0.4, 1.4, 0.3}, sm::yaw_pitch(15, 2), -0.4, 0.4, 0.3, -0.6, 80, 64}};
    // The floor and the moving cube are asked for too, and not drawn; nor
    // is the spinning cube that view 0 would see low on its left.
    e2e::run_result result = e2e::run(
        {.args = {"-t", "--floor", "-c", "horizontal"}, .scenario = picture_session(eyes, 2, {1}), .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    const sm::scene scene{{sm::pose_test_cube(eyes[0].position, eyes[0].orientation)}};
    for (int view = 0; view < 2; view++) {
        EXPECT_TRUE(shows(capture_of(result, 1, "view" + std::to_string(view)), scene, eyes[view], uniform_tolerance,
                          {{"pose-test cube", 300}, {"background", 1000}}))
            << "view " << view;
    }
}

// ---------------------------------------------------------------- depth

TEST(Pictures, WithoutDepthLaterObjectsCoverEarlierOnes)
{
    // Behind and above the spinning cube ahead, looking through it at the
    // moving cube's start: the spinning cube is nearer but drawn first.
    const sm::eye behind{{0.0, 1.5, -2.5}, sm::yaw_pitch(180, -45), -0.3, 0.3, 0.3, -0.3, 96, 96};
    json without_depth = {{"extensions", {{{"name", "XR_KHR_opengl_enable"}, {"version", 10}}}}};
    struct depth_case {
        bool depth;
        json extra;
    };
    for (const depth_case& c : {depth_case{true, json::object()}, depth_case{false, without_depth}}) {
        std::string what = c.depth ? "with depth" : "without depth";
        e2e::run_result result = e2e::run({.args = {"-c", "horizontal"},
                                           .scenario = picture_session({behind, behind}, 2, {0}, c.extra),
                                           .capture = true});
        EXPECT_EQ(result.exit_status, 0) << what << result.describe();
        sm::scene scene{sm::spinning_cubes(sm::spin_degrees(1000000000))};
        scene.objects.push_back(sm::moving_cube({0, 0, -1}));
        scene.depth = c.depth;
        const e2e::image picture = capture_of(result, 0, "view0");
        // With depth the moving cube is hidden; without, it shows in front.
        EXPECT_TRUE(shows(picture, scene, behind, gradient_tolerance,
                          {{"spinning cube", 150}, {"moving cube", c.depth ? 0u : 30u}}))
            << what;
        if (c.depth) {
            sm::comparison matched = compared(picture, scene, behind, gradient_tolerance);
            EXPECT_EQ(matched.seen_of("moving cube"), 0u) << sm::describe(matched);
        }
        // And the other rule does not fit the picture.
        scene.depth = !c.depth;
        sm::comparison other = compared(picture, scene, behind, gradient_tolerance);
        EXPECT_GT(other.mismatched, 40u) << what << ": " << sm::describe(other);
    }
}

// One hand with all joints invalid but the wrist.
json hand_with_wrist(sm::vec3 position, sm::quat orientation, double radius)
{
    return {{"location_flags", 0},
            {"joints", {{"1", {{"pose", pose_json(position, orientation)}, {"radius", radius}, {"location_flags", 15}}}}}};
}

TEST(Pictures, WithoutDepthEveryKindOfObjectCoversTheOnesDrawnBeforeIt)
{
    // Beyond the spinning cube ahead, looking back and down across it at the
    // floor and the moving cube's start; hands and a device are placed by
    // where this eye sees them, each overlapping the one drawn before it in
    // a chain: floor, spinning cube, left wrist and hand box, left aim ray,
    // right wrist and hand box, device, moving cube. Their depths are not in
    // that order, so a depth test would show another picture.
    const sm::eye eye{{0.0, 1.0, -3.0}, sm::yaw_pitch(180, -22), -0.25, 0.25, 0.25, -0.25, 160, 160};
    const sm::quat facing = eye.orientation;
    const sm::quat along_right = facing * sm::axis_turn({0, 1, 0}, 90);  // the box's z across the picture
    const sm::quat along_up = facing * sm::axis_turn({1, 0, 0}, 90);     // the box's z up the picture
    const sm::quat pointing_down = facing * sm::axis_turn({1, 0, 0}, -90);
    const sm::vec3 left_wrist = sm::seen_at(eye, 0.07, 0.05, 0.8);
    const sm::vec3 left_grip = sm::seen_at(eye, 0.12, -0.03, 1.0);
    const sm::vec3 left_aim = sm::seen_at(eye, 0.09, 0.07, 0.3);
    const sm::vec3 right_wrist = sm::seen_at(eye, 0.09, -0.11, 0.83);
    const sm::vec3 right_grip = sm::seen_at(eye, 0.045, -0.11, 1.0);
    const sm::vec3 device = sm::seen_at(eye, 0.04, -0.09, 0.625);

    json extensions = {{{"name", "XR_KHR_opengl_enable"}, {"version", 10}},
                       {{"name", "XR_EXT_hand_tracking"}, {"version", 4}},
                       {{"name", "XR_MNDX_xdev_space"}, {"version", 1}}};
    json frames = {{{"display_time", 1000000000},
                    {"actions",
                     {{"handpose",
                       {{"left", {{"pose", pose_json(left_grip, along_right)}}},
                        {"right", {{"pose", pose_json(right_grip, along_up)}}}}},
                      {"aim", {{"left", {{"pose", pose_json(left_aim, pointing_down)}}}}}}},
                    {"hands",
                     {{"left", hand_with_wrist(left_wrist, facing, 0.06)},
                      {"right", hand_with_wrist(right_wrist, facing, 0.05)}}},
                    {"xdevs",
                     {{"generation", 1},
                      {"devices",
                       {{{"id", 7}, {"name", "Tracker"}, {"serial", "T-7"}, {"can_create_space", true},
                         {"pose", pose_json(device, facing)}}}}}}}};
    e2e::run_result result = e2e::run(
        {.args = {"--floor", "-c", "horizontal", "-x"},
         .scenario = picture_session({eye, eye}, 3, {2}, {{"extensions", extensions}, {"frames", frames}}),
         .capture = true});
    EXPECT_EQ(result.exit_status, 0) << result.describe();

    sm::scene scene{{sm::floor_square()}, false};
    for (const sm::object& cube : sm::spinning_cubes(90))
        scene.objects.push_back(cube);
    for (const sm::object& o : {sm::joint_cube("left wrist", left_wrist, facing, 0.06, sm::left_hand_color),
                                sm::hand_cube("left hand box", left_grip, along_right, sm::left_hand_color),
                                sm::aim_ray("left aim ray", left_aim, pointing_down),
                                sm::joint_cube("right wrist", right_wrist, facing, 0.05, sm::right_hand_color),
                                sm::hand_cube("right hand box", right_grip, along_up, sm::right_hand_color),
                                sm::device_cube("device", device, facing),
                                // The display time stands still, so the cube has not moved.
                                sm::moving_cube({0, 0, -1})})
        scene.objects.push_back(o);

    // Each pair overlaps, and the picture shows which came last: the scene
    // with the later one drawn just before the earlier one must not fit.
    const std::pair<const char*, const char*> drawn_before[] = {
        {"floor", "spinning cube"},         {"spinning cube", "left wrist"},      {"left wrist", "left aim ray"},
        {"left hand box", "left aim ray"},  {"left hand box", "right hand box"}, {"left aim ray", "right wrist"},
        {"right wrist", "device"},          {"right hand box", "device"},         {"device", "moving cube"}};
    auto index_of = [&](const std::string& name) {
        for (size_t i = 0; i < scene.objects.size(); i++) {
            if (scene.objects[i].name == name)
                return i;
        }
        ADD_FAILURE() << "no " << name;
        return size_t{0};
    };
    for (int view = 0; view < 2; view++) {
        const std::string what = "view " + std::to_string(view);
        const e2e::image picture = capture_of(result, 2, "view" + std::to_string(view));
        EXPECT_TRUE(shows(picture, scene, eye, gradient_tolerance,
                          {{"floor", 300}, {"spinning cube", 300}, {"left wrist", 100}, {"left hand box", 50},
                           {"left aim ray", 50}, {"right wrist", 100}, {"right hand box", 50}, {"device", 150},
                           {"moving cube", 50}}))
            << what;
        for (const auto& [earlier, later] : drawn_before) {
            sm::scene reordered = scene;
            const size_t from = index_of(later);
            const size_t to = index_of(earlier);
            const sm::object moved = reordered.objects[from];
            reordered.objects.erase(reordered.objects.begin() + static_cast<std::ptrdiff_t>(from));
            reordered.objects.insert(reordered.objects.begin() + static_cast<std::ptrdiff_t>(to), moved);
            sm::comparison c = compared(picture, reordered, eye, gradient_tolerance);
            EXPECT_GE(c.mismatched, 10u) << what << ": " << later << " drawn before " << earlier << "; "
                                         << sm::describe(c);
        }
    }
}

// ---------------------------------------------------------------- the desktop window

// The mirror's linear filter halves the size exactly: each window pixel is
// the mean of a 2 x 2 block of view 0.
e2e::image half_size(const e2e::image& view)
{
    e2e::image half;
    half.width = view.width / 2;
    half.height = view.height / 2;
    half.rgba.resize(size_t{4} * half.width * half.height);
    for (uint32_t y = 0; y < half.height; y++) {
        for (uint32_t x = 0; x < half.width; x++) {
            for (size_t c = 0; c < 3; c++) {
                int sum = view.pixel(2 * x, 2 * y)[c] + view.pixel(2 * x + 1, 2 * y)[c] + view.pixel(2 * x, 2 * y + 1)[c] +
                          view.pixel(2 * x + 1, 2 * y + 1)[c];
                half.rgba[(size_t{y} * half.width + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
            half.rgba[(size_t{y} * half.width + x) * 4 + 3] = 255;
        }
    }
    return half;
}

// Runs a session whose scene stands still (one display time for every
// frame) and captures the desktop window, found by its title, after a few
// frames, then presses Escape to end it. `placed` gets where the window
// stands.
e2e::run_result run_and_capture_window(const std::vector<std::string>& args, const std::array<sm::eye, 2>& eyes,
                                       e2e::image& window_picture, private_display::placement* placed = nullptr)
{
    private_display display;
    EXPECT_TRUE(display.ready());
    json scenario = picture_session(eyes, 0, {2}, {{"end_after_frames", nullptr},
                                                   {"frames", {{{"display_time", 2500000000}}}}});
    return run_while(display, {.args = args, .scenario = scenario, .capture = true}, [&] {
        Window window = display.wait_for_window("Velmora", std::chrono::seconds(15));
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(display.wait_for_frames(window, 4, std::chrono::seconds(15)));
        window_picture = display.capture(window);
        if (placed != nullptr) {
            EXPECT_TRUE(display.place_of(window, *placed));
        }
        EXPECT_TRUE(display.press_key(window, "Escape"));
    });
}

// The window pixels that are not the mean of their 2 x 2 block of the view
// (the window has no alpha of its own), and the first of them.
struct differing_pixels {
    size_t count = 0;
    std::string first;
};

differing_pixels pixels_not_mirroring(const e2e::image& window, const e2e::image& view)
{
    const e2e::image expected = half_size(view);
    differing_pixels differing;
    for (uint32_t y = 0; y < window.height; y++) {
        for (uint32_t x = 0; x < window.width; x++) {
            const std::array<uint8_t, 4> mean = expected.pixel(x, y);
            if (!sm::close_to(window.pixel(x, y).data(), {mean[0], mean[1], mean[2], mean[3]}, 2, 3) &&
                differing.count++ == 0)
                differing.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return differing;
}

TEST(DesktopWindow, ShowsViewZeroAtHalfSizeCentredOnTheScreen)
{
    // The views have one size and field of view: view 0 sees the cube ahead
    // from afar, view 1 stands 0.3 m before the cube at +X, which fills it.
    // Only the picture tells which of them the window shows.
    const sm::eye& far = cube_eyes[0];
    const std::array<sm::eye, 2> eyes = {
        far, sm::eye{{1.5, 0.5, 0.3}, sm::no_turn, far.left, far.right, far.up, far.down, far.width, far.height}};
    e2e::image window;
    private_display::placement placed;
    e2e::run_result result = run_and_capture_window({}, eyes, window, &placed);
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    e2e::image view0 = capture_of(result, 2, "view0");
    e2e::image view1 = capture_of(result, 2, "view1");
    ASSERT_EQ(window.width, eyes[0].width / 2);
    ASSERT_EQ(window.height, eyes[0].height / 2);
    // No window manager runs on the private display, so the window stands
    // where it was made: in the middle of the screen.
    EXPECT_EQ(placed.width, static_cast<int>(eyes[0].width / 2));
    EXPECT_EQ(placed.height, static_cast<int>(eyes[0].height / 2));
    EXPECT_EQ(placed.x, (private_display::screen_width - placed.width) / 2);
    EXPECT_EQ(placed.y, (private_display::screen_height - placed.height) / 2);
    const differing_pixels from_view0 = pixels_not_mirroring(window, view0);
    EXPECT_EQ(from_view0.count, 0u) << "first at " << from_view0.first;
    // Not an empty picture: the cube shows; and view 1's, at the window's
    // size, would differ in most of it.
    sm::comparison c = compared(view0, sm::scene{sm::spinning_cubes(225)}, eyes[0], gradient_tolerance);
    EXPECT_GE(c.seen_of("spinning cube"), 300u) << sm::describe(c);
    EXPECT_GT(pixels_not_mirroring(window, view1).count, size_t{window.width} * window.height / 2);
}

TEST(DesktopWindow, IsNeverDrawnInPoseTestMode)
{
    e2e::image window;
    e2e::run_result result = run_and_capture_window({"-t"}, cube_eyes, window);
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    ASSERT_EQ(window.width, cube_eyes[0].width / 2);
    ASSERT_FALSE(window.rgba.empty());
    // One colour throughout, whatever the window system filled it with,
    // while view 0 shows the green cube.
    size_t differing = 0;
    std::string first;
    for (uint32_t y = 0; y < window.height; y++) {
        for (uint32_t x = 0; x < window.width; x++) {
            if (window.pixel(x, y) != window.pixel(0, 0) && differing++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(differing, 0u) << "first at " << first;
    const sm::scene scene{{sm::pose_test_cube(cube_eyes[0].position, cube_eyes[0].orientation)}};
    EXPECT_TRUE(shows(capture_of(result, 2, "view0"), scene, cube_eyes[0], uniform_tolerance, {{"pose-test cube", 300}}));
}

}  // namespace
