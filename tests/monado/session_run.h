#pragma once

#include "child_process.h"
#include "monado_service.h"
#include "x11_window.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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

struct running_session;

struct session_request {
    std::vector<std::string> args;         // Velmora's options
    session_ending ending = session_ending::escape;
    std::vector<std::string> environment;  // NAME=value, besides the service's
    // Frames Velmora begins, once focused, before the first picture of its
    // window (2 s at Monado's 20 Hz), and between the later pictures.
    std::size_t frames_before_picture = 40;
    std::vector<std::size_t> later_pictures_after;
    // When set, the test's own part once the session is focused, instead
    // of the pictures above: it starts the input, waits for frames and takes
    // the pictures it needs. The run then ends as `ending` says.
    std::function<void(running_session&)> while_focused;
};

struct session_record {
    child_exit exit;
    bool ended_in_time = false;    // it ended within the limit (else it was killed)
    bool session_focused = false;  // its state reached FOCUSED before the test ended it
    bool window_found = false;
    window_picture mirror;         // the window's first picture
    std::vector<window_picture> later_mirrors;  // the pictures after it
    std::string out;
    std::string err;
    std::string frames;   // what the frame recorder wrote (frame_recorder.cpp)
    std::vector<std::size_t> frames_at_pictures;  // how much of it there was at each picture
    std::string problem;  // what kept the test from doing its part, empty if nothing
};

// A focused run, as the test's part sees it.
struct running_session {
    child_process& velmora;
    Display* display = nullptr;
    Window window = 0;
    std::string record_path;           // the frame recorder's file
    std::size_t record_read = 0;       // how much of it has been read
    std::vector<int64_t> frame_times;  // when each frame began: the monotonic (steady) clock, ns
    session_record& record;
};

// Waits until `count` frames have begun after `after` (by default: at
// all), under a generous limit; false, with the record's problem naming
// `what` it waited for, when the limit passed or the program ended.
bool wait_for_frames(running_session& run, std::size_t count, const std::string& what,
                     std::chrono::steady_clock::time_point after = {});

// Takes a picture of the window (the first, then the later ones) with
// Velmora stopped meanwhile, so that it begins no frame while the picture
// is taken. Returns the frames begun by then.
std::size_t take_mirror_picture(running_session& run);

// Stops Velmora (SIGSTOP) and waits until it has stopped: it begins and
// submits no frame until continue_velmora. False when it had ended instead;
// its end is then recorded.
bool stop_velmora(running_session& run);
void continue_velmora(running_session& run);

// Reads what the frame recorder has written; returns how much of the
// record that is (whole lines).
std::size_t read_frame_record(running_session& run);

// Runs Velmora against the service with the request's options: waits for
// the session to be focused, lets it render, looks at its window, ends it,
// and collects everything it printed. Every wait has a hard time limit.
session_record run_velmora_session(const monado_service& service, const session_request& request);

// The same against any runtime: `runtime_environment` names it (XR_RUNTIME_JSON and what it needs).
session_record run_velmora(const std::vector<std::string>& runtime_environment, const session_request& request);
