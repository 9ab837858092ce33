// The LOCAL_FLOOR space of XR_EXT_local_floor through the loader: where it
// lies (LOCAL's position and turn on the floor of STAGE, or the scenario's
// own origin), and the scripted reference-space changes that move it, with
// the events an instance that has it is told.
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

// Checks by measured poses where LOCAL_FLOOR lies and when it moves. Each test walks a table: a
// case becomes a JSON scenario, an instance and session are started on it, spaces are located
// against each other, and the instance is destroyed before the next case. The scenario has to be
// set before start_session, so that the session runs on the case's own world. The first table
// covers the space at rest; the second also drains the event queue and compares what was announced
// with the motion seen.
const std::vector<const char*> with_local_floor = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_LOCAL_FLOOR_EXTENSION_NAME};

// EXPECT_EQ is used because gtest's ASSERT macros need a function that returns void; after a
// failed call the caller still gets a location to compare.
XrSpaceLocation locate_in(XrSpace space, XrSpace base, XrTime time) {
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(space, base, time, &location), XR_SUCCESS);
    return location;
}

void expect_position(const XrSpaceLocation& location, XrVector3f expected, const char* what) {
    EXPECT_NEAR(location.pose.position.x, expected.x, 1e-5) << what;
    EXPECT_NEAR(location.pose.position.y, expected.y, 1e-5) << what;
    EXPECT_NEAR(location.pose.position.z, expected.z, 1e-5) << what;
}

using local_floor_tests = runtime_fixture;

struct origin_case {
    const char* name;
    // A space left out keeps its default origin, so an empty object tests the defaults alone.
    json origins;
    XrVector3f in_stage;
    XrVector3f in_local;
};

TEST_F(local_floor_tests, lies_under_local_on_the_floor_of_the_stage) {
    // A quarter turn about the vertical axis: the sine and cosine of 45 degrees, 0.7071068, in y
    // and w.
    const json turned = {{"position", {0.5, 1.5, -1}}, {"orientation", {0, 0.7071068, 0, 0.7071068}}};
    // LOCAL stands 1.6 above the floor by default, hence -1.6. A stage raised by 0.25 narrows the
    // gap to 1.35, with LOCAL_FLOOR still at height 0 in STAGE. An origin of its own at height 0.3
    // replaces the derived one: 0.3 - 1.6 = -1.3 in LOCAL.
    const origin_case cases[] = {
        {"default", json::object(), {0, 0, 0}, {0, -1.6f, 0}},
        {"LOCAL moved and turned", {{"LOCAL", turned}}, {0.5f, 0, -1}, {0, -1.5f, 0}},
        {"a raised stage", {{"STAGE", {{"position", {0, 0.25, 0}}}}}, {0, 0, 0}, {0, -1.35f, 0}},
        {"the scenario's own", {{"LOCAL_FLOOR", {{"position", {1, 0.3, 2}}}}}, {1, 0.3f, 2}, {1, -1.3f, 2}},
    };
    for (const origin_case& c : cases) {
        set_scenario({{"reference_space_origins", c.origins}});
        ASSERT_NO_FATAL_FAILURE(start_session(with_local_floor));
        const XrSpace floor = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
        const XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
        const XrSpace local = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
        const XrTime time = wait_and_begin().predictedDisplayTime;
        expect_position(locate_in(floor, stage, time), c.in_stage, c.name);
        const XrSpaceLocation in_local = locate_in(floor, local, time);
        expect_position(in_local, c.in_local, c.name);
        // A w of 1 means no rotation between the two. Had LOCAL_FLOOR kept the stage's heading in
        // the turned case, w would be about 0.707.
        EXPECT_NEAR(in_local.pose.orientation.w, 1.0f, 1e-6) << c.name << ": LOCAL's turn";
        xrDestroyInstance(instance);
        instance = XR_NULL_HANDLE;
    }
}

struct change_case {
    const char* name;
    const char* changed;  // the reference space the scenario changes
    // A list of floats because it goes straight into the scenario's JSON as the position array.
    std::vector<float> move;
    bool local_floor;                                // the instance enables XR_EXT_local_floor
    std::vector<XrReferenceSpaceType> announced;     // the change events it is told, in order
    XrVector3f floor_move;                           // of LOCAL_FLOOR in the world, from the change's time on
};

// LOCAL gives the place on the floor and STAGE the height. A stage moved by (1, 0, 0) therefore
// leaves LOCAL_FLOOR alone and announces just itself, while one lowered by 0.1 takes LOCAL_FLOOR
// along and adds a second event.
const change_case change_cases[] = {
    {"LOCAL recentred", "LOCAL", {0.4f, 0, -0.3f}, true,
     {XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR}, {0.4f, 0, -0.3f}},
    {"LOCAL recentred, to an instance without LOCAL_FLOOR", "LOCAL", {0.4f, 0, -0.3f}, false,
     {XR_REFERENCE_SPACE_TYPE_LOCAL}, {}},
    {"the stage's floor lowered", "STAGE", {0, -0.1f, 0}, true,
     {XR_REFERENCE_SPACE_TYPE_STAGE, XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR}, {0, -0.1f, 0}},
    {"the stage moved along its floor", "STAGE", {1, 0, 0}, true, {XR_REFERENCE_SPACE_TYPE_STAGE}, {0, 0, 0}},
    {"the floor estimate raised", "LOCAL_FLOOR", {0, 0.05f, 0}, true, {XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR},
     {0, 0.05f, 0}},
    {"the floor estimate raised, to an instance without LOCAL_FLOOR", "LOCAL_FLOOR", {0, 0.05f, 0}, false, {}, {}},
};

TEST_F(local_floor_tests, moves_with_local_and_the_stage_floor_and_is_announced) {
    constexpr XrTime change_time = 1'000'000'000 + 3 * 11'111'111;  // frame 3's display time
    for (const change_case& c : change_cases) {
        set_scenario({{"events",
                       {{{"at_frame", 1},
                         {"type", "reference_space_change_pending"},
                         {"reference_space_type", c.changed},
                         {"time", change_time},
                         {"pose", {{"position", c.move}}}}}}});
        std::vector<const char*> extensions = c.local_floor ? with_local_floor
                                                            : std::vector<const char*>{XR_KHR_OPENGL_ENABLE_EXTENSION_NAME};
        ASSERT_NO_FATAL_FAILURE(start_session(extensions));
        const XrSpace head = create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW);
        // The type may be used only with the extension enabled; the other cases keep a null handle
        // and skip the locating below.
        const XrSpace floor = c.local_floor ? create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR) : XR_NULL_HANDLE;
        // Two frames take the scenario past at_frame 1, so the change is queued before polling
        // starts.
        for (int frame = 0; frame < 2; ++frame) {
            const XrFrameState state = wait_and_begin();
            ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
        }
        std::vector<XrReferenceSpaceType> announced;
        XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
        // An empty queue gives XR_EVENT_UNAVAILABLE, which ends the loop. Events of other types
        // are passed over.
        while (xrPollEvent(instance, &event) == XR_SUCCESS) {
            if (event.type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING) {
                const auto& change = reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(event);
                announced.push_back(change.referenceSpaceType);
                EXPECT_EQ(change.changeTime, change_time) << c.name;
                EXPECT_TRUE(change.poseValid) << c.name;
                if (change.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR) {
                    EXPECT_NEAR(change.poseInPreviousSpace.position.x, c.floor_move.x, 1e-5) << c.name;
                    EXPECT_NEAR(change.poseInPreviousSpace.position.y, c.floor_move.y, 1e-5) << c.name;
                    EXPECT_NEAR(change.poseInPreviousSpace.position.z, c.floor_move.z, 1e-5) << c.name;
                }
            }
            // The poll overwrote the buffer, type included, and the next call needs the type set
            // again.
            event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
        }
        // Comparing whole vectors checks order and number too; an empty list demands that no
        // change was announced.
        EXPECT_EQ(announced, c.announced) << c.name;
        if (c.local_floor) {
            // Seen from the head, which stands still within a frame.
            const XrSpaceLocation before = locate_in(floor, head, change_time - 1);
            const XrSpaceLocation after = locate_in(floor, head, change_time);
            expect_position(after,
                            {before.pose.position.x + c.floor_move.x, before.pose.position.y + c.floor_move.y,
                             before.pose.position.z + c.floor_move.z},
                            c.name);
        }
        xrDestroyInstance(instance);
        instance = XR_NULL_HANDLE;
    }
}

}  // namespace
}  // namespace runtime_test
