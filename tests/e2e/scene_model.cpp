#include "scene_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

namespace scene_model {

vec3 operator+(vec3 a, vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

vec3 operator-(vec3 a, vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 operator*(double s, vec3 v)
{
    return {s * v.x, s * v.y, s * v.z};
}

namespace {

vec3 cross(vec3 a, vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(vec3 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

vec3 unit(vec3 v)
{
    return (1.0 / length(v)) * v;
}

// The matrix whose columns are the three axes.
mat4 basis(vec3 x, vec3 y, vec3 z)
{
    mat4 r = identity();
    r.m = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    return r;
}

// A turn about +Y by degrees; positive turns +Z towards +X.
mat4 rotation_y_degrees(double degrees)
{
    const double r = degrees * M_PI / 180.0;
    return rotation({0, std::sin(r / 2), 0, std::cos(r / 2)});
}

// Where the eye sees a point: its own frame, looking along -Z.
vec3 in_eye(const eye& e, vec3 point)
{
    const quat inverse{-e.orientation.x, -e.orientation.y, -e.orientation.z, e.orientation.w};
    return transform_direction(rotation(inverse), point - e.position);
}

}  // namespace

quat operator*(quat q, quat r)
{
    return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
            q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

quat axis_turn(vec3 axis, double degrees)
{
    const double h = degrees * M_PI / 360.0;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

quat yaw_pitch(double yaw, double pitch)
{
    return axis_turn({0, 1, 0}, yaw) * axis_turn({1, 0, 0}, pitch);
}

mat4 identity()
{
    mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

mat4 translation(vec3 t)
{
    mat4 r = identity();
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

mat4 scale(vec3 s)
{
    return basis({s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z});
}

mat4 rotation(quat q)
{
    return basis({1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y)},
                 {2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x)},
                 {2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y)});
}

mat4 operator*(const mat4& a, const mat4& b)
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

vec3 transform_point(const mat4& a, vec3 p)
{
    return transform_direction(a, p) + vec3{a.m[12], a.m[13], a.m[14]};
}

vec3 transform_direction(const mat4& a, vec3 d)
{
    return {a.m[0] * d.x + a.m[4] * d.y + a.m[8] * d.z, a.m[1] * d.x + a.m[5] * d.y + a.m[9] * d.z,
            a.m[2] * d.x + a.m[6] * d.y + a.m[10] * d.z};
}

mat4 inverse_affine(const mat4& a)
{
    const auto& m = a.m;
    const double c0 = m[5] * m[10] - m[6] * m[9];
    const double c1 = m[2] * m[9] - m[1] * m[10];
    const double c2 = m[1] * m[6] - m[2] * m[5];
    const double det = m[0] * c0 + m[4] * c1 + m[8] * c2;
    mat4 r = basis({c0 / det, c1 / det, c2 / det},
                   {(m[6] * m[8] - m[4] * m[10]) / det, (m[0] * m[10] - m[2] * m[8]) / det,
                    (m[2] * m[4] - m[0] * m[6]) / det},
                   {(m[4] * m[9] - m[5] * m[8]) / det, (m[1] * m[8] - m[0] * m[9]) / det,
                    (m[0] * m[5] - m[1] * m[4]) / det});
    const vec3 t = transform_direction(r, {m[12], m[13], m[14]});
    r.m[12] = -t.x;
    r.m[13] = -t.y;
    r.m[14] = -t.z;
    return r;
}

vec3 seen_at(const eye& e, double right, double up, double depth)
{
    return e.position + transform_direction(rotation(e.orientation), {right * depth, up * depth, -depth});
}

image_point project(const eye& e, vec3 point)
{
    const vec3 local = in_eye(e, point);
    const double right = local.x / -local.z;
    const double up = local.y / -local.z;
    const double tl = std::tan(e.left), tr = std::tan(e.right), tu = std::tan(e.up), td = std::tan(e.down);
    return {(right - tl) / (tr - tl) * e.width, (tu - up) / (tu - td) * e.height};
}

// ---------------------------------------------------------------- objects

object spinning_cube(vec3 center, double angle_degrees)
{
    const double half = 0.33 * 0.5;
    return {"spinning cube", translation(center) * scale({half, half, half}) * rotation_y_degrees(angle_degrees),
            {0, 0, 0, 0}, true};
}

std::vector<object> spinning_cubes(double angle_degrees)
{
    std::vector<object> cubes;
    for (vec3 center : {vec3{0, 0.5, -1.5}, vec3{0, 0.5, 1.5}, vec3{1.5, 0.5, 0}, vec3{-1.5, 0.5, 0}})
        cubes.push_back(spinning_cube(center, angle_degrees));
    return cubes;
}

double spin_degrees(int64_t display_time_ns)
{
    return static_cast<double>(static_cast<int64_t>(static_cast<double>(display_time_ns) / 1e9 * 90.0) % 360);
}

object floor_square()
{
    return {"floor", scale({1, 0.001, 1}), {0.25, 0.25, 0.25, 1}};
}

object moving_cube(vec3 position)
{
    return {"moving cube", translation(position) * scale({0.1, 0.1, 0.1}), {1, 1, 1, 1}};
}

object box(const std::string& name, vec3 position, quat orientation, vec3 size, const rgba& color)
{
    return {name, translation(position) * rotation(orientation) * scale(size), color};
}

object hand_cube(const std::string& name, vec3 position, quat orientation, const rgba& hand_color)
{
    return box(name, position, orientation, {0.02, 0.02, 0.2}, hand_color);
}

object joint_cube(const std::string& name, vec3 position, quat orientation, double radius, const rgba& hand_color)
{
    return box(name, position, orientation, {radius, radius, radius}, hand_color);
}

object device_cube(const std::string& name, vec3 position, quat orientation)
{
    return box(name, position, orientation, {0.05, 0.05, 0.05}, device_color);
}

object aim_ray(const std::string& name, vec3 position, quat orientation)
{
    const vec3 n = transform_direction(rotation(orientation), {0, 0, -1});
    const double axis_length = std::hypot(n.y, n.x);
    quat turn = no_turn;
    if (axis_length > 0) {
        const double h = std::acos(std::clamp(-n.z, -1.0, 1.0)) / 2;
        turn = {n.y / axis_length * std::sin(h), -n.x / axis_length * std::sin(h), 0, std::cos(h)};
    }
    return {name, translation(position) * rotation(turn) * translation({0, 0, -0.5}) * scale({0.005, 0.005, 1}),
            ray_color, false, true};
}

object velocity_bar(const std::string& name, vec3 position, vec3 velocity, const rgba& color)
{
    const double bar_length = length(velocity) * 0.5;
    const vec3 along = unit(velocity);
    // One side level; a vertical bar faces x and z.
    const vec3 level = std::hypot(along.x, along.z) < 1e-9 ? vec3{1, 0, 0} : unit(cross({0, 1, 0}, along));
    const vec3 middle = position + (bar_length / 2) * along;
    return {name, translation(middle) * basis(level, cross(along, level), along) * scale({0.0025, 0.0025, bar_length}),
            color, false, true};
}

object pose_test_cube(vec3 view_position, quat view_orientation)
{
    return {"pose-test cube", translation(view_position) * rotation(view_orientation) * translation({0, 0, -4}),
            {0, 1, 0, 1}};
}

// ---------------------------------------------------------------- tracing

namespace {

// How far from a pixel's centre an edge may lie before the pixel counts as
// on it. The rasterizer decides by the centre itself, to a fraction of this,
// and the model's geometry agrees with the program's to far less; so a
// pixel is left out only where it truly could go either way, and an object
// a pixel off shows along its edges.
constexpr double edge_allowance = 1.0 / 32.0;

// Cube faces in the order the geometry draws them.
enum face { back, front, left, right, bottom, top };

// The vertex colour (u, v, 1, 1) of a point on a face of the unit cube: u
// and v run from 0 to 1 across each face as the vertex table lays them out.
rgba face_color(int hit_face, vec3 p)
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
ray_hit intersect_unit_cube(vec3 o, vec3 d)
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

// A rectangle of the image in pixels: x0 <= x < x1, y0 <= y < y1.
struct rect {
    double x0, y0, x1, y1;

    bool holds(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

rect whole(const eye& e)
{
    return {0, 0, static_cast<double>(e.width), static_cast<double>(e.height)};
}

rect joined(rect a, rect b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// An object made ready for tracing: its inverse, the eye in the object's
// own space, and the part of the image it can cover (its corners'
// projection and a pixel more), or none when it reaches behind the eye.
struct traced_object {
    mat4 inverse;
    vec3 eye_position;
    std::optional<rect> covers;
};

// A scene made ready for tracing through one eye: what every ray shares.
struct traced_scene {
    std::vector<traced_object> objects;
    double tan_left, tan_right, tan_up, tan_down;
    mat4 eye_rotation;
};

std::optional<rect> covered_by(const mat4& model, const eye& e)
{
    rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int corner = 0; corner < 8; corner++) {
        const vec3 p = transform_point(model, {(corner & 1) ? 0.5 : -0.5, (corner & 2) ? 0.5 : -0.5,
                                               (corner & 4) ? 0.5 : -0.5});
        if (in_eye(e, p).z > -1e-6)
            return std::nullopt;
        const image_point at = project(e, p);
        r = {std::min(r.x0, at.x), std::min(r.y0, at.y), std::max(r.x1, at.x), std::max(r.y1, at.y)};
    }
    return rect{r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

traced_scene prepare(const scene& s, const eye& e)
{
    traced_scene traced{.objects = {},
                        .tan_left = std::tan(e.left),
                        .tan_right = std::tan(e.right),
                        .tan_up = std::tan(e.up),
                        .tan_down = std::tan(e.down),
                        .eye_rotation = rotation(e.orientation)};
    for (const object& o : s.objects) {
        const mat4 inverse = inverse_affine(o.model);
        traced.objects.push_back({inverse, transform_point(inverse, e.position), covered_by(o.model, e)});
    }
    return traced;
}

// What one sample position shows: which object and face, and the colour;
// and where the depth buffer cannot tell it from the surface just behind,
// that surface's colour, which the pixel may show instead.
struct sample {
    int object = -1;
    int face = -1;
    rgba color{0, 0, 0, 0};  // the clear colour where nothing is hit
    std::optional<rgba> or_else;

    bool same_surface(const sample& other) const { return object == other.object && face == other.face; }
};

// The depth buffer's value at a distance ahead of the eye (along its view
// axis), with the near and far planes every view is projected with.
double window_depth(double distance)
{
    constexpr double near_z = 0.01;
    constexpr double far_z = 100;
    return 0.5 + 0.5 * ((far_z + near_z) / (far_z - near_z) - 2 * far_z * near_z / ((far_z - near_z) * distance));
}

// Surfaces closer in depth than this, in a 16-bit depth buffer, may come out
// either way; every face is drawn, the ones facing away too.
constexpr double depth_steps_apart = 1.5 / 65535.0;

// A face of an object that the ray crosses, `t` metres along the view axis.
struct surface {
    double t;
    int object;
    int face;
    vec3 point;  // in the unit cube's own space
};

rgba color_of(const scene& s, const surface& hit)
{
    const object& o = s.objects[static_cast<size_t>(hit.object)];
    rgba color = o.vertex_colors ? face_color(hit.face, hit.point) : o.color;
    if (s.busy_loops)
        color[0] = 1.0;
    return color;
}

// The sample at (x, y) in image coordinates: x from the left, y from the
// top, in pixels (a pixel's centre is at +0.5).
sample trace(const scene& s, const traced_scene& traced, const eye& e, double x, double y)
{
    const double tl = traced.tan_left, tr = traced.tan_right, tu = traced.tan_up, td = traced.tan_down;
    const double fx = x / e.width;
    const double fy = 1.0 - y / e.height;
    // One unit of the ray is one metre of distance along the view axis.
    const vec3 view_direction{tl + fx * (tr - tl), td + fy * (tu - td), -1};
    const vec3 direction = transform_direction(traced.eye_rotation, view_direction);

    // With depth the nearest surface wins (an equal depth keeps the earlier
    // one) and the next one may stand in for it; without, every later
    // triangle paints over, so the object drawn last wins with the
    // later-drawn of its two faces.
    std::optional<surface> best;
    std::optional<surface> next;
    auto offer = [&](const surface& candidate) {
        if (!best || candidate.t < best->t) {
            next = best;
            best = candidate;
        } else if (!next || candidate.t < next->t) {
            next = candidate;
        }
    };
    for (size_t i = 0; i < s.objects.size(); i++) {
        const traced_object& target = traced.objects[i];
        if (target.covers && !target.covers->holds(x, y))
            continue;
        const vec3 o = target.eye_position;
        const vec3 d = transform_direction(target.inverse, direction);
        const ray_hit h = intersect_unit_cube(o, d);
        if (!h.hit)
            continue;
        const int index = static_cast<int>(i);
        const surface near_side{h.t_near, index, h.near_face, o + h.t_near * d};
        const surface far_side{h.t_far, index, h.far_face, o + h.t_far * d};
        if (s.depth) {
            offer(near_side);
            offer(far_side);
        } else {
            best = h.far_face > h.near_face ? far_side : near_side;
        }
    }
    sample result;
    if (!best)
        return result;
    result.object = best->object;
    result.face = best->face;
    result.color = color_of(s, *best);
    if (next && window_depth(next->t) - window_depth(best->t) <= depth_steps_apart)
        result.or_else = color_of(s, *next);
    return result;
}

std::array<int, 4> to_bytes(const rgba& color)
{
    std::array<int, 4> bytes{};
    for (size_t c = 0; c < 4; c++)
        bytes[c] = static_cast<int>(std::lround(std::clamp(color[c], 0.0, 1.0) * 255.0));
    return bytes;
}


// What the centre of pixel (x, y) shows, when the points around it show
// the same surface; nothing when the pixel lies on an edge.
std::optional<sample> certain_sample(const scene& s, const traced_scene& traced, const eye& e, uint32_t x, uint32_t y)
{
    constexpr double o = edge_allowance;
    constexpr std::array<std::array<double, 2>, 4> around = {{{-o, -o}, {o, -o}, {-o, o}, {o, o}}};
    const double cx = x + 0.5, cy = y + 0.5;
    const sample centre = trace(s, traced, e, cx, cy);
    for (const auto& [dx, dy] : around) {
        if (!trace(s, traced, e, cx + dx, cy + dy).same_surface(centre))
            return std::nullopt;
    }
    return centre;
}

// A picture of another size than the eye's is wrong as a whole.
bool size_differs(const pixels& picture, const eye& e, comparison& result)
{
    if (picture.width == e.width && picture.height == e.height)
        return false;
    result.mismatched = 1;
    result.first_mismatch = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                            ", expected " + std::to_string(e.width) + "x" + std::to_string(e.height);
    return true;
}

// The whole pixels a region of the image touches.
struct pixel_span {
    uint32_t first_row, end_row, first_column, end_column;
};

pixel_span pixels_within(const rect& region, const eye& e)
{
    auto bound = [](double value, uint32_t size) {
        return static_cast<uint32_t>(std::clamp(value, 0.0, static_cast<double>(size)));
    };
    return {bound(std::floor(region.y0), e.height), bound(std::ceil(region.y1), e.height),
            bound(std::floor(region.x0), e.width), bound(std::ceil(region.x1), e.width)};
}

comparison compare_within(const pixels& picture, const scene& s, const eye& e, int tolerance, rect region)
{
    comparison result;
    result.seen_per_object.resize(s.objects.size());
    if (size_differs(picture, e, result))
        return result;
    const traced_scene traced = prepare(s, e);
    const pixel_span span = pixels_within(region, e);
    for (uint32_t y = span.first_row; y < span.end_row; y++) {
        for (uint32_t x = span.first_column; x < span.end_column; x++) {
            const std::optional<sample> certain = certain_sample(s, traced, e, x, y);
            if (!certain) {
                result.skipped++;
                continue;
            }
            const sample& centre = *certain;
            result.compared++;
            std::string name = "background";
            if (centre.object >= 0) {
                name = s.objects[static_cast<size_t>(centre.object)].name;
                result.seen_per_object[static_cast<size_t>(centre.object)]++;
            }
            result.seen[name]++;
            const std::array<int, 4> expected = to_bytes(centre.color);
            const uint8_t* actual = picture.at(x, y);
            if (close_to(actual, expected, tolerance) ||
                (centre.or_else && close_to(actual, to_bytes(*centre.or_else), tolerance)))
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

// An object is placed to the pixel only where enough of it shows.
constexpr size_t enough_to_place = 20;

struct variant {
    std::string what;
    mat4 model;
};

// The object moved by `step` pixels each way, grown and shrunk by twice as
// many (when all of it is in the picture), and a bar made twice and half as
// thick. For a picture Velmora drew, a step is a pixel and the edge
// allowance on either side, taken at the object's centre (its far edges
// move a little less), so that every edge it moves crosses a pixel that is
// compared before and after; an object that spans the picture is not moved
// along it.
constexpr double drawn_step = 1 + 4 * edge_allowance;

std::vector<variant> variants_of(const object& o, const eye& e, const std::optional<rect>& covered, double step)
{
    std::vector<variant> variants;
    const vec3 centre = transform_point(o.model, {0, 0, 0});
    const double depth = -in_eye(e, centre).z;
    const rect r = covered.value_or(rect{-1, -1, e.width + 1.0, e.height + 1.0});
    // The corners' projection, without the pixel added around it.
    const rect corners{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
    if (depth > 0) {
        const mat4 turn = rotation(e.orientation);
        const vec3 across = (step * depth * (std::tan(e.right) - std::tan(e.left)) / e.width) *
                            transform_direction(turn, {1, 0, 0});
        const vec3 up = (step * depth * (std::tan(e.up) - std::tan(e.down)) / e.height) *
                        transform_direction(turn, {0, 1, 0});
        if (corners.x0 > 0 || corners.x1 < e.width) {
            variants.push_back({"moved right", translation(across) * o.model});
            variants.push_back({"moved left", translation(-1.0 * across) * o.model});
        }
        if (corners.y0 > 0 || corners.y1 < e.height) {
            variants.push_back({"moved up", translation(up) * o.model});
            variants.push_back({"moved down", translation(-1.0 * up) * o.model});
        }
    }
    // Grown or shrunk where the whole object is in the picture.
    const double size = std::max(corners.x1 - corners.x0, corners.y1 - corners.y0);
    const bool inside = covered && corners.x0 >= 0 && corners.y0 >= 0 && corners.x1 <= e.width && corners.y1 <= e.height;
    if (inside && size > 8) {
        auto resized = [&](double factor) {
            return translation(centre) * scale({factor, factor, factor}) * translation(-1.0 * centre) * o.model;
        };
        variants.push_back({"grown", resized((size + 2 * step) / size)});
        variants.push_back({"shrunk", resized((size - 2 * step) / size)});
    }
    if (o.bar) {
        variants.push_back({"twice as thick", o.model * scale({2, 2, 1})});
        variants.push_back({"half as thick", o.model * scale({0.5, 0.5, 1})});
    }
    return variants;
}

using minimums = std::vector<std::pair<std::string, size_t>>;

// The first name that has fewer compared pixels than asked for.
std::optional<std::string> too_few(const comparison& c, const minimums& at_least)
{
    for (const auto& [name, count] : at_least) {
        if (c.seen_of(name) < count)
            return "fewer than " + std::to_string(count) + " pixels of " + name;
    }
    return std::nullopt;
}

// Whether some pixels of the name were asked for: such objects are placed
// to the pixel.
bool asked_for(const minimums& at_least, const std::string& name)
{
    return std::any_of(at_least.begin(), at_least.end(),
                       [&](const auto& entry) { return entry.first == name && entry.second > 0; });
}

}  // namespace

std::vector<int> objects_seen(const scene& s, const eye& e)
{
    const traced_scene traced = prepare(s, e);
    std::vector<int> seen;
    seen.reserve(size_t{e.width} * e.height);
    for (uint32_t y = 0; y < e.height; y++) {
        for (uint32_t x = 0; x < e.width; x++)
            seen.push_back(trace(s, traced, e, x + 0.5, y + 0.5).object);
    }
    return seen;
}

std::vector<int> objects_surely_seen(const scene& s, const eye& e)
{
    const traced_scene traced = prepare(s, e);
    std::vector<int> seen;
    seen.reserve(size_t{e.width} * e.height);
    for (uint32_t y = 0; y < e.height; y++) {
        for (uint32_t x = 0; x < e.width; x++) {
            const std::optional<sample> certain = certain_sample(s, traced, e, x, y);
            seen.push_back(certain ? certain->object : on_an_edge);
        }
    }
    return seen;
}

bool close_to(const uint8_t* actual, const std::array<int, 4>& expected, int tolerance, size_t channels)
{
    for (size_t c = 0; c < channels; c++) {
        if (std::abs(static_cast<int>(actual[c]) - expected[c]) > tolerance)
            return false;
    }
    return true;
}

size_t comparison::seen_of(const std::string& name) const
{
    auto it = seen.find(name);
    return it == seen.end() ? 0 : it->second;
}

comparison compare(const pixels& picture, const scene& s, const eye& e, int tolerance)
{
    return compare_within(picture, s, e, tolerance, whole(e));
}

std::string describe(const comparison& c)
{
    std::string text = std::to_string(c.compared) + " compared, " + std::to_string(c.skipped) + " on edges, " +
                       std::to_string(c.mismatched) + " wrong";
    for (const auto& [name, count] : c.seen)
        text += "; " + name + ": " + std::to_string(count);
    if (!c.first_mismatch.empty())
        text += "; first wrong " + c.first_mismatch;
    return text;
}

::testing::AssertionResult matches(const pixels& picture, const scene& s, const eye& e, int tolerance,
                                   const std::vector<std::pair<std::string, size_t>>& at_least)
{
    const comparison c = compare(picture, s, e, tolerance);
    if (c.mismatched != 0)
        return ::testing::AssertionFailure() << "the picture is not the scene's: " << describe(c);
    if (const std::optional<std::string> shortfall = too_few(c, at_least))
        return ::testing::AssertionFailure() << *shortfall << ": " << describe(c);
    for (size_t i = 0; i < s.objects.size(); i++) {
        const object& o = s.objects[i];
        if (!asked_for(at_least, o.name) || c.seen_per_object[i] < enough_to_place)
            continue;
        const std::optional<rect> covered = covered_by(o.model, e);
        for (const variant& v : variants_of(o, e, covered, drawn_step)) {
            scene changed = s;
            changed.objects[i].model = v.model;
            const std::optional<rect> now = covered_by(v.model, e);
            const rect region = covered && now ? joined(*covered, *now) : whole(e);
            const comparison other = compare_within(picture, changed, e, tolerance, region);
            if (other.mismatched == 0)
                return ::testing::AssertionFailure() << o.name << " (object " << i << ") " << v.what
                                                     << " fits the picture as well: " << describe(other);
        }
    }
    return ::testing::AssertionSuccess() << describe(c);
}

// ---------------------------------------------------------------- what a compositor shows

std::array<uint8_t, 4> quad_pattern_texel(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    const int64_t column = x;
    const int64_t row = y;
    // Where the two bands cross, black wins.
    if (std::llabs(int64_t{width} - row - column) < 3)
        return {0, 0, 0, 255};
    if (std::llabs(row - column) < 3)
        return {255, 255, 255, 255};
    const float row_fraction = static_cast<float>(y) / static_cast<float>(height);
    return {static_cast<uint8_t>(static_cast<double>(row_fraction) * 255.0), 0, 0, 255};
}

quad_layer velmora_quad()
{
    return {.name = "quad",
            .position = {1.5, 0.7, -1.5},
            .orientation = no_turn,
            .width = 1.0,
            .height = static_cast<double>(1.0f / (320.0f / 240.0f)),
            .eyes = visible_to::both,
            .rect = {0, 0, 320, 240},
            .image_width = 320,
            .image_height = 240,
            .source_alpha = true};
}

frame velmora_frame(scene s, const std::vector<eye>& views)
{
    return {std::move(s), {projection_layer{views, true}, velmora_quad()}};
}

namespace {

// What one layer's image shows at a point of it: a projection view's image
// in its pixels (x from the left, y from the top), a quad's in texels (x
// from the left, y from the bottom, as GL lays an image out).
struct layer_sample {
    bool hit = false;  // the point lies inside the layer's image
    // A projection's object (-1 for the clear colour) and its face; a quad
    // is one surface, whose pattern the colours around a point tell.
    int object = -1;
    int face = -1;
    rgba color{0, 0, 0, 0};
    std::optional<rgba> or_else;
    double u = 0, v = 0;  // the point itself
    bool certain = true;  // no edge so close to the texel's centre that it may have gone either way

    bool same_surface(const layer_sample& other) const
    {
        return certain && other.certain && hit == other.hit && object == other.object && face == other.face;
    }
};

// One layer made ready for one display eye.
struct prepared_layer {
    bool shown = false;       // this eye sees the layer at all
    bool source_alpha = true;
    // A projection view: the eye it was submitted with, the one its image
    // was drawn with, and what the rays of each share.
    const eye* view = nullptr;
    const eye* drawn = nullptr;
    std::optional<traced_scene> traced;  // through `drawn`
    double tan_left = 0, tan_right = 0, tan_up = 0, tan_down = 0;  // of `view`
    mat4 to_view;  // world directions into the submitted view's frame
    // The view's texels as they are looked up, row by row from the top:
    // each is traced once per picture.
    mutable std::vector<std::optional<layer_sample>> texels;
    // A quad: the world into its own frame.
    const quad_layer* quad = nullptr;
    mat4 to_quad;
    int quad_index = -1;  // among the frame's quads
};

struct prepared_frame {
    const frame* f;
    const eye* display;
    std::vector<prepared_layer> layers;
    double tan_left, tan_right, tan_up, tan_down;
    mat4 display_rotation;
};

mat4 transposed_rotation(quat q)
{
    return rotation({-q.x, -q.y, -q.z, q.w});
}

bool shows_eye(visible_to eyes, size_t index)
{
    return eyes == visible_to::both || (eyes == visible_to::left && index == 0) ||
           (eyes == visible_to::right && index == 1);
}

prepared_frame prepare_frame(const frame& f, const eye& display, size_t index)
{
    prepared_frame p{&f, &display, {}, std::tan(display.left), std::tan(display.right), std::tan(display.up),
                     std::tan(display.down), rotation(display.orientation)};
    int quads = 0;
    for (const layer& l : f.layers) {
        prepared_layer prepared;
        if (const auto* projection = std::get_if<projection_layer>(&l)) {
            prepared.source_alpha = projection->source_alpha;
            if (index < projection->views.size()) {
                prepared.shown = true;
                const eye& v = projection->views[index];
                prepared.view = &v;
                prepared.drawn = index < projection->drawn.size() ? &projection->drawn[index] : &v;
                prepared.traced = prepare(f.s, *prepared.drawn);
                prepared.tan_left = std::tan(v.left);
                prepared.tan_right = std::tan(v.right);
                prepared.tan_up = std::tan(v.up);
                prepared.tan_down = std::tan(v.down);
                prepared.to_view = transposed_rotation(v.orientation);
            }
        } else {
            const quad_layer& q = std::get<quad_layer>(l);
            prepared.source_alpha = q.source_alpha;
            prepared.shown = shows_eye(q.eyes, index);
            prepared.quad = &q;
            prepared.to_quad = inverse_affine(translation(q.position) * rotation(q.orientation));
            prepared.quad_index = quads++;
        }
        p.layers.push_back(std::move(prepared));
    }
    return p;
}

// The sRGB transfer function of a linear value from 0 to 1.
double srgb_encoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// What a texel of a projection view holds: the surface at its centre, as
// the rasterizer decided it, which it may not have where an edge passes
// within the edge allowance. The drawn image has the submitted one's size.
layer_sample rasterized_texel(const frame& f, const prepared_layer& l, uint32_t column, uint32_t row)
{
    auto at = [&](double x, double y) { return trace(f.s, *l.traced, *l.drawn, x, y); };
    const double x = column + 0.5, y = row + 0.5;
    const sample seen = at(x, y);
    layer_sample texel{.hit = true, .object = seen.object, .face = seen.face, .color = seen.color, .or_else = seen.or_else};
    constexpr double o = edge_allowance;
    for (const auto& [dx, dy] : {std::pair{-o, -o}, {o, -o}, {-o, o}, {o, o}})
        texel.certain = texel.certain && at(x + dx, y + dy).same_surface(seen);
    return texel;
}

// A layer's image at a point of it: the texel that holds the point.
layer_sample sample_image(const frame& f, const prepared_layer& l, double u, double v)
{
    layer_sample result;
    result.u = u;
    result.v = v;
    if (l.view) {
        if (u < 0 || v < 0 || u >= l.view->width || v >= l.view->height)
            return result;
        if (l.texels.empty())
            l.texels.resize(size_t{l.view->width} * l.view->height);
        const auto column = static_cast<uint32_t>(u), row = static_cast<uint32_t>(v);
        std::optional<layer_sample>& texel = l.texels[size_t{row} * l.view->width + column];
        if (!texel)
            texel = rasterized_texel(f, l, column, row);
        layer_sample held = *texel;
        held.u = u;
        held.v = v;
        return held;
    }
    const quad_layer& q = *l.quad;
    if (u < q.rect.x || v < q.rect.y || u >= q.rect.x + q.rect.width || v >= q.rect.y + q.rect.height)
        return result;
    const auto column = static_cast<uint32_t>(std::clamp(std::floor(u), 0.0, q.image_width - 1.0));
    const auto row = static_cast<uint32_t>(std::clamp(std::floor(v), 0.0, q.image_height - 1.0));
    const std::array<uint8_t, 4> texel = quad_pattern_texel(column, row, q.image_width, q.image_height);
    result.hit = true;
    result.object = 0;
    result.face = 0;
    for (size_t c = 0; c < 4; c++)
        result.color[c] = texel[c] / 255.0;
    if (q.shown_as_srgb) {
        for (size_t c = 0; c < 3; c++)
            result.color[c] = srgb_encoded(result.color[c]);
    }
    return result;
}

// Where a world direction from the display eye meets a layer's image: the
// image point, or none.
std::optional<std::pair<double, double>> image_point_of(const prepared_frame& p, const prepared_layer& l,
                                                        vec3 direction)
{
    if (l.view) {
        const vec3 local = transform_direction(l.to_view, direction);
        if (local.z >= -1e-12)
            return std::nullopt;
        const eye& v = *l.view;
        const double right = local.x / -local.z;
        const double up = local.y / -local.z;
        const double tl = l.tan_left, tr = l.tan_right, tu = l.tan_up, td = l.tan_down;
        return std::pair{(right - tl) / (tr - tl) * v.width, (tu - up) / (tu - td) * v.height};
    }
    const quad_layer& q = *l.quad;
    const vec3 o = transform_point(l.to_quad, p.display->position);
    const vec3 d = transform_direction(l.to_quad, direction);
    if (std::fabs(d.z) < 1e-15)
        return std::nullopt;
    const double t = -o.z / d.z;
    if (t <= 0)
        return std::nullopt;
    const vec3 hit = o + t * d;
    const double across = hit.x / q.width + 0.5;
    const double up = hit.y / q.height + 0.5;
    if (across < 0 || across >= 1 || up < 0 || up >= 1)
        return std::nullopt;
    return std::pair{q.rect.x + across * q.rect.width, q.rect.y + up * q.rect.height};
}

// What a point of the display eye's picture shows: the colour of every
// layer drawn over black in order, and the top-most layer that covers it.
struct composed_sample {
    int layer = -1;
    layer_sample top;
    rgba color{0, 0, 0, 1};

    bool same_surface(const composed_sample& other) const { return layer == other.layer && top.same_surface(other.top); }
};

// Blends a layer's colour over what lies below: premultiplied by its
// alpha when the layer asks for the source alpha, opaque otherwise.
void blend(rgba& below, const rgba& source, bool source_alpha)
{
    const double keep = source_alpha ? 1.0 - source[3] : 0.0;
    for (size_t c = 0; c < 3; c++)
        below[c] = source[c] + keep * below[c];
}

bool covers(const layer_sample& s, bool source_alpha)
{
    return s.hit && (!source_alpha || s.color[3] > 0);
}

// What a point of the picture shows; `met`, when given, gets the sample of
// every layer its ray meets, with the layer's index.
composed_sample compose_at(const prepared_frame& p, double x, double y,
                           std::vector<std::pair<size_t, layer_sample>>* met = nullptr)
{
    const eye& d = *p.display;
    const double fx = x / d.width;
    const double fy = 1.0 - y / d.height;
    const vec3 direction = transform_direction(
        p.display_rotation, {p.tan_left + fx * (p.tan_right - p.tan_left), p.tan_down + fy * (p.tan_up - p.tan_down), -1});
    composed_sample result;
    for (size_t i = 0; i < p.layers.size(); i++) {
        const prepared_layer& l = p.layers[i];
        if (!l.shown)
            continue;
        const auto point = image_point_of(p, l, direction);
        if (!point)
            continue;
        const layer_sample s = sample_image(*p.f, l, point->first, point->second);
        if (!s.hit)
            continue;
        if (met)
            met->emplace_back(i, s);
        blend(result.color, s.color, l.source_alpha);
        if (covers(s, l.source_alpha)) {
            result.layer = static_cast<int>(i);
            result.top = s;
        }
    }
    return result;
}

// The index that composed_seen() gives a sample.
int seen_index(const prepared_frame& p, const composed_sample& s)
{
    if (s.layer < 0)
        return -1;
    const prepared_layer& l = p.layers[static_cast<size_t>(s.layer)];
    if (l.quad)
        return static_cast<int>(p.f->s.objects.size()) + l.quad_index;
    return s.top.object;
}

std::string seen_name(const prepared_frame& p, const composed_sample& s)
{
    const int index = seen_index(p, s);
    if (index < 0)
        return "background";
    const auto i = static_cast<size_t>(index);
    if (i < p.f->s.objects.size())
        return p.f->s.objects[i].name;
    return p.layers[static_cast<size_t>(s.layer)].quad->name;
}

size_t quad_count(const frame& f)
{
    return static_cast<size_t>(std::count_if(f.layers.begin(), f.layers.end(),
                                             [](const layer& l) { return std::holds_alternative<quad_layer>(l); }));
}

// The colours a pixel may take: between the lowest and highest of each
// channel of the colours around it.
struct color_range {
    rgba low{1, 1, 1, 1}, high{0, 0, 0, 0};

    void take(const rgba& c)
    {
        for (size_t i = 0; i < 3; i++) {
            low[i] = std::min(low[i], c[i]);
            high[i] = std::max(high[i], c[i]);
        }
    }

    bool holds(const uint8_t* actual, int tolerance) const
    {
        bool inside = true;
        for (size_t c = 0; c < 3; c++) {
            const int a = actual[c];
            inside = inside && a >= std::lround(low[c] * 255.0) - tolerance && a <= std::lround(high[c] * 255.0) + tolerance;
        }
        return inside;
    }
};

// The colour of what a layer's sample shows over what lies below it, for a
// probe of the top layer's image: the layers below are the same as at the
// pixel's centre unless the sample is opaque.
rgba composed_with(const rgba& below_and_top, const layer_sample& centre, const layer_sample& probe)
{
    rgba result = below_and_top;
    for (size_t c = 0; c < 3; c++)
        result[c] += probe.color[c] - centre.color[c];
    return result;
}

// The centres (k + 0.5) of the texels of one axis that lie less than
// `reach` from a point of it; the texel that holds the point at least.
std::vector<double> texel_centres_near(double point, double reach)
{
    std::vector<double> centres;
    for (double k = std::floor(point - reach - 0.5) + 1; k + 0.5 < point + reach; k++)
        centres.push_back(k + 0.5);
    if (centres.empty())
        centres.push_back(std::floor(point) + 0.5);
    return centres;
}

// Whether the pixel at (x, y) can be judged, and the colours it may take.
std::optional<color_range> judged_pixel(const prepared_frame& p, const compositor_allowance& a, uint32_t x, uint32_t y,
                                        composed_sample& centre)
{
    const double cx = x + 0.5, cy = y + 0.5;
    std::vector<std::pair<size_t, layer_sample>> met;
    centre = compose_at(p, cx, cy, &met);
    if (const int i = seen_index(p, centre); i >= 0 && static_cast<size_t>(i) < p.f->s.objects.size() &&
                                             !p.f->s.objects[static_cast<size_t>(i)].judged)
        return std::nullopt;
    color_range range;
    range.take(centre.color);
    // The corners of a square around the point, as for pictures Velmora drew.
    constexpr std::array<std::array<double, 2>, 4> around = {{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    const double o = a.edge_pixels;
    for (const auto& [dx, dy] : around) {
        const composed_sample s = compose_at(p, cx + dx * o, cy + dy * o);
        if (!s.same_surface(centre))
            return std::nullopt;
        range.take(s.color);
    }
    // In every layer the ray meets, every texel whose centre lies within
    // the allowance of the point, across and up (a nearest filter takes one
    // of them, a linear one mixes them), shows the point's surface: a
    // transparent one too, since a filter would bleed a neighbour into it.
    // The top layer's texels, and what the depth test may have shown
    // instead, give the colours.
    for (const auto& [index, hit] : met) {
        const prepared_layer& l = p.layers[index];
        for (const double u : texel_centres_near(hit.u, a.edge_texels)) {
            for (const double v : texel_centres_near(hit.v, a.edge_texels)) {
                const layer_sample s = sample_image(*p.f, l, u, v);
                if (!s.same_surface(hit))
                    return std::nullopt;
                if (static_cast<int>(index) != centre.layer)
                    continue;
                range.take(composed_with(centre.color, centre.top, s));
                if (s.or_else)
                    range.take(composed_with(centre.color, centre.top, {.color = *s.or_else}));
            }
        }
    }
    return range;
}

// Compares the pixels within any of the regions, each once.
comparison compare_composed_in(const pixels& picture, const frame& f, const eye& display, size_t index,
                               const compositor_allowance& a, const std::vector<rect>& regions)
{
    comparison result;
    result.seen_per_object.resize(f.s.objects.size() + quad_count(f));
    if (size_differs(picture, display, result))
        return result;
    const prepared_frame p = prepare_frame(f, display, index);
    // The pixels to compare, and the span that holds them all.
    std::vector<bool> within(size_t{display.width} * display.height);
    pixel_span all{display.height, 0, display.width, 0};
    for (const rect& region : regions) {
        const pixel_span span = pixels_within(region, display);
        for (uint32_t y = span.first_row; y < span.end_row; y++) {
            for (uint32_t x = span.first_column; x < span.end_column; x++)
                within[size_t{y} * display.width + x] = true;
        }
        all = {std::min(all.first_row, span.first_row), std::max(all.end_row, span.end_row),
               std::min(all.first_column, span.first_column), std::max(all.end_column, span.end_column)};
    }
    for (uint32_t y = all.first_row; y < all.end_row; y++) {
        for (uint32_t x = all.first_column; x < all.end_column; x++) {
            if (!within[size_t{y} * display.width + x])
                continue;
            composed_sample centre;
            const std::optional<color_range> range = judged_pixel(p, a, x, y, centre);
            if (!range) {
                result.skipped++;
                continue;
            }
            result.compared++;
            const std::string name = seen_name(p, centre);
            result.seen[name]++;
            if (const int i = seen_index(p, centre); i >= 0)
                result.seen_per_object[static_cast<size_t>(i)]++;
            const uint8_t* actual = picture.at(x, y);
            if (range->holds(actual, a.color))
                continue;
            if (result.mismatched++ == 0) {
                const std::array<int, 4> low = to_bytes(range->low), high = to_bytes(range->high);
                char text[240];
                std::snprintf(text, sizeof text, "pixel (%u, %u): (%d, %d, %d), expected %s (%d..%d, %d..%d, %d..%d)", x,
                              y, actual[0], actual[1], actual[2], name.c_str(), low[0], high[0], low[1], high[1],
                              low[2], high[2]);
                result.first_mismatch = text;
            }
        }
    }
    return result;
}

comparison compare_composed_within(const pixels& picture, const frame& f, const eye& display, size_t index,
                                   const compositor_allowance& a, rect region)
{
    return compare_composed_in(picture, f, display, index, a, {region});
}

// A quad as a box of no depth: the part of a picture it can cover is then
// that of any object.
mat4 quad_model(const quad_layer& q)
{
    return translation(q.position) * rotation(q.orientation) * scale({q.width, q.height, 0});
}

// A quad whose model (a box of no depth) has been moved or resized.
quad_layer quad_of_model(quad_layer q, const mat4& model)
{
    q.position = transform_point(model, {0, 0, 0});
    q.width = length(transform_direction(model, {1, 0, 0}));
    q.height = length(transform_direction(model, {0, 1, 0}));
    return q;
}

// How far a thing must move, in display pixels, before pixels that tell it
// apart are judged: past the allowance around its old edges and its new
// ones, and a pixel; `texel_pixels` is how wide a texel of its layer's
// image shows.
double placing_step(const compositor_allowance& a, double texel_pixels)
{
    return 2 * (a.edge_pixels + a.edge_texels * texel_pixels) + 1;
}

// A scene object or a quad placed to a few pixels: moved or resized, the
// frame no longer fits the picture. `apply` makes the frame with the
// changed model; the object is placed in the picture of `seen_from`, whose
// pixels are the display eye's. A change that fits the model's own picture
// as well (e.g. a thin bar moved along itself, only its edges changing)
// cannot be told in any judged pixel: it is no evidence against the picture.
std::optional<std::string> misplaced(const pixels& picture, const pixels& own, const eye& display, size_t index,
                                     const compositor_allowance& a, const object& o, const eye& seen_from, double step,
                                     const std::function<frame(const mat4&)>& apply)
{
    const std::optional<rect> covered = covered_by(o.model, seen_from);
    for (const variant& v : variants_of(o, seen_from, covered, step)) {
        const std::optional<rect> now = covered_by(v.model, seen_from);
        const rect region = covered && now ? joined(*covered, *now) : whole(display);
        const frame changed = apply(v.model);
        const comparison other = compare_composed_within(picture, changed, display, index, a, region);
        if (other.mismatched == 0 && compare_composed_within(own, changed, display, index, a, region).mismatched != 0) {
            char by[32];
            std::snprintf(by, sizeof by, " by %.1f pixels", step);
            return o.name + " " + v.what + by + " fits the picture as well: " + describe(other);
        }
    }
    return std::nullopt;
}

// The projection as a display eye sees it: turned for rotation only, the
// scene is seen from the view's position in the display eye's orientation;
// and how wide one of the view's texels shows.
std::optional<std::pair<eye, double>> projection_seen_by(const frame& f, const eye& display, size_t index)
{
    for (const layer& l : f.layers) {
        const auto* projection = std::get_if<projection_layer>(&l);
        if (!projection || index >= projection->views.size())
            continue;
        const eye& view = projection->views[index];
        eye seen = display;
        seen.position = view.position;
        const double display_per_tangent = display.width / (std::tan(display.right) - std::tan(display.left));
        const double view_per_tangent = view.width / (std::tan(view.right) - std::tan(view.left));
        return std::pair{seen, display_per_tangent / view_per_tangent};
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> composed_eye(const frame& f, const eye& display, size_t index)
{
    const prepared_frame p = prepare_frame(f, display, index);
    std::vector<uint8_t> picture;
    picture.reserve(size_t{4} * display.width * display.height);
    for (uint32_t y = 0; y < display.height; y++) {
        for (uint32_t x = 0; x < display.width; x++) {
            const std::array<int, 4> bytes = to_bytes(compose_at(p, x + 0.5, y + 0.5).color);
            for (size_t c = 0; c < 3; c++)
                picture.push_back(static_cast<uint8_t>(bytes[c]));
            picture.push_back(255);
        }
    }
    return picture;
}

std::vector<int> composed_seen(const frame& f, const eye& display, size_t index)
{
    const prepared_frame p = prepare_frame(f, display, index);
    std::vector<int> seen;
    seen.reserve(size_t{display.width} * display.height);
    for (uint32_t y = 0; y < display.height; y++) {
        for (uint32_t x = 0; x < display.width; x++)
            seen.push_back(seen_index(p, compose_at(p, x + 0.5, y + 0.5)));
    }
    return seen;
}

comparison compare_composed(const pixels& picture, const frame& f, const eye& display, size_t index,
                            const compositor_allowance& allowance)
{
    return compare_composed_within(picture, f, display, index, allowance, whole(display));
}

::testing::AssertionResult composed_matches(const pixels& picture, const frame& f, const eye& display, size_t index,
                                            const std::vector<std::pair<std::string, size_t>>& at_least,
                                            const compositor_allowance& allowance)
{
    const comparison c = compare_composed(picture, f, display, index, allowance);
    if (c.mismatched != 0)
        return ::testing::AssertionFailure() << "eye " << index << " is not the frame's: " << describe(c);
    if (const std::optional<std::string> shortfall = too_few(c, at_least))
        return ::testing::AssertionFailure() << "eye " << index << ": " << *shortfall << ": " << describe(c);
    auto placed = [&](size_t seen_index, const std::string& name) {
        return asked_for(at_least, name) && c.seen_per_object[seen_index] >= enough_to_place;
    };
    const std::vector<uint8_t> own_rgba = composed_eye(f, display, index);
    const pixels own{display.width, display.height, own_rgba.data()};
    if (const auto projection = projection_seen_by(f, display, index)) {
        const auto& [seen_from, texel_pixels] = *projection;
        for (size_t i = 0; i < f.s.objects.size(); i++) {
            if (!placed(i, f.s.objects[i].name))
                continue;
            const std::optional<std::string> wrong = misplaced(
                picture, own, display, index, allowance, f.s.objects[i], seen_from,
                placing_step(allowance, texel_pixels), [&](const mat4& model) {
                    frame changed = f;
                    changed.s.objects[i].model = model;
                    return changed;
                });
            if (wrong)
                return ::testing::AssertionFailure() << "eye " << index << ": " << *wrong;
        }
    }
    size_t quads = 0;
    for (size_t i = 0; i < f.layers.size(); i++) {
        const auto* q = std::get_if<quad_layer>(&f.layers[i]);
        if (!q || !placed(f.s.objects.size() + quads++, q->name))
            continue;
        const std::optional<rect> covered = covered_by(quad_model(*q), display);
        if (!covered)
            continue;
        const double texel_pixels = (covered->x1 - covered->x0 - 2) / std::max(1, q->rect.width);
        const std::optional<std::string> wrong =
            misplaced(picture, own, display, index, allowance, {q->name, quad_model(*q)}, display,
                      placing_step(allowance, texel_pixels), [&](const mat4& model) {
                          frame changed = f;
                          changed.layers[i] = quad_of_model(*q, model);
                          return changed;
                      });
        if (wrong)
            return ::testing::AssertionFailure() << "eye " << index << ": " << *wrong;
    }
    return ::testing::AssertionSuccess() << describe(c);
}

pixels eye_of_window(const pixels& window, const std::vector<eye>& displays, size_t index)
{
    uint32_t left = 0;
    for (size_t i = 0; i < index && i < displays.size(); i++)
        left += displays[i].width;
    if (index >= displays.size() || left + displays[index].width > window.width ||
        displays[index].height > window.height)
        return {};
    return {displays[index].width, displays[index].height, window.at(left, 0), window.stride ? window.stride : window.width};
}

::testing::AssertionResult window_matches(const pixels& window, const frame& f, const std::vector<eye>& displays,
                                          const std::vector<std::vector<std::pair<std::string, size_t>>>& at_least,
                                          const compositor_allowance& allowance)
{
    uint32_t width = 0;
    for (const eye& d : displays)
        width += d.width;
    if (window.width != width || displays.empty() || window.height != displays[0].height)
        return ::testing::AssertionFailure() << "the window is " << window.width << "x" << window.height
                                             << ", the eyes side by side " << width << "x"
                                             << (displays.empty() ? 0 : displays[0].height);
    ::testing::AssertionResult all = ::testing::AssertionSuccess();
    for (size_t i = 0; i < displays.size(); i++) {
        static const std::vector<std::pair<std::string, size_t>> none;
        const ::testing::AssertionResult one = composed_matches(eye_of_window(window, displays, i), f, displays[i], i,
                                                                i < at_least.size() ? at_least[i] : none, allowance);
        if (!one)
            return one;
        all << (i ? "; " : "") << one.message();
    }
    return all;
}

// ---------------------------------------------------------------- fitting what the test cannot know

namespace {

// The part of the eye's picture that an object can cover: its box cut at
// a plane just ahead of the eye, projected, a pixel added around it and
// kept within the picture; none when no part of it is in the picture.
std::optional<rect> seen_region(const mat4& model, const eye& e)
{
    constexpr double ahead = 0.01;
    std::vector<vec3> in_front;
    std::array<vec3, 8> corners;
    for (int corner = 0; corner < 8; corner++) {
        corners[static_cast<size_t>(corner)] = in_eye(
            e, transform_point(model, {(corner & 1) ? 0.5 : -0.5, (corner & 2) ? 0.5 : -0.5, (corner & 4) ? 0.5 : -0.5}));
        if (corners[static_cast<size_t>(corner)].z <= -ahead)
            in_front.push_back(corners[static_cast<size_t>(corner)]);
    }
    // Where the box's edges cross the plane.
    for (int a = 0; a < 8; a++) {
        for (int bit : {1, 2, 4}) {
            if ((a & bit) != 0)
                continue;
            const vec3 p = corners[static_cast<size_t>(a)], q = corners[static_cast<size_t>(a | bit)];
            if ((p.z + ahead) * (q.z + ahead) < 0)
                in_front.push_back(p + ((-ahead - p.z) / (q.z - p.z)) * (q - p));
        }
    }
    const double tl = std::tan(e.left), tr = std::tan(e.right), tu = std::tan(e.up), td = std::tan(e.down);
    rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const vec3& p : in_front) {
        const double x = (p.x / -p.z - tl) / (tr - tl) * e.width, y = (tu - p.y / -p.z) / (tu - td) * e.height;
        r = {std::min(r.x0, x - 1), std::min(r.y0, y - 1), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
    }
    r = {std::max(r.x0, 0.0), std::max(r.y0, 0.0), std::min(r.x1, e.width + 0.0), std::min(r.y1, e.height + 0.0)};
    if (in_front.empty() || r.x0 >= r.x1 || r.y0 >= r.y1)
        return std::nullopt;
    return r;
}

// Where in each display eye the objects named `name` can show in any of the
// frames: each object's region in each frame (they overlap, and together
// follow the object along its way more closely than one box around all).
std::vector<std::vector<rect>> regions_of(const std::vector<frame>& frames, const std::vector<eye>& displays,
                                          const std::string& name)
{
    std::vector<std::vector<rect>> regions(displays.size());
    for (size_t i = 0; i < displays.size(); i++) {
        for (const frame& f : frames) {
            const auto projection = projection_seen_by(f, displays[i], i);
            if (!projection)
                continue;
            for (const object& o : f.s.objects) {
                if (o.name != name)
                    continue;
                if (const std::optional<rect> r = seen_region(o.model, projection->first))
                    regions[i].push_back(*r);
            }
        }
    }
    return regions;
}

fit fit_at(const pixels& window, const std::vector<eye>& displays, const frame& f, const std::string& name,
           const std::vector<std::vector<rect>>& regions, const compositor_allowance& allowance)
{
    fit result;
    for (size_t i = 0; i < displays.size(); i++) {
        if (regions[i].empty())
            continue;
        const comparison c = compare_composed_in(eye_of_window(window, displays, i), f, displays[i], i, allowance,
                                                 regions[i]);
        if (result.first_mismatch.empty() && !c.first_mismatch.empty())
            result.first_mismatch = "eye " + std::to_string(i) + " " + c.first_mismatch;
        result.mismatched += c.mismatched;
        result.seen += c.seen_of(name);
    }
    return result;
}

}  // namespace

fit fit_to_window(const pixels& window, const std::vector<eye>& displays,
                  const std::function<frame(double)>& frame_at, const std::string& name, const search& values,
                  const compositor_allowance& allowance)
{
    std::vector<double> coarse;
    std::vector<frame> coarse_frames;
    for (double v = values.first; v <= values.last + 1e-9; v += values.coarse) {
        coarse.push_back(v);
        coarse_frames.push_back(frame_at(v));
    }
    const std::vector<std::vector<rect>> regions = regions_of(coarse_frames, displays, name);
    size_t best = 0;
    size_t fewest = std::numeric_limits<size_t>::max();
    for (size_t k = 0; k < coarse.size(); k++) {
        if (const size_t wrong = fit_at(window, displays, coarse_frames[k], name, regions, allowance).mismatched;
            wrong < fewest) {
            fewest = wrong;
            best = k;
        }
    }
    // The fine steps around the best, each with its fit.
    std::vector<std::pair<double, fit>> tried;
    const auto steps = static_cast<int>(std::lround(values.coarse / values.fine));
    for (int step = 1 - steps; step < steps; step++) {
        const double v = coarse[best] + step * values.fine;
        if (values.period <= 0 && (v < values.first - 1e-9 || v > values.last + 1e-9))
            continue;
        tried.emplace_back(v, fit_at(window, displays, frame_at(v), name, regions, allowance));
    }
    size_t least = std::numeric_limits<size_t>::max();
    for (const auto& [v, f] : tried)
        least = std::min(least, f.mismatched);
    std::vector<size_t> as_well;
    for (size_t k = 0; k < tried.size(); k++) {
        if (tried[k].second.mismatched == least)
            as_well.push_back(k);
    }
    fit result = tried[as_well[as_well.size() / 2]].second;
    result.value = tried[as_well[as_well.size() / 2]].first;
    result.low = tried[as_well.front()].first;
    result.high = tried[as_well.back()].first;
    if (values.period > 0) {
        const double turns = std::floor((result.value - values.first) / values.period) * values.period;
        result.value -= turns;
        result.low -= turns;
        result.high -= turns;
    }
    return result;
}

std::string describe(const fit& f)
{
    char text[160];
    std::snprintf(text, sizeof text, "best fit %g (as well from %g to %g): %zu wrong, %zu compared pixels of it",
                  f.value, f.low, f.high, f.mismatched, f.seen);
    return text + (f.first_mismatch.empty() ? std::string() : "; first wrong " + f.first_mismatch);
}

}  // namespace scene_model
