#pragma once

#include <openxr/openxr.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Monado's remote driver: monado-service listens on a TCP port for a stream
// of fixed-size packets that set its head and both controllers. The layout
// below is that of Monado 25's src/xrt/drivers/remote/r_interface.h (header
// "mndrmt3"); the OpenXR pose, vector and field-of-view types have the same
// layout as Monado's own.

struct remote_controller_packet {
    XrPosef pose;                 // grip and aim alike, in the stage
    XrVector3f linear_velocity;   // in the stage
    XrVector3f angular_velocity;  // in the controller's own frame
    float curls[5];               // little, ring, middle, index, thumb: 0 open, 1 closed
    float trigger;
    float squeeze;
    float squeeze_force;
    XrVector2f thumbstick;
    float trackpad_force;
    XrVector2f trackpad;
    bool hand_tracking_active;
    bool active;
    // system click, system touch, a click, a touch, b click, b touch,
    // trigger click, trigger touch, thumbstick click, thumbstick touch,
    // trackpad touch, then three bytes of padding.
    bool buttons[14];
};

struct remote_view_packet {
    XrFovf fov;
    XrPosef pose;  // relative to the head's centre
    uint32_t padding;
};

struct remote_head_packet {
    remote_view_packet views[2];
    XrPosef center;  // the view space's origin, in the stage
    bool per_view_data_valid;
    bool padding[3];
};

struct remote_packet {
    uint64_t header;
    remote_head_packet head;
    remote_controller_packet left;
    remote_controller_packet right;
};

static_assert(sizeof(remote_controller_packet) == 120);
static_assert(sizeof(remote_view_packet) == 48);
static_assert(sizeof(remote_head_packet) == 128);
static_assert(sizeof(remote_packet) == 376, "the size of Monado 25's r_remote_data");

// The eight bytes every packet starts with, "mndrmt3" and a zero.
inline constexpr char remote_header_text[8] = "mndrmt3";

// The Monado versions whose remote packets have this layout, as
// monado-service names its version when it starts ("25.0.0+dfsg-2").
inline constexpr std::string_view remote_layout_versions[] = {"25.0.0"};

// Empty when the service's log names a version of the list; else why the
// tests cannot drive this service.
std::string unknown_remote_layout(const std::string& service_log);

// What one hand does during a step of a script.
struct remote_hand {
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    XrVector3f linear_velocity{0, 0, 0};
    std::array<float, 5> curls{};  // little, ring, middle, index, thumb
    float trigger = 0;
    float thumbstick_y = 0;
    bool active = true;
    bool hand_tracking_active = false;
};

// What the head does: its centre in the stage, both views sitting `ipd`
// apart along its x axis with one field of view, each view turned inwards
// about the head's y axis by `toe_in_degrees` (0: both look straight ahead).
struct remote_head {
    XrPosef center{{0, 0, 0, 1}, {0, 1.6f, 0}};
    float ipd = 0.063f;
    XrFovf fov{-0.7418f, 0.7418f, 0.7788f, -0.7788f};
    float toe_in_degrees = 0;
};

// View `eye`'s pose relative to the head's centre (0 left, 1 right).
XrPosef remote_view_pose(const remote_head& head, int eye);

// One row of a script: the head and both hands, held for `frames` of
// Velmora's (20 Hz; the last row holds until the stream stops), and whether
// the test takes a picture of the mirror while it holds.
struct remote_step {
    remote_head head;
    remote_hand hands[2];  // left, right
    std::size_t frames = 0;
    bool pictured = false;
};

// A script played to the service, a packet every few milliseconds, on a
// thread of its own, from the connection until it is stopped or its time
// runs out. The test moves it on from step to step (show_step).
struct remote_stream {
    int socket = -1;
    std::thread player;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};  // a write failed: the service went away
    std::atomic<std::size_t> step{0};  // the step to play
    std::atomic<std::size_t> sent_step{SIZE_MAX};  // the step of the last packet sent
    std::atomic<std::chrono::steady_clock::rep> step_sent_at{0};  // when its first packet was sent
};

remote_packet packet_of(const remote_step& step);

// How long the tests' streams play at the most.
inline constexpr auto test_stream_limit = std::chrono::seconds(90);

// Connects to the service's port on the loopback address and starts
// playing. The service answers the connection with packets of its own; the
// first must read as its reset state, else the layout is not the one above.
bool start_remote_stream(remote_stream& stream, uint16_t port, std::vector<remote_step> script,
                         std::chrono::milliseconds time_limit, std::string& error);

// Stops the thread and closes the connection; false when a write had failed.
bool stop_remote_stream(remote_stream& stream);

// Moves the stream on to the step at `index` and waits until its first
// packet has been sent; `sent_at` says when. False when the stream has
// stopped or sent nothing within 5 s.
bool show_step(remote_stream& stream, std::size_t index, std::chrono::steady_clock::time_point& sent_at);

// The frame at which the step at `index` begins, counted from the first
// step's: where a runtime that is not driven by the stream has it.
std::size_t first_frame(const std::vector<remote_step>& script, std::size_t index);
