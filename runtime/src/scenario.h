// What the scripted runtime offers and does, read from a JSON scenario file.
// Every field has a default; together the defaults describe a plain
// simulated stereo headset whose session ends itself after a few frames.
#pragma once

#include "xr/openxr_compat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace scripted {

struct extension_offer {
    std::string name;
    uint32_t version = 1;
};

struct system_offer {
    XrSystemId id = 1;
    std::string name = "Scripted Headset";
    uint32_t vendor_id = 0x5C5C;
    uint32_t max_layer_count = 128;
    uint32_t max_swapchain_width = 16384;
    uint32_t max_swapchain_height = 16384;
    bool orientation_tracking = true;
    bool position_tracking = true;
    bool hand_tracking = true;
    bool xdev_space = true;
    bool user_presence = true;
    bool eye_gaze_interaction = true;
    // XrSystemPlaneDetectionPropertiesEXT::supportedFeatures; none: the
    // runtime offers the extension, but its system detects no planes.
    XrPlaneDetectionCapabilityFlagsEXT plane_detection = 0;
    std::vector<XrFormFactor> form_factors{XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    // Offered form factors that xrGetSystem reports as temporarily unavailable.
    std::vector<XrFormFactor> unavailable_form_factors;
};

struct view_offer {
    uint32_t recommended_width = 320;
    uint32_t recommended_height = 240;
    uint32_t max_width = 1920;
    uint32_t max_height = 1080;
    uint32_t recommended_samples = 1;
    uint32_t max_samples = 4;
};

struct view_configuration_offer {
    XrViewConfigurationType type = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    bool fov_mutable = false;
    std::vector<view_offer> views;
    // Integers, so that a scenario can offer values that no enumerant has.
    std::vector<int32_t> blend_modes;
};

// A two-dimensional mesh in the plane z = -1 of a view, one metre ahead of
// it (XR_KHR_visibility_mask).
struct mask_mesh {
    std::vector<XrVector2f> vertices;
    std::vector<uint32_t> indices;
};

// The masks of a view, each unset to be made from the field of view.
struct view_masks {
    std::optional<mask_mesh> hidden;
    std::optional<mask_mesh> visible;
    std::optional<mask_mesh> line_loop;
};

struct version_range {
    XrVersion min = 0;
    XrVersion max = 0;
};

enum class graphics_api : uint8_t { opengl, vulkan };
constexpr size_t graphics_api_count = 2;
constexpr std::string_view graphics_api_names[graphics_api_count] = {"opengl", "vulkan"};

struct timing_plan {
    XrTime start_ns = 1'000'000'000;
    XrDuration period_ns = 11'111'111;
    bool paced = false;
    // How long a second xrWaitFrame waits for the begin of the frame before
    // it, which only another thread can call, before it goes on regardless.
    uint32_t begin_wait_ms = 1000;
};

// How the runtime drives the session state machine on its own.
struct session_plan {
    std::vector<XrSessionState> states_after_create{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY};
    std::vector<XrSessionState> states_after_begin{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                                   XR_SESSION_STATE_FOCUSED};
    std::vector<XrSessionState> states_after_end{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING};
    // Polls that pass before the states after xrEndSession become visible.
    uint32_t end_states_delay_polls = 0;
    uint32_t max_sessions = 1;
};

struct view_pose {
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
};

struct action_hand_state {
    bool active = false;
    float value = 0.0f;            // boolean and float actions
    XrVector2f vector{0, 0};       // vector2f actions
    std::optional<bool> changed;   // unset: the runtime compares with the last sync
    bool keep_value = false;       // an inactive entry still reports its value and vector
    XrSpaceLocationFlags location_flags = 0xF;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrSpaceVelocityFlags velocity_flags = 0;
    XrVector3f linear_velocity{0, 0, 0};
    XrVector3f angular_velocity{0, 0, 0};
};

// The raw state of one input of a hand, which the dpad bindings read:
// "/input/thumbstick" has axes, "/input/trackpad/click" and "/input/trackpad/force" a value.
struct component_input {
    std::string subpath;
    XrVector2f axes{0, 0};
    float value = 0.0f;
};

struct named_action_state {
    std::string action;
    std::array<std::optional<action_hand_state>, 2> hands;  // 0 left, 1 right
};

struct joint_state {
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    float radius = 0.01f;
    XrSpaceLocationFlags location_flags = 0xF;
    XrSpaceVelocityFlags velocity_flags = 0;
    XrVector3f linear_velocity{0, 0, 0};
    XrVector3f angular_velocity{0, 0, 0};
};

struct hand_state {
    bool active = false;
    std::array<joint_state, XR_HAND_JOINT_COUNT_EXT> joints;
};

struct xdev_offer {
    uint64_t id = 0;
    std::string name;
    std::string serial;
    bool can_create_space = true;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrSpaceLocationFlags location_flags = 0xF;
};

struct xdev_snapshot {
    uint64_t generation = 1;
    std::vector<xdev_offer> devices;
};

// A plane of the scene that plane detection finds, placed in the stage.
// Its polygons lie in its x-y plane (its normal is +z): the outside contour
// counter-clockwise first, then its holes clockwise.
struct plane_offer {
    uint64_t id = 0;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrExtent2Df extents{1, 1};
    XrPlaneDetectorOrientationEXT orientation = XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT;
    XrPlaneDetectorSemanticTypeEXT semantic_type = XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT;
    XrSpaceLocationFlags location_flags = 0xF;
    std::vector<std::vector<XrVector2f>> polygons;
};

struct plane_detection_plan {
    // Frames the session waits after xrBeginPlaneDetectionEXT before the
    // detection is done.
    uint32_t pending_frames = 1;
    std::vector<plane_offer> planes;
};

// A value that holds for the frames from..to (inclusive, counted from 0 in
// the order of xrWaitFrame calls of the session).
template <typename T>
struct frame_ranged {
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
    T value;
};

struct frame_script {
    std::vector<frame_ranged<XrPosef>> head;
    std::vector<frame_ranged<std::vector<view_pose>>> views;
    std::vector<frame_ranged<XrViewStateFlags>> view_state_flags;
    std::vector<frame_ranged<std::vector<named_action_state>>> actions;
    std::vector<frame_ranged<std::array<std::optional<std::vector<component_input>>, 2>>> inputs;
    // Active, pose and location flags of the eye gaze (XR_EXT_eye_gaze_interaction).
    std::vector<frame_ranged<action_hand_state>> eye_gaze;
    std::vector<frame_ranged<std::array<std::optional<std::string>, 2>>> interaction_profiles;
    std::vector<frame_ranged<std::array<std::optional<hand_state>, 2>>> hands;
    std::vector<frame_ranged<xdev_snapshot>> xdevs;
    std::vector<frame_ranged<XrTime>> display_time;
};

// An event the runtime queues by script: its trigger, its structure type and
// the fields of that structure that the scenario gave.
struct scripted_event {
    std::optional<uint64_t> at_frame;
    std::optional<uint64_t> at_poll;
    XrStructureType type = XR_TYPE_EVENT_DATA_BUFFER;
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    XrTime time = 0;
    uint32_t lost_event_count = 0;
    XrReferenceSpaceType reference_space_type = XR_REFERENCE_SPACE_TYPE_STAGE;
    bool pose_valid = false;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    uint32_t perf_domain = 1;
    uint32_t perf_sub_domain = 1;
    uint32_t perf_from_level = 0;
    uint32_t perf_to_level = 25;
    XrViewConfigurationType view_configuration_type = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    uint32_t view_index = 0;
    bool is_user_present = true;
    float from_rate = 0.0f;
    float to_rate = 0.0f;
};

struct fault_rule {
    std::string function;           // an API function name
    uint32_t call = 1;              // 1 = the first call
    bool from_on = false;           // that call and every later one
    std::optional<uint32_t> until;  // last call of a from-on rule
    std::optional<uint64_t> frame;  // instead of a call: while the session is at this frame
    bool from_frame_on = false;
    XrResult result = XR_ERROR_RUNTIME_FAILURE;
    bool after_work = false;  // the call does its work first, then answers with the result
    // Instead of answering at once: the call first blocks this long reading
    // from its service, and answers with the result only when a signal
    // interrupts that read; otherwise it goes on as without the rule.
    std::optional<uint32_t> service_read_ms;
};

struct image_wait_timeout_rule {
    uint32_t count = 1;                           // timed-out waits before one succeeds
    std::optional<uint32_t> swapchain;            // creation order, from 0; unset: every swapchain
    std::optional<uint64_t> frame;                // unset: the first waits
    bool sleep = false;                           // really wait the caller's timeout
};

struct scenario {
    std::string runtime_name = "Scripted Runtime";
    XrVersion runtime_version = XR_MAKE_VERSION(1, 2, 3);
    std::vector<extension_offer> extensions;
    system_offer system;
    std::vector<view_configuration_offer> view_configurations;
    // Integers, so that a scenario can offer values that no enumerant has.
    // The default list offers LOCAL_FLOOR only to an instance that has it
    // (XR_EXT_local_floor or API 1.1); a scenario's own list is offered as
    // it is, as a runtime that offers LOCAL_FLOOR to every instance would.
    std::vector<int32_t> reference_spaces{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                          XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR, XR_REFERENCE_SPACE_TYPE_STAGE};
    bool reference_spaces_scripted = false;
    // Origin of each reference space type in the stage (the world), except VIEW,
    // which follows the head.
    std::vector<std::pair<XrReferenceSpaceType, XrPosef>> reference_space_origins;
    XrExtent2Df stage_bounds{3.0f, 2.0f};
    // Unset: each API's own list.
    std::optional<std::vector<int64_t>> swapchain_formats;
    uint32_t swapchain_image_count = 3;
    // The graphics APIs whose bindings sessions may use.
    std::array<bool, graphics_api_count> graphics_apis{true, true};
    version_range gl_version{XR_MAKE_VERSION(3, 0, 0), XR_MAKE_VERSION(4, 6, 1023)};
    version_range vulkan_version{XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 3, 0)};
    std::vector<float> refresh_rates{72.0f, 90.0f, 120.0f};
    std::optional<std::vector<float>> refresh_rates_second_call;
    float initial_refresh_rate = 90.0f;
    // The rate xrGetDisplayRefreshRateFB reports whatever was requested:
    // a runtime that keeps its own rate.
    std::optional<float> reported_refresh_rate;
    bool refresh_rate_change_events = true;
    bool interaction_profile_events = true;
    std::vector<std::string> unresolvable_functions;
    frame_script frames;
    std::vector<scripted_event> events;
    std::optional<uint64_t> end_after_frames = 20;
    timing_plan timing;
    session_plan session;
    std::vector<image_wait_timeout_rule> image_wait_timeouts;
    std::vector<fault_rule> faults;
    // Count queries (capacity 0) of these functions answer this count.
    std::vector<std::pair<std::string, uint32_t>> count_answers;
    std::vector<uint64_t> capture_frames;
    // The size of each display eye of the composed captures; unset: each
    // view's recommended size.
    std::optional<XrExtent2Di> display_size;
    XrPosef default_head{{0, 0, 0, 1}, {0, 1.6f, 0}};
    float ipd = 0.063f;
    XrFovf default_fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
    // Per view index, for every view configuration; false: no view has a mask.
    bool visibility_masks_available = true;
    std::vector<view_masks> visibility_masks;
    plane_detection_plan plane_detection;
};

// Reads the scenario named by SCRIPTED_RUNTIME_SCENARIO and the faults of
// SCRIPTED_RUNTIME_FAULT. An unset variable or an empty file gives the
// defaults. On a malformed scenario it returns false and says why in error.
bool load_scenario(scenario& out, std::string& error);
bool parse_scenario_text(const std::string& text, scenario& out, std::string& error);
bool parse_fault_list(const std::string& text, std::vector<fault_rule>& out, std::string& error);

// Lookups by frame: the last range that holds the frame wins.
// The scripted input of the hand (0 left, 1 right) at the frame: the last range
// that holds the frame and gives that input wins.
const component_input* input_at(const frame_script& frames, size_t hand, std::string_view subpath, uint64_t frame);

template <typename T>
const T* value_at(const std::vector<frame_ranged<T>>& ranges, uint64_t frame) {
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (frame >= it->from && frame <= it->to) return &it->value;
    }
    return nullptr;
}

}  // namespace scripted
