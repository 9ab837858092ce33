/*
 * Starts, watches and stops the Monado service that a suite of tests shares. A start is refused
 * unless loopback is the only interface; then the service is launched and its log checked. The
 * window-compositor service lives in a file-level optional, which the first request fills and a
 * Google Test listener empties.
 */
#include "remote_suite.h"

#include "child_process.h"
#include "line_match.h"
#include "remote_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// The network interfaces of this process's namespace other than loopback.
std::vector<std::string> interfaces_besides_loopback()
{
    std::ifstream devices("/proc/net/dev");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(devices, line)) {
        const std::size_t colon = line.find(':');
        // The two heading lines of /proc/net/dev hold no colon and drop out here.
        if (colon == std::string::npos)
            continue;
        // Names are padded on the left; reading through a stream strips that, so "    lo" compares
        // equal to "lo".
        std::istringstream name(line.substr(0, colon));
        std::string interface;
        name >> interface;
        if (interface != "lo")
            found.push_back(interface);
    }
    return found;
}

std::optional<shared_suite_service> compositor_window;

void stop_compositor_window()
{
    // A repeated call finds the optional empty and does nothing, so both listener events may call
    // this.
    if (compositor_window)
        stop_suite_service(compositor_window->service);
    compositor_window.reset();
}

// Stops the shared service when a suite that does not use it begins, and
// at the end of the run (a repeated run, --gtest_repeat, starts it anew).
struct shared_service_stop : ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override
    {
        // Searched for anywhere in the name, because a parameterised suite puts its instantiation
        // name and a slash before the fixture's.
        if (std::string_view(suite.name()).find(compositor_window_fixture_prefix) == std::string_view::npos)
            stop_compositor_window();
    }
    void OnTestIterationEnd(const ::testing::UnitTest&, int) override { stop_compositor_window(); }
};
// The listener list takes ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] const bool stop_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new shared_service_stop);
    return true;
}();

}  // namespace

std::string start_remote_suite_service(monado_service& service, uint16_t& port, monado_compositor compositor)
{
    const std::vector<std::string> exposed = interfaces_besides_loopback();
    if (!exposed.empty())
        return "the remote driver's port would be reachable through these interfaces:\n" + joined(exposed) +
               "run these tests in a network namespace with only loopback up (run.sh does)";
    std::string error;
    if (!start_monado_remote(service, port, error, compositor))
        return error;
    return unknown_remote_layout(read_text_file(service.log_path));
}

void stop_suite_service(monado_service& service)
{
    child_exit how;
    stop_monado(service, how);
    std::remove(service.log_path.c_str());
}

std::string suite_service_ended(monado_service& service)
{
    child_exit how;
    // A zero limit makes this a poll that does not hold up the test.
    if (!wait_for_child(service.process, std::chrono::milliseconds(0), how))
        return "";
    return "monado-service ended during the test (" + describe(how) + "):\n" + read_text_file(service.log_path);
}

shared_suite_service& compositor_window_service()
{
    if (!compositor_window) {
        // Filled before the start, so a failed start is remembered too: later callers get the same
        // start_error, not another attempt, until the listener resets it. That reset also ends the
        // life of the returned reference.
        compositor_window.emplace();
        compositor_window->start_error =
            start_remote_suite_service(compositor_window->service, compositor_window->port, monado_compositor::window);
    }
    return *compositor_window;
}
