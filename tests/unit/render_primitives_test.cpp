/*
 * Checks the model matrices for cubes, rays and velocity bars mainly by what they do to points of
 * a unit cube centred on the origin. Box cases push the eight corners through the matrix and
 * compare the axis-aligned extent. Bars in arbitrary directions are checked by the centres of
 * their two end faces and by the lengths of their X and Y axes, because an extent says little
 * about a slanted bar. The ray and velocity builders return an optional, so the tests assert that
 * it holds a matrix before they dereference it.
 */
#include "render/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr float tolerance = 1e-5f;
constexpr XrQuaternionf identity_orientation{0.0f, 0.0f, 0.0f, 1.0f};
// Half the angle goes into a quaternion, so sin 45 and cos 45 degrees in y and w make a turn of 90
// degrees about +Y. It takes +Z to +X and +X to -Z.
const XrQuaternionf quarter_turn_y{0.0f, 0.70710677f, 0.0f, 0.70710677f};

struct box {
    XrVector3f min;
    XrVector3f max;
};

// The axis-aligned extent of the unit cube drawn with a model matrix.
box bounds_of(const mat4& model)
{
    // Starts inside out, so that the first corner replaces both ends on each axis.
    box b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the counter pick the signs of x, y and z: corner 5 (binary 101) is
        // (0.5, -0.5, 0.5).
        const XrVector3f local{corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f};
        const XrVector3f p = mat4_transform_point(model, local);
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

void expect_near(XrVector3f actual, XrVector3f expected, float tol = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

void expect_bounds(const mat4& model, XrVector3f min, XrVector3f max)
{
    const box b = bounds_of(model);
    expect_near(b.min, min);
    expect_near(b.max, max);
}

float distance(XrVector3f a, XrVector3f b)
{
    return vec3_length({a.x - b.x, a.y - b.y, a.z - b.z});
}

// A bar's two end faces are centred on its two end points, in either order
// (a bar is symmetric about its middle).
void expect_bar_between(const mat4& model, XrVector3f from, XrVector3f to)
{
    // The long axis of a bar is its local Z, so the ends are the centres of the faces at z = 0.5
    // and z = -0.5.
    const XrVector3f a = mat4_transform_point(model, {0.0f, 0.0f, 0.5f});
    const XrVector3f b = mat4_transform_point(model, {0.0f, 0.0f, -0.5f});
    // Each pairing adds the errors of both ends, so a bar with one end right and the other wrong
    // still fails.
    const float straight = distance(a, from) + distance(b, to);
    const float swapped = distance(a, to) + distance(b, from);
    EXPECT_LT(std::min(straight, swapped), 1e-4f) << "ends (" << a.x << ", " << a.y << ", " << a.z << ") and ("
                                                  << b.x << ", " << b.y << ", " << b.z << ")";
}

// The cross-section: the bar's local X and Y axes have the given length.
void expect_thickness(const mat4& model, float thickness)
{
    // Elements 0 to 2 and 4 to 6 are the images of the local X and Y axes. Their lengths are the
    // scale along those axes, however the bar is turned.
    EXPECT_NEAR(vec3_length({model.m[0], model.m[1], model.m[2]}), thickness, 1e-6f);
    EXPECT_NEAR(vec3_length({model.m[4], model.m[5], model.m[6]}), thickness, 1e-6f);
}

TEST(CubeModel, HandCubeAtTheIdentityPose)
{
    // The size is the full edge, so 0.2 along Z reaches 0.1 to each side of the centre.
    expect_bounds(cube_model({0.0f, 0.0f, 0.0f}, identity_orientation, {0.02f, 0.02f, 0.2f}),
                  {-0.01f, -0.01f, -0.1f}, {0.01f, 0.01f, 0.1f});
}

// The long edge gives 1 ± 0.1 in X, while Y and Z stay within 0.01 of 2 and 3. Moving before
// turning would instead carry the centre from (1, 2, 3) to (3, 2, -1).
TEST(CubeModel, ScalesAlongThePoseAxesThenMoves)
{
    // A quarter turn about +Y lays the long Z axis along X.
    expect_bounds(cube_model({1.0f, 2.0f, 3.0f}, quarter_turn_y, {0.02f, 0.02f, 0.2f}), {0.9f, 1.99f, 2.99f},
                  {1.1f, 2.01f, 3.01f});
}

TEST(CubeModel, UnrotatedFloorSquare)
{
    expect_bounds(unrotated_cube_model({0.0f, 0.0f, 0.0f}, {1.0f, 0.001f, 1.0f}), {-0.5f, -0.0005f, -0.5f},
                  {0.5f, 0.0005f, 0.5f});
    expect_bounds(unrotated_cube_model({0.0f, 0.0f, -1.0f}, {0.1f, 0.1f, 0.1f}), {-0.05f, -0.05f, -1.05f},
                  {0.05f, 0.05f, -0.95f});
}

TEST(SpinningCubeModel, SizeIsTwiceTheEdge)
{
    // The size 0.33 gives an edge of 0.165, which is 0.0825 to each side of the centre: in Y from
    // 0.4175 to 0.5825.
    expect_bounds(spinning_cube_model({0.0f, 0.5f, -1.5f}, 0.33f, 0.0f), {-0.0825f, 0.4175f, -1.5825f},
                  {0.0825f, 0.5825f, -1.4175f});
}

TEST(SpinningCubeModel, QuarterTurnFacesPlusZTowardsPlusX)
{
    const mat4 model = spinning_cube_model({0.0f, 0.0f, 0.0f}, 0.33f, 90.0f);
    // Following two faces fixes the sense of the turn. A quarter turn the other way would fill the
    // same box but send +Z to -X.
    expect_near(mat4_transform_point(model, {0.0f, 0.0f, 0.5f}), {0.0825f, 0.0f, 0.0f});
    expect_near(mat4_transform_point(model, {0.5f, 0.0f, 0.0f}), {0.0f, 0.0f, -0.0825f});
}

TEST(SpinningCubeModel, FullTurnEqualsNoTurn)
{
    const mat4 none = spinning_cube_model({1.5f, 0.5f, 0.0f}, 0.33f, 0.0f);
    const mat4 full = spinning_cube_model({1.5f, 0.5f, 0.0f}, 0.33f, 360.0f);
    // Compared by element, since the extent of a cube is the same after any number of quarter
    // turns.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(full.m[i], none.m[i], tolerance) << "element " << i;
}

TEST(RayModel, StraightAheadFromHeadHeight)
{
    const std::optional<mat4> model = ray_model({0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(model);
    // The ray starts at the second argument, at height 1 and z = 0, and ends at z = -1. Its
    // thickness of 0.005 adds 0.0025 to each side.
    expect_bounds(*model, {-0.0025f, 0.9975f, -1.0f}, {0.0025f, 1.0025f, 0.0f});
}

TEST(RayModel, LengthFollowsTheDirection)
{
    const std::optional<mat4> model = ray_model({3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(model);
    // The direction is not reduced to unit length: (3, 0, 0) gives a bar 3 units long.
    expect_bounds(*model, {0.0f, -0.0025f, -0.0025f}, {3.0f, 0.0025f, 0.0025f});
}

TEST(RayModel, RunsFromTheStartAlongAnyDirection)
{
    struct ray_case {
        XrVector3f direction;
        XrVector3f start;
    };
    const ray_case cases[] = {
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},   // straight backwards: no rotation axis
        {{0.0f, -2.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},  // straight down
        {{1.0f, 1.0f, 1.0f}, {-0.5f, 1.2f, 0.3f}},  // diagonal
        {{0.0f, 0.0f, 1e-3f}, {0.0f, 0.0f, 0.0f}},  // very short
    };
    for (const ray_case& c : cases) {
        // Names the case in failures raised inside the shared helpers, whose own source position
        // is the same for each case.
        SCOPED_TRACE(testing::Message() << "direction " << c.direction.x << ", " << c.direction.y << ", "
                                        << c.direction.z);
        const std::optional<mat4> model = ray_model(c.direction, c.start);
        ASSERT_TRUE(model);
        const XrVector3f end{c.start.x + c.direction.x, c.start.y + c.direction.y, c.start.z + c.direction.z};
        expect_bar_between(*model, c.start, end);
        // The directions here are between 0.001 and 2 units long, so this also shows that the
        // length does not leak into the cross-section.
        expect_thickness(*model, 0.005f);
    }
}

TEST(VelocityModel, BarCoversHalfASecondOfTravel)
{
    const std::optional<mat4> model = velocity_model({0.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 0.005f);
    ASSERT_TRUE(model);
    // A speed of 2 for half a second covers 1 unit along X. The bar is half as thick as the size
    // passed in: 0.005 gives 0.0025, or 0.00125 to each side of height 1.
    expect_bounds(*model, {0.0f, 0.99875f, -0.00125f}, {1.0f, 1.00125f, 0.00125f});
    expect_near(mat4_transform_point(*model, {0.0f, 0.0f, 0.0f}), {0.5f, 1.0f, 0.0f});
}

TEST(VelocityModel, StaysAtItsPositionForEverySpeedAndDirection)
{
    struct velocity_case {
        XrVector3f position;
        XrVector3f velocity;
    };
    const velocity_case cases[] = {
        {{0.0f, 1.0f, 0.0f}, {4.0f, 0.0f, 0.0f}},    // the midpoint would be one unit from the position
        {{0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 0.0f}},   // bar longer than a unit
        {{1.0f, 1.0f, 1.0f}, {0.0f, 3.0f, 0.0f}},    // straight up: +Y gives no side axis
        {{1.0f, 1.0f, 1.0f}, {0.0f, -2.0f, 0.0f}},   // straight down
        {{0.2f, 1.5f, -0.4f}, {0.0f, 1.0f, 1e-7f}},  // up within rounding
        {{0.2f, 1.5f, -0.4f}, {-0.3f, 0.4f, 1.2f}},  // oblique
    };
    for (const velocity_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity.x << ", " << c.velocity.y << ", "
                                        << c.velocity.z);
        const std::optional<mat4> model = velocity_model(c.position, c.velocity, 0.005f);
        ASSERT_TRUE(model);
        // For the first case this is (2, 1, 0), with the bar starting at (0, 1, 0) and its middle
        // at (1, 1, 0).
        const XrVector3f end{c.position.x + c.velocity.x * 0.5f, c.position.y + c.velocity.y * 0.5f,
                             c.position.z + c.velocity.z * 0.5f};
        expect_bar_between(*model, c.position, end);
        expect_thickness(*model, 0.0025f);
    }
}

TEST(BarModels, NoDirectionDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A zero vector has no direction to normalise. NaN compares false with every number, so a
    // plain test for zero length would let it through; both builders have to return an empty
    // optional for either input.
    for (const XrVector3f v : {XrVector3f{0.0f, 0.0f, 0.0f}, XrVector3f{nan, 0.0f, 0.0f}}) {
        EXPECT_FALSE(ray_model(v, {0.0f, 1.0f, 0.0f}));
        EXPECT_FALSE(velocity_model({0.0f, 1.0f, 0.0f}, v, 0.005f));
    }
}

} // namespace
