#pragma once

// The scene's drawing operations: every object is the unit cube with its own
// model matrix, drawn in the colour the caller set last. They expect the
// program and vertex array in use and a framebuffer bound.

#include "math/mat4.h"
#include "xr/openxr_compat.h"

#include <optional>

struct app_state;

// Model matrices, free of GL. A bar along a vector of zero (or not a
// number) length has no direction: its model is empty and nothing is drawn.
mat4 cube_model(XrVector3f position, XrQuaternionf orientation, XrVector3f scale);
mat4 unrotated_cube_model(XrVector3f position, XrVector3f scale);
// size is twice the edge length; positive angles turn +Z towards +X.
mat4 spinning_cube_model(XrVector3f position, float size, float angle_degrees);
// A 5 mm bar from start to start + direction.
std::optional<mat4> ray_model(XrVector3f direction, XrVector3f start);
// A bar of the given width from position along velocity, as long as the
// distance covered in half a second.
std::optional<mat4> velocity_model(XrVector3f position, XrVector3f velocity, float width);

void draw_cube(XrVector3f position, XrQuaternionf orientation, XrVector3f scale, GLint model_location);
void draw_cube_scaled(XrVector3f position, XrQuaternionf orientation, float scale, GLint model_location);
void draw_cube_unrotated(XrVector3f position, XrVector3f scale, GLint model_location);
void draw_spinning_cube(XrVector3f position, float size, float angle_degrees, GLint model_location);
void draw_segment(const app_state* app, XrVector3f start, XrVector3f end);
void draw_ray(const app_state* app, XrVector3f direction, XrVector3f start);
void draw_velocity(XrPosef pose, XrVector3f velocity, GLint model_location, float width);
