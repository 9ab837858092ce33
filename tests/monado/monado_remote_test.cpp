// Input on Monado: its remote driver takes the head, both controllers and
// both hands from a stream of packets that the test plays (remote_input.h),
// and Velmora's output, its calls (through the API dump layer) and its
// mirror window show what Monado made of them. Each case also runs against
// the scripted runtime with the same input as a scenario, and the two are
// compared; where they differ by design the case says so.
#include "build_paths.h"
#include "child_process.h"
#include "line_match.h"
#include "mirror_scene.h"
#include "monado_service.h"
#include "picture_folder.h"
#include "remote_input.h"
#include "remote_scene.h"
#include "remote_suite.h"
#include "scene_model.h"
#include "session_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace sm = scene_model;

// The scripted runtime's frames, paced like Monado's remote HMD (20 Hz).
constexpr int frame_ms = 50;
// The frames each value of the throttle and haptics cases holds, and how
// many of them may still show the value before: on Monado the packet
// reaches the frames through the service's own thread.
constexpr std::size_t held_frames = 12;
constexpr std::size_t frames_late = 2;
constexpr const char* index_profile = "/interaction_profiles/valve/index_controller";

// The runs, against Monado and against the scripted runtime.
enum class runtime { monado, scripted };
const char* runtime_name(runtime r) { return r == runtime::monado ? "Monado" : "the scripted runtime"; }
std::string name_of(runtime r) { return r == runtime::monado ? "monado" : "scripted"; }

struct input_run {
    session_record record;
    std::vector<std::string> lines;
    std::string dump;    // the API dump layer's text
    std::string joints;  // the hand joints Velmora was given (frame_recorder.cpp)
    std::string context;
};

// A JSON pose for the scenario.
std::string json_pose(const XrPosef& pose)
{
    char text[200];
    std::snprintf(text, sizeof text, R"({"position": [%g, %g, %g], "orientation": [%g, %g, %g, %g]})", pose.position.x,
                  pose.position.y, pose.position.z, pose.orientation.x, pose.orientation.y, pose.orientation.z,
                  pose.orientation.w);
    return text;
}

std::string json_vector(const XrVector3f& v)
{
    char text[80];
    std::snprintf(text, sizeof text, "[%g, %g, %g]", v.x, v.y, v.z);
    return text;
}

// One hand's entry of an action in the scenario.
std::string json_action_hand(const remote_hand& hand, const std::string& state)
{
    return hand.active ? "{" + state + "}" : R"({"active": false})";
}

// The same input for the scripted runtime: each step a range of frames,
// the controllers as Velmora's actions bound through the Index profile,
// the hands tracked where Monado tracks them.
std::string scenario_of(const std::vector<remote_step>& script)
{
    const remote_head& head = script.front().head;
    char top[400];
    std::snprintf(top, sizeof top,
                  R"({"end_after_frames": null, "timing": {"period_ns": %d, "paced": true}, "ipd": %g,)"
                  R"( "fov": [%g, %g, %g, %g], "frames": [)",
                  frame_ms * 1000000, head.ipd, head.fov.angleLeft, head.fov.angleRight, head.fov.angleUp,
                  head.fov.angleDown);
    std::string text = top;
    for (std::size_t index = 0; index < script.size(); ++index) {
        const remote_step& step = script[index];
        std::string range = R"({"from": )" + std::to_string(first_frame(script, index));
        if (index + 1 < script.size())
            range += R"(, "to": )" + std::to_string(first_frame(script, index + 1) - 1);
        std::map<std::string, std::string> actions;
        std::string hands;
        for (int h = 0; h < 2; ++h) {
            const remote_hand& hand = step.hands[h];
            const std::string side = h == 0 ? "\"left\": " : "\"right\": ";
            const std::string separator = h == 0 ? "" : ", ";
            const std::string pose = R"("pose": )" + json_pose(hand.pose) + R"(, "linear_velocity": )" +
                                     json_vector(hand.linear_velocity) + R"(, "velocity_flags": 3)";
            actions["handpose"] += separator + side + json_action_hand(hand, pose);
            actions["aim"] += separator + side + json_action_hand(hand, pose);
            actions["grabobjectfloat"] += separator + side + json_action_hand(hand, "\"value\": " + std::to_string(hand.trigger));
            actions["accelerate"] += separator + side + json_action_hand(hand, "\"value\": " + std::to_string(hand.thumbstick_y));
            hands += separator + side + R"({"active": )" + (hand.active && hand.hand_tracking_active ? "true" : "false") +
                     R"(, "pose": )" + json_pose(hand.pose) + "}";
        }
        text += (index == 0 ? "" : ", ") + range + R"(, "head": )" + json_pose(head.center) + R"(, "actions": {)";
        bool first = true;
        for (const auto& [action, entry] : actions) {
            text += (first ? "\"" : ", \"") + action + "\": {" + entry + "}";
            first = false;
        }
        text += R"(}, "hands": {)" + hands + R"(}, "interaction_profiles": {"left": ")" + index_profile +
                R"(", "right": ")" + index_profile + "\"}}";
    }
    return text + "]}";
}

// Frames of a step before its picture: three quarters of them. Monado's
// steps wait for the test; the scripted runtime's do not, which leaves it
// the last quarter (at least 250 ms) to take the picture.
std::size_t picture_frame(const remote_step& step) { return step.frames * 3 / 4; }

// Holds each step of the script for its frames and takes its picture:
// on Monado through the stream, each step from the moment its first packet
// went out; on the scripted runtime, which plays the scenario by itself, at
// the frames where the scenario has the step.
void drive(running_session& session, remote_stream* stream, const std::vector<remote_step>& script)
{
    for (std::size_t index = 0; index < script.size(); ++index) {
        const remote_step& step = script[index];
        const std::string what = "frames of step " + std::to_string(index);
        std::chrono::steady_clock::time_point sent_at{};
        std::size_t before = 0;
        if (stream == nullptr) {
            before = first_frame(script, index);
        } else if (!show_step(*stream, index, sent_at)) {
            session.record.problem = "the stream sent no packet of step " + std::to_string(index) + " within 5 s";
            return;
        }
        if (step.pictured) {
            if (!wait_for_frames(session, before + picture_frame(step), what, sent_at))
                return;
            const std::size_t begun = take_mirror_picture(session);
            if (stream == nullptr && index + 1 < script.size() && begun > first_frame(script, index + 1)) {
                session.record.problem = "the picture of step " + std::to_string(index) + " came at frame " +
                                         std::to_string(begun - 1) + ", after the step's frames";
                return;
            }
        }
        if (!wait_for_frames(session, before + step.frames, what, sent_at))
            return;
    }
}

// Monado with its remote devices, one service for the suite; each run
// connects a stream of its own once the session is focused.
class monado_remote : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_error = start_remote_suite_service(service, port, monado_compositor::null); }

    static void TearDownTestSuite() { stop_suite_service(service); }

    void SetUp() override { ASSERT_EQ(start_error, "") << "the remote tests cannot drive this Monado"; }

    void TearDown() override { EXPECT_EQ(suite_service_ended(service), ""); }

    // Velmora with these options against the runtime, in the STAGE play
    // space, each step of the script held for its frames (drive), the
    // pictures taken as the steps say.
    static input_run run(runtime where, const std::vector<remote_step>& script, std::vector<std::string> args)
    {
        const std::string name = name_of(where);
        const std::string dump_path = service.runtime_dir + "/" + name + ".dump";
        const std::string scenario_path = service.runtime_dir + "/scenario.json";
        std::remove(dump_path.c_str());
        args.insert(args.begin(), {"-s", "XR_REFERENCE_SPACE_TYPE_STAGE"});
        session_request request{.args = args,
                                .environment = {"XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_api_dump",
                                                "XR_API_DUMP_EXPORT_TYPE=text", "XR_API_DUMP_FILE_NAME=" + dump_path}};
        remote_stream stream;
        std::string stream_error;
        std::vector<std::string> environment;
        if (where == runtime::monado) {
            environment = monado_client_environment(service);
        } else {
            write_text_file(scenario_path, scenario_of(script));
            environment = {std::string("XR_RUNTIME_JSON=") + build_paths::scripted_runtime_manifest,
                           "SCRIPTED_RUNTIME_SCENARIO=" + scenario_path};
        }
        request.while_focused = [&](running_session& session) {
            if (where == runtime::monado && !start_remote_stream(stream, port, script, test_stream_limit, stream_error))
                return;
            drive(session, where == runtime::monado ? &stream : nullptr, script);
        };
        input_run result{.record = run_velmora(environment, request)};
        const bool streamed = stop_remote_stream(stream);
        result.lines = split_lines(result.record.out);
        result.dump = read_text_file(dump_path);
        result.joints = result.record.frames;
        result.context = std::string("\n--- ") + runtime_name(where) + ", stdout:\n" + result.record.out +
                         "--- stderr:\n" + result.record.err;
        EXPECT_EQ(stream_error, "") << result.context;
        EXPECT_TRUE(streamed) << "the stream to Monado broke off" << result.context;
        EXPECT_EQ(result.record.problem, "") << result.context;
        EXPECT_TRUE(result.record.exit.exited && result.record.exit.status == 0)
            << describe(result.record.exit) << result.context;
        return result;
    }

    static inline monado_service service;
    static inline uint16_t port = 0;
    static inline std::string start_error;
};

std::vector<std::string> collapsed(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (kept.empty() || kept.back() != line)
            kept.push_back(line);
    }
    return kept;
}

// The haptic pulses of a run, from the API dump: the hands that got one in
// each frame ("L", "R", "LR" or "" per xrWaitFrame), and each pulse's
// vibration as "type T duration D frequency F amplitude A". The hands'
// paths are the subaction paths of the first action Velmora creates, left
// then right.
struct haptic_record {
    std::vector<std::string> hands_per_frame;
    std::vector<std::string> vibrations;
};

haptic_record haptic_pulses(const std::string& dump)
{
    haptic_record pulses;
    std::vector<std::string>& frames = pulses.hands_per_frame;
    std::map<std::string, std::string> hand_of_path;
    std::istringstream lines(dump);
    std::string line;
    std::string function;
    while (std::getline(lines, line)) {
        if (line.starts_with("XrResult ")) {
            function = line.substr(9);
            if (function == "xrWaitFrame")
                frames.emplace_back();
            continue;
        }
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        const std::string value = line.substr(equals + 3);
        if (function == "xrCreateAction" && line.find("subactionPaths[") != std::string::npos &&
            hand_of_path.size() < 2)
            hand_of_path.emplace(value, hand_of_path.empty() ? "L" : "R");
        if (function != "xrApplyHapticFeedback")
            continue;
        if (line.find("subactionPath") != std::string::npos && !frames.empty())
            frames.back() += hand_of_path.count(value) ? hand_of_path[value] : "?";
        constexpr std::string_view feedback = "hapticFeedback->";
        const std::size_t field_at = line.find(feedback);
        if (field_at == std::string::npos || field_at > equals)
            continue;
        const std::string field = line.substr(field_at + feedback.size(), equals - field_at - feedback.size());
        if (field == "type")
            pulses.vibrations.emplace_back();
        if (field != "next" && !pulses.vibrations.empty())
            pulses.vibrations.back() += (pulses.vibrations.back().empty() ? "" : " ") + field + " " + value;
    }
    return pulses;
}

// The eye of view 0 in the 160 x 120 mirror: view 0 at half size, so each
// mirror pixel is the mean of a 2 x 2 block of the view.
sm::eye mirror_eye(const remote_head& head)
{
    const XrPosef& c = head.center;
    return {.position = {c.position.x - head.ipd / 2, c.position.y, c.position.z},
            .orientation = {c.orientation.x, c.orientation.y, c.orientation.z, c.orientation.w},
            .left = head.fov.angleLeft, .right = head.fov.angleRight, .up = head.fov.angleUp, .down = head.fov.angleDown,
            .width = 160, .height = 120};
}

// Where the model puts an object in the mirror: the centre of the pixels
// it surely covers, and how many those are.
spot predicted_spot(const sm::scene& scene, const sm::eye& eye, const std::string& object)
{
    const std::vector<int> seen = sm::objects_seen(scene, eye);
    const int width = static_cast<int>(eye.width);
    return spot_where(width, static_cast<int>(eye.height), [&](int x, int y) {
        const int index = seen[static_cast<std::size_t>(y * width + x)];
        return index >= 0 && scene.objects[static_cast<std::size_t>(index)].name == object;
    });
}

// How a mirror picture fits the model in one colour. A mirror pixel is the
// mean of 2 x 2 pixels of view 0, so it shows a box's colour exactly when
// all four do. The view pixels that lie on an edge (the model's rule) decide
// nothing.
struct colour_fit {
    std::size_t inside = 0;   // mirror pixels the model surely fills
    std::size_t missing = 0;  // of those, not in the colour
    std::size_t stray = 0;    // pixels in the colour where the model surely has a view pixel without it
    std::string describe() const
    {
        return std::to_string(inside) + " pixels inside, " + std::to_string(missing) + " of them missing, " +
               std::to_string(stray) + " stray";
    }
};

colour_fit fit_colour(const window_picture& picture, const sm::scene& scene, const sm::eye& mirror,
                      const sm::rgba& colour, scene_colour seen_as)
{
    sm::eye view = mirror;
    view.width *= 2;
    view.height *= 2;
    const std::vector<int> seen = sm::objects_surely_seen(scene, view);
    colour_fit fit;
    for (int y = 0; y < static_cast<int>(mirror.height); ++y) {
        for (int x = 0; x < static_cast<int>(mirror.width); ++x) {
            int sure_in = 0, sure_out = 0, background = 0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const int index = seen[static_cast<std::size_t>((2 * y + j) * static_cast<int>(view.width) + 2 * x + i)];
                    const bool in_colour = index >= 0 && scene.objects[static_cast<std::size_t>(index)].color == colour;
                    sure_in += in_colour;
                    sure_out += !in_colour && index != sm::on_an_edge;
                    background += index == -1;
                }
            }
            const bool shown = shows_colour(picture, x, y, seen_as);
            // The rays' red blended with the black background still reads
            // as theirs: half a mirror pixel of it must show, and a pixel
            // is stray only where none of its view pixels may be red.
            const bool blends = seen_as == scene_colour::aim_ray;
            if (sure_in == 4 || (blends && sure_in >= 2 && sure_in + background == 4)) {
                ++fit.inside;
                fit.missing += !shown;
            } else if (blends ? sure_out == 4 : sure_out > 0) {
                fit.stray += shown;
            }
        }
    }
    return fit;
}

// Both hands' colours and the rays' red where the model puts them, and
// nowhere else; at least `least_inside` mirror pixels of each it draws.
void expect_fits(const window_picture& picture, const sm::scene& model, const sm::eye& mirror,
                 std::size_t least_inside, const std::string& where)
{
    constexpr struct {
        const char* name;
        const sm::rgba* colour;
        scene_colour seen_as;
    } colours[] = {{"left hand", &sm::left_hand_color, scene_colour::left_hand},
                   {"right hand", &sm::right_hand_color, scene_colour::right_hand},
                   {"rays' red", &sm::ray_color, scene_colour::aim_ray}};
    for (const auto& c : colours) {
        const colour_fit fit = fit_colour(picture, model, mirror, *c.colour, c.seen_as);
        const bool drawn = std::ranges::any_of(model.objects, [&](const sm::object& o) { return o.color == *c.colour; });
        EXPECT_GE(fit.inside, drawn ? least_inside : 0) << c.name << ": " << fit.describe() << ". " << where;
        EXPECT_EQ(fit.missing, 0u) << c.name << ": " << fit.describe() << ". " << where;
        EXPECT_EQ(fit.stray, 0u) << c.name << ": " << fit.describe() << ". " << where;
    }
}

// The picture tests' tolerance for a spot: within a pixel and a half of the
// model's centre (the blit to half size blurs edges by half a pixel).
constexpr double spot_tolerance = 1.5;

remote_step hands_at(XrPosef left, XrPosef right, std::size_t frames, bool pictured = false)
{
    remote_step step;
    step.hands[0].pose = left;
    step.hands[1].pose = right;
    step.frames = frames;
    step.pictured = pictured;
    return step;
}

TEST_F(monado_remote, places_boxes_and_rays_where_the_scene_model_does)
{
    const XrPosef left{{0, 0, 0, 1}, {-0.12f, 1.5f, -0.6f}};
    const XrPosef right{xr_quaternion(sm::yaw_pitch(-40, 0)), {0.1f, 1.45f, -0.5f}};
    XrPosef left_moved = left;
    left_moved.position.x += 0.06f;
    const std::vector<remote_step> script = {hands_at(left, right, 50, true), hands_at(left_moved, right, 20, true)};
    const sm::eye eye = mirror_eye(script[0].head);
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result = run(where, script, {});
        ASSERT_EQ(result.record.later_mirrors.size(), 1u) << result.context;
        const window_picture* pictures[2] = {&result.record.mirror, &result.record.later_mirrors[0]};
        std::string where_found;
        spot left_boxes[2];
        for (int p = 0; p < 2; ++p) {
            const sm::scene scene = hands_scene(script[static_cast<std::size_t>(p)]);
            const spot found[2] = {find_colour(*pictures[p], scene_colour::left_hand),
                                   find_colour(*pictures[p], scene_colour::right_hand)};
            const spot rays[2] = {find_aim_ray(*pictures[p], found[0], found[1]),
                                  find_aim_ray(*pictures[p], found[1], found[0])};
            left_boxes[p] = found[0];
            const char* names[] = {"left hand", "right hand", "left ray", "right ray"};
            const spot seen[4] = {found[0], found[1], rays[0], rays[1]};
            const std::string saved = save_test_picture(*pictures[p],
                                                      "placement-" + name_of(where) + "-" + std::to_string(p));
            for (int o = 0; o < 4; ++o) {
                const spot expected = predicted_spot(scene, eye, names[o]);
                where_found = std::string(runtime_name(where)) + ", picture " + std::to_string(p) + ", " + names[o] +
                              ": seen " + describe(seen[o]) + ", model " + describe(expected) + saved;
                EXPECT_GE(seen[o].pixels, 2u) << where_found;
                EXPECT_GE(expected.pixels, 2u) << where_found;
                EXPECT_LE(distance(seen[o], expected), spot_tolerance) << where_found;
            }
        }
        // The move of 6 cm between the pictures, in pixels, as the model has it.
        const spot model_moved[2] = {predicted_spot(hands_scene(script[0]), eye, "left hand"),
                                     predicted_spot(hands_scene(script[1]), eye, "left hand")};
        EXPECT_NEAR(left_boxes[1].x - left_boxes[0].x, model_moved[1].x - model_moved[0].x, 1.0) << where_found;
        EXPECT_GE(model_moved[1].x - model_moved[0].x, 5.0);
    }
}

// The throttle lines of a hand ("0", "1"), or of both.
std::vector<std::string> throttle_lines(const std::vector<std::string>& lines, const std::string& hand = R"(\d)")
{
    return lines_matching(lines, "Throttle value " + hand + R"(: changed \d: .*)");
}

remote_step thumbsticks(float left, float right, std::size_t frames, bool pictured = false)
{
    remote_step step =
        hands_at({{0, 0, 0, 1}, {-0.15f, 1.4f, -0.5f}}, {{0, 0, 0, 1}, {0.15f, 1.4f, -0.5f}}, frames, pictured);
    step.hands[0].thumbstick_y = left;
    step.hands[1].thumbstick_y = right;
    return step;
}

TEST_F(monado_remote, throttle_follows_the_thumbstick)
{
    // Both thumbsticks across their range, each value held for several
    // frames at 20 Hz; a hand at 0 prints nothing.
    constexpr float sticks[][2] = {{0, 0}, {1, -1}, {-1, 1}, {-0.25f, 0}, {0, 0.5f}, {0, 0}};
    std::vector<remote_step> script;
    for (const auto& [left, right] : sticks)
        script.push_back(thumbsticks(left, right, held_frames));
    // Per hand: a change, then unchanged on every frame while it holds.
    const std::string expected[2] = {"Throttle value 0: changed 1: 1.000000\n"
                                      "Throttle value 0: changed 0: 1.000000\n"
                                      "Throttle value 0: changed 1: -1.000000\n"
                                      "Throttle value 0: changed 0: -1.000000\n"
                                      "Throttle value 0: changed 1: -0.250000\n"
                                      "Throttle value 0: changed 0: -0.250000\n",
                                      "Throttle value 1: changed 1: -1.000000\n"
                                      "Throttle value 1: changed 0: -1.000000\n"
                                      "Throttle value 1: changed 1: 1.000000\n"
                                      "Throttle value 1: changed 0: 1.000000\n"
                                      "Throttle value 1: changed 1: 0.500000\n"
                                      "Throttle value 1: changed 0: 0.500000\n"};
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result = run(where, script, {});
        for (int hand = 0; hand < 2; ++hand) {
            const std::vector<std::string> lines = throttle_lines(result.lines, std::to_string(hand));
            const std::vector<std::string> kept = collapsed(lines);
            EXPECT_EQ(joined(kept), expected[hand]) << result.context;
            // Every frame of a value but its first says unchanged.
            for (const std::string& held : kept) {
                if (held.find("changed 0") != std::string::npos) {
                    EXPECT_GE(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), held)), held_frames - 1 - frames_late)
                        << held << result.context;
                }
            }
        }
    }
}

remote_step triggers(float left, float right, std::size_t frames)
{
    remote_step step = thumbsticks(0, 0, frames);
    step.hands[0].trigger = left;
    step.hands[1].trigger = right;
    return step;
}

// Runs of one character: "..LL.." gives ".L." and the runs' lengths.
std::string runs_of(const std::string& text, std::vector<std::size_t>& lengths)
{
    std::string runs;
    for (const char c : text) {
        if (runs.empty() || runs.back() != c) {
            runs += c;
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    return runs;
}

TEST_F(monado_remote, haptics_while_the_trigger_is_past_the_threshold)
{
    // Each step's triggers (left, right) and the hands pulsed on each of its
    // frames: '.' none, 'L', 'R', or 'B' both. 0.75 is not past the threshold.
    struct trigger_step {
        float left, right;
        char pulsed;
    };
    constexpr trigger_step steps[] = {
        {0.75f, 0, '.'}, {0.76f, 0.75f, 'L'}, {0, 0.76f, 'R'}, {1, 0.9f, 'B'}, {0, 0, '.'}};
    std::vector<remote_step> script;
    std::string expected;
    for (const trigger_step& step : steps) {
        script.push_back(triggers(step.left, step.right, held_frames));
        expected += step.pulsed;
    }
    const std::string vibration = "type XR_TYPE_HAPTIC_VIBRATION duration -1 frequency 0 amplitude 0.5";
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result = run(where, script, {});
        const haptic_record pulses = haptic_pulses(result.dump);
        std::string pattern;
        std::size_t hands_pulsed = 0;
        for (const std::string& hands : pulses.hands_per_frame) {
            pattern += hands.empty() ? '.' : hands == "L" ? 'L' : hands == "R" ? 'R' : hands == "LR" ? 'B' : '!';
            hands_pulsed += hands.size();
        }
        std::vector<std::size_t> lengths;
        EXPECT_EQ(runs_of(pattern, lengths), expected) << pattern << result.context;
        // Each step's frames; the first one's begin waits for the stream.
        for (std::size_t step = 0; step < lengths.size(); ++step)
            EXPECT_GE(lengths[step], held_frames - frames_late) << "step " << step << ": " << pattern;
        // Every pulse is the same shortest vibration at half amplitude.
        EXPECT_EQ(pulses.vibrations.size(), hands_pulsed) << pattern;
        const std::set<std::string> kinds(pulses.vibrations.begin(), pulses.vibrations.end());
        EXPECT_EQ(joined({kinds.begin(), kinds.end()}), vibration + "\n") << runtime_name(where);
    }
}

// Red pixels within 1.5 pixels of the segment from `from` to `to` (points of
// the stage), seen by the eye of view 0.
std::size_t red_pixels_along(const window_picture& picture, const sm::eye& eye, const sm::vec3& from, const sm::vec3& to)
{
    const sm::image_point a = sm::project(eye, from);
    const sm::image_point b = sm::project(eye, to);
    window_picture band = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
            if (ex * ex + ey * ey > 1.5 * 1.5) {
                const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                        static_cast<std::size_t>(x)) * 3;
                band.rgb[at] = band.rgb[at + 1] = band.rgb[at + 2] = 0;
            }
        }
    }
    return find_colour(band, scene_colour::aim_ray).pixels;
}

sm::vec3 along(const XrVector3f& start, const XrVector3f& v, double seconds)
{
    return {start.x + v.x * seconds, start.y + v.y * seconds, start.z + v.z * seconds};
}

TEST_F(monado_remote, velocity_bar_along_the_controller_velocity)
{
    // Close to the eye, so that the bar of 2.5 mm covers a pixel of the
    // mirror; the ray points up and away, the velocity to the right: the bar
    // covers half a second of it, 0.15 m.
    const XrPosef right{{0.3826834f, 0, 0, 0.9238795f}, {-0.1f, 1.5f, -0.2f}};
    remote_step moving = hands_at({{0, 0, 0, 1}, {-0.3f, 1.4f, -0.6f}}, right, 20, true);
    moving.hands[1].linear_velocity = {0.3f, 0, 0};
    remote_step still = moving;
    still.hands[1].linear_velocity = {0, 0, 0};
    const std::vector<remote_step> script = {moving, still};
    const sm::eye eye = mirror_eye(moving.head);
    const XrVector3f& grip = right.position;
    const XrVector3f& v = moving.hands[1].linear_velocity;
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result = run(where, script, {"--velocities"});
        ASSERT_EQ(result.record.later_mirrors.size(), 1u) << result.context;
        const window_picture& with_velocity = result.record.mirror;
        const window_picture& without = result.record.later_mirrors[0];
        const std::string saved = save_test_picture(with_velocity, "velocity-bar-" + name_of(where));
        // The outer part of the bar, where no ray passes, and beyond its end.
        EXPECT_GE(red_pixels_along(with_velocity, eye, along(grip, v, 0.2), along(grip, v, 0.5)), 4u)
            << runtime_name(where) << saved;
        EXPECT_EQ(red_pixels_along(with_velocity, eye, along(grip, v, 0.6), along(grip, v, 0.75)), 0u)
            << runtime_name(where) << ": the bar is longer than half a second of the velocity" << saved;
        EXPECT_EQ(red_pixels_along(without, eye, along(grip, v, 0.2), along(grip, v, 0.5)), 0u)
            << runtime_name(where) << ": a bar without velocity";
        // The bar, the boxes and the rays where the model has them.
        sm::scene model = hands_scene(moving);
        model.objects.push_back(sm::velocity_bar("right velocity", model_vec(grip), model_vec(v), sm::ray_color));
        expect_fits(with_velocity, model, eye, 4, runtime_name(where) + std::string(", moving") + saved);
        expect_fits(without, hands_scene(still), eye, 4,
                    runtime_name(where) + std::string(", still") + save_test_picture(without, "velocity-none-" + name_of(where)));
    }
}

// The joints of one hand, as one call of xrLocateHandJointsEXT gave them
// to Velmora (frame_recorder.cpp writes them).
struct located_hand {
    int hand = -1;
    bool active = false;
    std::vector<XrHandJointLocationEXT> joints;
};

std::vector<located_hand> recorded_hands(const std::string& text)
{
    std::vector<located_hand> hands;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        // Between the joint calls: the frame lines, one line each.
        if (word != "hand") {
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        located_hand hand;
        std::string active_word, joints_word;
        int active = 0;
        std::size_t count = 0;
        if (!(in >> hand.hand >> active_word >> active >> joints_word >> count) || count > XR_HAND_JOINT_COUNT_EXT)
            break;
        hand.active = active != 0;
        hand.joints.assign(count, {});
        for (XrHandJointLocationEXT& joint : hand.joints) {
            unsigned long long flags = 0;
            XrPosef& pose = joint.pose;
            in >> flags >> pose.position.x >> pose.position.y >> pose.position.z >> pose.orientation.x >>
                pose.orientation.y >> pose.orientation.z >> pose.orientation.w >> joint.radius;
            joint.locationFlags = flags;
        }
        if (!in)
            break;
        hands.push_back(hand);
    }
    return hands;
}

bool same_joints(const located_hand& a, const located_hand& b)
{
    if (a.joints.size() != b.joints.size())
        return false;
    for (std::size_t j = 0; j < a.joints.size(); ++j) {
        const XrVector3f& p = a.joints[j].pose.position;
        const XrVector3f& q = b.joints[j].pose.position;
        if (std::abs(p.x - q.x) > 1e-4f || std::abs(p.y - q.y) > 1e-4f || std::abs(p.z - q.z) > 1e-4f)
            return false;
    }
    return true;
}

// The joint sets that one hand held while tracked, in order, each for at
// least `calls` calls in a row: the still hand's steps of a script.
std::vector<located_hand> held_joint_sets(const std::vector<located_hand>& record, int hand, std::size_t calls)
{
    std::vector<located_hand> held;
    located_hand current;
    std::size_t run = 0;
    for (const located_hand& located : record) {
        if (located.hand != hand)
            continue;
        if (located.active && run > 0 && same_joints(located, current)) {
            ++run;
            continue;
        }
        if (run >= calls)
            held.push_back(current);
        current = located;
        run = located.active ? 1 : 0;
    }
    if (run >= calls)
        held.push_back(current);
    return held;
}

// Hand-colour pixels beyond the box: the joints.
constexpr std::size_t joint_pixels = 10;

TEST_F(monado_remote, hand_joints_while_hand_tracking_is_active)
{
    // Both hands tracked, one open while the other is a fist, then the
    // other way round, then neither: joints drawn for the other hand, or
    // for one hand alone, show in the wrong colour or not at all.
    remote_step first = hands_at({{0, 0, 0, 1}, {-0.08f, 1.45f, -0.4f}}, {{0, 0, 0, 1}, {0.15f, 1.45f, -0.5f}},
                                 20, true);
    for (remote_hand& hand : first.hands)
        hand.hand_tracking_active = true;
    first.hands[1].curls = {1, 1, 1, 1, 1};
    remote_step second = first;
    std::swap(second.hands[0].curls, second.hands[1].curls);
    remote_step untracked = first;
    for (remote_hand& hand : untracked.hands)
        hand.hand_tracking_active = false;
    const std::vector<remote_step> script = {first, second, untracked};
    const sm::eye eye = mirror_eye(first.head);
    const spot boxes[2] = {predicted_spot(hands_scene(first), eye, "left hand"),
                           predicted_spot(hands_scene(first), eye, "right hand")};
    const char* hand_names[2] = {"left", "right"};
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result =
            run(where, script, {"-j"});
        ASSERT_EQ(result.record.later_mirrors.size(), 2u) << result.context;
        const window_picture* pictures[3] = {&result.record.mirror, &result.record.later_mirrors[0],
                                             &result.record.later_mirrors[1]};
        ASSERT_EQ(result.record.frames_at_pictures.size(), 3u) << result.context;
        // The joints Velmora had been given, and held for the last frames,
        // when each picture was taken (Velmora stopped meanwhile).
        hand_joints given[3];
        for (std::size_t p = 0; p < 2; ++p) {
            const std::vector<located_hand> record =
                recorded_hands(result.record.frames.substr(0, result.record.frames_at_pictures[p]));
            for (std::size_t h = 0; h < 2; ++h) {
                const std::vector<located_hand> held = held_joint_sets(record, static_cast<int>(h), 3);
                const auto last = std::find_if(record.rbegin(), record.rend(),
                                               [&](const located_hand& l) { return l.hand == static_cast<int>(h); });
                ASSERT_TRUE(!held.empty() && last != record.rend() && last->active && same_joints(held.back(), *last))
                    << hand_names[h] << " hand: no joints held still before picture " << p << result.context;
                given[p][h] = held.back().joints;
            }
        }
        spot found[3][2];
        std::string seen = runtime_name(where);
        for (int p = 0; p < 3; ++p) {
            const std::string saved =
                save_test_picture(*pictures[p], "joints-" + name_of(where) + "-" + std::to_string(p));
            found[p][0] = find_colour(*pictures[p], scene_colour::left_hand);
            found[p][1] = find_colour(*pictures[p], scene_colour::right_hand);
            seen += "; picture " + std::to_string(p) + ": left " + describe(found[p][0]) + ", right " +
                    describe(found[p][1]) + saved;
            // Each hand's colour where the model puts its box and the joint
            // cubes at the joints it was given, and nowhere else.
            const sm::scene model = hands_scene(script[static_cast<std::size_t>(p)], given[p]);
            const colour_fit fits[2] = {
                fit_colour(*pictures[p], model, eye, sm::left_hand_color, scene_colour::left_hand),
                fit_colour(*pictures[p], model, eye, sm::right_hand_color, scene_colour::right_hand)};
            for (int h = 0; h < 2; ++h) {
                const std::string what = std::string(hand_names[h]) + " hand: " + fits[h].describe() + " in picture " +
                                         std::to_string(p) + ". ";
                EXPECT_GE(fits[h].inside, 4u) << what << seen;
                EXPECT_EQ(fits[h].missing, 0u) << what << seen;
                EXPECT_EQ(fits[h].stray, 0u) << what << seen;
            }
        }
        for (int h = 0; h < 2; ++h) {
            EXPECT_GE(found[0][h].pixels, boxes[h].pixels + joint_pixels) << hand_names[h] << ": no joints. " << seen;
            EXPECT_GE(found[1][h].pixels, boxes[h].pixels + joint_pixels) << hand_names[h] << ": no joints. " << seen;
            EXPECT_LE(found[2][h].pixels, boxes[h].pixels + 2) << hand_names[h] << ": joints not tracked. " << seen;
            if (where == runtime::monado) {
                // Monado's joints follow the curls (each picture fits its
                // own); the scripted runtime's hands have no fingers to curl.
                located_hand open{.joints = given[0][h]}, fist{.joints = given[1][h]};
                EXPECT_FALSE(same_joints(open, fist)) << hand_names[h] << ": a fist given as the open hand. " << seen;
            }
        }
        // Neither runtime gives joint velocities here: every joint of the
        // tracked hand says so, once per view and frame.
        const std::vector<std::string> invalid = lines_matching(result.lines, R"(Joint velocities \d+ invalid)");
        EXPECT_GE(invalid.size(), 26u * 2 * 10) << seen;
        for (int joint = 0; joint < 26; ++joint) {
            EXPECT_NE(std::find(invalid.begin(), invalid.end(), "Joint velocities " + std::to_string(joint) + " invalid"),
                      invalid.end())
                << joint << " " << seen;
        }
    }
}

TEST_F(monado_remote, inactive_controller_hides_its_hand)
{
    // The thumbstick at rest first: the stream's first packet may come a
    // frame after the session is focused.
    remote_step active = thumbsticks(0.5f, 0, 16, true);
    remote_step inactive = active;
    inactive.hands[0].active = false;
    inactive.frames = 20;
    const std::vector<remote_step> script = {thumbsticks(0, 0, 4), active, inactive, active};
    for (const runtime where : {runtime::monado, runtime::scripted}) {
        const input_run result =
            run(where, script, {});
        ASSERT_EQ(result.record.later_mirrors.size(), 2u) << result.context;
        const window_picture* pictures[3] = {&result.record.mirror, &result.record.later_mirrors[0],
                                             &result.record.later_mirrors[1]};
        std::string seen = runtime_name(where);
        spot rays[3];
        for (int p = 0; p < 3; ++p) {
            const spot left = find_colour(*pictures[p], scene_colour::left_hand);
            const spot right = find_colour(*pictures[p], scene_colour::right_hand);
            rays[p] = find_colour(*pictures[p], scene_colour::aim_ray);
            seen += "; picture " + std::to_string(p) + ": left " + describe(left) + ", right " + describe(right) +
                    ", rays " + describe(rays[p]);
            EXPECT_GE(right.pixels, 3u) << seen;
            EXPECT_EQ(left.pixels > 0, p != 1) << seen;
            expect_fits(*pictures[p], hands_scene(script[static_cast<std::size_t>(p) + 1]), mirror_eye(active.head), 4,
                        "picture " + std::to_string(p) + ", " + seen +
                            save_test_picture(*pictures[p], "inactive-" + name_of(where) + "-" + std::to_string(p)));
        }
        // Only the right hand's ray while the left is inactive.
        EXPECT_LT(rays[1].pixels, rays[0].pixels) << seen;
        EXPECT_GT(rays[1].x, rays[0].x) << seen;

        // The throttle stops while the controller is inactive and comes back
        // with it. Both runtimes say unchanged on the first frame of a value
        // after an inactive state (of 0), see runtime/README.md: the
        // one change is the first line.
        const std::vector<std::string> throttle = throttle_lines(result.lines);
        EXPECT_EQ(joined(collapsed(throttle)), "Throttle value 0: changed 1: 0.500000\n"
                                               "Throttle value 0: changed 0: 0.500000\n")
            << result.context;
        const std::size_t frames = haptic_pulses(result.dump).hands_per_frame.size();
        EXPECT_LT(throttle.size() + 15, frames) << "throttle lines while the controller was inactive" << result.context;
        EXPECT_GE(throttle.size(), 25u) << result.context;
        // No event for the controller going or coming back: the interaction
        // profiles are bound once, at the first frames of the session.
        auto streaming = result.lines.begin();
        for (int seen_lines = 0; streaming != result.lines.end() && seen_lines < 5; ++streaming)
            seen_lines += streaming->starts_with("Throttle value");
        const std::vector<std::string> later_events =
            lines_matching(std::vector<std::string>(streaming, result.lines.end()), "(EVENT|Event).*");
        EXPECT_EQ(joined(lines_matching(later_events, "(?!EVENT: app->oxr.session app->oxr.state changed).*")), "")
            << result.context;
        EXPECT_GE(lines_matching(result.lines, "Event: Interaction profile changed for 0: " + std::string(index_profile)).size(),
                  1u) << result.context;
        EXPECT_EQ(joined(lines_matching(result.lines, ".*(valid but not aim|[Ff]ailed).*")), "") << result.context;
    }
}

}  // namespace
