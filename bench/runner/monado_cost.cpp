// 3. CPU per frame and frame pacing on Monado (null compositor, paced by the
// service): Velmora beside Khronos hello_xr on Vulkan (lavapipe) and the
// tests' minimal client, each measured over the same wall time in a window
// of whole frames after a warm-up.
// 6. The same on Monado's own compositor with its remote devices (views of
// 1344x1512): frames per second and CPU per frame of Velmora, of Velmora
// without the mirror's blit (cut by a preloaded library), and of hello_xr.

#include "figures.h"

#include "monado_service.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <thread>

namespace {

constexpr auto first_frame_limit = std::chrono::seconds(60);
constexpr auto warm_up = std::chrono::seconds(3);
constexpr auto window = std::chrono::seconds(10);
constexpr auto snapshot_limit = std::chrono::seconds(5);
constexpr auto end_limit = std::chrono::seconds(30);
constexpr int repetitions = 3;

// How a client is ended after the window.
enum class client_ending {
    by_key,      // hello_xr: a line on its input
    by_sigterm,  // Velmora: SDL turns SIGTERM into a quit
    by_itself,   // the minimal client: it asks to exit after its frames
};

struct monado_client {
    const char* label;
    std::string name;
    std::vector<std::string> argv;
    client_ending ending;
    std::string preload = {};  // preloaded after the probe, or empty
};

// The minimal client's frames: beyond the first frame, the warm-up and the
// window at Monado's 20 Hz, with room to spare.
constexpr int minimal_client_frames = 20 * 16;

// What the frames of the window had from xrWaitFrame and how they met it.
struct pacing {
    bool known = false;        // the probe had the runtime's time
    uint64_t late_frames = 0;  // xrEndFrame called after the frame's display time
    double mean_margin_ms = 0;  // display time minus the time of the call
    double period_ms = 0;       // the predicted display period at the window's end
    double shortest_period_ms = 0;
    double longest_period_ms = 0;  // of the whole run
};

struct client_figures {
    window_cost cost;
    pacing paced;
    double service_seconds = 0;  // monado-service's CPU time during the window
    double start_up_ms = 0;
    std::string ending;
};

// User and system time of a process, from /proc (clock ticks).
double process_cpu_seconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces: state is field 3,
    // utime 14 and stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pacing pacing_of_window(const probe::record& record)
{
    const probe::snapshot& start = record.snapshots[probe::window_start];
    const probe::snapshot& end = record.snapshots[probe::window_end];
    const uint64_t frames = end.frames - start.frames;
    return {
        .known = record.converts_times.load() != 0,
        .late_frames = end.late_frames - start.late_frames,
        .mean_margin_ms = frames == 0 ? 0 : static_cast<double>(end.end_margin_ns - start.end_margin_ns) / 1e6 /
                                                static_cast<double>(frames),
        .period_ms = static_cast<double>(record.display_period_ns.load()) / 1e6,
        .shortest_period_ms = static_cast<double>(record.shortest_display_period_ns.load()) / 1e6,
        .longest_period_ms = static_cast<double>(record.longest_display_period_ns.load()) / 1e6,
    };
}

bool take_window_snapshot(probed_process& process, uint32_t request, probe::snapshot_slot slot)
{
    process.record.data->window_requests.store(request);
    return wait_for_snapshot(process, slot, snapshot_limit);
}

bool measure_client(const bench_setup& setup, const monado_service& service, const monado_client& client,
                    client_figures& figures, std::string& error)
{
    probed_launch launch{
        .argv = client.argv,
        .environment = monado_client_environment(service),
        .probe_library = client.preload.empty() ? setup.frame_probe : setup.frame_probe + ":" + client.preload,
        .output_path = setup.work_dir + "/" + client.name + ".out",
        .stdin_pipe = true,
    };
    launch.environment.push_back("SDL_VIDEODRIVER=x11");
    probed_process process;
    if (!start_probed(launch, process, error))
        return false;
    const pid_t service_pid = service.process.pid;
    bool measured = wait_for_snapshot(process, probe::first_frame_end, first_frame_limit);
    if (measured) {
        std::this_thread::sleep_for(warm_up);
        measured = take_window_snapshot(process, 1, probe::window_start);
        const double service_start = process_cpu_seconds(service_pid);
        std::this_thread::sleep_for(window);
        measured = measured && take_window_snapshot(process, 2, probe::window_end);
        figures.service_seconds = process_cpu_seconds(service_pid) - service_start;
    }
    if (!measured) {
        error = client.name + " gave no frames to measure; its output: " + launch.output_path;
        release_probed(process);
        return false;
    }
    const probe::record& record = *process.record.data;
    figures.cost = cost_between(record, record.snapshots[probe::window_start], record.snapshots[probe::window_end]);
    figures.paced = pacing_of_window(record);
    figures.start_up_ms =
        static_cast<double>(record.snapshots[probe::first_frame_end].monotonic_ns - process.started_ns) / 1e6;

    if (client.ending == client_ending::by_key)
        write_to_child(process.child, "\n");
    else if (client.ending == client_ending::by_sigterm)
        kill(process.child.pid, SIGTERM);
    std::string ending_error;
    figures.ending = finish_probed(process, end_limit, ending_error) ? "ended with status 0" : ending_error;
    release_probed(process);
    return true;
}

double cpu_ms_per_frame(const client_figures& figures)
{
    return per_frame_ms(figures.cost.cpu_seconds, figures.cost.frames);
}

double frames_per_second(const client_figures& figures)
{
    return static_cast<double>(figures.cost.frames) / figures.cost.seconds;
}

// The run of median CPU time per frame in detail, and every run's figure.
void print_client(const monado_client& client, const std::vector<client_figures>& runs)
{
    const client_figures figures = median_by(runs, cpu_ms_per_frame);
    const window_cost& cost = figures.cost;
    printf("  %s: %llu frames in %.1f s (%.1f per second)\n", client.label,
           static_cast<unsigned long long>(cost.frames), cost.seconds, frames_per_second(figures));
    printf("    %.2f ms CPU per frame (user %.2f + system %.2f); median of runs of",
           per_frame_ms(cost.cpu_seconds, cost.frames), per_frame_ms(cost.user_seconds, cost.frames),
           per_frame_ms(cost.system_seconds, cost.frames));
    for (const client_figures& run : runs)
        printf(" %.2f", cpu_ms_per_frame(run));
    printf("\n    by thread: main %.2f ms, llvmpipe %.2f ms", per_frame_ms(cost.main_thread_seconds, cost.frames),
           per_frame_ms(cost.llvmpipe_seconds, cost.frames));
    if (cost.other_thread_seconds > 0)
        printf(", other (%s) %.2f ms", cost.other_threads.c_str(), per_frame_ms(cost.other_thread_seconds, cost.frames));
    printf("\n    monado-service meanwhile: %.2f ms CPU per frame; exec to first xrEndFrame %.0f ms; %s\n",
           per_frame_ms(figures.service_seconds, cost.frames), figures.start_up_ms, figures.ending.c_str());
    const pacing& paced = figures.paced;
    printf("    predicted display period %.3f ms (%.3f to %.3f in the run)", paced.period_ms, paced.shortest_period_ms,
           paced.longest_period_ms);
    if (!paced.known) {
        printf("; late frames not known: the runtime converts no times\n");
        return;
    }
    printf("; xrEndFrame after the display time: %llu of %llu frames (runs:",
           static_cast<unsigned long long>(paced.late_frames), static_cast<unsigned long long>(cost.frames));
    for (const client_figures& run : runs)
        printf(" %llu of %llu", static_cast<unsigned long long>(run.paced.late_frames),
               static_cast<unsigned long long>(run.cost.frames));
    printf("); display time minus xrEndFrame call %.1f ms on average (runs:", paced.mean_margin_ms);
    for (const client_figures& run : runs)
        printf(" %.1f", run.paced.mean_margin_ms);
    printf(")\n");
}

// A service of the figure's kind: the null compositor with simulated
// devices, or Monado's own compositor with its remote devices.
bool start_figure_service(monado_service& service, monado_compositor compositor, std::string& error)
{
    if (compositor == monado_compositor::null)
        return start_monado(service, simulated_controllers::simple, error);
    uint16_t port = 0;
    return start_monado_remote(service, port, error, compositor);
}

// One run of the client with a service of its own.
bool run_client(const bench_setup& setup, monado_compositor compositor, const monado_client& client, int repetition,
                client_figures& figures)
{
    monado_client named = client;
    named.name += "-" + std::to_string(repetition);
    monado_service service;
    std::string error;
    const bool measured =
        start_figure_service(service, compositor, error) && measure_client(setup, service, named, figures, error);
    child_exit how;
    stop_monado(service, how);
    if (!measured)
        printf("  FAILED: %s\n", error.c_str());
    return measured;
}

// Each client's runs, the clients in turn so that a busy spell of the
// machine falls on all.
bool run_clients_in_turn(const bench_setup& setup, monado_compositor compositor, std::span<const monado_client> clients,
                         std::vector<std::vector<client_figures>>& runs)
{
    runs.assign(clients.size(), {});
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (size_t i = 0; i < clients.size(); ++i) {
            client_figures figures;
            if (!run_client(setup, compositor, clients[i], repetition, figures))
                return false;
            runs[i].push_back(figures);
        }
    }
    for (size_t i = 0; i < clients.size(); ++i)
        print_client(clients[i], runs[i]);
    return true;
}

}  // namespace

bool monado_figure(const bench_setup& setup)
{
    printf("\n3. CPU per frame and pacing on Monado (null compositor, paced; %lld s windows after %lld s of "
           "warm-up, the programs in turn, %d runs each)\n",
           static_cast<long long>(window.count()), static_cast<long long>(warm_up.count()), repetitions);
    const monado_client clients[] = {
        {"velmora, default options", "monado-velmora", {setup.velmora}, client_ending::by_sigterm},
        {"hello_xr -g Vulkan2 (lavapipe)", "monado-hello_xr", {"hello_xr", "-g", "Vulkan2"}, client_ending::by_key},
        {"floor: minimal_client --quad", "monado-minimal_client",
         {setup.minimal_client, "--quad", "--frames", std::to_string(minimal_client_frames)}, client_ending::by_itself},
    };
    std::vector<std::vector<client_figures>> runs;
    if (!run_clients_in_turn(setup, monado_compositor::null, clients, runs))
        return false;
    const client_figures velmora = median_by(runs[0], cpu_ms_per_frame);
    const client_figures hello_xr = median_by(runs[1], cpu_ms_per_frame);
    printf("  ratio velmora / hello_xr: %.2f per frame, %.2f per second of wall time\n",
           cpu_ms_per_frame(velmora) / cpu_ms_per_frame(hello_xr),
           (velmora.cost.cpu_seconds / velmora.cost.seconds) / (hello_xr.cost.cpu_seconds / hello_xr.cost.seconds));
    return true;
}

bool mirror_figure(const bench_setup& setup)
{
    printf("\n6. The mirror's cost on Monado's own compositor (remote devices, 1344x1512 views; %lld s windows after "
           "%lld s of warm-up, the programs in turn, %d runs each)\n",
           static_cast<long long>(window.count()), static_cast<long long>(warm_up.count()), repetitions);
    const monado_client clients[] = {
        {"velmora, default options", "compositor-velmora", {setup.velmora}, client_ending::by_sigterm},
        {"velmora without the mirror's blit", "compositor-velmora-no-blit", {setup.velmora}, client_ending::by_sigterm,
         setup.no_mirror_blit},
        {"hello_xr -g Vulkan2 (lavapipe)", "compositor-hello_xr", {"hello_xr", "-g", "Vulkan2"},
         client_ending::by_key},
    };
    std::vector<std::vector<client_figures>> runs;
    if (!run_clients_in_turn(setup, monado_compositor::window_recommended_views, clients, runs))
        return false;
    const client_figures velmora = median_by(runs[0], cpu_ms_per_frame);
    const client_figures no_blit = median_by(runs[1], cpu_ms_per_frame);
    const client_figures hello_xr = median_by(runs[2], cpu_ms_per_frame);
    printf("  frames per second velmora / hello_xr: %.2f (without the blit %.2f); the blit's CPU per frame %.2f ms\n",
           frames_per_second(velmora) / frames_per_second(hello_xr),
           frames_per_second(no_blit) / frames_per_second(hello_xr),
           cpu_ms_per_frame(velmora) - cpu_ms_per_frame(no_blit));
    return true;
}
