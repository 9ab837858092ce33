// Hand joints, device lists and spaces and display refresh rates, through
// the loader (plane detection: plane_detection_tests.cpp).
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using tracking_tests = runtime_fixture;

// An extension's functions can be looked up only on an instance that enabled it, so tests that
// call proc for them pass this list. The OpenGL extension is there for the session's graphics
// binding.
const std::vector<const char*> all_extensions = {
    XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_HAND_TRACKING_EXTENSION_NAME, XR_MNDX_XDEV_SPACE_EXTENSION_NAME,
    XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, XR_EXT_PLANE_DETECTION_EXTENSION_NAME};

// Creates a tracker for one hand and checks the result against expected, so refusals go through it
// as well. The check is not fatal: when creation fails the caller gets the handle as the call left
// it, which starts out as XR_NULL_HANDLE.
XrHandTrackerEXT make_tracker(runtime_fixture& f, XrHandEXT hand, XrResult expected = XR_SUCCESS) {
    auto create = f.proc<PFN_xrCreateHandTrackerEXT>("xrCreateHandTrackerEXT");
    XrHandTrackerCreateInfoEXT info{.type = XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT,
                                    .hand = hand,
                                    .handJointSet = XR_HAND_JOINT_SET_DEFAULT_EXT};
    XrHandTrackerEXT tracker = XR_NULL_HANDLE;
    EXPECT_EQ(create(f.session, &info, &tracker), expected);
    return tracker;
}

TEST_F(tracking_tests, locates_the_scripted_hand_joints_in_the_base_space) {
    // The script starts at frame 1, so frame 0 has no hands. The left hand's pose, radius and
    // velocity serve all its joints, except that joint 5 has its own pose and flags. The right
    // hand is not scripted at all.
    set_scenario({{"frames",
                   {{{"from", 1},
                     {"hands",
                      {{"left",
                        {{"pose", {{"position", {0, 1, -0.5}}}},
                         {"radius", 0.02},
                         {"linear_velocity", {1, 0, 0}},
                         {"joints", {{"5", {{"pose", {{"position", {0.3, 1.1, -0.4}}}}, {"location_flags", 3}}}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session(all_extensions));
    XrHandTrackerEXT left = make_tracker(*this, XR_HAND_LEFT_EXT);
    XrHandTrackerEXT right = make_tracker(*this, XR_HAND_RIGHT_EXT);
    auto locate = proc<PFN_xrLocateHandJointsEXT>("xrLocateHandJointsEXT");
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    // The caller owns both arrays and the runtime fills them, so they must be as long as the
    // jointCount given and outlive each locate call.
    std::vector<XrHandJointLocationEXT> joints(XR_HAND_JOINT_COUNT_EXT);
    std::vector<XrHandJointVelocityEXT> speeds(XR_HAND_JOINT_COUNT_EXT);
    XrHandJointVelocitiesEXT velocities{.type = XR_TYPE_HAND_JOINT_VELOCITIES_EXT,
                                        .jointCount = XR_HAND_JOINT_COUNT_EXT,
                                        .jointVelocities = speeds.data()};
    XrHandJointLocationsEXT locations{.type = XR_TYPE_HAND_JOINT_LOCATIONS_EXT,
                                      .next = &velocities,
                                      .jointCount = XR_HAND_JOINT_COUNT_EXT,
                                      .jointLocations = joints.data()};
    for (int frame_index = 0; frame_index < 2; ++frame_index) {
        XrFrameState frame = wait_and_begin();
        XrHandJointsLocateInfoEXT info{.type = XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT,
                                       .baseSpace = stage,
                                       .time = frame.predictedDisplayTime};
        ASSERT_EQ(locate(left, &info, &locations), XR_SUCCESS);
        // The first pass comes before the script's starting frame and the second is in it, so the
        // same tracker goes from inactive to active without being created again.
        EXPECT_EQ(static_cast<bool>(locations.isActive), frame_index == 1);
        if (frame_index == 1) {
            EXPECT_FLOAT_EQ(joints[XR_HAND_JOINT_PALM_EXT].pose.position.y, 1.0f);
            EXPECT_FLOAT_EQ(joints[XR_HAND_JOINT_PALM_EXT].radius, 0.02f);
            // No flags are scripted for the hand as a whole, so the palm gets all four:
            // orientation and position, each valid and tracked.
            EXPECT_EQ(joints[XR_HAND_JOINT_PALM_EXT].locationFlags, 0xFu);
            EXPECT_FLOAT_EQ(joints[5].pose.position.x, 0.3f);
            // Joint 5 has scripted flags of 3, the two valid bits without the tracked ones, and
            // they replace the full set the palm has.
            EXPECT_EQ(joints[5].locationFlags, 3u);
            EXPECT_FLOAT_EQ(speeds[XR_HAND_JOINT_WRIST_EXT].linearVelocity.x, 1.0f);
            EXPECT_NE(speeds[XR_HAND_JOINT_WRIST_EXT].velocityFlags, 0u);
        } else {
            // The joints of an inactive hand must be marked as invalid, not just left as they
            // were.
            EXPECT_EQ(joints[XR_HAND_JOINT_PALM_EXT].locationFlags, 0u);
        }
        // This writes to the same locations and joints as the left hand did, so everything about
        // the left hand has to be checked before it.
        ASSERT_EQ(locate(right, &info, &locations), XR_SUCCESS);
        EXPECT_FALSE(locations.isActive);
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
    // Within each frame the left hand is located first, so the first record is the left hand's in
    // frame 0. It is recorded although the hand was inactive.
    json located = calls("xrLocateHandJointsEXT").front();
    EXPECT_EQ(located["hand"], "left");
    EXPECT_EQ(located["velocities"], true);
    EXPECT_EQ(located["baseSpace"], reinterpret_cast<uint64_t>(stage));
    EXPECT_EQ(calls("xrCreateHandTrackerEXT").back()["hand"], "right");

    // The default joint set has a fixed number of joints, and the count must match it exactly; 20
    // is refused even though the arrays behind it are larger.
    locations.jointCount = 20;
    XrHandJointsLocateInfoEXT info{.type = XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT, .baseSpace = stage, .time = 1};
    EXPECT_EQ(locate(left, &info, &locations), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("joint_count", XR_ERROR_VALIDATION_FAILURE));

    // A destroyed tracker is gone: neither located nor destroyed again.
    auto destroy = proc<PFN_xrDestroyHandTrackerEXT>("xrDestroyHandTrackerEXT");
    // The right count is put back so that the destroyed handle is the only thing wrong with the
    // next call.
    locations.jointCount = XR_HAND_JOINT_COUNT_EXT;
    ASSERT_EQ(destroy(left), XR_SUCCESS);
    EXPECT_EQ(locate(left, &info, &locations), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(destroy(left), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(calls("xrDestroyHandTrackerEXT").back()["handTracker"], reinterpret_cast<uint64_t>(left));
    // The same info and locations succeed with the other tracker, which shows that the refusal
    // came from the destroyed handle and that destroying one tracker leaves the other working.
    EXPECT_EQ(locate(right, &info, &locations), XR_SUCCESS);
}

TEST_F(tracking_tests, makes_no_hand_trackers_on_a_system_without_hand_tracking) {
    // Only the system lacks hand tracking; the extension is still enabled, so the function is
    // found and the refusal comes from calling it.
    set_scenario({{"system", {{"hand_tracking", false}}}});
    ASSERT_NO_FATAL_FAILURE(create_session(all_extensions));
    make_tracker(*this, XR_HAND_LEFT_EXT, XR_ERROR_FEATURE_UNSUPPORTED);
    // The hand is checked before the system, as Monado does.
    make_tracker(*this, static_cast<XrHandEXT>(0), XR_ERROR_VALIDATION_FAILURE);
}

// The device list functions, looked up once per test. load_xdev fills the members by position, so
// the order here and there must agree; since every member has a different function type, a mix-up
// does not compile.
struct xdev_functions {
    PFN_xrCreateXDevListMNDX create_list;
    PFN_xrGetXDevListGenerationNumberMNDX generation;
    PFN_xrEnumerateXDevsMNDX enumerate;
    PFN_xrGetXDevPropertiesMNDX properties;
    PFN_xrDestroyXDevListMNDX destroy_list;
    PFN_xrCreateXDevSpaceMNDX create_space;
};

xdev_functions load_xdev(runtime_fixture& f) {
    return {f.proc<PFN_xrCreateXDevListMNDX>("xrCreateXDevListMNDX"),
            f.proc<PFN_xrGetXDevListGenerationNumberMNDX>("xrGetXDevListGenerationNumberMNDX"),
            f.proc<PFN_xrEnumerateXDevsMNDX>("xrEnumerateXDevsMNDX"),
            f.proc<PFN_xrGetXDevPropertiesMNDX>("xrGetXDevPropertiesMNDX"),
            f.proc<PFN_xrDestroyXDevListMNDX>("xrDestroyXDevListMNDX"),
            f.proc<PFN_xrCreateXDevSpaceMNDX>("xrCreateXDevSpaceMNDX")};
}

TEST_F(tracking_tests, lists_the_scripted_devices_with_their_generations) {
    // From frame 1 the default devices give way to two scripted ones under generation 2. Device 7
    // has a pose and flags, while device 9 exists but may not be turned into a space.
    set_scenario({{"frames",
                   {{{"from", 1},
                     {"xdevs",
                      {{"generation", 2},
                       {"devices",
                        {{{"id", 7},
                          {"name", "Tracker"},
                          {"serial", "T-7"},
                          {"pose", {{"position", {1, 2, 3}}}},
                          {"location_flags", 10}},
                         {{"id", 9}, {"name", "Fixed"}, {"serial", "F-9"}, {"can_create_space", false}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session(all_extensions));
    xdev_functions xdev = load_xdev(*this);
    XrCreateXDevListInfoMNDX list_info{.type = XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX};
    XrXDevListMNDX list = XR_NULL_HANDLE;
    uint64_t generation = 0;

    XrFrameState frame = wait_and_begin();
    // This list is made in frame 0, before the script starts, so it holds the default devices
    // under generation 1.
    ASSERT_EQ(xdev.create_list(session, &list_info, &list), XR_SUCCESS);
    ASSERT_EQ(xdev.generation(list, &generation), XR_SUCCESS);
    EXPECT_EQ(generation, 1u);
    uint32_t count = 0;
    ASSERT_EQ(xdev.enumerate(list, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 3u) << "the default devices: a headset and two controllers";
    ASSERT_EQ(xdev.destroy_list(list), XR_SUCCESS);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);

    frame = wait_and_begin();
    // A new list is made for the second frame, and it shows the devices of that frame: 7 and 9, in
    // scripted order.
    ASSERT_EQ(xdev.create_list(session, &list_info, &list), XR_SUCCESS);
    ASSERT_EQ(xdev.generation(list, &generation), XR_SUCCESS);
    EXPECT_EQ(generation, 2u);
    ASSERT_EQ(xdev.enumerate(list, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrXDevIdMNDX> ids(count);
    ASSERT_EQ(xdev.enumerate(list, count, &count, ids.data()), XR_SUCCESS);
    EXPECT_EQ(ids, (std::vector<XrXDevIdMNDX>{7, 9}));
    XrGetXDevInfoMNDX get{.type = XR_TYPE_GET_XDEV_INFO_MNDX, .id = 7};
    XrXDevPropertiesMNDX properties{.type = XR_TYPE_XDEV_PROPERTIES_MNDX};
    ASSERT_EQ(xdev.properties(list, &get, &properties), XR_SUCCESS);
    EXPECT_STREQ(properties.name, "Tracker");
    EXPECT_STREQ(properties.serial, "T-7");
    // The script says nothing about spaces for device 7, so this is the default; device 9 turns it
    // off.
    EXPECT_TRUE(properties.canCreateSpace);
    // No device has the id 8, though it lies between two that exist, so ids must be matched
    // exactly.
    get.id = 8;
    EXPECT_EQ(xdev.properties(list, &get, &properties), XR_ERROR_VALIDATION_FAILURE);

    XrCreateXDevSpaceInfoMNDX space_info{.type = XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX,
                                         .xdevList = list,
                                         .id = 7,
                                         .offset = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace tracker = XR_NULL_HANDLE;
    ASSERT_EQ(xdev.create_space(session, &space_info, &tracker), XR_SUCCESS);
    space_info.id = 9;
    XrSpace fixed = XR_NULL_HANDLE;
    // Device 9 is in the list, so the id is valid; what is refused is the space, hence an
    // unsupported feature and not a validation failure.
    EXPECT_EQ(xdev.create_space(session, &space_info, &fixed), XR_ERROR_FEATURE_UNSUPPORTED);
    // The list is destroyed before the space is located, so that the location below proves the
    // space does not depend on it.
    ASSERT_EQ(xdev.destroy_list(list), XR_SUCCESS);
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
    ASSERT_EQ(xrLocateSpace(tracker, stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_FLOAT_EQ(location.pose.position.z, 3.0f) << "a device space outlives its list";
    // The scripted 10 is 2 + 8, position valid and position tracked. Nothing is claimed for the
    // orientation.
    EXPECT_EQ(location.locationFlags, XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT);
    EXPECT_EQ(xdev.generation(list, &generation), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(calls("xrCreateXDevSpaceMNDX").front()["id"], 7);
}

TEST_F(tracking_tests, reports_refresh_rates_and_takes_only_offered_ones) {
    // The two lists make the usual pair of enumerate calls disagree, as when the rates change
    // between asking for the count and asking for the values.
    set_scenario({{"refresh_rates", {60.0, 90.0}}, {"refresh_rates_second_call", {60.0}},
                  {"initial_refresh_rate", 60.0}});
    ASSERT_NO_FATAL_FAILURE(create_session(all_extensions));
    // Events already waiting must be taken off the queue first, because the single xrPollEvent
    // further down expects the rate change to be next.
    poll_states();
    auto enumerate = proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
    auto get = proc<PFN_xrGetDisplayRefreshRateFB>("xrGetDisplayRefreshRateFB");
    auto request = proc<PFN_xrRequestDisplayRefreshRateFB>("xrRequestDisplayRefreshRateFB");
    uint32_t count = 0;
    ASSERT_EQ(enumerate(session, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 2u);
    std::vector<float> rates(2);
    ASSERT_EQ(enumerate(session, 2, &count, rates.data()), XR_SUCCESS);
    // The capacity is 2 but only one rate is written, so a caller must use the count of the second
    // call, not that of the first.
    EXPECT_EQ(count, 1u) << "the second call reports fewer";
    EXPECT_EQ(rates[0], 60.0f);
    float rate = 0;
    ASSERT_EQ(get(session, &rate), XR_SUCCESS);
    // 60, 75 and 90 are exact in a float, so the rates can be compared for equality.
    EXPECT_EQ(rate, 60.0f);
    EXPECT_EQ(request(session, 75.0f), XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB);
    EXPECT_TRUE(has_refusal("refresh_rate_unsupported", XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB));
    // 90 is accepted although the second enumeration left it out: requests are measured against
    // the full refresh_rates list, which has no 75.
    ASSERT_EQ(request(session, 90.0f), XR_SUCCESS);
    ASSERT_EQ(get(session, &rate), XR_SUCCESS);
    EXPECT_EQ(rate, 90.0f);
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    ASSERT_EQ(xrPollEvent(instance, &event), XR_SUCCESS);
    // This has to be fatal, since the cast below is valid only for an event of this type.
    ASSERT_EQ(event.type, XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB);
    auto* change = reinterpret_cast<XrEventDataDisplayRefreshRateChangedFB*>(&event);
    EXPECT_EQ(change->fromDisplayRefreshRate, 60.0f);
    EXPECT_EQ(change->toDisplayRefreshRate, 90.0f);
    EXPECT_EQ(calls("xrRequestDisplayRefreshRateFB").back()["rate"], 90.0);
}

TEST_F(tracking_tests, reported_refresh_rate_stays_whatever_was_requested) {
    // The reported rate is scripted apart from the offered ones, and 75 is not even among them.
    set_scenario({{"refresh_rates", {60.0, 90.0}}, {"reported_refresh_rate", 75.0}});
    ASSERT_NO_FATAL_FAILURE(create_session(all_extensions));
    auto get = proc<PFN_xrGetDisplayRefreshRateFB>("xrGetDisplayRefreshRateFB");
    auto request = proc<PFN_xrRequestDisplayRefreshRateFB>("xrRequestDisplayRefreshRateFB");
    float rate = 0;
    ASSERT_EQ(get(session, &rate), XR_SUCCESS);
    EXPECT_EQ(rate, 75.0f);
    // The request itself succeeds because 60 is offered; only the answer of the get call stays at
    // 75, so a caller cannot take success to mean that the rate has changed.
    ASSERT_EQ(request(session, 60.0f), XR_SUCCESS);
    ASSERT_EQ(get(session, &rate), XR_SUCCESS);
    EXPECT_EQ(rate, 75.0f);
    EXPECT_EQ(calls("xrGetDisplayRefreshRateFB").back()["rate"], 75.0);
}

}  // namespace
}  // namespace runtime_test
