/*
 * Checks helpers of the frame renderer on hand-made times, poses and property structs, without a
 * session or a GL context. They cover the spin angle for a display time, the placement of the pose
 * test cube, the point one metre ahead of a pose, and the recognition of a headset by its name or
 * serial. In the pose helpers "ahead" is the local -Z axis, turned by the orientation and then
 * added to the position.
 */
#include "render/render_frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// XrTime counts nanoseconds; the cast drops any fraction of one.
constexpr XrTime seconds(double s)
{
    return static_cast<XrTime>(s * 1e9);
}

TEST(SpinAngle, QuarterTurnPerSecondInWholeDegrees)
{
    struct angle_case {
        XrTime time;
        float degrees;
    };
    // The angle is 90 degrees per second, modulo 360, cut to a whole number: 2.5 s gives 225, and
    // one nanosecond before 4 s gives 359.99..., cut to 359.
    const angle_case cases[] = {
        {0, 0.0f},
        {seconds(1.0), 90.0f},
        {seconds(2.5), 225.0f},
        {seconds(4.0), 0.0f},
        {seconds(4.0) - 1, 359.0f},
        {seconds(0.0105), 0.0f},   // 0.945 degrees: whole degrees only
        {seconds(0.0112), 1.0f},
        {-seconds(1.0), -90.0f},   // the remainder keeps the sign of the time
    };
    for (const angle_case& c : cases)
        EXPECT_EQ(spin_angle_degrees(c.time), c.degrees) << "time " << c.time;
}

TEST(SpinAngle, KeepsTurningPastTheThirtyTwoBitRangeOfDegrees)
{
    // 2^31 degrees are reached after about 23,860,929 s of display time.
    const XrTime late = seconds(30'000'000.0);  // 2.7e9 degrees
    // 2.7e9 is an exact multiple of 360, so the expected angle is 0 here and 90 one second later.
    EXPECT_EQ(spin_angle_degrees(late), static_cast<float>(2'700'000'000LL % 360));
    EXPECT_EQ(spin_angle_degrees(late + seconds(1.0)), static_cast<float>(2'700'000'090LL % 360));
    // Multiplying INT64_MAX nanoseconds by 90 before reducing would overflow 64 bits, so the end
    // of the range tests the order of the arithmetic.
    const float at_end = spin_angle_degrees(INT64_MAX);
    EXPECT_GE(at_end, 0.0f);
    EXPECT_LT(at_end, 360.0f);
}

TEST(PoseTestModel, FourMetresAheadOfTheView)
{
    const XrPosef straight{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.6f, 0.0f}};
    const mat4 model = pose_test_model(straight);
    const XrVector3f centre = mat4_transform_point(model, {0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 1.6f, 1e-5f);
    EXPECT_NEAR(centre.z, -4.0f, 1e-5f);

    // Turned a quarter to the left, "ahead" is -X; the cube keeps edge 1.
    const XrPosef turned{{0.0f, 0.70710677f, 0.0f, 0.70710677f}, {1.0f, 1.0f, 1.0f}};
    const mat4 turned_model = pose_test_model(turned);
    const XrVector3f turned_centre = mat4_transform_point(turned_model, {0.0f, 0.0f, 0.0f});
    // The turn takes -Z to -X, so x = 1 - 4 = -3 while y and z stay at 1.
    EXPECT_NEAR(turned_centre.x, -3.0f, 1e-5f);
    EXPECT_NEAR(turned_centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(turned_centre.z, 1.0f, 1e-5f);
    // The image of the local X axis keeps length 1, so the turn brings in no scaling.
    EXPECT_NEAR(vec3_length({turned_model.m[0], turned_model.m[1], turned_model.m[2]}), 1.0f, 1e-5f);
}

TEST(PointAhead, OneMetreAlongMinusZOfThePose)
{
    const XrPosef level{{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}};
    const XrVector3f p = point_ahead(level);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 2.0f, 1e-6f);
    EXPECT_NEAR(p.z, 2.0f, 1e-6f);

    // Pitched a quarter up about +X: ahead is +Y.
    const XrPosef up{{0.70710677f, 0.0f, 0.0f, 0.70710677f}, {0.0f, 1.0f, 0.0f}};
    const XrVector3f q = point_ahead(up);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}

XrXDevPropertiesMNDX device(const char* name, const char* serial)
{
    // The designated initialiser zeroes the other fields. Copying at most size - 1 bytes therefore
    // leaves a terminator, which strncpy does not add itself when the text is too long.
    XrXDevPropertiesMNDX properties{.type = XR_TYPE_XDEV_PROPERTIES_MNDX};
    strncpy(properties.name, name, sizeof(properties.name) - 1);
    strncpy(properties.serial, serial, sizeof(properties.serial) - 1);
    return properties;
}

TEST(HmdDevice, NameOrSerialContainingHmdIsTheHeadset)
{
    EXPECT_TRUE(is_hmd_device(device("Simulated HMD", "S-1")));
    EXPECT_TRUE(is_hmd_device(device("Headset", "LHR-HMD-0001")));
    EXPECT_TRUE(is_hmd_device(device("HMD", "")));
    EXPECT_FALSE(is_hmd_device(device("Left Controller", "LHR-0002")));
    EXPECT_FALSE(is_hmd_device(device("hmd lowercase", "hmd"))) << "the search is case-sensitive";
}

TEST(HmdDevice, UnterminatedStringsAreReadWithinTheirBuffers)
{
    XrXDevPropertiesMNDX properties{.type = XR_TYPE_XDEV_PROPERTIES_MNDX};
    // With neither array terminated, a search that relies on a terminating zero would run past the
    // end of the struct's fields.
    memset(properties.name, 'x', sizeof(properties.name));
    memset(properties.serial, 'y', sizeof(properties.serial));
    EXPECT_FALSE(is_hmd_device(properties));
    // The match fills the last three bytes, so a bounded search that stops one position early
    // would miss it.
    memcpy(properties.serial + sizeof(properties.serial) - 3, "HMD", 3);
    EXPECT_TRUE(is_hmd_device(properties));
}

} // namespace
