#pragma once

#include "monado_service.h"

#include <cstdint>
#include <string>

// The one service of a suite of remote-driver tests, started before its
// first test and stopped after its last.

// Starts it, after making sure that its port, which Monado's remote driver
// opens on every address, is reachable from this network namespace only
// (one with loopback alone). Returns why it cannot serve the suite, or "".
std::string start_remote_suite_service(monado_service& service, uint16_t& port, monado_compositor compositor);

// Stops it and removes its log.
void stop_suite_service(monado_service& service);

// Why the service cannot go on serving the suite (it ended during a test,
// with its log), or "".
std::string suite_service_ended(monado_service& service);

// The one service of the suites on Monado's own compositor in a window
// (monado_compositor::window), whose fixtures' names begin with the prefix
// below: started by the first test that asks for it, and stopped when a
// suite of another name begins or the run ends, so that suites on it that
// run one after the other share the one start, and the compositor does not
// run on through other suites.
struct shared_suite_service {
    monado_service service;
    uint16_t port = 0;
    std::string start_error;  // why it cannot serve the suites, or ""
};
shared_suite_service& compositor_window_service();
inline constexpr const char* compositor_window_fixture_prefix = "monado_compositor_";
