/*
 * Builds small JSON scenarios for scripted runs and folds a run's log into calls numbered by
 * frame. Frames are counted over the whole log before one function's calls are picked out, so a
 * filtered call keeps its true frame.
 */
#include "session_support.h"

#include <utility>

namespace e2e {

json opengl_only_extensions()
{
    return json::array({json{{"name", "XR_KHR_opengl_enable"}, {"version", 10}}});
}

json two_views(int width, int height)
{
    json view = {{"recommended_width", width}, {"recommended_height", height}};
    return json::array({view, view});
}

json short_session(int frame_count, json extra)
{
    json scenario = {{"views", two_views(32, 32)},
                     {"end_after_frames", frame_count},
                     {"refresh_rate_change_events", false}};
    // Replaces whole top-level keys: an `extra` that names "views" supplants both 32 x 32 views
    // instead of merging into them.
    scenario.update(extra);
    return scenario;
}

std::vector<framed_call> framed_calls(const run_result& result)
{
    std::vector<framed_call> calls;
    int64_t frame = -1;
    for (const json& entry : result.log) {
        if (!is_call_record(entry))
            continue;
        // Raised before the push, so an xrWaitFrame carries its own frame's number: the first has
        // 0.
        if (entry["call"] == "xrWaitFrame")
            frame++;
        calls.push_back({frame, entry});
    }
    return calls;
}

std::vector<framed_call> calls_in_frames(const run_result& result, std::string_view function)
{
    std::vector<framed_call> calls;
    for (framed_call& call : framed_calls(result)) {
        if (call.call["call"] == function)
            calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<int64_t> frames_of(const std::vector<framed_call>& calls)
{
    std::vector<int64_t> frames;
    for (const framed_call& call : calls)
        frames.push_back(call.frame);
    return frames;
}

}  // namespace e2e
