// Rigid transforms on the OpenXR pose types: enough to place spaces in the
// simulated world and to express one in another.
#pragma once

#include "xr/openxr_compat.h"

#include <cmath>

namespace scripted {

inline XrQuaternionf quat_multiply(XrQuaternionf a, XrQuaternionf b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline XrQuaternionf quat_conjugate(XrQuaternionf q) { return {-q.x, -q.y, -q.z, q.w}; }

inline XrVector3f quat_rotate(XrQuaternionf q, XrVector3f v) {
    XrQuaternionf p{v.x, v.y, v.z, 0};
    XrQuaternionf r = quat_multiply(quat_multiply(q, p), quat_conjugate(q));
    return {r.x, r.y, r.z};
}

inline XrVector3f vec_add(XrVector3f a, XrVector3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline XrVector3f vec_negate(XrVector3f a) { return {-a.x, -a.y, -a.z}; }
inline XrVector3f vec_subtract(XrVector3f a, XrVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline XrVector3f vec_cross(XrVector3f a, XrVector3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// a after b: a point in b's frame, expressed in the frame a is given in.
inline XrPosef pose_compose(const XrPosef& a, const XrPosef& b) {
    return {quat_multiply(a.orientation, b.orientation), vec_add(quat_rotate(a.orientation, b.position), a.position)};
}

inline XrPosef pose_inverse(const XrPosef& p) {
    XrQuaternionf inverse = quat_conjugate(p.orientation);
    return {inverse, quat_rotate(inverse, vec_negate(p.position))};
}

// The pose of `target` (given in the world) seen from `base` (also in the world).
inline XrPosef pose_relative(const XrPosef& base, const XrPosef& target) {
    return pose_compose(pose_inverse(base), target);
}

// The OpenXR rule for a valid pose: a unit quaternion, within a small tolerance.
inline bool pose_is_valid(const XrPosef& p) {
    const XrQuaternionf& q = p.orientation;
    float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return std::isfinite(norm) && std::fabs(norm - 1.0f) < 0.01f && std::isfinite(p.position.x) &&
           std::isfinite(p.position.y) && std::isfinite(p.position.z);
}

}  // namespace scripted
