// xrLocateSpacesKHR through the loader, on an instance of 1.0 with
// XR_KHR_locate_spaces (xrLocateSpaces of 1.1 shares its body:
// version_tests.cpp): each space located as xrLocateSpace locates it, with
// the velocities between the spaces, and the rules of its counts,
// structures, handles and time.
#include "runtime_fixture.h"

#include <array>

namespace runtime_test {
namespace {

// Compares the batched locate call with single xrLocateSpace calls, then checks how it refuses bad
// input. The tests go through start(), which opens a session with the needed extensions and
// fetches the function pointer that they call. A scenario, where one is used, is set before
// start(). Locations and velocities come back in arrays owned by the test, the velocities through
// a structure chained on next. The runtime's own log, read with calls() and violations(), shows
// what it received and which rule it found broken.
constexpr XrSpaceVelocityFlags both_velocities = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;

class locate_spaces_tests : public runtime_fixture {
   protected:
    // An ASSERT that fails in here returns from start() alone, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well; otherwise they would call through a null pointer.
    void start() {
        ASSERT_NO_FATAL_FAILURE(start_session({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_LOCATE_SPACES_EXTENSION_NAME,
                                               XR_EXT_LOCAL_FLOOR_EXTENSION_NAME}));
        // Fetched after start_session because the function belongs to an extension that the
        // instance has to enable first.
        locate = proc<PFN_xrLocateSpacesKHR>("xrLocateSpacesKHR");
        ASSERT_NE(locate, nullptr);
    }

    // Makes a space whose origin lies at the given pose within the reference space, orientation
    // first and then position. On failure the test is marked failed and the null handle is
    // returned.
    XrSpace offset_space(XrReferenceSpaceType type, XrPosef pose) {
        XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                        .referenceSpaceType = type,
                                        .poseInReferenceSpace = pose};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateReferenceSpace(session, &info, &space), XR_SUCCESS);
        return space;
    }

    PFN_xrLocateSpacesKHR locate = nullptr;
};

TEST_F(locate_spaces_tests, locates_each_space_as_xr_locate_space_does) {
    set_scenario({{"reference_space_origins",
                   {{"LOCAL", {{"position", {0.5, 1.5, -1}}, {"orientation", {0, 0.7071068, 0, 0.7071068}}}}}},
                  {"frames", {{{"head", {{"position", {0.2, 1.7, 0.1}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start());
    // The base is shifted by 1 along x, so a result given relative to plain STAGE would be wrong
    // by 1 and be noticed.
    const XrSpace base = offset_space(XR_REFERENCE_SPACE_TYPE_STAGE, {{0, 0, 0, 1}, {1, 0, 0}});
    // The base is also in the list, which covers a space located against itself. The checks below
    // rely on this order: 0 is the head, 2 is LOCAL_FLOOR, 3 is the base.
    const std::array<XrSpace, 4> spaces = {create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW),
                                           create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL),
                                           create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR), base};
    const XrFrameState frame = wait_and_begin();
    std::array<XrSpaceLocationData, 4> located{};
    std::array<XrSpaceVelocityData, 4> moving{};
    XrSpaceVelocities velocities{.type = XR_TYPE_SPACE_VELOCITIES, .velocityCount = 4, .velocities = moving.data()};
    // The velocity structure hangs on next, and both counts have to equal spaceCount.
    XrSpaceLocations locations{.type = XR_TYPE_SPACE_LOCATIONS, .next = &velocities, .locationCount = 4,
                               .locations = located.data()};
    const XrSpacesLocateInfo info{.type = XR_TYPE_SPACES_LOCATE_INFO,
                                  .baseSpace = base,
                                  .time = frame.predictedDisplayTime,
                                  .spaceCount = 4,
                                  .spaces = spaces.data()};
    ASSERT_EQ(locate(session, &info, &locations), XR_SUCCESS);
    // The single call, with the same base and time, is the reference for each element, flags
    // included.
    for (size_t i = 0; i < spaces.size(); ++i) {
        XrSpaceVelocity velocity{.type = XR_TYPE_SPACE_VELOCITY};
        XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION, .next = &velocity};
        ASSERT_EQ(xrLocateSpace(spaces[i], base, frame.predictedDisplayTime, &location), XR_SUCCESS);
        EXPECT_EQ(located[i].locationFlags, location.locationFlags) << i;
        EXPECT_FLOAT_EQ(located[i].pose.position.x, location.pose.position.x) << i;
        EXPECT_FLOAT_EQ(located[i].pose.position.y, location.pose.position.y) << i;
        EXPECT_FLOAT_EQ(located[i].pose.position.z, location.pose.position.z) << i;
        EXPECT_FLOAT_EQ(located[i].pose.orientation.y, location.pose.orientation.y) << i;
        EXPECT_EQ(moving[i].velocityFlags, velocity.velocityFlags) << i;
    }
    // The base is shifted only along x, so the head keeps its scenario height of 1.7.
    EXPECT_FLOAT_EQ(located[0].pose.position.y, 1.7f);
    // LOCAL_FLOOR: LOCAL's position and turn, on the stage's floor.
    EXPECT_FLOAT_EQ(located[2].pose.position.x, -0.5f);
    // LOCAL is at (0.5, 1.5, -1) in the stage. Its height is dropped to 0, and the base's shift
    // gives x = 0.5 - 1 = -0.5.
    EXPECT_FLOAT_EQ(located[2].pose.position.y, 0.0f);
    EXPECT_FLOAT_EQ(located[2].pose.position.z, -1.0f);
    EXPECT_NEAR(located[2].pose.orientation.y, 0.7071068f, 1e-6);
    EXPECT_FLOAT_EQ(located[3].pose.position.x, 0.0f);
    // The world's spaces are at rest to each other; the head's motion is not known.
    EXPECT_EQ(moving[0].velocityFlags, 0u);
    // Starts at 1 to leave out the head. For the others zero must come with the valid bits set:
    // known to be at rest, which differs from not known.
    for (size_t i = 1; i < moving.size(); ++i) {
        EXPECT_EQ(moving[i].velocityFlags, both_velocities) << i;
        EXPECT_EQ(moving[i].linearVelocity.x, 0.0f) << i;
        EXPECT_EQ(moving[i].angularVelocity.y, 0.0f) << i;
    }
    json call = calls("xrLocateSpacesKHR").front();
    EXPECT_EQ(call["spaceCount"], 4);
    EXPECT_EQ(call["velocities"], true);
    // 0xF is all four location bits: orientation and position, each both valid and tracked.
    EXPECT_EQ(call["locationFlags"], json({0xF, 0xF, 0xF, 0xF}));
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
}

// Two spaces on the head are at rest to each other, though the head's own motion is not known.
TEST_F(locate_spaces_tests, spaces_on_one_body_are_at_rest_to_each_other) {
    ASSERT_NO_FATAL_FAILURE(start());
    const XrSpace head = create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW);
    // Two metres ahead, since forward is -z in OpenXR. The offset is fixed to the head, so the
    // velocity between the two is zero however the head moves.
    const XrSpace ahead = offset_space(XR_REFERENCE_SPACE_TYPE_VIEW, {{0, 0, 0, 1}, {0, 0, -2}});
    const XrFrameState frame = wait_and_begin();
    XrSpaceLocationData located{};
    XrSpaceVelocityData moving{};
    XrSpaceVelocities velocities{.type = XR_TYPE_SPACE_VELOCITIES, .velocityCount = 1, .velocities = &moving};
    XrSpaceLocations locations{.type = XR_TYPE_SPACE_LOCATIONS, .next = &velocities, .locationCount = 1,
                               .locations = &located};
    const XrSpacesLocateInfo info{.type = XR_TYPE_SPACES_LOCATE_INFO,
                                  .baseSpace = head,
                                  .time = frame.predictedDisplayTime,
                                  .spaceCount = 1,
                                  .spaces = &ahead};
    ASSERT_EQ(locate(session, &info, &locations), XR_SUCCESS);
    EXPECT_FLOAT_EQ(located.pose.position.z, -2.0f);
    EXPECT_EQ(moving.velocityFlags, both_velocities);
    EXPECT_EQ(moving.linearVelocity.z, 0.0f);
}

struct misuse_case {
    const char* name;
    // Breaks one thing in an otherwise valid call. A plain function pointer is enough because the
    // lambdas capture nothing.
    void (*spoil)(XrSpacesLocateInfo&, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&);
    XrResult code;
    const char* rule;
};

// Each entry names the result code and the rule that the runtime must log, so a refusal for
// another reason fails the test.
const misuse_case misuse_cases[] = {
    {"no spaces",
     [](XrSpacesLocateInfo& i, XrSpaceLocations& l, XrSpaceVelocities& v, std::array<XrSpace, 2>&) {
         // All three counts become 0 together, so they still agree and emptiness is the one fault.
         i.spaceCount = l.locationCount = v.velocityCount = 0;
     },
     XR_ERROR_VALIDATION_FAILURE, "count_invalid"},
    {"fewer locations than spaces",
     [](XrSpacesLocateInfo&, XrSpaceLocations& l, XrSpaceVelocities&, std::array<XrSpace, 2>&) { l.locationCount = 1; },
     XR_ERROR_VALIDATION_FAILURE, "count_mismatch"},
    {"more locations than spaces",
     [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities& v, std::array<XrSpace, 2>&) {
         // The velocity count follows spaceCount down to 1, which leaves the 2 locations as the
         // sole mismatch.
         i.spaceCount = v.velocityCount = 1;
     },
     XR_ERROR_VALIDATION_FAILURE, "count_mismatch"},
    {"fewer velocities than spaces",
     [](XrSpacesLocateInfo&, XrSpaceLocations&, XrSpaceVelocities& v, std::array<XrSpace, 2>&) { v.velocityCount = 1; },
     XR_ERROR_VALIDATION_FAILURE, "count_mismatch"},
    {"no space array",
     [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&) { i.spaces = nullptr; },
     XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
    {"no location array",
     [](XrSpacesLocateInfo&, XrSpaceLocations& l, XrSpaceVelocities&, std::array<XrSpace, 2>&) { l.locations = nullptr; },
     XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
    {"no velocity array",
     [](XrSpacesLocateInfo&, XrSpaceLocations&, XrSpaceVelocities& v, std::array<XrSpace, 2>&) { v.velocities = nullptr; },
     XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
    {"a locate info of another type",
     [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&) {
         // A real structure type, but not the one this argument needs.
         i.type = XR_TYPE_SPACE_LOCATION;
     },
     XR_ERROR_VALIDATION_FAILURE, "structure_type"},
    {"locations of another type",
     [](XrSpacesLocateInfo&, XrSpaceLocations& l, XrSpaceVelocities&, std::array<XrSpace, 2>&) {
         l.type = XR_TYPE_SPACE_LOCATION;
     },
     XR_ERROR_VALIDATION_FAILURE, "structure_type"},
    {"a space that is not live",
     [](XrSpacesLocateInfo&, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>& s) {
         // The second element is spoilt and the first stays valid, so checking only the first
         // handle would not be enough.
         s[1] = reinterpret_cast<XrSpace>(uint64_t{0xdead});
     },
     XR_ERROR_HANDLE_INVALID, "handle_invalid"},
    {"a base that is not live",
     [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&) {
         i.baseSpace = XR_NULL_HANDLE;
     },
     XR_ERROR_HANDLE_INVALID, "handle_invalid"},
    {"time 0", [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&) { i.time = 0; },
     XR_ERROR_TIME_INVALID, "time_invalid"},
    {"a time before 0",
     [](XrSpacesLocateInfo& i, XrSpaceLocations&, XrSpaceVelocities&, std::array<XrSpace, 2>&) { i.time = -42; },
     XR_ERROR_TIME_INVALID, "time_invalid"},
};

TEST_F(locate_spaces_tests, refuses_what_its_rules_forbid) {
    ASSERT_NO_FATAL_FAILURE(start());
    const XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    const XrSpace local = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    const XrFrameState frame = wait_and_begin();
    for (const misuse_case& c : misuse_cases) {
        // Everything is built anew for each case, so one case's damage cannot reach the next; the
        // session and its two spaces are shared.
        std::array<XrSpace, 2> spaces = {local, stage};
        std::array<XrSpaceLocationData, 2> located{};
        std::array<XrSpaceVelocityData, 2> moving{};
        XrSpaceVelocities velocities{.type = XR_TYPE_SPACE_VELOCITIES, .velocityCount = 2, .velocities = moving.data()};
        XrSpaceLocations locations{.type = XR_TYPE_SPACE_LOCATIONS, .next = &velocities, .locationCount = 2,
                                   .locations = located.data()};
        XrSpacesLocateInfo info{.type = XR_TYPE_SPACES_LOCATE_INFO,
                                .baseSpace = stage,
                                .time = frame.predictedDisplayTime,
                                .spaceCount = 2,
                                .spaces = spaces.data()};
        // info points into the spaces array, so a handle changed there is seen by the call.
        c.spoil(info, locations, velocities, spaces);
        EXPECT_EQ(locate(session, &info, &locations), c.code) << c.name;
        std::vector<json> broken = violations();
        // back() on an empty vector is undefined, so the test stops here if nothing was logged.
        ASSERT_FALSE(broken.empty()) << c.name;
        EXPECT_EQ(broken.back()["violation"], c.rule) << c.name;
        EXPECT_EQ(broken.back()["call"], "xrLocateSpacesKHR") << c.name;
    }
    // The log grows over the whole loop, so its size proves one violation per case. A case that
    // logged two, or none while back() still showed the case before, would be caught here.
    EXPECT_EQ(violations().size(), std::size(misuse_cases));
}

}  // namespace
}  // namespace runtime_test
