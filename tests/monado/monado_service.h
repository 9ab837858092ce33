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

// What the service composites Velmora's layers with.
enum class monado_compositor {
    null,    // Monado's null compositor: nothing is shown
    window,  // its own compositor, on Vulkan, in an X window named "Monado" on DISPLAY
    // The same window with views of the size Monado recommends for the
    // remote display (1344 x 1512), as a user's run gets them.
    window_recommended_views,
};

// The name of the compositor's window.
inline constexpr const char* monado_window_title = "Monado";

// Starts the service with Monado's remote devices instead (an HMD and two
// Valve Index controllers that are also its hand trackers, set by a client
// on a TCP port): its own configuration, in a directory of its own, selects
// the remote builder on a free port, which `port` gives back. With the
// window compositors the window is 960 x 540, the eyes side by side; with
// `window` each view is as large as its half of the window (480 x 540).
bool start_monado_remote(monado_service& service, uint16_t& port, std::string& error,
                         monado_compositor compositor = monado_compositor::null);

// Stops the service by its process id and removes its runtime directory.
// Returns false when it had already ended by itself (a crash).
bool stop_monado(monado_service& service, child_exit& how);

// The environment a client of this service needs.
std::vector<std::string> monado_client_environment(const monado_service& service);
