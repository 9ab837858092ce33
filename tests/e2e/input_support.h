// Shared pieces of the input, hand-tracking and device tests: handles
// looked up in the call log and the lines a run printed while its frames
// ran.
#pragma once

#include "harness.h"
#include "session_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace input_e2e {

using e2e::json;

using e2e::calls_in_frames;
using e2e::framed_call;
using e2e::frames_of;
using e2e::short_session;
using e2e::two_views;

// The number of frames that were ended.
inline int64_t ended_frames(const e2e::run_result& result)
{
    return static_cast<int64_t>(result.calls("xrEndFrame").size());
}

// The run went through all its frames to the normal end: status 0, every
// frame ended, the cleanup done.
inline ::testing::AssertionResult ran_to_the_end(const e2e::run_result& result, int64_t frame_count)
{
    if (result.exit_status != 0)
        return ::testing::AssertionFailure() << result.describe();
    if (ended_frames(result) != frame_count)
        return ::testing::AssertionFailure() << ended_frames(result) << " frames ended, not " << frame_count;
    if (!result.out.ends_with("Cleaned up!\n"))
        return ::testing::AssertionFailure() << "no cleanup line at the end";
    return ::testing::AssertionSuccess();
}

// The log entries of the calls the program made, with the given functions
// only, in call order.
inline std::vector<json> calls_among(const e2e::run_result& result, const std::vector<std::string>& functions)
{
    std::vector<json> calls;
    for (const json& entry : result.log) {
        if (!entry.contains("call"))
            continue;
        for (const std::string& function : functions) {
            if (entry["call"] == function)
                calls.push_back(entry);
        }
    }
    return calls;
}

inline uint64_t action_handle(const e2e::run_result& result, std::string_view name)
{
    for (const json& call : result.calls("xrCreateAction")) {
        if (call["name"] == name)
            return call["handle"].get<uint64_t>();
    }
    ADD_FAILURE() << "no action " << name << " was created";
    return 0;
}

// The action space of a pose action for "/user/hand/left" or "/user/hand/right".
inline uint64_t action_space(const e2e::run_result& result, std::string_view action, std::string_view hand_path)
{
    for (const json& call : result.calls("xrCreateActionSpace")) {
        if (call["action"] == action && call["subactionPath"] == hand_path)
            return call["handle"].get<uint64_t>();
    }
    ADD_FAILURE() << "no space of " << action << " for " << hand_path;
    return 0;
}

// The play space: the first reference space created.
inline uint64_t play_space(const e2e::run_result& result)
{
    std::vector<json> spaces = result.calls("xrCreateReferenceSpace");
    if (spaces.empty()) {
        ADD_FAILURE() << "no reference space was created";
        return 0;
    }
    return spaces[0]["handle"].get<uint64_t>();
}

// The predicted display time of each frame, indexed by frame.
inline std::vector<int64_t> display_times(const e2e::run_result& result)
{
    std::vector<int64_t> times;
    for (const json& wait : result.calls("xrWaitFrame")) {
        if (wait.contains("predictedDisplayTime"))
            times.push_back(wait["predictedDisplayTime"].get<int64_t>());
    }
    return times;
}

// The frames at which the given space was located (from the time of each
// location, matched with the frames' display times).
inline std::vector<int64_t> frames_locating(const e2e::run_result& result, uint64_t space)
{
    std::vector<int64_t> times = display_times(result);
    std::vector<int64_t> frames;
    for (const json& call : result.calls("xrLocateSpace")) {
        if (call["space"] != space)
            continue;
        int64_t frame = -1;
        for (size_t i = 0; i < times.size(); i++) {
            if (times[i] == call["time"].get<int64_t>())
                frame = static_cast<int64_t>(i);
        }
        frames.push_back(frame);
    }
    return frames;
}

// What the program printed while its frames ran: every line after the GL
// set-up, without the session's own lines (state changes, begin, the quad
// texture, the cleanup).
inline std::vector<std::string> frame_output(const e2e::run_result& result)
{
    // The runtime tells the user's presence at each begin of the session.
    static const std::vector<std::string_view> session_prefixes = {
        "EVENT: ", "Event: user presence changed", "Session started!", "Unhandled event type", "Creating Quad texture",
        "Cleaned up!"};
    std::vector<std::string> lines;
    bool in_frames = false;
    for (const std::string& line : result.out_lines()) {
        if (!in_frames) {
            in_frames = line == "Successfully linked shader program!";
            continue;
        }
        bool session_line = false;
        for (std::string_view prefix : session_prefixes)
            session_line = session_line || std::string_view(line).starts_with(prefix);
        if (!session_line)
            lines.push_back(line);
    }
    return lines;
}

// Repeats each line `times` times in place: the renderer prints its
// diagnostics once per view.
inline std::vector<std::string> per_view(const std::vector<std::string>& lines, int times = 2)
{
    std::vector<std::string> repeated;
    for (int i = 0; i < times; i++)
        repeated.insert(repeated.end(), lines.begin(), lines.end());
    return repeated;
}

}  // namespace input_e2e
