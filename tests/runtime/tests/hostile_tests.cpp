// The hostile mode through the loader: a seed decides the misbehaviours,
// each kind misbehaves as it says, and no lie writes past what the caller
// gave.
#include "runtime_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <set>

namespace runtime_test {
namespace {

// Puts the scripted runtime through many hostile seeds and checks both that the named misbehaviour
// turns up and that it stays inside the caller's buffers. A test sets the seed and kinds, makes an
// instance or session, calls the API, then ends the run so that the next seed starts a new one.
// Outputs sit in or before filler bytes, which show a write beyond the capacity. A lie need not
// come on each call, so the loops gather flags, counters and sets, and the test asks after the
// loops whether the lie was met.
constexpr size_t kind_count = 8;

// XR_KHR_vulkan_enable's extension lists are two-call strings: a GL
// instance may enable it too. Their signature names no Vulkan type.
const std::vector<const char*> with_vulkan_lists = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, "XR_KHR_vulkan_enable"};
using vulkan_extension_list = XrResult(XRAPI_PTR*)(XrInstance, XrSystemId, uint32_t, uint32_t*, char*);

// Builds on the fixture's instance, session and system members. The tests loop over seeds inside
// one test body, so the handles must be fit for reuse between runs, not just between tests.
class hostile_tests : public runtime_fixture {
   public:
    // A run of its own under this seed: made, then ended, so that the next
    // call starts another.
    void start_run(const std::string& seed, const std::string& kinds = "") {
        // The hostile setting goes in ahead of the instance, because the plan is read back from
        // the record that starts the run.
        set_hostile(seed, kinds);
        // A failed ASSERT returns from this helper only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(create_instance(with_vulkan_lists), XR_SUCCESS);
    }
    void end_run() {
        // Destroying an instance also destroys its child objects in OpenXR, which is why the
        // session needs no call of its own and its handle is simply cleared below.
        xrDestroyInstance(instance);
        instance = XR_NULL_HANDLE;
        session = XR_NULL_HANDLE;
    }

    // Hands back the runtime's result and its count unjudged, since a count above the capacity may
    // be exactly what the caller wants to see. The view state flags are dropped.
    XrResult locate_views(XrSpace space, XrTime time, uint32_t capacity, uint32_t& count, XrView* views) {
        XrViewLocateInfo info{.type = XR_TYPE_VIEW_LOCATE_INFO,
                              .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                              .displayTime = time,
                              .space = space};
        XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
        return xrLocateViews(session, &info, &view_state, capacity, &count, views);
    }

    // The plans of the runs so far, from the records that start them.
    std::vector<json> plans() const {
        std::vector<json> found;
        for (const json& entry : log()) {
            // Entries without a "run" key give an empty string here and are passed over. A
            // starting run without a plan still adds a null, so that the positions in the list
            // keep matching the runs.
            if (entry.value("run", "") == "start") found.push_back(entry.value("hostile", json()));
        }
        return found;
    }

    // The hostile notes of every call of the current log.
    size_t lies() const {
        size_t count = 0;
        for (const json& entry : log()) count += entry.value("hostile", json::array()).size();
        return count;
    }
};

// Bytes around an output: the runtime may write the first `used` bytes only.
template <size_t N>
struct guarded {
    // The filler is not zero, so a stray string terminator shows up as well as stray text.
    std::array<unsigned char, N> bytes;
    guarded() { bytes.fill(0xA5); }
    // With 0 the whole array must be intact, which suits a guard placed behind an output. With a
    // capacity, only the bytes from there on are checked, and what lies before is the runtime's to
    // fill.
    bool untouched_from(size_t used) const {
        for (size_t i = used; i < N; ++i) {
            if (bytes[i] != 0xA5) return false;
        }
        return true;
    }
};

TEST_F(hostile_tests, a_seed_picks_a_few_kinds_and_the_same_ones_every_run) {
    std::set<std::string> seen;
    for (int seed = 1; seed <= 48; ++seed) {
        // Both runs of a seed come one after the other, so the plans of a seed are neighbours in
        // the log: 48 seeds times 2 runs give the 96 plans expected below.
        for (int run = 0; run < 2; ++run) {
            ASSERT_NO_FATAL_FAILURE(start_run(std::to_string(seed)));
            end_run();
        }
    }
    std::vector<json> runs = plans();
    ASSERT_EQ(runs.size(), 96u);
    // Steps over pairs: i = 0 is seed 1 and i = 94 is seed 48, hence i / 2 + 1. The two plans of a
    // pair must be equal as a whole, so checking the first one's details covers both.
    for (size_t i = 0; i < runs.size(); i += 2) {
        EXPECT_EQ(runs[i], runs[i + 1]) << "seed " << i / 2 + 1;
        EXPECT_EQ(runs[i]["seed"], i / 2 + 1);
        EXPECT_GE(runs[i]["kinds"].size(), 1u);
        EXPECT_LE(runs[i]["kinds"].size(), 3u);
        for (const json& kind : runs[i]["kinds"]) seen.insert(kind);
    }
    // Ties the test to kind_count: a new kind that these seeds pick makes the set larger than 8
    // and fails here until the constant follows.
    EXPECT_EQ(seen.size(), kind_count) << "a few dozen seeds meet every kind";
}

TEST_F(hostile_tests, kinds_can_be_named_and_unknown_ones_refuse_the_run) {
    ASSERT_NO_FATAL_FAILURE(start_run("5", "image_indices,state_order"));
    end_run();
    // Named kinds take the place of the seed's own pick, and the plan lists them in the order
    // given.
    EXPECT_EQ(plans().back()["kinds"], (json{"image_indices", "state_order"}));

    // Both pairs decay to two const char pointers and so share one type, which the braced list
    // needs. The first has a good seed with one unknown kind beside a known one, the second a seed
    // that merely begins with digits.
    for (auto [seed, kinds] : {std::pair{"5", "image_indices,sparkles"}, std::pair{"12abc", ""}}) {
        set_hostile(seed, kinds);
        EXPECT_NE(create_instance(), XR_SUCCESS) << seed << " " << kinds;
        instance = XR_NULL_HANDLE;
    }
    std::vector<json> entries = log();
    std::vector<std::string> errors;
    for (const json& entry : entries) {
        // A refused run still leaves its start record, with the reason in it. The good run before
        // has no such reason and drops out, so the errors come in the order of the two refusals.
        if (entry.contains("scenario_error") && entry.value("run", "") == "start") errors.push_back(entry["scenario_error"]);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"SCRIPTED_RUNTIME_HOSTILE_KINDS: unknown kind sparkles",
                                                "SCRIPTED_RUNTIME_HOSTILE_SEED: not a seed: 12abc"}));
}

// Every string is tested twice over: no byte beyond its array may change, and a missing terminator
// within the array adds to that string's counter.
TEST_F(hostile_tests, strings_fill_their_arrays_to_the_end_and_no_further) {
    int filled_names = 0;
    int filled_paths = 0;
    int filled_vulkan_lists = 0;
    int filled_result_names = 0;
    int filled_structure_names = 0;
    for (int seed = 1; seed <= 24; ++seed) {
        ASSERT_NO_FATAL_FAILURE(start_run(std::to_string(seed), "unterminated_strings"));
        // The guard consists of bytes and needs no alignment, so it begins right where the
        // properties end and catches the first byte written too far.
        struct {
            XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
            guarded<16> after;
        } answer;
        ASSERT_EQ(xrGetInstanceProperties(instance, &answer.properties), XR_SUCCESS);
        EXPECT_TRUE(answer.after.untouched_from(0)) << seed;
        const char* name = answer.properties.runtimeName;
        // The search is bounded by the array size; strlen or a string comparison would run off the
        // end of a name without terminator. Only a terminated name is compared, and it must then
        // be the true one.
        if (memchr(name, '\0', XR_MAX_RUNTIME_NAME_SIZE) == nullptr) {
            ++filled_names;
        } else {
            EXPECT_STREQ(name, "Scripted Runtime") << seed;
        }

        XrPath path = XR_NULL_PATH;
        ASSERT_EQ(xrStringToPath(instance, "/user/hand/left", &path), XR_SUCCESS);
        guarded<64> text;
        uint32_t length = 0;
        // The text and its terminator take 16 bytes, but the capacity offered is 32. Filling all
        // 32 is therefore within the rules, and the other 32 of the 64 bytes stand guard.
        ASSERT_EQ(xrPathToString(instance, path, 32, &length, reinterpret_cast<char*>(text.bytes.data())), XR_SUCCESS);
        EXPECT_TRUE(text.untouched_from(32)) << seed;
        if (memchr(text.bytes.data(), '\0', 32) == nullptr) ++filled_paths;

        // This call takes no capacity, as the API fixes the size of the buffer. The 16 extra bytes
        // are unknown to the runtime and must stay as they were. The structure name below works
        // the same way.
        guarded<XR_MAX_RESULT_STRING_SIZE + 16> result_name;
        ASSERT_EQ(xrResultToString(instance, XR_ERROR_SESSION_NOT_RUNNING, reinterpret_cast<char*>(result_name.bytes.data())),
                  XR_SUCCESS);
        EXPECT_TRUE(result_name.untouched_from(XR_MAX_RESULT_STRING_SIZE)) << seed;
        if (memchr(result_name.bytes.data(), '\0', XR_MAX_RESULT_STRING_SIZE) == nullptr) ++filled_result_names;
        guarded<XR_MAX_STRUCTURE_NAME_SIZE + 16> structure_name;
        ASSERT_EQ(xrStructureTypeToString(instance, XR_TYPE_SESSION_CREATE_INFO,
                                          reinterpret_cast<char*>(structure_name.bytes.data())),
                  XR_SUCCESS);
        EXPECT_TRUE(structure_name.untouched_from(XR_MAX_STRUCTURE_NAME_SIZE)) << seed;
        if (memchr(structure_name.bytes.data(), '\0', XR_MAX_STRUCTURE_NAME_SIZE) == nullptr) ++filled_structure_names;

        const XrSystemGetInfo system_info{.type = XR_TYPE_SYSTEM_GET_INFO,
                                          .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
        // Each run has a new instance, so the system is fetched again before the Vulkan list is
        // asked for.
        ASSERT_EQ(xrGetSystem(instance, &system_info, &system), XR_SUCCESS);
        // Only 4 of the 16 bytes are offered to the call, which leaves 12 to show an overrun.
        guarded<16> list;
        ASSERT_EQ(proc<vulkan_extension_list>("xrGetVulkanDeviceExtensionsKHR")(
                      instance, system, 4, &length, reinterpret_cast<char*>(list.bytes.data())),
                  XR_SUCCESS);
        EXPECT_TRUE(list.untouched_from(4)) << seed;
        if (memchr(list.bytes.data(), '\0', 4) == nullptr) ++filled_vulkan_lists;
        end_run();
    }
    // One unterminated string of each sort within the 24 seeds is enough; a single seed may leave
    // any of them whole.
    EXPECT_GT(filled_names, 0);
    EXPECT_GT(filled_paths, 0);
    EXPECT_GT(filled_vulkan_lists, 0);
    EXPECT_GT(filled_result_names, 0);
    EXPECT_GT(filled_structure_names, 0);
}

TEST_F(hostile_tests, counts_lie_without_writing_past_the_capacity) {
    size_t lies_seen = 0;
    for (int seed = 1; seed <= 16; ++seed) {
        set_hostile(std::to_string(seed), "two_call_counts");
        ASSERT_NO_FATAL_FAILURE(create_session(with_vulkan_lists));
        // Each enumeration twice over, as an application might.
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t count = 0;
            ASSERT_EQ(xrEnumerateReferenceSpaces(session, 0, &count, nullptr), XR_SUCCESS);
            // The count may be a lie far above what the buffer holds, so it is capped before use:
            // 4 space types of 4 bytes fill 16 of the 64 bytes. A count of 0 makes the next call a
            // count query, and then not one byte may change.
            uint32_t capacity = std::min<uint32_t>(count, 4);
            guarded<64> spaces;
            XrResult result = xrEnumerateReferenceSpaces(session, capacity, &count,
                                                         reinterpret_cast<XrReferenceSpaceType*>(spaces.bytes.data()));
            // Too small a size is a fair answer here, because the cap or a count told too low can
            // leave the capacity below the real number of elements.
            EXPECT_TRUE(XR_SUCCEEDED(result) || result == XR_ERROR_SIZE_INSUFFICIENT) << seed;
            EXPECT_TRUE(spaces.untouched_from(capacity * sizeof(XrReferenceSpaceType))) << seed;

            ASSERT_EQ(xrEnumerateSwapchainFormats(session, 0, &count, nullptr), XR_SUCCESS);
            // Six formats of 8 bytes make 48 of the 128 bytes, so 80 or more remain as guard.
            capacity = std::min<uint32_t>(count, 6);
            guarded<128> formats;
            result = xrEnumerateSwapchainFormats(session, capacity, &count, reinterpret_cast<int64_t*>(formats.bytes.data()));
            EXPECT_TRUE(XR_SUCCEEDED(result) || result == XR_ERROR_SIZE_INSUFFICIENT) << seed;
            EXPECT_TRUE(formats.untouched_from(capacity * sizeof(int64_t))) << seed;

            // The two functions share one signature, so one function type serves both.
            for (const char* name : {"xrGetVulkanInstanceExtensionsKHR", "xrGetVulkanDeviceExtensionsKHR"}) {
                auto list_of = proc<vulkan_extension_list>(name);
                ASSERT_EQ(list_of(instance, system, 0, &count, nullptr), XR_SUCCESS) << name;
                capacity = std::min<uint32_t>(count, 8);
                guarded<16> list;
                result = list_of(instance, system, capacity, &count, reinterpret_cast<char*>(list.bytes.data()));
                EXPECT_TRUE(XR_SUCCEEDED(result) || result == XR_ERROR_SIZE_INSUFFICIENT) << seed << " " << name;
                EXPECT_TRUE(list.untouched_from(capacity)) << seed << " " << name;
            }
        }
        lies_seen += lies();
        end_run();
    }
    EXPECT_GT(lies_seen, 0u);
}

TEST_F(hostile_tests, view_counts_are_zero_or_beyond_the_capacity_and_views_stay_in_it) {
    std::set<uint32_t> counts;
    for (int seed = 1; seed <= 16; ++seed) {
        set_hostile(std::to_string(seed), "view_counts");
        set_scenario({{"end_after_frames", nullptr}});
        ASSERT_NO_FATAL_FAILURE(start_session());
        XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
        for (int frame = 0; frame < 10; ++frame) {
            XrFrameState state = wait_and_begin();
            // Two views are offered, and the guard behind them is as large as one more view, so a
            // third view written by the runtime would land in it.
            struct {
                std::array<XrView, 2> views{{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}}};
                guarded<sizeof(XrView)> after;
            } answer;
            uint32_t count = 0;
            // The call has to succeed even when the count is false: the lie is in the number and
            // not in the result.
            ASSERT_EQ(locate_views(stage, state.predictedDisplayTime, 2, count, answer.views.data()), XR_SUCCESS);
            EXPECT_TRUE(answer.after.untouched_from(0)) << seed;
            counts.insert(count);
            ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
        }
        end_run();
    }
    EXPECT_TRUE(counts.count(2)) << "the true count when no lie is due";
    // The set is sorted, so its last element is the largest count seen. Either 0 or something
    // above 2 proves a lie.
    EXPECT_TRUE(counts.count(0) || *counts.rbegin() > 2) << "some count that no view array holds";
}

TEST_F(hostile_tests, image_indices_lie_while_the_images_keep_their_order) {
    bool outside = false;
    for (int seed = 1; seed <= 8; ++seed) {
        set_hostile(std::to_string(seed), "image_indices");
        ASSERT_NO_FATAL_FAILURE(create_session());
        XrSwapchain swapchain = create_swapchain();
        for (int cycle = 0; cycle < 30; ++cycle) {
            uint32_t index = 0;
            ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS) << seed;
            // The index is only noted and never used, since waiting and releasing take none. Any
            // value from 3 up counts as outside.
            outside = outside || index >= 3;
            XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 1000};
            // An expired wait is also a success code in OpenXR, so the comparison is with
            // XR_SUCCESS itself. Over 30 cycles, images that were not truly released would run out
            // and make the acquire fail.
            ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS) << seed;
            ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS) << seed;
        }
        end_run();
    }
    EXPECT_TRUE(outside);
}

// Refuses huge values besides NaN and infinity: 1e31 is a finite float, yet it is no usable
// position, so it counts as bad.
bool finite(const XrPosef& pose) {
    const float values[] = {pose.position.x,    pose.position.y,    pose.position.z,   pose.orientation.x,
                            pose.orientation.y, pose.orientation.z, pose.orientation.w};
    for (float value : values) {
        if (!std::isfinite(value) || std::fabs(value) > 1e30f) return false;
    }
    return true;
}

TEST_F(hostile_tests, floats_go_bad_and_velocities_go_still) {
    bool bad_view = false;
    bool still_velocity = false;
    for (int seed = 1; seed <= 8; ++seed) {
        for (const char* kind : {"bad_floats", "zero_velocities"}) {
            set_hostile(std::to_string(seed), kind);
            set_scenario({{"end_after_frames", nullptr}});
            ASSERT_NO_FATAL_FAILURE(start_session());
            XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
            XrSpace view = create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW);
            for (int frame = 0; frame < 8; ++frame) {
                XrFrameState state = wait_and_begin();
                std::array<XrView, 2> views{{{XR_TYPE_VIEW}, {XR_TYPE_VIEW}}};
                uint32_t count = 0;
                ASSERT_EQ(locate_views(stage, state.predictedDisplayTime, 2, count, views.data()), XR_SUCCESS);
                for (const XrView& v : views) bad_view = bad_view || !finite(v.pose) || !std::isfinite(v.fov.angleUp);

                // The linear velocity starts at 1, so a zero read later was written by the
                // runtime. It is chained to the location, and one call fills both.
                XrSpaceVelocity velocity{.type = XR_TYPE_SPACE_VELOCITY, .linearVelocity = {1, 1, 1}};
                XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION, .next = &velocity};
                ASSERT_EQ(xrLocateSpace(view, stage, state.predictedDisplayTime, &location), XR_SUCCESS);
                constexpr XrSpaceVelocityFlags both =
                    XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
                // Velocities mean something only when their flags are set, so frames without both
                // flags are skipped. The flag set inside proves after the loops that the check ran
                // at least once.
                if (std::string(kind) == "zero_velocities" && velocity.velocityFlags == both) {
                    EXPECT_EQ(velocity.linearVelocity.x, 0.0f);
                    EXPECT_EQ(velocity.angularVelocity.z, 0.0f);
                    still_velocity = true;
                }
                ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
            }
            end_run();
        }
    }
    EXPECT_TRUE(bad_view);
    EXPECT_TRUE(still_velocity);
}

TEST_F(hostile_tests, events_come_of_unknown_types_and_states_out_of_order) {
    const std::set<int64_t> known_types = {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED,
                                           XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB};
    const std::vector<XrSessionState> in_order = {XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                                  XR_SESSION_STATE_FOCUSED};
    bool unknown_seen = false;
    bool disorder_seen = false;
    for (int seed = 1; seed <= 8; ++seed) {
        for (const char* kind : {"unknown_events", "state_order"}) {
            set_hostile(std::to_string(seed), kind);
            set_scenario({{"end_after_frames", nullptr}});
            ASSERT_NO_FATAL_FAILURE(create_session());
            std::vector<XrSessionState> states;
            XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
            auto drain = [&] {
                // An empty queue answers XR_EVENT_UNAVAILABLE, which is a success code too.
                // Comparing with XR_SUCCESS ends the loop there and on errors.
                while (xrPollEvent(instance, &event) == XR_SUCCESS) {
                    if (!known_types.count(event.type)) unknown_seen = true;
                    if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
                        states.push_back(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state);
                    }
                    // A poll leaves the event's own type in the buffer, and the runtime refuses a
                    // buffer of another type, so it is reset before the next poll.
                    event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
                }
            };
            drain();
            XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                                     .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
            // The results of the session and frame calls are not looked at; this test judges by
            // the events alone.
            xrBeginSession(session, &begin);
            for (int frame = 0; frame < 8; ++frame) {
                XrFrameWaitInfo wait{.type = XR_TYPE_FRAME_WAIT_INFO};
                XrFrameState state{.type = XR_TYPE_FRAME_STATE};
                xrWaitFrame(session, &wait, &state);
                xrBeginFrame(session, nullptr);
                end_frame(state.predictedDisplayTime, {});
                drain();
            }
            std::vector<XrSessionState> expected = {XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY};
            expected.insert(expected.end(), in_order.begin(), in_order.end());
            // The whole sequence is compared, from idle and ready through synchronized and visible
            // to focused, so a state that is missing, doubled or swapped counts as disorder.
            disorder_seen = disorder_seen || (std::string(kind) == "state_order" && states != expected);
            end_run();
        }
    }
    EXPECT_TRUE(unknown_seen);
    EXPECT_TRUE(disorder_seen);
}

// The scenario sets no closing frame, yet 40 frames pass and the 41st wait reports the instance as
// lost. The other tests stay at 10 frames or fewer in a run and so keep clear of this end.
TEST_F(hostile_tests, every_run_ends_at_its_last_frame) {
    set_hostile("1", "zero_velocities");
    set_scenario({{"end_after_frames", nullptr}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    for (int frame = 0; frame < 40; ++frame) {
        XrFrameState state = wait_and_begin();
        ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS) << frame;
    }
    XrFrameWaitInfo wait{.type = XR_TYPE_FRAME_WAIT_INFO};
    XrFrameState state{.type = XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session, &wait, &state), XR_ERROR_INSTANCE_LOST);
}

}  // namespace
}  // namespace runtime_test
