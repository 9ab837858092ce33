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
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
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
    // False for an object whose place the test cannot know (it depends on
    // the time of the frame shown): it still hides what lies behind it, but
    // a composed picture's pixels that show it are not judged.
    bool judged = true;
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

// A picture to judge: RGBA bytes, top row first; `stride` pixels from one
// row to the next (0: the width), so that a part of a larger picture (one
// eye of a side-by-side window) can be judged in place.
struct pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* rgba = nullptr;
    uint32_t stride = 0;

    const uint8_t* at(uint32_t x, uint32_t y) const { return rgba + (size_t{y} * (stride ? stride : width) + x) * 4; }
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

// ---------------------------------------------------------------- what a compositor shows
//
// A frame as the runtime gets it (the scene that the projection layer's
// images show, through the views they were submitted with, and the quad
// layers) and what each display eye then shows: every display pixel is a
// ray from the display eye's pose through its field of view. The
// projection layer is reprojected for rotation only, as a compositor's
// time warp does: a ray is turned into the submitted view's frame and
// looked up in that view's image, which shows the scene as traced from the
// submitted view's position; so a view submitted with another view's
// orientation shows the scene turned by the difference. Quad layers are
// placed in the world and seen from the display eye's own pose. Layers are
// drawn in submission order over black, each blended by its alpha; what
// lies outside a projection view's image, or behind it, shows the layers
// below. Display eye 0 is the left eye.

// Velmora's quad test pattern: the texel in column x of row y of a width x
// height image, row 0 being the first in memory, which GL takes for the
// bottom row of the image (so a quad shows it at its bottom edge).
std::array<uint8_t, 4> quad_pattern_texel(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// XrEyeVisibility: which display eyes show a quad layer.
enum class visible_to { both, left, right };

// A sub-image rectangle in texels, as OpenXR's imageRect for an OpenGL
// image: the offset counts from the image's bottom-left texel.
struct texel_rect {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
};

// A quad layer in the play space: centred at its pose, `width` metres along
// the pose's x and `height` along its y, its image facing the pose's +z;
// its swapchain (image_width x image_height) holds Velmora's test pattern,
// of which `rect` is stretched over the whole quad.
struct quad_layer {
    std::string name = "quad";
    vec3 position{0, 0, 0};
    quat orientation = no_turn;
    double width = 0, height = 0;
    visible_to eyes = visible_to::both;
    texel_rect rect;
    uint32_t image_width = 0, image_height = 0;
    bool source_alpha = true;  // XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT
    // The compositor takes the image's bytes for linear values and shows
    // them sRGB-encoded, as Monado does with a GL_RGBA8 image in its sRGB
    // window: texel 127 shows as 188.
    bool shown_as_srgb = false;
};

// The projection layer: view i, for display eye i, was submitted with this
// pose and field of view and an image of this size (its sub-image), which
// shows the frame's scene as traced through it; or, when `drawn` is given
// (an application that submits other views than it drew), as traced
// through drawn[i], while the compositor still takes it for views[i].
struct projection_layer {
    std::vector<eye> views;
    bool source_alpha = true;
    std::vector<eye> drawn;
};

using layer = std::variant<projection_layer, quad_layer>;

struct frame {
    scene s;                    // what the projection views show
    std::vector<layer> layers;  // in submission order: later layers lie over earlier ones
};

// The quad layer as Velmora submits it: 1 m x 0.75 m at (1.5, 0.7, -1.5),
// facing +z, both eyes, the whole 320 x 240 pattern.
quad_layer velmora_quad();

// Velmora's frame: the projection layer with the given views, then its quad.
frame velmora_frame(scene s, const std::vector<eye>& views);

// How far a compositor's sampling and filtering may stray, in one place.
// A display pixel is judged only when everything within `edge_pixels` of
// its centre shows the same surface (the same top layer; of the
// projection, the same object and face; a quad is one surface), and so does
// every texel whose centre lies within `edge_texels` of the point it
// samples in each layer's image (across and up: with 1, the four that a
// linear filter mixes, of which a nearest one takes one); its colour may
// then be anywhere between the colours of those points and texels, and
// `color` byte steps beyond.
struct compositor_allowance {
    double edge_pixels = 0.5;
    double edge_texels = 1.0;
    int color = 3;
};
inline constexpr compositor_allowance composed_allowance{};

// The picture display eye `index` shows of the frame, RGBA top row first
// (alpha 255: a display has none): at each pixel's centre, the texel each
// layer holds there, unfiltered.
std::vector<uint8_t> composed_eye(const frame& f, const eye& display, size_t index);

// What each pixel's centre shows, row by row from the top: the index of an
// object in `f.s.objects`, or `f.s.objects.size() + k` for the k-th quad
// layer of `f.layers`, or -1 for nothing (black).
std::vector<int> composed_seen(const frame& f, const eye& display, size_t index);

// Compares one display eye's picture (its red, green and blue) with the
// frame. `seen` counts compared pixels per object name, the quads by their
// `name`, nothing at all as "background".
comparison compare_composed(const pixels& picture, const frame& f, const eye& display, size_t index,
                            const compositor_allowance& allowance = composed_allowance);

// The eye's picture is the frame's: no pixel wrong outside the edges, at
// least the given number of compared pixels of each named object or quad,
// and each object or quad named so is placed and sized to a few pixels:
// moved either way across or up the picture by the allowance around its
// old and its new edges and a pixel, or grown or shrunk by as much on each
// side, it no longer fits (where the model's own picture of the frame
// tells the change in a judged pixel).
::testing::AssertionResult composed_matches(const pixels& picture, const frame& f, const eye& display, size_t index,
                                            const std::vector<std::pair<std::string, size_t>>& at_least,
                                            const compositor_allowance& allowance = composed_allowance);

// Display eye `index` of a window that shows the eyes side by side, left to
// right, each as wide as its `eye.width`.
pixels eye_of_window(const pixels& window, const std::vector<eye>& displays, size_t index);

// Every eye of the window matches, with its own list of counts.
::testing::AssertionResult window_matches(const pixels& window, const frame& f, const std::vector<eye>& displays,
                                          const std::vector<std::vector<std::pair<std::string, size_t>>>& at_least,
                                          const compositor_allowance& allowance = composed_allowance);

// ---------------------------------------------------------------- fitting what the test cannot know
//
// An object placed by a time the test cannot know (the spinning cubes'
// angle, the moving cube's place on its path) is fitted to the picture: the
// frame is made at each value of the one unknown, and the value whose frame
// leaves the fewest wrong pixels where the object can show is the fit.

// The values tried: every `coarse` step from `first` to `last`, then every
// `fine` step within a coarse step of the best of those; with a `period`
// (an angle) the fine steps may go round, else they stay within the range.
struct search {
    double first = 0, last = 0;
    double coarse = 1, fine = 1;
    double period = 0;
};

// The best value (the middle of those that fit as well, which reach from
// `low` to `high`), and at it, where the objects can show at any coarse
// value, summed over the eyes: the wrong pixels, the first of them, and
// the compared pixels of the objects.
struct fit {
    double value = 0;
    double low = 0, high = 0;
    size_t mismatched = 0;
    std::string first_mismatch;
    size_t seen = 0;
};

// Fits the frame that `frame_at` makes of a value to a window that shows
// the eyes side by side, where the objects named `name` can show.
fit fit_to_window(const pixels& window, const std::vector<eye>& displays,
                  const std::function<frame(double)>& frame_at, const std::string& name, const search& values,
                  const compositor_allowance& allowance = composed_allowance);

std::string describe(const fit& f);

}  // namespace scene_model
