// Device spaces under -x on the scripted runtime: the generation compared
// every frame, re-enumeration at a change, nodes and spaces kept, created
// and destroyed, and the failures that end the program.
#include "expected_output.h"
#include "harness.h"
#include "input_support.h"
#include "pictures.h"
#include "scene_model.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace input_e2e;
namespace sm = scene_model;

// Builds one entry of a scenario's device list. The serial is what lets the program recognise a
// device after a change, as the test with two equal serials shows; id and name may differ between
// lists. With can_create_space false the program still makes a node but requests no space.
json device(uint64_t id, const std::string& name, const std::string& serial, bool can_create_space = true)
{
    return {{"id", id}, {"name", name}, {"serial", serial}, {"can_create_space", can_create_space}};
}

// These three repeat the names, serials and ids the runtime lists when a scenario gives no devices
// of its own. A later list made of them is therefore matched against the default one, and each
// device is kept instead of being created again.
const json hmd = device(1, "Scripted HMD", "scripted-hmd-0");
const json left_controller = device(2, "Scripted Left Controller", "scripted-left-0");
const json right_controller = device(3, "Scripted Right Controller", "scripted-right-0");

// The runtime's device list from frame `from` on.
json devices_from(int from, uint64_t generation, json devices)
{
    // The entry holds until a later one replaces it, so a test states only the frames at which the
    // list changes. The program looks at the generation alone to decide on a new enumeration, so a
    // new device list needs a new number to be noticed.
    return {{"from", from}, {"xdevs", {{"generation", generation}, {"devices", std::move(devices)}}}};
}

// A left throttle of 0.5 on the given frame: its line follows the device
// lines of that frame, also the ones that end without a line break.
json throttle_at(int frame)
{
    // Unlike a device list this applies to a single frame, given under "frame" and not "from".
    // Tests use it in frames that keep devices, because the "Keeping xdev" text has no line break
    // and would otherwise run into whatever is printed next.
    return {{"frame", frame}, {"actions", {{"accelerate", {{"left", {{"value", 0.5}}}}}}}};
}

// The printed form of the 0.5 that throttle_at sets; the two must change together.
constexpr const char* throttle_line = "Throttle value 0: changed 0: 0.500000";

e2e::run_result run_devices(json frames, int frame_count, std::string fault = {})
{
    // The fault text has the form function@N=RESULT, where N counts the calls of that function
    // from 1. An empty text injects nothing.
    return e2e::run({.args = {"-x"}, .scenario = short_session(frame_count, {{"frames", std::move(frames)}}), .fault = std::move(fault)});
}

// The space created for a device id, or 0.
uint64_t device_space(const e2e::run_result& result, uint64_t id)
{
    // Only a successful creation counts, and the first one for the id wins. A kept device is
    // listed under the id its space was created with, so a device that took over an older node
    // under a new id gives 0 here.
    for (const json& call : result.calls("xrCreateXDevSpaceMNDX")) {
        if (call["id"] == id && call["result"] == "XR_SUCCESS")
            return call["handle"].get<uint64_t>();
    }
    return 0;
}

// How often the renderer located each space in the given frame.
int locations_in_frame(const e2e::run_result& result, uint64_t space, int64_t frame)
{
    // The result is 2 for a space that is drawn, one location for each of the two views, and 0 for
    // one that is not. A space of 0 from device_space matches no real handle, so a missing space
    // shows as a count of 0.
    int count = 0;
    for (const framed_call& call : calls_in_frames(result, "xrLocateSpace"))
        count += call.frame == frame && call.call["space"] == space ? 1 : 0;
    return count;
}

// Runs on the runtime's own device list, with no frame entries, and checks output, call order,
// handles and locations in turn. The five expected lines all belong to frame 0; frames 1 to 3 find
// the generation unchanged and print nothing.
TEST(Xdev, FirstGenerationEnumeratesEveryDeviceAndLaterFramesOnlyCompare)
{
    e2e::run_result result = run_devices(json::array(), 4);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    // The device-space record is chained first, so its line comes first.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"\tPosition Tracking   : 1", "\txdev space          : 1",
                                                 "\tHand Tracking       : 1", "Runtime supports 1 view configurations"}));
    EXPECT_EQ(frame_output(result), (std::vector<std::string>{
                                        "xdev list generation changed: 0 -> 1",
                                        "enumerated 3 devices",
                                        "\tnew xdev: Scripted HMD [scripted-hmd-0], can create space: 1",
                                        "\tnew xdev: Scripted Left Controller [scripted-left-0], can create space: 1",
                                        "\tnew xdev: Scripted Right Controller [scripted-right-0], can create space: 1",
                                    }));

    // Each frame: the list is made, compared and destroyed between the wait
    // and the views.
    std::vector<json> calls = calls_among(result, {"xrWaitFrame", "xrCreateXDevListMNDX", "xrGetXDevListGenerationNumberMNDX",
                                                   "xrEnumerateXDevsMNDX", "xrDestroyXDevListMNDX", "xrLocateViews"});
    // Reduced to the names, the calls can be compared as one sequence, which fixes both their
    // order and their number per frame.
    std::vector<std::string> order;
    for (const json& call : calls)
        order.push_back(call["call"]);
    // Frame 0 has xrEnumerateXDevsMNDX twice, once for the count and once for the ids. The loop
    // below adds the later frames without it, since an equal generation skips the enumeration.
    std::vector<std::string> expected = {"xrWaitFrame",          "xrCreateXDevListMNDX", "xrGetXDevListGenerationNumberMNDX",
                                         "xrEnumerateXDevsMNDX", "xrEnumerateXDevsMNDX", "xrDestroyXDevListMNDX",
                                         "xrLocateViews"};
    for (int frame = 1; frame < 4; frame++) {
        for (const char* call : {"xrWaitFrame", "xrCreateXDevListMNDX", "xrGetXDevListGenerationNumberMNDX",
                                 "xrDestroyXDevListMNDX", "xrLocateViews"})
            expected.push_back(call);
    }
    EXPECT_EQ(order, expected);

    // One list is made per frame, so index i means frame i in all three vectors. Comparing the
    // handles shows that each frame queries and destroys the list it has just made, not one left
    // from an earlier frame.
    std::vector<json> lists = result.calls("xrCreateXDevListMNDX");
    std::vector<json> generations = result.calls("xrGetXDevListGenerationNumberMNDX");
    std::vector<json> destroyed = result.calls("xrDestroyXDevListMNDX");
    ASSERT_EQ(lists.size(), 4u);
    ASSERT_EQ(generations.size(), 4u);
    ASSERT_EQ(destroyed.size(), 4u);
    for (size_t i = 0; i < lists.size(); i++) {
        EXPECT_EQ(generations[i]["xdevList"], lists[i]["handle"]);
        EXPECT_EQ(destroyed[i]["xdevList"], lists[i]["handle"]);
        EXPECT_EQ(destroyed[i]["result"], "XR_SUCCESS");
    }
    // The usual OpenXR two-call pattern: capacity 0 asks how many devices there are, then the
    // buffer is passed with exactly that count, 3.
    std::vector<json> enumerations = result.calls("xrEnumerateXDevsMNDX");
    EXPECT_EQ(enumerations[0]["capacity"], 0);
    EXPECT_EQ(enumerations[1]["capacity"], 3);

    // No rotation, as a quaternion in x, y, z, w order, and no shift: the space sits at the
    // device's own origin.
    const json identity = {{"orientation", {0.0, 0.0, 0.0, 1.0}}, {"position", {0.0, 0.0, 0.0}}};
    std::vector<framed_call> spaces = calls_in_frames(result, "xrCreateXDevSpaceMNDX");
    // Stops here on a wrong count, as the loop relies on space i belonging to device id i + 1.
    ASSERT_EQ(spaces.size(), 3u);
    for (size_t i = 0; i < spaces.size(); i++) {
        EXPECT_EQ(spaces[i].frame, 0);
        EXPECT_EQ(spaces[i].call["id"], i + 1);
        // The spaces come from the list of frame 0, which is destroyed in that same frame. They
        // are still located in frames 1 to 3, so a space has to outlive the list it was created
        // from.
        EXPECT_EQ(spaces[i].call["xdevList"], lists[0]["handle"]);
        EXPECT_EQ(spaces[i].call["offset"], identity);
    }
    // Covers the whole run, its exit included: spaces are destroyed one by one only when their
    // device vanishes.
    EXPECT_TRUE(result.calls("xrDestroySpace").empty());
    // Every device space is located in the play space once per view and frame.
    for (uint64_t id : {1, 2, 3}) {
        for (int64_t frame = 0; frame < 4; frame++)
            EXPECT_EQ(locations_in_frame(result, device_space(result, id), frame), 2) << id << " " << frame;
    }
}

// The program starts from generation 0, so a runtime that reports 0 looks unchanged and its device
// stays unseen in frames 0 and 1. The jump from 0 to 5 shows that any difference counts, not only
// a step of one.
TEST(Xdev, GenerationZeroEnumeratesNothingUntilItChanges)
{
    json frames = {devices_from(0, 0, {hmd}), devices_from(2, 5, {hmd})};
    e2e::run_result result = run_devices(frames, 4);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(frame_output(result), (std::vector<std::string>{"xdev list generation changed: 0 -> 5", "enumerated 1 devices",
                                                              "\tnew xdev: Scripted HMD [scripted-hmd-0], can create space: 1"}));
    // Both entries belong to one enumeration in frame 2, the count call and the fill call. Frame 3
    // reads 5 again and adds none.
    EXPECT_EQ(frames_of(calls_in_frames(result, "xrEnumerateXDevsMNDX")), (std::vector<int64_t>{2, 2}));
}

TEST(Xdev, DevicesStillPresentKeepTheirNodesAndSpaces)
{
    // Frames 0 and 1 run on the runtime's own list with generation 1. Frame 2 then brings the same
    // three devices under generation 2, so only the number changes.
    json frames = {devices_from(2, 2, {hmd, left_controller, right_controller}), throttle_at(2)};
    e2e::run_result result = run_devices(frames, 4);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    std::vector<std::string> lines = frame_output(result);
    // Five lines from the first enumeration and three from the second. The three "Keeping" texts
    // and the throttle line share one line, as nothing breaks it before the throttle line ends.
    ASSERT_EQ(lines.size(), 8u) << result.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{
                  "xdev list generation changed: 1 -> 2",
                  "enumerated 3 devices",
                  std::string("Keeping xdev Scripted HMD [scripted-hmd-0] alive") +
                      "Keeping xdev Scripted Left Controller [scripted-left-0] alive" +
                      "Keeping xdev Scripted Right Controller [scripted-right-0] alive" + throttle_line,
              }));
    EXPECT_EQ(frames_of(calls_in_frames(result, "xrCreateXDevSpaceMNDX")), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_TRUE(result.calls("xrDestroySpace").empty());
    // Properties are read again for every listed device at a change, also for those that are kept:
    // the serial is part of them, and without it no old node could be found.
    EXPECT_EQ(frames_of(calls_in_frames(result, "xrGetXDevPropertiesMNDX")), (std::vector<int64_t>{0, 0, 0, 2, 2, 2}));
    // Frame 3 comes after the change, and the handles looked up here were created in frame 0. Two
    // locations each show that the old spaces are still the ones in use.
    for (uint64_t id : {1, 2, 3})
        EXPECT_EQ(locations_in_frame(result, device_space(result, id), 3), 2) << id;
}

// The left controller leaves at frame 2 and an unknown tracker arrives at frame 4, so one run
// covers both a removal and an addition next to two devices that stay.
TEST(Xdev, VanishedDeviceIsDestroyedWithItsSpaceAndANewOneGetsANode)
{
    json tracker = device(7, "Tracker", "T-7");
    json frames = {devices_from(2, 2, {hmd, right_controller}), devices_from(4, 3, {hmd, right_controller, tracker}),
                   throttle_at(2), throttle_at(4)};
    e2e::run_result result = run_devices(frames, 6);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    std::vector<std::string> lines = frame_output(result);
    // Five lines from frame 0, three from frame 2 and four from frame 4. Frame 4 has one more
    // because the line of a new device does end with a break, which puts the throttle text on a
    // line of its own.
    ASSERT_EQ(lines.size(), 12u) << result.out;
    const std::string kept =
        "Keeping xdev Scripted HMD [scripted-hmd-0] aliveKeeping xdev Scripted Right Controller [scripted-right-0] alive";
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{"xdev list generation changed: 1 -> 2", "enumerated 2 devices", kept + throttle_line,
                                        "xdev list generation changed: 2 -> 3", "enumerated 3 devices",
                                        kept + "\tnew xdev: Tracker [T-7], can create space: 1", throttle_line}));

    // The space is found by the id from frame 0; the destroy call is then checked against that
    // same handle.
    uint64_t left_space = device_space(result, 2);
    std::vector<framed_call> destroyed = calls_in_frames(result, "xrDestroySpace");
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].frame, 2);
    EXPECT_EQ(destroyed[0].call["space"], left_space);
    // Destroyed before this update's list.
    std::vector<json> order = calls_among(result, {"xrDestroySpace", "xrDestroyXDevListMNDX"});
    ASSERT_GE(order.size(), 4u);
    // Frames 0 and 1 each destroy one list, which takes indexes 0 and 1. In frame 2 the vanished
    // device's space goes at index 2 and the list follows at index 3.
    EXPECT_EQ(order[2]["call"], "xrDestroySpace");
    EXPECT_EQ(order[3]["call"], "xrDestroyXDevListMNDX");

    EXPECT_EQ(frames_of(calls_in_frames(result, "xrCreateXDevSpaceMNDX")), (std::vector<int64_t>{0, 0, 0, 4}));
    EXPECT_EQ(locations_in_frame(result, left_space, 1), 2);
    // The refresh runs before the views are located, so the space is already out of use in the
    // frame that drops the device. The count of 2 for frame 1 proves that the handle is a real one
    // and that this 0 means something.
    EXPECT_EQ(locations_in_frame(result, left_space, 2), 0);
    // An added device is located in the very frame that announces it.
    EXPECT_EQ(locations_in_frame(result, device_space(result, 7), 4), 2);
    EXPECT_EQ(locations_in_frame(result, device_space(result, 3), 5), 2);
}

// Walks through four generations: both devices new, both kept, the base station gone, then nothing
// left. Frames 2 and 3 have a throttle entry to end their "Keeping" line; frame 4 keeps nothing
// and needs none.
TEST(Xdev, DeviceThatCannotHaveASpaceGetsANodeWithoutOneAndAnEmptyListDropsEveryNode)
{
    json fixed = device(5, "Base Station", "BS-5", false);
    json puck = device(6, "Puck", "P-6");
    json frames = {devices_from(0, 1, {fixed, puck}), devices_from(2, 2, {fixed, puck}), devices_from(3, 3, {puck}),
                   devices_from(4, 4, json::array()), throttle_at(2), throttle_at(3)};
    e2e::run_result result = run_devices(frames, 5);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(frame_output(result),
              (std::vector<std::string>{
                  "xdev list generation changed: 0 -> 1", "enumerated 2 devices",
                  "\tnew xdev: Base Station [BS-5], can create space: 0", "\tnew xdev: Puck [P-6], can create space: 1",
                  "xdev list generation changed: 1 -> 2", "enumerated 2 devices",
                  std::string("Keeping xdev Base Station [BS-5] aliveKeeping xdev Puck [P-6] alive") + throttle_line,
                  "xdev list generation changed: 2 -> 3", "enumerated 1 devices",
                  std::string("Keeping xdev Puck [P-6] alive") + throttle_line,
                  "xdev list generation changed: 3 -> 4", "enumerated 0 devices"}));
    std::vector<json> spaces = result.calls("xrCreateXDevSpaceMNDX");
    // Two devices but one space: the base station reports that it cannot have one, and no creation
    // is even tried for it.
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0]["id"], 6);
    // Only the puck is located, up to the empty list; the base station's
    // node goes without a space to destroy.
    std::vector<json> located = result.calls("xrLocateSpace");
    // The puck is located in frames 0 to 3, twice per frame: 4 times 2 is 8. Frame 4 adds none.
    EXPECT_EQ(located.size(), 8u);
    for (const json& call : located)
        EXPECT_EQ(call["space"], spaces[0]["handle"]);
    std::vector<framed_call> destroyed = calls_in_frames(result, "xrDestroySpace");
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].frame, 4);
    EXPECT_EQ(destroyed[0].call["space"], spaces[0]["handle"]);
}

// Two devices are listed, one of them without a valid orientation. The first case draws only the
// other; the second makes the locate calls fail and draws neither. The picture shows the
// difference, as the printed lines are the same in both cases.
TEST(Xdev, DeviceThatIsNotLocatedIsNotDrawnAndNothingIsSaid)
{
    // Both views look along -z from the same point with a 90 degree field.
    const sm::eye eye{{0.0, 1.6, 0.0}, sm::no_turn, -0.785398, 0.785398, 0.785398, -0.785398, 128, 128};
    json unoriented = device(8, "Tracker", "T-8");
    // Straight ahead of the eye at half a metre, so a cube drawn here by mistake would appear in
    // the middle of the picture.
    unoriented["pose"] = {{"position", {0.0, 1.6, -0.5}}};
    // The sum of XR_SPACE_LOCATION_POSITION_VALID_BIT (2) and
    // XR_SPACE_LOCATION_POSITION_TRACKED_BIT (8); the bit for a valid orientation is 1 and is
    // missing.
    unoriented["location_flags"] = 10;  // position valid and tracked, orientation not valid
    json drawn = device(9, "Tracker", "T-9");
    // At a distance of 0.5, a shift of 0.25 to the right lies halfway from the centre to the edge
    // of a 90 degree view, near column 96 of 128. That keeps it apart from the place of the
    // unoriented device.
    drawn["pose"] = {{"position", {0.25, 1.6, -0.5}}};
    const std::vector<std::string> device_lines = {"xdev list generation changed: 0 -> 1", "enumerated 2 devices",
                                                   "\tnew xdev: Tracker [T-8], can create space: 1",
                                                   "\tnew xdev: Tracker [T-9], can create space: 1"};
    struct location_case {
        const char* what;
        json faults;
        bool located_drawn;  // the device with a valid orientation gets its cube
    };
    // A location that fails is not to be trusted, even with every flag set
    // in it: the runtime here writes the location and then fails the call.
    const location_case cases[] = {
        {"no valid orientation", json::array(), true},
        {"failed location", {{{"function", "xrLocateSpace"}, {"after_work", true}}}, false},
    };
    for (const location_case& c : cases) {
        json scenario = e2e::picture_session({eye, eye}, 2, {1},
                                             {{"frames", {devices_from(0, 1, {unoriented, drawn})}}, {"faults", c.faults}});
        e2e::run_result result = e2e::run({.args = {"-x"}, .scenario = scenario, .capture = true});
        // A failed location must not end the program, so both cases have to finish their two
        // frames.
        ASSERT_TRUE(ran_to_the_end(result, 2)) << c.what;
        EXPECT_EQ(frame_output(result), device_lines) << c.what;

        std::vector<json> located = result.calls("xrLocateSpace");
        // Two devices, two views and two frames make 8 calls. A device without a valid orientation
        // is still asked for each time; it is only left undrawn.
        ASSERT_EQ(located.size(), 8u) << c.what << result.describe();
        EXPECT_EQ(located[0]["space"], device_space(result, 9));  // the device enumerated last comes first
        EXPECT_EQ(located[1]["space"], device_space(result, 8));
        EXPECT_EQ(located[1]["locationFlags"], 10);
        // Only the located device's cube beside the spinning cubes, or not even that.
        sm::scene scene{sm::spinning_cubes(sm::spin_degrees(e2e::display_time_of(result, 1)))};
        // The model holds the device cube only where it should be visible, so a cube too many in
        // the picture fails the match just like a missing one.
        if (c.located_drawn)
            scene.objects.push_back(sm::device_cube("located device", {0.25, 1.6, -0.5}, sm::no_turn));
        for (int view = 0; view < 2; view++) {
            const e2e::image picture = e2e::capture_of(result, 1, "view" + std::to_string(view));
            EXPECT_TRUE(sm::matches(e2e::pixels_of(picture), scene, eye, sm::gradient_tolerance,
                                    {{"located device", c.located_drawn ? 30u : 0u}, {"background", 5000}}))
                << c.what << ", view " << view;
        }
    }
}

// After the change neither id nor name matches the old device, only the serial P-1, and two
// devices carry it. An old node can be taken over once, so Puck A gets it and Puck B is treated as
// new.
TEST(Xdev, TwoDevicesWithOneSerialFirstTakesTheOldNodeSecondGetsANewOne)
{
    json frames = {devices_from(0, 1, {device(1, "Puck", "P-1")}),
                   devices_from(2, 2, {device(4, "Puck A", "P-1"), device(5, "Puck B", "P-1")}), throttle_at(2)};
    e2e::run_result result = run_devices(frames, 4);
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    std::vector<std::string> lines = frame_output(result);
    // Three lines for the single device of frame 0 and four for frame 2. Puck B's line begins
    // right behind the "Keeping" text and ends with a break, so the throttle line stands alone at
    // index 6.
    ASSERT_EQ(lines.size(), 7u) << result.out;
    EXPECT_EQ(lines[5], "Keeping xdev Puck A [P-1] alive\tnew xdev: Puck B [P-1], can create space: 1");
    EXPECT_EQ(lines[6], throttle_line);

    std::vector<framed_call> spaces = calls_in_frames(result, "xrCreateXDevSpaceMNDX");
    ASSERT_EQ(spaces.size(), 2u);
    // Id 4 never appears among the creations: Puck A goes on with the space made for id 1, which
    // is why that id is used to look it up below.
    EXPECT_EQ(spaces[0].call["id"], 1);
    EXPECT_EQ(spaces[1].call["id"], 5);
    EXPECT_EQ(spaces[1].frame, 2);
    EXPECT_TRUE(result.calls("xrDestroySpace").empty());
    // Both nodes are drawn from then on: the kept space and the new one.
    EXPECT_EQ(locations_in_frame(result, device_space(result, 1), 3), 2);
    EXPECT_EQ(locations_in_frame(result, device_space(result, 5), 3), 2);
}

// A failure inside the refresh: its message is the last line, the frame is
// never ended and the process ends with status 1 without the cleanup.
struct refresh_failure {
    // The fault as run_devices takes it; it also names the case in test output.
    const char* fault;
    std::vector<std::string> lines;  // what the failing frames print
    // Frames completed before the failure: 0 when the first refresh fails, 2 when the one at the
    // change in frame 2 does.
    int64_t ended_frames;
    // Includes the failing frame's own list if the failure comes after its generation was read. A
    // failure in frame 2 past that point gives 3, for frames 0, 1 and 2.
    size_t destroyed_lists;
    // Spaces of old devices that the failing refresh had not yet taken over; 0 for failures
    // outside such a takeover.
    size_t destroyed_spaces;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of refresh_failure.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const refresh_failure& c, std::ostream* os)
{
    *os << c.fault;
}

class XdevFailure : public testing::TestWithParam<refresh_failure> {};

// Every case uses the same scenario, with a generation change at frame 2, so a fault can hit
// either the first enumeration or the takeover of known devices. Which one it hits depends only on
// the call number in the fault.
TEST_P(XdevFailure, EndsTheProgramWithStatusOne)
{
    const refresh_failure& c = GetParam();
    json frames = {devices_from(2, 2, {hmd, left_controller, right_controller})};
    e2e::run_result result = run_devices(frames, 4, c.fault);
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    EXPECT_EQ(frame_output(result), c.lines);
    EXPECT_FALSE(result.out.ends_with("Cleaned up!\n"));
    EXPECT_EQ(ended_frames(result), c.ended_frames);
    EXPECT_EQ(result.calls("xrDestroyXDevListMNDX").size(), c.destroyed_lists);
    EXPECT_EQ(result.calls("xrDestroySpace").size(), c.destroyed_spaces);
    // The early end skips the teardown, so the instance is never destroyed; together with the
    // missing "Cleaned up!" this tells it from a normal exit.
    EXPECT_TRUE(result.calls("xrDestroyInstance").empty());
}

// What frame 0 prints for the runtime's own three devices. It must stay above refresh_failures,
// whose initialiser reads it through after_first; objects in one source file are initialised in
// the order of their definitions.
const std::vector<std::string> first_enumeration = {
    "xdev list generation changed: 0 -> 1",
    "enumerated 3 devices",
    "\tnew xdev: Scripted HMD [scripted-hmd-0], can create space: 1",
    "\tnew xdev: Scripted Left Controller [scripted-left-0], can create space: 1",
    "\tnew xdev: Scripted Right Controller [scripted-right-0], can create space: 1",
};

// Puts the lines of frame 0 before those of a later failure, as frame_output returns the lines of
// all frames together.
std::vector<std::string> after_first(std::vector<std::string> lines)
{
    std::vector<std::string> all = first_enumeration;
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// Call numbers run on across frames. Properties are read three times in frame 0, so call 4 is the
// first device in frame 2 and call 6 the third. At call 4 nothing has been taken over and all
// three old spaces are destroyed; at call 6 two devices are already kept and only the right
// controller's space goes. The fault written with #2 lets the lists of frames 0 and 1 through and
// fails in frame 2.
const std::vector<refresh_failure> refresh_failures = {
    {"xrCreateXDevListMNDX@1=XR_ERROR_RUNTIME_FAILURE", {"Failed to create xdev list [XR_ERROR_RUNTIME_FAILURE]"}, 0, 0, 0},
    {"xrCreateXDevListMNDX#2=XR_ERROR_SESSION_LOST", after_first({"Failed to create xdev list [XR_ERROR_SESSION_LOST]"}),
     2, 2, 0},
    // Reported without the result's name.
    {"xrGetXDevListGenerationNumberMNDX@1=XR_ERROR_RUNTIME_FAILURE", {"Failed to get xdev list generation"}, 0, 0, 0},
    {"xrEnumerateXDevsMNDX@1=XR_ERROR_RUNTIME_FAILURE",
     {"xdev list generation changed: 0 -> 1", "Failed to enumerate xdev list capacity [XR_ERROR_RUNTIME_FAILURE]"}, 0, 1, 0},
    {"xrEnumerateXDevsMNDX@2=XR_ERROR_SIZE_INSUFFICIENT",
     {"xdev list generation changed: 0 -> 1", "Failed to enumerate xdev list [XR_ERROR_SIZE_INSUFFICIENT]"}, 0, 1, 0},
    {"xrGetXDevPropertiesMNDX@2=XR_ERROR_RUNTIME_FAILURE",
     {"xdev list generation changed: 0 -> 1", "enumerated 3 devices",
      "\tnew xdev: Scripted HMD [scripted-hmd-0], can create space: 1",
      "Failed to get xdev id 2 properties [XR_ERROR_RUNTIME_FAILURE]"},
     0, 1, 0},
    {"xrCreateXDevSpaceMNDX@3=XR_ERROR_LIMIT_REACHED",
     {"xdev list generation changed: 0 -> 1", "enumerated 3 devices",
      "\tnew xdev: Scripted HMD [scripted-hmd-0], can create space: 1",
      "\tnew xdev: Scripted Left Controller [scripted-left-0], can create space: 1",
      "\tnew xdev: Scripted Right Controller [scripted-right-0], can create space: 1",
      "Failed to create xdev space [XR_ERROR_LIMIT_REACHED]"},
     0, 1, 0},
    // At a later change, the devices not yet taken over are destroyed with
    // their spaces before the program ends.
    {"xrGetXDevPropertiesMNDX@4=XR_ERROR_RUNTIME_FAILURE",
     after_first({"xdev list generation changed: 1 -> 2", "enumerated 3 devices",
                  "Failed to get xdev id 1 properties [XR_ERROR_RUNTIME_FAILURE]"}),
     2, 3, 3},
    {"xrGetXDevPropertiesMNDX@6=XR_ERROR_RUNTIME_FAILURE",
     after_first({"xdev list generation changed: 1 -> 2", "enumerated 3 devices",
                  "Keeping xdev Scripted HMD [scripted-hmd-0] aliveKeeping xdev Scripted Left Controller "
                  "[scripted-left-0] aliveFailed to get xdev id 3 properties [XR_ERROR_RUNTIME_FAILURE]"}),
     2, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Refresh, XdevFailure, testing::ValuesIn(refresh_failures));

// The runtime answers the count call with 65537. The program gives up before asking for the ids,
// so there is one enumeration call, and the "enumerated" line is missing. The list already made is
// still destroyed.
TEST(Xdev, DeviceCountBeyondAnyRuntimeEndsTheProgramWithOneLine)
{
    json scenario = short_session(4);
    scenario["count_answers"] = {{"xrEnumerateXDevsMNDX", 65537}};
    e2e::run_result result = e2e::run({.args = {"-x"}, .scenario = scenario});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    EXPECT_EQ(frame_output(result), (std::vector<std::string>{"xdev list generation changed: 0 -> 1",
                                                              "Failed to allocate xdev ids: count 65537"}));
    EXPECT_EQ(result.calls("xrEnumerateXDevsMNDX").size(), 1u);
    EXPECT_EQ(result.calls("xrDestroyXDevListMNDX").size(), 1u);
    EXPECT_TRUE(result.calls("xrDestroyInstance").empty());
}

// Errors while destroying a list or a space are printed and the loop goes on, unlike errors while
// creating or reading, which end the program.
TEST(Xdev, DestructionFailuresAreOnlyReported)
{
    // Leaving out the left controller at frame 2 gives the second run a space to destroy; without
    // a vanished device that fault would never be reached.
    json frames = {devices_from(2, 2, {hmd, right_controller})};
    e2e::run_result list = run_devices(frames, 4, "xrDestroyXDevListMNDX@2=XR_ERROR_RUNTIME_FAILURE");
    EXPECT_TRUE(ran_to_the_end(list, 4));
    std::vector<std::string> list_lines = frame_output(list);
    // The fault hits only the second destruction, the one in frame 1, so the message may appear
    // once and no more.
    EXPECT_EQ(std::count(list_lines.begin(), list_lines.end(), "Failed to destroy xdev space list [XR_ERROR_RUNTIME_FAILURE]"),
              1);

    // Reported without the result's name, after the lines of the devices kept.
    e2e::run_result space = run_devices(frames, 4, "xrDestroySpace@1=XR_ERROR_RUNTIME_FAILURE");
    EXPECT_TRUE(ran_to_the_end(space, 4));
    std::vector<std::string> lines = frame_output(space);
    ASSERT_GE(lines.size(), 8u) << space.out;
    // Index 7 follows five lines of frame 0 and the two that announce the change. With no throttle
    // entry here, the message attaches itself to the "Keeping" texts, which also shows that old
    // nodes are dropped only after all listed devices were handled.
    EXPECT_EQ(lines[7], "Keeping xdev Scripted HMD [scripted-hmd-0] aliveKeeping xdev Scripted Right Controller "
                        "[scripted-right-0] aliveFailed to destroy xdev space");
}

// Device spaces need three things: the option, the extension and the system's support. Each case
// takes away one of them and expects a normal run without any device list.
TEST(Xdev, NothingHappensWithoutTheOptionOrSupport)
{
    struct support_case {
        const char* what;
        std::vector<std::string> args;
        json scenario;
        // True only for the last case: support can be asked for once option and extension are both
        // there, and the answer is then 0.
        bool chained;  // the system properties query asks for device-space support
        std::vector<std::string> properties;  // the system-property lines after the six common ones
    };
    json without_extension = short_session(3);
    // The default list is replaced by one without the device-space extension, while hand tracking
    // stays, so its property line is still expected.
    without_extension["extensions"] = {"XR_KHR_opengl_enable", "XR_KHR_composition_layer_depth", "XR_EXT_hand_tracking"};
    json without_system_support = short_session(3);
    without_system_support["system"] = {{"xdev_space", false}};
    const std::vector<support_case> cases = {
        {"no option", {}, short_session(3), false, {"\tHand Tracking       : 1"}},
        {"no extension", {"-x"}, without_extension, false, {"\tHand Tracking       : 1"}},
        {"system without device spaces", {"-x"}, without_system_support, true,
         {"\txdev space          : 0", "\tHand Tracking       : 1"}},
    };
    for (const support_case& c : cases) {
        e2e::run_result result = e2e::run({.args = c.args, .scenario = c.scenario});
        EXPECT_TRUE(ran_to_the_end(result, 3)) << c.what;
        std::vector<json> properties = result.calls("xrGetSystemProperties");
        ASSERT_EQ(properties.size(), 1u) << c.what;
        // Searching the dumped chain for part of the structure's type name finds the record at any
        // position in the chain.
        bool chained = properties[0]["chain"].dump().find("XDEV") != std::string::npos;
        EXPECT_EQ(chained, c.chained) << c.what << properties[0].dump();
        EXPECT_TRUE(e2e::contains_lines(result.out, e2e::concat(e2e::concat({"\tPosition Tracking   : 1"}, c.properties),
                                                                 {"Runtime supports 1 view configurations"})))
            << c.what;
        EXPECT_TRUE(result.calls("xrCreateXDevListMNDX").empty()) << c.what;
        // Device spaces are the only ones these runs would locate, so no call at all may appear.
        EXPECT_TRUE(result.calls("xrLocateSpace").empty()) << c.what;
        EXPECT_EQ(result.out.find("xdev list generation"), std::string::npos) << c.what;
    }
}

}  // namespace
