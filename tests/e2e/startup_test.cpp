// Start-up on the scripted runtime: the whole report, what the runtime is
// asked for, and every start-up failure with its message and status 1.
#include "build_paths.h"
#include "expected_output.h"
#include "harness.h"
#include "loader.h"
#include "session_support.h"

#include <set>
#include <string>
#include <vector>

namespace {

using e2e::json;

// A run with a scenario; the runtime's defaults fill everything not named.
e2e::run_result run_with(json scenario, std::vector<std::string> args = {})
{
    // Passes on only the scenario and the arguments. A test that injects a fault, changes the
    // environment, swaps the binary or turns on validation calls e2e::run itself.
    return e2e::run({.args = std::move(args), .scenario = std::move(scenario)});
}

// Keeps the order of the calls, which the tests index by: with two views and depth, entries 0 and
// 1 are the colour swapchains, 2 and 3 the depth ones and 4 the quad's. With depth off the quad
// moves up to 2.
std::vector<json> created_swapchains(const e2e::run_result& result)
{
    std::vector<json> infos;
    for (const json& call : result.calls("xrCreateSwapchain"))
        infos.push_back(call["createInfo"]);
    return infos;
}

TEST(Startup, DefaultScenarioPrintsTheWholeReportAndEndsCleanly)
{
    e2e::run_result result = e2e::run({});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::matches_expected_file(result.out_lines(), "default_run.txt"));
    EXPECT_TRUE(result.out.ends_with("\n")) << "the last line has no line end";
    // The streamed message is evaluated only when the expectation fails, that is when the list has
    // a first element, so front() is not reached on an empty list.
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

// The calls the program itself makes, by name, in order. The loader's own
// negotiation, function look-ups and extension enumerations are left out:
// loaders differ in them, and they also hide which of those calls the program
// made.
std::vector<std::string> application_calls(const e2e::run_result& result)
{
    static const std::set<std::string> loader_made = {
        "xrNegotiateLoaderRuntimeInterface", "xrGetInstanceProcAddr", "xrEnumerateInstanceExtensionProperties"};
    std::vector<std::string> names;
    for (const json& entry : result.log) {
        // The key is tested first because the log also holds entries without a "call", and reading
        // a missing key of a const json object is undefined. The && must keep this order.
        if (entry.contains("call") && !loader_made.contains(entry["call"].get<std::string>()))
            names.push_back(entry["call"]);
    }
    return names;
}

// A run's calls with its frames told apart: a frame is the poll that found
// the queue empty, its xrWaitFrame and everything up to its xrEndFrame.
struct framed_run {
    std::vector<std::string> head;  // start-up, up to the first frame
    std::vector<std::vector<std::string>> frames;
    // One entry fewer than `frames`, and an empty one where two frames follow each other directly.
    // A run without any frame leaves `head`, `frames` and `between` empty and has all its calls in
    // `tail`.
    std::vector<std::vector<std::string>> between;  // what came between frame i and frame i + 1
    std::vector<std::string> tail;  // after the last frame: the session's end and the teardown
};

// Cuts the list at each xrWaitFrame, with `at` as the first call not yet handed out. For A, poll,
// wait, begin, end, poll, poll, wait, end, B: the first wait is at 2, its frame takes 1 to 4 and
// the head is A. The second wait is at 7, its frame takes 6 to 8, the poll at 5 goes to `between`,
// and B is the tail. Put together again in order, the pieces give the whole list.
framed_run split_into_frames(const std::vector<std::string>& calls)
{
    framed_run run;
    size_t at = 0;
    for (size_t wait = 0; wait < calls.size(); wait++) {
        if (calls[wait] != "xrWaitFrame")
            continue;
        // A poll just before the wait belongs to the frame, but only if no earlier frame has taken
        // it. `wait > at` ensures that, and also keeps wait - 1 from wrapping round when the very
        // first call is an xrWaitFrame.
        const size_t start = wait > at && calls[wait - 1] == "xrPollEvent" ? wait - 1 : wait;
        std::vector<std::string> before(calls.begin() + static_cast<std::ptrdiff_t>(at),
                                        calls.begin() + static_cast<std::ptrdiff_t>(start));
        // What precedes the first frame is start-up; what precedes any later one lies between two
        // frames. The test relies on the entry being pushed even when it is empty, so that
        // between[f - 1] is what came before frame f.
        if (run.frames.empty())
            run.head = before;
        else
            run.between.push_back(before);
        size_t end = wait;
        // Stops on the xrEndFrame itself, which the frame includes. Without one the frame runs to
        // the last call of the list, and the tail is then empty.
        while (end + 1 < calls.size() && calls[end] != "xrEndFrame")
            end++;
        run.frames.emplace_back(calls.begin() + static_cast<std::ptrdiff_t>(start),
                                calls.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        at = end + 1;
        // The loop's own increment then goes on at `at`, the first call after the frame.
        wait = end;
    }
    run.tail.assign(calls.begin() + static_cast<std::ptrdiff_t>(at), calls.end());
    return run;
}

TEST(Startup, DefaultScenarioCallsTheRuntimeInTheStepOrder)
{
    e2e::run_result result = e2e::run({});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    const framed_run run = split_into_frames(application_calls(result));
    // The default scenario's twenty frames, each like the first, one right
    // after the other but for the three states (SYNCHRONIZED, VISIBLE,
    // FOCUSED) that follow the first frame, polled before the second.
    ASSERT_EQ(run.frames.size(), 20u) << result.describe();
    // Three polls, one per state event. The poll that then finds the queue empty is not among
    // them, since the split gives it to the second frame as its first call.
    const std::vector<std::string> states_after_first_frame(3, "xrPollEvent");
    for (size_t f = 1; f < run.frames.size(); f++) {
        EXPECT_EQ(run.frames[f], run.frames[0]) << "frame " << f;
        EXPECT_EQ(run.between[f - 1], f == 1 ? states_after_first_frame : std::vector<std::string>{})
            << "before frame " << f;
    }
    // The file holds start-up, one frame and the end in full.
    EXPECT_TRUE(e2e::matches_expected_file(e2e::concat(e2e::concat(run.head, run.frames[0]), run.tail),
                                           "default_calls.txt"));
}

// The instance as the runtime sees it: Velmora's application info, no
// layer and the supported extensions but plane detection, which the runtime
// offers and Velmora never enables.
void expect_velmora_instance(const e2e::run_result& result)
{
    std::vector<json> instances = result.calls("xrCreateInstance");
    // ASSERT leaves only this helper, and the calling test goes on with its remaining checks. Here
    // it keeps instances[0] from being read when no instance was made.
    ASSERT_EQ(instances.size(), 1u) << result.describe();
    // Compared as a whole object, so a field that is added to the logged application info fails
    // here just as a changed value does.
    EXPECT_EQ(instances[0]["applicationInfo"],
              (json{{"applicationName", "Velmora"},
                    {"applicationVersion", 1},
                    {"engineName", "Custom"},
                    {"engineVersion", 0},
                    {"apiVersion", "1.0.36"}}));
    EXPECT_EQ(instances[0]["enabledApiLayers"], json::array());
    // The array is compared in order: the same seven names enabled in another order fail too.
    EXPECT_EQ(instances[0]["enabledExtensions"],
              (json{"XR_KHR_opengl_enable", "XR_EXT_hand_tracking", "XR_KHR_composition_layer_depth",
                    "XR_FB_display_refresh_rate", "XR_EXT_hand_interaction", "XR_EXT_user_presence",
                    "XR_MNDX_xdev_space"}));
}

// The plane-detection functions that reached the runtime's xrGetInstanceProcAddr, in order.
std::vector<std::string> plane_detection_lookups(const e2e::run_result& result)
{
    std::vector<std::string> names;
    for (const json& lookup : result.calls("xrGetInstanceProcAddr")) {
        std::string name = lookup["name"];
        // This part of the name is common to the functions that say PlaneDetector and those that
        // say PlaneDetection, so one search finds both kinds.
        if (name.find("PlaneDetect") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(Startup, InstanceIsCreatedWithTheApplicationInfoAndTheSupportedExtensions)
{
    e2e::run_result result = e2e::run({});
    expect_velmora_instance(result);
    EXPECT_EQ(plane_detection_lookups(result), std::vector<std::string>{});
}

// Under trixie's layer the test above runs without it (validation.cpp):
// that layer looks up the functions of every extension it knows when the
// instance is made, enabled or not. Its lookups are all that differs; a
// layer that stops making them, or that changes anything else the test
// checks, fails here.
TEST(Startup, UnderTheLayerOnlyItsOwnPlaneDetectionLookupsDiffer)
{
    e2e::run_result result = e2e::run({.validation = true});
    // If the layer did not take part in the run, the look-ups below would say nothing about it, so
    // the test stops here.
    ASSERT_TRUE(result.validated) << result.describe();
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    expect_velmora_instance(result);
    std::vector<std::string> lookups = plane_detection_lookups(result);
    // Both kinds of layer are held to an exact list: one known for the look-ups must make these
    // five in this order, any other must make none. The flag of the loader entry therefore has to
    // change together with the layer's behaviour.
    if (e2e::system_loader().layer_looks_up_unenabled_functions) {
        EXPECT_EQ(lookups, (std::vector<std::string>{"xrCreatePlaneDetectorEXT", "xrDestroyPlaneDetectorEXT",
                                             "xrBeginPlaneDetectionEXT", "xrGetPlaneDetectionStateEXT",
                                             "xrGetPlaneDetectionsEXT"}))
            << "the exclusion of Startup.InstanceIsCreatedWithTheApplicationInfoAndTheSupportedExtensions "
               "rests on these lookups";
    } else {
        EXPECT_EQ(lookups, std::vector<std::string>{}) << "this layer makes lookups the exclusion does not expect";
    }
}

TEST(Startup, RuntimeWithoutOpenGLStopsBeforeAnyInstance)
{
    // One extension from the runtime and one from the loader make the count of 2 in the report.
    // Neither is the OpenGL one, so the run must end before xrCreateInstance, which the empty call
    // list at the end confirms.
    e2e::run_result result = run_with({{"extensions", {{{"name", "XR_EXT_hand_tracking"}, {"version", 4}}}}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // The loader adds the debug-utils extension it implements itself.
    EXPECT_TRUE(e2e::lines_match(result.out, {"Runtime supports 2 extensions", "\tXR_EXT_hand_tracking v4",
                                              "\t" + e2e::loader_debug_utils_line(), "XR_KHR_opengl_enable is required",
                                              "Extensions check failed!"}));
    EXPECT_TRUE(result.calls("xrCreateInstance").empty());
}

TEST(Startup, RuntimeWithOnlyOpenGLLoadsOneAndSkipsEight)
{
    e2e::run_result result = run_with({{"extensions", e2e::opengl_only_extensions()}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    // Eight lines say "Not loading": seven real extensions that this runtime does not offer, and
    // INVALID_EXTENSION, which ends the list the program goes through. The one extension that is
    // offered is both enabled and loaded.
    EXPECT_TRUE(e2e::contains_lines(
        result.out, {"Runtime supports 2 extensions", "\tXR_KHR_opengl_enable v10", "\t" + e2e::loader_debug_utils_line(),
                     "enabling extension XR_KHR_opengl_enable",
                     "Loading function pointers for extension XR_KHR_opengl_enable",
                     "Not loading function pointers for unsupported extension XR_EXT_hand_tracking",
                     "Not loading function pointers for unsupported extension XR_KHR_composition_layer_depth",
                     "Not loading function pointers for unsupported extension XR_FB_display_refresh_rate",
                     "Not loading function pointers for unsupported extension XR_EXT_plane_detection",
                     "Not loading function pointers for unsupported extension XR_EXT_hand_interaction",
                     "Not loading function pointers for unsupported extension XR_EXT_user_presence",
                     "Not loading function pointers for unsupported extension XR_MNDX_xdev_space",
                     "Not loading function pointers for unsupported extension INVALID_EXTENSION",
                     "Runtime Name: Scripted Runtime"}));
    // Without hand tracking or device spaces, exactly six property lines.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"\tPosition Tracking   : 1", "Runtime supports 1 view configurations"}));
}

TEST(Startup, ExtensionListedTwiceIsEnabledOnce)
{
    json extensions = e2e::opengl_only_extensions();
    // The second entry has the same name but version 3 instead of 10, so the report can be seen to
    // list both as the runtime gave them. With the loader's own extension that makes 3 listed,
    // while the name is enabled and its functions are loaded once.
    extensions.push_back({{"name", "XR_KHR_opengl_enable"}, {"version", 3}});
    e2e::run_result result = run_with({{"extensions", extensions}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Runtime supports 3 extensions", "\tXR_KHR_opengl_enable v10",
                                                 "\tXR_KHR_opengl_enable v3", "\t" + e2e::loader_debug_utils_line(),
                                                 "enabling extension XR_KHR_opengl_enable",
                                                 "Loading function pointers for extension XR_KHR_opengl_enable"}));
}

TEST(Startup, RuntimeNameDecidesTheSteamVRLine)
{
    struct name_case {
        const char* name;
        const char* line;
    };
    // The comparison is of the whole name and minds case: the exact name gives 1, while the same
    // name with a suffix and the same name in lower case give 0.
    for (const name_case& c : {name_case{"SteamVR/OpenXR", "Runtime is SteamVR: 1"},
                               name_case{"SteamVR/OpenXR beta", "Runtime is SteamVR: 0"},
                               name_case{"steamvr/openxr", "Runtime is SteamVR: 0"}}) {
        e2e::run_result result = run_with({{"runtime", {{"name", c.name}, {"version", "2.7.11"}}}, {"extensions", e2e::opengl_only_extensions()}});
        EXPECT_TRUE(e2e::contains_lines(result.out, {std::string("Runtime Name: ") + c.name, "Runtime Version: 2.7.11", c.line}))
            << c.name;
    }
}

TEST(Startup, BlendModeChoice)
{
    // `modes` is what the runtime lists, in its order; `args` are the program's options.
    // `chosen_line` is what the program prints and `submitted` what its frames then carry, so a
    // mode that is reported but not used would show.
    struct blend_case {
        const char* what;
        json modes;
        std::vector<std::string> args;
        std::string chosen_line;
        std::string submitted;
    };
    // The numbers are OpenXR's: 1 opaque, 2 additive, 3 alpha blend. With {2, 1} the first listed
    // wins and the choice is additive, although opaque is listed too. With {-5, 1} the first is
    // passed over because it is no mode, and opaque is taken.
    const std::vector<blend_case> cases = {
        {"runtime order decides", {2, 1}, {}, "Using blend mode: XR_ENVIRONMENT_BLEND_MODE_ADDITIVE",
         "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"},
        {"alpha blend first", {3, 1, 2}, {}, "Using blend mode: XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND",
         "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"},
        {"option wins even when not listed", {1}, {"-b", "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"},
         "Using blend mode: XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"},
        // Read as a number: no enumerant has it.
        {"a value beyond the enumeration", {-5, 1}, {}, "Using blend mode: XR_ENVIRONMENT_BLEND_MODE_OPAQUE",
         "XR_ENVIRONMENT_BLEND_MODE_OPAQUE"},
    };
    for (const blend_case& c : cases) {
        e2e::run_result result = run_with({{"blend_modes", c.modes}, {"extensions", e2e::opengl_only_extensions()}}, c.args);
        EXPECT_TRUE(e2e::contains_lines(result.out, {c.chosen_line})) << c.what;
        // The tab and the line end make this search find an entry of the list of modes, not the
        // line that names the choice. Only the case that begins with -5 may have such an entry; in
        // the other three its presence is the failure.
        EXPECT_EQ(result.out.find("\tUnknown\n") != std::string::npos, c.modes.size() > 1 && c.modes[0] == -5) << c.what;
        std::vector<json> frames = result.calls("xrEndFrame");
        // Without a frame the loop below would check nothing and still pass. As an ASSERT inside
        // the loop over the cases, it ends the whole test, not just this case.
        ASSERT_FALSE(frames.empty()) << c.what << result.describe();
        for (const json& frame : frames)
            EXPECT_EQ(frame["environmentBlendMode"], c.submitted) << c.what;
    }
}

TEST(Startup, NoStandardBlendModeLeavesZero)
{
    // A vendor mode only: nothing standard to choose.
    e2e::run_result result = run_with({{"blend_modes", {1000119000}}, {"extensions", e2e::opengl_only_extensions()}});
    // "Unknown" is expected twice: once as the listed vendor mode, once as the name of the choice,
    // since nothing was chosen.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Runtime supported blend modes:", "\tUnknown", "Using blend mode: Unknown"}));
    std::vector<json> frames = result.calls("xrEndFrame");
    ASSERT_FALSE(frames.empty()) << result.describe();
    // Compared with a number, where BlendModeChoice compares names: 0 is not a value of OpenXR's
    // blend mode enumeration, so there is no name for it.
    EXPECT_EQ(frames[0]["environmentBlendMode"], 0) << frames[0].dump();
}

TEST(Startup, ViewConfigurationReport)
{
    const json two_configurations = {{{"type", "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO"}, {"fov_mutable", false}},
                                     {{"type", "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO"}, {"fov_mutable", true}}};
    struct configuration_case {
        const char* what;
        // Written as function@n=result: the n-th call of the function gives that result. An empty
        // string injects nothing.
        std::string fault;
        std::vector<std::string> lines;
        // How often the runtime was asked for properties. With the first query failing it is 1
        // although two configurations are listed, which shows that the program stops asking; with
        // the second failing it is 2, the same as in a run without a fault.
        size_t property_queries;
    };
    const std::vector<configuration_case> cases = {
        {"both in the runtime's order", "",
         {"Runtime supports 2 view configurations", "type 2: FOV mutable: 0", "type 1: FOV mutable: 1"}, 2},
        {"a failure ends the report", "xrGetViewConfigurationProperties@1=XR_ERROR_RUNTIME_FAILURE",
         {"Runtime supports 2 view configurations", "Failed to get view configuration info 0! [XR_ERROR_RUNTIME_FAILURE]"},
         1},
        {"the second failing keeps the first", "xrGetViewConfigurationProperties@2=XR_ERROR_RUNTIME_FAILURE",
         {"Runtime supports 2 view configurations", "type 2: FOV mutable: 0",
          "Failed to get view configuration info 1! [XR_ERROR_RUNTIME_FAILURE]"},
         2},
    };
    for (const configuration_case& c : cases) {
        e2e::run_result result =
            e2e::run({.scenario = json{{"view_configurations", two_configurations}}, .fault = c.fault});
        // Status 0 in the failing cases too: this report only informs, and its failure does not
        // stop the start-up.
        EXPECT_EQ(result.exit_status, 0) << c.what << result.describe();
        // The report goes straight on to the views of the chosen configuration.
        EXPECT_TRUE(e2e::contains_lines(result.out, e2e::concat(c.lines, {"View Configuration View 0:"}))) << c.what;
        EXPECT_EQ(result.calls("xrGetViewConfigurationProperties").size(), c.property_queries) << c.what;
    }
}

TEST(Startup, OpenGLRangeWithout330IsReportedAndStartupGoesOn)
{
    // 3.3.0 lies below this range. The program says so in one line between the sample counts and
    // the blend modes, then goes on to a normal end.
    e2e::run_result outside = run_with({{"gl_version", {{"min", "4.0.0"}, {"max", "4.6.0"}}}, {"extensions", e2e::opengl_only_extensions()}});
    EXPECT_EQ(outside.exit_status, 0) << outside.describe();
    EXPECT_TRUE(e2e::contains_lines(outside.out, {"\tSwapchain Samples: Recommended: 1, Max: 4)",
                                                  "We want OpenGL 3.3.0, but runtime only supports OpenGL 4.0.0 - 4.6.0!",
                                                  "Runtime supported blend modes:"}));

    // Both ends of the range are 3.3.0, so the version is accepted only if the minimum and the
    // maximum each count as inside. The expected lines go from the sample counts to the blend
    // modes with no complaint between them.
    e2e::run_result exact = run_with({{"gl_version", {{"min", "3.3.0"}, {"max", "3.3.0"}}}, {"extensions", e2e::opengl_only_extensions()}});
    EXPECT_EQ(exact.exit_status, 0) << exact.describe();
    EXPECT_TRUE(e2e::contains_lines(exact.out, {"\tSwapchain Samples: Recommended: 1, Max: 4)",
                                                "Runtime supported blend modes:"}));
}

TEST(Startup, ViewsOfDifferentSizesGetSwapchainsOfTheirOwnSizes)
{
    // The two views differ in width, height and sample count, so a swapchain made with the other
    // view's values would show. View 1 names no sample count and gets the runtime's default of 1.
    json views = {{{"recommended_width", 1001}, {"recommended_height", 800}, {"recommended_samples", 2}},
                  {{"recommended_width", 1200}, {"recommended_height", 900}}};
    e2e::run_result result = run_with({{"views", views}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"View Configuration View 0:",
                                                 "\tResolution       : Recommended 1001x800, Max: 1920x1080",
                                                 "\tSwapchain Samples: Recommended: 2, Max: 4)",
                                                 "View Configuration View 1:",
                                                 "\tResolution       : Recommended 1200x900, Max: 1920x1080",
                                                 "\tSwapchain Samples: Recommended: 1, Max: 4)"}));
    std::vector<json> infos = created_swapchains(result);
    // Keeps the loop below inside `expected`, which has five rows and is indexed by the number of
    // logged swapchains.
    ASSERT_EQ(infos.size(), 5u) << result.describe();
    // The rows are in the order of creation: both colour swapchains come before both depth ones.
    // In OpenXR's usage flags 0x21 is colour attachment (0x1) with sampled (0x20), and 0x2 is
    // depth-stencil attachment. A depth swapchain has the size and samples of its view's colour
    // one.
    const std::vector<std::array<int, 4>> expected = {
        // usage, width, height, samples: two colour, two depth, the quad
        {0x21, 1001, 800, 2}, {0x21, 1200, 900, 1}, {0x2, 1001, 800, 2}, {0x2, 1200, 900, 1}, {0x21, 320, 240, 1}};
    for (size_t i = 0; i < infos.size(); i++) {
        EXPECT_EQ(infos[i]["usageFlags"], expected[i][0]) << i;
        EXPECT_EQ(infos[i]["width"], expected[i][1]) << i;
        EXPECT_EQ(infos[i]["height"], expected[i][2]) << i;
        EXPECT_EQ(infos[i]["sampleCount"], expected[i][3]) << i;
        EXPECT_EQ(infos[i]["faceCount"], 1) << i;
        EXPECT_EQ(infos[i]["arraySize"], 1) << i;
        EXPECT_EQ(infos[i]["mipCount"], 1) << i;
        EXPECT_EQ(infos[i]["createFlags"], 0) << i;
    }
    std::vector<json> frames = result.calls("xrEndFrame");
    ASSERT_FALSE(frames.empty());
    // The submitted rectangles must follow each view's own size as well: the swapchains could be
    // right while both views were submitted with the size of the first.
    EXPECT_EQ(frames[0]["layers"][0]["views"][0]["subImage"]["imageRect"]["extent"],
              (json{{"width", 1001}, {"height", 800}}));
    EXPECT_EQ(frames[0]["layers"][0]["views"][1]["subImage"]["imageRect"]["extent"],
              (json{{"width", 1200}, {"height", 900}}));
}

TEST(Startup, WindowIsHalfTheFirstViewTruncated)
{
    // Velmora keeps running on a display of its own while its window is
    // measured, then is ended.
    json scenario = {{"views", {{{"recommended_width", 1833}, {"recommended_height", 1001}},
                                {{"recommended_width", 640}, {"recommended_height", 480}}}},
                     {"end_after_frames", nullptr}};
    // The script's output has to be the geometry alone, so the program's own goes to /dev/null.
    // `search --sync` waits until the window is there, which saves a fixed delay. $0 is the
    // program, the first argument after the script text.
    std::string script = "\"$0\" >/dev/null & pid=$!; "
                         "id=$(xdotool search --sync --name '^Velmora$' | head -n 1); "
                         "xdotool getwindowgeometry \"$id\" | sed -n 's/.*Geometry: //p'; kill $pid";
    e2e::run_result result =
        e2e::run({.binary = build_paths::with_display_script,
                  .args = {"/bin/sh", "-c", script, e2e::velmora_binary()},
                  .scenario = scenario,
                  .env = {{"DISPLAY", ""}}});
    // From 1833 x 1001: 1833 / 2 = 916.5 gives 916 and 1001 / 2 = 500.5 gives 500, so rounding up
    // would show in both. A window sized by the second view would be 320 x 240.
    EXPECT_EQ(result.out, "916x500\n") << result.describe();
}

struct display_interrupt_case {
    const char* signal_name;
    json scenario;
    const char* after_call;  // the signal goes once the call log holds this call
    int status;              // the display script's
    std::string last_line;
};

TEST(Startup, InterruptOnAPrivateDisplayEndsTheSessionCleanly)
{
    // The signal goes to the display script alone, as timeout(1) or a
    // service manager sends it; Velmora must get it, end on the display it
    // still has, and its status must come back: 0 once the first frame has
    // been submitted, the shell's 128 + signal during start-up, here while
    // the session is being made (the runtime reads its service for a
    // second). Job control keeps SIGINT from being ignored in the
    // background job.
    std::string script = R"(set -m; "$1" "$2" & pid=$!; )"
                         R"(until grep -q "^{\"call\":\"$4\"" "$SCRIPTED_RUNTIME_LOG" 2>/dev/null; do sleep 0.05; done; )"
                         R"(kill -s "$3" $pid; wait $pid)";
    // No frame count, so the session lasts until the signal ends it.
    const json running = {{"end_after_frames", nullptr}};
    // The script looks at the log every 0.05 s. Session creation held up for 1000 ms spans about
    // twenty such looks, so the signal arrives while it is still under way. A much shorter hold
    // could let the session be finished first.
    const json making_session = {{"end_after_frames", nullptr},
                                 {"faults", {{{"function", "xrCreateSession"}, {"service_read_ms", 1000}}}}};
    // During start-up the status is 128 plus the signal's number: 128 + 2 = 130 for SIGINT and 128
    // + 15 = 143 for SIGTERM. The last line then names the signal, while a running session ends
    // with its usual last line.
    const std::vector<display_interrupt_case> cases = {
        {"INT", running, "xrEndFrame", 0, "Cleaned up!"},
        {"TERM", running, "xrEndFrame", 0, "Cleaned up!"},
        {"INT", making_session, "xrGetOpenGLGraphicsRequirementsKHR", 130,
         "Interrupted by SIGINT during start-up, exiting..."},
        {"TERM", making_session, "xrGetOpenGLGraphicsRequirementsKHR", 143,
         "Interrupted by SIGTERM during start-up, exiting..."},
    };
    for (const display_interrupt_case& c : cases) {
        SCOPED_TRACE(std::string(c.signal_name) + " after " + c.after_call);
        // The word "bash" after the script text becomes $0, so the arguments count from there: $1
        // the display script, $2 the program, $3 the signal, $4 the call to wait for. The grep
        // takes $4 with its closing quote, so a longer function name does not match.
        e2e::run_result result =
            e2e::run({.binary = "/bin/bash",
                      .args = {"-c", script, "bash", build_paths::with_display_script, e2e::velmora_binary(),
                               c.signal_name, c.after_call},
                      .scenario = c.scenario,
                      .env = {{"DISPLAY", ""}}});
        EXPECT_EQ(result.exit_status, c.status) << result.describe();
        std::vector<std::string> lines = result.out_lines();
        ASSERT_FALSE(lines.empty()) << result.describe();
        EXPECT_EQ(lines.back(), c.last_line) << result.describe();
        // Holds for the start-up cases too: an interrupted start-up still destroys the instance it
        // had made.
        EXPECT_FALSE(result.calls("xrDestroyInstance").empty()) << result.describe();
    }
}

TEST(Startup, ReferenceSpacesOfExtensionTypesArePrintedByNumber)
{
    // The last is no value of the enumeration: it is read as a number.
    e2e::run_result result = run_with({{"reference_spaces", {3, 1000426000, 1, 2, 1000038000, -7}}});
    // In the runtime's order: 3, 1 and 2 are OpenXR's STAGE, VIEW and LOCAL and get their names,
    // the others their number. The number is printed unsigned, so -7 appears as 4294967296 - 7 =
    // 4294967289.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Runtime supports 6 reference spaces:", "\tXR_REFERENCE_SPACE_TYPE_STAGE",
                                                 "\tOther (extension?) refspace 1000426000",
                                                 "\tXR_REFERENCE_SPACE_TYPE_VIEW", "\tXR_REFERENCE_SPACE_TYPE_LOCAL",
                                                 "\tOther (extension?) refspace 1000038000",
                                                 "\tOther (extension?) refspace 4294967289"}));
}

TEST(Startup, SevenReferenceSpacesWithThePlaySpaceFromTheOption)
{
    e2e::run_result result = e2e::run({.args = {"-s", "XR_REFERENCE_SPACE_TYPE_VIEW"}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<json> spaces = result.calls("xrCreateReferenceSpace");
    // Checked before the loop, which reads seven entries of `spaces`, and before the play space is
    // taken from the first.
    ASSERT_EQ(spaces.size(), 7u) << result.describe();
    struct expected_space {
        const char* type;
        std::array<double, 3> position;
    };
    // In the order of creation: the play space first, of the type the option names, then three
    // pairs for LOCAL, STAGE and VIEW. Each pair is the space at its origin and one a metre away
    // from it: up (+y) for LOCAL and STAGE, ahead (-z) for VIEW.
    const std::array<expected_space, 7> expected = {{
        {"XR_REFERENCE_SPACE_TYPE_VIEW", {0, 0, 0}},
        {"XR_REFERENCE_SPACE_TYPE_LOCAL", {0, 0, 0}},
        {"XR_REFERENCE_SPACE_TYPE_LOCAL", {0, 1, 0}},
        {"XR_REFERENCE_SPACE_TYPE_STAGE", {0, 0, 0}},
        {"XR_REFERENCE_SPACE_TYPE_STAGE", {0, 1, 0}},
        {"XR_REFERENCE_SPACE_TYPE_VIEW", {0, 0, 0}},
        {"XR_REFERENCE_SPACE_TYPE_VIEW", {0, 0, -1}},
    }};
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(spaces[i]["referenceSpaceType"], expected[i].type) << i;
        EXPECT_EQ(spaces[i]["poseInReferenceSpace"]["position"], json(expected[i].position)) << i;
        EXPECT_EQ(spaces[i]["poseInReferenceSpace"]["orientation"], json({0.0, 0.0, 0.0, 1.0})) << i;
    }
    // Views and both layers are placed in the play space.
    std::vector<json> frames = result.calls("xrEndFrame");
    ASSERT_FALSE(frames.empty());
    // The handle the runtime gave out for the first space. Comparing handles tells the play space
    // from the later VIEW space at the same pose, which a comparison of type and position could
    // not.
    json play_space = spaces[0]["handle"];
    EXPECT_EQ(frames[0]["layers"][0]["space"], play_space);
    EXPECT_EQ(frames[0]["layers"][1]["space"], play_space);
    for (const json& located : result.calls("xrLocateViews"))
        EXPECT_EQ(located["space"], play_space);
}

TEST(Startup, UnsupportedPlaySpaceFailsWithOneLine)
{
    struct space_case {
        const char* option;
        const char* result;
    };
    // An unknown name reaches the runtime as the enumeration's largest value.
    for (const space_case& c : {space_case{"XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR", "XR_ERROR_REFERENCE_SPACE_UNSUPPORTED"},
                                space_case{"NOT_A_SPACE_TYPE", "XR_ERROR_REFERENCE_SPACE_UNSUPPORTED"}}) {
        e2e::run_result result = e2e::run({.args = {"-s", c.option}});
        EXPECT_EQ(result.exit_status, 1) << c.option << result.describe();
        std::vector<std::string> lines = result.out_lines();
        // end()[-2] below needs at least two lines.
        ASSERT_GE(lines.size(), 2u);
        // The last entry of the runtime's list of spaces comes directly before the error, so the
        // failure itself adds exactly one line to the report.
        EXPECT_EQ(lines.end()[-2], "\tXR_REFERENCE_SPACE_TYPE_STAGE") << c.option;
        EXPECT_EQ(lines.back(), std::string("Failed to create play space! [") + c.result + "]") << c.option;
        // The play space is the first one made, and its failure stops the program before it asks
        // for the other six.
        EXPECT_EQ(result.calls("xrCreateReferenceSpace").size(), 1u) << c.option;
    }
}

TEST(Startup, ColourFormatListedThirdIsTakenWithoutFallback)
{
    e2e::run_result result = run_with({{"swapchain_formats", {0x8058, 0x881A, 0x8C43, 0x81A5}}});
    // Each search prints the formats only as far as its match. The one for 0x8c43 passes two
    // others and stops at the third, so 0x81a5 is not printed; the next one, for 0x8058, stops
    // after a single line. The earlier places of 0x8058 and 0x881a do not make the first search
    // take them.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Runtime supports 4 swapchain formats", "Runtime supports 4 swapchain formats",
                                                 "Supported GL format: 0x8058", "Supported GL format: 0x881a",
                                                 "Supported GL format: 0x8c43", "Using preferred swapchain format 0x8c43",
                                                 "Runtime supports 4 swapchain formats", "Supported GL format: 0x8058",
                                                 "Using preferred swapchain format 0x8058"}));
}

TEST(Startup, MissingColourFormatFallsBackToTheFirstListed)
{
    e2e::run_result result = run_with({{"swapchain_formats", {0x881A, 0x8058, 0x81A5}}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    // With no match the search prints all three formats, then takes the first, 0x881a, although
    // 0x8058 is in the list too.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Supported GL format: 0x881a", "Supported GL format: 0x8058",
                                                 "Supported GL format: 0x81a5",
                                                 "Falling back to non preferred swapchain format 0x881a"}));
    std::vector<json> infos = created_swapchains(result);
    ASSERT_EQ(infos.size(), 5u);
    // Both views' colour swapchains get the fallback. The depth format (entry 2) and the quad's
    // (entry 4) are searched for separately and are still found.
    EXPECT_EQ(infos[0]["format"], 0x881A);
    EXPECT_EQ(infos[1]["format"], 0x881A);
    EXPECT_EQ(infos[2]["format"], 0x81A5);
    EXPECT_EQ(infos[4]["format"], 0x8058);
}

TEST(Startup, MissingDepthFormatSwitchesDepthOff)
{
    e2e::run_result result = run_with({{"swapchain_formats", {0x8C43, 0x8058}}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Runtime supports 2 swapchain formats", "Supported GL format: 0x8c43",
                                                 "Supported GL format: 0x8058",
                                                 "Preferred depth format GL_DEPTH_COMPONENT16 not supported, disabling depth",
                                                 "Supported refresh rates:"}));
    std::vector<json> infos = created_swapchains(result);
    // Two colour swapchains and the quad's, without the two for depth. The usage check below
    // confirms that none of the three is a depth one.
    ASSERT_EQ(infos.size(), 3u) << result.describe();
    for (const json& info : infos)
        EXPECT_EQ(info["usageFlags"], 0x21);
    std::vector<json> frames = result.calls("xrEndFrame");
    ASSERT_FALSE(frames.empty());
    for (const json& frame : frames) {
        // With depth off, no view of the projection layer may carry depth information, in any
        // frame.
        for (const json& view : frame["layers"][0]["views"])
            EXPECT_TRUE(view["depthInfo"].is_null()) << view.dump();
    }
    // Per frame, two colour images and the quad image are acquired.
    EXPECT_EQ(result.calls("xrAcquireSwapchainImage").size(), 3 * frames.size());
}

TEST(Startup, EmptyFormatListFailsAtTheColourSwapchain)
{
    e2e::run_result result = run_with({{"swapchain_formats", json::array()}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // An empty list is not refused when it is read. The colour and quad searches each fall back to
    // a format of all one bits, which is -1 as a 64-bit value, and the depth search switches depth
    // off. Only the first xrCreateSwapchain fails, and that ends the run.
    std::vector<std::string> expected = e2e::concat(
        e2e::default_run_before("Runtime supports 8 swapchain formats"),
        {"Runtime supports 0 swapchain formats", "Runtime supports 0 swapchain formats",
         "Falling back to non preferred swapchain format 0xffffffffffffffff", "Runtime supports 0 swapchain formats",
         "Falling back to non preferred swapchain format 0xffffffffffffffff", "Runtime supports 0 swapchain formats",
         "Preferred depth format GL_DEPTH_COMPONENT16 not supported, disabling depth",
         "Failed to create swapchain! [XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED]"});
    EXPECT_TRUE(e2e::lines_match(result.out, expected));
}

TEST(Startup, RefreshRates)
{
    struct rate_case {
        const char* what;
        json scenario;
        std::vector<std::string> lines;
        // The rates asked for, in order; empty where the program must make no request at all.
        std::vector<double> requested;
    };
    // The runtime keeps a rate of its own, so the printed current rate is
    // the runtime's answer, not the request.
    const std::vector<rate_case> cases = {
        {"last listed is requested", {{"refresh_rates", {72, 90, 120}}},
         {"Supported refresh rates:", "\t72.000000 Hz", "\t90.000000 Hz", "\t120.000000 Hz",
          "Requesting refresh rate 120.000000", "Current refresh rate: 59.500000 Hz"},
         {120.0}},
        {"last, not highest", {{"refresh_rates", {90, 72}}},
         {"Supported refresh rates:", "\t90.000000 Hz", "\t72.000000 Hz", "Requesting refresh rate 72.000000",
          "Current refresh rate: 59.500000 Hz"},
         {72.0}},
        {"none listed", {{"refresh_rates", json::array()}},
         {"Using preferred swapchain format 0x81a5", "Current refresh rate: 59.500000 Hz"}, {}},
        {"second call reports fewer", {{"refresh_rates", {72, 90, 120}}, {"refresh_rates_second_call", {72, 90}}},
         {"Supported refresh rates:", "\t72.000000 Hz", "\t90.000000 Hz", "Requesting refresh rate 90.000000",
          "Current refresh rate: 59.500000 Hz"},
         {90.0}},
        {"second call reports none", {{"refresh_rates", {72, 90}}, {"refresh_rates_second_call", json::array()}},
         {"Supported refresh rates:", "Current refresh rate: 59.500000 Hz"}, {}},
    };
    for (const rate_case& c : cases) {
        json scenario = c.scenario;
        // 59.5 is in none of the lists, so a program that printed the rate it had asked for
        // instead of the one it read back would fail in each case.
        scenario["reported_refresh_rate"] = 59.5;
        e2e::run_result result = run_with(scenario);
        EXPECT_EQ(result.exit_status, 0) << c.what << result.describe();
        EXPECT_TRUE(e2e::contains_lines(result.out, c.lines)) << c.what;
        // Gathers every request, not only the last, so asking for each listed rate in turn would
        // fail as well. In the case where the second call reports fewer, 90 is right because it is
        // the last rate actually delivered; 120 was only counted by the first call.
        std::vector<double> requested;
        for (const json& call : result.calls("xrRequestDisplayRefreshRateFB"))
            requested.push_back(call["rate"]);
        EXPECT_EQ(requested, c.requested) << c.what;
        // The current rate is read once in each case, also where nothing was requested.
        EXPECT_EQ(result.calls("xrGetDisplayRefreshRateFB").size(), 1u) << c.what;
    }
}

TEST(Startup, CurrentRateIsTheOneTheRuntimeReports)
{
    e2e::run_result result = run_with({{"refresh_rates", {60, 90}}});
    EXPECT_TRUE(e2e::contains_lines(result.out, {"Requesting refresh rate 90.000000", "Current refresh rate: 90.000000 Hz"}));
    // The same list and the same request as above, but here the runtime stays at 60: the request
    // line and the current-rate line must then differ.
    e2e::run_result kept = run_with({{"refresh_rates", {60, 90}}, {"reported_refresh_rate", 60}});
    EXPECT_TRUE(e2e::contains_lines(kept.out, {"Requesting refresh rate 90.000000", "Current refresh rate: 60.000000 Hz"}));
}

TEST(Startup, VideoThatCannotStartMeansGlxInitFailed)
{
    e2e::run_result result = e2e::run({.env = {{"SDL_VIDEODRIVER", "no_such_driver"}}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // Both messages are on one line because the first is printed without a line end. The report up
    // to there is the default one, cut before the OpenGL version.
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before("~Using OpenGL version"),
                                                         {"Unable to initialize SDLGLX init failed!"})));
    EXPECT_TRUE(result.calls("xrCreateSession").empty());
}

TEST(Startup, ShadersTheDriverRefusesMeanOpenGlSetupFailed)
{
    // Mesa without the extension the shaders require; its shader cache would
    // otherwise let a later run compile and fail only at the link.
    e2e::run_result result = e2e::run({.env = {{"MESA_EXTENSION_OVERRIDE", "-GL_ARB_explicit_uniform_location"},
                                               {"MESA_SHADER_CACHE_DISABLE", "true"}}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // A line that begins with ~ is a pattern, needed here because the driver words its own
    // message. The empty line after it comes before the program's final message.
    EXPECT_TRUE(e2e::lines_match(
        result.out, e2e::concat(e2e::default_run_before("Successfully compiled vertex shader!"),
                                {"~Vertex Shader failed to compile: .*GL_ARB_explicit_uniform_location.*", "",
                                 "OpenGl setup failed!"})));
    // The shaders are built before the action sets are attached, so a run that fails there must
    // not have made this call.
    EXPECT_TRUE(result.calls("xrAttachSessionActionSets").empty());
}

TEST(Startup, ContextThatCannotBeMadeHasNoStringsAndFailsAtTheSession)
{
    // Mesa limited to OpenGL 2.1 cannot make the core context asked for.
    e2e::run_result result = e2e::run({.env = {{"MESA_GL_VERSION_OVERRIDE", "2.1"}}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // The failed context does not end the run by itself: version and renderer are printed as
    // (null), and the start-up goes on until the runtime refuses the session.
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before("~Using OpenGL version"),
                                                         {"Using OpenGL version: (null)", "Using OpenGL Renderer: (null)",
                                                          "Failed to create session [XR_ERROR_GRAPHICS_DEVICE_INVALID]"})));
}

TEST(Startup, NoRuntimeMeansTheExtensionCheckFails)
{
    e2e::run_result result = e2e::run({.env = {{"XR_RUNTIME_JSON", "/nonexistent/runtime.json"}}});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // These two lines are the whole output, since the extension list is the first thing the
    // program asks for.
    EXPECT_TRUE(e2e::lines_match(result.out, {"Failed to enumerate number of extension properties", "Extensions check failed!"}));
}

// Each start-up call made to fail: the run prints the default report up to
// that step, then the step's message, and ends with status 1.
struct failure_case {
    // In the form function=result or function@n=result, the second for the n-th call only.
    // Functions that are called once for a count and again for the data need a row for each of the
    // two calls.
    const char* fault;
    const char* cut_before;  // first default-run line that no longer appears
    std::vector<std::string> tail;
};

// GoogleTest finds this function through the type of its argument, so it has to stay in the same
// namespace as failure_case. Without it a failing parameter is shown as raw bytes.
void PrintTo(const failure_case& c, std::ostream* os)
{
    *os << c.fault;
}

class StartupFailure : public testing::TestWithParam<failure_case> {};

TEST_P(StartupFailure, ReportsTheStepAndExitsWithOne)
{
    const failure_case& c = GetParam();
    e2e::run_result result = e2e::run({.fault = c.fault});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // Compares the entire output, so a step that printed its message and then carried on would
    // fail here as well.
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before(c.cut_before), c.tail)));
}

// The rows follow the order of the start-up, and each tail holds all that is printed from the cut
// on. So the second xrEnumerateSwapchainFormats call has the count line in its tail, printed
// between the two calls, while the first has not. Reference space 7 and swapchain 5 are the last
// of their kind; a failure there must be caught like one at the first.
const std::vector<failure_case> startup_failures = {
    {"xrCreateInstance=XR_ERROR_INITIALIZATION_FAILED", "Loading function pointers", {"Failed to create XR instance."}},
    {"xrGetInstanceProperties=XR_ERROR_RUNTIME_FAILURE", "Runtime Name:", {"Failed to get instance info"}},
    {"xrGetSystem=XR_ERROR_FORM_FACTOR_UNAVAILABLE", "Successfully got XrSystem",
     {"Failed to get system for HMD form factor. [XR_ERROR_FORM_FACTOR_UNAVAILABLE]"}},
    {"xrGetSystemProperties=XR_ERROR_RUNTIME_FAILURE", "System properties for system",
     {"Failed to get System properties [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateViewConfigurationViews@1=XR_ERROR_RUNTIME_FAILURE", "View Configuration View 0:",
     {"Failed to get view configuration view count! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateViewConfigurationViews@2=XR_ERROR_RUNTIME_FAILURE", "View Configuration View 0:",
     {"Failed to enumerate view configuration views! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrGetOpenGLGraphicsRequirementsKHR=XR_ERROR_RUNTIME_FAILURE", "Runtime supported blend modes:",
     {"Failed to get OpenGL graphics requirements! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateEnvironmentBlendModes@1=XR_ERROR_RUNTIME_FAILURE", "Runtime supported blend modes:",
     {"failed to enumerate blend mode count! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateEnvironmentBlendModes@2=XR_ERROR_RUNTIME_FAILURE", "Runtime supported blend modes:",
     {"failed to enumerate blend modes! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrCreateSession=XR_ERROR_GRAPHICS_DEVICE_INVALID", "Successfully created a session",
     {"Failed to create session [XR_ERROR_GRAPHICS_DEVICE_INVALID]"}},
    {"xrCreateReferenceSpace@1=XR_ERROR_RUNTIME_FAILURE", "Runtime supports 8 swapchain formats",
     {"Failed to create play space! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrCreateReferenceSpace@7=XR_ERROR_RUNTIME_FAILURE", "Runtime supports 8 swapchain formats",
     {"Failed to create play space! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateSwapchainFormats@1=XR_ERROR_RUNTIME_FAILURE", "Runtime supports 8 swapchain formats",
     {"Failed to get number of supported swapchain formats [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateSwapchainFormats@2=XR_ERROR_RUNTIME_FAILURE", "Runtime supports 8 swapchain formats",
     {"Runtime supports 8 swapchain formats", "Failed to enumerate swapchain formats [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrCreateSwapchain@1=XR_ERROR_RUNTIME_FAILURE", "Supported refresh rates:",
     {"Failed to create swapchain! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrCreateSwapchain@5=XR_ERROR_LIMIT_REACHED", "Supported refresh rates:",
     {"Failed to create swapchain! [XR_ERROR_LIMIT_REACHED]"}},
    {"xrEnumerateSwapchainImages@1=XR_ERROR_RUNTIME_FAILURE", "Supported refresh rates:",
     {"Failed to enumerate swapchains [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateSwapchainImages@2=XR_ERROR_RUNTIME_FAILURE", "Supported refresh rates:",
     {"Failed to enumerate swapchain images [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateDisplayRefreshRatesFB@1=XR_ERROR_RUNTIME_FAILURE", "Supported refresh rates:",
     {"failed to enumerate refresh rate count [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrEnumerateDisplayRefreshRatesFB@2=XR_ERROR_RUNTIME_FAILURE", "Supported refresh rates:",
     {"failed to enumerate refresh rates [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrRequestDisplayRefreshRateFB=XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB", "Current refresh rate:",
     {"failed to request refresh rate 120.000000 [XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB]"}},
    {"xrGetDisplayRefreshRateFB=XR_ERROR_RUNTIME_FAILURE", "Current refresh rate:",
     {"failed to get refresh rate [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrAttachSessionActionSets=XR_ERROR_RUNTIME_FAILURE", "EVENT:",
     {"failed to attach action set [XR_ERROR_RUNTIME_FAILURE]"}},
};

// Makes one test per row, named by the row's index from 0. A row put in the middle renumbers those
// after it, which matters to a test filter that names a number.
INSTANTIATE_TEST_SUITE_P(EveryStep, StartupFailure, testing::ValuesIn(startup_failures));

// A count beyond any runtime's (the limit is 65536) is refused like a failed
// allocation: one line says what and how many. A step ends the program with
// status 1; a report ends only itself.
TEST(Startup, CountBeyondAnyRuntimeIsRefusedWithOneLine)
{
    struct count_case {
        const char* function;
        const char* cut_before;  // first default-run line that no longer appears
        std::vector<std::string> tail;
        // Tells the two kinds of case apart: null for a step, whose refusal ends the program, a
        // line for a report, after which the default output continues from that line.
        const char* resumes_at;  // the default-run line the start-up goes on with, or none
    };
    // 65537 is one more than the limit, the smallest count that is refused. Where the program
    // prints the count before it allocates, that line with 65537 comes first in the tail. The
    // extension count is matched by a pattern, because what the loader adds decides its value.
    const std::vector<count_case> cases = {
        // Through the loader, which adds its own extension to the count.
        {"xrEnumerateInstanceExtensionProperties", "Runtime supports 19 extensions",
         {"~Failed to allocate extension properties: count [0-9]+", "Extensions check failed!"}, nullptr},
        {"xrEnumerateViewConfigurations", "Runtime supports 1 view configurations",
         {"Runtime supports 65537 view configurations", "Failed to allocate view configurations: count 65537"},
         "View Configuration View 0:"},
        {"xrEnumerateViewConfigurationViews", "View Configuration View 0:",
         {"Failed to allocate view configuration views: count 65537"}, nullptr},
        {"xrEnumerateEnvironmentBlendModes", "Runtime supported blend modes:",
         {"Failed to allocate blend modes: count 65537"}, nullptr},
        {"xrEnumerateReferenceSpaces", "Runtime supports 3 reference spaces:",
         {"Failed to allocate reference spaces: count 65537"}, "Runtime supports 8 swapchain formats"},
        {"xrEnumerateSwapchainFormats", "Runtime supports 8 swapchain formats",
         {"Runtime supports 65537 swapchain formats", "Failed to allocate swapchain formats: count 65537"}, nullptr},
        {"xrEnumerateSwapchainImages", "Supported refresh rates:", {"Failed to allocate swapchain images: count 65537"},
         nullptr},
        {"xrEnumerateDisplayRefreshRatesFB", "Supported refresh rates:",
         {"Failed to allocate refresh rates: count 65537"}, nullptr},
    };
    for (const count_case& c : cases) {
        e2e::run_result result = run_with({{"count_answers", {{c.function, 65537}}}});
        // The part that both kinds share: the default report up to the cut, then the refusal.
        std::vector<std::string> expected = e2e::concat(e2e::default_run_before(c.cut_before), c.tail);
        if (c.resumes_at == nullptr) {
            EXPECT_EQ(result.exit_status, 1) << c.function << result.describe();
            EXPECT_TRUE(e2e::lines_match(result.out, expected)) << c.function;
            continue;
        }
        EXPECT_EQ(result.exit_status, 0) << c.function << result.describe();
        // For the reference spaces this is the default report up to their heading, the refusal in
        // its place, and the rest from the swapchain formats on. The heading and the list of
        // spaces are missing, and everything after them is unchanged to the end of the run.
        EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(expected, e2e::default_run_from(c.resumes_at)))) << c.function;
    }
}

}  // namespace
