#pragma once

#include "x11_window.h"

#include <cstddef>
#include <functional>
#include <string>

// Velmora's scene objects in a picture of its mirror window, found by their
// colours, which no other object of the scene has. The mirror is view 0
// blitted at half size with linear filtering: a box keeps its uniform
// colour inside, a thin aim ray comes out as a darker red.
enum class scene_colour {
    left_hand,      // the left hand's box
    right_hand,     // the right hand's box
    aim_ray,        // both hands' rays
    device_cube,    // the cubes at the devices' spaces
    spinning_cube,  // the cubes of the scene, in their vertex colours (blue at full)
};

// Where an object stands in a picture: how many pixels show it, and their centre.
struct spot {
    std::size_t pixels = 0;
    double x = 0;
    double y = 0;
};

// The pixels of a width x height picture for which `covered` holds.
spot spot_where(int width, int height, const std::function<bool(int x, int y)>& covered);

spot find_colour(const window_picture& picture, scene_colour colour);

// Whether the pixel at (x, y) of the picture shows that colour.
bool shows_colour(const window_picture& picture, int x, int y, scene_colour colour);

// The ray pixels nearer to this hand's box than to the other's: the hand's
// aim ray, which starts at its controller.
spot find_aim_ray(const window_picture& picture, const spot& hand, const spot& other_hand);

// How far (in pixels) the centre moved from one picture to the other.
double distance(const spot& a, const spot& b);

std::string describe(const spot& where);
