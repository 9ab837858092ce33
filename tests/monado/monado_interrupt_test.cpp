// Ctrl-C on Monado's own compositor: Monado's client library reads its
// service's answers in Velmora's process, with reads that block for a good
// part of every frame there, and it takes a read that a signal interrupts
// for the loss of its service. Each case interrupts a running session
// (SIGINT a spread time after FOCUSED, so that the signal meets every part
// of a frame) and expects the session's own end, as on Escape.
#include "line_match.h"
#include "remote_suite.h"
#include "session_run.h"
#include "session_story.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr int interrupt_runs = 20;
// Not a divisor of the compositor's frame period (60 Hz): the delays spread
// over the frame as well as over the first second of the session.
constexpr milliseconds delay_step{53};

// On the suite service of monado_compositor_test.cpp, which these cases
// share (the fixture's name says so, see remote_suite.h).
class monado_compositor_interrupt : public ::testing::TestWithParam<milliseconds> {
protected:
    void SetUp() override { ASSERT_EQ(shared.start_error, "") << "Monado's compositor cannot be started here"; }

    void TearDown() override { EXPECT_EQ(suite_service_ended(shared.service), ""); }

    shared_suite_service& shared = compositor_window_service();
};

TEST_P(monado_compositor_interrupt, ends_the_session_as_escape_does)
{
    // The delay places the signal in the session, the frame and the read
    // it meets; nothing is judged by it.
    const milliseconds delay = GetParam();
    const session_request request{.args = {"-s", "XR_REFERENCE_SPACE_TYPE_STAGE"},
                                  .ending = session_ending::interrupt,
                                  .while_focused = [delay](running_session&) { std::this_thread::sleep_for(delay); }};
    const session_record record = run_velmora_session(shared.service, request);

    const std::string context = "\n--- stdout:\n" + record.out + "--- stderr:\n" + record.err;
    ASSERT_EQ(record.problem, "") << context;
    EXPECT_TRUE(record.exit.exited && record.exit.status == 0) << describe(record.exit) << context;
    const std::vector<std::string> lines = split_lines(record.out);
    EXPECT_EQ(joined(lines_matching(lines, story_pattern)), joined(session_story(true))) << context;
    EXPECT_EQ(joined(lines_matching(lines, trouble_pattern)), "") << context;
    EXPECT_EQ(joined(lines_matching(lines, "(.*[Ll]ost.*|.*LOST.*)")), "") << context;
    EXPECT_EQ(record.err.find("Interrupted system call"), std::string::npos) << context;
}

std::vector<milliseconds> spread_delays()
{
    std::vector<milliseconds> delays;
    for (int run = 0; run < interrupt_runs; ++run)
        delays.push_back(delay_step * run);
    return delays;
}

INSTANTIATE_TEST_SUITE_P(after_focus, monado_compositor_interrupt, ::testing::ValuesIn(spread_delays()),
                         [](const ::testing::TestParamInfo<milliseconds>& info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

}  // namespace
