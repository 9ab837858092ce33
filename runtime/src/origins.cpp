// Where the reference spaces' origins lie in the world (the stage), which
// reference spaces an instance has, and how a scripted reference-space change
// moves an origin from its changeTime on.
#include "objects.h"
#include "pose_math.h"

#include <algorithm>
#include <cstring>

namespace scripted {
namespace {

const XrPosef* scenario_origin(XrReferenceSpaceType type) {
    const auto& origins = state().sc.reference_space_origins;
    for (auto it = origins.rbegin(); it != origins.rend(); ++it) {
        if (it->first == type) return &it->second;
    }
    return nullptr;
}

bool poses_equal(const XrPosef& a, const XrPosef& b) {
    return a.orientation.x == b.orientation.x && a.orientation.y == b.orientation.y &&
           a.orientation.z == b.orientation.z && a.orientation.w == b.orientation.w && a.position.x == b.position.x &&
           a.position.y == b.position.y && a.position.z == b.position.z;
}

}  // namespace

XrPosef reference_origin(XrReferenceSpaceType type, XrTime time) {
    XrPosef origin{{0, 0, 0, 1}, {0, 0, 0}};
    if (const XrPosef* scripted = scenario_origin(type)) {
        origin = *scripted;
    } else if (type == XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR) {
        // LOCAL's position and orientation at the floor level of STAGE, as XR_EXT_local_floor has it.
        origin = reference_origin(XR_REFERENCE_SPACE_TYPE_LOCAL, time);
        origin.position.y = reference_origin(XR_REFERENCE_SPACE_TYPE_STAGE, time).position.y;
    }
    for (const origin_change& change : state().origin_changes) {
        if (change.type == type && change.change_time <= time) origin = pose_compose(origin, change.pose_in_previous);
    }
    return origin;
}

bool reference_space_available(int32_t type) {
    return type != XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR || promoted_enabled(extension::ext_local_floor) ||
           state().sc.reference_spaces_scripted;
}

bool reference_space_offered(XrReferenceSpaceType type) {
    const auto& offered = state().sc.reference_spaces;
    return reference_space_available(type) &&
           std::find(offered.begin(), offered.end(), static_cast<int32_t>(type)) != offered.end();
}

void queue_reference_space_change(const XrEventDataReferenceSpaceChangePending& change) {
    const XrReferenceSpaceType type = change.referenceSpaceType;
    const XrTime time = change.changeTime;
    const XrPosef floor_before = reference_origin(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR, time);
    state().origin_changes.push_back({type, time, change.poseInPreviousSpace});
    XrEventDataBuffer buffer{};
    std::memcpy(&buffer, &change, sizeof change);
    if (reference_space_available(type)) queue_event(buffer);
    // LOCAL_FLOOR follows LOCAL and the floor of STAGE: a change of either
    // that moves it is a change of LOCAL_FLOOR too, which the runtime must
    // announce to an application that has LOCAL_FLOOR.
    const XrPosef floor_after = reference_origin(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR, time);
    if (type == XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR || poses_equal(floor_before, floor_after) ||
        !reference_space_available(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR)) {
        return;
    }
    auto* floor = reinterpret_cast<XrEventDataReferenceSpaceChangePending*>(&buffer);
    floor->referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR;
    floor->poseInPreviousSpace = pose_relative(floor_before, floor_after);
    queue_event(buffer);
}

}  // namespace scripted
