// velmora_bench [FIGURE...]: measures Velmora and prints the figures named
// (machine, allocations, frame-cost, monado, start-up, instructions, mirror);
// without a name, every figure that runs on the scripted runtime. Needs an
// X display; the monado and mirror figures run inside the trixie root (bench/monado.sh).
//
// VELMORA_BENCH_KEEP=1 keeps the scenarios and outputs of the runs.

#include "build_paths.h"
#include "figures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

struct figure {
    const char* name;
    bool (*print)(const bench_setup& setup);
    bool on_scripted_runtime;
};

bool machine_figure(const bench_setup&)
{
    printf("machine: %s\n", machine_description().c_str());
    return true;
}

constexpr figure figures[] = {
    {"machine", machine_figure, true},
    {"allocations", allocations_figure, true},
    {"frame-cost", frame_cost_figure, true},
    {"monado", monado_figure, false},
    {"start-up", start_up_figure, true},
    {"instructions", instructions_figure, true},
    {"mirror", mirror_figure, false},
};

const figure* find_figure(const char* name)
{
    for (const figure& candidate : figures) {
        if (std::strcmp(candidate.name, name) == 0)
            return &candidate;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const figure*> chosen;
    for (int i = 1; i < argc; ++i) {
        const figure* named = find_figure(argv[i]);
        if (named == nullptr) {
            fprintf(stderr, "usage: velmora_bench [machine|allocations|frame-cost|monado|start-up|instructions|mirror]...\n");
            return 2;
        }
        chosen.push_back(named);
    }
    if (chosen.empty()) {
        for (const figure& each : figures) {
            if (each.on_scripted_runtime)
                chosen.push_back(&each);
        }
    }
    // The runs choose their own runtime settings; a log would cost time.
    for (const char* variable : {"SCRIPTED_RUNTIME_LOG", "SCRIPTED_RUNTIME_CAPTURE_DIR", "SCRIPTED_RUNTIME_FAULT",
                                 "SCRIPTED_RUNTIME_SCENARIO", "XR_ENABLE_API_LAYERS", "LD_PRELOAD"})
        unsetenv(variable);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    char work_dir[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(work_dir) == nullptr) {
        perror("velmora_bench: mkdtemp");
        return 1;
    }
    const bench_setup setup{
        .velmora = build_paths::velmora_binary,
        .minimal_client = build_paths::minimal_client_binary,
        .scripted_manifest = build_paths::scripted_runtime_manifest,
        .frame_probe = build_paths::frame_probe_library,
        .alloc_probe = build_paths::alloc_probe_library,
        .no_mirror_blit = build_paths::no_mirror_blit_library,
        .work_dir = work_dir,
    };
    bool ok = true;
    for (const figure* each : chosen)
        ok = each->print(setup) && ok;

    if (ok && getenv("VELMORA_BENCH_KEEP") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(work_dir, ignored);
    } else {
        printf("\nscenarios and outputs kept in %s\n", work_dir);
    }
    return ok ? 0 : 1;
}
