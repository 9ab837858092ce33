// Pieces that every kind of end-to-end test builds its runs from: a short
// session on small views, and the call log read frame by frame.
#pragma once

#include "harness.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace e2e {

// The runtime's extension list cut to the one that Velmora needs.
json opengl_only_extensions();

// Two views of the given size: small views keep the runs short.
json two_views(int width, int height);

// A session that ends itself after `frame_count` frames, on 32 x 32 views,
// with `extra` laid over it. The refresh rate that start-up requests raises
// no event, so the loop's output is the session's alone.
json short_session(int frame_count, json extra = json::object());

struct framed_call {
    int64_t frame;  // how many xrWaitFrame calls came before this call's frame, -1 before the first
    json call;
};

// Every call the program made, the records of its checks left out, each with the
// frame it was made in: that of the last xrWaitFrame before it, the failed
// ones counted too.
std::vector<framed_call> framed_calls(const run_result& result);

// The calls of one function, each with its frame.
std::vector<framed_call> calls_in_frames(const run_result& result, std::string_view function);

std::vector<int64_t> frames_of(const std::vector<framed_call>& calls);

}  // namespace e2e
