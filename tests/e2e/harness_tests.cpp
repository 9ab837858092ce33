// The harness proved on the tests' own minimal client and on plain programs.
#include "harness.h"

#include <filesystem>
#include <fstream>

namespace {

// The expected states climb from IDLE to FOCUSED and come back down to EXITING. The comparison
// covers the whole output, so a state too many, missing or out of order fails too. The two frames
// asked for must show both in the client's last line and as two xrEndFrame calls in the log.
TEST(harness, runs_a_whole_session_through_the_loader) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(), .args = {"--frames", "2"}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, {"state: IDLE", "state: READY", "state: SYNCHRONIZED", "state: VISIBLE",
                                              "state: FOCUSED", "state: VISIBLE", "state: SYNCHRONIZED",
                                              "state: STOPPING", "state: IDLE", "state: EXITING", "frames: 2"}));
    EXPECT_EQ(result.calls("xrEndFrame").size(), 2u);
    EXPECT_EQ(result.calls("xrRequestExitSession").size(), 1u);
    // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
    // reached while the list is empty.
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

TEST(harness, hands_the_scenario_to_the_runtime) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                       .args = {"--no-exit-request"},
                                       .scenario = e2e::json{{"end_after_frames", 4}}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    // The client was given no --frames and told not to request the exit, so this 4 comes from
    // end_after_frames in the scenario.
    EXPECT_EQ(result.out_lines().back(), "frames: 4");
}

TEST(harness, hands_faults_from_the_environment_to_the_runtime) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                       .fault = "xrCreateSession=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_EQ(result.exit_status, 1);
    // In OpenXR, XR_ERROR_RUNTIME_FAILURE has the value -2, so the line shows that the named
    // result reached the client.
    EXPECT_TRUE(e2e::lines_match(result.out, {"FAILED xrCreateSession: -2"}));
}

TEST(harness, ends_a_program_that_outlives_its_time_limit) {
    auto started = std::chrono::steady_clock::now();
    e2e::run_result result = e2e::run({.binary = "/bin/sleep", .args = {"30"}, .time_limit = std::chrono::milliseconds(300)});
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    // Left alone, the program would sleep for 30 s. Finishing within 5 s proves the run did not
    // wait for it, with slack above the 300 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Whether the process runs (a zombie, ended but not yet reaped, does not).
bool runs(pid_t pid) {
    // The line looks like "123 (sleep) S 1 ...". The name may itself hold spaces and parentheses,
    // so the state letter is taken after the last ") ". Once a process is gone its file does not
    // open, getline fails and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos) return false;
    return line[line.rfind(") ") + 2] != 'Z';
}

// What a program leaves running is ended with its run: a plain background
// process, one in a session of its own, a job of a shell with job control
// (the last two escape the kill of the run's process group); at the time
// limit, and when the program ends by itself.
TEST(harness, ends_what_a_program_left_running_on_every_path) {
    // $! gives the pid of the latest background job. setsid must come before set -m: with job
    // control on, the job would lead its own process group, setsid would fork, and the printed pid
    // would be that of the short-lived parent instead of the sleep.
    const char* leave = "sleep 600 & echo $!; setsid sleep 600 & echo $!; set -m; sleep 600 & echo $!";
    struct ending {
        const char* how;
        std::string then;
        std::chrono::milliseconds limit;
    };
    for (const ending& c : {ending{"by itself", "", std::chrono::milliseconds(20000)},
                            ending{"at the time limit", "; exec sleep 30", std::chrono::milliseconds(1000)}}) {
        auto started = std::chrono::steady_clock::now();
        e2e::run_result result = e2e::run({.binary = "/bin/bash", .args = {"-c", leave + c.then}, .time_limit = c.limit});
        // A run that ends by itself but waits for its 20 s limit breaks this 15 s bound. In the
        // other case exec makes the shell itself the long sleep, which the 1 s limit has to end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.how;
        std::vector<std::string> pids = result.out_lines();
        ASSERT_EQ(pids.size(), 3u) << c.how << result.describe();
        for (const std::string& pid : pids) EXPECT_FALSE(runs(std::stoi(pid))) << c.how << ": " << pid << " still runs";
    }
}

TEST(harness, captures_both_output_streams_and_the_exit_status) {
    e2e::run_result result =
        e2e::run({.binary = "/bin/sh", .args = {"-c", "echo out; echo err >&2; echo \"$XR_RUNTIME_JSON\"; exit 3"}});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(e2e::lines_match(result.out, {"out", e2e::runtime_manifest()}));
    EXPECT_EQ(result.err, "err\n");
}

TEST(harness, keeps_api_layers_out_unless_asked) {
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    e2e::run_result plain = e2e::run({.binary = "/bin/sh", .args = {"-c", "echo \"[$XR_ENABLE_API_LAYERS]\""}});
    e2e::run_result layered =
        e2e::run({.binary = "/bin/sh", .args = {"-c", "echo \"[$XR_ENABLE_API_LAYERS]\""}, .api_layers = true});
    // Both runs are over by now; removing the variable here keeps it from reaching programs
    // started by later tests in this process.
    unsetenv("XR_ENABLE_API_LAYERS");
    EXPECT_EQ(plain.out, "[]\n");
    EXPECT_EQ(layered.out, "[XR_APILAYER_LUNARG_core_validation]\n");
}

TEST(harness, shows_the_first_differing_line_with_its_context) {
    auto result = e2e::lines_match(std::string_view("a\nb\nc\nd\n"), {"a", "b", "x", "d"});
    ASSERT_FALSE(result);
    std::string message = result.message();
    EXPECT_NE(message.find("first difference at line 3"), std::string::npos) << message;
    EXPECT_NE(message.find("expected: x"), std::string::npos) << message;
    EXPECT_NE(message.find("actual:   c"), std::string::npos) << message;
}

TEST(harness, reports_missing_and_extra_lines) {
    EXPECT_FALSE(e2e::lines_match(std::string_view("a\n"), {"a", "b"}));
    EXPECT_FALSE(e2e::lines_match(std::string_view("a\nb\n"), {"a"}));
    EXPECT_TRUE(e2e::lines_match(std::vector<std::string>{"a", "b"}, {"a", "b"}));
}

TEST(harness, wants_a_line_end_after_the_last_line_of_an_output) {
    EXPECT_TRUE(e2e::lines_match(std::string_view("a\nb\n"), {"a", "b"}));
    // No output and no expected lines is a match: there is no last line that could lack its end.
    EXPECT_TRUE(e2e::lines_match(std::string_view(""), {}));
    auto cut = e2e::lines_match(std::string_view("a\nb"), {"a", "b"});
    ASSERT_FALSE(cut);
    EXPECT_NE(std::string(cut.message()).find("the last line has no line end: b"), std::string::npos) << cut.message();
}

TEST(harness, matches_lines_given_as_patterns) {
    EXPECT_TRUE(e2e::lines_match(std::string_view("0x5 (0): /user/hand/left\n"), {"~0x[0-9a-f]+ \\(0\\): /user/hand/left"}));
    EXPECT_FALSE(e2e::lines_match(std::string_view("0x5 (1): /user/hand/left\n"), {"~0x[0-9a-f]+ \\(0\\): .*"}));
}

TEST(harness, finds_a_run_of_lines_inside_the_output) {
    EXPECT_TRUE(e2e::contains_lines("a\nb\nc\nd\n", {"b", "c"}));
    // Both lines occur and in this order, but c stands between them. The match starts at b and
    // breaks at the second expected line, so the lines must be adjacent.
    auto missing = e2e::contains_lines("a\nb\nc\nd\n", {"b", "d"});
    ASSERT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("breaking at expected line 2"), std::string::npos);
}

}  // namespace
