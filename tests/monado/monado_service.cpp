#include "monado_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

constexpr auto socket_time_limit = std::chrono::seconds(20);
constexpr auto stop_grace = std::chrono::seconds(5);

bool socket_exists(const std::string& path)
{
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The variables that choose the compositor. Monado's window is half the
// remote display (1920 x 1080); views at half their display size make each
// view's image as large as its half of the window, one image pixel to a
// window pixel, and cheap to draw.
std::vector<std::string> compositor_environment(monado_compositor compositor)
{
    switch (compositor) {
    case monado_compositor::null:
        return {"XRT_COMPOSITOR_NULL=1"};
    case monado_compositor::window:
        return {"XRT_COMPOSITOR_FORCE_XCB=1", "XRT_COMPOSITOR_SCALE_PERCENTAGE=50"};
    case monado_compositor::window_recommended_views:
        break;
    }
    return {"XRT_COMPOSITOR_FORCE_XCB=1"};
}

// Starts the service in a runtime directory of its own, with these
// variables besides, and waits (with a time limit) until its socket exists.
bool start_service(monado_service& service, std::vector<std::string> environment, std::string& error)
{
    char runtime_dir[] = "/tmp/velmora-monado-XXXXXX";
    if (mkdtemp(runtime_dir) == nullptr) {
        error = "cannot make a runtime directory";
        return false;
    }
    service.runtime_dir = runtime_dir;
    service.log_path = service.runtime_dir + ".log";
    environment.push_back("XDG_RUNTIME_DIR=" + service.runtime_dir);
    const child_launch launch{
        .argv = {"monado-service"},
        .environment = std::move(environment),
        .stdout_path = service.log_path,
        .stderr_path = service.log_path,
        // With its standard input at end of file the service does not start.
        .stdin_pipe = true,
    };
    if (!start_child(launch, service.process, error))
        return false;

    const std::string socket_path = service.runtime_dir + "/monado_comp_ipc";
    const auto deadline = std::chrono::steady_clock::now() + socket_time_limit;
    while (!socket_exists(socket_path)) {
        child_exit how;
        if (wait_for_child(service.process, std::chrono::milliseconds(0), how)) {
            error = "monado-service ended before its socket appeared (" + describe(how) + "):\n" +
                    read_text_file(service.log_path);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop_child(service.process, stop_grace);
            error = "monado-service made no socket within 20 s:\n" + read_text_file(service.log_path);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A TCP port on the loopback address that nothing listens on now. Another
// process may take it before the service does; the service then fails to
// listen, and the test with it, but parallel tests never share a port
// knowingly.
bool free_port(uint16_t& port, std::string& error)
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool found = probe >= 0 && bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (probe >= 0)
        close(probe);
    port = ntohs(address.sin_port);
    if (!found)
        error = "no free TCP port on the loopback address";
    return found;
}

}  // namespace

const char* controller_name(simulated_controllers controllers)
{
    // In the order of the enumeration.
    constexpr const char* names[] = {"simple", "wmr", "ml2"};
    return names[static_cast<int>(controllers)];
}

bool start_monado(monado_service& service, simulated_controllers controllers, std::string& error)
{
    const std::string controller = controller_name(controllers);
    std::vector<std::string> environment = compositor_environment(monado_compositor::null);
    environment.insert(environment.end(),
                       {"SIMULATED_ENABLE=1", "SIMULATED_LEFT=" + controller, "SIMULATED_RIGHT=" + controller});
    return start_service(service, std::move(environment), error);
}

bool start_monado_remote(monado_service& service, uint16_t& port, std::string& error, monado_compositor compositor)
{
    char config_home[] = "/tmp/velmora-monado-config-XXXXXX";
    if (mkdtemp(config_home) == nullptr || !free_port(port, error)) {
        error = "cannot make a configuration directory or find a port: " + error;
        return false;
    }
    service.config_home = config_home;
    std::filesystem::create_directories(service.config_home + "/monado");
    // Without view_count Monado ignores the whole remote object and listens
    // on its default port.
    const std::string config = R"({"active": "remote", "remote": {"version": 0, "port": )" + std::to_string(port) +
                               R"(, "view_count": 2}})";
    if (!write_text_file(service.config_home + "/monado/config_v0.json", config)) {
        error = "cannot write Monado's configuration";
        return false;
    }
    std::vector<std::string> environment = compositor_environment(compositor);
    environment.push_back("XDG_CONFIG_HOME=" + service.config_home);
    return start_service(service, std::move(environment), error);
}

bool stop_monado(monado_service& service, child_exit& how)
{
    const bool was_running = !wait_for_child(service.process, std::chrono::milliseconds(0), how);
    if (was_running)
        how = stop_child(service.process, stop_grace);
    std::error_code ignored;
    std::filesystem::remove_all(service.runtime_dir, ignored);
    if (!service.config_home.empty())
        std::filesystem::remove_all(service.config_home, ignored);
    return was_running;
}

std::vector<std::string> monado_client_environment(const monado_service& service)
{
    return {"XDG_RUNTIME_DIR=" + service.runtime_dir, std::string("XR_RUNTIME_JSON=") + monado_runtime_json};
}
