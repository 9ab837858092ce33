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
        if (colon == std::string::npos)
            continue;
        std::istringstream name(line.substr(0, colon));
        std::string interface;
        name >> interface;
        if (interface != "lo")
            found.push_back(interface);
    }
    return found;
}

std::optional<shared_suite_service> compositor_window;

// Stops the shared service after the last test.
struct shared_service_stop : ::testing::Environment {
    void TearDown() override
    {
        if (compositor_window)
            stop_suite_service(compositor_window->service);
        // A repeated run (--gtest_repeat) starts it anew.
        compositor_window.reset();
    }
};
[[maybe_unused]] const ::testing::Environment* const registered_stop =
    ::testing::AddGlobalTestEnvironment(new shared_service_stop);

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
    if (!wait_for_child(service.process, std::chrono::milliseconds(0), how))
        return "";
    return "monado-service ended during the test (" + describe(how) + "):\n" + read_text_file(service.log_path);
}

shared_suite_service& compositor_window_service()
{
    if (!compositor_window) {
        compositor_window.emplace();
        compositor_window->start_error =
            start_remote_suite_service(compositor_window->service, compositor_window->port, monado_compositor::window);
    }
    return *compositor_window;
}
