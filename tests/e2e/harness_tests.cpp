// The harness proved on the tests' own minimal client and on plain programs.
#include "harness.h"

#include <gtest/gtest-spi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// With `--frames 2` the client asks for the exit itself, so the session climbs from IDLE to
// FOCUSED and steps back down through the same states to STOPPING, IDLE and EXITING. The one
// xrRequestExitSession in the call log belongs to that.
TEST(harness, runs_a_whole_session_through_the_loader) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(), .args = {"--frames", "2"}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, {"state: IDLE", "state: READY", "state: SYNCHRONIZED", "state: VISIBLE",
                                              "state: FOCUSED", "state: VISIBLE", "state: SYNCHRONIZED",
                                              "state: STOPPING", "state: IDLE", "state: EXITING", "frames: 2"}));
    EXPECT_EQ(result.calls("xrEndFrame").size(), 2u);
    EXPECT_EQ(result.calls("xrRequestExitSession").size(), 1u);
    // The streamed message is evaluated just when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

TEST(harness, hands_the_scenario_to_the_runtime) {
    // The client is told not to ask for the exit, so the end has to come from the scenario: a last
    // line of "frames: 4" shows that end_after_frames reached the runtime.
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                       .args = {"--no-exit-request"},
                                       .scenario = e2e::json{{"end_after_frames", 4}}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(result.out_lines().back(), "frames: 4");
}

TEST(harness, hands_faults_from_the_environment_to_the_runtime) {
    // The fault names a call and the result it is to give; -2 is the value of
    // XR_ERROR_RUNTIME_FAILURE, which the client prints before it exits with 1.
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                       .fault = "xrCreateSession=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(e2e::lines_match(result.out, {"FAILED xrCreateSession: -2"}));
}

TEST(harness, ends_a_program_that_outlives_its_time_limit) {
    auto started = std::chrono::steady_clock::now();
    e2e::run_result result = e2e::run({.binary = "/bin/sleep", .args = {"30"}, .time_limit = std::chrono::milliseconds(300)});
    // The program would sleep 30 s and the limit is 300 ms, so ending within 5 s shows that the
    // kill, not the program's own end, finished the run.
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Whether the process runs (a zombie, ended but not yet reaped, does not).
bool runs(pid_t pid) {
    // The line reads "pid (name) state ...". A missing file means the process is gone and reaped,
    // and counts as not running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos) return false;
    // The name may itself hold spaces and parentheses, so the last ") " marks its end; the state
    // letter stands two characters after that.
    return line[line.rfind(") ") + 2] != 'Z';
}

// The failures that a run adds to the test, kept from it.
struct intercepted_run {
    e2e::run_result result;
    std::vector<std::string> failures;
};

// Failures reported on this thread while the reporter lives go into the array instead of the test.
// The inner block ends its life before the array is read, so that the caller's own expectations
// count again.
intercepted_run run_intercepting_failures(const e2e::run_options& options) {
    intercepted_run run;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run.result = e2e::run(options);
    }
    for (int i = 0; i < failures.size(); ++i) run.failures.push_back(failures.GetTestPartResult(i).message());
    return run;
}

// What a program leaves running fails the test, named by its id and command
// line, and is ended with its run: a plain background process, one in a
// session of its own, a job of a shell with job control (the last two
// escape the kill of the run's process group); when the program ends by
// itself, and at the time limit, where the kill of the group ends the
// first and only the two that escaped it count. A child that ends by
// itself within a moment of the program is neither.
TEST(harness, names_and_ends_what_a_program_left_running_on_every_path) {
    // `set -m` has to come after setsid. Without job control the background child leads no process
    // group, so setsid turns into the sleep without forking and `$!` is the sleep's own id; as a
    // group leader it would fork and `$!` would name the wrong process.
    const std::string leave = "sleep 601 & echo $!; setsid sleep 602 & echo $!; set -m; sleep 603 & echo $!";
    struct ending {
        const char* how;
        std::string then;
        std::chrono::milliseconds limit;
        std::vector<std::string> named;  // the leftovers the failure names
    };
    // The second case replaces the shell with a 30 s sleep, which keeps the program itself alive
    // past its 1 s limit.
    const ending endings[] = {
        {"by itself", "", std::chrono::milliseconds(20000), {"sleep 601", "sleep 602", "sleep 603"}},
        {"at the time limit", "; exec sleep 30", std::chrono::milliseconds(1000), {"sleep 602", "sleep 603"}},
    };
    for (const ending& c : endings) {
        SCOPED_TRACE(c.how);
        auto started = std::chrono::steady_clock::now();
        intercepted_run run =
            run_intercepting_failures({.binary = "/bin/bash", .args = {"-c", leave + c.then}, .time_limit = c.limit});
        // 15 s lies below the first case's 20 s limit, so a run that waited for its leftovers
        // until the limit would fail here too.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        std::vector<std::string> pids = run.result.out_lines();
        ASSERT_EQ(pids.size(), 3u) << run.result.describe();
        for (const std::string& pid : pids) EXPECT_FALSE(runs(std::stoi(pid))) << pid << " still runs";
        // One failure has to list all the leftovers, not one failure for each.
        ASSERT_EQ(run.failures.size(), 1u) << testing::PrintToString(run.failures);
        const std::string& failure = run.failures.front();
        for (size_t i = 0; i < pids.size(); ++i) {
            // Ids are printed in starting order, so index 0 goes with "sleep 601" and index 2 with
            // "sleep 603".
            const std::string process = pids[i] + " sleep 60" + std::to_string(i + 1);
            const bool named = std::find(c.named.begin(), c.named.end(), "sleep 60" + std::to_string(i + 1)) != c.named.end();
            // Matching the whole line, indent and line ends included, keeps id 123 from being
            // found inside 5123. Comparing with `named` also checks absence: at the time limit
            // "sleep 601" must not be listed.
            EXPECT_EQ(failure.find("\n  " + process + "\n") != std::string::npos, named) << process << " in\n" << failure;
        }
    }
    // The shell exits at once while its child sleeps on for half a second; the captured "ended"
    // shows that the child was waited for, not killed.
    intercepted_run brief = run_intercepting_failures({.binary = "/bin/sh", .args = {"-c", "(sleep 0.5; echo ended) &"}});
    EXPECT_TRUE(brief.failures.empty()) << testing::PrintToString(brief.failures);
    EXPECT_EQ(brief.result.out, "ended\n");
}

TEST(harness, captures_both_output_streams_and_the_exit_status) {
    // The child's shell expands XR_RUNTIME_JSON, so the second line shows the value the program
    // really gets.
    e2e::run_result result =
        e2e::run({.binary = "/bin/sh", .args = {"-c", "echo out; echo err >&2; echo \"$XR_RUNTIME_JSON\"; exit 3"}});
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_TRUE(e2e::lines_match(result.out, {"out", e2e::runtime_manifest()}));
    EXPECT_EQ(result.err, "err\n");
}

TEST(harness, keeps_api_layers_out_unless_asked) {
    // The variable is set in this process for both runs and removed before the expectations, so
    // that later tests do not inherit it. The brackets make an empty value visible as "[]".
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    e2e::run_result plain = e2e::run({.binary = "/bin/sh", .args = {"-c", "echo \"[$XR_ENABLE_API_LAYERS]\""}});
    e2e::run_result layered =
        e2e::run({.binary = "/bin/sh", .args = {"-c", "echo \"[$XR_ENABLE_API_LAYERS]\""}, .api_layers = true});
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
    // An empty output has no last line, so it needs no line end.
    EXPECT_TRUE(e2e::lines_match(std::string_view(""), {}));
    // Split into lines, this text equals the expected list; the missing line end alone makes it
    // fail.
    auto cut = e2e::lines_match(std::string_view("a\nb"), {"a", "b"});
    ASSERT_FALSE(cut);
    EXPECT_NE(std::string(cut.message()).find("the last line has no line end: b"), std::string::npos) << cut.message();
}

TEST(harness, matches_lines_given_as_patterns) {
    EXPECT_TRUE(e2e::lines_match(std::string_view("0x5 (0): /user/hand/left\n"), {"~0x[0-9a-f]+ \\(0\\): /user/hand/left"}));
    // The `.*` accepts any path, so the mismatch comes from "(1)" against the literal "(0)".
    EXPECT_FALSE(e2e::lines_match(std::string_view("0x5 (1): /user/hand/left\n"), {"~0x[0-9a-f]+ \\(0\\): .*"}));
}

TEST(harness, finds_a_run_of_lines_inside_the_output) {
    EXPECT_TRUE(e2e::contains_lines("a\nb\nc\nd\n", {"b", "c"}));
    auto missing = e2e::contains_lines("a\nb\nc\nd\n", {"b", "d"});
    ASSERT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("breaking at expected line 2"), std::string::npos);
}

}  // namespace
