/*
 * Builds scenarios for the scripted runtime, runs a program against it and describes the machine
 * for the report. A caller fills a scripted_program, usually with text from stereo_scenario, and
 * passes it to run_on_scripted. That writes the scenario, starts the process, waits for its end,
 * lets the callback read the result and then releases the process. Runs share nothing but the work
 * directory, where the program's name keeps their files apart.
 */
#include "bench_setup.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

constexpr auto run_time_limit = std::chrono::seconds(600);

// The value of the first "key: value" line of the file that starts with the key.
std::string first_value(const std::string& path, const std::string& key)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const size_t colon = line.find(':');
        // The key has to stand at the very start of the line, and blanks around the colon are
        // dropped: "model name : X" gives "X". Without a matching line, or without the file, the
        // result is empty.
        if (line.rfind(key, 0) == 0 && colon != std::string::npos)
            return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "";
}

std::string first_line(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

const char* const no_depth_extension = R"(,
 "extensions": [{"name": "XR_KHR_opengl_enable", "version": 10}, {"name": "XR_EXT_hand_tracking", "version": 4},
                {"name": "XR_FB_display_refresh_rate", "version": 1}, {"name": "XR_EXT_plane_detection", "version": 2},
                {"name": "XR_EXT_hand_interaction", "version": 1}, {"name": "XR_EXT_user_presence", "version": 1},
                {"name": "XR_MNDX_xdev_space", "version": 1}])";

std::string stereo_scenario(int width, int height, int end_after_frames, const std::string& extra_keys)
{
    const std::string view = "{\"recommended_width\": " + std::to_string(width) +
                             ", \"recommended_height\": " + std::to_string(height) + "}";
    // The extra keys go in unchanged just before the closing brace, which is why they bring their
    // own leading comma. Both views use the same text and so have equal sizes.
    return "{\"view_configurations\": [{\"type\": \"XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO\", \"views\": [" +
           view + ", " + view + "]}],\n \"end_after_frames\": " + std::to_string(end_after_frames) + extra_keys +
           "}\n";
}

std::vector<std::string> floor_argv(const bench_setup& setup)
{
    return {setup.minimal_client, "--quad", "--no-exit-request", "--format", "0x8C43"};
}

bool run_on_scripted(const bench_setup& setup, const scripted_program& program, const std::string& probe_library,
                     const std::function<void(const probed_process&)>& read)
{
    const std::string base = setup.work_dir + "/" + program.name;
    probed_launch launch{
        .argv = program.argv,
        .environment = {"XR_RUNTIME_JSON=" + setup.scripted_manifest, "SCRIPTED_RUNTIME_SCENARIO=" + base + ".json",
                        "SDL_VIDEODRIVER=x11"},
        .probe_library = probe_library,
        .output_path = base + ".out",
    };
    launch.environment.insert(launch.environment.end(), program.environment.begin(), program.environment.end());
    probed_process process;
    std::string error;
    // The order matters: the scenario must be on disk before the program starts, because the
    // runtime is given only its path. A step that fails skips the ones after it.
    const bool ran = write_text_file(base + ".json", program.scenario) && start_probed(launch, process, error) &&
                     finish_probed(process, run_time_limit, error);
    if (ran)
        read(process);
    else
        printf("  FAILED: %s: %s; its scenario and output: %s.json, %s.out\n", program.name.c_str(), error.c_str(),
               base.c_str(), base.c_str());
    // Reached after success and failure alike, also when the process was never started. The
    // callback must therefore be done with the record when it returns.
    release_probed(process);
    return ran;
}

std::string machine_description()
{
    utsname system{};
    uname(&system);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // Pages times page size, in units of 1024 to the third power: 4,194,304 pages of 4,096 bytes
    // give "16.0 GiB".
    char memory[32];
    snprintf(memory, sizeof(memory), "%.1f GiB",
             static_cast<double>(pages) * static_cast<double>(page_size) / (1024.0 * 1024.0 * 1024.0));
    return first_value("/proc/cpuinfo", "model name") + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
           " CPUs, " + memory + " memory, Linux " + system.release + ", Debian " + first_line("/etc/debian_version");
}
