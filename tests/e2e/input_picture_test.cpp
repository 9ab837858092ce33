// Pictures of the input objects, read from the runtime's captures: hand
// boxes, aim rays, velocity bars, joints and device cubes where the scene
// puts them, computed here from each view's pose and field of view.
#include "harness.h"
#include "input_support.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace input_e2e;

struct vec3 {
    double x, y, z;
};

vec3 operator+(vec3 a, vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

vec3 operator-(vec3 a, vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 operator*(double s, vec3 v)
{
    return {s * v.x, s * v.y, s * v.z};
}

vec3 cross(vec3 a, vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct quat {
    double x, y, z, w;
};

// Turns v by the unit quaternion q.
vec3 rotate(quat q, vec3 v)
{
    vec3 axis{q.x, q.y, q.z};
    vec3 t = 2.0 * cross(axis, v);
    return v + q.w * t + cross(axis, t);
}

// A turn about +y by `radians` (positive turns -z towards -x).
quat yaw(double radians)
{
    return {0.0, std::sin(radians / 2), 0.0, std::cos(radians / 2)};
}

// A turn about +z, the axis the views look along: an eighth of a turn shows
// a cube facing the views as a diamond.
quat roll(double radians)
{
    return {0.0, 0.0, std::sin(radians / 2), std::cos(radians / 2)};
}

const quat no_turn{0, 0, 0, 1};

json pose_json(vec3 position, quat orientation = no_turn)
{
    return {{"position", {position.x, position.y, position.z}},
            {"orientation", {orientation.x, orientation.y, orientation.z, orientation.w}}};
}

json vector_json(vec3 v)
{
    return {v.x, v.y, v.z};
}

// ---------------------------------------------------------------- the views

constexpr int image_width = 1024;
constexpr int image_height = 512;
// Tangents of the field of view: square pixels on a 2:1 image.
constexpr double tan_side = 1.0;
constexpr double tan_vertical = 0.5;

struct camera {
    vec3 position;
    quat orientation;
};

// View 1 stands to the right of view 0 and is turned a little, so that each
// view is seen to use its own pose.
const camera cameras[2] = {{{0.0, 1.0, 0.0}, no_turn}, {{0.1, 1.0, 0.0}, yaw(0.05)}};

json views_json()
{
    json fov = {std::atan(-tan_side), std::atan(tan_side), std::atan(tan_vertical), std::atan(-tan_vertical)};
    json views = json::array();
    for (const camera& c : cameras)
        views.push_back({{"pose", pose_json(c.position, c.orientation)}, {"fov", fov}});
    return views;
}

struct pixel {
    double column;  // from the left edge
    double row;     // from the top edge
};

// Where a point of the play space appears in a view's image.
pixel project(const camera& view, vec3 point)
{
    quat inverse{-view.orientation.x, -view.orientation.y, -view.orientation.z, view.orientation.w};
    vec3 local = rotate(inverse, point - view.position);
    double right = local.x / -local.z;
    double up = local.y / -local.z;
    return {(right + tan_side) / (2 * tan_side) * image_width, (tan_vertical - up) / (2 * tan_vertical) * image_height};
}

// ---------------------------------------------------------------- colours

struct colour {
    const char* name;
    int r, g, b, a;
};

const colour background{"background", 0, 0, 0, 0};
const colour left_hand{"left hand", 255, 128, 128, 255};
const colour right_hand{"right hand", 128, 255, 128, 255};
const colour ray_red{"red", 255, 0, 0, 255};
const colour device_yellow{"device yellow", 255, 255, 128, 255};

bool close_to(const std::array<uint8_t, 4>& value, const colour& expected)
{
    return std::abs(value[0] - expected.r) <= 2 && std::abs(value[1] - expected.g) <= 2 &&
           std::abs(value[2] - expected.b) <= 2 && std::abs(value[3] - expected.a) <= 2;
}

// One fact about a picture: the colour at a point of the scene.
struct sample {
    const char* what;
    vec3 point;
    colour expected;
};

struct captured_views {
    e2e::image views[2];
    bool complete = false;
};

captured_views read_views(const e2e::run_result& result, int frame)
{
    captured_views captured;
    captured.complete = true;
    for (int i = 0; i < 2; i++) {
        std::string path = result.capture_dir + "/frame" + std::to_string(frame) + "_view" + std::to_string(i) + ".png";
        captured.complete = e2e::read_png(path, captured.views[i]) && captured.complete;
        captured.complete = captured.complete && captured.views[i].width == image_width &&
                            captured.views[i].height == image_height;
    }
    return captured;
}

void expect_samples(const captured_views& captured, const std::vector<sample>& samples)
{
    ASSERT_TRUE(captured.complete);
    for (int i = 0; i < 2; i++) {
        for (const sample& s : samples) {
            pixel p = project(cameras[i], s.point);
            auto column = static_cast<uint32_t>(std::floor(p.column));
            auto row = static_cast<uint32_t>(std::floor(p.row));
            ASSERT_LT(column, static_cast<uint32_t>(image_width)) << s.what;
            ASSERT_LT(row, static_cast<uint32_t>(image_height)) << s.what;
            std::array<uint8_t, 4> value = captured.views[i].pixel(column, row);
            EXPECT_TRUE(close_to(value, s.expected))
                << s.what << " in view " << i << " at (" << column << ", " << row << "): expected " << s.expected.name
                << ", got " << int(value[0]) << " " << int(value[1]) << " " << int(value[2]) << " " << int(value[3]);
        }
    }
}

// A three-frame session on the two views above, captured at frame 2.
e2e::run_result run_picture(json frames, std::vector<std::string> args)
{
    json scenario = {{"views", {{{"recommended_width", image_width}, {"recommended_height", image_height}},
                                {{"recommended_width", image_width}, {"recommended_height", image_height}}}},
                     {"end_after_frames", 3},
                     {"capture_frames", {2}},
                     {"frames", std::move(frames)}};
    scenario["frames"].push_back({{"views", views_json()}});
    return e2e::run({.args = std::move(args), .scenario = scenario, .capture = true});
}

constexpr int captured_frame = 2;

// ---------------------------------------------------------------- controllers

TEST(InputPicture, HandBoxAimRayAndVelocityBars)
{
    // Left: a box turned to lie along x, an aim ray turned to point along +x,
    // and a velocity bar drawn after the ray. Right: a box along z, no aim,
    // and a velocity bar in the hand's colour.
    const vec3 left_grip{-0.25, 1.0, -0.5};
    const vec3 left_velocity{0.8, 0.0, 0.0};  // a bar of 0.4 m along +x
    const vec3 aim{-0.5, 1.15, -0.75};
    const vec3 right_grip{0.1, 0.85, -0.5};
    json frames = {{{"actions",
                     {{"handpose",
                       {{"left", {{"pose", pose_json(left_grip, yaw(M_PI / 2))}, {"linear_velocity", vector_json(left_velocity)}}},
                        {"right", {{"pose", pose_json(right_grip)}, {"linear_velocity", {0.6, 0.0, 0.0}}}}}},
                      {"aim", {{"left", {{"pose", pose_json(aim, yaw(-M_PI / 2))}}}}}}}}};
    e2e::run_result result = run_picture(frames, {"--velocities"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    const vec3 along_x{1, 0, 0};
    expect_samples(read_views(result, captured_frame),
                   {
                       // The box is 20 cm long along the turned z axis, 2 cm across.
                       {"left box near its end", left_grip + (-0.09) * along_x, left_hand},
                       {"past the left box's end", left_grip + (-0.12) * along_x, background},
                       {"above the left box", left_grip + vec3{-0.05, 0.02, 0}, background},
                       // The ray runs 1 m from the aim position along the aim's -z.
                       {"ray start", aim + 0.03 * along_x, ray_red},
                       {"ray middle", aim + 0.5 * along_x, ray_red},
                       {"ray end", aim + 0.97 * along_x, ray_red},
                       {"past the ray's end", aim + 1.03 * along_x, background},
                       {"behind the ray's start", aim + (-0.03) * along_x, background},
                       // Half a second of the velocity, from the grip, in the ray's red.
                       {"left velocity bar", left_grip + 0.3 * along_x, ray_red},
                       {"past the left velocity bar", left_grip + 0.45 * along_x, background},
                       // 2.5 mm across, level with both views.
                       {"above the left velocity bar", left_grip + vec3{0.3, 0.003, 0}, background},
                       {"below the left velocity bar", left_grip + vec3{0.3, -0.003, 0}, background},
                       // The right box, seen end on, and its bar in the right hand's colour.
                       {"right box", right_grip + vec3{0.008, 0.008, 0}, right_hand},
                       // Below the near face, as both views look down on the box.
                       {"below the right box", right_grip + vec3{0.0, -0.015, 0.1}, background},
                       {"right velocity bar", right_grip + 0.25 * along_x, right_hand},
                       {"past the right velocity bar", right_grip + 0.33 * along_x, background},
                   });
    // Only the right hand lacks an aim pose; the line comes once per view.
    EXPECT_EQ(frame_output(result), per_view({"Hand location 1 valid but not aim location"}, 6));

    // Without the option the poses carry no velocity and no bar is drawn.
    e2e::run_result without = run_picture(frames, {});
    ASSERT_EQ(without.exit_status, 0) << without.describe();
    expect_samples(read_views(without, captured_frame),
                   {
                       {"ray middle", aim + 0.5 * along_x, ray_red},
                       {"no left velocity bar", left_grip + 0.3 * along_x, background},
                       {"no right velocity bar", right_grip + 0.25 * along_x, background},
                   });
}

TEST(InputPicture, HandBoxLeavesWithAnInactivePoseAndComesBack)
{
    const vec3 grip{0.0, 1.0, -0.5};
    json active = {{"handpose", {{"left", {{"pose", pose_json(grip)}}}}}};
    json inactive = {{"handpose", {{"left", {{"active", false}}}}}};
    json scenario = {{"views", {{{"recommended_width", image_width}, {"recommended_height", image_height}},
                                {{"recommended_width", image_width}, {"recommended_height", image_height}}}},
                     {"end_after_frames", 4},
                     {"capture_frames", {1, 2, 3}},
                     {"frames",
                      {{{"views", views_json()}},
                       {{"from", 0}, {"to", 1}, {"actions", active}},
                       {{"frame", 2}, {"actions", inactive}},
                       {{"frame", 3}, {"actions", active}}}}};
    e2e::run_result result = e2e::run({.scenario = scenario, .capture = true});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    expect_samples(read_views(result, 1), {{"box", grip, left_hand}});
    expect_samples(read_views(result, 2), {{"no box while inactive", grip, background}});
    expect_samples(read_views(result, 3), {{"box again", grip, left_hand}});
}

// ---------------------------------------------------------------- joints

// One hand whose joints are all invalid but the ones given.
json hand_with_joints(json joints)
{
    return {{"location_flags", 0}, {"joints", std::move(joints)}};
}

json joint(vec3 position, double radius, quat orientation = no_turn)
{
    return {{"pose", pose_json(position, orientation)}, {"radius", radius}, {"location_flags", 15}};
}

TEST(InputPicture, JointsAreCubesOfTheirRadiiWithVelocityBarsUnderTheOption)
{
    const vec3 wrist{-0.2, 1.0, -0.5};
    const vec3 index_tip{0.2, 1.0, -0.5};
    const vec3 right_joint{0.1, 0.8, -0.5};
    json moving_wrist = joint(wrist, 0.04, roll(M_PI / 4));
    // Straight up: parallel to the look-at's up vector, the bar must still
    // start at its joint.
    moving_wrist["linear_velocity"] = {0.0, 0.4, 0.0};
    json moving_right = joint(right_joint, 0.03);
    moving_right["linear_velocity"] = {0.5, 0.0, 0.0};
    json frames = {{{"hands",
                     {{"left", hand_with_joints({{"1", moving_wrist}, {"10", joint(index_tip, 0.02)}})},
                      {"right", hand_with_joints({{"12", moving_right}})}}}}};
    const vec3 up{0, 1, 0};
    const vec3 along_x{1, 0, 0};

    e2e::run_result with_velocities = run_picture(frames, {"--jointvelocities"});
    ASSERT_EQ(with_velocities.exit_status, 0) << with_velocities.describe();
    expect_samples(read_views(with_velocities, captured_frame),
                   {
                       // Edge = radius: the wrist's 4 cm cube, turned to a diamond, reaches
                       // 2.8 cm from its centre along x and 2 cm along the diagonals.
                       // Points beside it lie in the plane of the near face, on the side
                       // that faces away from both views.
                       {"inside the wrist cube", wrist + 0.016 * along_x, left_hand},
                       {"the turned wrist cube's corner", wrist + vec3{-0.025, 0, 0.02}, left_hand},
                       {"beside the turned wrist cube's corner", wrist + vec3{-0.016, 0.016, 0.02}, background},
                       {"outside the wrist cube", wrist + vec3{-0.035, 0, 0.02}, background},
                       {"inside the tip cube", index_tip + (-0.008) * along_x, left_hand},
                       {"outside the tip cube", index_tip + vec3{0.015, 0, 0.01}, background},
                       {"inside the right joint", right_joint + vec3{0, -0.012, 0}, right_hand},
                       {"outside the right joint", right_joint + vec3{0, -0.024, 0.015}, background},
                       // Bars of half a second of the velocity, from the joint.
                       {"wrist bar", wrist + 0.14 * up, left_hand},
                       {"past the wrist bar", wrist + 0.24 * up, background},
                       {"right joint bar", right_joint + 0.2 * along_x, right_hand},
                       {"past the right joint bar", right_joint + 0.28 * along_x, background},
                   });
    // The tip has no valid velocity: once per view, every frame.
    EXPECT_EQ(frame_output(with_velocities), per_view({"Joint velocities 10 invalid"}, 6));

    e2e::run_result without = run_picture(frames, {});
    ASSERT_EQ(without.exit_status, 0) << without.describe();
    expect_samples(read_views(without, captured_frame), {
                                                            {"inside the wrist cube", wrist + 0.016 * along_x, left_hand},
                                                            {"no wrist bar", wrist + 0.14 * up, background},
                                                            {"no right joint bar", right_joint + 0.2 * along_x, background},
                                                        });
    EXPECT_EQ(frame_output(without), std::vector<std::string>{});
}

// ---------------------------------------------------------------- devices

json device_at(uint64_t id, const std::string& name, const std::string& serial, vec3 position, bool can_create_space = true,
               quat orientation = no_turn)
{
    return {{"id", id},
            {"name", name},
            {"serial", serial},
            {"can_create_space", can_create_space},
            {"pose", pose_json(position, orientation)}};
}

TEST(InputPicture, YellowCubesAtDevicesButNoneForHMDsOrSpacelessDevices)
{
    const vec3 tracker{-0.2, 1.0, -0.5};
    const vec3 named_hmd{0.0, 1.0, -0.5};
    const vec3 serial_hmd{0.2, 1.0, -0.5};
    const vec3 spaceless{-0.2, 0.85, -0.5};
    const vec3 lower_case{0.0, 1.15, -0.5};
    json devices = {device_at(1, "Tracker", "T-1", tracker, true, roll(M_PI / 4)),
                    device_at(2, "Scripted HMD", "X-2", named_hmd),
                    device_at(3, "Puck", "HMD-3", serial_hmd), device_at(4, "Base", "B-4", spaceless, false),
                    device_at(5, "hmd puck", "h-5", lower_case)};
    json frames = {{{"xdevs", {{"generation", 1}, {"devices", devices}}}}};
    e2e::run_result result = run_picture(frames, {"-x"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    const vec3 along_x{1, 0, 0};
    expect_samples(read_views(result, captured_frame),
                   {
                       // 5 cm cubes, the tracker's turned to a diamond (corners 3.5 cm
                       // from its centre), seen as the wrist cube above.
                       {"tracker", tracker, device_yellow},
                       {"inside the tracker cube", tracker + 0.02 * along_x, device_yellow},
                       {"the turned tracker cube's corner", tracker + vec3{-0.031, 0, 0.025}, device_yellow},
                       {"beside the turned tracker cube's corner", tracker + vec3{-0.02, 0.02, 0.025}, background},
                       {"outside the tracker cube", tracker + vec3{-0.045, 0, 0.025}, background},
                       {"device named HMD", named_hmd, background},
                       {"device with an HMD serial", serial_hmd, background},
                       {"device without a space", spaceless, background},
                       {"lower-case hmd is not HMD", lower_case, device_yellow},
                   });
}

// ---------------------------------------------------------------- everything at once

TEST(InputPicture, TwoControllersTwoTrackedHandsAndThreeDevicesAreAllDrawn)
{
    const vec3 left_grip{-0.3, 1.05, -0.6};
    const vec3 right_grip{0.3, 1.05, -0.6};
    const vec3 left_aim{-0.15, 1.15, -0.5};
    const vec3 right_aim{0.15, 1.15, -0.5};
    const vec3 left_palm{-0.25, 0.85, -0.5};
    const vec3 right_palm{0.25, 0.85, -0.5};
    const vec3 devices[3] = {{-0.1, 0.95, -0.7}, {0.0, 0.95, -0.7}, {0.1, 0.95, -0.7}};
    json frames = {{{"actions",
                     {{"handpose", {{"left", {{"pose", pose_json(left_grip)}}}, {"right", {{"pose", pose_json(right_grip)}}}}},
                      // The rays point outwards, away from each other.
                      {"aim",
                       {{"left", {{"pose", pose_json(left_aim, yaw(M_PI / 2))}}},
                        {"right", {{"pose", pose_json(right_aim, yaw(-M_PI / 2))}}}}}}},
                    {"hands", {{"left", {{"pose", pose_json(left_palm)}}}, {"right", {{"pose", pose_json(right_palm)}}}}},
                    {"xdevs",
                     {{"generation", 1},
                      {"devices",
                       {device_at(11, "Tracker A", "A-11", devices[0]), device_at(12, "Tracker B", "B-12", devices[1]),
                        device_at(13, "Tracker C", "C-13", devices[2])}}}}}};
    e2e::run_result result = run_picture(frames, {"-x"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    const vec3 along_x{1, 0, 0};
    expect_samples(read_views(result, captured_frame),
                   {
                       {"left controller", left_grip, left_hand},
                       {"right controller", right_grip, right_hand},
                       {"left aim ray", left_aim + (-0.2) * along_x, ray_red},
                       {"right aim ray", right_aim + 0.2 * along_x, ray_red},
                       // The palm joint sits at the hand's pose.
                       {"left palm", left_palm, left_hand},
                       {"right palm", right_palm, right_hand},
                       {"device A", devices[0], device_yellow},
                       {"device B", devices[1], device_yellow},
                       {"device C", devices[2], device_yellow},
                   });
    EXPECT_EQ(frame_output(result).size(), 5u) << result.out;  // the device list's lines only
}

}  // namespace
