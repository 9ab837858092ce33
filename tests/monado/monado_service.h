#pragma once

#include "child_process.h"

#include <cstdint>
#include <string>
#include <vector>

// Monado's simulated controllers, the same kind in both hands
// (SIMULATED_LEFT and SIMULATED_RIGHT).
enum class simulated_controllers {
    simple,  // the Khronos simple controller
    wmr,     // Windows Mixed Reality motion controllers
    ml2,     // Magic Leap 2 controllers, which cannot have a device space
};

const char* controller_name(simulated_controllers controllers);

// One monado-service: null compositor, simulated HMD and two simulated
// controllers, in a runtime directory of its own.
struct monado_service {
    child_process process;
    std::string runtime_dir;  // XDG_RUNTIME_DIR of the service and its clients
    std::string log_path;     // the service's standard output and error
    std::string config_home;  // XDG_CONFIG_HOME of a remote service, empty for a simulated one
};

inline constexpr const char* monado_runtime_json = "/usr/share/openxr/1/openxr_monado.json";

// Starts the service and waits (with a time limit) until its socket exists.
bool start_monado(monado_service& service, simulated_controllers controllers, std::string& error);

// Which compositor the service runs: none (the null compositor), or its own
// on Vulkan, in a window on the display the service is given (DISPLAY).
enum class monado_compositor {
    null,
    own_window,
};

// Starts the service with Monado's remote devices instead (an HMD and two
// Valve Index controllers that are also its hand trackers, set by a client
// on a TCP port): its own configuration, in a directory of its own, selects
// the remote builder on a free port, which `port` gives back.
bool start_monado_remote(monado_service& service, uint16_t& port, std::string& error,
                         monado_compositor compositor = monado_compositor::null);

// Stops the service by its process id and removes its runtime directory.
// Returns false when it had already ended by itself (a crash).
bool stop_monado(monado_service& service, child_exit& how);

// The environment a client of this service needs.
std::vector<std::string> monado_client_environment(const monado_service& service);
