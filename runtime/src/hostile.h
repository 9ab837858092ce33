// The hostile mode: with SCRIPTED_RUNTIME_HOSTILE_SEED set, the runtime
// answers as faulty runtimes do. The seed alone decides which misbehaviours
// a run shows and at which calls and frames, so a run is reproduced from its
// number; SCRIPTED_RUNTIME_HOSTILE_KINDS may restrict the kinds.
//
// The runtime never writes past what the caller gave it: every lie is in
// what it reports (counts, indices, values, strings filling their arrays).
#pragma once

#include "api.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scripted {

struct call_record;

enum class hostile_kind : uint8_t {
    unterminated_strings,  // fixed-size strings filled to the end, no terminating zero
    two_call_counts,       // counts that change between the two calls of a pair, or are huge
    view_counts,           // view counts of 0 or above the capacity given
    image_indices,         // acquired image indices outside the swapchain
    bad_floats,            // NaN and infinite poses, fields of view, radii and velocities
    zero_velocities,       // valid velocities of length zero
    unknown_events,        // events of unknown types, known events with garbage
    state_order,           // session state changes in impossible orders
    count
};

constexpr std::array<std::string_view, static_cast<size_t>(hostile_kind::count)> hostile_kind_names = {
    "unterminated_strings", "two_call_counts", "view_counts", "image_indices",
    "bad_floats",           "zero_velocities", "unknown_events", "state_order"};

enum class string_site : uint8_t {
    runtime_name,
    system_name,
    extension_names,
    path_strings,
    result_strings,
    structure_type_strings,
    device_names,
    device_serials,
    vulkan_extensions,  // XR_KHR_vulkan_enable's extension lists
    count
};

// A count lie at the call_number-th call of one two-call function (and at
// every later one with from_on).
struct count_rule {
    fn function = fn::count;
    uint32_t call_number = 1;
    bool from_on = false;
};

struct float_rule {
    uint64_t from_frame = 0;
    uint64_t to_frame = 0;
    bool views = false;   // view poses and fields of view
    bool spaces = false;  // xrLocateSpace poses and velocities
    bool joints = false;  // hand joint poses, radii and velocities
};

struct hostile_event {
    bool by_poll = false;  // at the at-th xrPollEvent, else at the wait of frame at
    uint64_t at = 0;
    bool for_session = false;  // the session's handle goes in when it is queued
    XrEventDataBuffer data{};
    bool queued = false;
};

struct hostile_plan {
    bool active = false;
    uint64_t seed = 0;
    std::array<bool, static_cast<size_t>(hostile_kind::count)> kinds{};
    std::array<bool, static_cast<size_t>(string_site::count)> strings{};
    std::string string_fill;  // repeated to fill a string array
    std::vector<count_rule> counts;
    uint32_t image_index_from_call = 0;  // xrAcquireSwapchainImage call number
    uint32_t image_index_every = 1;
    float_rule floats;
    uint64_t zero_velocity_from_frame = 0;
    std::vector<hostile_event> events;
    // From this frame on xrWaitFrame fails with XR_ERROR_INSTANCE_LOST, so
    // that every run ends whatever its state changes did.
    uint64_t last_frame = 0;
    uint64_t stream = 0;  // the values the hooks draw, in call order
};

// Reads the seed and the kinds; false (with a reason) for text that is not
// a seed or names an unknown kind. Unset seed: an inactive plan.
bool make_hostile_plan(const std::string& seed_text, const std::string& kinds_text, hostile_plan& plan,
                       std::string& error);
std::vector<std::string> hostile_kind_list(const hostile_plan& plan);

// The hooks. Each does nothing unless the plan is active and has the kind.

// Fills a fixed-size string of the runtime's answer to its last byte.
void hostile_string(call_record& call, string_site site, char* text, size_t size);

// A lie about a two-call count: what to report and how many elements
// (never more than the capacity or the real count) to write.
struct count_answer {
    bool lie = false;
    uint32_t reported = 0;
    uint32_t written = 0;
};
count_answer hostile_count(call_record& call, uint32_t capacity, uint32_t count);

void hostile_image_index(call_record& call, uint32_t& index, uint32_t image_count);

enum class float_target { views, spaces, joints };
void hostile_pose(call_record& call, float_target target, uint64_t frame, XrPosef& pose);
void hostile_fov(call_record& call, uint64_t frame, XrFovf& fov);
void hostile_scalar(call_record& call, float_target target, uint64_t frame, float& value);
void hostile_velocity(call_record& call, float_target target, uint64_t frame, XrSpaceVelocityFlags& flags,
                      XrVector3f& linear, XrVector3f& angular);

// Queues the hostile events whose frame or poll has come.
void queue_hostile_events(bool by_poll, uint64_t at);

}  // namespace scripted
