/*
 * Plays a script of head and hand states to a service over a loopback TCP connection.
 * start_remote_stream connects, checks the first packet it receives and launches a thread that
 * runs play; the test then picks a step with show_step, and the two threads meet in the atomics of
 * remote_stream. The current step is sent again and again as a packet built by packet_of, until
 * another step is picked, the stream is stopped, the time limit passes or a write fails. A started
 * stream must go through stop_remote_stream before it is destroyed, because its thread holds a
 * reference to it.
 */
#include "remote_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Monado takes the latest packet it has read at every frame (50 ms).
constexpr auto packet_interval = std::chrono::milliseconds(10);
// Limits each single wait for data in read_all, but the whole wait in show_step.
constexpr int answer_time_limit_ms = 5000;

remote_controller_packet controller_packet(const remote_hand& hand)
{
    // Zeroed first, so that what a remote_hand does not describe (squeeze, trackpad, buttons,
    // angular velocity) is sent as zero or false.
    remote_controller_packet packet{};
    packet.pose = hand.pose;
    packet.linear_velocity = hand.linear_velocity;
    for (std::size_t finger = 0; finger < hand.curls.size(); ++finger)
        packet.curls[finger] = hand.curls[finger];
    packet.trigger = hand.trigger;
    packet.thumbstick = {0, hand.thumbstick_y};
    packet.active = hand.active;
    packet.hand_tracking_active = hand.hand_tracking_active;
    return packet;
}

bool write_all(int socket, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return; otherwise SIGPIPE would by default end the
        // whole test program.
        const ssize_t written = send(socket, bytes, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int socket, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        pollfd wanted{.fd = socket, .events = POLLIN, .revents = 0};
        if (poll(&wanted, 1, answer_time_limit_ms) != 1)
            return false;
        // TCP may split a packet, so this collects pieces until size bytes are in. A result of 0
        // means that the peer closed the connection, which counts as a failure even after a
        // partial read.
        const ssize_t got = recv(socket, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Monado sends its reset state first, with no header: the head's centre at
// 1.6 m, both controllers active and tracking hands, 0.2 m left and right of
// the centre, 1.3 m up and 0.5 m ahead. Read with another layout, these
// fields land elsewhere.
bool is_reset_state(const remote_packet& packet)
{
    const auto at = [](const remote_controller_packet& hand, float x) {
        return hand.pose.position.x == x && hand.pose.position.y == 1.3f && hand.pose.position.z == -0.5f &&
               hand.pose.orientation.w == 1.0f && hand.active && hand.hand_tracking_active;
    };
    return packet.head.center.position.y == 1.6f && packet.head.center.orientation.w == 1.0f &&
           at(packet.left, -0.2f) && at(packet.right, 0.2f);
}

void play(remote_stream& stream, std::vector<remote_step> script, std::chrono::milliseconds time_limit)
{
    const auto started = std::chrono::steady_clock::now();
    while (!stream.stop && std::chrono::steady_clock::now() - started <= time_limit) {
        // An index past the end plays the last row. The script must not be empty, or size() - 1
        // would wrap around.
        const std::size_t index = std::min(stream.step.load(), script.size() - 1);
        const remote_packet packet = packet_of(script[index]);
        if (!write_all(stream.socket, &packet, sizeof packet)) {
            stream.failed = true;
            return;
        }
        // Only a step's first packet is timed; sent_step starts at SIZE_MAX, so step 0 counts as a
        // change too. The time is stored before sent_step because show_step reads it as soon as
        // sent_step matches.
        if (stream.sent_step != index) {
            stream.step_sent_at = std::chrono::steady_clock::now().time_since_epoch().count();
            stream.sent_step = index;
        }
        std::this_thread::sleep_for(packet_interval);
    }
}

}  // namespace

XrPosef remote_view_pose(const remote_head& head, int eye)
{
    // Inwards: the left view turns right (negative about +y), the right view left.
    const float side = eye == 0 ? -0.5f : 0.5f;
    // A quaternion holds the sine and cosine of half the angle, so degrees are multiplied by pi /
    // 360 rather than pi / 180. With a toe-in of 10 degrees, the left eye gets -0.0873 rad, thus y
    // = -0.0872 and w = 0.9962.
    const double half_turn = (eye == 0 ? -1 : 1) * head.toe_in_degrees * M_PI / 360.0;
    return {{0, static_cast<float>(std::sin(half_turn)), 0, static_cast<float>(std::cos(half_turn))},
            {side * head.ipd, 0, 0}};
}

remote_packet packet_of(const remote_step& step)
{
    remote_packet packet{};
    std::memcpy(&packet.header, remote_header_text, sizeof packet.header);
    packet.head.center = step.head.center;
    packet.head.per_view_data_valid = true;
    for (int eye = 0; eye < 2; ++eye)
        packet.head.views[eye] = {.fov = step.head.fov, .pose = remote_view_pose(step.head, eye), .padding = 0};
    packet.left = controller_packet(step.hands[0]);
    packet.right = controller_packet(step.hands[1]);
    return packet;
}

// Adds up the frames of the rows before index: with rows of 10, 20 and 30 frames, index 2 begins
// at frame 30. An index past the end gives the script's total.
std::size_t first_frame(const std::vector<remote_step>& script, std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t before = 0; before < index && before < script.size(); ++before)
        start += script[before].frames;
    return start;
}

bool show_step(remote_stream& stream, std::size_t index, std::chrono::steady_clock::time_point& sent_at)
{
    stream.step = index;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_time_limit_ms);
    // play reports the clamped index, so an index outside the script never matches and ends in
    // false at the deadline.
    while (stream.sent_step != index) {
        if (!stream.player.joinable() || stream.failed || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sent_at = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stream.step_sent_at));
    return true;
}

bool start_remote_stream(remote_stream& stream, uint16_t port, std::vector<remote_step> script,
                         std::chrono::milliseconds time_limit, std::string& error)
{
    // play relies on there being at least one row.
    if (script.empty()) {
        error = "an empty script";
        return false;
    }
    stream.socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (stream.socket < 0 || connect(stream.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The message is built before stop_remote_stream, whose close could change errno.
        error = "cannot connect to the remote driver on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        stop_remote_stream(stream);
        return false;
    }
    // The service sends its reset state and its latest state on connection.
    remote_packet answer{};
    if (!read_all(stream.socket, &answer, sizeof answer)) {
        error = "the remote driver sent no packet of 376 bytes within 5 s";
        stop_remote_stream(stream);
        return false;
    }
    if (!is_reset_state(answer)) {
        error = "the remote driver's first packet is not its reset state read with Monado 25's layout";
        stop_remote_stream(stream);
        return false;
    }
    // The thread owns its copy of the script but only refers to the stream, which must therefore
    // stay in place while it runs.
    stream.player = std::thread(play, std::ref(stream), std::move(script), time_limit);
    return true;
}

bool stop_remote_stream(remote_stream& stream)
{
    // Nothing sets stop back to false, so a stopped stream object cannot play again; a new run
    // needs a new one.
    stream.stop = true;
    // Joining comes before closing, so play cannot write to a descriptor that is closed or already
    // reused. A second call finds no thread and a socket of -1, and does no harm.
    if (stream.player.joinable())
        stream.player.join();
    if (stream.socket >= 0)
        close(stream.socket);
    stream.socket = -1;
    return !stream.failed;
}

std::string unknown_remote_layout(const std::string& service_log)
{
    // " INFO [ipc_server_main] Monado(XRT) by Collabora et al '25.0.0+dfsg-2' starting up..."
    const std::string marker = "Collabora et al '";
    const std::size_t at = service_log.find(marker);
    if (at == std::string::npos)
        return "monado-service named no version in its log; the remote tests know the packet layout of Monado 25.0.0 only";
    const std::size_t from = at + marker.size();
    // Cuts the version at the first packaging suffix or closing quote: "25.0.0+dfsg-2'" gives
    // "25.0.0". If none follows, the rest of the log is taken and matches no known version.
    const std::string version = service_log.substr(from, service_log.find_first_of("+-'~", from) - from);
    for (const std::string_view known : remote_layout_versions) {
        if (version == known)
            return "";
    }
    return "Monado " + version +
           ": the remote tests know the packet layout of Monado 25.0.0 only (src/xrt/drivers/remote/r_interface.h); "
           "compare that version's layout with tests/monado/remote_input.h and add the version there";
}
