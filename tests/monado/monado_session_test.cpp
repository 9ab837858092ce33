// Velmora's sessions on Monado, a real OpenXR runtime: clients run against
// monado-service (null compositor, simulated HMD and controllers), which the
// tests start and stop by its process id.
#include "child_process.h"
#include "line_match.h"
#include "mirror_scene.h"
#include "monado_report.h"
#include "monado_service.h"
#include "picture_folder.h"
#include "session_run.h"
#include "session_story.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <tuple>

namespace {

class monado_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(start_monado(service, simulated_controllers::simple, error)) << error;
    }

    void TearDown() override
    {
        child_exit how;
        const bool was_running = stop_monado(service, how);
        EXPECT_TRUE(was_running) << "monado-service ended during the test (" << describe(how) << "):\n"
                                 << read_text_file(service.log_path);
        std::remove(service.log_path.c_str());
    }

    monado_service service;
};

// The pipeline itself (root, display, service, loader) with Khronos hello_xr
// on Vulkan: a session reaches the focused state, and a key press on its
// terminal ends it.
TEST_F(monado_test, hello_xr_runs_a_session)
{
    const std::string out_path = service.runtime_dir + ".hello_xr";
    child_launch launch{
        .argv = {"stdbuf", "-oL", "hello_xr", "-g", "Vulkan2"},
        .environment = monado_client_environment(service),
        .stdout_path = out_path,
        .stderr_path = out_path,
        .stdin_pipe = true,
    };
    child_process hello_xr;
    std::string error;
    ASSERT_TRUE(start_child(launch, hello_xr, error)) << error;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    child_exit how;
    bool focused = false;
    while (!focused && std::chrono::steady_clock::now() < deadline &&
           !wait_for_child(hello_xr, std::chrono::milliseconds(0), how)) {
        focused = read_text_file(out_path).find("->XR_SESSION_STATE_FOCUSED") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    write_to_child(hello_xr, "\n");
    const bool ended = wait_for_child(hello_xr, std::chrono::seconds(20), how);
    if (!ended)
        how = stop_child(hello_xr, std::chrono::seconds(2));
    const std::string out = read_text_file(out_path);
    std::remove(out_path.c_str());

    EXPECT_TRUE(focused) << out;
    EXPECT_TRUE(ended) << out;
    EXPECT_TRUE(how.exited && how.status == 0) << describe(how) << "\n" << out;
}

// How a run on Monado ends.
enum class outcome {
    session_to_the_end,   // the user ends a focused session; cleanup, status 0
    end_frame_rejected,   // Monado rejects the blend mode at the first frame; cleanup, status 0
    play_space_rejected,  // Monado cannot make the play space; status 1 at start-up
};

constexpr const char* opaque = "XR_ENVIRONMENT_BLEND_MODE_OPAQUE";

// A call that the core validation layer rejects, so that start-up fails there.
struct layer_rejection {
    const char* command;    // the command of every VALID_ERROR line
    const char* last_line;  // Velmora's failure line, its last
};

struct session_case {
    const char* name;
    std::vector<std::string> args;
    simulated_controllers controllers = simulated_controllers::simple;
    session_ending ending = session_ending::escape;
    outcome result = outcome::session_to_the_end;
    const char* blend_mode = opaque;     // the mode of "Using blend mode: %s"
    bool mirror_shows_the_scene = true;  // false in pose-test mode, which does not mirror
    // Pictures of the mirror 20 frames apart: in the view's play space the
    // hands cross the picture as Monado's simulated head sways.
    bool hands_move = false;
    std::optional<layer_rejection> under_validation;
};

void PrintTo(const session_case& c, std::ostream* os)
{
    *os << c.name;
}

// The layer (OpenXR 1.1.47) does not know XR_MNDX_xdev_space, which is not
// in its registry, and rejects the extension's record in the system
// properties' next chain.
constexpr layer_rejection xdev_space_unknown_to_layer{
    "xrGetSystemProperties", "Failed to get System properties [XR_ERROR_VALIDATION_FAILURE]"};

// Grouped by controllers: the cases of one kind share one service.
const session_case session_cases[] = {
    {.name = "defaults"},
    {.name = "defaults_closed_window", .ending = session_ending::window_close},
    {.name = "moving_cube_and_floor", .args = {"-c", "horizontal", "--floor"}},
    {.name = "pose_test", .args = {"-t"}, .mirror_shows_the_scene = false},
    {.name = "device_spaces", .args = {"-x"}, .under_validation = xdev_space_unknown_to_layer},
    {.name = "velocities", .args = {"--velocities", "-j"}},
    {.name = "busy_loops", .args = {"-l", "100"}},
    {.name = "blend_opaque", .args = {"-b", "XR_ENVIRONMENT_BLEND_MODE_OPAQUE"}},
    {.name = "blend_additive", .args = {"-b", "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"},
     .ending = session_ending::by_itself, .result = outcome::end_frame_rejected,
     .blend_mode = "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", .mirror_shows_the_scene = false},
    {.name = "blend_alpha", .args = {"-b", "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"},
     .ending = session_ending::by_itself, .result = outcome::end_frame_rejected,
     .blend_mode = "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", .mirror_shows_the_scene = false},
    {.name = "space_local", .args = {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL"}},
    {.name = "space_view", .args = {"-s", "XR_REFERENCE_SPACE_TYPE_VIEW"}, .hands_move = true},
    // The type belongs to an extension that is not enabled: Monado says it
    // lacks the space, the layer that the value is invalid here.
    {.name = "space_monado_lacks", .args = {"-s", "XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO"},
     .ending = session_ending::by_itself, .result = outcome::play_space_rejected, .mirror_shows_the_scene = false,
     .under_validation = layer_rejection{"xrCreateReferenceSpace",
                                         "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]"}},
    // Velmora suggests no profile of these controllers: Monado binds them
    // through the simple controller's, whose poses move the hands.
    {.name = "wmr_controllers", .args = {"-s", "XR_REFERENCE_SPACE_TYPE_VIEW"},
     .controllers = simulated_controllers::wmr, .hands_move = true},
    {.name = "wmr_device_spaces", .args = {"-x"}, .controllers = simulated_controllers::wmr,
     .ending = session_ending::window_close, .under_validation = xdev_space_unknown_to_layer},
    // Devices without a space: listed, never drawn.
    {.name = "ml2_device_spaces", .args = {"-x"}, .controllers = simulated_controllers::ml2,
     .under_validation = xdev_space_unknown_to_layer},
    {.name = "ml2_controllers", .controllers = simulated_controllers::ml2, .ending = session_ending::window_close},
};

// What a hand's box, its ray or the cube covers in the 160 x 120 mirror at
// the least; how far (in pixels) a hand goes in three seconds at the least, and
// the spinning cube's centre at the most.
constexpr std::size_t minimum_spot_pixels = 3;
constexpr double minimum_move = 3.0;
constexpr double still_cube_move = 1.5;

// The extension report: its count line (after the option echo lines) and
// that many extension lines, Velmora's own among them.
void check_extension_report(const std::vector<std::string>& lines, const std::string& context)
{
    std::size_t first = 0;
    while (first < lines.size() && lines[first].starts_with("ARG: "))
        ++first;
    ASSERT_LT(first, lines.size()) << context;
    int listed = 0;
    ASSERT_EQ(std::sscanf(lines[first].c_str(), "Runtime supports %d extensions", &listed), 1) << context;
    const auto begin = lines.begin() + static_cast<long>(first) + 1;
    const std::vector<std::string> extension_lines(begin, begin + std::min<long>(listed, lines.end() - begin));
    EXPECT_EQ(lines_matching(extension_lines, R"(\t[A-Za-z0-9_]+ v[0-9]+)").size(), static_cast<std::size_t>(listed))
        << context;
    for (const std::string& registry_line : monado_registry_extension_lines())
        EXPECT_EQ(lines_matching(extension_lines, registry_line).size(), 1u) << registry_line << context;
}

// What the layer wrote: that it ran, and its errors (VALID_ERROR lines).
std::vector<std::string> validation_errors(const std::string& findings)
{
    EXPECT_NE(findings.find("Core Validation Layer is initialized"), std::string::npos)
        << "the layer did not run:\n" << findings;
    return lines_matching(split_lines(findings), ".*VALID_ERROR.*");
}

// Saves a picture for a person to look at; says where.
std::string saved_for_a_look(const window_picture& picture, const std::string& name)
{
    return save_test_picture(picture, "mirror-" + name);
}

// What the test finds of the scene in one picture of the mirror.
struct mirror_spots {
    spot cube;
    spot hands[2];  // left, right
    spot rays[2];
};

mirror_spots find_mirror_spots(const window_picture& picture)
{
    mirror_spots found{.cube = find_colour(picture, scene_colour::spinning_cube),
                       .hands = {find_colour(picture, scene_colour::left_hand),
                                 find_colour(picture, scene_colour::right_hand)}};
    for (int hand = 0; hand < 2; ++hand)
        found.rays[hand] = find_aim_ray(picture, found.hands[hand], found.hands[1 - hand]);
    return found;
}

// Each hand's box and its aim ray are in every picture of the mirror, and
// elsewhere in a later one than in the first. The play space is the view,
// so the scene stands still before the eyes however the simulated head
// sways (the spinning cube ahead shows it), while the hands, which stay
// where they are in the room, cross the picture. The head's sway is a sum
// of slow sines that can come back to nearly where it was after a second,
// so the farthest a hand has gone in the pictures of three seconds counts.
void check_hands_move(const session_record& record, const std::string& name)
{
    ASSERT_FALSE(record.later_mirrors.empty());
    std::vector<mirror_spots> found = {find_mirror_spots(record.mirror)};
    std::string pictures_saved = saved_for_a_look(record.mirror, name + "-0");
    for (const window_picture& picture : record.later_mirrors) {
        pictures_saved += saved_for_a_look(picture, name + "-" + std::to_string(found.size()));
        found.push_back(find_mirror_spots(picture));
    }
    const mirror_spots& first = found.front();
    EXPECT_GE(first.cube.pixels, minimum_spot_pixels) << pictures_saved;
    const char* hand_names[] = {"left", "right"};
    for (int hand = 0; hand < 2; ++hand) {
        std::string where = std::string(hand_names[hand]) + " hand:";
        double box_moved = 0;
        double ray_moved = 0;
        for (const mirror_spots& spots : found) {
            where += (&spots == &first ? " box " : "; then box ") + describe(spots.hands[hand]) + ", ray " +
                     describe(spots.rays[hand]) + ", cube " + describe(spots.cube);
            box_moved = std::max(box_moved, distance(first.hands[hand], spots.hands[hand]));
            ray_moved = std::max(ray_moved, distance(first.rays[hand], spots.rays[hand]));
        }
        where += " " + pictures_saved;
        for (const mirror_spots& spots : found) {
            EXPECT_GE(spots.hands[hand].pixels, minimum_spot_pixels) << where;
            EXPECT_GE(spots.rays[hand].pixels, minimum_spot_pixels) << where;
            EXPECT_LE(distance(first.cube, spots.cube), still_cube_move) << where;
        }
        EXPECT_GE(box_moved, minimum_move) << where;
        EXPECT_GE(ray_moved, minimum_move) << where;
    }
}

void check_session(const session_case& c, const session_record& record, const std::vector<std::string>& lines,
                   const std::string& context)
{
    EXPECT_EQ(joined(lines_matching(lines, story_pattern)),
              joined(session_story(c.result == outcome::session_to_the_end)))
        << context;
    EXPECT_EQ(lines.back(), "Cleaned up!") << context;

    const std::string trouble = joined(lines_matching(lines, trouble_pattern));
    if (c.result == outcome::end_frame_rejected) {
        EXPECT_EQ(trouble, "failed to end frame! [XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED]\n") << context;
        return;
    }
    EXPECT_EQ(trouble, "") << context;

    // Every interaction-profile event names the simple controller for both hands.
    const std::vector<std::string> profile_event = {
        exact("EVENT: interaction profile changed!"),
        exact("Event: Interaction profile changed for 0: /interaction_profiles/khr/simple_controller"),
        exact("Event: Interaction profile changed for 1: /interaction_profiles/khr/simple_controller"),
    };
    EXPECT_EQ(find_block(lines, profile_event), "") << context;
    EXPECT_EQ(lines_matching(lines, "Event: Interaction profile changed for .*").size(),
              2 * lines_matching(lines, profile_event[0]).size())
        << context;

    const bool xdev_space = std::ranges::find(c.args, "-x") != c.args.end();
    if (xdev_space) {
        EXPECT_EQ(find_block(lines, monado_device_lines(c.controllers)), "") << context;
    } else {
        EXPECT_EQ(joined(lines_matching(lines, "(xdev list|enumerated|\tnew xdev).*")), "") << context;
    }

    // Frames reached the mirror window: more than a cleared background.
    EXPECT_TRUE(record.mirror.taken) << context;
    EXPECT_EQ(record.mirror.width, 160);
    EXPECT_EQ(record.mirror.height, 120);
    if (!c.mirror_shows_the_scene)
        return;
    if (record.mirror.distinct_colours < 8) {
        ADD_FAILURE() << "the mirror window shows " << record.mirror.distinct_colours << " colours, not the scene"
                      << saved_for_a_look(record.mirror, c.name);
    }
    if (xdev_space) {
        // A yellow cube at every device with a space; the ML2 controllers have none.
        const bool device_cubes = c.controllers != simulated_controllers::ml2;
        const spot yellow = find_colour(record.mirror, scene_colour::device_cube);
        EXPECT_EQ(yellow.pixels > 0, device_cubes)
            << "device cubes: " << describe(yellow) << saved_for_a_look(record.mirror, c.name);
    }
    if (c.hands_move)
        check_hands_move(record, c.name);
}

// Each case runs plain and once more under the Khronos core validation
// layer, which writes its findings to a file. The runs share a service as
// long as they want the same controllers: one start per kind, which keeps
// the suite's time in bounds.
class velmora_on_monado : public ::testing::TestWithParam<std::tuple<session_case, bool>> {
protected:
    static void TearDownTestSuite() { stop_shared_service(); }

    void SetUp() override
    {
        const simulated_controllers wanted = std::get<0>(GetParam()).controllers;
        if (running_controllers == wanted)
            return;
        stop_shared_service();
        std::string error;
        ASSERT_TRUE(start_monado(service, wanted, error)) << error;
        running_controllers = wanted;
    }

    // The service must outlive every run; one that ended is started anew
    // for the next test.
    void TearDown() override
    {
        child_exit how;
        if (running_controllers && wait_for_child(service.process, std::chrono::milliseconds(0), how)) {
            ADD_FAILURE() << "monado-service ended during the test (" << describe(how) << "):\n"
                          << read_text_file(service.log_path);
            stop_shared_service();
        }
    }

    static void stop_shared_service()
    {
        if (!running_controllers)
            return;
        child_exit how;
        stop_monado(service, how);
        std::remove(service.log_path.c_str());
        running_controllers.reset();
    }

    static inline monado_service service;
    static inline std::optional<simulated_controllers> running_controllers;
};

TEST_P(velmora_on_monado, runs_its_session)
{
    const session_case& c = std::get<0>(GetParam());
    const bool validated = std::get<1>(GetParam());
    // The service's directory outlives the run: no findings of an earlier one.
    const std::string validation_path = service.runtime_dir + "/core_validation.txt";
    std::remove(validation_path.c_str());
    session_request request{.args = c.args, .ending = c.ending};
    if (c.hands_move)
        request.later_pictures_after = {20, 20, 20};  // a second apart at 20 Hz
    if (validated) {
        request.environment = {"XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation",
                               "XR_CORE_VALIDATION_EXPORT_TYPE=text",
                               "XR_CORE_VALIDATION_FILE_NAME=" + validation_path};
    }
    const session_record record = run_velmora_session(service, request);
    const std::vector<std::string> lines = split_lines(record.out);
    const std::string context = "\n--- stdout:\n" + record.out + "--- stderr:\n" + record.err;
    ASSERT_FALSE(lines.empty()) << context;
    EXPECT_EQ(record.out.find("VALID_ERROR"), std::string::npos) << context;
    EXPECT_EQ(record.err.find("VALID_ERROR"), std::string::npos) << context;
    EXPECT_TRUE(record.ended_in_time) << "killed after the time limit" << context;
    check_extension_report(lines, context);

    if (validated && c.under_validation) {
        const std::vector<std::string> errors = validation_errors(read_text_file(validation_path));
        EXPECT_FALSE(errors.empty());
        for (const std::string& error : errors)
            EXPECT_NE(error.find(std::string("| ") + c.under_validation->command + "]"), std::string::npos) << error;
        EXPECT_TRUE(record.exit.exited && record.exit.status == 1) << describe(record.exit) << context;
        EXPECT_EQ(lines.back(), c.under_validation->last_line) << context;
        return;
    }
    if (validated) {
        EXPECT_EQ(joined(validation_errors(read_text_file(validation_path))), "");
    }

    EXPECT_EQ(record.problem, "") << context;
    const int status = c.result == outcome::play_space_rejected ? 1 : 0;
    EXPECT_TRUE(record.exit.exited && record.exit.status == status) << describe(record.exit) << context;

    std::vector<std::string> report = report_up_to_reference_spaces(std::ranges::find(c.args, "-x") != c.args.end(),
                                                                    c.blend_mode);
    if (c.result == outcome::play_space_rejected) {
        const std::string failure = "Failed to create play space! [XR_ERROR_REFERENCE_SPACE_UNSUPPORTED]";
        report.push_back(exact(failure));
        EXPECT_EQ(find_block(lines, report), "") << context;
        EXPECT_EQ(lines.back(), failure) << context;
        return;
    }
    const std::vector<std::string> rest = report_after_reference_spaces();
    report.insert(report.end(), rest.begin(), rest.end());
    EXPECT_EQ(find_block(lines, report), "") << context;
    check_session(c, record, lines, context);
}

INSTANTIATE_TEST_SUITE_P(options, velmora_on_monado,
                         ::testing::Combine(::testing::ValuesIn(session_cases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_validated" : "");
                         });

}  // namespace
