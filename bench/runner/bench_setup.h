#pragma once

// Where the benchmarks find their programs, and the scripted runtime's runs.

#include "probe_run.h"

#include <functional>
#include <string>
#include <vector>

struct bench_setup {
    std::string velmora;
    std::string minimal_client;
    std::string scripted_manifest;
    std::string frame_probe;
    std::string alloc_probe;
    std::string no_mirror_blit;  // preloaded after the probe: Velmora without the mirror's blit
    std::string work_dir;  // scenarios and outputs of this run
};

// A stereo scenario with both views of the given size, whose session the
// runtime ends after end_after_frames frames; extra_keys (JSON members
// with a leading comma, or empty) are added to its top level.
std::string stereo_scenario(int width, int height, int end_after_frames, const std::string& extra_keys);

// Scenario keys: the default extensions without
// XR_KHR_composition_layer_depth, so that Velmora draws colour images only.
extern const char* const no_depth_extension;

struct scripted_program {
    std::string name;  // names its scenario and output files
    std::vector<std::string> argv;
    std::string scenario;
    std::vector<std::string> environment;  // besides the runtime's
};

// Runs the program to its end against the scripted runtime, with the probe
// preloaded unless probe_library is empty, and hands the finished run (its
// record and start time) to `read`. A failed run is printed and gives false.
bool run_on_scripted(const bench_setup& setup, const scripted_program& program, const std::string& probe_library,
                     const std::function<void(const probed_process&)>& read);

// The floor: the minimal client with the quad layer and Velmora's colour
// format, ended by the runtime.
std::vector<std::string> floor_argv(const bench_setup& setup);

// One line on the machine the figures come from.
std::string machine_description();
