/*
 * Turns positions, directions and sizes into model matrices for the unit cube and draws it with
 * them. The model functions compute only; the draw functions upload their result to the model
 * uniform and issue one draw call. Bars for rays and velocities come back as an optional matrix,
 * and an empty one skips the draw. Segments are drawn as rays, and the scaled cube as a cube with
 * three equal factors.
 */
#include "render/primitives.h"

#include "app/app_state.h"
#include "render/cube_geometry.h"
#include "render/gl_functions.h"

#include <cmath>

namespace {

constexpr float ray_thickness = 0.005f;

XrVector3f add(XrVector3f a, XrVector3f b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

XrVector3f scaled(XrVector3f v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}

bool has_direction(float length)
{
    // False for NaN as well as zero, which keeps both out of the normalising divisions in the bar
    // models.
    return length > 0.0f;
}

// Up for the look-at frame of a bar along a unit direction: +Y, unless the
// direction is (nearly) vertical, where +Y gives no side axis.
XrVector3f up_for(XrVector3f direction)
{
    constexpr float vertical_tolerance = 1e-6f;
    // Both horizontal components must be tiny, so a direction with even a slight tilt still uses
    // +Y.
    if (std::fabs(direction.x) < vertical_tolerance && std::fabs(direction.z) < vertical_tolerance)
        return {0.0f, 0.0f, 1.0f};
    return {0.0f, 1.0f, 0.0f};
}

void draw_model(const mat4& model, GLint model_location)
{
    // GL_FALSE means no transpose: the matrix is already in the column-major order GL expects. The
    // location must belong to the program in use.
    glfn::glUniformMatrix4fv(model_location, 1, GL_FALSE, model.m.data());
    glDrawArrays(GL_TRIANGLES, 0, cube_vertex_count);
}

} // namespace

mat4 cube_model(XrVector3f position, XrQuaternionf orientation, XrVector3f scale)
{
    return mat4_translation_rotation_scale(position, orientation, scale);
}

mat4 unrotated_cube_model(XrVector3f position, XrVector3f scale)
{
    return mat4_multiply(mat4_translation(position), mat4_scale(scale));
}

mat4 spinning_cube_model(XrVector3f position, float size, float angle_degrees)
{
    // The cube's edge is 1, so the scale is the final edge length: size 0.5 gives a cube 0.25
    // wide.
    const auto half = static_cast<float>(static_cast<double>(size) * 0.5);
    const mat4 placed = mat4_multiply(mat4_translation(position), mat4_scale({half, half, half}));
    return mat4_multiply(placed, mat4_rotation_y(angle_degrees));
}

std::optional<mat4> ray_model(XrVector3f direction, XrVector3f start)
{
    const float length = vec3_length(direction);
    if (!has_direction(length))
        return std::nullopt;
    const XrVector3f unit = vec3_normalize(direction);

    // The cube stretched along Z to span z from -length to 0, then turned so
    // that -Z runs along the direction.
    const mat4 bar = mat4_multiply(mat4_translation({0.0f, 0.0f, -length / 2.0f}),
                                   mat4_scale({ray_thickness, ray_thickness, length}));
    // For direction (2, 0, 0) the bar spans z from -2 to 0, and the turn carries its far end to
    // (2, 0, 0). Moving to start comes last, so the bar turns about its own near end.
    const mat4 turned = mat4_multiply(mat4_rotation_to_direction(unit), bar);
    return mat4_multiply(mat4_translation(start), turned);
}

std::optional<mat4> velocity_model(XrVector3f position, XrVector3f velocity, float width)
{
    const float speed = vec3_length(velocity);
    if (!has_direction(speed))
        return std::nullopt;
    // A speed of 3 gives a bar 1.5 long.
    const auto bar_length = static_cast<float>(static_cast<double>(speed) * 0.5);
    const XrVector3f unit = vec3_normalize(velocity);

    // A frame at the bar's midpoint with its Z axis along the velocity. The
    // target lies one unit beyond the midpoint, so the two never coincide
    // whatever the speed.
    const XrVector3f midpoint = add(position, scaled(unit, bar_length * 0.5f));
    // look_at maps world space into the frame, so its inverse places the frame in the world. That
    // frame's -Z points along the velocity, but the cube is centred on its origin, so the bar
    // reaches equally far both ways from the midpoint.
    const mat4 frame = mat4_invert_affine(mat4_look_at(midpoint, add(midpoint, unit), up_for(unit)));
    return mat4_multiply(frame, mat4_scale({width / 2.0f, width / 2.0f, bar_length}));
}

void draw_cube(XrVector3f position, XrQuaternionf orientation, XrVector3f scale, GLint model_location)
{
    draw_model(cube_model(position, orientation, scale), model_location);
}

void draw_cube_scaled(XrVector3f position, XrQuaternionf orientation, float scale, GLint model_location)
{
    draw_cube(position, orientation, {scale, scale, scale}, model_location);
}

void draw_cube_unrotated(XrVector3f position, XrVector3f scale, GLint model_location)
{
    draw_model(unrotated_cube_model(position, scale), model_location);
}

void draw_spinning_cube(XrVector3f position, float size, float angle_degrees, GLint model_location)
{
    draw_model(spinning_cube_model(position, size, angle_degrees), model_location);
}

void draw_segment(const app_state* app, XrVector3f start, XrVector3f end)
{
    // Coinciding end points give a zero direction, so nothing is drawn.
    draw_ray(app, {end.x - start.x, end.y - start.y, end.z - start.z}, start);
}

void draw_ray(const app_state* app, XrVector3f direction, XrVector3f start)
{
    if (const auto model = ray_model(direction, start))
        draw_model(*model, app->gl.model_location);
}

void draw_velocity(XrPosef pose, XrVector3f velocity, GLint model_location, float width)
{
    if (const auto model = velocity_model(pose.position, velocity, width))
        draw_model(*model, model_location);
}
