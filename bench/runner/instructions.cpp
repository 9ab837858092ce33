// 5. Instructions per frame of Velmora's own code under callgrind: its
// functions' own instructions and those of the C and C++ runtime calls they
// make, without the loader, the runtime, SDL, X11 or the GL driver. Two runs
// of different lengths cancel start-up, the first frame and the cleanup.

#include "figures.h"

#include "callgrind_profile.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int view_size = 64;  // keeps llvmpipe's share of the run small
constexpr int short_run = 50;
constexpr int long_run = 150;
constexpr size_t listed_functions = 12;

bool profile_run(const bench_setup& setup, int frames, callgrind_profile& profile)
{
    const std::string name = "callgrind-" + std::to_string(frames);
    const std::string output = setup.work_dir + "/" + name + ".callgrind";
    const scripted_program program{
        .name = name,
        .argv = {"valgrind", "--tool=callgrind", "--toggle-collect=run_main_loop*",
                 "--callgrind-out-file=" + output, setup.velmora},
        .scenario = stereo_scenario(view_size, view_size, frames, ""),
        // Rendering on the main thread spares valgrind the thread switches.
        // Without Mesa's shader cache, which the first run would fill for the
        // second, both runs compile the same shaders, and the compiling cancels.
        .environment = {"LP_NUM_THREADS=0", "MESA_SHADER_CACHE_DISABLE=true"},
    };
    if (!run_on_scripted(setup, program, "", [](const probed_process&) {}))
        return false;
    std::string error;
    if (!read_callgrind_profile(output, profile, error)) {
        printf("  FAILED: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool is_velmora(const bench_setup& setup, const function_instructions& function)
{
    return function.object == setup.velmora;
}

double as_double(uint64_t count)
{
    return static_cast<double>(count);
}

std::string base_name(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

struct per_frame {
    std::string name;
    double instructions;
};

void print_profile(const bench_setup& setup, const callgrind_profile& shorter, const callgrind_profile& longer)
{
    constexpr double frames = long_run - short_run;
    const std::set<std::string> shorter_helpers = helper_functions(shorter);
    const std::set<std::string> longer_helpers = helper_functions(longer);
    std::vector<per_frame> velmora_functions;
    std::map<std::string, double> by_object;
    double own = 0;
    for (const auto& [key, function] : longer.functions) {
        const auto found = shorter.functions.find(key);
        const function_instructions before = found == shorter.functions.end() ? function_instructions{} : found->second;
        by_object[base_name(function.object)] += (as_double(function.self) - as_double(before.self)) / frames;
        if (!is_velmora(setup, function))
            continue;
        const double instructions = (as_double(instructions_with_helpers(function, longer_helpers)) -
                                     as_double(instructions_with_helpers(before, shorter_helpers))) /
                                    frames;
        own += instructions;
        if (instructions > 0)
            velmora_functions.push_back({key.substr(function.object.size() + 1), instructions});
    }
    printf("  Velmora's own code: %.0f instructions per frame\n", own);
    std::sort(velmora_functions.begin(), velmora_functions.end(),
              [](const per_frame& a, const per_frame& b) { return a.instructions > b.instructions; });
    if (velmora_functions.size() > listed_functions)
        velmora_functions.resize(listed_functions);
    for (const per_frame& function : velmora_functions)
        printf("    %8.0f  %s\n", function.instructions, function.name.c_str());

    printf("  everything under the main loop, for comparison: %.0f instructions per frame; by library (own "
           "instructions, whoever called):\n",
           (as_double(longer.total) - as_double(shorter.total)) / frames);
    std::vector<per_frame> objects;
    for (const auto& [object, instructions] : by_object) {
        // "???" is callgrind's name for code in no file: llvmpipe's shaders.
        if (instructions >= 1)
            objects.push_back({object == "???" ? "(generated code)" : object, instructions});
    }
    std::sort(objects.begin(), objects.end(),
              [](const per_frame& a, const per_frame& b) { return a.instructions > b.instructions; });
    for (const per_frame& object : objects)
        printf("    %10.0f  %s\n", object.instructions, object.name.c_str());
}

}  // namespace

bool instructions_figure(const bench_setup& setup)
{
    printf("\n5. Instructions per frame of Velmora's own code (callgrind, scripted runtime, two %dx%d views, "
           "runs of %d and %d frames)\n",
           view_size, view_size, short_run, long_run);
    if (system("valgrind --version >/dev/null 2>&1") != 0) {
        printf("  SKIPPED: valgrind is not installed (scripts/setup.sh installs it)\n");
        return true;
    }
    callgrind_profile shorter;
    callgrind_profile longer;
    if (!profile_run(setup, short_run, shorter) || !profile_run(setup, long_run, longer))
        return false;
    print_profile(setup, shorter, longer);
    return true;
}
