// What a display shows of Velmora's frames: the scripted runtime's composed
// captures (each display eye as it shows the projection and quad layers)
// judged against the scene model's composition of the frame that Velmora
// should have submitted. The display eyes are the runtime's views, turned a
// little towards each other, so that a projection view submitted with the
// other view's orientation shows the scene turned. Every frame has one
// display time, so the spinning cubes are matched at its angle and the
// moving cube where it starts; and the wrong ways of submitting a frame
// (the quad for one eye, moved, resized, turned, cut; the layers or the
// views' poses swapped) are each shown not to fit the pictures.
#include "harness.h"
#include "pictures.h"
#include "scene_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <variant>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::json;
using e2e::pose_json;
namespace sm = scene_model;
using sm::quat;
using sm::vec3;

using minimums = std::vector<std::pair<std::string, size_t>>;

// Eyes 6.4 cm apart and turned 3 degrees towards each other, with the
// asymmetric fields of view of a headset, from a head at `head` turned by
// `yaw` and `pitch` degrees. The views' images (the swapchains) and the
// display eyes differ in size, so the compositor's sampling is no copy.
struct headset {
    vec3 head;
    double yaw, pitch;
    uint32_t view_width = 384, view_height = 432;
};

constexpr uint32_t display_width = 320, display_height = 360;

std::array<sm::eye, 2> views_of(const headset& h)
{
    const quat turn = sm::yaw_pitch(h.yaw, h.pitch);
    std::array<sm::eye, 2> views{};
    for (size_t i = 0; i < 2; i++) {
        const double side = i == 0 ? -1.0 : 1.0;
        const vec3 offset = sm::transform_direction(sm::rotation(turn), {side * 0.032, 0, 0});
        // Each eye turns towards the other: the left one right, the right one left.
        const quat eye_turn = turn * sm::axis_turn({0, 1, 0}, side * 1.5);
        // The nose side of each eye's field of view is the narrower.
        const double outer = 0.9, inner = 0.75;
        views[i] = {h.head + offset, eye_turn, i == 0 ? -outer : -inner, i == 0 ? inner : outer, 0.8, -0.85,
                    h.view_width, h.view_height};
    }
    return views;
}

std::vector<sm::eye> displays_of(const std::array<sm::eye, 2>& views)
{
    std::vector<sm::eye> displays;
    for (sm::eye e : views) {
        e.width = display_width;
        e.height = display_height;
        displays.push_back(e);
    }
    return displays;
}

// One display time for every frame: the scene stands still, so the moving
// cube stays where it starts and the spinning cubes keep one angle.
constexpr int64_t display_time = 2500000000;
constexpr int captured_frame = 2;

// Held low in front of the head: the right controller's box reaching under
// the quad from its bottom left, its aim ray running behind the quad to come
// out at its top right; the left controller's box close below the eyes, its
// aim ray running left across the spinning cube ahead.
const vec3 right_grip{0.6, 1.05, -0.6};
const quat right_turn = sm::axis_turn({0, 1, 0}, -70) * sm::axis_turn({1, 0, 0}, 30);
const vec3 left_grip{0.5, 0.95, -0.55};
const quat left_turn = sm::axis_turn({0, 1, 0}, 40);

json controller_frames()
{
    const json left = {{"pose", pose_json(left_grip, left_turn)}};
    const json right = {{"pose", pose_json(right_grip, right_turn)}};
    return {{{"actions", {{"handpose", {{"left", left}, {"right", right}}}, {"aim", {{"left", left}, {"right", right}}}}}}};
}

std::vector<sm::object> controller_objects()
{
    return {sm::hand_cube("left hand box", left_grip, left_turn, sm::left_hand_color),
            sm::aim_ray("left aim ray", left_grip, left_turn),
            sm::hand_cube("right hand box", right_grip, right_turn, sm::right_hand_color),
            sm::aim_ray("right aim ray", right_grip, right_turn)};
}

sm::scene spinning_scene()
{
    return sm::scene{sm::spinning_cubes(sm::spin_degrees(display_time))};
}

sm::scene with(sm::scene s, const std::vector<sm::object>& objects, bool first = false)
{
    s.objects.insert(first ? s.objects.begin() : s.objects.end(), objects.begin(), objects.end());
    return s;
}

// A case: Velmora's options, the headset, the scene its views show, the
// input it gets, and the least each eye must show of each object.
struct composed_case {
    std::string name;  // of the test
    std::vector<std::string> args;
    headset head;
    std::function<sm::scene(const std::array<sm::eye, 2>&)> scene;
    json frames;
    std::array<minimums, 2> at_least;
    bool something_lies_behind_the_quad;  // so that the layers' order shows
};

// Down and to the right, at the quad and the spinning cube ahead.
const headset at_the_quad{{0.5, 1.2, -0.4}, -22, -12};

const std::vector<composed_case> cases = {
    {"DefaultScene",
     {},
     at_the_quad,
     [](const auto&) { return spinning_scene(); },
     json::array(),
     {minimums{{"quad", 3000}, {"spinning cube", 600}, {"background", 50000}},
      minimums{{"quad", 3000}, {"spinning cube", 300}, {"background", 50000}}},
     false},
    {"SmallViewImages",
     {},
     {at_the_quad.head, at_the_quad.yaw, at_the_quad.pitch, 96, 108},
     [](const auto&) { return spinning_scene(); },
     json::array(),
     {minimums{{"quad", 3000}, {"spinning cube", 300}, {"background", 50000}},
      minimums{{"quad", 3000}, {"spinning cube", 150}, {"background", 50000}}},
     false},
    {"Floor",
     {"--floor"},
     {{0.3, 1.4, 1.0}, -20, -35},
     [](const auto&) { return with(spinning_scene(), {sm::floor_square()}, true); },
     json::array(),
     {minimums{{"quad", 1000}, {"floor", 5000}, {"spinning cube", 150}},
      minimums{{"quad", 1000}, {"floor", 5000}, {"spinning cube", 150}}},
     false},
    {"PoseTest",
     {"-t"},
     at_the_quad,
     [](const std::array<sm::eye, 2>& views) {
         return sm::scene{{sm::pose_test_cube(views[0].position, views[0].orientation)}};
     },
     json::array(),
     {minimums{{"quad", 3000}, {"pose-test cube", 500}}, minimums{{"quad", 3000}, {"pose-test cube", 400}}},
     true},
    {"MovingCube",
     {"-c", "horizontal"},
     {{0.4, 0.9, 0.1}, -25, -25},
     [](const auto&) { return with(spinning_scene(), {sm::moving_cube({0, 0, -1})}); },
     json::array(),
     {minimums{{"quad", 2000}, {"moving cube", 80}, {"spinning cube", 200}},
      minimums{{"quad", 2000}, {"moving cube", 80}, {"spinning cube", 300}}},
     false},
    {"ControllersMoved",
     {},
     at_the_quad,
     [](const auto&) { return with(spinning_scene(), controller_objects()); },
     controller_frames(),
     {minimums{{"quad", 3000}, {"right hand box", 800}, {"left hand box", 1000}, {"left aim ray", 80}},
      minimums{{"quad", 3000}, {"right hand box", 1000}, {"left hand box", 1000}, {"left aim ray", 40}}},
     true},
};

e2e::run_result run_case(const composed_case& c, const std::array<sm::eye, 2>& views)
{
    json frames = {{{"display_time", display_time}}};
    for (const json& entry : c.frames)
        frames.push_back(entry);
    return e2e::run({.args = c.args,
                     .scenario = e2e::picture_session(views, 3, {captured_frame},
                                                      {{"frames", frames},
                                                       {"display", {{"width", display_width}, {"height", display_height}}}}),
                     .capture = true});
}

// ---------------------------------------------------------------- faults the pictures must show

sm::quad_layer& quad_of(sm::frame& f)
{
    return std::get<sm::quad_layer>(f.layers[1]);
}

sm::projection_layer& projection_of(sm::frame& f)
{
    return std::get<sm::projection_layer>(f.layers[0]);
}

// A view submitted with another's pose: the image is still the one drawn
// for its own.
void submit_with_pose_of(sm::frame& f, size_t view, const sm::eye& other)
{
    sm::projection_layer& p = projection_of(f);
    p.drawn = p.views;
    p.views[view].position = other.position;
    p.views[view].orientation = other.orientation;
}

struct frame_fault {
    std::string what;
    std::function<void(sm::frame&)> make;
    bool needs_something_behind_the_quad = false;
};

const frame_fault frame_faults[] = {
    {"the quad for the left eye only", [](sm::frame& f) { quad_of(f).eyes = sm::visible_to::left; }},
    {"a quad 10 cm higher", [](sm::frame& f) { quad_of(f).height += 0.1; }},
    {"a quad 10 cm to the right", [](sm::frame& f) { quad_of(f).position.x += 0.1; }},
    {"the quad upside down", [](sm::frame& f) { quad_of(f).orientation = sm::axis_turn({0, 0, 1}, 180); }},
    {"the quad turned round", [](sm::frame& f) { quad_of(f).orientation = sm::axis_turn({0, 1, 0}, 180); }},
    {"half the quad's image", [](sm::frame& f) { quad_of(f).rect.width /= 2; }},
    {"the layers in the other order", [](sm::frame& f) { std::swap(f.layers[0], f.layers[1]); }, true},
    {"both views with view 0's pose",
     [](sm::frame& f) { submit_with_pose_of(f, 1, projection_of(f).views[0]); }},
    {"the views' poses swapped",
     [](sm::frame& f) {
         const std::vector<sm::eye> views = projection_of(f).views;
         submit_with_pose_of(f, 0, views[1]);
         projection_of(f).views[1].position = views[0].position;
         projection_of(f).views[1].orientation = views[0].orientation;
     }},
};

// A failure names its case, not its bytes.
void PrintTo(const composed_case& c, std::ostream* out)
{
    *out << c.name;
}

class ComposedPicture : public testing::TestWithParam<composed_case> {};

TEST_P(ComposedPicture, EachEyeShowsTheProjectionAndTheQuadAsTheFrameSays)
{
    const composed_case& c = GetParam();
    const std::array<sm::eye, 2> views = views_of(c.head);
    const std::vector<sm::eye> displays = displays_of(views);
    const e2e::run_result result = run_case(c, views);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    const sm::frame expected = sm::velmora_frame(c.scene(views), {views[0], views[1]});
    std::array<e2e::image, 2> pictures;
    for (size_t i = 0; i < 2; i++) {
        pictures[i] = e2e::capture_of(result, captured_frame, "eye" + std::to_string(i));
        EXPECT_TRUE(sm::composed_matches(e2e::pixels_of(pictures[i]), expected, displays[i], i, c.at_least[i]))
            << "eye " << i;
    }
    // Each way of submitting the frame wrongly shows in one eye or both.
    for (const frame_fault& fault : frame_faults) {
        if (fault.needs_something_behind_the_quad && !c.something_lies_behind_the_quad)
            continue;
        sm::frame wrong = expected;
        fault.make(wrong);
        size_t wrong_pixels = 0;
        for (size_t i = 0; i < 2; i++)
            wrong_pixels += sm::compare_composed(e2e::pixels_of(pictures[i]), wrong, displays[i], i).mismatched;
        EXPECT_GE(wrong_pixels, 20u) << fault.what << " fits the pictures";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposedPicture, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<composed_case>& info) { return info.param.name; });

// ---------------------------------------------------------------- a window of both eyes

// Two pictures of one height side by side, as a compositor's window.
e2e::image side_by_side(const e2e::image& left, const e2e::image& right)
{
    e2e::image window{left.width + right.width, left.height, {}};
    for (uint32_t y = 0; y < window.height; y++) {
        for (const e2e::image* half : {&left, &right}) {
            const auto row = half->rgba.begin() + static_cast<std::ptrdiff_t>(size_t{4} * y * half->width);
            window.rgba.insert(window.rgba.end(), row, row + static_cast<std::ptrdiff_t>(size_t{4} * half->width));
        }
    }
    return window;
}

TEST(ComposedWindow, ShowsTheLeftEyeOnTheLeftAndEachPixelWhereTheModelSeesIt)
{
    const composed_case& c = cases.front();
    const std::array<sm::eye, 2> views = views_of(c.head);
    const std::vector<sm::eye> displays = displays_of(views);
    const e2e::run_result result = run_case(c, views);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    const sm::frame expected = sm::velmora_frame(c.scene(views), {views[0], views[1]});
    const e2e::image left = e2e::capture_of(result, captured_frame, "eye0");
    const e2e::image right = e2e::capture_of(result, captured_frame, "eye1");
    const std::vector<minimums> at_least = {c.at_least[0], c.at_least[1]};
    EXPECT_TRUE(sm::window_matches(e2e::pixels_of(side_by_side(left, right)), expected, displays, at_least));
    EXPECT_FALSE(sm::window_matches(e2e::pixels_of(side_by_side(right, left)), expected, displays, at_least))
        << "the eyes the other way round";

    // The model's own picture of each eye is the runtime's but where a
    // texel's rounding goes the other way, and the pixels it sees the quad
    // at lie between the projections of the quad's corners.
    for (size_t i = 0; i < 2; i++) {
        const e2e::image& captured = i == 0 ? left : right;
        const std::vector<uint8_t> modelled = sm::composed_eye(expected, displays[i], i);
        size_t differing = 0;
        for (size_t p = 0; p < modelled.size(); p += 4)
            differing += sm::close_to(captured.rgba.data() + p, {modelled[p], modelled[p + 1], modelled[p + 2], 255},
                                      sm::composed_allowance.color, 3)
                             ? 0
                             : 1;
        EXPECT_LT(differing, modelled.size() / 4 / 100) << "eye " << i;

        const std::vector<int> seen = sm::composed_seen(expected, displays[i], i);
        const int quad = static_cast<int>(expected.s.objects.size());
        double x0 = displays[i].width, y0 = displays[i].height, x1 = 0, y1 = 0;
        for (uint32_t y = 0; y < displays[i].height; y++) {
            for (uint32_t x = 0; x < displays[i].width; x++) {
                if (seen[size_t{y} * displays[i].width + x] != quad)
                    continue;
                x0 = std::min(x0, x + 0.5), y0 = std::min(y0, y + 0.5);
                x1 = std::max(x1, x + 0.5), y1 = std::max(y1, y + 0.5);
            }
        }
        const sm::quad_layer q = sm::velmora_quad();
        double cx0 = displays[i].width, cy0 = displays[i].height, cx1 = 0, cy1 = 0;
        for (const double across : {-0.5, 0.5}) {
            for (const double up : {-0.5, 0.5}) {
                const sm::image_point at = sm::project(displays[i], q.position + vec3{across * q.width, up * q.height, 0});
                cx0 = std::min(cx0, at.x), cy0 = std::min(cy0, at.y), cx1 = std::max(cx1, at.x), cy1 = std::max(cy1, at.y);
            }
        }
        // Pixel centres inside the corners, by less than a pixel and a
        // half (a corner may fall between two rows of centres).
        for (const double inset : {x0 - cx0, y0 - cy0, cx1 - x1, cy1 - y1}) {
            EXPECT_GT(inset, 0.0) << "eye " << i;
            EXPECT_LT(inset, 1.5) << "eye " << i;
        }
    }
}

// ---------------------------------------------------------------- placing by the model's own picture

// A controller and its 1 m ray at a grip pose, seen by one eye.
sm::frame controller_frame(const sm::eye& e, vec3 grip, quat turn)
{
    const sm::scene s{.objects = {sm::hand_cube("hand", grip, turn, sm::right_hand_color), sm::aim_ray("ray", grip, turn)},
                      .depth = true};
    return {s, {sm::projection_layer{{e}}}};
}

// Held close, the thin ray leaving the picture to the left: moved along
// itself it changes only pixels on its edges (its start lies in the box, its
// end out of view), so the model's own picture fits that move too and it
// must not count against a picture. Held a metre away and pointing back past
// the eye, the ray ends in view, thick: 10 cm short, it is told.
TEST(ComposedModel, PlacesOnlyWhatItsOwnPictureTells)
{
    const sm::eye e{{0, 1.6, 0}, sm::no_turn, -0.74, 0.74, 0.78, -0.78, 480, 540};
    const sm::frame close = controller_frame(e, {0.1, 1.5, -0.35}, sm::yaw_pitch(90, 3));
    const std::vector<uint8_t> own = sm::composed_eye(close, e, 0);
    EXPECT_TRUE(sm::composed_matches({e.width, e.height, own.data()}, close, e, 0, {{"hand", 200}, {"ray", 100}}));

    const sm::frame far = controller_frame(e, {-0.0945, 0.99, -1.03}, sm::yaw_pitch(-163.8, 32.9));
    sm::frame cut = far;
    cut.s.objects[1].model = cut.s.objects[1].model * sm::translation({0, 0, 0.05}) * sm::scale({1, 1, 0.9});
    const std::vector<uint8_t> whole_ray = sm::composed_eye(far, e, 0);
    const std::vector<uint8_t> short_ray = sm::composed_eye(cut, e, 0);
    EXPECT_TRUE(sm::composed_matches({e.width, e.height, whole_ray.data()}, far, e, 0, {{"ray", 40}}));
    EXPECT_FALSE(sm::composed_matches({e.width, e.height, short_ray.data()}, far, e, 0, {{"ray", 40}}));
}

}  // namespace
