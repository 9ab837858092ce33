// Velmora's sessions on Monado, a real OpenXR runtime: each test starts its
// own monado-service (null compositor, simulated HMD and controllers), runs
// a client against it and stops the service by its process id.
#include "child_process.h"
#include "line_match.h"
#include "monado_report.h"
#include "monado_service.h"
#include "session_run.h"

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

// A call that the core validation layer rejects, so that start-up fails there.
struct layer_rejection {
    const char* command;    // the command of every VALID_ERROR line
    const char* last_line;  // Velmora's failure line, its last
};

struct session_case {
    const char* name;
    std::vector<std::string> args;
    session_ending ending;
    outcome result;
    const char* blend_mode;       // the mode of "Using blend mode: %s"
    bool mirror_shows_the_scene;  // false in pose-test mode, which does not mirror
    std::optional<layer_rejection> under_validation;
};

void PrintTo(const session_case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char* opaque = "XR_ENVIRONMENT_BLEND_MODE_OPAQUE";

const session_case session_cases[] = {
    {"defaults", {}, session_ending::escape, outcome::session_to_the_end, opaque, true, {}},
    {"defaults_closed_window", {}, session_ending::window_close, outcome::session_to_the_end, opaque, true, {}},
    {"moving_cube_and_floor", {"-c", "horizontal", "--floor"}, session_ending::escape,
     outcome::session_to_the_end, opaque, true, {}},
    {"pose_test", {"-t"}, session_ending::escape, outcome::session_to_the_end, opaque, false, {}},
    // The layer (OpenXR 1.1.47) does not know XR_MNDX_xdev_space, which is
    // not in its registry, and rejects the extension's record in the system
    // properties' next chain.
    {"device_spaces", {"-x"}, session_ending::escape, outcome::session_to_the_end, opaque, true,
     layer_rejection{"xrGetSystemProperties", "Failed to get System properties [XR_ERROR_VALIDATION_FAILURE]"}},
    {"velocities", {"--velocities", "-j"}, session_ending::escape, outcome::session_to_the_end, opaque, true, {}},
    {"busy_loops", {"-l", "100"}, session_ending::escape, outcome::session_to_the_end, opaque, true, {}},
    {"blend_opaque", {"-b", "XR_ENVIRONMENT_BLEND_MODE_OPAQUE"}, session_ending::escape,
     outcome::session_to_the_end, opaque, true, {}},
    {"blend_additive", {"-b", "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"}, session_ending::by_itself,
     outcome::end_frame_rejected, "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", false, {}},
    {"blend_alpha", {"-b", "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"}, session_ending::by_itself,
     outcome::end_frame_rejected, "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", false, {}},
    {"space_local", {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL"}, session_ending::escape,
     outcome::session_to_the_end, opaque, true, {}},
    {"space_view", {"-s", "XR_REFERENCE_SPACE_TYPE_VIEW"}, session_ending::escape,
     outcome::session_to_the_end, opaque, true, {}},
    // The type belongs to an extension that is not enabled: Monado says it
    // lacks the space, the layer that the value is invalid here.
    {"space_monado_lacks", {"-s", "XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO"}, session_ending::by_itself,
     outcome::play_space_rejected, opaque, false,
     layer_rejection{"xrCreateReferenceSpace", "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]"}},
};

// The session's story: its state changes and the lines about beginning,
// exit requests and the cleanup, in order.
constexpr const char* story_pattern =
    R"(EVENT: app->oxr\.session app->oxr\.state changed from \d+ to \d+|Session started!|Requesting exit\.\.\.|Cleaned up!)";

std::vector<std::string> expected_story(outcome result)
{
    std::vector<std::string> story = {
        "EVENT: app->oxr.session app->oxr.state changed from 0 to 1",
        "EVENT: app->oxr.session app->oxr.state changed from 1 to 2",
        "Session started!",
    };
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

void check_session(const session_case& c, const session_record& record, const std::vector<std::string>& lines,
                   const std::string& context)
{
    EXPECT_EQ(joined(lines_matching(lines, story_pattern)), joined(expected_story(c.result))) << context;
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
        EXPECT_EQ(find_block(lines, monado_device_lines()), "") << context;
    } else {
        EXPECT_EQ(joined(lines_matching(lines, "(xdev list|enumerated|\tnew xdev).*")), "") << context;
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

// Each case runs plain and once more under the Khronos core validation
// layer, which writes its findings to a file.
class velmora_on_monado : public monado_test,
                          public ::testing::WithParamInterface<std::tuple<session_case, bool>> {};

TEST_P(velmora_on_monado, runs_its_session)
{
    const session_case& c = std::get<0>(GetParam());
    const bool validated = std::get<1>(GetParam());
    const std::string validation_path = service.runtime_dir + "/core_validation.txt";
    session_request request{.args = c.args, .ending = c.ending};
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
