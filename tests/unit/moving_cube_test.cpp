// The moving cube's step: it starts the clock on the first frame, moves by
// velocity x elapsed time, stays inside its box (touching a face is
// inside), and at a face stands still for a frame and turns back.
#include "app/app_state.h"
#include "app/frame.h"

#include <gtest/gtest.h>

namespace {

constexpr XrTime seconds(double s)
{
    return static_cast<XrTime>(s * 1e9);
}

// The cube that "--movingcube horizontal" sets up.
moving_cube_state horizontal_cube()
{
    return {.enabled = true,
            .center = {0, 0, -1},
            .position = {0, 0, -1},
            .last_time = 0,
            .velocity = {0.5f, 0, 0},
            .extent = {0.75f, 0.75f, 0.75f}};
}

TEST(MovingCube, FirstStepOnlyStartsTheClock)
{
    moving_cube_state cube = horizontal_cube();
    advance_moving_cube(&cube, seconds(123.0));
    EXPECT_EQ(cube.last_time, seconds(123.0));
    EXPECT_EQ(cube.position.x, 0.0f);
    EXPECT_EQ(cube.position.z, -1.0f);
    EXPECT_EQ(cube.velocity.x, 0.5f);
}

TEST(MovingCube, BouncesAtBothFacesAlongX)
{
    struct step {
        double time;
        float x;
        float velocity;
    };
    const step steps[] = {
        {1.0, 0.0f, 0.5f},     // the clock starts
        {2.0, 0.5f, 0.5f},
        {2.5, 0.75f, 0.5f},    // touching the face is inside
        {3.0, 0.75f, -0.5f},   // 1.0 would be out: stays, turns
        {4.0, 0.25f, -0.5f},
        {6.0, -0.75f, -0.5f},
        {7.0, -0.75f, 0.5f},   // the other face
        {8.0, -0.25f, 0.5f},
    };
    moving_cube_state cube = horizontal_cube();
    for (const step& s : steps) {
        advance_moving_cube(&cube, seconds(s.time));
        EXPECT_FLOAT_EQ(cube.position.x, s.x) << "at " << s.time << " s";
        EXPECT_EQ(cube.velocity.x, s.velocity) << "at " << s.time << " s";
        EXPECT_EQ(cube.position.y, 0.0f);
        EXPECT_EQ(cube.position.z, -1.0f);
        EXPECT_EQ(cube.last_time, seconds(s.time));
    }
}

TEST(MovingCube, HugeGapKeepsThePositionForThatFrameAndTurns)
{
    moving_cube_state cube = horizontal_cube();
    advance_moving_cube(&cube, seconds(1.0));
    advance_moving_cube(&cube, seconds(1.2));
    const float before = cube.position.x;
    advance_moving_cube(&cube, seconds(1.2) + seconds(86400.0));
    EXPECT_EQ(cube.position.x, before);
    EXPECT_EQ(cube.velocity.x, -0.5f);
    advance_moving_cube(&cube, seconds(1.2) + seconds(86401.0));
    EXPECT_FLOAT_EQ(cube.position.x, before - 0.5f);
}

TEST(MovingCube, HugeGapNeverTakesTheCubeOutOfItsBox)
{
    // A step of 10,000,001 m: undoing it in single precision would not give
    // back 0.7 but 1.0, outside the box.
    moving_cube_state cube = horizontal_cube();
    cube.position.x = 0.7f;
    advance_moving_cube(&cube, seconds(1.0));
    advance_moving_cube(&cube, seconds(1.0) + seconds(20'000'002.0));
    EXPECT_EQ(cube.position.x, 0.7f);
    EXPECT_EQ(cube.velocity.x, -0.5f);
}

TEST(MovingCube, EveryAxisAndDirectionTurnsAllThreeComponents)
{
    // A cube moving diagonally hits the Y face first: the whole velocity turns.
    struct face_case {
        XrVector3f velocity;
        XrVector3f start;
    };
    const face_case cases[] = {
        {{0, 1, 0}, {0, 0.7f, -1}},      // +y
        {{0, 0, 1}, {0, 0, -0.3f}},      // +z
        {{-1, 0, 0}, {-0.7f, 0, -1}},    // -x
        {{0, -1, 0}, {0, -0.7f, -1}},    // -y
        {{0, 0, -1}, {0, 0, -1.7f}},     // -z
        {{0.2f, 1, 0.1f}, {0, 0.7f, -1}},  // +y, with the others along
    };
    for (const face_case& c : cases) {
        moving_cube_state cube = horizontal_cube();
        cube.velocity = c.velocity;
        cube.position = c.start;
        advance_moving_cube(&cube, seconds(1.0));
        advance_moving_cube(&cube, seconds(1.1));  // 0.1 m along the leading axis: out
        EXPECT_EQ(cube.position.x, c.start.x);
        EXPECT_EQ(cube.position.y, c.start.y);
        EXPECT_EQ(cube.position.z, c.start.z);
        EXPECT_EQ(cube.velocity.x, -c.velocity.x);
        EXPECT_EQ(cube.velocity.y, -c.velocity.y);
        EXPECT_EQ(cube.velocity.z, -c.velocity.z);
    }
}

TEST(MovingCube, StandsStillWithoutVelocityOrTime)
{
    moving_cube_state cube = horizontal_cube();
    cube.velocity = {0, 0, 0};
    advance_moving_cube(&cube, seconds(1.0));
    advance_moving_cube(&cube, seconds(5.0));
    EXPECT_EQ(cube.position.x, 0.0f);
    // The same display time twice moves nothing.
    cube = horizontal_cube();
    advance_moving_cube(&cube, seconds(1.0));
    advance_moving_cube(&cube, seconds(1.0));
    EXPECT_EQ(cube.position.x, 0.0f);
    EXPECT_EQ(cube.velocity.x, 0.5f);
}

}  // namespace
