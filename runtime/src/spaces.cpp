// Reference, action and device spaces, their location, and the views.
#include "checks.h"
#include "objects.h"
#include "pose_math.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace scripted {
namespace {

// Granted to every reference space by locate_in_world, and used by xrLocateViews as the view state
// when the scenario scripts none.
constexpr XrSpaceLocationFlags all_location_bits =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
constexpr XrSpaceVelocityFlags all_velocity_bits = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;

// Gives the log a readable name where one is known. A value without a name is logged as its
// number, so an out-of-range argument can still be seen.
log_entry enum_json(enum_kind kind, int64_t value) {
    std::string_view name = enum_name(kind, value);
    return name.empty() ? log_entry(value) : log_entry(name);
}

// Declared ahead because locate_in_world needs it. The body stands in the second unnamed namespace
// below, which is the same namespace within this source.
const xdev_offer* xdev_at_frame(const session_object& session, uint64_t id);

// A type that is no value is answered with `not_a_value`: xrCreateReferenceSpace
// supports no such space, the other functions take no such argument.
XrResult check_reference_type(call_record& call, XrReferenceSpaceType type,
                              XrResult not_a_value = XR_ERROR_VALIDATION_FAILURE) {
    // Logged before it is judged, so that the record of a rejected call shows the value.
    call.set("referenceSpaceType", enum_json(enum_kind::reference_space_type, type));
    if (!enum_valid(enum_kind::reference_space_type, type)) {
        return call.violation(not_a_value, "enum_invalid", "reference space type %d is no value",
                              static_cast<int>(type));
    }
    // A real enumerant that is not offered counts as a refusal, not as a violation: the
    // application asked for something legal that is not there. The error code is the same for both
    // callers, unlike that for a value that is no enumerant.
    if (reference_space_offered(type)) return XR_SUCCESS;
    return call.refusal(XR_ERROR_REFERENCE_SPACE_UNSUPPORTED, "reference_space_unsupported",
                        "reference space type %d is not offered", static_cast<int>(type));
}

// Both space creators run this just before they build the object. The pose becomes the offset that
// locate_in_world composes on each locate without testing it again, so a new way to create spaces
// must make this check too. The text in `what` names the argument in the log.
XrResult check_pose(call_record& call, const XrPosef& pose, const char* what) {
    if (pose_is_valid(pose)) return XR_SUCCESS;
    return call.violation(XR_ERROR_POSE_INVALID, "pose_invalid", "%s has no unit quaternion", what);
}

}  // namespace

// The head depends on the session's frame, not on a time argument. Two locates within one frame
// therefore see the same head, even when they ask for different times.
XrPosef head_pose(const session_object& session) {
    const XrPosef* scripted = value_at(state().sc.frames.head, current_frame(session));
    return scripted ? *scripted : state().sc.default_head;
}

// Fills the buffer with eye poses in world space. Scripted views replace the whole list and the
// head pose is then not consulted; without them, two eyes are derived from the head. The number of
// entries can differ from what the view configuration offers, so xrLocateViews resizes the list
// afterwards.
void eye_views(const session_object& session, std::vector<view_pose>& views) {
    const auto& sc = state().sc;
    if (const auto* scripted = value_at(sc.frames.views, current_frame(session))) {
        views = *scripted;
        return;
    }
    XrPosef head = head_pose(session);
    views.resize(2);
    for (uint32_t eye = 0; eye < 2; ++eye) {
        // The offset lies along the head's own x axis and is composed after the head pose, so the
        // eyes turn with the head. With an ipd of 0.064, eye 0 sits at x = -0.032 and eye 1 at x =
        // +0.032.
        XrPosef offset{{0, 0, 0, 1}, {(eye == 0 ? -0.5f : 0.5f) * sc.ipd, 0, 0}};
        views[eye].pose = pose_compose(head, offset);
        views[eye].fov = sc.default_fov;
    }
}

// Places a space of any kind in one common world frame, so that express_in can relate two spaces
// without knowing their kinds. A case that finds nothing to locate breaks out early and leaves the
// result at its defaults. Besides the pose, it records which physical body the space is attached
// to, which later decides whether two spaces can move against each other.
world_location locate_in_world(const session_object& session, const space_object& space, XrTime time) {
    world_location where;
    switch (space.kind) {
        case space_kind::reference: {
            // A VIEW space follows the head of the current frame, while the other reference types
            // get their origin for the requested time.
            XrPosef origin = space.reference_type == XR_REFERENCE_SPACE_TYPE_VIEW
                                 ? head_pose(session)
                                 : reference_origin(space.reference_type, time);
            where.located = true;
            where.pose = pose_compose(origin, space.offset);
            where.flags = all_location_bits;
            // The world's reference spaces are at rest; the head moves from
            // frame to frame with no velocity the runtime knows.
            if (space.reference_type == XR_REFERENCE_SPACE_TYPE_VIEW) {
                where.body = world_location::body_kind::head;
            } else {
                where.velocity_flags = all_velocity_bits;
            }
            break;
        }
        case space_kind::action: {
            // The space holds the action's handle and not a pointer, so an action that is gone
            // makes the space unlocated instead of leaving a dangling reference.
            const action_object* action = find_object(state().actions, space.action);
            if (!action) break;
            // This must stay a reference: the source index below is found by comparing its address
            // with the action's members, and a copy would match none of them.
            const synced_hand_state& synced = action_state_for(*action, space.subaction_path);
            // An inactive action has no pose to offer, whatever its source fields hold.
            if (!synced.active) break;
            const action_hand_state& source = synced.source;
            where.located = source.location_flags != 0;
            where.pose = pose_compose(source.pose, space.offset);
            where.flags = source.location_flags;
            where.velocity_flags = source.velocity_flags;
            where.linear_velocity = source.linear_velocity;
            where.angular_velocity = source.angular_velocity;
            where.body = world_location::body_kind::hand;
            // One body per action and source: either hand, or the eyes' gaze.
            const uint64_t source_index = &synced == &action->gaze ? hand_count : &synced == &action->hands[1] ? 1 : 0;
            where.body_id = space.action * (hand_count + 1) + source_index;
            break;
        }
        case space_kind::xdev: {
            // The device is looked up again on each locate, because its pose and its presence
            // belong to the frame. No velocity is filled in for it, so motion against another body
            // stays unknown.
            const xdev_offer* device = xdev_at_frame(session, space.xdev_id);
            if (!device) break;
            where.located = device->location_flags != 0;
            where.pose = pose_compose(device->pose, space.offset);
            where.flags = device->location_flags;
            where.body = world_location::body_kind::device;
            where.body_id = space.xdev_id;
            break;
        }
    }
    return where;
}

// Turns two world locations into the target's pose and motion in the base's frame. The outputs are
// filled in every case: when either side is unlocated, the flags are zero, the pose is the
// identity and both velocities are zero.
void express_in(const world_location& base, const world_location& target, XrSpaceLocation& out,
                XrSpaceVelocity* velocity) {
    bool located = base.located && target.located;
    // A bit survives only if both sides have it. A fully tracked base and a target with only its
    // orientation bits give a result with only the orientation bits.
    out.locationFlags = located ? (base.flags & target.flags) : 0;
    out.pose = located ? pose_relative(base.pose, target.pose) : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
    if (velocity) {
        // The target's motion as seen from the base: less the base's own
        // motion, and the sweep of the base's turning at the target's place.
        XrQuaternionf into_base = quat_conjugate(base.pose.orientation);
        // Take a base turning at 1 rad/s about +y and a resting target one metre along +x. The
        // sweep is (0, 1, 0) x (1, 0, 0) = (0, 0, -1), and subtracting it gives the target an
        // apparent velocity of (0, 0, 1).
        XrVector3f sweep = vec_cross(base.angular_velocity, vec_subtract(target.pose.position, base.pose.position));
        XrVector3f linear = vec_subtract(vec_subtract(target.linear_velocity, base.linear_velocity), sweep);
        XrVector3f angular = vec_subtract(target.angular_velocity, base.angular_velocity);
        // Two spaces fixed to the same body cannot move against each other, so their relative
        // velocity is exactly zero and valid, even if the body's own velocity is unknown. This
        // covers two VIEW spaces, two spaces on one device, and a pair of resting reference
        // spaces, which both keep the default body.
        const bool one_body = base.body == target.body && base.body_id == target.body_id;
        // The base's angular velocity is needed for both results: directly for the angular one,
        // and through the sweep for the linear one. Without it neither may be reported as valid.
        const bool base_known = (base.velocity_flags & XR_SPACE_VELOCITY_ANGULAR_VALID_BIT) != 0;
        XrSpaceVelocityFlags flags = one_body ? all_velocity_bits : base_known ? target.velocity_flags : 0;
        // The linear result also needs the base's linear velocity. A base that knows only its
        // turning, with a fully known target, leaves just the angular bit.
        if (!one_body && !(base.velocity_flags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT)) {
            flags &= ~XR_SPACE_VELOCITY_LINEAR_VALID_BIT;
        }
        velocity->velocityFlags = located ? flags : 0;
        // The differences were taken along world axes, so they are rotated into the base's axes
        // before they are handed out.
        velocity->linearVelocity = located && !one_body ? quat_rotate(into_base, linear) : XrVector3f{0, 0, 0};
        velocity->angularVelocity = located && !one_body ? quat_rotate(into_base, angular) : XrVector3f{0, 0, 0};
    }
}

// Takes the base already located in the world, relates the target to it, and then applies the
// hostile values. It does no validation: handles, structures and time must have been checked by
// the caller.
void locate_for_caller(call_record& call, const session_object& session, const world_location& base,
                       const space_object& target, XrTime time, XrSpaceLocation& out, XrSpaceVelocity* velocity) {
    express_in(base, locate_in_world(session, target, time), out, velocity);
    // An unlocated result has no valid pose to alter, so the hostile step is skipped and the
    // identity pose stands.
    if (out.locationFlags == 0) return;
    // Applied last, to the values in the base's frame, so that the composition and subtraction
    // above work on the plain scenario data.
    hostile_pose(call, float_target::spaces, current_frame(session), out.pose);
    if (velocity) {
        hostile_velocity(call, float_target::spaces, current_frame(session), velocity->velocityFlags,
                         velocity->linearVelocity, velocity->angularVelocity);
    }
}

// Resolves a handle and makes sure that the space belongs to the given session. `out` is already
// set when the ownership test fails, so a caller must look at the result before using it.
XrResult check_space(call_record& call, XrSpace handle, const session_object& session, space_object*& out,
                     const char* what) {
    if (XrResult r = lookup(call, state().spaces, handle, what, out); XR_FAILED(r)) return r;
    if (out->session == session.handle) return XR_SUCCESS;
    return call.violation(XR_ERROR_VALIDATION_FAILURE, "space_of_other_session", "%s belongs to another session", what);
}

namespace {

// Null means either that the frame has no snapshot or that the device is not in it; callers treat
// both as unlocated. The pointer leads into the scenario data, so it must not be kept beyond the
// run.
const xdev_offer* xdev_at_frame(const session_object& session, uint64_t id) {
    const xdev_snapshot* snapshot = value_at(state().sc.frames.xdevs, current_frame(session));
    if (!snapshot) return nullptr;
    for (const auto& device : snapshot->devices) {
        if (device.id == id) return &device;
    }
    return nullptr;
}

// The eye gaze is sampled once a frame: a located gaze is the sample of the
// frame's display time; anything else has no sample time (0).
void report_gaze_sample_time(call_record& call, const session_object& session, const space_object& target,
                             XrSpaceLocationFlags flags, XrEyeGazeSampleTimeEXT& sample) {
    if (!extension_enabled(extension::ext_eye_gaze_interaction)) {
        // Only noted: the locate still succeeds, and the chained structure is left as the
        // application passed it.
        call.note("extension_not_enabled", "XrEyeGazeSampleTimeEXT chained without enabling %s",
                  XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME);
        return;
    }
    const action_object* action = target.kind == space_kind::action ? find_object(state().actions, target.action)
                                                                    : nullptr;
    // The gaze is recognised by address, as in locate_in_world, so action_state_for has to hand
    // back the action's own member.
    bool gaze = action && &action_state_for(*action, target.subaction_path) == &action->gaze;
    // The flags are those of the finished result, so a gaze located against an unlocated base
    // reports 0 as well.
    sample.time = gaze && flags != 0 ? session.predicted_display_time : 0;
    call.set("gazeSampleTime", sample.time);
}

}  // namespace

XrResult rt_xrEnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count_output,
                                       XrReferenceSpaceType* spaces) {
    return run_call(fn::xrEnumerateReferenceSpaces, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        // Held as plain integers because a scenario may list numbers outside the enumeration. The
        // element size has to match XrReferenceSpaceType, which is copied bytewise below.
        std::vector<int32_t> list;
        std::copy_if(state().sc.reference_spaces.begin(), state().sc.reference_spaces.end(), std::back_inserter(list),
                     reference_space_available);
        return two_call(call, capacity, count_output, spaces, static_cast<uint32_t>(list.size()),
                        [&](XrReferenceSpaceType& type, uint32_t i) {
                            // Copied as it is: the value need not be an enumerant.
                            std::memcpy(&type, &list[i], sizeof type);
                            return XR_SUCCESS;
                        });
    });
}

// The checks run from the handle through the pointers to the contents, since `info` may be read
// only once check_struct has accepted it. The space object is built after the last check, so a
// failed call registers nothing and leaves the output handle unwritten.
XrResult rt_xrCreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    return run_call(fn::xrCreateReferenceSpace, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_REFERENCE_SPACE_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, space, "space"); XR_FAILED(r)) return r;
        call.set("poseInReferenceSpace", pose_json(info->poseInReferenceSpace));
        // For this function, a number outside the enumeration reports the same code as a type that
        // is merely not offered, but it is still counted as a violation.
        if (XrResult r = check_reference_type(call, info->referenceSpaceType, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
            XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_pose(call, info->poseInReferenceSpace, "poseInReferenceSpace"); XR_FAILED(r)) return r;
        auto created = std::make_unique<space_object>();
        created->handle = new_handle();
        created->session = s->handle;
        created->kind = space_kind::reference;
        created->reference_type = info->referenceSpaceType;
        created->offset = info->poseInReferenceSpace;
        *space = as_handle<XrSpace>(created->handle);
        call.set("handle", created->handle);
        // The key refers to a field of the heap object, which stays where it is when the pointer
        // moves into the map. `created` is empty afterwards, so the output handle and the log
        // entry have to be written first.
        state().spaces.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrGetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type, XrExtent2Df* bounds) {
    return run_call(fn::xrGetReferenceSpaceBoundsRect, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, bounds, "bounds"); XR_FAILED(r)) return r;
        if (XrResult r = check_reference_type(call, type); XR_FAILED(r)) return r;
        // Only STAGE has bounds. The other types get a zero extent and
        // XR_SPACE_BOUNDS_UNAVAILABLE, which is a success code, so callers testing with XR_FAILED
        // will not notice it.
        if (type != XR_REFERENCE_SPACE_TYPE_STAGE) {
            *bounds = {0, 0};
            return XR_SPACE_BOUNDS_UNAVAILABLE;
        }
        *bounds = state().sc.stage_bounds;
        return XR_SUCCESS;
    });
}

XrResult rt_xrCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space) {
    return run_call(fn::xrCreateActionSpace, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_ACTION_SPACE_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, space, "space"); XR_FAILED(r)) return r;
        action_object* action = nullptr;
        // The action must be resolved before its name, type and subaction paths can be read for
        // the log and the checks below.
        if (XrResult r = lookup(call, state().actions, info->action, "action", action); XR_FAILED(r)) return r;
        call.set("action", action->name);
        call.set("subactionPath", path_string(info->subactionPath));
        call.set("poseInActionSpace", pose_json(info->poseInActionSpace));
        if (action->type != XR_ACTION_TYPE_POSE_INPUT) {
            return call.violation(XR_ERROR_ACTION_TYPE_MISMATCH, "action_type_mismatch", "%s is not a pose action",
                                  action->name.c_str());
        }
        // XR_NULL_PATH is legal here and means that the space is not restricted to one subaction
        // path, so both path checks are passed over.
        if (info->subactionPath != XR_NULL_PATH) {
            // path_string gives an empty text for a number that was never interned, which makes
            // the path invalid. A known path that the action did not declare gets the separate
            // "unsupported" error below.
            if (path_string(info->subactionPath).empty()) {
                return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "subactionPath is no path");
            }
            const auto& paths = action->subaction_paths;
            if (std::find(paths.begin(), paths.end(), info->subactionPath) == paths.end()) {
                return call.violation(XR_ERROR_PATH_UNSUPPORTED, "subaction_path_unsupported",
                                      "%s is not a subaction path of %s", path_string(info->subactionPath).c_str(),
                                      action->name.c_str());
            }
        }
        if (XrResult r = check_pose(call, info->poseInActionSpace, "poseInActionSpace"); XR_FAILED(r)) return r;
        auto created = std::make_unique<space_object>();
        created->handle = new_handle();
        created->session = s->handle;
        created->kind = space_kind::action;
        // Stored as a handle and looked up on each locate, so the space does not keep the action
        // alive.
        created->action = action->handle;
        created->subaction_path = info->subactionPath;
        created->offset = info->poseInActionSpace;
        *space = as_handle<XrSpace>(created->handle);
        call.set("handle", created->handle);
        state().spaces.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrLocateSpace(XrSpace space, XrSpace base_space, XrTime time, XrSpaceLocation* location) {
    return run_call(fn::xrLocateSpace, [&](call_record& call) -> XrResult {
        call.set("space", handle_value(space));
        call.set("baseSpace", handle_value(base_space));
        call.set("time", time);
        space_object* target = nullptr;
        if (XrResult r = lookup(call, state().spaces, space, "space", target); XR_FAILED(r)) return r;
        // The call has no session argument, so the target's owner supplies it, and the base must
        // then belong to that same session. The result is used without a null test, which relies
        // on spaces being removed together with their session.
        session_object* s = find_object(state().sessions, target->session);
        space_object* base = nullptr;
        if (XrResult r = check_space(call, base_space, *s, base, "baseSpace"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, location, XR_TYPE_SPACE_LOCATION, "location"); XR_FAILED(r)) return r;
        // The velocity is optional. Null simply makes express_in and the hostile step leave it
        // out.
        auto* velocity = find_in_chain<XrSpaceVelocity>(location->next, XR_TYPE_SPACE_VELOCITY);
        call.set("velocity", velocity != nullptr);
        if (time <= 0) return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is not positive",
                                             static_cast<long long>(time));
        // The base is located first and passed by value of its world location; both sides use the
        // same frame and the same time, so the pair is consistent.
        locate_for_caller(call, *s, locate_in_world(*s, *base, time), *target, time, *location, velocity);
        call.set("locationFlags", location->locationFlags);
        // This has to follow the locate, because the sample time depends on the resulting location
        // flags.
        if (auto* sample = find_in_chain<XrEyeGazeSampleTimeEXT>(location->next, XR_TYPE_EYE_GAZE_SAMPLE_TIME_EXT)) {
            report_gaze_sample_time(call, *s, *target, location->locationFlags, *sample);
        }
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroySpace(XrSpace space) {
    return run_call(fn::xrDestroySpace, [&](call_record& call) -> XrResult {
        call.set("space", handle_value(space));
        space_object* target = nullptr;
        if (XrResult r = lookup(call, state().spaces, space, "space", target); XR_FAILED(r)) return r;
        // Erasing destroys the object, so `target` must not be touched after this line.
        state().spaces.erase(target->handle);
        return XR_SUCCESS;
    });
}

XrResult rt_xrLocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* view_state, uint32_t capacity,
                          uint32_t* count_output, XrView* views) {
    return run_call(fn::xrLocateViews, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_VIEW_LOCATE_INFO, "viewLocateInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, view_state, XR_TYPE_VIEW_STATE, "viewState"); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        if (XrResult r = check_view_configuration(call, info->viewConfigurationType, offer); XR_FAILED(r)) return r;
        call.set("displayTime", info->displayTime);
        call.set("space", handle_value(info->space));
        space_object* base = nullptr;
        if (XrResult r = check_space(call, info->space, *s, base, "space"); XR_FAILED(r)) return r;
        if (info->displayTime <= 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "displayTime %lld is not positive",
                                  static_cast<long long>(info->displayTime));
        }
        // The buffer belongs to the session and is reused from call to call, which saves
        // allocating a new list for each frame.
        std::vector<view_pose>& eyes = s->eye_buffer;
        eye_views(*s, eyes);
        // The eyes come from the scenario or the two-eye default, while the count comes from the
        // view configuration. Trimming or extending here keeps eyes[i] in range for every view
        // written below: with one offered view, the second default eye is dropped.
        eyes.resize(offer->views.size());
        world_location base_location = locate_in_world(*s, *base, info->displayTime);
        const XrViewStateFlags* scripted_flags = value_at(state().sc.frames.view_state_flags, current_frame(*s));
        // The view state bits have the same values as the matching space location bits in OpenXR,
        // so the shared constant can serve as the default.
        XrViewStateFlags flags = scripted_flags ? *scripted_flags : all_location_bits;
        // An unlocated base overrides even scripted flags, since views cannot be valid relative to
        // a space with no known place.
        if (!base_location.located) flags = 0;
        view_state->viewStateFlags = flags;
        call.set("viewStateFlags", flags);
        // Views of another type are refused before anything is written, the count included.
        const uint32_t view_count = static_cast<uint32_t>(offer->views.size());
        // Only elements the caller really supplied are read: a capacity of 3 with two offered
        // views checks two, and a null array or a capacity of 0 checks none.
        for (uint32_t i = 0; views && i < std::min(capacity, view_count); ++i) {
            if (views[i].type != XR_TYPE_VIEW) {
                return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type", "view %u has type %d", i,
                                      views[i].type);
            }
        }
        return two_call(call, capacity, count_output, views, view_count,
                        [&](XrView& view, uint32_t i) -> XrResult {
                            // The eyes are held in world space and are brought into the requested
                            // space one by one, with the same base location for each, so their
                            // distance from one another is kept.
                            view.pose = pose_relative(base_location.pose, eyes[i].pose);
                            view.fov = eyes[i].fov;
                            hostile_pose(call, float_target::views, current_frame(*s), view.pose);
                            hostile_fov(call, current_frame(*s), view.fov);
                            return XR_SUCCESS;
                        });
    });
}

}  // namespace scripted
