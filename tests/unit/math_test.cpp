/*
 * Checks the matrix and vector functions of mat4.h, from building matrices through products and
 * projections to inverses and cameras. A matrix is sixteen floats stored column by column, so row
 * r of column c is element c * 4 + r and a translation sits in elements 12 to 14. Results are
 * compared with literal matrices, with points sent through mat4_transform_point, or by multiplying
 * an inverse back to the identity. The tests share only constants and the small helpers below, so
 * they can run in any order.
 */
#include "math/mat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Absolute, not relative: it suits values of about unit size. Comparisons with larger numbers or
// strongly magnified rounding pass 1e-4 instead.
constexpr float tolerance = 1e-5f;
constexpr float pi = std::numbers::pi_v<float>;
// Component order is x, y, z, w, so the 1 is w.
constexpr XrQuaternionf identity_orientation{0.0f, 0.0f, 0.0f, 1.0f};
constexpr XrVector3f unit_scale{1.0f, 1.0f, 1.0f};

// Quarter turns, counter-clockwise seen from the positive axis.
const XrQuaternionf quarter_turn_y{0.0f, 0.70710677f, 0.0f, 0.70710677f};
// A quaternion holds the sine and cosine of half the angle: for 90 degrees both are those of 45
// degrees, 0.7071, one on the axis and one in w.
const XrQuaternionf quarter_turn_z{0.0f, 0.0f, 0.70710677f, 0.70710677f};

// Each group of four numbers is a column, so a matrix written out here reads as the transpose of
// its usual notation.
mat4 from_columns(std::array<float, 16> elements)
{
    return mat4{elements};
}

void expect_matrix_near(const mat4& actual, const mat4& expected, float tol = tolerance)
{
    // Goes on after a mismatch, so one run lists all wrong elements. Element 13, for example, is
    // reported as row 1, column 3.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tol) << "element " << i << " (row " << i % 4 << ", column " << i / 4
                                                     << ")";
}

void expect_vector_near(XrVector3f actual, XrVector3f expected, float tol = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

mat4 diagonal(float x, float y, float z)
{
    // Relies on mat4_scale, whose layout ScaleIsOnTheDiagonal pins against a literal; if that test
    // fails, distrust the results that use this helper too.
    return mat4_scale({x, y, z});
}

TEST(Mat4Construction, TranslationIsInTheLastColumn)
{
    const mat4 t = mat4_translation({1.0f, 2.0f, 3.0f});
    // The last group of four is the fourth column, 1, 2, 3 and a 1 in the corner. Nothing is
    // rounded, so exact equality holds.
    EXPECT_EQ(t.m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
}

TEST(Mat4Construction, ScaleIsOnTheDiagonal)
{
    EXPECT_EQ(mat4_scale({2.0f, 3.0f, 4.0f}).m, (std::array<float, 16>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    EXPECT_EQ(mat4_identity().m, mat4_scale(unit_scale).m);
}

TEST(Mat4Construction, IdentityQuaternionIsIdentity)
{
    EXPECT_EQ(mat4_from_quaternion(identity_orientation).m, mat4_identity().m);
}

TEST(Mat4Construction, QuarterTurnAboutY)
{
    const mat4 r = mat4_from_quaternion(quarter_turn_y);
    // The columns are the images of the axes: X goes to (0, 0, -1), Y stays, Z goes to (1, 0, 0).
    expect_matrix_near(r, from_columns({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // Looking along -Z, a left turn faces -X.
    expect_vector_near(mat4_transform_point(r, {0.0f, 0.0f, -1.0f}), {-1.0f, 0.0f, 0.0f});
}

TEST(Mat4Construction, QuarterTurnAboutZTurnsXIntoY)
{
    const mat4 r = mat4_from_quaternion(quarter_turn_z);
    // Fixes the direction of the turn: a transposed matrix would send X to (0, -1, 0).
    expect_vector_near(mat4_transform_point(r, {1.0f, 0.0f, 0.0f}), {0.0f, 1.0f, 0.0f});
    expect_vector_near(mat4_transform_point(r, {0.0f, 1.0f, 0.0f}), {-1.0f, 0.0f, 0.0f});
}

TEST(Mat4Construction, QuaternionIsNotNormalised)
{
    // A normalising implementation would turn (2, 0, 0, 0) into a half turn
    // about X with m[5] = m[10] = -1.
    const mat4 r = mat4_from_quaternion({2.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(r.m[0], 1.0f);
    // The diagonal entry is 1 - 2 * (x * x + z * z), here 1 - 2 * 4 = -7. Element 0 has no x in it
    // and stays 1.
    EXPECT_FLOAT_EQ(r.m[5], -7.0f);
    EXPECT_FLOAT_EQ(r.m[10], -7.0f);
}

// One rotation of a point about an axis through the origin. The angle is in radians, and the axis
// need not have unit length.
struct axis_angle_case {
    const char* name;
    float angle;
    XrVector3f axis;
    XrVector3f point;
    XrVector3f expected;
};

TEST(Mat4Construction, RotationAxisAngle)
{
    const axis_angle_case cases[] = {
        {"quarter turn about +Z is counter-clockwise", pi / 2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"axis is normalised first", pi / 2, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}},
        {"quarter turn about +X turns Y into Z", pi / 2, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"quarter turn about +Y turns Z into X", pi / 2, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"half turn about the diagonal swaps X and Y", pi, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The axis is passed on unnormalised: (0, 0, 5) must turn the point just as (0, 0, 1)
        // does, without stretching it.
        expect_vector_near(mat4_transform_point(mat4_rotation_axis_angle(c.angle, c.axis), c.point), c.expected);
    }
}

TEST(Mat4Construction, RotationAboutZeroAxisScalesByCosine)
{
    expect_matrix_near(mat4_rotation_axis_angle(0.0f, {0, 0, 0}), mat4_identity());
    const float c = cosf(1.0f);
    // With a zero axis the terms that contain it vanish and the cosine is left on the diagonal,
    // 0.5403 for an angle of 1. The result shrinks points instead of turning them; only at angle 0
    // is it the identity.
    expect_matrix_near(mat4_rotation_axis_angle(1.0f, {0, 0, 0}), diagonal(c, c, c));
}

TEST(Mat4Construction, RotationYTakesDegrees)
{
    expect_matrix_near(mat4_rotation_y(0.0f), mat4_identity());
    // Degrees here, radians in mat4_rotation_axis_angle: mixing the two up gives a valid but wrong
    // rotation. The -90 case below ties the sign of both functions together.
    expect_matrix_near(mat4_rotation_y(90.0f), mat4_from_quaternion(quarter_turn_y));
    expect_matrix_near(mat4_rotation_y(180.0f), diagonal(-1.0f, 1.0f, -1.0f));
    expect_matrix_near(mat4_rotation_y(-90.0f), mat4_rotation_axis_angle(-pi / 2, {0, 1, 0}));
}

TEST(Mat4Construction, RotationToDirection)
{
    // The rotation starts from the forward direction -Z, so asking for -Z itself turns nothing.
    expect_matrix_near(mat4_rotation_to_direction({0, 0, -1}), mat4_identity());
    // Opposite direction: zero axis, angle pi.
    expect_matrix_near(mat4_rotation_to_direction({0, 0, 1}), diagonal(-1.0f, -1.0f, -1.0f));

    // Unit vectors, because a rotated (0, 0, -1) keeps length 1 and is compared with the direction
    // itself. The last one checks out as 0.2304 + 0.36 + 0.4096 = 1.
    const XrVector3f directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0.6f, 0.0f, -0.8f},
                                     {0.48f, 0.6f, 0.64f}};
    for (const XrVector3f dir : directions) {
        SCOPED_TRACE(testing::Message() << "dir (" << dir.x << ", " << dir.y << ", " << dir.z << ")");
        expect_vector_near(mat4_transform_point(mat4_rotation_to_direction(dir), {0, 0, -1}), dir);
    }
}

TEST(Mat4Product, OrderAppliesTheRightOperandFirst)
{
    const mat4 rotation = mat4_from_quaternion(quarter_turn_z);
    const XrVector3f t{1.0f, 2.0f, 3.0f};

    // Translation after rotation: rotation block kept, translation as given.
    const mat4 moved_after = mat4_multiply(mat4_translation(t), rotation);
    // Multiplying by a translation on the left leaves the upper 3x3 block alone, so only the last
    // column differs from the rotation.
    mat4 expected = rotation;
    expected.m[12] = 1.0f;
    expected.m[13] = 2.0f;
    expected.m[14] = 3.0f;
    expect_matrix_near(moved_after, expected);

    // Translation before rotation: the translation is rotated, (1, 2) -> (-2, 1).
    const mat4 moved_before = mat4_multiply(rotation, mat4_translation(t));
    // Element 14 keeps its 3 from above, since a turn about Z does not change z.
    expected.m[12] = -2.0f;
    expected.m[13] = 1.0f;
    expect_matrix_near(moved_before, expected);
}

TEST(Mat4Product, GeneralMatrices)
{
    // Whole numbers keep the products exact, and the bottom rows are filled so that all four rows
    // take part. Column 0 of b is (1, 0, 2, 0), so the first result is 1 * 1 + 2 * 9 = 19.
    const mat4 a = from_columns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const mat4 b = from_columns({1, 0, 2, 0, 0, 1, 0, 3, 1, 1, 1, 1, 2, 0, 0, 1});
    // Column c of a x b is a applied to column c of b.
    EXPECT_EQ(mat4_multiply(a, b).m, (std::array<float, 16>{19, 22, 25, 28, 44, 48, 52, 56, 28, 32, 36, 40, 15,
                                                             18, 21, 24}));
}

TEST(Mat4Product, TranslationRotationScaleScalesThenRotatesThenMoves)
{
    const mat4 model = mat4_translation_rotation_scale({1.0f, 0.0f, 0.0f}, quarter_turn_z, {2.0f, 3.0f, 4.0f});
    // (1, 0, 0) -> scaled (2, 0, 0) -> rotated (0, 2, 0) -> moved (1, 2, 0).
    expect_vector_near(mat4_transform_point(model, {1, 0, 0}), {1, 2, 0});
    // (0, 1, 0) -> (0, 3, 0) -> (-3, 0, 0) -> (-2, 0, 0).
    expect_vector_near(mat4_transform_point(model, {0, 1, 0}), {-2, 0, 0});
    // Z is scaled to 4, is untouched by the turn about Z, and then moves by 1 along X.
    expect_vector_near(mat4_transform_point(model, {0, 0, 1}), {1, 0, 4});
}

TEST(Mat4Product, PointAheadOfAPose)
{
    const mat4 model = mat4_translation_rotation_scale({1.0f, 2.0f, 3.0f}, identity_orientation, unit_scale);
    // Ahead is -Z, so one unit in front of z = 3 is z = 2.
    const XrVector3f ahead = mat4_transform_point(model, {0.0f, 0.0f, -1.0f});
    EXPECT_FLOAT_EQ(ahead.x, 1.0f);
    EXPECT_FLOAT_EQ(ahead.y, 2.0f);
    EXPECT_FLOAT_EQ(ahead.z, 2.0f);
}

TEST(Mat4Projection, SymmetricFieldOfView)
{
    // The angles are left, right, up, down in radians, with left and down negative. At 45 degrees
    // each tangent is 1, so the view is 2 wide at distance 1 and the scale is 2 / 2 = 1.
    const XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
    const mat4 p = mat4_projection_fov(fov, 0.01f, 100.0f);
    EXPECT_NEAR(p.m[0], 1.0f, tolerance);
    EXPECT_NEAR(p.m[5], 1.0f, tolerance);
    EXPECT_FLOAT_EQ(p.m[8], 0.0f);
    EXPECT_FLOAT_EQ(p.m[9], 0.0f);
    // With near n and far f this is -(f + n) / (f - n), and element 14 is -2 * f * n / (f - n),
    // where 2 * 100 * 0.01 gives the 2.
    EXPECT_FLOAT_EQ(p.m[10], -100.01f / 99.99f);
    EXPECT_FLOAT_EQ(p.m[14], -2.0f / 99.99f);
    // Makes the clip w equal to -z, the distance in front of the eye; the later division by w
    // produces perspective.
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    // These eight and the eight checked above cover the whole matrix.
    for (int i : {1, 2, 3, 4, 6, 7, 12, 13})
        EXPECT_EQ(p.m[i], 0.0f) << "element " << i;
}

// Depth maps the near plane to -1 and the far plane to +1, as OpenGL expects.
TEST(Mat4Projection, NearAndFarPlanesMapToTheDepthRange)
{
    const mat4 p = mat4_projection_fov({-0.5f, 0.5f, 0.5f, -0.5f}, 0.01f, 100.0f);
    // A point at this distance has z = -distance and w = distance, hence the sign in the product
    // and the division.
    auto ndc_depth = [&](float distance) { return (p.m[10] * -distance + p.m[14]) / distance; };
    // The wider tolerance allows for the division by 0.01, which magnifies rounding a hundredfold.
    EXPECT_NEAR(ndc_depth(0.01f), -1.0f, 1e-4f);
    EXPECT_NEAR(ndc_depth(100.0f), 1.0f, 1e-4f);
}

TEST(Mat4Projection, FarNotBeyondNearMeansInfiniteFarPlane)
{
    const XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
    for (float near_z : {0.01f, 0.5f, 3.0f}) {
        // A far value of zero, one equal to near and a negative one must all select the infinite
        // projection; the finite formula would divide by zero when both are equal.
        for (float far_z : {0.0f, near_z, -5.0f}) {
            SCOPED_TRACE(testing::Message() << "near " << near_z << " far " << far_z);
            const mat4 p = mat4_projection_fov(fov, near_z, far_z);
            EXPECT_EQ(p.m[10], -1.0f);
            // The limit of the finite formula as far grows: element 10 tends to -1 and element 14
            // to -2 * near.
            EXPECT_FLOAT_EQ(p.m[14], -2.0f * near_z);
            EXPECT_EQ(p.m[11], -1.0f);
            // A point far away still lands inside the depth range, just short of +1.
            const float far_depth = (p.m[10] * -1000.0f + p.m[14]) / 1000.0f;
            EXPECT_LT(far_depth, 1.0f);
            // The largest near value, 3, gives (1000 - 6) / 1000 = 0.994, so the bound holds for
            // all three.
            EXPECT_GT(far_depth, 0.99f);
        }
    }
}

TEST(Mat4Projection, AsymmetricFieldOfViewShiftsTheCentre)
{
    const mat4 p = mat4_projection_fov({-0.8f, 0.7f, 0.6f, -0.3f}, 0.01f, 100.0f);
    const float tl = tanf(-0.8f);
    const float tr = tanf(0.7f);
    const float tu = tanf(0.6f);
    const float td = tanf(-0.3f);
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / (tr - tl));
    EXPECT_FLOAT_EQ(p.m[5], 2.0f / (tu - td));
    EXPECT_FLOAT_EQ(p.m[8], (tr + tl) / (tr - tl));
    // The view reaches further left than right, so the tangents sum to less than zero. It also
    // reaches further up than down, which makes element 9 positive.
    EXPECT_LT(p.m[8], 0.0f);
    EXPECT_FLOAT_EQ(p.m[9], (tu + td) / (tu - td));
    EXPECT_GT(p.m[9], 0.0f);

    // The edges of the field of view land on the edges of clip space.
    auto ndc_x = [&](float x_over_distance) { return p.m[0] * x_over_distance - p.m[8]; };
    // Element 8 is multiplied by z = -distance, which is why the lambda subtracts it. At the left
    // edge that leaves (2 * tl - tr - tl) / (tr - tl) = -1.
    EXPECT_NEAR(ndc_x(tl), -1.0f, tolerance);
    EXPECT_NEAR(ndc_x(tr), 1.0f, tolerance);
}

TEST(Mat4Inverse, RigidBodyInverseUndoesTheTransform)
{
    // The axis (1, 2, 3) is normalised by the builder, so the matrix is a pure rotation and
    // translation, as a rigid inverse needs.
    const mat4 m = mat4_multiply(mat4_translation({1.0f, -2.0f, 0.5f}), mat4_rotation_axis_angle(0.7f, {1, 2, 3}));
    const mat4 inverse = mat4_invert_rigid_body(m);
    expect_matrix_near(mat4_multiply(inverse, m), mat4_identity());
    expect_matrix_near(mat4_multiply(m, inverse), mat4_identity());
}

TEST(Mat4Inverse, ViewFromPose)
{
    expect_matrix_near(mat4_view_from_pose({identity_orientation, {0, 0, 0}}), mat4_identity());

    const mat4 standing = mat4_view_from_pose({identity_orientation, {0.0f, 1.6f, 0.0f}});
    // The view matrix is the inverse of the eye's pose: an eye raised by 1.6 sees the world
    // lowered by 1.6.
    EXPECT_FLOAT_EQ(standing.m[13], -1.6f);
    expect_matrix_near(standing, mat4_translation({0.0f, -1.6f, 0.0f}));

    // An eye at (1, 2, 3) turned left a quarter turn: the point 1 m ahead of
    // it, (0, 2, 3), appears straight ahead in view space.
    const mat4 turned = mat4_view_from_pose({quarter_turn_y, {1.0f, 2.0f, 3.0f}});
    expect_vector_near(mat4_transform_point(turned, {1, 2, 3}), {0, 0, 0});
    // Relative to the eye the point is (-1, 0, 0); undoing the left turn brings it to (0, 0, -1).
    expect_vector_near(mat4_transform_point(turned, {0, 2, 3}), {0, 0, -1});
    expect_vector_near(mat4_transform_point(turned, {1, 3, 3}), {0, 1, 0});
}

TEST(Mat4Inverse, AffineInverseOfAScaledModel)
{
    // The scale of 2 rules out a plain transpose as the inverse: it would leave 4 on the diagonal
    // instead of 1.
    const mat4 model = mat4_translation_rotation_scale({1.0f, 2.0f, 3.0f}, quarter_turn_y, {2.0f, 2.0f, 2.0f});
    const mat4 inverse = mat4_invert_affine(model);
    expect_matrix_near(mat4_multiply(model, inverse), mat4_identity());
    expect_matrix_near(mat4_multiply(inverse, model), mat4_identity());
}

TEST(Mat4Inverse, AffineInverseOfAShear)
{
    // The columns are not perpendicular, so this needs a full 3x3 inverse. The determinant is
    // still 1.
    const mat4 shear = from_columns({1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0.25f, 1, 0, 4, 5, 6, 1});
    expect_matrix_near(mat4_multiply(mat4_invert_affine(shear), shear), mat4_identity());
}

TEST(Mat4Inverse, AffineInverseIgnoresTheBottomRow)
{
    mat4 m = mat4_translation({1.0f, 2.0f, 3.0f});
    // Elements 3 and 15 belong to the bottom row. The result must come out with 0, 0, 0, 1 there,
    // whatever the input held.
    m.m[3] = 7.0f;
    m.m[15] = 9.0f;
    expect_matrix_near(mat4_invert_affine(m), mat4_translation({-1.0f, -2.0f, -3.0f}));
}

// A model matrix with no rotation, so its determinant is simply the product of the three scale
// factors.
struct degenerate_case {
    const char* name;
    XrVector3f scale;
    bool invertible;
};

// Below a determinant of 1e-5 the inverse falls back to the identity.
TEST(Mat4Inverse, DegenerateAffineInverseIsIdentity)
{
    // The size of the determinant counts, not its sign: -9e-6 is refused while the mirror, at -1,
    // is inverted. Small uniform scales get there quickly, as 0.03 cubed is 2.7e-5 but 0.02 cubed
    // only 8e-6.
    const degenerate_case cases[] = {
        {"zero scale on one axis", {1.0f, 0.0f, 1.0f}, false},
        {"all zero", {0.0f, 0.0f, 0.0f}, false},
        {"determinant 9e-6", {1.0f, 1.0f, 9e-6f}, false},
        {"determinant -9e-6", {-1.0f, 1.0f, 9e-6f}, false},
        {"determinant 1.1e-5", {1.0f, 1.0f, 1.1e-5f}, true},
        {"determinant 2.7e-5 from a uniform scale", {0.03f, 0.03f, 0.03f}, true},
        {"mirror", {-1.0f, 1.0f, 1.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mat4 m = mat4_translation_rotation_scale({1.0f, 2.0f, 3.0f}, identity_orientation, c.scale);
        const mat4 inverse = mat4_invert_affine(m);
        // The fallback is the exact identity, with the translation dropped too, so a caller cannot
        // recognise it from the matrix alone. Invertible cases get a wider tolerance because
        // dividing by 1.1e-5 produces entries of about 90909.
        if (c.invertible)
            expect_matrix_near(mat4_multiply(m, inverse), mat4_identity(), 1e-4f);
        else
            EXPECT_EQ(inverse.m, mat4_identity().m);
    }
}

TEST(Mat4LookAt, CameraLooksAlongMinusZAtTheTarget)
{
    const XrVector3f eye{0.0f, 0.0f, 5.0f};
    const mat4 view = mat4_look_at(eye, {0, 0, 0}, {0, 1, 0});
    expect_matrix_near(view, mat4_translation({0.0f, 0.0f, -5.0f}));

    const XrVector3f side_eye{3.0f, 1.0f, 0.0f};
    const XrVector3f target{0.0f, 1.0f, 0.0f};
    const mat4 side = mat4_look_at(side_eye, target, {0, 1, 0});
    expect_vector_near(mat4_transform_point(side, side_eye), {0, 0, 0});
    // The eye is 3 units from the target, which therefore lies at -3 on the view's Z axis.
    expect_vector_near(mat4_transform_point(side, target), {0, 0, -3});
    expect_vector_near(mat4_transform_point(side, {3, 2, 0}), {0, 1, 0});
    // Camera's right is world -Z when looking along -X.
    expect_vector_near(mat4_transform_point(side, {3, 1, -1}), {1, 0, 0});
}

TEST(Mat4LookAt, InverseFacesAnObjectAtTheEyeTowardTheTarget)
{
    const XrVector3f eye{1.0f, 2.0f, 3.0f};
    const XrVector3f target{1.0f, 2.0f, -7.0f};
    // Inverting a view matrix gives the placement of an object that sits at the eye with its -Z
    // side toward the target. The target is 10 units away, hence the point (0, 0, -10) below.
    const mat4 placement = mat4_invert_affine(mat4_look_at(eye, target, {0, 1, 0}));
    expect_vector_near(mat4_transform_point(placement, {0, 0, 0}), eye);
    expect_vector_near(mat4_transform_point(placement, {0, 0, -10}), target, 1e-4f);
}

TEST(Mat4LookAt, EyeOnTargetGivesZeroRotationAndTranslation)
{
    const mat4 m = mat4_look_at({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {0, 1, 0});
    // The viewing direction has zero length, so the three axes and the translation built from them
    // are zero and only the corner element remains. The exact comparison would also fail on a NaN.
    mat4 expected{};
    expected.m[15] = 1.0f;
    EXPECT_EQ(m.m, expected.m);
}

TEST(Mat4LookAt, UpParallelToViewingDirectionGivesZeroSideAxis)
{
    const mat4 m = mat4_look_at({0, 0, 0}, {0, 5, 0}, {0, 1, 0});
    // Rows 0 and 1, side and up, collapse because the cross product of parallel vectors is zero.
    // Only the row of the negated viewing direction survives, with -1 at element 6.
    for (int i : {0, 4, 8, 1, 5, 9, 12, 13})
        EXPECT_EQ(m.m[i], 0.0f) << "element " << i;
    EXPECT_FLOAT_EQ(m.m[6], -1.0f);
}

TEST(Mat4Vectors, TransformPointDoesNotDivideByW)
{
    mat4 m = mat4_translation({1.0f, 2.0f, 3.0f});
    m.m[3] = 5.0f;
    m.m[15] = 2.0f;
    // The w of this point would be 5 * 1 + 2 = 7. The expected result is the plain sum, so a
    // caller that needs perspective has to divide itself.
    expect_vector_near(mat4_transform_point(m, {1, 1, 1}), {2, 3, 4});
}

TEST(Mat4Vectors, LengthAndNormalize)
{
    EXPECT_EQ(vec3_length({3.0f, 4.0f, 0.0f}), 5.0f);
    // A zero vector has length 0 exactly, a case that code dividing by the length must handle.
    EXPECT_EQ(vec3_length({0.0f, 0.0f, 0.0f}), 0.0f);
    const XrVector3f n = vec3_normalize({0.0f, 0.0f, 2.0f});
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_NEAR(vec3_length(vec3_normalize({1.0f, -2.0f, 3.0f})), 1.0f, 1e-6f);
}

}  // namespace
