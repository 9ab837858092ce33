// The paths of this build and source tree that the test programs need.
// Each program defines the ones it uses in a file that CMake generates for
// it alone (velmora_build_paths, tests/CMakeLists.txt), so that no compile
// command names a path of the checkout; a name its program does not define
// fails to link.
#pragma once

namespace build_paths {

// Programs and libraries of the build.
extern const char* const velmora_binary;
extern const char* const minimal_client_binary;
extern const char* const misuse_client_binary;
extern const char* const vulkan_client_binary;
extern const char* const scripted_runtime_library;
extern const char* const scripted_runtime_manifest;
extern const char* const failing_calloc_library;
extern const char* const frame_recorder_library;
extern const char* const frame_probe_library;
extern const char* const alloc_probe_library;
extern const char* const no_mirror_blit_library;

// Folders and files of the source tree.
extern const char* const velmora_source_dir;
extern const char* const with_display_script;
extern const char* const e2e_expected_dir;
extern const char* const vk_layer_settings_file;
extern const char* const differential_scenario;

// LeakSanitizer's options for every program the tests start, which name the
// suppressions file.
extern const char* const lsan_options;

}  // namespace build_paths
