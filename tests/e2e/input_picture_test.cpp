// Pictures of the input objects, read from the runtime's captures and judged
// whole against the scene model: hand boxes, aim rays, velocity bars, joints
// and device cubes where the scene puts them, beside the spinning cubes.
#include "harness.h"
#include "input_support.h"
#include "pictures.h"
#include "scene_model.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::json;
using e2e::pose_json;
using e2e::vector_json;
using namespace input_e2e;
namespace sm = scene_model;
using sm::quat;
using sm::vec3;

// A turn about +y by degrees (positive turns -z towards -x).
quat yaw(double degrees)
{
    return sm::axis_turn({0, 1, 0}, degrees);
}

// A turn about +z, the axis the views look along: an eighth of a turn shows
// a cube facing the views as a diamond.
quat roll(double degrees)
{
    return sm::axis_turn({0, 0, 1}, degrees);
}

// ---------------------------------------------------------------- the views

// Square pixels on a 2:1 image, 90 degrees across. View 1 stands to the
// right of view 0 and is turned a little, so that each view is seen to use
// its own pose.
const std::array<sm::eye, 2> eyes = {
    sm::eye{{0.0, 1.0, 0.0}, sm::no_turn, -std::atan(1.0), std::atan(1.0), std::atan(0.5), -std::atan(0.5), 1024, 512},
    sm::eye{{0.1, 1.0, 0.0}, yaw(0.05 * 180 / M_PI), -std::atan(1.0), std::atan(1.0), std::atan(0.5), -std::atan(0.5),
            1024, 512}};

constexpr int captured_frame = 2;

// A three-frame session on the two views above, captured at frame 2.
e2e::run_result run_picture(json frames, std::vector<std::string> args, int frame_count = 3, json captured = {2})
{
    return e2e::run({.args = std::move(args),
                     .scenario = e2e::picture_session(eyes, frame_count, std::move(captured), {{"frames", std::move(frames)}}),
                     .capture = true});
}

using minimums = std::vector<std::pair<std::string, size_t>>;

// Both views of a frame show the spinning cubes at that frame's display time
// and the given objects, drawn after them.
void expect_views(const e2e::run_result& result, int frame, const std::vector<sm::object>& objects,
                  const minimums& at_least)
{
    sm::scene scene{sm::spinning_cubes(sm::spin_degrees(e2e::display_time_of(result, frame)))};
    scene.objects.insert(scene.objects.end(), objects.begin(), objects.end());
    for (int view = 0; view < 2; view++) {
        const e2e::image picture = e2e::capture_of(result, frame, "view" + std::to_string(view));
        EXPECT_TRUE(sm::matches(e2e::pixels_of(picture), scene, eyes[static_cast<size_t>(view)], sm::gradient_tolerance,
                                at_least))
            << "frame " << frame << ", view " << view;
    }
}

// ---------------------------------------------------------------- controllers

TEST(InputPicture, HandBoxAimRayAndVelocityBars)
{
    // Left: a box turned to lie along x, an aim ray turned to point along +x,
    // and a velocity bar drawn after the ray. Right: a box along z, no aim,
    // and a velocity bar in the hand's colour. The left bar is all but level
    // with the views, so its 2.5 mm show as they are: its middle a third of a
    // pixel below a row boundary, so that it covers three rows, a bar half as
    // thick one and one twice as thick five.
    const vec3 left_grip{-0.25, 0.9997, -0.5};
    const vec3 left_velocity{0.8, 0.0, 0.0};  // a bar of 0.4 m along +x
    const vec3 aim{-0.5, 1.15, -0.75};
    const vec3 right_grip{0.1, 0.85, -0.5};
    const vec3 right_velocity{0.6, 0.0, 0.0};
    json frames = {{{"actions",
                     {{"handpose",
                       {{"left", {{"pose", pose_json(left_grip, yaw(90))}, {"linear_velocity", vector_json(left_velocity)}}},
                        {"right", {{"pose", pose_json(right_grip)}, {"linear_velocity", vector_json(right_velocity)}}}}},
                      {"aim", {{"left", {{"pose", pose_json(aim, yaw(-90))}}}}}}}}};
    const sm::object left_box = sm::hand_cube("left hand box", left_grip, yaw(90), sm::left_hand_color);
    const sm::object ray = sm::aim_ray("left aim ray", aim, yaw(-90));
    const sm::object right_box = sm::hand_cube("right hand box", right_grip, sm::no_turn, sm::right_hand_color);

    e2e::run_result result = run_picture(frames, {"--velocities"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    // Half a second of the velocity, from the grip: in the ray's red after
    // the ray, in the hand's colour without one.
    expect_views(result, captured_frame,
                 {left_box, ray, sm::velocity_bar("left velocity bar", left_grip, left_velocity, sm::ray_color), right_box,
                  sm::velocity_bar("right velocity bar", right_grip, right_velocity, sm::right_hand_color)},
                 {{"left hand box", 1000},
                  {"left aim ray", 500},
                  {"left velocity bar", 100},
                  {"right hand box", 200},
                  {"right velocity bar", 100},
                  {"background", 100000}});
    // Only the right hand lacks an aim pose; the line comes once per view of
    // each frame after the first, which runs before the session is focused.
    EXPECT_EQ(frame_output(result), per_view({"Hand location 1 valid but not aim location"}, 4));

    // Without the option the poses carry no velocity and no bar is drawn.
    e2e::run_result without = run_picture(frames, {});
    ASSERT_EQ(without.exit_status, 0) << without.describe();
    expect_views(without, captured_frame, {left_box, ray, right_box},
                 {{"left hand box", 1000}, {"left aim ray", 500}, {"right hand box", 200}});
}

TEST(InputPicture, HandBoxLeavesWithAnInactivePoseAndComesBack)
{
    const vec3 grip{0.0, 1.0, -0.5};
    json active = {{"handpose", {{"left", {{"pose", pose_json(grip)}}}}}};
    json inactive = {{"handpose", {{"left", {{"active", false}}}}}};
    json frames = {{{"from", 0}, {"to", 1}, {"actions", active}},
                   {{"frame", 2}, {"actions", inactive}},
                   {{"frame", 3}, {"actions", active}}};
    e2e::run_result result = run_picture(frames, {}, 4, {1, 2, 3});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    const sm::object box = sm::hand_cube("box", grip, sm::no_turn, sm::left_hand_color);
    expect_views(result, 1, {box}, {{"box", 200}});
    expect_views(result, 2, {}, {{"background", 100000}});
    expect_views(result, 3, {box}, {{"box", 200}});
}

// ---------------------------------------------------------------- joints

// One hand whose joints are all invalid but the ones given.
json hand_with_joints(json joints)
{
    return {{"location_flags", 0}, {"joints", std::move(joints)}};
}

json joint(vec3 position, double radius, quat orientation = sm::no_turn)
{
    return {{"pose", pose_json(position, orientation)}, {"radius", radius}, {"location_flags", 15}};
}

TEST(InputPicture, JointsAreCubesOfTheirRadiiWithVelocityBarsUnderTheOption)
{
    const vec3 wrist{-0.2, 1.0, -0.5};
    const vec3 index_tip{0.2, 1.0, -0.5};
    const vec3 right_joint{0.1, 0.8, -0.5};
    // Straight up: parallel to the look-at's up vector, the bar must still
    // start at its joint.
    const vec3 wrist_velocity{0.0, 0.4, 0.0};
    const vec3 right_velocity{0.5, 0.0, 0.0};
    json moving_wrist = joint(wrist, 0.04, roll(45));
    moving_wrist["linear_velocity"] = vector_json(wrist_velocity);
    json moving_right = joint(right_joint, 0.03);
    moving_right["linear_velocity"] = vector_json(right_velocity);
    json frames = {{{"hands",
                     {{"left", hand_with_joints({{"1", moving_wrist}, {"10", joint(index_tip, 0.02)}})},
                      {"right", hand_with_joints({{"12", moving_right}})}}}}};
    // Edge = radius; the wrist's cube is turned to a diamond.
    const sm::object wrist_cube = sm::joint_cube("left wrist", wrist, roll(45), 0.04, sm::left_hand_color);
    const sm::object tip_cube = sm::joint_cube("left index tip", index_tip, sm::no_turn, 0.02, sm::left_hand_color);
    const sm::object right_cube = sm::joint_cube("right joint", right_joint, sm::no_turn, 0.03, sm::right_hand_color);

    e2e::run_result with_velocities = run_picture(frames, {"--jointvelocities"});
    ASSERT_EQ(with_velocities.exit_status, 0) << with_velocities.describe();
    // Each joint's bar, half a second of its velocity, follows its cube.
    expect_views(with_velocities, captured_frame,
                 {wrist_cube, sm::velocity_bar("wrist bar", wrist, wrist_velocity, sm::left_hand_color), tip_cube,
                  right_cube, sm::velocity_bar("right joint bar", right_joint, right_velocity, sm::right_hand_color)},
                 {{"left wrist", 300},
                  {"wrist bar", 100},
                  {"left index tip", 100},
                  {"right joint", 200},
                  {"right joint bar", 100}});
    // The tip has no valid velocity: once per view, every frame.
    EXPECT_EQ(frame_output(with_velocities), per_view({"Joint velocities 10 invalid"}, 6));

    e2e::run_result without = run_picture(frames, {});
    ASSERT_EQ(without.exit_status, 0) << without.describe();
    expect_views(without, captured_frame, {wrist_cube, tip_cube, right_cube},
                 {{"left wrist", 300}, {"left index tip", 100}, {"right joint", 200}});
    EXPECT_EQ(frame_output(without), std::vector<std::string>{});
}

// ---------------------------------------------------------------- devices

json device_at(uint64_t id, const std::string& name, const std::string& serial, vec3 position, bool can_create_space = true,
               quat orientation = sm::no_turn)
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
    const vec3 lower_case{0.0, 1.15, -0.5};
    // Nothing is drawn for a device named HMD, one with an HMD serial, or one
    // without a space; the lower-case name is not HMD.
    json devices = {device_at(1, "Tracker", "T-1", tracker, true, roll(45)),
                    device_at(2, "Scripted HMD", "X-2", {0.0, 1.0, -0.5}),
                    device_at(3, "Puck", "HMD-3", {0.2, 1.0, -0.5}), device_at(4, "Base", "B-4", {-0.2, 0.85, -0.5}, false),
                    device_at(5, "hmd puck", "h-5", lower_case)};
    e2e::run_result result = run_picture({{{"xdevs", {{"generation", 1}, {"devices", devices}}}}}, {"-x"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    expect_views(result, captured_frame,
                 {sm::device_cube("tracker", tracker, roll(45)), sm::device_cube("lower-case hmd", lower_case, sm::no_turn)},
                 {{"tracker", 1000}, {"lower-case hmd", 1000}, {"background", 100000}});
}

// ---------------------------------------------------------------- everything at once

// A tracked hand of all 26 joints in rows of six from the palm (joint 0),
// spreading away from the middle, 1 cm cubes.
std::vector<vec3> joint_positions(vec3 palm, double side)
{
    std::vector<vec3> positions;
    for (int j = 0; j < 26; j++)
        positions.push_back(palm + vec3{side * 0.025 * (j % 6), 0.0, -0.025 * (j / 6)});
    return positions;
}

json tracked_hand(const std::vector<vec3>& positions)
{
    json joints = json::object();
    for (size_t j = 0; j < positions.size(); j++)
        joints[std::to_string(j)] = joint(positions[j], 0.01);
    return hand_with_joints(joints);
}

TEST(InputPicture, TwoControllersTwoTrackedHandsAndThreeDevicesAreAllDrawn)
{
    const vec3 left_grip{-0.3, 1.05, -0.6};
    const vec3 right_grip{0.3, 1.05, -0.6};
    const vec3 left_aim{-0.15, 1.15, -0.5};
    const vec3 right_aim{0.15, 1.15, -0.5};
    const std::vector<vec3> left_joints = joint_positions({-0.25, 0.85, -0.5}, -1);
    const std::vector<vec3> right_joints = joint_positions({0.25, 0.85, -0.5}, 1);
    const vec3 devices[3] = {{-0.1, 0.95, -0.7}, {0.0, 0.95, -0.7}, {0.1, 0.95, -0.7}};
    json frames = {{{"actions",
                     {{"handpose", {{"left", {{"pose", pose_json(left_grip)}}}, {"right", {{"pose", pose_json(right_grip)}}}}},
                      // The rays point outwards, away from each other.
                      {"aim",
                       {{"left", {{"pose", pose_json(left_aim, yaw(90))}}},
                        {"right", {{"pose", pose_json(right_aim, yaw(-90))}}}}}}},
                    {"hands", {{"left", tracked_hand(left_joints)}, {"right", tracked_hand(right_joints)}}},
                    {"xdevs",
                     {{"generation", 1},
                      {"devices",
                       {device_at(11, "Tracker A", "A-11", devices[0]), device_at(12, "Tracker B", "B-12", devices[1]),
                        device_at(13, "Tracker C", "C-13", devices[2])}}}}}};
    e2e::run_result result = run_picture(frames, {"-x"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    // Each hand's joints, box and ray, the left hand first; then the devices.
    std::vector<sm::object> objects;
    for (const vec3& position : left_joints)
        objects.push_back(sm::joint_cube("left joint", position, sm::no_turn, 0.01, sm::left_hand_color));
    objects.push_back(sm::hand_cube("left controller", left_grip, sm::no_turn, sm::left_hand_color));
    objects.push_back(sm::aim_ray("left aim ray", left_aim, yaw(90)));
    for (const vec3& position : right_joints)
        objects.push_back(sm::joint_cube("right joint", position, sm::no_turn, 0.01, sm::right_hand_color));
    objects.push_back(sm::hand_cube("right controller", right_grip, sm::no_turn, sm::right_hand_color));
    objects.push_back(sm::aim_ray("right aim ray", right_aim, yaw(-90)));
    const char* device_names[3] = {"device A", "device B", "device C"};
    for (size_t d = 0; d < 3; d++)
        objects.push_back(sm::device_cube(device_names[d], devices[d], sm::no_turn));
    expect_views(result, captured_frame, objects,
                 {{"left joint", 26 * 40},
                  {"right joint", 26 * 40},
                  {"left controller", 200},
                  {"right controller", 200},
                  {"left aim ray", 500},
                  {"right aim ray", 500},
                  {"device A", 500},
                  {"device B", 500},
                  {"device C", 500}});
    EXPECT_EQ(frame_output(result).size(), 5u) << result.out;  // the device list's lines only
}

}  // namespace
