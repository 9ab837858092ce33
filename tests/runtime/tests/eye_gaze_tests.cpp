// XR_EXT_eye_gaze_interaction through the loader: the system property, the
// scripted gaze located through an action space, and the eyes' profile.
#include "action_fixture.h"

namespace runtime_test {
namespace {

using eye_gaze_tests = action_fixture;

// OpenXR fixes an instance's extensions when it is created, so these are handed over at that
// moment; tests of the extension's absence pass an empty list instead.
const std::vector<const char*> gaze_extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                                  XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME};
constexpr const char* gaze_profile = "/interaction_profiles/ext/eye_gaze_interaction";
constexpr const char* gaze_pose = "/user/eyes_ext/input/gaze_ext/pose";

struct property_case {
    bool enabled;
    bool system_has_it;
    XrBool32 expected;  // untouched: the value the structure came with
};

// Neither XR_TRUE (1) nor XR_FALSE (0), so a write of either answer shows: a runtime that filled
// the structure in with "unsupported" would leave 0, not 7.
constexpr XrBool32 untouched = 7;

// The third row is the telling one: the system has eye gaze, but the instance did not enable the
// extension, so the structure must keep its 7 although the true answer would be XR_TRUE.
const property_case property_cases[] = {
    {true, true, XR_TRUE},
    {true, false, XR_FALSE},
    {false, true, untouched},
};

TEST_F(eye_gaze_tests, tells_whether_the_system_has_eye_gaze_only_to_an_instance_that_enabled_it) {
    // Each row needs an instance of its own, because both the scenario and the enabled extensions
    // are set before or at its creation.
    for (const property_case& c : property_cases) {
        set_scenario({{"system", {{"eye_gaze_interaction", c.system_has_it}}}});
        ASSERT_EQ(create_instance(c.enabled ? gaze_extensions : std::vector<const char*>{}), XR_SUCCESS);
        XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
        ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
        XrSystemEyeGazeInteractionPropertiesEXT gaze{.type = XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT,
                                                     .supportsEyeGazeInteraction = untouched};
        XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES, .next = &gaze};
        ASSERT_EQ(xrGetSystemProperties(instance, system, &properties), XR_SUCCESS);
        EXPECT_EQ(gaze.supportsEyeGazeInteraction, c.expected) << c.enabled << " " << c.system_has_it;
        // The record names the chained structure in every row, also where the runtime leaves it
        // unfilled.
        EXPECT_EQ(calls("xrGetSystemProperties").back()["chain"],
                  json::array({"XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT"}));
        // Expected for the third row only. The call itself still returned XR_SUCCESS above, so
        // chaining the structure without the extension is recorded rather than refused.
        EXPECT_EQ(has_violation("extension_not_enabled", XR_SUCCESS), !c.enabled);
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        // The fixture keeps the handle between passes, so it is cleared lest the destroyed
        // instance be taken for a live one.
        instance = XR_NULL_HANDLE;
    }
}

TEST_F(eye_gaze_tests, takes_the_eyes_as_a_subaction_path_only_with_the_extension) {
    for (bool enabled : {false, true}) {
        ASSERT_EQ(create_instance(enabled ? gaze_extensions : std::vector<const char*>{}), XR_SUCCESS);
        XrActionSet set = XR_NULL_HANDLE;
        XrAction gaze = XR_NULL_HANDLE;
        ASSERT_EQ(make_set("gazing", "Gazing", set), XR_SUCCESS);
        // The path string converts in both passes; it is the creation of the action that turns the
        // eyes down when the extension is off.
        EXPECT_EQ(make_action(set, "gaze", "Gaze", XR_ACTION_TYPE_POSE_INPUT, {path("/user/eyes_ext")}, gaze),
                  enabled ? XR_SUCCESS : XR_ERROR_PATH_UNSUPPORTED);
        // Destroying the instance also destroys the action set and the action made from it, so
        // neither is destroyed separately.
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        instance = XR_NULL_HANDLE;
    }
}

class gaze_session : public eye_gaze_tests {
   protected:
    // A focused session with a pose action bound to the gaze, for the eyes
    // and without a subaction path, and the stage.
    void set_up_gaze(const json& scenario) {
        // The order matters: the scenario comes before the session starts, and the action and its
        // suggested binding come before attach(), since OpenXR accepts no new actions or
        // suggestions for attached sets. The assertions return from this helper only, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        set_scenario(scenario);
        ASSERT_NO_FATAL_FAILURE(start_session(gaze_extensions));
        ASSERT_NO_FATAL_FAILURE(focus_session());
        // An XrPath has meaning only within its instance, so it is looked up after
        // start_session().
        eyes = path("/user/eyes_ext");
        ASSERT_EQ(make_set("gazing", "Gazing", set), XR_SUCCESS);
        ASSERT_EQ(make_action(set, "gaze", "Gaze", XR_ACTION_TYPE_POSE_INPUT, {eyes}, gaze), XR_SUCCESS);
        ASSERT_EQ(suggest(gaze_profile, {{gaze, gaze_pose}}), XR_SUCCESS);
        ASSERT_EQ(attach(set), XR_SUCCESS);
        // The tests rely on this order: spaces[0] is for the eyes and spaces[1] for no subaction
        // path.
        for (XrPath subaction : {eyes, XrPath{XR_NULL_PATH}}) {
            // The pose is the identity, its quaternion in the order x, y, z, w, so the space lies
            // exactly on the gaze pose without an offset.
            XrActionSpaceCreateInfo info{.type = XR_TYPE_ACTION_SPACE_CREATE_INFO,
                                         .action = gaze,
                                         .subactionPath = subaction,
                                         .poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
            XrSpace space = XR_NULL_HANDLE;
            ASSERT_EQ(xrCreateActionSpace(session, &info, &space), XR_SUCCESS);
            spaces.push_back(space);
        }
        stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    }

    // Reflects the last sync, not the present moment. It uses EXPECT because ASSERT cannot return
    // from a function with a result; after a failed call the zeroed state reads as inactive.
    bool gaze_active() {
        XrActionStateGetInfo get{.type = XR_TYPE_ACTION_STATE_GET_INFO, .action = gaze, .subactionPath = eyes};
        XrActionStatePose state{.type = XR_TYPE_ACTION_STATE_POSE};
        EXPECT_EQ(xrGetActionStatePose(session, &get, &state), XR_SUCCESS);
        return state.isActive;
    }

    // XR_NULL_PATH means that no profile is in use for the eyes.
    XrPath eyes_profile() {
        XrInteractionProfileState profile{.type = XR_TYPE_INTERACTION_PROFILE_STATE};
        EXPECT_EQ(xrGetCurrentInteractionProfile(session, eyes, &profile), XR_SUCCESS);
        return profile.interactionProfile;
    }

    XrPath eyes = XR_NULL_PATH;
    XrActionSet set = XR_NULL_HANDLE;
    XrAction gaze = XR_NULL_HANDLE;
    std::vector<XrSpace> spaces;  // for the eyes, and for no subaction path
    XrSpace stage = XR_NULL_HANDLE;
};

TEST_F(gaze_session, locates_the_scripted_gaze_through_its_action_spaces_with_the_sample_time) {
    // The orientation is a quarter turn about y: sine and cosine of the half angle, 45 degrees,
    // are both 0.7071068.
    const json looking = {{"position", {0.1, 1.6, 0}}, {"orientation", {0, 0.7071068, 0, 0.7071068}}};
    // Frame 2 keeps the pose but is inactive, so a pose alone must not make the gaze locatable.
    // Frame 3 gives its flags itself, where frame 1 leaves them to the default.
    ASSERT_NO_FATAL_FAILURE(set_up_gaze(
        {{"frames",
          {{{"frame", 1}, {"eye_gaze", {{"pose", looking}}}},
           {{"frame", 2}, {"eye_gaze", {{"active", false}, {"pose", looking}}}},
           {{"frame", 3}, {"eye_gaze", {{"pose", looking}, {"location_flags", 3}}}}}}}));
    struct seen {
        bool active;
        XrSpaceLocationFlags flags;
        XrPosef pose;
        XrTime sample_time;
        XrTime display_time;
    };
    std::vector<std::vector<seen>> frames;  // of frames 1 to 3, per space
    for (int i = 1; i <= 3; ++i) {
        XrFrameState frame = wait_and_begin();
        ASSERT_EQ(sync(set), XR_SUCCESS);
        std::vector<seen> per_space;
        for (XrSpace space : spaces) {
            // Starts at -1 so that a written 0, meaning no sample, differs from a structure left
            // alone.
            XrEyeGazeSampleTimeEXT sample{.type = XR_TYPE_EYE_GAZE_SAMPLE_TIME_EXT, .time = -1};
            XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION, .next = &sample};
            ASSERT_EQ(xrLocateSpace(space, stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
            // gaze_active() asks for the eyes whichever space is being located, so within a frame
            // both entries carry the answer to the same question.
            per_space.push_back({gaze_active(), location.locationFlags, location.pose, sample.time,
                                 frame.predictedDisplayTime});
        }
        frames.push_back(per_space);
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
    // Frames are indexed from zero here: frames[0] holds scripted frame 1, and so on.
    for (size_t s = 0; s < spaces.size(); ++s) {
        const char* which = s == 0 ? "the eyes' space" : "the space without a subaction path";
        const seen& tracked = frames[0][s];
        EXPECT_TRUE(tracked.active) << which;
        // 15 is 1 + 2 + 4 + 8: orientation and position both valid and both tracked.
        EXPECT_EQ(tracked.flags, 15u) << which;
        EXPECT_FLOAT_EQ(tracked.pose.position.x, 0.1f) << which;
        EXPECT_FLOAT_EQ(tracked.pose.position.y, 1.6f) << which;
        EXPECT_FLOAT_EQ(tracked.pose.orientation.y, 0.7071068f) << which;
        EXPECT_EQ(tracked.sample_time, tracked.display_time) << which << ": sampled at its frame";
        EXPECT_FALSE(frames[1][s].active) << which;
        EXPECT_EQ(frames[1][s].flags, 0u) << which;
        EXPECT_EQ(frames[1][s].sample_time, 0) << which << ": no sample";
        EXPECT_TRUE(frames[2][s].active) << which;
        // 3 is 1 + 2, the two valid bits without the tracked bits 4 and 8; the action stays active
        // all the same.
        EXPECT_EQ(frames[2][s].flags, 3u) << which << ": a sub-nominal gaze, valid but not tracked";
    }
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
    XrEyeGazeSampleTimeEXT sample{.type = XR_TYPE_EYE_GAZE_SAMPLE_TIME_EXT, .time = -1};
    location.next = &sample;
    // The view space stands for any space not made from the gaze action. Its sample time must be
    // written as 0, not left at -1.
    XrSpace view = create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW);
    ASSERT_EQ(xrLocateSpace(view, stage, frames[0][0].display_time, &location), XR_SUCCESS);
    EXPECT_EQ(sample.time, 0) << "a space that is not the gaze has no sample time";
}

TEST_F(gaze_session, gives_the_eyes_their_profile_at_the_first_sync_and_announces_it) {
    ASSERT_NO_FATAL_FAILURE(set_up_gaze({{"frames", {{{"eye_gaze", {{"pose", {{"position", {0, 1.6, 0}}}}}}}}}}));
    // Attaching the set is not enough; the profile is chosen by the sync that follows.
    EXPECT_EQ(eyes_profile(), XR_NULL_PATH) << "before the first sync";
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    EXPECT_EQ(eyes_profile(), path(gaze_profile));
    // Comparing the whole list also shows that no other event was waiting. Polling takes the
    // events out, so the later poll sees only what the second sync adds.
    EXPECT_EQ(poll_event_types(), std::vector<XrStructureType>{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED});
    XrBoundSourcesForActionEnumerateInfo info{.type = XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO, .action = gaze};
    XrPath source = XR_NULL_PATH;
    uint32_t count = 0;
    // Room for one path is enough because one binding was suggested; a second source would make
    // the call fail with XR_ERROR_SIZE_INSUFFICIENT.
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(session, &info, 1, &count, &source), XR_SUCCESS);
    EXPECT_EQ(source, path(gaze_pose));
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    EXPECT_TRUE(poll_event_types().empty()) << "announced once";
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
}

TEST_F(gaze_session, reports_no_gaze_of_a_system_without_it) {
    // The script still supplies a gaze pose, so what keeps the gaze away is the system's lack of
    // eye gaze alone. Setting up must succeed regardless: the extension is enabled, and suggesting
    // the binding is no error.
    ASSERT_NO_FATAL_FAILURE(set_up_gaze({{"system", {{"eye_gaze_interaction", false}}},
                                         {"frames", {{{"eye_gaze", {{"pose", {{"position", {0, 1.6, 0}}}}}}}}}}));
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    EXPECT_FALSE(gaze_active()) << "OpenXR: never active when eye gaze is its only binding";
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
    // Locating still succeeds; the absence shows in the flags, where no bit may be set.
    ASSERT_EQ(xrLocateSpace(spaces[0], stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_EQ(location.locationFlags, 0u);
    // Checked after a sync, the point at which a system with eye gaze gets its profile.
    EXPECT_EQ(eyes_profile(), XR_NULL_PATH);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
}

}  // namespace
}  // namespace runtime_test
