// Plane detection (XR_EXT_plane_detection) over the scenario's planes: a
// detection begun on a detector is pending for a few frames of its session,
// then holds the planes its filters let through, located on request in any
// base space. Nothing happens per frame: the state follows from the session's
// frame count when asked.
#include "checks.h"
#include "objects.h"
#include "pose_math.h"

#include <cmath>
#include <cstring>

namespace scripted {
namespace {

// The complement of this mask is what xrCreatePlaneDetectorEXT refuses, so a newly supported flag
// must be added here.
constexpr XrPlaneDetectorFlagsEXT known_detector_flags = XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT;

// True when any bit of `feature` is set in the scenario's capabilities; the callers here pass one
// bit at a time.
bool supports(XrPlaneDetectionCapabilityFlagsEXT feature) { return (state().sc.system.plane_detection & feature) != 0; }

// What the system classifies: a semantic type it does not tell apart is
// undefined, and without orientation classification every plane is arbitrary.
XrPlaneDetectorSemanticTypeEXT reported_semantic_type(const plane_offer& plane) {
    // Both the filter in detect() and the values handed to the application go through this
    // function, so the two agree. On a system without the WALL capability a wall is reported as
    // UNDEFINED: a filter for WALL misses it and a filter for UNDEFINED finds it.
    XrPlaneDetectionCapabilityFlagsEXT needed = 0;
    switch (plane.semantic_type) {
        case XR_PLANE_DETECTOR_SEMANTIC_TYPE_CEILING_EXT: needed = XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_CEILING_BIT_EXT; break;
        case XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT: needed = XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_FLOOR_BIT_EXT; break;
        case XR_PLANE_DETECTOR_SEMANTIC_TYPE_WALL_EXT: needed = XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_WALL_BIT_EXT; break;
        case XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT: needed = XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_PLATFORM_BIT_EXT; break;
        // The remaining types, UNDEFINED among them, depend on no capability bit and pass
        // unchanged.
        default: return plane.semantic_type;
    }
    return supports(needed) ? plane.semantic_type : XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT;
}

// Used by the filter and the output alike: without the capability a filter for VERTICAL finds
// nothing, and one for ARBITRARY lets every plane through.
XrPlaneDetectorOrientationEXT reported_orientation(const plane_offer& plane) {
    return supports(XR_PLANE_DETECTION_CAPABILITY_ORIENTATION_BIT_EXT) ? plane.orientation
                                                                        : XR_PLANE_DETECTOR_ORIENTATION_ARBITRARY_EXT;
}

// The outside contour, and the holes when the system has them; nothing
// without XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT.
uint32_t polygon_count(const plane_detector_object& detector, const plane_offer& plane) {
    // A plane with three polygons counts 3 when the system has holes, 1 when it has not, and 0 for
    // a detector created without the contour flag. The single one is polygons[0], so the outside
    // contour must come first in the scenario.
    if (!detector.contour || plane.polygons.empty()) return 0;
    return supports(XR_PLANE_DETECTION_CAPABILITY_PLANE_HOLES_BIT_EXT) ? static_cast<uint32_t>(plane.polygons.size()) : 1;
}

float dot(XrVector3f a, XrVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A box in the world: its centre, its axes and its half extents along them.
struct oriented_box {
    XrVector3f centre;
    XrVector3f axes[3];
    float half[3];
};

// Takes full extents and halves them. The axes are the pose's rotated unit vectors, so the
// quaternion must have unit length or the box would be scaled. A plane is passed with depth 0: a
// rectangle in its own XY plane with local Z as normal.
oriented_box box_of(const XrPosef& pose, XrVector3f extents) {
    const XrQuaternionf& q = pose.orientation;
    return {pose.position,
            {quat_rotate(q, {1, 0, 0}), quat_rotate(q, {0, 1, 0}), quat_rotate(q, {0, 0, 1})},
            {extents.x / 2, extents.y / 2, extents.z / 2}};
}

// Half the length of the box's shadow on the axis. Half extents 1, 2 and 0 give 1 along the box's
// own X axis, and about 2.12 along a unit axis midway between its X and Y. The axis need not have
// unit length: the distance it is compared with is scaled by the same factor.
float projected_radius(const oriented_box& box, XrVector3f axis) {
    return box.half[0] * std::fabs(dot(box.axes[0], axis)) + box.half[1] * std::fabs(dot(box.axes[1], axis)) +
           box.half[2] * std::fabs(dot(box.axes[2], axis));
}

// Separating axes: two boxes (a plane's rectangle is one without depth)
// overlap unless their projections part on one of the fifteen axes.
bool boxes_overlap(const oriented_box& a, const oriented_box& b) {
    XrVector3f between = vec_subtract(b.centre, a.centre);
    auto parted_on = [&](XrVector3f axis) {
        // The cross product of parallel edges is close to the zero vector, and projections on it
        // would be rounding noise.
        if (dot(axis, axis) < 1e-12f) return false;  // parallel edges: the face axes decide
        // The small slack makes boxes that just touch count as overlapping. Two boxes with half
        // extent 1 along the axis and centres 2 apart are not parted, as 2 is not greater than
        // 2.00001; at 2.1 apart they are.
        return std::fabs(dot(between, axis)) > projected_radius(a, axis) + projected_radius(b, axis) + 1e-5f;
    };
    // One axis that parts the boxes settles the answer. The three face axes of each box are not
    // enough alone: two boxes can pass each other edge to edge, which shows only on the nine cross
    // products.
    for (int i = 0; i < 3; ++i) {
        if (parted_on(a.axes[i]) || parted_on(b.axes[i])) return false;
        for (int j = 0; j < 3; ++j) {
            if (parted_on(vec_cross(a.axes[i], b.axes[j]))) return false;
        }
    }
    return true;
}

// The filters of a begin, applied to the scenario's planes in its order.
std::vector<uint32_t> detect(const XrPlaneDetectorBeginInfoEXT& info, const oriented_box& volume) {
    // An empty list filters nothing, and with several values any one suffices. The array is read
    // without a null test, so check_filter must have accepted it first.
    auto listed = [](const auto* values, uint32_t count, auto value) {
        if (count == 0) return true;
        for (uint32_t i = 0; i < count; ++i) {
            if (values[i] == value) return true;
        }
        return false;
    };
    const auto& planes = state().sc.plane_detection.planes;
    // Holds indices into the scenario's planes rather than copies, so they stay meaningful only
    // while that list keeps its order.
    std::vector<uint32_t> found;
    // Stops at maxPlanes, so the first matches in scenario order win, not the largest or nearest.
    // If planes 0, 3 and 5 match and maxPlanes is 2, the result is {0, 3}.
    for (uint32_t i = 0; i < planes.size() && found.size() < info.maxPlanes; ++i) {
        const plane_offer& plane = planes[i];
        if (!listed(info.orientations, info.orientationCount, reported_orientation(plane))) continue;
        if (!listed(info.semanticTypes, info.semanticTypeCount, reported_semantic_type(plane))) continue;
        // Written as a negated >= so that a NaN minArea rejects every plane; a plain < would let
        // them all through. A plane of 2 by 0.5 has area 1 and passes a minArea of exactly 1.
        if (!(plane.extents.width * plane.extents.height >= info.minArea)) continue;
        // Both boxes must be in world coordinates: the volume has been composed with its base
        // space by the caller, and the scenario gives plane poses in the world.
        if (!boxes_overlap(volume, box_of(plane.pose, {plane.extents.width, plane.extents.height, 0}))) continue;
        found.push_back(i);
    }
    return found;
}

// Accepts the values 0 to last_valid, which relies on the enumeration having no gaps. For
// orientations last_valid is 3 (ARBITRARY), so -1 and 4 are refused with their index in the
// message.
template <typename Value>
XrResult check_filter(call_record& call, const Value* values, uint32_t count, int64_t last_valid, const char* what) {
    // The memcpy below reads four bytes per element and would misread an enumeration of another
    // size.
    static_assert(sizeof(Value) == sizeof(int32_t));
    // With count 0 the pointer is not looked at and may be null.
    if (count == 0) return XR_SUCCESS;
    if (!values) return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "%s is null, count %u", what, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Read as the 32-bit integer it is: a value outside the enumeration
        // is no value of its type.
        int32_t value = 0;
        std::memcpy(&value, &values[i], sizeof value);
        if (value < 0 || value > last_valid) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "%s[%u] is %d, no value", what, i,
                                  static_cast<int>(value));
        }
    }
    return XR_SUCCESS;
}

// The finite test also turns away NaN and infinity, which would upset the projections in
// boxes_overlap. Zero is allowed: a flat volume still finds the planes it cuts or touches.
bool extent_valid(float value) { return std::isfinite(value) && value >= 0; }

// Derived from the session's frame count on each request. A detection begun at frames_waited 10
// with pending_frames 3 is PENDING at 12 and DONE from 13 on; with pending_frames 0 it is DONE at
// once.
XrPlaneDetectionStateEXT detection_state(const plane_detector_object& detector, const session_object& session) {
    if (!detector.begun) return XR_PLANE_DETECTION_STATE_NONE_EXT;
    return session.frames_waited >= detector.done_after_frames ? XR_PLANE_DETECTION_STATE_DONE_EXT
                                                               : XR_PLANE_DETECTION_STATE_PENDING_EXT;
}

// The detector's finished detection: what xrGetPlaneDetectionsEXT and
// xrGetPlanePolygonBufferEXT read, once xrGetPlaneDetectionStateEXT has said so.
XrResult check_done(call_record& call, const plane_detector_object& detector) {
    // Tests what the application has been told, not the frame count: a detection whose frames have
    // passed is still refused until the state has been queried.
    if (detector.done_reported) return XR_SUCCESS;
    return call.violation(XR_ERROR_CALL_ORDER_INVALID, "plane_detection_not_done",
                          "xrGetPlaneDetectionStateEXT has not reported a finished detection");
}

}  // namespace

XrResult rt_xrCreatePlaneDetectorEXT(XrSession session, const XrPlaneDetectorCreateInfoEXT* info,
                                     XrPlaneDetectorEXT* detector) {
    return run_call(fn::xrCreatePlaneDetectorEXT, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, detector, "planeDetector"); XR_FAILED(r)) return r;
        call.set("flags", static_cast<int64_t>(info->flags));
        // A flag the runtime does not know is refused rather than ignored.
        if (info->flags & ~known_detector_flags) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_invalid", "flags 0x%llx has unknown bits",
                                  static_cast<unsigned long long>(info->flags));
        }
        // Comes after the argument checks, so a malformed call is reported as a violation even on
        // a system without plane detection.
        if (!supports(XR_PLANE_DETECTION_CAPABILITY_PLANE_DETECTION_BIT_EXT)) {
            return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "feature_unsupported", "the system detects no planes");
        }
        auto created = std::make_unique<plane_detector_object>();
        created->handle = new_handle();
        created->session = s->handle;
        // Fixed for the detector's lifetime; polygon_count reads it whenever planes or polygons
        // are requested.
        created->contour = (info->flags & XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT) != 0;
        *detector = as_handle<XrPlaneDetectorEXT>(created->handle);
        call.set("handle", created->handle);
        // std::move is only a cast, so created->handle can still be read among the same arguments,
        // and the object keeps its address when its owner changes. `created` itself must not be
        // used afterwards.
        state().plane_detectors.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroyPlaneDetectorEXT(XrPlaneDetectorEXT detector) {
    return run_call(fn::xrDestroyPlaneDetectorEXT, [&](call_record& call) -> XrResult {
        return destroy_entry(call, state().plane_detectors, detector, "planeDetector");
    });
}

// The planes are matched here and now; the pending time only delays when they may be read. The
// detector is changed after the last check, so a refused begin leaves an earlier detection and its
// results intact.
XrResult rt_xrBeginPlaneDetectionEXT(XrPlaneDetectorEXT detector, const XrPlaneDetectorBeginInfoEXT* info) {
    return run_call(fn::xrBeginPlaneDetectionEXT, [&](call_record& call) -> XrResult {
        plane_detector_object* found = nullptr;
        call.set("planeDetector", handle_value(detector));
        if (XrResult r = lookup(call, state().plane_detectors, detector, "planeDetector", found); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_PLANE_DETECTOR_BEGIN_INFO_EXT, "beginInfo"); XR_FAILED(r)) return r;
        // Used below without a null test, so a detector must not outlive its session.
        session_object* s = find_object(state().sessions, found->session);
        call.set("baseSpace", handle_value(info->baseSpace));
        call.set("time", info->time);
        call.set("maxPlanes", info->maxPlanes);
        call.set("minArea", info->minArea);
        space_object* base = nullptr;
        if (XrResult r = check_space(call, info->baseSpace, *s, base, "baseSpace"); XR_FAILED(r)) return r;
        if (XrResult r = check_filter(call, info->orientations, info->orientationCount,
                                      XR_PLANE_DETECTOR_ORIENTATION_ARBITRARY_EXT, "orientations");
            XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_filter(call, info->semanticTypes, info->semanticTypeCount,
                                      XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT, "semanticTypes");
            XR_FAILED(r)) {
            return r;
        }
        // Not a request for the number of planes: 0 would end the loop in detect() at once, so it
        // is refused as a mistake.
        if (info->maxPlanes == 0) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "max_planes_zero", "maxPlanes is 0");
        }
        const XrExtent3DfEXT& extent = info->boundingBoxExtent;
        if (!extent_valid(extent.width) || !extent_valid(extent.height) || !extent_valid(extent.depth)) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "extent_negative",
                                  "boundingBoxExtent %g x %g x %g is not non-negative", extent.width, extent.height,
                                  extent.depth);
        }
        if (info->time <= 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is not positive",
                                  static_cast<long long>(info->time));
        }
        // box_of needs a unit quaternion for its axes, so this must come before the volume is
        // built.
        if (!pose_is_valid(info->boundingBoxPose)) {
            return call.violation(XR_ERROR_POSE_INVALID, "pose_invalid", "boundingBoxPose has no unit quaternion");
        }
        // The base is placed in the world at the requested time, and the volume stays where that
        // puts it: a base that moves later does not change which planes were found.
        world_location base_location = locate_in_world(*s, *base, info->time);
        if (!base_location.located) {
            return call.refusal(XR_ERROR_SPACE_NOT_LOCATABLE_EXT, "space_not_locatable",
                                "baseSpace is not locatable at time %lld", static_cast<long long>(info->time));
        }
        // A new detection cancels the one in progress and discards the last results.
        found->found = detect(*info, box_of(pose_compose(base_location.pose, info->boundingBoxPose),
                                            {extent.width, extent.height, extent.depth}));
        // Stays true from the first begin on, so NONE is reported only before it.
        found->begun = true;
        // Locks the results again: after a new begin the application has to see DONE once more
        // before it can read planes or polygons.
        found->done_reported = false;
        // An absolute frame count, so that nothing has to be counted down per frame.
        found->done_after_frames = s->frames_waited + state().sc.plane_detection.pending_frames;
        call.set("found", static_cast<uint64_t>(found->found.size()));
        return XR_SUCCESS;
    });
}

// More than a query: a DONE answer from here is what unlocks xrGetPlaneDetectionsEXT and
// xrGetPlanePolygonBufferEXT, through done_reported.
XrResult rt_xrGetPlaneDetectionStateEXT(XrPlaneDetectorEXT detector, XrPlaneDetectionStateEXT* detection_state_out) {
    return run_call(fn::xrGetPlaneDetectionStateEXT, [&](call_record& call) -> XrResult {
        plane_detector_object* found = nullptr;
        call.set("planeDetector", handle_value(detector));
        if (XrResult r = lookup(call, state().plane_detectors, detector, "planeDetector", found); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, detection_state_out, "state"); XR_FAILED(r)) return r;
        *detection_state_out = detection_state(*found, *find_object(state().sessions, found->session));
        found->done_reported = *detection_state_out == XR_PLANE_DETECTION_STATE_DONE_EXT;
        call.set("state", static_cast<int64_t>(*detection_state_out));
        return XR_SUCCESS;
    });
}

// The base space and time are this call's own and may differ from those of the begin. They decide
// how the found planes are expressed, not which ones are returned.
XrResult rt_xrGetPlaneDetectionsEXT(XrPlaneDetectorEXT detector, const XrPlaneDetectorGetInfoEXT* info,
                                    XrPlaneDetectorLocationsEXT* locations) {
    return run_call(fn::xrGetPlaneDetectionsEXT, [&](call_record& call) -> XrResult {
        plane_detector_object* found = nullptr;
        call.set("planeDetector", handle_value(detector));
        if (XrResult r = lookup(call, state().plane_detectors, detector, "planeDetector", found); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT, "info"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, locations, XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT, "locations"); XR_FAILED(r)) {
            return r;
        }
        session_object* s = find_object(state().sessions, found->session);
        call.set("baseSpace", handle_value(info->baseSpace));
        call.set("time", info->time);
        space_object* base = nullptr;
        if (XrResult r = check_space(call, info->baseSpace, *s, base, "baseSpace"); XR_FAILED(r)) return r;
        if (info->time <= 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is not positive",
                                  static_cast<long long>(info->time));
        }
        if (XrResult r = check_done(call, *found); XR_FAILED(r)) return r;
        // Only the base depends on the time; the plane poses are constants of the scenario.
        world_location base_location = locate_in_world(*s, *base, info->time);
        if (!base_location.located) {
            return call.refusal(XR_ERROR_SPACE_NOT_LOCATABLE_EXT, "space_not_locatable",
                                "baseSpace is not locatable at time %lld", static_cast<long long>(info->time));
        }
        const auto& planes = state().sc.plane_detection.planes;
        // The count is the number of planes found, and the lambda fills the element at index i of
        // the caller's array.
        return two_call(call, locations->planeLocationCapacityInput, &locations->planeLocationCountOutput,
                        locations->planeLocations, static_cast<uint32_t>(found->found.size()),
                        [&](XrPlaneDetectorLocationEXT& location, uint32_t i) {
                            // The caller must set the type of each element before the call. The
                            // fields are then assigned one by one, so type and next stay as the
                            // caller set them.
                            if (location.type != XR_TYPE_PLANE_DETECTOR_LOCATION_EXT) {
                                return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type",
                                                      "planeLocations[%u] has type %d", i,
                                                      static_cast<int>(location.type));
                            }
                            // Goes from a position in the results to one in the scenario: with
                            // found {0, 3}, i = 1 reads planes[3].
                            const plane_offer& plane = planes[found->found[i]];
                            location.planeId = plane.id;
                            location.locationFlags = plane.location_flags;
                            // Turns the world pose into one relative to the base: with an
                            // unrotated base at x = 1, a plane at x = 3 is reported at x = 2.
                            location.pose = pose_relative(base_location.pose, plane.pose);
                            location.extents = plane.extents;
                            location.orientation = reported_orientation(plane);
                            location.semanticType = reported_semantic_type(plane);
                            // The exclusive upper bound for the polygonBufferIndex that
                            // xrGetPlanePolygonBufferEXT accepts for this plane.
                            location.polygonBufferCount = polygon_count(*found, plane);
                            return XR_SUCCESS;
                        });
    });
}

XrResult rt_xrGetPlanePolygonBufferEXT(XrPlaneDetectorEXT detector, uint64_t plane_id, uint32_t polygon_index,
                                       XrPlaneDetectorPolygonBufferEXT* buffer) {
    return run_call(fn::xrGetPlanePolygonBufferEXT, [&](call_record& call) -> XrResult {
        plane_detector_object* found = nullptr;
        call.set("planeDetector", handle_value(detector));
        call.set("planeId", plane_id);
        call.set("polygonBufferIndex", polygon_index);
        if (XrResult r = lookup(call, state().plane_detectors, detector, "planeDetector", found); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, buffer, XR_TYPE_PLANE_DETECTOR_POLYGON_BUFFER_EXT, "polygonBuffer");
            XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_done(call, *found); XR_FAILED(r)) return r;
        const plane_offer* plane = nullptr;
        // Searches the detection's results, not the whole scenario, so the id of a plane that the
        // filters left out is refused as unknown.
        for (uint32_t index : found->found) {
            if (state().sc.plane_detection.planes[index].id == plane_id) plane = &state().sc.plane_detection.planes[index];
        }
        if (!plane) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "plane_id_invalid",
                                  "plane %llu is not in the detection's results", static_cast<unsigned long long>(plane_id));
        }
        // The same count that was reported in polygonBufferCount. For a detector without contours
        // it is 0, so even index 0 is refused; this also keeps the access to plane->polygons in
        // range.
        if (polygon_index >= polygon_count(*found, *plane)) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "polygon_index_invalid",
                                  "polygonBufferIndex %u, the plane has %u polygons", polygon_index,
                                  polygon_count(*found, *plane));
        }
        const std::vector<XrVector2f>& polygon = plane->polygons[polygon_index];
        // The vertices are copied as the scenario has them, without any base space, as
        // two-dimensional points in the plane's own coordinates.
        return two_call(call, buffer->vertexCapacityInput, &buffer->vertexCountOutput, buffer->vertices,
                        static_cast<uint32_t>(polygon.size()), [&](XrVector2f& vertex, uint32_t i) {
                            vertex = polygon[i];
                            return XR_SUCCESS;
                        });
    });
}

}  // namespace scripted
