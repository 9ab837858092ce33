// What a view of the test scene must show, worked out from the scene itself
// rather than from anything the program drew: every object is a unit cube
// under a model matrix; each pixel centre casts a ray from the eye through
// the field of view, and the ray's hits decide the pixel's colour as the
// GL pipeline would (nearest hit with depth, last drawn without). Pictures
// captured by the runtime are then compared pixel by pixel, leaving out
// pixels so close to an edge that rasterization may go either way.
#pragma once

#include "harness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace scene_model {

struct vec3 {
    double x, y, z;
};

struct quat {
    double x, y, z, w;
};

// Column-major like OpenGL: element (row r, column c) at c * 4 + r.
struct mat4 {
    std::array<double, 16> m{};
};

inline mat4 identity()
{
    mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

inline mat4 translation(vec3 t)
{
    mat4 r = identity();
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

inline mat4 scale(vec3 s)
{
    mat4 r = identity();
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

inline mat4 rotation(quat q)
{
    mat4 r = identity();
    r.m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[1] = 2 * (q.x * q.y + q.w * q.z);
    r.m[2] = 2 * (q.x * q.z - q.w * q.y);
    r.m[4] = 2 * (q.x * q.y - q.w * q.z);
    r.m[5] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[6] = 2 * (q.y * q.z + q.w * q.x);
    r.m[8] = 2 * (q.x * q.z + q.w * q.y);
    r.m[9] = 2 * (q.y * q.z - q.w * q.x);
    r.m[10] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

// The turn q, then the turn r: q * r applies r first.
inline quat operator*(quat q, quat r)
{
    return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
            q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

// A turn about a unit axis by degrees, counter-clockwise seen from the axis.
inline quat axis_turn(vec3 axis, double degrees)
{
    const double h = degrees * M_PI / 360.0;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

// A turn about +Y by degrees; positive turns +Z towards +X.
inline mat4 rotation_y_degrees(double degrees)
{
    const double r = degrees * M_PI / 180.0;
    return rotation({0, std::sin(r / 2), 0, std::cos(r / 2)});
}

inline mat4 operator*(const mat4& a, const mat4& b)
{
    mat4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    return r;
}

inline vec3 transform_point(const mat4& a, vec3 p)
{
    return {a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12], a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
            a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

inline vec3 transform_direction(const mat4& a, vec3 d)
{
    return {a.m[0] * d.x + a.m[4] * d.y + a.m[8] * d.z, a.m[1] * d.x + a.m[5] * d.y + a.m[9] * d.z,
            a.m[2] * d.x + a.m[6] * d.y + a.m[10] * d.z};
}

// The inverse of an affine matrix (bottom row 0, 0, 0, 1).
inline mat4 inverse_affine(const mat4& a)
{
    const auto& m = a.m;
    const double c0 = m[5] * m[10] - m[6] * m[9];
    const double c1 = m[2] * m[9] - m[1] * m[10];
    const double c2 = m[1] * m[6] - m[2] * m[5];
    const double det = m[0] * c0 + m[4] * c1 + m[8] * c2;
    mat4 r = identity();
    r.m[0] = c0 / det;
    r.m[1] = c1 / det;
    r.m[2] = c2 / det;
    r.m[4] = (m[6] * m[8] - m[4] * m[10]) / det;
    r.m[5] = (m[0] * m[10] - m[2] * m[8]) / det;
    r.m[6] = (m[2] * m[4] - m[0] * m[6]) / det;
    r.m[8] = (m[4] * m[9] - m[5] * m[8]) / det;
    r.m[9] = (m[1] * m[8] - m[0] * m[9]) / det;
    r.m[10] = (m[0] * m[5] - m[1] * m[4]) / det;
    const vec3 t = transform_direction(r, {m[12], m[13], m[14]});
    r.m[12] = -t.x;
    r.m[13] = -t.y;
    r.m[14] = -t.z;
    return r;
}

// A quaternion that turns the view's -Z (forward) by `yaw` degrees about +Y
// (positive turns towards -X, to the left) after pitching it by `pitch`
// degrees about +X (positive looks up).
inline quat yaw_pitch(double yaw, double pitch)
{
    const double y = yaw * M_PI / 360.0;
    const double p = pitch * M_PI / 360.0;
    // q = q_yaw * q_pitch
    return {std::cos(y) * std::sin(p), std::sin(y) * std::cos(p), -std::sin(y) * std::sin(p), std::cos(y) * std::cos(p)};
}

using rgba = std::array<double, 4>;

// An object of the scene: the unit cube under `model`, in a uniform colour
// or, when `vertex_colors`, in the cube's per-face colour gradient.
struct object {
    std::string name;
    mat4 model;
    rgba color{0, 0, 0, 0};
    bool vertex_colors = false;
};

struct scene {
    std::vector<object> objects;  // in drawing order
    bool depth = true;            // a depth buffer is attached
    bool busy_loops = false;      // the fragment shader saturates red
};

struct eye {
    vec3 position;
    quat orientation;
    double left, right, up, down;  // field of view, radians
    uint32_t width, height;
};

// The point `depth` metres ahead of the eye that it sees at the tangents
// (right, up) of its field of view.
inline vec3 seen_at(const eye& e, double right, double up, double depth)
{
    const vec3 offset = transform_direction(rotation(e.orientation), {right * depth, up * depth, -depth});
    return {e.position.x + offset.x, e.position.y + offset.y, e.position.z + offset.z};
}

// The scene's objects as Velmora places them.
inline object spinning_cube(vec3 center, double angle_degrees)
{
    const double half = 0.33 * 0.5;
    return {"spinning cube", translation(center) * scale({half, half, half}) * rotation_y_degrees(angle_degrees),
            {0, 0, 0, 0}, true};
}

inline std::vector<object> spinning_cubes(double angle_degrees)
{
    std::vector<object> cubes;
    for (vec3 center : {vec3{0, 0.5, -1.5}, vec3{0, 0.5, 1.5}, vec3{1.5, 0.5, 0}, vec3{-1.5, 0.5, 0}})
        cubes.push_back(spinning_cube(center, angle_degrees));
    return cubes;
}

// The spin of the cubes: a quarter turn per second in whole degrees.
inline double spin_degrees(int64_t display_time_ns)
{
    return static_cast<double>(static_cast<int64_t>(static_cast<double>(display_time_ns) / 1e9 * 90.0) % 360);
}

inline object floor_square()
{
    return {"floor", scale({1, 0.001, 1}), {0.25, 0.25, 0.25, 1}, false};
}

inline object moving_cube(vec3 position)
{
    return {"moving cube", translation(position) * scale({0.1, 0.1, 0.1}), {1, 1, 1, 1}, false};
}

// A box at a pose: `size` along the pose's own axes.
inline object box(const std::string& name, vec3 position, quat orientation, vec3 size, rgba color)
{
    return {name, translation(position) * rotation(orientation) * scale(size), color, false};
}

const rgba left_hand_color{1, 0.5, 0.5, 1};
const rgba right_hand_color{0.5, 1, 0.5, 1};

inline object hand_cube(const std::string& name, vec3 position, quat orientation, const rgba& hand_color)
{
    return box(name, position, orientation, {0.02, 0.02, 0.2}, hand_color);
}

// A joint is a cube whose edge is the joint's radius.
inline object joint_cube(const std::string& name, vec3 position, quat orientation, double radius, const rgba& hand_color)
{
    return box(name, position, orientation, {radius, radius, radius}, hand_color);
}

inline object device_cube(const std::string& name, vec3 position, quat orientation)
{
    return box(name, position, orientation, {0.05, 0.05, 0.05}, {1, 1, 0.5, 1});
}

// The red aim ray: a bar 5 mm square and 1 m long from the aim position
// along the pose's -Z, turned onto that direction the shortest way, as the
// renderer turns it (its roll about its own axis is not the pose's).
inline object aim_ray(const std::string& name, vec3 position, quat orientation)
{
    const vec3 n = transform_direction(rotation(orientation), {0, 0, -1});
    const double axis_length = std::hypot(n.y, n.x);
    quat turn{0, 0, 0, 1};
    if (axis_length > 0) {
        const double h = std::acos(std::clamp(-n.z, -1.0, 1.0)) / 2;
        turn = {n.y / axis_length * std::sin(h), -n.x / axis_length * std::sin(h), 0, std::cos(h)};
    }
    return {name, translation(position) * rotation(turn) * translation({0, 0, -0.5}) * scale({0.005, 0.005, 1}),
            {1, 0, 0, 1}, false};
}

inline object pose_test_cube(vec3 view_position, quat view_orientation)
{
    return {"pose-test cube", translation(view_position) * rotation(view_orientation) * translation({0, 0, -4}),
            {0, 1, 0, 1}, false};
}

// Cube faces in the order the geometry draws them.
enum face { back, front, left, right, bottom, top };

// The vertex colour (u, v, 1, 1) of a point on a face of the unit cube: u
// and v run from 0 to 1 across each face as the vertex table lays them out.
inline rgba face_color(int hit_face, vec3 p)
{
    double u = 0;
    double v = 0;
    switch (hit_face) {
    case back:
    case front:
        u = p.x + 0.5;
        v = p.y + 0.5;
        break;
    case left:
    case right:
        u = p.y + 0.5;
        v = 0.5 - p.z;
        break;
    default:
        u = p.x + 0.5;
        v = 0.5 - p.z;
        break;
    }
    return {std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0), 1, 1};
}

struct ray_hit {
    bool hit = false;
    double t_near = 0, t_far = 0;
    int near_face = -1, far_face = -1;
};

// The ray o + t d against the unit cube [-0.5, 0.5]^3 (slab test).
inline ray_hit intersect_unit_cube(vec3 o, vec3 d)
{
    const double origin[3] = {o.x, o.y, o.z};
    const double direction[3] = {d.x, d.y, d.z};
    constexpr int low_faces[3] = {left, bottom, back};
    constexpr int high_faces[3] = {right, top, front};
    ray_hit h;
    h.t_near = -std::numeric_limits<double>::infinity();
    h.t_far = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; axis++) {
        if (std::fabs(direction[axis]) < 1e-15) {
            if (origin[axis] < -0.5 || origin[axis] > 0.5)
                return {};
            continue;
        }
        double t1 = (-0.5 - origin[axis]) / direction[axis];
        double t2 = (0.5 - origin[axis]) / direction[axis];
        int f1 = low_faces[axis];
        int f2 = high_faces[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
            std::swap(f1, f2);
        }
        if (t1 > h.t_near) {
            h.t_near = t1;
            h.near_face = f1;
        }
        if (t2 < h.t_far) {
            h.t_far = t2;
            h.far_face = f2;
        }
    }
    h.hit = h.t_near <= h.t_far && h.t_near > 0;
    return h;
}

// What one sample position shows: which object and face, and the colour.
struct sample {
    int object = -1;
    int face = -1;
    rgba color{0, 0, 0, 0};  // the clear colour where nothing is hit

    bool same_surface(const sample& other) const { return object == other.object && face == other.face; }
};

// The sample at (x, y) in image coordinates: x from the left, y from the
// top, in pixels (a pixel's centre is at +0.5).
inline sample trace(const scene& s, const eye& e, double x, double y)
{
    const double tl = std::tan(e.left), tr = std::tan(e.right), tu = std::tan(e.up), td = std::tan(e.down);
    const double fx = x / e.width;
    const double fy = 1.0 - y / e.height;
    const vec3 view_direction{tl + fx * (tr - tl), td + fy * (tu - td), -1};
    const vec3 direction = transform_direction(rotation(e.orientation), view_direction);

    sample best;
    double best_t = std::numeric_limits<double>::infinity();
    vec3 best_point{};
    for (size_t i = 0; i < s.objects.size(); i++) {
        const mat4 inverse = inverse_affine(s.objects[i].model);
        const vec3 o = transform_point(inverse, e.position);
        const vec3 d = transform_direction(inverse, direction);
        const ray_hit h = intersect_unit_cube(o, d);
        if (!h.hit)
            continue;
        // With depth the nearest surface wins (an equal depth keeps the
        // earlier one); without, every later triangle paints over, so the
        // object drawn last wins with the later-drawn of its two faces.
        const bool takes_over = s.depth ? h.t_near < best_t : true;
        if (!takes_over)
            continue;
        const bool later_face_is_far = !s.depth && h.far_face > h.near_face;
        const double t = later_face_is_far ? h.t_far : h.t_near;
        best_t = h.t_near;
        best.object = static_cast<int>(i);
        best.face = later_face_is_far ? h.far_face : h.near_face;
        best_point = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    }
    if (best.object < 0)
        return best;
    const object& o = s.objects[static_cast<size_t>(best.object)];
    best.color = o.vertex_colors ? face_color(best.face, best_point) : o.color;
    if (s.busy_loops)
        best.color[0] = 1.0;
    return best;
}

inline std::array<int, 4> to_bytes(const rgba& color)
{
    std::array<int, 4> bytes{};
    for (int c = 0; c < 4; c++)
        bytes[static_cast<size_t>(c)] = static_cast<int>(std::lround(std::clamp(color[static_cast<size_t>(c)], 0.0, 1.0) * 255.0));
    return bytes;
}

struct comparison {
    size_t compared = 0;
    size_t skipped = 0;  // on an edge: rasterization may go either way
    size_t mismatched = 0;
    std::map<std::string, size_t> seen;  // compared pixels per object name
    std::string first_mismatch;

    size_t seen_of(const std::string& name) const
    {
        auto it = seen.find(name);
        return it == seen.end() ? 0 : it->second;
    }
};

// Compares a captured view with the scene's prediction. A pixel is
// compared only when its centre and four points a third of a pixel around
// it all show the same surface; `tolerance` is per channel in byte steps.
inline comparison compare(const e2e::image& picture, const scene& s, const eye& e, int tolerance)
{
    comparison result;
    if (picture.width != e.width || picture.height != e.height) {
        result.mismatched = 1;
        result.first_mismatch = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                                ", expected " + std::to_string(e.width) + "x" + std::to_string(e.height);
        return result;
    }
    constexpr double o = 1.0 / 3.0;
    constexpr std::array<std::array<double, 2>, 4> around = {{{-o, -o}, {o, -o}, {-o, o}, {o, o}}};
    for (uint32_t y = 0; y < e.height; y++) {
        for (uint32_t x = 0; x < e.width; x++) {
            const double cx = x + 0.5, cy = y + 0.5;
            const sample centre = trace(s, e, cx, cy);
            bool certain = true;
            for (const auto& [dx, dy] : around)
                certain = certain && trace(s, e, cx + dx, cy + dy).same_surface(centre);
            if (!certain) {
                result.skipped++;
                continue;
            }
            result.compared++;
            const std::string name = centre.object < 0 ? "background" : s.objects[static_cast<size_t>(centre.object)].name;
            result.seen[name]++;
            const std::array<int, 4> expected = to_bytes(centre.color);
            const std::array<uint8_t, 4> actual = picture.pixel(x, y);
            bool matches = true;
            for (size_t c = 0; c < 4; c++)
                matches = matches && std::abs(static_cast<int>(actual[c]) - expected[c]) <= tolerance;
            if (matches)
                continue;
            if (result.mismatched++ == 0) {
                char text[200];
                std::snprintf(text, sizeof text, "pixel (%u, %u): (%d, %d, %d, %d), expected %s (%d, %d, %d, %d)", x, y,
                              actual[0], actual[1], actual[2], actual[3], name.c_str(), expected[0], expected[1],
                              expected[2], expected[3]);
                result.first_mismatch = text;
            }
        }
    }
    return result;
}

inline std::string describe(const comparison& c)
{
    std::string text = std::to_string(c.compared) + " compared, " + std::to_string(c.skipped) + " on edges, " +
                       std::to_string(c.mismatched) + " wrong";
    for (const auto& [name, count] : c.seen)
        text += "; " + name + ": " + std::to_string(count);
    if (!c.first_mismatch.empty())
        text += "; first wrong " + c.first_mismatch;
    return text;
}

}  // namespace scene_model
