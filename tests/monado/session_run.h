#pragma once

#include "child_process.h"
#include "monado_service.h"
#include "x11_window.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How the test ends a run, as a user would.
enum class session_ending {
    escape,        // Escape pressed in the window
    window_close,  // the window closed
    interrupt,     // SIGINT sent to the program, as Ctrl-C in its terminal sends it
    by_itself,     // nothing: the program is expected to end on its own
};

struct session_request {
    std::vector<std::string> args;         // Velmora's options
    session_ending ending = session_ending::escape;
    std::vector<std::string> environment;  // NAME=value, besides the service's
    std::chrono::milliseconds render_time = std::chrono::seconds(2);  // after the session is focused
    // More pictures of the window after the first, each this long after
    // the one before.
    std::vector<std::chrono::milliseconds> later_pictures_after;
    // Called once the session is focused, before the render time begins:
    // starts what the run is to see (a stream of input).
    std::function<void()> on_focused;
};

struct session_record {
    child_exit exit;
    bool ended_in_time = false;    // it ended within the limit (else it was killed)
    bool session_focused = false;  // its state reached FOCUSED before the test ended it
    bool window_found = false;
    window_picture mirror;         // the window just before the test ended the run
    std::vector<window_picture> later_mirrors;  // the later pictures the request asked for
    std::string out;
    std::string err;
    std::string problem;  // what kept the test from doing its part, empty if nothing
};

// Runs Velmora against the service with the request's options: waits for
// the session to be focused, lets it render, looks at its window, ends it,
// and collects everything it printed. Every wait has a hard time limit.
session_record run_velmora_session(const monado_service& service, const session_request& request);

// The same against any runtime: `runtime_environment` names it (XR_RUNTIME_JSON and what it needs).
session_record run_velmora(const std::vector<std::string>& runtime_environment, const session_request& request);
