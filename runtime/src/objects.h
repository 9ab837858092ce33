// What the parts of the runtime share beyond the state record.
#pragma once

#include "call.h"

namespace scripted {

// Destroys a session with everything made from it (spaces, swapchains and
// their images, trackers, device lists). `may_use_context`: as for
// destroy_swapchain_images.
void destroy_session_objects(uint64_t session, bool may_use_context);

// A type that is no value is answered with `not_a_value` (Monado's answer
// differs between the functions; OpenXR leaves it open).
XrResult check_view_configuration(call_record& call, XrViewConfigurationType type,
                                  const view_configuration_offer*& offer,
                                  XrResult not_a_value = XR_ERROR_VALIDATION_FAILURE);

// The simulated world is the stage. These give world poses at the
// session's current frame.
XrPosef head_pose(const session_object& session);
void eye_views(const session_object& session, std::vector<view_pose>& views);

// Where a space is in the world; false when it cannot be located now.
struct world_location {
    bool located = false;
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrSpaceLocationFlags flags = 0;
    XrSpaceVelocityFlags velocity_flags = 0;
    XrVector3f linear_velocity{0, 0, 0};
    XrVector3f angular_velocity{0, 0, 0};
    // What the space is fixed to: two spaces on one body are at rest to each other.
    enum class body_kind { world, head, hand, device } body = body_kind::world;
    uint64_t body_id = 0;
};
world_location locate_in_world(const session_object& session, const space_object& space, XrTime time);
// At the predicted display time of the session's current frame.
inline world_location locate_in_world(const session_object& session, const space_object& space) {
    return locate_in_world(session, space, session.predicted_display_time);
}
// Expresses a world location in a base space.
void express_in(const world_location& base, const world_location& target, XrSpaceLocation& out,
                XrSpaceVelocity* velocity);

// Reference spaces (origins.cpp). The origin of a reference space other
// than VIEW in the world at this time.
XrPosef reference_origin(XrReferenceSpaceType type, XrTime time);
// Whether the instance has the type at all (LOCAL_FLOOR only with
// XR_EXT_local_floor or API 1.1, unless the scenario lists the spaces), and
// whether it is offered to it.
bool reference_space_available(int32_t type);
bool reference_space_offered(XrReferenceSpaceType type);
// Queues a scripted change of a reference space (and of LOCAL_FLOOR, when the
// change moves it) for an instance that has the space, and moves the origin
// from the change's time on.
void queue_reference_space_change(const XrEventDataReferenceSpaceChangePending& change);

// The runtime's clock (clock.cpp): it starts with the instance; set_runtime_clock
// says what time it is now (each xrWaitFrame: one period before its frame's
// display time).
void start_runtime_clock(instance_object& instance);
void set_runtime_clock(XrTime now);

// A space located in a base for the caller, as the hostile mode may spoil it.
void locate_for_caller(call_record& call, const session_object& session, const world_location& base,
                       const space_object& target, XrTime time, XrSpaceLocation& out, XrSpaceVelocity* velocity);

// An action's state for a subaction path; for XR_NULL_PATH the active hand
// with the larger value, or else the eye gaze.
const synced_hand_state& action_state_for(const action_object& action, XrPath subaction);

// Finds the session a call names, and records its handle in the call.
XrResult lookup_session(call_record& call, XrSession handle, session_object*& session);

XrResult check_space(call_record& call, XrSpace space, const session_object& session, space_object*& out,
                     const char* what);

// Counts an ended frame; queues the runtime's own STOPPING when the
// scenario's frames have run out.
void after_frame_ended(session_object& session);

// Writes the captures of the frame that xrEndFrame just ended.
void write_frame_captures(call_record& call, session_object& session, const XrFrameEndInfo& info);
bool capture_frame_wanted(uint64_t frame);
// Writes the given rectangle of a capture (x from the left, y from the
// bottom row) with its top row first, as a PNG file should be.
bool write_capture_png(const std::string& path, const captured_image& image, uint32_t layer, const XrRect2Di& rect);
// Writes each display eye's composed picture of the frame's captured layers
// beside the captures (`prefix` + "eye<i>.png") and adds the paths to `written`.
void write_composed_eyes(const std::string& prefix, const session_object& session, const XrFrameEndInfo& info,
                         log_entry& written);

}  // namespace scripted
