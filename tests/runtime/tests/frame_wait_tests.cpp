// xrWaitFrame of a frame loop split over threads: a second wait blocks
// until another thread begins the frame before it, without holding up that
// thread's calls, and ends when the session stops or at the scenario's limit.
#include "runtime_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace runtime_test {
namespace {

// Standard error of this process sent through a pipe while it lives, so
// that a test can wait for the runtime's line.
class stderr_capture {
   public:
    stderr_capture() {
        if (pipe(pipe_) != 0) return;
        saved_ = dup(STDERR_FILENO);
        dup2(pipe_[1], STDERR_FILENO);
    }
    ~stderr_capture() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // Reads until a line holds `text`; false if none came within the limit.
    bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (seen_.find(text) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{.fd = pipe_[0], .events = POLLIN, .revents = 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[512];
            ssize_t got = read(pipe_[0], buffer, sizeof buffer);
            if (got <= 0) return false;
            seen_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

   private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string seen_;
};

// What another thread does while the second wait blocks.
enum class meanwhile { begins_the_frame, nothing, ends_the_session };

struct wait_case {
    const char* label;
    meanwhile other_thread;
    uint32_t begin_wait_ms;
    XrResult expected;
    const char* blocked;  // the record's "blocked", or null
};

const wait_case wait_cases[] = {
    {"another_thread_begins_the_frame", meanwhile::begins_the_frame, 60000, XR_SUCCESS, "xrBeginFrame"},
    {"no_thread_begins_it", meanwhile::nothing, 50, XR_SUCCESS, "time_limit"},
    {"another_thread_ends_the_session", meanwhile::ends_the_session, 60000, XR_ERROR_SESSION_NOT_RUNNING, nullptr},
};

void PrintTo(const wait_case& c, std::ostream* out) { *out << c.label; }

class frame_wait_tests : public runtime_fixture, public ::testing::WithParamInterface<wait_case> {};

TEST_P(frame_wait_tests, blocks_a_second_wait_until_the_frame_before_is_begun) {
    const wait_case& c = GetParam();
    set_scenario({{"timing", {{"begin_wait_ms", c.begin_wait_ms}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    ASSERT_NO_FATAL_FAILURE(focus_session());
    if (c.other_thread == meanwhile::ends_the_session) {
        ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
        ASSERT_EQ(poll_states().back(), XR_SESSION_STATE_STOPPING);
    }
    XrFrameState first{.type = XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(session, nullptr, &first), XR_SUCCESS);

    std::atomic<bool> returned{false};
    XrResult second_result = XR_ERROR_RUNTIME_FAILURE;
    std::thread frame_thread;
    {
        stderr_capture captured;
        frame_thread = std::thread([&] {
            XrFrameState second{.type = XR_TYPE_FRAME_STATE};
            second_result = xrWaitFrame(session, nullptr, &second);
            returned = true;
        });
        bool announced = captured.wait_for("xrWaitFrame waits for xrBeginFrame of frame 1");
        if (!announced) frame_thread.join();
        ASSERT_TRUE(announced) << "the wait says why it blocks";
    }
    if (c.other_thread != meanwhile::nothing) {
        EXPECT_FALSE(returned) << "it blocks";
    }
    if (c.other_thread == meanwhile::begins_the_frame) {
        EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS) << "the begin is not held up";
    } else if (c.other_thread == meanwhile::ends_the_session) {
        EXPECT_EQ(xrEndSession(session), XR_SUCCESS);
    }
    frame_thread.join();
    EXPECT_EQ(second_result, c.expected);

    auto waits = calls("xrWaitFrame");
    ASSERT_EQ(waits.size(), 3u);
    if (c.blocked) {
        EXPECT_EQ(waits[2]["blocked"], c.blocked);
        EXPECT_EQ(waits[2]["frame"], 2);
    }
    EXPECT_EQ(has_violation("frame_not_begun", XR_SUCCESS), c.other_thread == meanwhile::nothing);
    if (c.other_thread == meanwhile::begins_the_frame) {
        // The begin was answered before the wait it unblocked.
        auto entries = log();
        auto position = [&](const char* function, int64_t frame) {
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].value("call", "") == function && entries[i].value("frame", -1) == frame) return i;
            }
            return entries.size();
        };
        EXPECT_LT(position("xrBeginFrame", 1), position("xrWaitFrame", 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, frame_wait_tests, ::testing::ValuesIn(wait_cases),
                         [](const ::testing::TestParamInfo<wait_case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace runtime_test
