// Hand tracking and device spaces (XR_MNDX_xdev_space).
#include "checks.h"
#include "objects.h"
#include "pose_math.h"

#include <algorithm>

namespace scripted {
namespace {

// Answers hand tracking calls and the creation and reading of device lists and device spaces from
// the scenario held in the shared state. Each entry point runs inside run_call, checks its
// arguments, and reads or changes the tables of hand trackers, device lists and spaces. Hand
// joints are looked up anew at each locate call by the session's current frame, while a device
// list copies its devices once at creation and answers later queries from that copy. A tracker or
// list must therefore be created before it can be queried, and a device space needs a list that
// names its device.
const hand_state* scripted_hand(size_t hand, uint64_t frame) {
    const auto& ranges = state().sc.frames.hands;
    // Ranges are walked from the last to the first, so a later entry overrides an earlier one
    // where they overlap. Both ends are inclusive, and a range that says nothing about this hand
    // is passed over. With ranges 0 to 100 and 50 to 60, frame 55 takes the second if it scripts
    // the hand, else the first.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (frame >= it->from && frame <= it->to && it->value[hand]) return &*it->value[hand];
    }
    return nullptr;
}

// The result points into the given snapshot, so it must not outlive it. If an id occurs twice the
// first device wins, and an unknown id gives null, which the callers report as xdev_id_invalid.
const xdev_offer* find_xdev(const xdev_snapshot& snapshot, uint64_t id) {
    for (const auto& device : snapshot.devices) {
        if (device.id == id) return &device;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- hand tracking

XrResult rt_xrCreateHandTrackerEXT(XrSession session, const XrHandTrackerCreateInfoEXT* info,
                                   XrHandTrackerEXT* tracker) {
    return run_call(fn::xrCreateHandTrackerEXT, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, tracker, "handTracker"); XR_FAILED(r)) return r;
        // The arguments are recorded before they are judged, so a rejected call still shows what
        // was asked. A value that is neither hand is logged as its number.
        call.set("hand", info->hand == XR_HAND_LEFT_EXT ? log_entry("left")
                         : info->hand == XR_HAND_RIGHT_EXT ? log_entry("right")
                                                           : log_entry(static_cast<int64_t>(info->hand)));
        call.set("handJointSet", static_cast<int64_t>(info->handJointSet));
        if (info->hand != XR_HAND_LEFT_EXT && info->hand != XR_HAND_RIGHT_EXT) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "hand %d is no value",
                                  static_cast<int>(info->hand));
        }
        if (info->handJointSet != XR_HAND_JOINT_SET_DEFAULT_EXT) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "joint set %d is not offered",
                                  static_cast<int>(info->handJointSet));
        }
        // This comes after the argument checks: a malformed call is reported as a violation even
        // when the scenario has no hand tracking.
        if (!state().sc.system.hand_tracking) {
            return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "feature_unsupported",
                                "the system does not track hands");
        }
        auto created = std::make_unique<hand_tracker_object>();
        created->handle = new_handle();
        // The tracker keeps the session's handle rather than a pointer, and
        // rt_xrLocateHandJointsEXT looks the session up again from it.
        created->session = s->handle;
        created->hand = info->hand;
        *tracker = as_handle<XrHandTrackerEXT>(created->handle);
        call.set("handle", created->handle);
        // The table takes ownership here and leaves created empty, so the handle has to be written
        // out and logged before this line.
        state().hand_trackers.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroyHandTrackerEXT(XrHandTrackerEXT tracker) {
    return run_call(fn::xrDestroyHandTrackerEXT, [&](call_record& call) -> XrResult {
        return destroy_entry(call, state().hand_trackers, tracker, "handTracker");
    });
}

XrResult rt_xrLocateHandJointsEXT(XrHandTrackerEXT tracker, const XrHandJointsLocateInfoEXT* info,
                                  XrHandJointLocationsEXT* locations) {
    return run_call(fn::xrLocateHandJointsEXT, [&](call_record& call) -> XrResult {
        hand_tracker_object* found = nullptr;
        call.set("handTracker", handle_value(tracker));
        if (XrResult r = lookup(call, state().hand_trackers, tracker, "handTracker", found); XR_FAILED(r)) return r;
        // The locate call is given no session, so the one the tracker was created with supplies
        // the current frame and the check of the base space.
        session_object* s = find_object(state().sessions, found->session);
        // Index 0 is left and 1 is right, the order scripted_hand expects in a range's value.
        // Creation lets no third value through, so the else branch can only mean right.
        size_t hand = found->hand == XR_HAND_LEFT_EXT ? 0 : 1;
        call.set("hand", hand == 0 ? "left" : "right");
        if (XrResult r = check_struct(call, info, XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT, "locateInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, locations, XR_TYPE_HAND_JOINT_LOCATIONS_EXT, "locations"); XR_FAILED(r)) return r;
        // Velocities are optional: they are filled only if the application chained the structure
        // to locations, and a null here skips every velocity step below.
        auto* velocities = find_in_chain<XrHandJointVelocitiesEXT>(locations->next, XR_TYPE_HAND_JOINT_VELOCITIES_EXT);
        call.set("baseSpace", handle_value(info->baseSpace));
        call.set("time", info->time);
        call.set("velocities", velocities != nullptr);
        space_object* base = nullptr;
        if (XrResult r = check_space(call, info->baseSpace, *s, base, "baseSpace"); XR_FAILED(r)) return r;
        if (info->time <= 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is not positive",
                                  static_cast<long long>(info->time));
        }
        // The loop below writes a fixed number of joints, so the application's array must be
        // declared with exactly that count, neither smaller nor larger.
        if (locations->jointCount != XR_HAND_JOINT_COUNT_EXT || !locations->jointLocations) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "joint_count", "jointCount %u, expected %u",
                                  locations->jointCount, XR_HAND_JOINT_COUNT_EXT);
        }
        if (velocities && (velocities->jointCount != XR_HAND_JOINT_COUNT_EXT || !velocities->jointVelocities)) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "joint_count", "velocity jointCount %u, expected %u",
                                  velocities->jointCount, XR_HAND_JOINT_COUNT_EXT);
        }
        world_location base_location = locate_in_world(*s, *base, info->time);
        // The hand's state is chosen by the session's current frame, not by info->time. The time
        // affects only where the base space is located.
        const hand_state* scripted = scripted_hand(hand, current_frame(*s));
        // A hand is active only if a range scripts it, that range marks it active, and the base
        // space can be located. If one of these fails, the call still succeeds but reports
        // isActive false and cleared joints.
        bool active = scripted && scripted->active && base_location.located;
        locations->isActive = active;
        // Velocities are directions, so they are only turned into the base's axes, with no
        // translation and no subtraction of the base's own motion. If the base is turned 90
        // degrees about +Y, a joint moving along world +X is reported as moving along +Z.
        XrQuaternionf into_base = quat_conjugate(base_location.pose.orientation);
        for (uint32_t j = 0; j < XR_HAND_JOINT_COUNT_EXT; ++j) {
            XrHandJointLocationEXT& joint = locations->jointLocations[j];
            // A null source stands for an inactive hand. Each joint then gets zero flags, the
            // identity pose and radius 0, so no stale contents of the application's array survive.
            const joint_state* source = active ? &scripted->joints[j] : nullptr;
            joint.locationFlags = source ? source->location_flags : 0;
            joint.pose = source ? pose_relative(base_location.pose, source->pose) : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
            joint.radius = source ? source->radius : 0.0f;
            // The hostile_ calls come after the joint has been converted to the base space, and
            // are skipped for an inactive hand, whose cleared values stay as they are.
            if (source) {
                hostile_pose(call, float_target::joints, current_frame(*s), joint.pose);
                hostile_scalar(call, float_target::joints, current_frame(*s), joint.radius);
            }
            if (velocities) {
                XrHandJointVelocityEXT& velocity = velocities->jointVelocities[j];
                velocity.velocityFlags = source ? source->velocity_flags : 0;
                velocity.linearVelocity = source ? quat_rotate(into_base, source->linear_velocity) : XrVector3f{0, 0, 0};
                velocity.angularVelocity = source ? quat_rotate(into_base, source->angular_velocity) : XrVector3f{0, 0, 0};
                if (source) {
                    hostile_velocity(call, float_target::joints, current_frame(*s), velocity.velocityFlags,
                                     velocity.linearVelocity, velocity.angularVelocity);
                }
            }
        }
        call.set("isActive", active);
        return XR_SUCCESS;
    });
}

// ---------------------------------------------------------------- device spaces

XrResult rt_xrCreateXDevListMNDX(XrSession session, const XrCreateXDevListInfoMNDX* info, XrXDevListMNDX* list) {
    return run_call(fn::xrCreateXDevListMNDX, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX, "info"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, list, "xdevList"); XR_FAILED(r)) return r;
        if (!state().sc.system.xdev_space) {
            return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "feature_unsupported", "the system has no device spaces");
        }
        auto created = std::make_unique<xdev_list_object>();
        created->handle = new_handle();
        created->session = s->handle;
        // The list copies the devices of the frame in which it is created, so later frames of the
        // scenario do not change it. An application sees other devices only by creating a new
        // list. Without a snapshot for this frame the list keeps its default one and creation
        // still succeeds.
        if (const xdev_snapshot* snapshot = value_at(state().sc.frames.xdevs, current_frame(*s))) {
            created->snapshot = *snapshot;
        }
        *list = as_handle<XrXDevListMNDX>(created->handle);
        call.set("handle", created->handle);
        call.set("generation", created->snapshot.generation);
        state().xdev_lists.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

// Reports the generation stored in the list when it was created, not that of the scenario's
// current frame.
XrResult rt_xrGetXDevListGenerationNumberMNDX(XrXDevListMNDX list, uint64_t* generation) {
    return run_call(fn::xrGetXDevListGenerationNumberMNDX, [&](call_record& call) -> XrResult {
        xdev_list_object* found = nullptr;
        call.set("xdevList", handle_value(list));
        if (XrResult r = lookup(call, state().xdev_lists, list, "xdevList", found); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, generation, "outGeneration"); XR_FAILED(r)) return r;
        *generation = found->snapshot.generation;
        call.set("generation", *generation);
        return XR_SUCCESS;
    });
}

XrResult rt_xrEnumerateXDevsMNDX(XrXDevListMNDX list, uint32_t capacity, uint32_t* count_output, XrXDevIdMNDX* ids) {
    return run_call(fn::xrEnumerateXDevsMNDX, [&](call_record& call) -> XrResult {
        xdev_list_object* found = nullptr;
        call.set("xdevList", handle_value(list));
        if (XrResult r = lookup(call, state().xdev_lists, list, "xdevList", found); XR_FAILED(r)) return r;
        const auto& devices = found->snapshot.devices;
        // two_call handles the capacity and count, and the lambda supplies one id per index. The
        // ids come in the snapshot's order, which stays the same for the life of the list.
        return two_call(call, capacity, count_output, ids, static_cast<uint32_t>(devices.size()),
                        [&](XrXDevIdMNDX& id, uint32_t i) {
                            id = devices[i].id;
                            return XR_SUCCESS;
                        });
    });
}

XrResult rt_xrGetXDevPropertiesMNDX(XrXDevListMNDX list, const XrGetXDevInfoMNDX* info,
                                    XrXDevPropertiesMNDX* properties) {
    return run_call(fn::xrGetXDevPropertiesMNDX, [&](call_record& call) -> XrResult {
        xdev_list_object* found = nullptr;
        call.set("xdevList", handle_value(list));
        if (XrResult r = lookup(call, state().xdev_lists, list, "xdevList", found); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_GET_XDEV_INFO_MNDX, "info"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, properties, XR_TYPE_XDEV_PROPERTIES_MNDX, "properties"); XR_FAILED(r)) return r;
        call.set("id", info->id);
        // The id is sought in this list's own snapshot, so an id taken from a newer or older list
        // is refused if this one lacks it.
        const xdev_offer* device = find_xdev(found->snapshot, info->id);
        if (!device) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "xdev_id_invalid", "device %llu is not in the list",
                                  static_cast<unsigned long long>(info->id));
        }
        copy_string(properties->name, device->name);
        copy_string(properties->serial, device->serial);
        // The names have to be in place first, as the hostile_string calls work on the filled
        // buffers. sizeof gives the full array size, since both members are arrays inside the
        // structure.
        hostile_string(call, string_site::device_names, properties->name, sizeof properties->name);
        hostile_string(call, string_site::device_serials, properties->serial, sizeof properties->serial);
        properties->canCreateSpace = device->can_create_space;
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroyXDevListMNDX(XrXDevListMNDX list) {
    return run_call(fn::xrDestroyXDevListMNDX, [&](call_record& call) -> XrResult {
        return destroy_entry(call, state().xdev_lists, list, "xdevList");
    });
}

XrResult rt_xrCreateXDevSpaceMNDX(XrSession session, const XrCreateXDevSpaceInfoMNDX* info, XrSpace* space) {
    return run_call(fn::xrCreateXDevSpaceMNDX, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, space, "space"); XR_FAILED(r)) return r;
        call.set("xdevList", handle_value(info->xdevList));
        call.set("id", info->id);
        call.set("offset", pose_json(info->offset));
        xdev_list_object* list = nullptr;
        if (XrResult r = lookup(call, state().xdev_lists, info->xdevList, "xdevList", list); XR_FAILED(r)) return r;
        const xdev_offer* device = find_xdev(list->snapshot, info->id);
        if (!device) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "xdev_id_invalid", "device %llu is not in the list",
                                  static_cast<unsigned long long>(info->id));
        }
        // A device that is listed but offers no space is a refusal, not a violation. Applications
        // can learn this beforehand from canCreateSpace in rt_xrGetXDevPropertiesMNDX.
        if (!device->can_create_space) {
            return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "xdev_space_unsupported",
                                "device %llu cannot have a space", static_cast<unsigned long long>(info->id));
        }
        // An all-zero offset, as a zeroed structure holds, fails here because its quaternion does
        // not have length 1.
        if (!pose_is_valid(info->offset)) {
            return call.violation(XR_ERROR_POSE_INVALID, "pose_invalid", "offset has no unit quaternion");
        }
        auto created = std::make_unique<space_object>();
        created->handle = new_handle();
        created->session = s->handle;
        // The kind marks how the space is to be read: xdev_id has meaning for this kind. The space
        // stores the device's id and not the list, so it holds no reference to a list that may be
        // destroyed later.
        created->kind = space_kind::xdev;
        created->xdev_id = info->id;
        created->offset = info->offset;
        *space = as_handle<XrSpace>(created->handle);
        call.set("handle", created->handle);
        state().spaces.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

}  // namespace scripted
