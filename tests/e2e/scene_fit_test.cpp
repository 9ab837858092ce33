// The scene model's fit of what a picture cannot tell the test beforehand
// (scene_model::fit_to_window, which the Monado compositor test relies on):
// on windows the model composes itself at known spin angles and known
// places of the moving cube, seen from three places, the fit finds the value
// the window was made with; on a window that no single value makes (its
// eyes from two frames, a cube of the wrong size or height), the best fit
// still leaves wrong pixels.
#include "scene_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sm = scene_model;

// The searches of the Monado test: whole degrees round the turn, and the
// moving cube's way in 5 mm steps.
constexpr sm::search spin_angles{.first = 0, .last = 359, .coarse = 10, .fine = 1, .period = 360};
constexpr sm::search moving_cube_places{.first = -0.75, .last = 0.75, .coarse = 0.05, .fine = 0.005};

constexpr uint32_t eye_width = 240, eye_height = 270;

// Two display eyes 6.4 cm apart at a head's place, turned by `yaw` and
// `pitch` degrees, with a headset's field of view.
std::vector<sm::eye> eyes_at(sm::vec3 head, double yaw, double pitch)
{
    const sm::quat turn = sm::yaw_pitch(yaw, pitch);
    std::vector<sm::eye> eyes;
    for (double side : {-1.0, 1.0}) {
        const sm::vec3 offset = sm::transform_direction(sm::rotation(turn), {side * 0.032, 0, 0});
        eyes.push_back({head + offset, turn, -0.74, 0.74, 0.78, -0.78, eye_width, eye_height});
    }
    return eyes;
}

// Close before the cube at -Z; close beside the cube at +X, turned to it;
// and back and above, looking down on the whole way of the moving cube.
const std::vector<sm::eye> ahead = eyes_at({0, 0.55, -0.7}, 0, -3);
const std::vector<sm::eye> turned_right = eyes_at({0.8, 0.6, 0.3}, -67, -7);
const std::vector<sm::eye> above_the_way = eyes_at({0, 0.7, 0.3}, 0, -28);

// The scene at a spin angle, with the moving cube at x when given; `cube`
// changes every object of the scene's model (a wrong picture).
sm::frame frame_at(const std::vector<sm::eye>& eyes, double degrees, std::optional<double> moving_x,
                   const sm::mat4& cube = sm::identity())
{
    sm::scene scene{sm::spinning_cubes(degrees)};
    if (moving_x)
        scene.objects.push_back(sm::moving_cube({*moving_x, 0, -1}));
    for (sm::object& o : scene.objects)
        o.model = o.model * cube;
    return sm::velmora_frame(scene, eyes);
}

// One eye's picture of its frame; `filtered`, each pixel the mean of the
// four that an eye of twice the size shows in its place, so that the edges
// are mixed as a compositor's filter mixes them.
std::vector<uint8_t> eye_picture(const sm::frame& f, sm::eye e, size_t index, bool filtered)
{
    if (!filtered)
        return sm::composed_eye(f, e, index);
    e.width *= 2;
    e.height *= 2;
    const std::vector<uint8_t> fine = sm::composed_eye(f, e, index);
    std::vector<uint8_t> picture;
    for (uint32_t y = 0; y < e.height; y += 2) {
        for (uint32_t x = 0; x < e.width; x += 2) {
            for (size_t c = 0; c < 4; c++) {
                int sum = 0;
                for (uint32_t at : {y * e.width + x, y * e.width + x + 1, (y + 1) * e.width + x, (y + 1) * e.width + x + 1})
                    sum += fine[size_t{at} * 4 + c];
                picture.push_back(static_cast<uint8_t>((sum + 2) / 4));
            }
        }
    }
    return picture;
}

// The window of a compositor that shows the eyes side by side, each eye
// composed of its own frame.
std::vector<uint8_t> window_of(const std::vector<sm::frame>& frames, const std::vector<sm::eye>& eyes,
                               bool filtered = false)
{
    std::vector<uint8_t> window;
    std::vector<std::vector<uint8_t>> shown;
    for (size_t e = 0; e < eyes.size(); e++)
        shown.push_back(eye_picture(frames[e], eyes[e], e, filtered));
    for (uint32_t y = 0; y < eye_height; y++) {
        for (const std::vector<uint8_t>& eye : shown)
            window.insert(window.end(), eye.begin() + y * eye_width * 4, eye.begin() + (y + 1) * eye_width * 4);
    }
    return window;
}

sm::pixels pixels_of(const std::vector<uint8_t>& window)
{
    return {.width = 2 * eye_width, .height = eye_height, .rgba = window.data()};
}

struct fit_case {
    const char* name;
    const std::vector<sm::eye>& eyes;
    double degrees;
    std::optional<double> moving_x;  // the moving cube, fitted when given
    bool filtered = false;           // the window's edges mixed
};

// The spin's whole degrees, at either end of the turn and between, from
// two places; the moving cube at both ends of its way, and between; and
// windows whose edges are mixed.
const fit_case fit_cases[] = {
    {"no turn", ahead, 0, std::nullopt},
    {"short of a whole turn, nearer to 0 than to 350", ahead, 357, std::nullopt},
    {"between the coarse steps", ahead, 137, std::nullopt},
    {"turned right, a quarter turn", turned_right, 90, std::nullopt},
    {"turned right, between the coarse steps", turned_right, 253, std::nullopt},
    {"turned right, filtered", turned_right, 253, std::nullopt, true},
    {"moving cube at the left end", above_the_way, 41, -0.75},
    {"moving cube at the right end", above_the_way, 41, 0.75},
    {"moving cube between the coarse steps", above_the_way, 208, 0.215},
    {"moving cube between the coarse steps, filtered", above_the_way, 208, 0.215, true},
};

// The fit recovers the value the window was made with to two fine steps:
// it lies among the values that fit as well (an angle taken the same way
// round as they are), which reach no further than two steps, the fitted
// value among them (an angle within the first turn); and no pixel is left
// wrong.
::testing::AssertionResult recovers(const sm::fit& fit, double made_at, const sm::search& values)
{
    const double truth = values.period > 0 ? fit.value + std::remainder(made_at - fit.value, values.period) : made_at;
    const auto among = [&](double v) { return v >= fit.low - 1e-9 && v <= fit.high + 1e-9; };
    const bool in_first_turn = values.period <= 0 || (fit.value >= values.first && fit.value < values.first + values.period);
    if (fit.mismatched != 0 || !among(truth) || !among(fit.value) || !in_first_turn ||
        fit.high - fit.low > 2 * values.fine + 1e-9)
        return ::testing::AssertionFailure() << "made at " << made_at << ": " << sm::describe(fit);
    return ::testing::AssertionSuccess() << sm::describe(fit);
}

TEST(SceneFit, FindsTheSpinAndTheMovingCubeThatAWindowWasMadeWith)
{
    for (const fit_case& c : fit_cases) {
        SCOPED_TRACE(c.name);
        const sm::frame made = frame_at(c.eyes, c.degrees, c.moving_x);
        const std::vector<uint8_t> window = window_of({made, made}, c.eyes, c.filtered);
        const sm::fit spin = sm::fit_to_window(
            pixels_of(window), c.eyes, [&](double angle) { return frame_at(c.eyes, angle, c.moving_x); },
            "spinning cube", spin_angles);
        EXPECT_TRUE(recovers(spin, c.degrees, spin_angles));
        EXPECT_GT(spin.seen, 400u) << sm::describe(spin);
        if (!c.moving_x)
            continue;
        const sm::fit place = sm::fit_to_window(
            pixels_of(window), c.eyes, [&](double x) { return frame_at(c.eyes, c.degrees, x); }, "moving cube",
            moving_cube_places);
        EXPECT_TRUE(recovers(place, *c.moving_x, moving_cube_places));
        EXPECT_GT(place.seen, 100u) << sm::describe(place);
    }
}

TEST(SceneFit, AWindowThatNoSingleValueMakesLeavesWrongPixels)
{
    const auto at_spin = [](double degrees) { return frame_at(ahead, degrees, std::nullopt); };
    const auto at_place = [](double x) { return frame_at(above_the_way, 41, x); };
    sm::frame raised = at_place(0.3);
    raised.s.objects.back().model = sm::translation({0, 0.03, 0}) * raised.s.objects.back().model;
    const sm::frame larger = frame_at(ahead, 137, std::nullopt, sm::scale({1.1, 1.1, 1.1}));
    struct wrong_case {
        const char* name;
        const std::vector<sm::eye>& eyes;
        sm::frame left, right;                       // what each eye shows
        std::function<sm::frame(double)> fitted;     // the frame tried at each value
        sm::search values;
        const char* object;
    };
    const wrong_case cases[] = {
        {"eyes 20 degrees of spin apart", ahead, at_spin(137), at_spin(157), at_spin, spin_angles, "spinning cube"},
        {"cubes a tenth larger", ahead, larger, larger, at_spin, spin_angles, "spinning cube"},
        {"eyes 3 cm of the moving cube's way apart", above_the_way, at_place(0.3), at_place(0.33), at_place,
         moving_cube_places, "moving cube"},
        {"moving cube 3 cm above its way", above_the_way, raised, raised, at_place, moving_cube_places,
         "moving cube"},
    };
    for (const wrong_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> window = window_of({c.left, c.right}, c.eyes);
        const sm::fit fit = sm::fit_to_window(pixels_of(window), c.eyes, c.fitted, c.object, c.values);
        EXPECT_GT(fit.mismatched, 0u) << sm::describe(fit);
    }
}

}  // namespace
