// Shared pieces of the main-loop, frame and picture tests: the passes of the
// main loop read back from the call log, and the lines the loop printed
// after start-up.
#pragma once

#include "harness.h"
#include "session_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loop_e2e {

using e2e::json;

using e2e::short_session;
using e2e::two_views;

// One pass of the main loop as the runtime saw it: the polls up to the one
// that found the queue empty (or failed), then every other call up to the
// next pass's first poll.
struct loop_pass {
    std::vector<json> polls;
    std::vector<json> calls;

    bool ran_frame() const { return count("xrWaitFrame") > 0; }
    size_t count(std::string_view function) const
    {
        size_t n = 0;
        for (const json& call : calls)
            n += call["call"] == function ? 1 : 0;
        return n;
    }
    // The session states the pass's polls delivered, in order.
    std::vector<std::string> states() const
    {
        std::vector<std::string> found;
        for (const json& poll : polls) {
            if (poll.contains("state"))
                found.push_back(poll["state"].is_string() ? poll["state"].get<std::string>() : poll["state"].dump());
        }
        return found;
    }
};

// Calls between the polls of a pass (a session begun on READY) belong to the
// pass; desktop-event calls made before a pass's first poll (exit requests)
// are listed with the pass before.
inline std::vector<loop_pass> loop_passes(const e2e::run_result& result)
{
    std::vector<loop_pass> passes;
    bool in_polls = false;
    for (const json& entry : result.log) {
        if (!e2e::is_call_record(entry) || entry["call"] == "xrGetInstanceProcAddr")
            continue;
        const bool is_poll = entry["call"] == "xrPollEvent";
        if (is_poll && !in_polls) {
            passes.emplace_back();
            in_polls = true;
        }
        if (passes.empty())
            continue;
        if (is_poll) {
            passes.back().polls.push_back(entry);
            if (entry["result"] != "XR_SUCCESS")
                in_polls = false;
        } else {
            passes.back().calls.push_back(entry);
        }
    }
    return passes;
}

// The pass whose polls delivered the given session state (the n-th time).
inline const loop_pass* pass_delivering(const std::vector<loop_pass>& passes, std::string_view state, int nth = 0)
{
    for (const loop_pass& pass : passes) {
        for (const std::string& delivered : pass.states()) {
            if (delivered == state && nth-- == 0)
                return &pass;
        }
    }
    return nullptr;
}

// The lines printed after start-up: everything after the shader-program line.
inline std::vector<std::string> loop_lines(const e2e::run_result& result)
{
    std::vector<std::string> lines = result.out_lines();
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] == "Successfully linked shader program!")
            return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
    }
    return {};
}

inline std::string state_line(int from, int to)
{
    return "EVENT: app->oxr.session app->oxr.state changed from " + std::to_string(from) + " to " + std::to_string(to);
}

// How a normal session ends after its last frame: the runtime takes focus
// (5) and visibility (4) away down to SYNCHRONIZED (3), then STOPPING, IDLE,
// EXITING.
inline std::vector<std::string> session_end_lines(int from_state = 5)
{
    std::vector<std::string> lines;
    int state = from_state;
    for (; state == 5 || state == 4; state--)
        lines.push_back(state_line(state, state - 1));
    for (const std::string& line : {state_line(state, 6), state_line(6, 1), state_line(1, 8)})
        lines.push_back(line);
    lines.push_back("Cleaned up!");
    return lines;
}

// The calls of the program, without the loader's look-ups.
inline size_t call_count(const e2e::run_result& result, std::string_view function)
{
    return result.calls(function).size();
}

}  // namespace loop_e2e
