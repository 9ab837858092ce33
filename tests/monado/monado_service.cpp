#include "monado_service.h"

#include <sys/stat.h>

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

}  // namespace

const char* controller_name(simulated_controllers controllers)
{
    // In the order of the enumeration.
    constexpr const char* names[] = {"simple", "wmr", "ml2"};
    return names[static_cast<int>(controllers)];
}

bool start_monado(monado_service& service, simulated_controllers controllers, std::string& error)
{
    char runtime_dir[] = "/tmp/velmora-monado-XXXXXX";
    if (mkdtemp(runtime_dir) == nullptr) {
        error = "cannot make a runtime directory";
        return false;
    }
    service.runtime_dir = runtime_dir;
    service.log_path = service.runtime_dir + ".log";
    const std::string controller = controller_name(controllers);
    const child_launch launch{
        .argv = {"monado-service"},
        .environment = {"XDG_RUNTIME_DIR=" + service.runtime_dir, "XRT_COMPOSITOR_NULL=1", "SIMULATED_ENABLE=1",
                        "SIMULATED_LEFT=" + controller, "SIMULATED_RIGHT=" + controller},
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

bool stop_monado(monado_service& service, child_exit& how)
{
    const bool was_running = !wait_for_child(service.process, std::chrono::milliseconds(0), how);
    if (was_running)
        how = stop_child(service.process, stop_grace);
    std::error_code ignored;
    std::filesystem::remove_all(service.runtime_dir, ignored);
    return was_running;
}

std::vector<std::string> monado_client_environment(const monado_service& service)
{
    return {"XDG_RUNTIME_DIR=" + service.runtime_dir, std::string("XR_RUNTIME_JSON=") + monado_runtime_json};
}
