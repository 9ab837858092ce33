// Velmora's sessions on Monado, a real OpenXR runtime: each test starts its
// own monado-service (null compositor, simulated HMD and controllers), runs
// a client against it and stops the service by its process id.
#include "child_process.h"
#include "line_match.h"
#include "monado_report.h"
#include "monado_service.h"
#include "session_run.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class monado_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(start_monado(service, error)) << error;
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
    child_spec spec{
        .argv = {"stdbuf", "-oL", "hello_xr", "-g", "Vulkan2"},
        .environment = monado_client_environment(service),
        .stdout_path = out_path,
        .stderr_path = out_path,
        .stdin_pipe = true,
    };
    child_process hello_xr;
    std::string error;
    ASSERT_TRUE(start_child(spec, hello_xr, error)) << error;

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

struct session_case {
    const char* name;
    std::vector<std::string> args;
    session_ending ending;
    outcome result;
    const char* blend_mode;      // the mode of "Using blend mode: %s"
    bool mirror_shows_the_scene;  // false in pose-test mode, which does not mirror
};

void PrintTo(const session_case& c, std::ostream* os)
{
    *os << c.name;
}

const session_case session_cases[] = {
    {"defaults", {}, session_ending::escape, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"defaults_closed_window", {}, session_ending::window_close, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"moving_cube_and_floor", {"-c", "horizontal", "--floor"}, session_ending::escape,
     outcome::session_to_the_end, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"pose_test", {"-t"}, session_ending::escape, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", false},
    {"device_spaces", {"-x"}, session_ending::escape, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"velocities", {"--velocities", "-j"}, session_ending::escape, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"busy_loops", {"-l", "100"}, session_ending::escape, outcome::session_to_the_end,
     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"blend_opaque", {"-b", "XR_ENVIRONMENT_BLEND_MODE_OPAQUE"}, session_ending::escape,
     outcome::session_to_the_end, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"blend_additive", {"-b", "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"}, session_ending::by_itself,
     outcome::end_frame_rejected, "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", false},
    {"blend_alpha", {"-b", "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"}, session_ending::by_itself,
     outcome::end_frame_rejected, "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", false},
    {"space_local", {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL"}, session_ending::escape,
     outcome::session_to_the_end, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"space_view", {"-s", "XR_REFERENCE_SPACE_TYPE_VIEW"}, session_ending::escape,
     outcome::session_to_the_end, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", true},
    {"space_monado_lacks", {"-s", "XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO"}, session_ending::by_itself,
     outcome::play_space_rejected, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", false},
};

// The session's story: its state changes and the lines about beginning,
// exit requests and the cleanup, in order.
constexpr const char* story_pattern =
    R"(EVENT: app->oxr\.session app->oxr\.state changed from \d+ to \d+|Session started!|Requesting exit\.\.\.|Cleaned up!)";

std::vector<std::string> expected_story(outcome result)
{
    const std::vector<std::string> begun = {
        "EVENT: app->oxr.session app->oxr.state changed from 0 to 1",
        "EVENT: app->oxr.session app->oxr.state changed from 1 to 2",
        "Session started!",
    };
    std::vector<std::string> story = begun;
    if (result == outcome::session_to_the_end) {
        story.insert(story.end(), {
            "EVENT: app->oxr.session app->oxr.state changed from 2 to 3",
            "EVENT: app->oxr.session app->oxr.state changed from 3 to 4",
            "EVENT: app->oxr.session app->oxr.state changed from 4 to 5",
            "Requesting exit...",
            "EVENT: app->oxr.session app->oxr.state changed from 5 to 4",
            "EVENT: app->oxr.session app->oxr.state changed from 4 to 3",
            "EVENT: app->oxr.session app->oxr.state changed from 3 to 6",
            "EVENT: app->oxr.session app->oxr.state changed from 6 to 1",
            "EVENT: app->oxr.session app->oxr.state changed from 1 to 8",
        });
    }
    story.push_back("Cleaned up!");
    return story;
}

// Lines that no run on Monado should print (its rejections are expected
// only where a case says so, and are checked there).
constexpr const char* trouble_pattern =
    R"(.*([Ff]ailed|not successful|Could not|timed out|Not submitting|Unhandled event|events data lost|is required).*)";

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class velmora_on_monado : public monado_test, public ::testing::WithParamInterface<session_case> {};

TEST_P(velmora_on_monado, runs_its_session)
{
    const session_case& c = GetParam();
    const session_record record = run_velmora_session(service, {.args = c.args, .ending = c.ending});
    const std::vector<std::string> lines = split_lines(record.out);
    const std::string context = "\n--- stdout:\n" + record.out + "--- stderr:\n" + record.err;

    EXPECT_EQ(record.problem, "") << context;
    EXPECT_TRUE(record.ended_in_time) << "killed after the time limit" << context;
    const int status = c.result == outcome::play_space_rejected ? 1 : 0;
    EXPECT_TRUE(record.exit.exited && record.exit.status == status) << describe(record.exit) << context;

    // Option echo lines come first, then the runtime's extensions.
    std::size_t first_report_line = 0;
    while (first_report_line < lines.size() && lines[first_report_line].starts_with("ARG: "))
        ++first_report_line;
    ASSERT_LT(first_report_line, lines.size()) << context;
    int listed = 0;
    ASSERT_EQ(std::sscanf(lines[first_report_line].c_str(), "Runtime supports %d extensions", &listed), 1)
        << context;
    const std::vector<std::string> extension_lines(
        lines.begin() + static_cast<long>(first_report_line) + 1,
        lines.begin() + static_cast<long>(std::min(lines.size(), first_report_line + 1 + listed)));
    EXPECT_EQ(lines_matching(extension_lines, R"(\t[A-Za-z0-9_]+ v[0-9]+)").size(), static_cast<std::size_t>(listed))
        << context;
    for (const std::string& registry_line : monado_registry_extension_lines())
        EXPECT_EQ(lines_matching(extension_lines, registry_line).size(), 1u) << registry_line << context;

    const bool xdev_space = std::find(c.args.begin(), c.args.end(), "-x") != c.args.end();
    std::vector<std::string> report = report_up_to_reference_spaces(xdev_space, c.blend_mode);
    if (c.result == outcome::play_space_rejected) {
        report.push_back(exact("Failed to create play space! [XR_ERROR_REFERENCE_SPACE_UNSUPPORTED]"));
        EXPECT_EQ(find_block(lines, report), "") << context;
        EXPECT_EQ(lines.back(), "Failed to create play space! [XR_ERROR_REFERENCE_SPACE_UNSUPPORTED]") << context;
        return;
    }
    const std::vector<std::string> rest = report_after_reference_spaces();
    report.insert(report.end(), rest.begin(), rest.end());
    EXPECT_EQ(find_block(lines, report), "") << context;

    EXPECT_EQ(joined(lines_matching(lines, story_pattern)), joined(expected_story(c.result))) << context;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Cleaned up!") << context;

    std::vector<std::string> trouble = lines_matching(lines, trouble_pattern);
    if (c.result == outcome::end_frame_rejected) {
        EXPECT_EQ(joined(trouble), "failed to end frame! [XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED]\n") << context;
        return;
    }
    EXPECT_EQ(joined(trouble), "") << context;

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

    if (xdev_space) {
        EXPECT_EQ(find_block(lines, monado_device_lines()), "") << context;
    } else {
        EXPECT_TRUE(lines_matching(lines, "(xdev list|enumerated|\tnew xdev).*").empty()) << context;
    }

    // Frames reached the mirror window: more than a cleared background.
    EXPECT_TRUE(record.mirror.taken) << context;
    EXPECT_EQ(record.mirror.width, 160);
    EXPECT_EQ(record.mirror.height, 120);
    if (c.mirror_shows_the_scene && record.mirror.distinct_colours < 8) {
        const std::string path = std::string("/tmp/velmora-mirror-") + c.name + ".ppm";
        save_picture(record.mirror, path);
        ADD_FAILURE() << "the mirror window shows " << record.mirror.distinct_colours
                      << " colours, not the scene (picture in the root at " << path << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(options, velmora_on_monado, ::testing::ValuesIn(session_cases),
                         [](const ::testing::TestParamInfo<session_case>& info) { return info.param.name; });

}  // namespace
