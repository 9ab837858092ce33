/*
 * Builds, combines and inverts the 4x4 transforms used for placing objects, viewing and
 * projecting. Each function works only from its arguments and returns a new matrix by value, so no
 * state is shared and no call order is needed. Products read right to left: the rightmost factor
 * touches the point first, which is how the pose, scale and view functions are composed from the
 * simpler ones. Two inverses exist: a cheap one that relies on a pure rotation plus translation,
 * and a general affine one that divides by the determinant.
 */
#include "math/mat4.h"

#include <cmath>
#include <numbers>

namespace {

XrVector3f subtract(XrVector3f a, XrVector3f b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

XrVector3f cross(XrVector3f a, XrVector3f b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(XrVector3f a, XrVector3f b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A degenerate vector (a zero axis, eye on target) becomes the zero vector
// instead of NaNs.
XrVector3f normalize_or_zero(XrVector3f v)
{
    const float length = vec3_length(v);
    // Written as a negated comparison so that a NaN length also takes this branch.
    if (!(length > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

mat4 mat4_identity()
{
    mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

mat4 mat4_translation(XrVector3f t)
{
    mat4 r = mat4_identity();
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

mat4 mat4_scale(XrVector3f s)
{
    mat4 r{};
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    r.m[15] = 1.0f;
    return r;
}

// The quaternion is taken as given, not normalised.
mat4 mat4_from_quaternion(XrQuaternionf q)
{
    // Doubling the components first puts the factor 2 of the rotation formula into each product.
    // For a quarter turn about +Y, y = w = 0.7071, so yy and wy are both 1. Then m[0] and m[10]
    // become 0, m[8] is 1 and m[2] is -1, which takes +Z to +X.
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;
    const float xx = q.x * x2;
    const float yy = q.y * y2;
    const float zz = q.z * z2;
    const float xy = q.x * y2;
    const float xz = q.x * z2;
    const float yz = q.y * z2;
    const float wx = q.w * x2;
    const float wy = q.w * y2;
    const float wz = q.w * z2;

    mat4 r{};
    r.m[0] = 1.0f - yy - zz;
    r.m[1] = xy + wz;
    r.m[2] = xz - wy;
    r.m[4] = xy - wz;
    r.m[5] = 1.0f - xx - zz;
    r.m[6] = yz + wx;
    r.m[8] = xz + wy;
    r.m[9] = yz - wx;
    r.m[10] = 1.0f - xx - yy;
    r.m[15] = 1.0f;
    return r;
}

mat4 mat4_multiply(const mat4& a, const mat4& b)
{
    // Built in a local, so assigning the result back to either operand is fine.
    mat4 r{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    }
    return r;
}

mat4 mat4_translation_rotation_scale(XrVector3f t, XrQuaternionf q, XrVector3f s)
{
    // Scale acts first, along the object's own axes, then rotation, then translation. Scaling
    // after the rotation would skew a rotated object under uneven scale, and scaling after the
    // translation would move its position.
    return mat4_multiply(mat4_translation(t), mat4_multiply(mat4_from_quaternion(q), mat4_scale(s)));
}

// OpenGL clip space (depth -1 to 1); a far plane not beyond the near plane
// means an infinite far plane.
mat4 mat4_projection_fov(XrFovf fov, float near_z, float far_z)
{
    // The angles are signed radians, so left and down are normally negative. Left must differ from
    // right and up from down, or the divisions below are by zero.
    const float tan_left = tanf(fov.angleLeft);
    const float tan_right = tanf(fov.angleRight);
    const float tan_up = tanf(fov.angleUp);
    const float tan_down = tanf(fov.angleDown);
    const float width = tan_right - tan_left;
    const float height = tan_up - tan_down;

    mat4 r{};
    r.m[0] = 2.0f / width;
    r.m[5] = 2.0f / height;
    // Shifts an off-centre frustum to fill clip space. With tangents -1 and 0.5 the width is 1.5,
    // m[0] is 1.333 and m[8] is -0.333; a point on the left edge at x = -1, z = -1 gives -1.333 +
    // 0.333 = -1.
    r.m[8] = (tan_right + tan_left) / width;
    r.m[9] = (tan_up + tan_down) / height;
    // Makes clip w equal to -z, the distance in front of the eye.
    r.m[11] = -1.0f;
    if (far_z > near_z) {
        r.m[10] = -(far_z + near_z) / (far_z - near_z);
        r.m[14] = -(2.0f * near_z * far_z) / (far_z - near_z);
    } else {
        // These are the limits of the two finite terms as far_z grows. At z = -near_z they give
        // near_z - 2 * near_z = -near_z, which divided by w = near_z is depth -1, as in the finite
        // case.
        r.m[10] = -1.0f;
        r.m[14] = -2.0f * near_z;
    }
    return r;
}

mat4 mat4_invert_rigid_body(const mat4& m)
{
    mat4 r{};
    // The transpose of a rotation is its inverse, so the upper 3x3 is just copied across the
    // diagonal. This holds only without scale: a matrix scaled by 2 would come out scaled by 2
    // again instead of by one half.
    r.m[0] = m.m[0];
    r.m[1] = m.m[4];
    r.m[2] = m.m[8];
    r.m[4] = m.m[1];
    r.m[5] = m.m[5];
    r.m[6] = m.m[9];
    r.m[8] = m.m[2];
    r.m[9] = m.m[6];
    r.m[10] = m.m[10];
    // The old translation is turned by the inverse rotation and negated, since it has to be undone
    // before the rotation is.
    r.m[12] = -(m.m[12] * m.m[0] + m.m[13] * m.m[1] + m.m[14] * m.m[2]);
    r.m[13] = -(m.m[12] * m.m[4] + m.m[13] * m.m[5] + m.m[14] * m.m[6]);
    r.m[14] = -(m.m[12] * m.m[8] + m.m[13] * m.m[9] + m.m[14] * m.m[10]);
    r.m[15] = 1.0f;
    return r;
}

mat4 mat4_view_from_pose(XrPosef pose)
{
    // The pose maps eye space to world space, and the view is the opposite mapping. The
    // orientation must be a unit quaternion for the rigid inverse to hold.
    return mat4_invert_rigid_body(
        mat4_multiply(mat4_translation(pose.position), mat4_from_quaternion(pose.orientation)));
}

mat4 mat4_rotation_axis_angle(float angle_radians, XrVector3f axis)
{
    // With a zero axis only the cosine terms on the diagonal remain, so the result is a uniform
    // scale by cos(angle).
    const XrVector3f a = normalize_or_zero(axis);
    const float c = cosf(angle_radians);
    const float s = sinf(angle_radians);
    const float k = 1.0f - c;

    mat4 r{};
    r.m[0] = a.x * a.x * k + c;
    r.m[1] = a.x * a.y * k + a.z * s;
    r.m[2] = a.x * a.z * k - a.y * s;
    r.m[4] = a.x * a.y * k - a.z * s;
    r.m[5] = a.y * a.y * k + c;
    r.m[6] = a.y * a.z * k + a.x * s;
    r.m[8] = a.x * a.z * k + a.y * s;
    r.m[9] = a.y * a.z * k - a.x * s;
    r.m[10] = a.z * a.z * k + c;
    r.m[15] = 1.0f;
    return r;
}

mat4 mat4_rotation_y(float angle_degrees)
{
    const auto radians = static_cast<float>(static_cast<double>(angle_degrees) * std::numbers::pi / 180.0);
    const float c = cosf(radians);
    const float s = sinf(radians);

    mat4 r{};
    r.m[0] = c;
    // Positive angles turn +Z towards +X: at 90 degrees the third column, where +Z lands, is (1,
    // 0, 0).
    r.m[2] = -s;
    r.m[5] = 1.0f;
    r.m[8] = s;
    r.m[10] = c;
    r.m[15] = 1.0f;
    return r;
}

// The axis is (0, 0, -1) x dir; for dir = +Z it is zero and the rotation by
// pi about it degenerates to diag(-1, -1, -1, 1).
mat4 mat4_rotation_to_direction(XrVector3f dir)
{
    const XrVector3f axis{dir.y, -dir.x, 0.0f};
    // Turns -Z onto dir, which must be a unit vector because dir.z serves as a cosine. For dir =
    // +X the axis is (0, -1, 0) and the angle 90 degrees; for dir = -Z the angle is 0, and the
    // zero axis gives the identity.
    const auto angle = static_cast<float>(acos(-static_cast<double>(dir.z)));
    return mat4_rotation_axis_angle(angle, axis);
}

mat4 mat4_look_at(XrVector3f eye, XrVector3f target, XrVector3f up)
{
    const XrVector3f to_target = normalize_or_zero(subtract(target, eye));
    // The view looks down its own -Z, so z points from the target back to the eye.
    const XrVector3f z{-to_target.x, -to_target.y, -to_target.z};
    // If up is parallel to the view direction, the cross product is zero and so are x and y,
    // leaving a singular matrix. Callers pick an up vector that avoids this.
    const XrVector3f x = normalize_or_zero(cross(up, z));
    const XrVector3f y = cross(z, x);

    mat4 r{};
    // The axes go into rows, not columns: this is the transposed, and so inverted, rotation,
    // mapping world to view space.
    r.m[0] = x.x;
    r.m[4] = x.y;
    r.m[8] = x.z;
    r.m[1] = y.x;
    r.m[5] = y.y;
    r.m[9] = y.z;
    r.m[2] = z.x;
    r.m[6] = z.y;
    r.m[10] = z.z;
    r.m[12] = -dot(x, eye);
    r.m[13] = -dot(y, eye);
    r.m[14] = -dot(z, eye);
    r.m[15] = 1.0f;
    return r;
}

// A (nearly) singular matrix yields the identity, so a zero-scaled object
// never produces NaNs downstream. The bottom row of m is taken as (0, 0, 0, 1).
mat4 mat4_invert_affine(const mat4& m)
{
    // Cofactors of the first row of the upper 3x3; they serve both the determinant and the first
    // column of the inverse.
    const float c0 = m.m[5] * m.m[10] - m.m[6] * m.m[9];
    const float c1 = m.m[2] * m.m[9] - m.m[1] * m.m[10];
    const float c2 = m.m[1] * m.m[6] - m.m[2] * m.m[5];
    const float det = m.m[0] * c0 + m.m[4] * c1 + m.m[8] * c2;
    // The limit applies to the determinant, which for a uniform scale is its cube. A scale of 0.03
    // gives 0.000027 and is inverted, while 0.02 gives 0.000008 and yields the identity.
    if (static_cast<double>(fabsf(det)) < 0.00001)
        return mat4_identity();

    mat4 r{};
    r.m[0] = c0 / det;
    r.m[1] = c1 / det;
    r.m[2] = c2 / det;
    r.m[4] = (m.m[6] * m.m[8] - m.m[4] * m.m[10]) / det;
    r.m[5] = (m.m[0] * m.m[10] - m.m[2] * m.m[8]) / det;
    r.m[6] = (m.m[2] * m.m[4] - m.m[0] * m.m[6]) / det;
    r.m[8] = (m.m[4] * m.m[9] - m.m[5] * m.m[8]) / det;
    r.m[9] = (m.m[1] * m.m[8] - m.m[0] * m.m[9]) / det;
    r.m[10] = (m.m[0] * m.m[5] - m.m[1] * m.m[4]) / det;
    // Reads the inverse 3x3 from r, so it has to follow the assignments above.
    r.m[12] = -(r.m[0] * m.m[12] + r.m[4] * m.m[13] + r.m[8] * m.m[14]);
    r.m[13] = -(r.m[1] * m.m[12] + r.m[5] * m.m[13] + r.m[9] * m.m[14]);
    r.m[14] = -(r.m[2] * m.m[12] + r.m[6] * m.m[13] + r.m[10] * m.m[14]);
    r.m[15] = 1.0f;
    return r;
}

// Affine use only: the fourth row is not evaluated and nothing is divided by w.
XrVector3f mat4_transform_point(const mat4& m, XrVector3f p)
{
    return {
        m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
        m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
        m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14],
    };
}

float vec3_length(XrVector3f v)
{
    return static_cast<float>(sqrt(static_cast<double>(dot(v, v))));
}

// Not guarded: the caller passes a non-zero vector.
XrVector3f vec3_normalize(XrVector3f v)
{
    const float length = vec3_length(v);
    return {v.x / length, v.y / length, v.z / length};
}
