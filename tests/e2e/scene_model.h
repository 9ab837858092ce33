// What a view of the test scene must show, worked out from the scene itself
// rather than from anything the program drew: every object is a unit cube
// under a model matrix; each pixel centre casts a ray from the eye through
// the field of view, and the ray's hits decide the pixel's colour as the
// GL pipeline would (nearest hit with depth, last drawn without). Pictures,
// captured by the runtime or read back from a texture, are then compared
// pixel by pixel, leaving out pixels so close to an edge that rasterization
// may go either way. Every picture test draws its expectation here.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace scene_model {

struct vec3 {
    double x, y, z;
};

vec3 operator+(vec3 a, vec3 b);
vec3 operator-(vec3 a, vec3 b);
vec3 operator*(double s, vec3 v);

struct quat {
    double x, y, z, w;
};

inline constexpr quat no_turn{0, 0, 0, 1};

// The turn q, then the turn r: q * r applies r first.
quat operator*(quat q, quat r);

// A turn about a unit axis by degrees, counter-clockwise seen from the axis.
quat axis_turn(vec3 axis, double degrees);

// A quaternion that turns the view's -Z (forward) by `yaw` degrees about +Y
// (positive turns towards -X, to the left) after pitching it by `pitch`
// degrees about +X (positive looks up).
quat yaw_pitch(double yaw, double pitch);

// Column-major like OpenGL: element (row r, column c) at c * 4 + r.
struct mat4 {
    std::array<double, 16> m{};
};

mat4 identity();
mat4 translation(vec3 t);
mat4 scale(vec3 s);
mat4 rotation(quat q);
mat4 operator*(const mat4& a, const mat4& b);
vec3 transform_point(const mat4& a, vec3 p);
vec3 transform_direction(const mat4& a, vec3 d);
// The inverse of an affine matrix (bottom row 0, 0, 0, 1).
mat4 inverse_affine(const mat4& a);

using rgba = std::array<double, 4>;

// An object of the scene: the unit cube under `model`, in a uniform colour
// or, when `vertex_colors`, in the cube's per-face colour gradient. A bar's
// cross-section is its local x and y.
struct object {
    std::string name;
    mat4 model;
    rgba color{0, 0, 0, 0};
    bool vertex_colors = false;
    bool bar = false;
};

struct scene {
    std::vector<object> objects;  // in drawing order
    bool depth = true;            // a depth buffer is attached
    bool busy_loops = false;      // the fragment shader saturates red
};

// The view a picture was made with: its pose, field of view (radians) and
// image size.
struct eye {
    vec3 position;
    quat orientation;
    double left, right, up, down;
    uint32_t width, height;
};

// The point `depth` metres ahead of the eye that it sees at the tangents
// (right, up) of its field of view.
vec3 seen_at(const eye& e, double right, double up, double depth);

// Where a point in front of the eye appears in its image: x from the left,
// y from the top, in pixels.
struct image_point {
    double x, y;
};
image_point project(const eye& e, vec3 point);

// ---------------------------------------------------------------- the scene's objects, as Velmora places them

inline const rgba left_hand_color{1, 0.5, 0.5, 1};
inline const rgba right_hand_color{0.5, 1, 0.5, 1};
inline const rgba ray_color{1, 0, 0, 1};
inline const rgba device_color{1, 1, 0.5, 1};

object spinning_cube(vec3 center, double angle_degrees);
std::vector<object> spinning_cubes(double angle_degrees);
// The spin of the cubes: a quarter turn per second in whole degrees.
double spin_degrees(int64_t display_time_ns);
object floor_square();
object moving_cube(vec3 position);
// A box at a pose: `size` along the pose's own axes.
object box(const std::string& name, vec3 position, quat orientation, vec3 size, const rgba& color);
// 2 cm x 2 cm x 20 cm along the pose's z.
object hand_cube(const std::string& name, vec3 position, quat orientation, const rgba& hand_color);
// A joint is a cube whose edge is the joint's radius.
object joint_cube(const std::string& name, vec3 position, quat orientation, double radius, const rgba& hand_color);
// 5 cm cubes.
object device_cube(const std::string& name, vec3 position, quat orientation);
// The red aim ray: a bar 5 mm square and 1 m long from the aim position
// along the pose's -Z, turned onto that direction the shortest way (its roll
// about its own axis is not the pose's).
object aim_ray(const std::string& name, vec3 position, quat orientation);
// A velocity bar: from `position` along the velocity, as far as half a
// second of it goes, 2.5 mm square, one side level.
object velocity_bar(const std::string& name, vec3 position, vec3 velocity, const rgba& color);
object pose_test_cube(vec3 view_position, quat view_orientation);

// ---------------------------------------------------------------- pictures

// A picture to judge: RGBA bytes, top row first.
struct pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* rgba = nullptr;
};

// Byte steps per channel: interpolated vertex colours may round either way
// by a few, uniform colours by one.
inline constexpr int gradient_tolerance = 3;
inline constexpr int uniform_tolerance = 1;

// Whether a pixel's bytes are each within `tolerance` of the expected ones,
// in the first `channels` channels.
bool close_to(const uint8_t* actual, const std::array<int, 4>& expected, int tolerance, size_t channels = 4);

struct comparison {
    size_t compared = 0;
    size_t skipped = 0;  // on an edge: rasterization may go either way
    size_t mismatched = 0;
    std::map<std::string, size_t> seen;  // compared pixels per object name
    std::vector<size_t> seen_per_object;  // the same per object of the scene
    std::string first_mismatch;

    size_t seen_of(const std::string& name) const;
};

// Compares a picture with the scene's prediction. A pixel is compared only
// when its centre and four points a 32nd of a pixel around it all show
// the same surface.
comparison compare(const pixels& picture, const scene& s, const eye& e, int tolerance);

std::string describe(const comparison& c);

// The index in `s.objects` of the object that each pixel's centre shows,
// row by row from the top; -1 where it shows the background.
std::vector<int> objects_seen(const scene& s, const eye& e);

// The same where a pixel surely shows it, as `compare` decides: on_an_edge
// where the pixel could go either way.
inline constexpr int on_an_edge = -2;
std::vector<int> objects_surely_seen(const scene& s, const eye& e);

// The whole picture is the scene's: no pixel wrong outside the edges, at
// least the given number of compared pixels of each named object, and each
// object seen so is placed and sized to the pixel: moved by one pixel either
// way across or up the picture (and the edge allowance), grown or shrunk by
// two, or (a bar) made twice or half as thick, it no longer fits.
::testing::AssertionResult matches(const pixels& picture, const scene& s, const eye& e, int tolerance,
                                   const std::vector<std::pair<std::string, size_t>>& at_least);

}  // namespace scene_model
