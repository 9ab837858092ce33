#pragma once

// Matrix and vector operations on the OpenXR value types. Column-major
// matrices acting on column vectors: element (row r, column c) is at c * 4 + r.

#include <openxr/openxr.h>

#include <array>

struct mat4 {
    std::array<float, 16> m;
};

mat4 mat4_identity();
mat4 mat4_translation(XrVector3f t);
mat4 mat4_scale(XrVector3f s);
mat4 mat4_from_quaternion(XrQuaternionf q);
mat4 mat4_multiply(const mat4& a, const mat4& b);
mat4 mat4_translation_rotation_scale(XrVector3f t, XrQuaternionf q, XrVector3f s);
mat4 mat4_projection_fov(XrFovf fov, float near_z, float far_z);
mat4 mat4_invert_rigid_body(const mat4& m);
mat4 mat4_view_from_pose(XrPosef pose);
mat4 mat4_rotation_axis_angle(float angle_radians, XrVector3f axis);
mat4 mat4_rotation_y(float angle_degrees);
mat4 mat4_rotation_to_direction(XrVector3f dir);
mat4 mat4_look_at(XrVector3f eye, XrVector3f target, XrVector3f up);
mat4 mat4_invert_affine(const mat4& m);
XrVector3f mat4_transform_point(const mat4& m, XrVector3f p);
float vec3_length(XrVector3f v);
XrVector3f vec3_normalize(XrVector3f v);
