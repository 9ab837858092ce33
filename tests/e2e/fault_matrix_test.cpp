// The fault matrix: every use of an OpenXR function in Velmora's sources has
// a row here, and each row makes that call fail through the scripted runtime
// and checks the outcome: the message with the result's name, then status 1
// without the cleanup, the end of the main loop through the cleanup, or the
// run going on. A check scans the sources and fails for a use without a row.
#include "build_paths.h"
#include "call_sites.h"
#include "harness.h"
#include "loader.h"
#include "session_support.h"
#include "private_display.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using call_sites::call_site;
using e2e::json;

// The value decides how the test reads a row's lines: exit_1 and loop_ends compare them with the
// tail of the output, goes_on looks for them as a connected block at any place, and unreachable
// skips the row before anything is run.
enum class outcome {
    exit_1,       // the lines end the output, status 1, no cleanup
    loop_ends,    // the lines, then "Cleaned up!", status 0
    goes_on,      // the run ends as the unfaulted run does, with the lines in it
    unreachable,  // no run can make this call fail; the row says why
};

// What a run is made of besides the fault: the unfaulted run of the same
// setup is the row's reference.
struct setup {
    // Given to the faulted run and to the reference run alike, so that a difference between the
    // two comes from the injection and not from the options.
    std::vector<std::string> args;
    // Laid over base_session() key by key at the top level: a setup that gives "frames" keeps the
    // base's "views" and "end_after_frames", but a key it does give replaces the base's value
    // whole.
    json scenario = json::object();  // over a three-frame session on small views
    // When set, both of the row's runs go without the layer, since the setup itself is what the
    // layer objects to. Only null or not null matters to run_row; the text is there for the
    // reader.
    const char* without_layer = nullptr;  // why E2E_VALIDATION runs keep the validation layer out
};

// What the faulted run gets on top of the setup. A fault can come in through the runtime's fault
// text, through the scenario or through the environment; a field left at its default injects
// nothing.
struct injection {
    // Rules separated by commas: a function, "@" with the number of the call where it matters, "="
    // and the result's name; "@1+" means from the first call on. Calls are counted over the whole
    // run. The format list, for example, takes two calls per reading, so 1 and 2 are the first
    // listing, 3 and 4 the colour choice, 5 and 6 the quad's, 7 and 8 the depth's.
    std::string fault;               // SCRIPTED_RUNTIME_FAULT
    // Applied after the setup's scenario with the same replacement of whole keys, so it can also
    // undo a base value: refused_exit_request sets "end_after_frames" to null in place of the 3.
    json scenario = json::object();  // over the setup's scenario
    // For faults that lie outside the scripted runtime, such as the row that points the loader at
    // a runtime manifest that does not exist.
    std::vector<std::pair<std::string, std::string>> env;
    // Unlike the setup's field of the same name, this one leaves the reference run alone: only the
    // faulted run loses the layer, because only there would the layer hide the fault.
    const char* without_layer = nullptr;  // why the faulted run keeps the validation layer out
    // Sends the faulted run to a private display where key presses can reach its window. The
    // number of presses depends on timing, so the test then takes the row's times as a minimum.
    bool user_presses_escape = false;     // in the window, every 300 ms until it goes
};

// One row is one parameter of the FaultMatrix test. The table fills it with designated
// initialisers, which C++ accepts only in the order of declaration, so moving a field here means
// reordering the rows that name it.
struct fault_row {
    // A fourth value in the site picks a later use inside the same caller, counted in the source,
    // whereas the "@" number of a fault counts calls at run time. The second use of
    // xrEnumerateSwapchainImages fails at call 10: five swapchains with two calls each, so call 10
    // is the second call for the last one.
    call_site site;
    // Also ends up in the test's name, so rows that share a site need different labels (or none on
    // just one of them) to keep their names apart.
    std::string label;  // which use of the site the row reaches, when there are several
    setup where;
    injection fault;
    outcome expected;
    // The failure's lines: the last of the output (exit_1, loop_ends before
    // "Cleaned up!"), or what the run prints besides the unfaulted run's lines.
    std::vector<std::string> lines;
    // put_back writes these in place of each block of the failure's lines before the comparison
    // with the reference. Left empty, the failure's lines count as purely additional and are just
    // taken out.
    std::vector<std::string> instead_of;  // goes_on: the unfaulted run's lines the failure replaces
    // Counts the whole block of lines, not single lines. The hand joints row expects 6, for two
    // hands in each of three frames. A row without lines needs 0 here, because put_back never
    // counts an empty block.
    int times = 1;                        // goes_on: how often the lines appear (at least, for key presses)
    // Printed as the skip message. EveryRowNamesAUseInTheSources fails for an unreachable row that
    // leaves it empty.
    std::string unreachable_reason;
};

// Joins function, caller, the use's number when it is above 1, and the label, as in
// xrEnumerateSwapchainFormats_enumerate_swapchain_formats_2_quad_choice. The source file is not
// part of the name, so two rows that differ only in their file would collide, and GoogleTest
// demands unique names within a suite.
std::string test_name(const fault_row& row)
{
    std::string name = row.site.function + "_" + row.site.caller;
    if (row.site.nth > 1)
        name += "_" + std::to_string(row.site.nth);
    if (!row.label.empty())
        name += "_" + row.label;
    // GoogleTest accepts only letters, digits and underscores in a parameter's name. The cast is
    // needed because isalnum is undefined for negative values, which a plain char can hold.
    std::replace_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

// GoogleTest finds this overload through the parameter's namespace and uses it wherever it prints
// a row; without it a failure would show the bytes of the struct.
void PrintTo(const fault_row& row, std::ostream* os)
{
    *os << call_sites::describe(row.site) << (row.label.empty() ? "" : ", " + row.label);
}

// ------------------------------------------------------------------ setups

json base_session()
{
    // Three frames are numbered 0 to 2. Frame 0 runs before the session is focused, frame 1 is the
    // first with input, and frame 2 shows whether the run recovers from a fault in frame 1. Many
    // call numbers in the table are worked out from this length and from the two views, so
    // changing either shifts them.
    return {{"views", e2e::two_views(32, 32)}, {"end_after_frames", 3}};
}

// Shared by the two setups that pass -x. A constexpr pointer is enough here, as run_row only asks
// whether there is a reason.
constexpr const char* layer_refuses_devices =
    "the 1.0.20 core validation layer refuses the device-space properties that -x chains to the system "
    "properties (VUID-XrSystemProperties-next-next)";

// With -x the program also builds its list of devices, which the rows for the device functions
// need: without the option their faults would have no call to hit and expect_injected would fail.
const setup devices{.args = {"-x"}, .without_layer = layer_refuses_devices};

// The left hand's interaction profile changes at frame 1's sync; the right
// stays unbound.
const setup profile_change{
    .scenario = {{"frames", {{{"from", 1}, {"interaction_profiles", {{"left", "/interaction_profiles/khr/simple_controller"}}}}}}}};

// Both hands' poses active and located, the left grab pressed past the
// haptic threshold: every frame locates four poses and sends one pulse.
json active_input_frames()
{
    json pose = {{"pose", {{"position", {0.0, 1.0, -0.5}}}}};
    json both = {{"left", pose}, {"right", pose}};
    // Only the left value is high enough for a pulse, so a focused frame sends one pulse and not
    // two. That is where the haptic row's times of 2 comes from: one pulse in frame 1 and one in
    // frame 2.
    json grab = {{"left", {{"value", 0.9}}}, {"right", {{"value", 0.0}}}};
    // The names must be those of the program's own actions. The entry has no "from", unlike the
    // frame entries of the other setups, which begin at frame 1 or 2.
    return {{{"actions", {{"handpose", both}, {"aim", both}, {"grabobjectfloat", grab}}}}};
}
const setup active_input{.scenario = {{"frames", active_input_frames()}}};

// One time-out of the first image wait of a swapchain in frame 1, so that
// the wait is retried. Creation order: colour 0, colour 1, depth 0, depth 1, quad.
setup image_timeout(int swapchain)
{
    // The retry adds one call, which the rows have to count in. A frame waits for five images, so
    // frame 0 makes calls 1 to 5. With swapchain 0, call 6 times out and the retry is call 7; with
    // swapchain 4, the quad, calls 6 to 9 pass, call 10 times out and the retry is call 11.
    return {.scenario = {{"image_wait_timeouts", {{{"count", 1}, {"swapchain", swapchain}, {"frame", 1}}}}}};
}

// From frame 2 on, the runtime's devices are replaced by a single new one:
// the three old nodes and their spaces are destroyed.
json replacing_device_frames()
{
    // The id, name and serial belong to this one device alone, and it allows a space, so the
    // program has a node to create after it has destroyed the old ones.
    json tracker = {{"id", 7}, {"name", "Tracker"}, {"serial", "T-7"}, {"can_create_space", true}};
    // json::array is spelled out because a brace list around a single json value may be taken,
    // depending on the compiler, as a copy of that value instead of an array with one element.
    json list = {{"generation", 2}, {"devices", json::array({tracker})}};
    // Frame 2 is the last of the three, so frames 0 and 1 still run with the default devices. The
    // change then takes away three nodes at once, which gives the xrDestroySpace row its times of
    // 3.
    return json::array({json{{"from", 2}, {"xdevs", list}}});
}
// The list is replaced in the reference run too, so only the refused destruction, and not the
// change of devices, tells the two runs apart.
const setup replaced_devices{
    .args = {"-x"}, .scenario = {{"frames", replacing_device_frames()}}, .without_layer = layer_refuses_devices};

// ---------------------------------------------------------------- injections

injection fails(std::string fault)
{
    // Sets the fault text and nothing else: scenario and environment stay those of the setup, and
    // the validation layer stays in if the run has it switched on.
    return {.fault = std::move(fault)};
}

// The 1.0.20 core validation layer answers the look-up of an extension
// function it knows with its own wrapper, so the runtime's refusal never
// reaches Velmora (and the wrapper later calls the missing function);
// functions of extensions the layer does not know pass through it.
// A session that runs until the user ends it, whose first exit request is
// refused. However many presses it takes, the run prints what a session that
// the runtime ends prints, with a line per press.
const injection refused_exit_request{.fault = "xrRequestExitSession@1=XR_ERROR_RUNTIME_FAILURE",
                                     .scenario = {{"end_after_frames", nullptr}},
                                     .user_presses_escape = true};

// Pass false for layer_knows_it only when the layer lets the look-up through to the runtime, as
// with the XR_MNDX_xdev_space functions; the faulted run then keeps the layer.
injection unresolvable(const char* function, bool layer_knows_it = true)
{
    // The name goes into the scenario and not into the fault text, because what fails is the
    // look-up through xrGetInstanceProcAddr and not a call of the function itself. expect_injected
    // therefore checks this list separately from the fault rules.
    return {.scenario = {{"unresolvable_functions", {function}}},
            .without_layer = layer_knows_it ? "the core validation layer answers this look-up itself" : nullptr};
}

// The lines of a failed look-up of one extension function.
std::vector<std::string> lookup_failure(const std::string& function, const std::string& extension)
{
    // The same result is reported at three levels, for the function, for its extension and for the
    // whole initialisation, but that makes four lines: the extension's message breaks before the
    // result's name, which then stands on a line of its own behind a space.
    const std::string name = "[XR_ERROR_FUNCTION_UNSUPPORTED]";
    return {"Failed to get " + function + " function! " + name, "Failed to load function pointers for ext " + extension,
            " " + name, "Failed to init extensions! " + name};
}

// The site is the loader that names the function, since naming it there counts as a use. The
// xrGetInstanceProcAddr row for get_function injects the same refusal as the first of these rows,
// so one failing look-up answers for two different sites.
fault_row lookup_row(const char* function, const char* loader, const char* extension, bool layer_knows_it = true)
{
    return {.site = {function, "xr/extensions.cpp", loader},
            .fault = unresolvable(function, layer_knows_it),
            .expected = outcome::exit_1,
            .lines = lookup_failure(function, extension)};
}

// These rows are skipped when the tests run, yet they have to exist: the scan finds the functions'
// names in the sources, and EveryUseOfAnOpenXRFunctionHasARow accepts an unreachable row as cover.
fault_row plane_detection_row(const char* function)
{
    return {.site = {function, "xr/extensions.cpp", "load_plane_detection_functions"},
            .expected = outcome::unreachable,
            .unreachable_reason = "plane detection is switched off before the instance exists, whatever the runtime "
                                  "offers, so its functions are never looked up"};
}

// What the unfaulted run prints, for use as instead_of. If only the second enumeration call fails,
// the count line has already been printed, so that row repeats it in its own lines and the block
// is exchanged as a whole. Like the other constants here it must be defined above the matrix,
// which copies it during start-up: objects in one source file are initialised from top to bottom.
const std::vector<std::string> view_configurations = {"Runtime supports 1 view configurations", "type 2: FOV mutable: 0"};
// Both failing calls cost the run all four lines. The heading with the count does not appear even
// when only the second call fails, which is different from the view configurations above.
const std::vector<std::string> reference_spaces = {"Runtime supports 3 reference spaces:", "\tXR_REFERENCE_SPACE_TYPE_VIEW",
                                                   "\tXR_REFERENCE_SPACE_TYPE_LOCAL", "\tXR_REFERENCE_SPACE_TYPE_STAGE"};
// The listing stops at the first format that is chosen: of the 8 formats announced, four are
// printed here, the fourth being 0x8058, and the depth choice below prints six before it settles
// on 0x81a5. Another order of formats in the runtime would change both blocks.
const std::vector<std::string> quad_format_choice = {
    "Runtime supports 8 swapchain formats", "Supported GL format: 0x805b", "Supported GL format: 0x881a",
    "Supported GL format: 0x8c43",         "Supported GL format: 0x8058", "Using preferred swapchain format 0x8058"};
// Serves in two ways: as the lines that a failed depth choice replaces, and as part of the ending
// when an earlier choice fails, because the program still makes the later choices before a
// swapchain is refused.
const std::vector<std::string> depth_format_choice = {
    "Runtime supports 8 swapchain formats", "Supported GL format: 0x805b", "Supported GL format: 0x881a",
    "Supported GL format: 0x8c43",         "Supported GL format: 0x8058", "Supported GL format: 0x8cac",
    "Supported GL format: 0x81a5",         "Using preferred swapchain format 0x81a5"};
// Printed after either of the two enumeration calls of the depth choice fails. The run then goes
// on without depth, so both rows end their block with it.
const std::string depth_off = "Preferred depth format GL_DEPTH_COMPONENT16 not supported, disabling depth";
// The last line for a failed colour or quad choice. The choice itself does not stop the program,
// so the lines of the choices that follow it stand between the first message and this one, and the
// rows build their endings in that order.
const std::string unsupported_format = "Failed to create swapchain! [XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED]";

// Takes head by value, so the shared constants stay as they are while the table puts several
// endings together from them, as in the row for the colour choice, which joins four pieces.
std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// ------------------------------------------------------------------ the table

const std::vector<fault_row> matrix = {
    // Extension registry and instance.
    {.site = {"xrEnumerateInstanceExtensionProperties", "xr/extensions.cpp", "check_extensions"},
     .label = "no_runtime",
     .fault = {.env = {{"XR_RUNTIME_JSON", "/nonexistent/runtime.json"}}},
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate number of extension properties", "Extensions check failed!"}},
    // The loader swallows a runtime's failure and lists only its own
    // extension, so the required one is missing.
    {.site = {"xrEnumerateInstanceExtensionProperties", "xr/extensions.cpp", "check_extensions"},
     .label = "runtime_refuses",
     .fault = fails("xrEnumerateInstanceExtensionProperties=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Runtime supports 1 extensions", "\t" + e2e::loader_debug_utils_line(), "XR_KHR_opengl_enable is required",
               "Extensions check failed!"}},
    {.site = {"xrEnumerateInstanceExtensionProperties", "xr/extensions.cpp", "check_extensions", 2},
     .expected = outcome::unreachable,
     .unreachable_reason = "the loader answers the enumeration itself: a runtime's failure leaves it listing its own "
                           "extension, and it fails only the first call when no runtime can be found"},
    {.site = {"xrCreateInstance", "app/startup.cpp", "create_instance"},
     .fault = fails("xrCreateInstance=XR_ERROR_INITIALIZATION_FAILED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create XR instance."}},
    {.site = {"xrGetInstanceProcAddr", "xr/extensions.cpp", "get_function"},
     .label = "first_lookup",
     .fault = unresolvable("xrGetOpenGLGraphicsRequirementsKHR"),
     .expected = outcome::exit_1,
     .lines = lookup_failure("xrGetOpenGLGraphicsRequirementsKHR", "XR_KHR_opengl_enable")},
    lookup_row("xrGetOpenGLGraphicsRequirementsKHR", "load_opengl_enable_functions", "XR_KHR_opengl_enable"),
    lookup_row("xrLocateHandJointsEXT", "load_hand_tracking_functions", "XR_EXT_hand_tracking"),
    lookup_row("xrCreateHandTrackerEXT", "load_hand_tracking_functions", "XR_EXT_hand_tracking"),
    lookup_row("xrEnumerateDisplayRefreshRatesFB", "load_display_refresh_rate_functions", "XR_FB_display_refresh_rate"),
    lookup_row("xrGetDisplayRefreshRateFB", "load_display_refresh_rate_functions", "XR_FB_display_refresh_rate"),
    lookup_row("xrRequestDisplayRefreshRateFB", "load_display_refresh_rate_functions", "XR_FB_display_refresh_rate"),
    plane_detection_row("xrCreatePlaneDetectorEXT"),
    plane_detection_row("xrDestroyPlaneDetectorEXT"),
    plane_detection_row("xrBeginPlaneDetectionEXT"),
    plane_detection_row("xrGetPlaneDetectionStateEXT"),
    plane_detection_row("xrGetPlaneDetectionsEXT"),
    plane_detection_row("xrGetPlanePolygonBufferEXT"),
    lookup_row("xrCreateXDevListMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    lookup_row("xrGetXDevListGenerationNumberMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    lookup_row("xrEnumerateXDevsMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    lookup_row("xrGetXDevPropertiesMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    lookup_row("xrDestroyXDevListMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    lookup_row("xrCreateXDevSpaceMNDX", "load_xdev_space_functions", "XR_MNDX_xdev_space", false),
    // The result check itself: without the runtime's name the message stands alone.
    {.site = {"xrResultToString", "xr/check_result.cpp", "check_xr_result"},
     .fault = fails("xrGetSystem=XR_ERROR_FORM_FACTOR_UNAVAILABLE,xrResultToString=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get system for HMD form factor."}},

    // Start-up: runtime, system and view configuration.
    {.site = {"xrGetInstanceProperties", "app/startup.cpp", "report_runtime_identity"},
     .fault = fails("xrGetInstanceProperties=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get instance info"}},
    {.site = {"xrGetSystem", "app/startup.cpp", "get_system"},
     .fault = fails("xrGetSystem=XR_ERROR_FORM_FACTOR_UNAVAILABLE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get system for HMD form factor. [XR_ERROR_FORM_FACTOR_UNAVAILABLE]"}},
    {.site = {"xrGetSystemProperties", "app/startup.cpp", "query_system_properties"},
     .fault = fails("xrGetSystemProperties=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get System properties [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateViewConfigurations", "xr/runtime_reports.cpp", "print_view_configurations"},
     .fault = fails("xrEnumerateViewConfigurations@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get view configuration count [XR_ERROR_RUNTIME_FAILURE]"},
     .instead_of = view_configurations},
    {.site = {"xrEnumerateViewConfigurations", "xr/runtime_reports.cpp", "print_view_configurations", 2},
     .fault = fails("xrEnumerateViewConfigurations@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::goes_on,
     .lines = {"Runtime supports 1 view configurations", "Failed to enumerate view configurations! [XR_ERROR_SIZE_INSUFFICIENT]"},
     .instead_of = view_configurations},
    {.site = {"xrGetViewConfigurationProperties", "xr/runtime_reports.cpp", "print_view_configurations"},
     .fault = fails("xrGetViewConfigurationProperties@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get view configuration info 0! [XR_ERROR_RUNTIME_FAILURE]"},
     .instead_of = {"type 2: FOV mutable: 0"}},
    {.site = {"xrEnumerateViewConfigurationViews", "app/startup.cpp", "enumerate_view_configuration_views"},
     .fault = fails("xrEnumerateViewConfigurationViews@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get view configuration view count! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateViewConfigurationViews", "app/startup.cpp", "enumerate_view_configuration_views", 2},
     .fault = fails("xrEnumerateViewConfigurationViews@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate view configuration views! [XR_ERROR_SIZE_INSUFFICIENT]"}},
    {.site = {"xrGetOpenGLGraphicsRequirementsKHR", "app/startup.cpp", "get_graphics_requirements"},
     .fault = fails("xrGetOpenGLGraphicsRequirementsKHR=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get OpenGL graphics requirements! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateEnvironmentBlendModes", "app/startup.cpp", "choose_blend_mode"},
     .fault = fails("xrEnumerateEnvironmentBlendModes@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to enumerate blend mode count! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateEnvironmentBlendModes", "app/startup.cpp", "choose_blend_mode", 2},
     .fault = fails("xrEnumerateEnvironmentBlendModes@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::exit_1,
     .lines = {"failed to enumerate blend modes! [XR_ERROR_SIZE_INSUFFICIENT]"}},

    // Start-up: session and spaces.
    {.site = {"xrCreateSession", "app/startup.cpp", "create_session"},
     .fault = fails("xrCreateSession=XR_ERROR_GRAPHICS_DEVICE_INVALID"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create session [XR_ERROR_GRAPHICS_DEVICE_INVALID]"}},
    {.site = {"xrEnumerateReferenceSpaces", "xr/runtime_reports.cpp", "print_reference_spaces"},
     .fault = fails("xrEnumerateReferenceSpaces@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Getting number of reference spaces failed! [XR_ERROR_RUNTIME_FAILURE]"},
     .instead_of = reference_spaces},
    {.site = {"xrEnumerateReferenceSpaces", "xr/runtime_reports.cpp", "print_reference_spaces", 2},
     .fault = fails("xrEnumerateReferenceSpaces@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::goes_on,
     .lines = {"Enumerating reference spaces failed! [XR_ERROR_SIZE_INSUFFICIENT]"},
     .instead_of = reference_spaces},
    {.site = {"xrCreateReferenceSpace", "app/reference_spaces.cpp", "create_reference_space"},
     .label = "play_space",
     .fault = fails("xrCreateReferenceSpace@1=XR_ERROR_REFERENCE_SPACE_UNSUPPORTED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create play space! [XR_ERROR_REFERENCE_SPACE_UNSUPPORTED]"}},
    {.site = {"xrCreateReferenceSpace", "app/reference_spaces.cpp", "create_reference_space"},
     .label = "view_space_ahead",
     .fault = fails("xrCreateReferenceSpace@7=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create play space! [XR_ERROR_RUNTIME_FAILURE]"}},

    // Start-up: swapchains. The format list is read once on its own, then
    // by each of the three format choices.
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats"},
     .label = "first_listing",
     .fault = fails("xrEnumerateSwapchainFormats@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get number of supported swapchain formats [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats", 2},
     .label = "first_listing",
     .fault = fails("xrEnumerateSwapchainFormats@2=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate swapchain formats [XR_ERROR_RUNTIME_FAILURE]"}},
    // A failed colour or quad choice passes -1 on, which the runtime refuses
    // as a format.
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats"},
     .label = "colour_choice",
     .fault = fails("xrEnumerateSwapchainFormats@3=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = join(join({"Failed to get number of supported swapchain formats [XR_ERROR_RUNTIME_FAILURE]"}, quad_format_choice),
                   join(depth_format_choice, {unsupported_format}))},
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats", 2},
     .label = "quad_choice",
     .fault = fails("xrEnumerateSwapchainFormats@6=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = join({"Failed to enumerate swapchain formats [XR_ERROR_RUNTIME_FAILURE]"},
                   join(depth_format_choice, {unsupported_format}))},
    // A failed depth choice switches depth off and the run goes on.
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats"},
     .label = "depth_choice",
     .fault = fails("xrEnumerateSwapchainFormats@7=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get number of supported swapchain formats [XR_ERROR_RUNTIME_FAILURE]", depth_off},
     .instead_of = depth_format_choice},
    {.site = {"xrEnumerateSwapchainFormats", "xr/swapchains.cpp", "enumerate_swapchain_formats", 2},
     .label = "depth_choice",
     .fault = fails("xrEnumerateSwapchainFormats@8=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Runtime supports 8 swapchain formats", "Failed to enumerate swapchain formats [XR_ERROR_RUNTIME_FAILURE]",
               depth_off},
     .instead_of = depth_format_choice},
    {.site = {"xrCreateSwapchain", "xr/swapchains.cpp", "create_swapchain"},
     .label = "colour",
     .fault = fails("xrCreateSwapchain@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create swapchain! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrCreateSwapchain", "xr/swapchains.cpp", "create_swapchain"},
     .label = "depth",
     .fault = fails("xrCreateSwapchain@4=XR_ERROR_LIMIT_REACHED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create swapchain! [XR_ERROR_LIMIT_REACHED]"}},
    {.site = {"xrCreateSwapchain", "xr/swapchains.cpp", "create_swapchain"},
     .label = "quad",
     .fault = fails("xrCreateSwapchain@5=XR_ERROR_OUT_OF_MEMORY"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create swapchain! [XR_ERROR_OUT_OF_MEMORY]"}},
    {.site = {"xrEnumerateSwapchainImages", "xr/swapchains.cpp", "create_swapchain"},
     .fault = fails("xrEnumerateSwapchainImages@3=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate swapchains [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateSwapchainImages", "xr/swapchains.cpp", "create_swapchain", 2},
     .fault = fails("xrEnumerateSwapchainImages@10=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate swapchain images [XR_ERROR_SIZE_INSUFFICIENT]"}},

    // Start-up: display refresh rate.
    {.site = {"xrEnumerateDisplayRefreshRatesFB", "xr/refresh_rate.cpp", "setup_display_refresh_rate"},
     .fault = fails("xrEnumerateDisplayRefreshRatesFB@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to enumerate refresh rate count [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateDisplayRefreshRatesFB", "xr/refresh_rate.cpp", "setup_display_refresh_rate", 2},
     .fault = fails("xrEnumerateDisplayRefreshRatesFB@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::exit_1,
     .lines = {"failed to enumerate refresh rates [XR_ERROR_SIZE_INSUFFICIENT]"}},
    {.site = {"xrRequestDisplayRefreshRateFB", "xr/refresh_rate.cpp", "request_last_refresh_rate"},
     .fault = fails("xrRequestDisplayRefreshRateFB=XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB"),
     .expected = outcome::exit_1,
     .lines = {"failed to request refresh rate 120.000000 [XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB]"}},
    {.site = {"xrGetDisplayRefreshRateFB", "xr/refresh_rate.cpp", "setup_display_refresh_rate"},
     .fault = fails("xrGetDisplayRefreshRateFB=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to get refresh rate [XR_ERROR_RUNTIME_FAILURE]"}},

    // Start-up: actions, bindings, hand trackers, attachment. The hand
    // paths are not tested: a failed conversion prints nothing and leaves
    // the null path, which the first action's creation then refuses.
    {.site = {"xrStringToPath", "app/startup.cpp", "make_hand_paths"},
     .fault = fails("xrStringToPath@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create action grabobjectfloat [XR_ERROR_PATH_INVALID]"}},
    {.site = {"xrStringToPath", "app/startup.cpp", "make_hand_paths", 2},
     .fault = fails("xrStringToPath@2=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create action grabobjectfloat [XR_ERROR_PATH_INVALID]"}},
    {.site = {"xrCreateActionSet", "xr/actions.cpp", "create_action_set"},
     .fault = fails("xrCreateActionSet=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to create actionset [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrCreateAction", "xr/actions.cpp", "create_action_in_set"},
     .label = "first",
     .fault = fails("xrCreateAction@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create action grabobjectfloat [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrCreateAction", "xr/actions.cpp", "create_action_in_set"},
     .label = "haptic",
     .fault = fails("xrCreateAction@5=XR_ERROR_LIMIT_REACHED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create action haptic [XR_ERROR_LIMIT_REACHED]"}},
    {.site = {"xrCreateActionSpace", "xr/actions.cpp", "create_action_spaces"},
     .label = "hand_pose_left",
     .fault = fails("xrCreateActionSpace@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to create hand 0 pose space [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrCreateActionSpace", "xr/actions.cpp", "create_action_spaces"},
     .label = "aim_right",
     .fault = fails("xrCreateActionSpace@4=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to create hand 1 pose space [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrStringToPath", "xr/actions.cpp", "suggest_bindings"},
     .label = "profile",
     .fault = fails("xrStringToPath@3=XR_ERROR_PATH_FORMAT_INVALID"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get interaction profile path /interaction_profiles/khr/simple_controller [XR_ERROR_PATH_FORMAT_INVALID]"}},
    {.site = {"xrStringToPath", "xr/actions.cpp", "suggest_bindings", 2},
     .label = "binding",
     .fault = fails("xrStringToPath@4=XR_ERROR_PATH_COUNT_EXCEEDED"),
     .expected = outcome::exit_1,
     .lines = {"Suggesting 4 actions for /interaction_profiles/khr/simple_controller",
               "Failed to get binding path /user/hand/left/input/select/click [XR_ERROR_PATH_COUNT_EXCEEDED]"}},
    {.site = {"xrSuggestInteractionProfileBindings", "xr/actions.cpp", "suggest_bindings"},
     .label = "valve_index",
     .fault = fails("xrSuggestInteractionProfileBindings@3=XR_ERROR_PATH_UNSUPPORTED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to suggest actions [XR_ERROR_PATH_UNSUPPORTED]"}},
    {.site = {"xrCreateHandTrackerEXT", "xr/hand_tracking.cpp", "setup_hand_trackers"},
     .label = "left",
     .fault = fails("xrCreateHandTrackerEXT@1=XR_ERROR_FEATURE_UNSUPPORTED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create hand tracker 0 [XR_ERROR_FEATURE_UNSUPPORTED]"}},
    {.site = {"xrCreateHandTrackerEXT", "xr/hand_tracking.cpp", "setup_hand_trackers"},
     .label = "right",
     .fault = fails("xrCreateHandTrackerEXT@2=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Created hand tracker 0", "Failed to create hand tracker 1 [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrAttachSessionActionSets", "app/startup.cpp", "attach_action_set"},
     .fault = fails("xrAttachSessionActionSets=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"failed to attach action set [XR_ERROR_RUNTIME_FAILURE]"}},

    // Main loop: events and the session's lifecycle.
    {.site = {"xrRequestExitSession", "app/main_loop.cpp", "request_exit"},
     .fault = refused_exit_request,
     .expected = outcome::goes_on,
     .lines = {"Requesting exit..."},
     .times = 2},
    {.site = {"xrPollEvent", "app/main_loop.cpp", "handle_runtime_events"},
     .label = "first",
     .fault = fails("xrPollEvent@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"Failed to poll events!"}},
    {.site = {"xrPollEvent", "app/main_loop.cpp", "handle_runtime_events"},
     .label = "while_running",
     .fault = fails("xrPollEvent@9=XR_ERROR_INSTANCE_LOST"),
     .expected = outcome::loop_ends,
     .lines = {"Failed to poll events!"}},
    {.site = {"xrBeginSession", "app/main_loop.cpp", "begin_session"},
     .fault = fails("xrBeginSession=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to begin session! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEndSession", "app/main_loop.cpp", "end_session"},
     .fault = fails("xrEndSession=XR_ERROR_SESSION_NOT_STOPPING"),
     .expected = outcome::exit_1,
     .lines = {"Failed to end app->oxr.session! [XR_ERROR_SESSION_NOT_STOPPING]"}},
    {.site = {"xrDestroySession", "app/main_loop.cpp", "destroy_session"},
     .fault = fails("xrDestroySession=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to destroy app->oxr.session! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrGetCurrentInteractionProfile", "app/main_loop.cpp", "print_interaction_profiles"},
     .where = profile_change,
     .fault = fails("xrGetCurrentInteractionProfile@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get interaction profile for 0 [XR_ERROR_RUNTIME_FAILURE]"},
     .instead_of = {"Event: Interaction profile changed for 0: /interaction_profiles/khr/simple_controller"}},
    {.site = {"xrPathToString", "app/main_loop.cpp", "print_interaction_profiles"},
     .where = profile_change,
     .fault = fails("xrPathToString@1=XR_ERROR_PATH_INVALID"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get interaction profile path str for 0 [XR_ERROR_PATH_INVALID]"},
     .instead_of = {"Event: Interaction profile changed for 0: /interaction_profiles/khr/simple_controller"}},

    // One frame.
    {.site = {"xrWaitFrame", "app/frame.cpp", "wait_frame"},
     .fault = fails("xrWaitFrame@2=XR_ERROR_SESSION_LOST"),
     .expected = outcome::loop_ends,
     .lines = {"xrWaitFrame() was not successful, exiting... [XR_ERROR_SESSION_LOST]"}},
    {.site = {"xrLocateViews", "app/frame.cpp", "locate_views"},
     .fault = fails("xrLocateViews@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"Could not locate views [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrSyncActions", "xr/actions.cpp", "sync_actions"},
     .label = "every_frame",
     .fault = fails("xrSyncActions@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to sync actions! [XR_ERROR_RUNTIME_FAILURE]"},
     .times = 3},
    {.site = {"xrGetActionStateFloat", "xr/actions.cpp", "get_action_state"},
     .label = "grab_left",
     .where = active_input,
     .fault = fails("xrGetActionStateFloat@5=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get float [XR_ERROR_RUNTIME_FAILURE]", "Failed to get grab action data for hand 0"}},
    {.site = {"xrGetActionStateBoolean", "xr/actions.cpp", "get_action_state"},
     .expected = outcome::unreachable,
     .unreachable_reason = "no boolean action is ever created, so no state of that type is read"},
    {.site = {"xrGetActionStateVector2f", "xr/actions.cpp", "get_action_state"},
     .expected = outcome::unreachable,
     .unreachable_reason = "no two-axis action is ever created, so no state of that type is read"},
    // Frame 0 runs before the session is focused, with every pose inactive:
    // the eighth query is frame 1's right aim.
    {.site = {"xrGetActionStatePose", "xr/actions.cpp", "get_action_state"},
     .label = "aim_right",
     .where = active_input,
     .fault = fails("xrGetActionStatePose@8=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to get action state pose [XR_ERROR_RUNTIME_FAILURE]", "Failed to get aim pose action data for hand 1",
               "Hand location 1 valid but not aim location", "Hand location 1 valid but not aim location"}},
    {.site = {"xrLocateSpace", "xr/actions.cpp", "locate_pose"},
     .label = "hand_pose_left",
     .where = active_input,
     .fault = fails("xrLocateSpace@1=XR_ERROR_TIME_INVALID"),
     .expected = outcome::goes_on,
     .lines = {"Failed to locate hand space [XR_ERROR_TIME_INVALID]", "Failed to get hand pose action data for hand 0"}},
    {.site = {"xrApplyHapticFeedback", "xr/actions.cpp", "apply_haptic_pulse"},
     .label = "every_frame",
     .where = active_input,
     .fault = fails("xrApplyHapticFeedback@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to apply haptic feedback! [XR_ERROR_RUNTIME_FAILURE]"},
     .times = 2},  // frames 1 and 2: frame 0 runs before the session is focused, with no grab
    {.site = {"xrLocateHandJointsEXT", "xr/hand_tracking.cpp", "locate_hand_joints"},
     .label = "every_hand_every_frame",
     .fault = fails("xrLocateHandJointsEXT@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to locate hand joints! [XR_ERROR_RUNTIME_FAILURE]"},
     .times = 6},
    {.site = {"xrBeginFrame", "app/frame.cpp", "begin_frame"},
     .fault = fails("xrBeginFrame@2=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to begin frame! [XR_ERROR_RUNTIME_FAILURE]"}},
    // Per frame, images are acquired and released in the order colour 0,
    // depth 0, colour 1, depth 1, quad. A failed view image leaves the rest
    // of the views unacquired or unreleased; the frame still goes on.
    // On the first frame nothing was ever copied into the projection views:
    // the frame is still submitted, and the runtime refuses their zero poses.
    {.site = {"xrAcquireSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "colour_view_first_frame",
     .fault = fails("xrAcquireSwapchainImage@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to release swapchain image! [XR_ERROR_CALL_ORDER_INVALID]", "Creating Quad texture",
               "failed to end frame! [XR_ERROR_POSE_INVALID]"}},
    {.site = {"xrAcquireSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "colour_view",
     .fault = fails("xrAcquireSwapchainImage@6=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to release swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrAcquireSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "depth_view",
     .fault = fails("xrAcquireSwapchainImage@9=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to release swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrAcquireSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "quad",
     .fault = fails("xrAcquireSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrWaitSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "colour_view",
     .fault = fails("xrWaitSwapchainImage@6=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to wait for swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to release swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrWaitSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image"},
     .label = "quad",
     .fault = fails("xrWaitSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to wait for swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrWaitSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image", 2},
     .label = "colour_view",
     .where = image_timeout(0),
     .fault = fails("xrWaitSwapchainImage@7=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to wait for swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to release swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrWaitSwapchainImage", "xr/swapchains.cpp", "acquire_swapchain_image", 2},
     .label = "quad",
     .where = image_timeout(4),
     .fault = fails("xrWaitSwapchainImage@11=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to wait for swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}},
    // The image a failed release leaves waited for is still the swapchain's
    // waited image: the next frame's wait on that swapchain is refused until
    // it is released (which that frame's release then does).
    {.site = {"xrReleaseSwapchainImage", "app/frame.cpp", "release_image"},
     .label = "colour_view",
     .fault = fails("xrReleaseSwapchainImage@6=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to release swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to wait for swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrReleaseSwapchainImage", "app/frame.cpp", "release_image"},
     .label = "depth_view",
     .fault = fails("xrReleaseSwapchainImage@9=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"failed to release swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
               "failed to wait for swapchain image! [XR_ERROR_CALL_ORDER_INVALID]"}},
    {.site = {"xrReleaseSwapchainImage", "app/frame.cpp", "release_image"},
     .label = "quad",
     .fault = fails("xrReleaseSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::loop_ends,
     .lines = {"failed to release swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEndFrame", "app/frame.cpp", "end_frame"},
     .fault = fails("xrEndFrame@2=XR_ERROR_LAYER_INVALID"),
     .expected = outcome::loop_ends,
     .lines = {"failed to end frame! [XR_ERROR_LAYER_INVALID]"}},
    {.site = {"xrDestroyInstance", "app/frame.cpp", "destroy_instance"},
     .fault = fails("xrDestroyInstance=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {},
     .times = 0},

    // Device spaces under -x: the default devices appear at frame 0.
    {.site = {"xrCreateXDevListMNDX", "xr/xdev_space.cpp", "update_xdev_list"},
     .where = devices,
     .fault = fails("xrCreateXDevListMNDX@2=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create xdev list [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrGetXDevListGenerationNumberMNDX", "xr/xdev_space.cpp", "update_xdev_list"},
     .where = devices,
     .fault = fails("xrGetXDevListGenerationNumberMNDX@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get xdev list generation"}},
    {.site = {"xrEnumerateXDevsMNDX", "xr/xdev_space.cpp", "enumerate_xdev_ids"},
     .where = devices,
     .fault = fails("xrEnumerateXDevsMNDX@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate xdev list capacity [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrEnumerateXDevsMNDX", "xr/xdev_space.cpp", "enumerate_xdev_ids", 2},
     .where = devices,
     .fault = fails("xrEnumerateXDevsMNDX@2=XR_ERROR_SIZE_INSUFFICIENT"),
     .expected = outcome::exit_1,
     .lines = {"Failed to enumerate xdev list [XR_ERROR_SIZE_INSUFFICIENT]"}},
    {.site = {"xrGetXDevPropertiesMNDX", "xr/xdev_space.cpp", "get_xdev_properties"},
     .where = devices,
     .fault = fails("xrGetXDevPropertiesMNDX@1=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::exit_1,
     .lines = {"Failed to get xdev id 1 properties [XR_ERROR_RUNTIME_FAILURE]"}},
    {.site = {"xrCreateXDevSpaceMNDX", "xr/xdev_space.cpp", "create_xdev_node"},
     .where = devices,
     .fault = fails("xrCreateXDevSpaceMNDX@2=XR_ERROR_LIMIT_REACHED"),
     .expected = outcome::exit_1,
     .lines = {"Failed to create xdev space [XR_ERROR_LIMIT_REACHED]"}},
    {.site = {"xrDestroyXDevListMNDX", "xr/xdev_space.cpp", "destroy_xdev_list"},
     .where = devices,
     .fault = fails("xrDestroyXDevListMNDX@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to destroy xdev space list [XR_ERROR_RUNTIME_FAILURE]"},
     .times = 3},
    {.site = {"xrDestroySpace", "xr/xdev_space.cpp", "destroy_xdev_node"},
     .where = replaced_devices,
     .fault = fails("xrDestroySpace@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {"Failed to destroy xdev space"},
     .times = 3},
    // A device that cannot be located is not drawn, and nothing is said.
    {.site = {"xrLocateSpace", "render/render_frame.cpp", "draw_devices"},
     .where = devices,
     .fault = fails("xrLocateSpace@1+=XR_ERROR_RUNTIME_FAILURE"),
     .expected = outcome::goes_on,
     .lines = {},
     .times = 0},
};

// ------------------------------------------------------------------ the runs

e2e::run_result run_row(const fault_row& row, bool with_fault)
{
    // The scenario is built in layers: the base, then the setup, then, for the faulted run only,
    // the injection. The order matters, since a later layer wins: put the other way round, the
    // base's 3 frames would overwrite the null with which the Escape row keeps its session open.
    json scenario = base_session();
    scenario.update(row.where.scenario);
    e2e::run_options options{.args = row.where.args};
    // A reason can only switch validation off, never on: if the options start with it off, it
    // stays off. The setup's reason is applied before with_fault is looked at, so it holds for the
    // reference run as well.
    options.validation = options.validation && row.where.without_layer == nullptr;
    // This block is the whole difference between a row's two runs up to here, which is what lets
    // the test put any other change in the output down to the fault.
    if (with_fault) {
        scenario.update(row.fault.scenario);
        options.fault = row.fault.fault;
        options.env = row.fault.env;
        options.validation = options.validation && row.fault.without_layer == nullptr;
    }
    options.scenario = scenario;
    // The reference of the Escape row leaves here too. It has no injection, so "end_after_frames"
    // is still 3 and the runtime ends that session without a window having to be found or a key
    // pressed.
    if (!with_fault || !row.fault.user_presses_escape)
        return e2e::run(options);

    loop_e2e::private_display display;
    // An EXPECT and not an ASSERT, because a fatal GoogleTest check returns without a value and
    // this function has to return a run_result.
    EXPECT_TRUE(display.ready());
    // The lambda captures by reference and works on the display while the program runs, so the
    // display has to be a local that outlives the call.
    return loop_e2e::run_while(display, options, [&] {
        Window window = display.wait_for_window("Velmora", std::chrono::seconds(15));
        // A fatal check is possible here since the lambda returns nothing, but it leaves only the
        // lambda and not run_row.
        ASSERT_NE(window, 0u);
        // Requests made before the session runs change nothing either.
        for (int press = 0; press < 60 && display.find_window("Velmora") != 0; press++) {
            display.press_key(window, "Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
}

// Compares text exactly, so the lines of a goes_on row cannot be patterns, while the endings of
// the other rows go through lines_match.
bool block_at(const std::vector<std::string>& lines, size_t at, const std::vector<std::string>& block)
{
    // The length has to be tested first, as std::equal reads block.size() lines from the position
    // on. With 10 lines and a block of 3, the last position that passes is 7. An empty block would
    // match at any position, which is why put_back rules it out beforehand.
    return at + block.size() <= lines.size() && std::equal(block.begin(), block.end(), lines.begin() + static_cast<long>(at));
}

// The output with every occurrence of `block` put back as `replacement`.
std::vector<std::string> put_back(const std::vector<std::string>& lines, const std::vector<std::string>& block,
                                  const std::vector<std::string>& replacement, int* found)
{
    // Works from left to right into a new list, so replacement lines are never searched for the
    // block again. An output of X, F, Y, F with the block F and the replacement P, Q becomes X, P,
    // Q, Y, P, Q, and found is 2.
    std::vector<std::string> restored;
    *found = 0;
    // There is no step in the loop's head because the two branches advance differently: past the
    // whole block after a match, by one line otherwise.
    for (size_t i = 0; i < lines.size();) {
        // Without the test for an empty block, a row with no lines would match at once, advance by
        // nothing and loop for ever. With it the output passes through unchanged and found stays
        // 0, the times such rows state.
        if (!block.empty() && block_at(lines, i, block)) {
            restored.insert(restored.end(), replacement.begin(), replacement.end());
            i += block.size();
            ++*found;
        } else {
            restored.push_back(lines[i++]);
        }
    }
    return restored;
}

// The output's lines, with the action handles that the binding lines print
// left out: they are the runtime's to number, and a run that creates fewer
// objects before them (no depth swapchains) numbers them differently.
std::vector<std::string> output_lines(const e2e::run_result& result)
{
    // Both the faulted and the reference output go through here before they are compared, so the
    // replaced handles are equal on both sides.
    std::vector<std::string> lines = result.out_lines();
    for (std::string& line : lines) {
        // The index of the first character after the hexadecimal digits; the search starts at 2 to
        // step over "0x". For "0x1f (" it is 4. A line without the prefix gets 2, which the next
        // test rejects, just as it does when no digit follows the prefix.
        size_t digits_end = line.starts_with("0x") ? line.find_first_not_of("0123456789abcdef", 2) : 2;
        // The order of the tests matters: a line made of nothing but the prefix and digits gives
        // npos, which is greater than 2, and compare would throw for that position. Asking for "
        // (" behind the digits keeps other lines that begin with a hexadecimal number as they are.
        if (digits_end > 2 && digits_end != std::string::npos && line.compare(digits_end, 2, " (") == 0)
            line.replace(0, digits_end, "<action>");
    }
    // Only the number has been exchanged: "0x1f (" now reads "<action> (", so the rest of a
    // binding line still takes part in the comparison.
    return lines;
}

// The functions a SCRIPTED_RUNTIME_FAULT text names ("xrA@2=X,xrB=Y").
std::vector<std::string> faulted_functions(const std::string& fault)
{
    std::vector<std::string> functions;
    // An empty fault text yields no rule at all, so rows that inject through the scenario or the
    // environment get an empty list.
    std::istringstream rules(fault);
    for (std::string rule; std::getline(rules, rule, ',');)
        functions.push_back(rule.substr(0, rule.find_first_of("@#=")));
    return functions;
}

// The injection reached the runtime: each faulted function answered a call
// with its fault, each withheld function refused its look-up.
void expect_injected(const fault_row& row, const e2e::run_result& faulted)
{
    // Guards against rows that would pass without testing anything. The xrDestroyInstance row, for
    // instance, expects no lines and an ordinary end, which a run whose fault never took effect
    // would deliver as well.
    for (const std::string& function : faulted_functions(row.fault.fault)) {
        std::vector<json> calls = faulted.calls(function);
        // Looks for the mark that the runtime's record of calls carries on a faulted answer. One
        // marked call is enough; which call it was is not checked here but shows in the place and
        // number of the failure's lines.
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const json& call) { return call.contains("fault"); }))
            << function << " was never answered with its fault";
    }
    // The default is an empty array, so rows without withheld functions skip this loop. The row
    // with the nonexistent runtime skips both loops, and its injection shows only in its output.
    for (const json& function : row.fault.scenario.value("unresolvable_functions", json::array())) {
        std::vector<json> lookups = faulted.calls("xrGetInstanceProcAddr");
        EXPECT_TRUE(std::any_of(lookups.begin(), lookups.end(), [&](const json& call) {
            // The name is compared first, so the result is read only for look-ups of the withheld
            // function. On a const json, operator[] with a missing key is undefined, so a matching
            // record must hold a result.
            return call.value("name", "") == function.get<std::string>() && call["result"] == "XR_ERROR_FUNCTION_UNSUPPORTED";
        })) << function << " was never looked up";
    }
}

// The unfaulted run's first `count` lines.
std::vector<std::string> first_lines(const e2e::run_result& reference, size_t count)
{
    std::vector<std::string> lines = output_lines(reference);
    // The minimum keeps resize from growing the list with empty lines when the faulted run printed
    // more than the reference. The list then stays shorter than count, and the comparison in
    // expect_ending fails as it ought to.
    lines.resize(std::min(count, lines.size()));
    return lines;
}

// The faulted run ends with `tail` after what the unfaulted run printed up to there.
void expect_ending(const e2e::run_result& faulted, const e2e::run_result& reference, const std::vector<std::string>& tail)
{
    // Splits the faulted output into the row's ending and what comes before it, which has to equal
    // the reference's beginning line for line. A row's lines must therefore start at the first
    // line in which the two runs differ, which is why the format rows carry so many ordinary
    // lines.
    std::vector<std::string> lines = output_lines(faulted);
    // Has to be fatal: with fewer lines than the ending, the unsigned subtraction below would wrap
    // round to a huge number and the iterators would point outside the list.
    ASSERT_GE(lines.size(), tail.size()) << faulted.out;
    size_t before = lines.size() - tail.size();
    EXPECT_TRUE(e2e::lines_match(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), tail));
    EXPECT_TRUE(e2e::lines_match(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(before)),
                                 first_lines(reference, before)))
        << "before the failure";
}


// Holds no state. It exists to give the parameterised test its row type, and each row becomes a
// test of its own that can be run or fail alone.
class FaultMatrix : public testing::TestWithParam<fault_row> {};

// Runs the program twice, with and without the fault, and judges the first run by the second. The
// expected output is thus not stored in the rows, which state only what the failure adds, replaces
// or cuts off.
TEST_P(FaultMatrix, CallFailsWithItsOutcome)
{
    const fault_row& row = GetParam();
    // GTEST_SKIP returns from the test, so neither run is started and the unreachable case of the
    // switch below is there only to cover the whole enum.
    if (row.expected == outcome::unreachable)
        GTEST_SKIP() << row.unreachable_reason;

    e2e::run_result faulted = run_row(row, true);
    // Checked before the outcome, so that a fault which never reached its call is reported as such
    // ahead of the mismatches that follow from it. The checks are not fatal, and the comparison
    // still runs.
    expect_injected(row, faulted);
    std::vector<std::string> lines = output_lines(faulted);
    e2e::run_result reference = run_row(row, false);
    // Fatal, because a reference that failed on its own says nothing about what the fault changed.
    ASSERT_EQ(reference.exit_status, 0) << "the unfaulted run: " << reference.describe();
    switch (row.expected) {
    case outcome::exit_1:
        EXPECT_EQ(faulted.exit_status, 1) << faulted.describe();
        expect_ending(faulted, reference, row.lines);
        // The missing cleanup is checked from two sides: the program's own message must not
        // appear, and below, the runtime must not have been asked to destroy the instance.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cleaned up!"), 0) << faulted.out;
        EXPECT_TRUE(faulted.calls("xrDestroyInstance").empty());
        break;
    case outcome::loop_ends:
        EXPECT_EQ(faulted.exit_status, 0) << faulted.describe();
        // The cleanup message is added here and not in the rows, so a loop_ends row lists only the
        // failure's own lines.
        expect_ending(faulted, reference, join(row.lines, {"Cleaned up!"}));
        // Exactly one call: the loop that ended early has to pass through the cleanup, and only
        // once.
        EXPECT_EQ(faulted.calls("xrDestroyInstance").size(), 1u);
        break;
    case outcome::goes_on: {
        EXPECT_EQ(faulted.exit_status, 0) << faulted.describe();
        int found = 0;
        // found is checked before the restored text, as a block that is missing or printed too
        // often is easier to understand as a count than as a difference between two long outputs.
        std::vector<std::string> restored = put_back(lines, row.lines, row.instead_of, &found);
        if (row.fault.user_presses_escape) {
            EXPECT_GE(found, row.times) << faulted.out;
            // How many presses get through differs from run to run, so the printed lines are
            // measured against the runtime's record: one line for each request that reached it,
            // the refused one included.
            EXPECT_EQ(static_cast<size_t>(found), faulted.calls("xrRequestExitSession").size());
        } else {
            EXPECT_EQ(found, row.times) << faulted.out;
        }
        // Compares the complete output and not just the surroundings of the fault. With the two
        // haptic messages taken out, for example, the rest must be what the unfaulted run printed,
        // so a fault that disturbs a later frame's output fails here.
        EXPECT_TRUE(e2e::lines_match(restored, output_lines(reference))) << "with the failure's lines put back";
        break;
    }
    case outcome::unreachable:
        break;
    }
}

// Registers one test per row when the program starts, which works because the matrix is defined
// above it in the same file. The names come out as
// EveryCallSite/FaultMatrix.CallFailsWithItsOutcome/xrGetSystem_get_system, so a filter can pick
// out one function or caller.
INSTANTIATE_TEST_SUITE_P(EveryCallSite, FaultMatrix, testing::ValuesIn(matrix),
                         [](const testing::TestParamInfo<fault_row>& info) { return test_name(info.param); });

// ------------------------------------------------------------------ the check

TEST(FaultMatrixTable, EveryUseOfAnOpenXRFunctionHasARow)
{
    std::vector<call_site> sites = call_sites::scan_tree(build_paths::velmora_source_dir);
    // With an empty list the loop below would check nothing and pass, so a wrong source directory
    // has to stop the test here. The limit is only a floor well above nothing and not the number
    // of uses.
    ASSERT_GT(sites.size(), 50u) << "no sources found below " << build_paths::velmora_source_dir;
    for (const call_site& site : sites) {
        // Only the site is compared, so one row is enough for a use however many labelled rows it
        // has. A second use of the same function in the same caller is a different site and needs
        // its own row.
        bool covered = std::any_of(matrix.begin(), matrix.end(), [&](const fault_row& row) { return row.site == site; });
        EXPECT_TRUE(covered) << "no row for " << call_sites::describe(site);
    }
}

// The opposite direction of the test above: it catches rows left behind when a call is removed or
// its caller is renamed or moved to another file. Together the two tests keep the table and the
// sources in step.
TEST(FaultMatrixTable, EveryRowNamesAUseInTheSources)
{
    std::vector<call_site> sites = call_sites::scan_tree(build_paths::velmora_source_dir);
    for (const fault_row& row : matrix) {
        // Needs no guard against an empty scan, because then every row would fail here.
        EXPECT_NE(std::find(sites.begin(), sites.end(), row.site), sites.end())
            << "the row for " << call_sites::describe(row.site) << " names no use in the sources";
        // Makes sure that a row says something: an unreachable one gives its reason, and any other
        // gives lines unless it states times as 0. Since times is 1 by default, a row in which the
        // lines were forgotten fails here.
        if (row.expected == outcome::unreachable)
            EXPECT_FALSE(row.unreachable_reason.empty()) << call_sites::describe(row.site);
        else
            EXPECT_TRUE(row.times == 0 || !row.lines.empty()) << call_sites::describe(row.site);
    }
}

}  // namespace
