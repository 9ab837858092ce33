// The runtime's objects and the one record that holds them. A "run" lasts
// from the first call of a process (or the first call after the last
// instance was destroyed) to the destruction of its instance; each run reads
// the scenario and the environment afresh.
#pragma once

#include "api.h"
#include "hostile.h"
#include "interaction_profiles.h"
#include "scenario.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace scripted {

constexpr uint32_t hand_count = 2;  // 0 left, 1 right

struct queued_event {
    XrEventDataBuffer data;
    uint64_t visible_at_poll = 0;  // the poll count from which xrPollEvent returns it
};

struct path_table {
    std::vector<std::string> strings;  // path value n is strings[n - 1]
    std::unordered_map<std::string, XrPath> values;
};

// An XrInteractionProfileDpadBindingEXT as suggested for one profile: the
// settings of the dpad on one thumbstick or trackpad for one action set. A
// dpad without one has XR_EXT_dpad_binding's defaults.
struct dpad_settings {
    XrPath identifier = XR_NULL_PATH;  // "/user/hand/left/input/thumbstick"
    uint64_t action_set = 0;
    float force_threshold = 0.5f;
    float force_threshold_released = 0.4f;
    float center_region = 0.5f;
    float wedge_angle = 1.5707963f;  // a quarter turn
    bool sticky = false;
    std::optional<XrHapticVibration> on_haptic;
    std::optional<XrHapticVibration> off_haptic;
};

struct instance_object {
    uint64_t handle = 0;
    XrVersion api_version = 0;  // the version the application asked for
    // The extensions enabled, and extension::core_1_1 for an instance of API 1.1.
    std::array<bool, static_cast<size_t>(extension::count)> enabled{};
    std::vector<std::string> enabled_names;
    bool system_fetched = false;
    std::array<bool, graphics_api_count> graphics_requirements_queried{};
    // The device the runtime named to the caller (a VkPhysicalDevice), and
    // the caller's entry point to its graphics library (vkGetInstanceProcAddr).
    uint64_t named_device = 0;
    uint64_t graphics_instance = 0;  // the VkInstance it was named for
    void* graphics_entry = nullptr;
    std::deque<queued_event> events;
    uint64_t polls = 0;
    // The runtime's clock: XrTime = CLOCK_MONOTONIC in nanoseconds + this.
    int64_t clock_offset_ns = 0;
    path_table paths;
    // The latest suggestion for each interaction profile: (action, binding path).
    std::vector<std::pair<XrPath, std::vector<std::pair<uint64_t, XrPath>>>> suggested_bindings;
    // The latest dpad settings suggested for each interaction profile.
    std::vector<std::pair<XrPath, std::vector<dpad_settings>>> suggested_dpads;
};

struct synced_hand_state {
    bool active = false;
    float value = 0.0f;
    XrVector2f vector{0, 0};
    bool changed = false;
    XrTime last_change_time = 0;
    action_hand_state source;  // pose and velocities for action spaces
};

struct action_set_object {
    uint64_t handle = 0;
    std::string name;
    std::string localized_name;
    uint32_t priority = 0;
    bool attached = false;
    std::vector<uint64_t> actions;
};

struct action_object {
    uint64_t handle = 0;
    uint64_t action_set = 0;
    std::string name;
    std::string localized_name;
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::vector<XrPath> subaction_paths;
    std::array<synced_hand_state, hand_count> hands;
    // From the attachment on: what the action's bindings read besides its
    // script, the session's dpads (by index) and the eye gaze.
    struct dpad_use {
        uint32_t hand = 0;
        uint32_t dpad = 0;
        dpad_region region = dpad_region::up;
    };
    std::vector<dpad_use> dpad_uses;
    bool gaze_bound = false;
    synced_hand_state gaze;
};

enum class space_kind { reference, action, xdev };

struct space_object {
    uint64_t handle = 0;
    uint64_t session = 0;
    space_kind kind = space_kind::reference;
    XrReferenceSpaceType reference_type = XR_REFERENCE_SPACE_TYPE_STAGE;
    XrPosef offset{{0, 0, 0, 1}, {0, 0, 0}};
    uint64_t action = 0;
    XrPath subaction_path = XR_NULL_PATH;
    uint64_t xdev_id = 0;
};

// A colour image read back at release time on a capture frame, named by
// its role once that frame's xrEndFrame shows where it is used.
struct captured_image {
    uint64_t frame = 0;
    uint32_t image_index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> layers;  // RGBA8 rows, bottom row first
};

struct swapchain_object {
    uint64_t handle = 0;
    uint64_t session = 0;
    uint32_t creation_index = 0;
    XrSwapchainCreateInfo info{};
    // The images as the API names them (GL texture names, VkImage handles),
    // the API's kind of image (a GL texture target) and, per image, its
    // memory, whether it was made ready for the caller and (Vulkan) the fence
    // its last release signals once the caller's commands before it are done.
    std::vector<uint64_t> images;
    uint32_t image_target = 0;
    std::vector<uint64_t> image_memory;
    std::vector<bool> image_ready;
    std::vector<uint64_t> image_fences;
    std::vector<uint32_t> acquired;  // image indices in acquisition order
    bool oldest_waited = false;      // the oldest acquired image was waited for, and is not released yet
    uint32_t next_image = 0;
    uint64_t acquisitions = 0;
    int64_t last_released = -1;
    uint32_t wait_calls = 0;
    bool capture_pending = false;
    captured_image capture;
};

struct hand_tracker_object {
    uint64_t handle = 0;
    uint64_t session = 0;
    XrHandEXT hand = XR_HAND_LEFT_EXT;
};

struct xdev_list_object {
    uint64_t handle = 0;
    uint64_t session = 0;
    xdev_snapshot snapshot;
};

struct plane_detector_object {
    uint64_t handle = 0;
    uint64_t session = 0;
    bool contour = false;  // XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT: planes come with polygons
    // The detection begun last: pending until the session has waited
    // done_after_frames frames, then its planes (indices into the scenario's).
    bool begun = false;
    uint64_t done_after_frames = 0;
    bool done_reported = false;  // xrGetPlaneDetectionStateEXT has answered DONE
    std::vector<uint32_t> found;
};

// A dpad of an attached action set on a thumbstick or trackpad of a profile,
// with what it keeps from one sync to the next.
struct dpad_object {
    XrPath profile = XR_NULL_PATH;
    uint32_t hand = 0;
    dpad_source source;
    std::string identifier;   // "/user/hand/left/input/thumbstick"
    std::string input;        // its scripted input: "/input/thumbstick"
    std::string press_input;  // a trackpad's press: "/input/trackpad/click" or ".../force"
    dpad_settings settings;
    bool pressed = false;     // a force-pressed trackpad: its state for the hysteresis
    uint8_t latched = 0;      // a sticky dpad's regions, one bit per dpad_region
    uint8_t regions = 0;      // the regions reported at the last sync
};

struct session_object {
    uint64_t handle = 0;
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;  // the state the caller has been told
    bool running = false;
    bool exit_requested = false;
    bool stop_queued = false;
    bool begin_states_pending = false;  // begun, and no frame ended since: the states after the begin are due
    XrViewConfigurationType view_configuration = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    graphics_api api = graphics_api::opengl;
    std::shared_ptr<void> graphics_device;  // the API side's record of the binding (GL's context, Vulkan's device)
    uint64_t frames_waited = 0;
    uint64_t frames_ended = 0;
    bool wait_unbegun = false;
    bool frame_begun = false;
    XrTime predicted_display_time = 0;
    std::array<XrTime, 4> recent_predictions{};  // display times the caller may submit
    std::chrono::steady_clock::time_point pacing_start;
    bool action_sets_attached = false;
    std::array<XrPath, hand_count> interaction_profiles{};
    bool gaze_bound = false;             // an attached action is bound to the eye gaze
    XrPath eyes_profile = XR_NULL_PATH;  // current for /user/eyes_ext
    std::vector<dpad_object> dpads;      // made at the attachment
    float refresh_rate = 0.0f;
    uint32_t refresh_rate_enumerations = 0;
    uint32_t swapchains_created = 0;
    uint32_t image_wait_calls = 0;
    std::vector<view_pose> eye_buffer;  // reused by xrLocateViews, so frames allocate nothing
};

// A scripted reference-space change: from change_time on, the space's
// origin is its previous one composed with pose_in_previous.
struct origin_change {
    XrReferenceSpaceType type = XR_REFERENCE_SPACE_TYPE_STAGE;
    XrTime change_time = 0;
    XrPosef pose_in_previous{{0, 0, 0, 1}, {0, 0, 0}};
};

template <typename T>
using object_map = std::unordered_map<uint64_t, std::unique_ptr<T>>;

// What a check found: the caller broke a rule of valid usage, or asked, in
// a well-formed request, for something the runtime does not offer.
enum class check_kind { violation, refusal };
constexpr size_t check_kind_count = 2;

// The checks of one kind in a run, counted whether or not the log is on.
struct check_tally {
    uint32_t count = 0;
    std::string first;  // "<rule> in <function>" of the first one
};

struct runtime_state {
    bool run_active = false;
    bool end_run_after_call = false;
    pid_t run_process = 0;  // the process that started the run
    std::string run_key;  // what the run was started from; a change starts a new run
    scenario sc;
    std::string scenario_error;
    std::array<uint32_t, function_count> call_counts{};
    std::array<std::vector<fault_rule>, function_count> faults;
    std::array<std::optional<uint32_t>, function_count> count_answers;
    std::vector<uint32_t> wait_timeouts_left;  // per image_wait_timeouts rule
    std::vector<bool> scripted_event_queued;   // per scenario event
    std::vector<origin_change> origin_changes;  // in the order the changes were queued
    hostile_plan hostile;
    std::string capture_dir;
    std::array<check_tally, check_kind_count> checks;
    bool summary = false;  // SCRIPTED_RUNTIME_SUMMARY: the run's counts on stderr at its end
    uint64_t next_handle = 1;
    std::unique_ptr<instance_object> instance;
    object_map<session_object> sessions;
    object_map<space_object> spaces;
    object_map<swapchain_object> swapchains;
    object_map<action_set_object> action_sets;
    object_map<action_object> actions;
    object_map<hand_tracker_object> hand_trackers;
    object_map<xdev_list_object> xdev_lists;
    object_map<plane_detector_object> plane_detectors;
};

// The one record, made as the library loads. Inline, since nearly every
// line of a call reads it: its cost must not depend on which of the
// runtime's files the compiler sees together.
extern runtime_state the_runtime_state;
inline runtime_state& state() { return the_runtime_state; }

template <typename T>
T* find_object(object_map<T>& objects, uint64_t handle) {
    auto it = objects.find(handle);
    return it == objects.end() ? nullptr : it->second.get();
}

template <typename Handle>
uint64_t handle_value(Handle handle) {
    if constexpr (std::is_pointer_v<Handle>) {
        return reinterpret_cast<uint64_t>(handle);
    } else {
        return static_cast<uint64_t>(handle);
    }
}

template <typename Handle>
Handle as_handle(uint64_t value) {
    if constexpr (std::is_pointer_v<Handle>) {
        return reinterpret_cast<Handle>(value);
    } else {
        return static_cast<Handle>(value);
    }
}

uint64_t new_handle();

// The session's frame at this moment: the last frame waited for, 0 before any.
uint64_t current_frame(const session_object& session);
// The one session of the instance, if there is one.
session_object* active_session();

bool extension_enabled(extension ext);
// Whether the instance has what OpenXR 1.1 promoted from this extension:
// the extension enabled, or an instance of API 1.1.
bool promoted_enabled(extension ext);
// The path's string, or empty for XR_NULL_PATH and unknown values.
const std::string& path_string(XrPath path);
XrPath intern_path(const std::string& text);

// Queues an event; it becomes visible to xrPollEvent after delay_polls more polls.
void queue_event(const XrEventDataBuffer& event, uint32_t delay_polls = 0);
void queue_session_state(session_object& session, XrSessionState state, uint32_t delay_polls = 0);
// Drops the queued events about a session, which is gone.
void drop_session_events(uint64_t session);
// Moves scripted events whose trigger has come into the queue.
void queue_scripted_events_for_frame(uint64_t frame);
void queue_scripted_events_for_poll(uint64_t poll);

}  // namespace scripted
