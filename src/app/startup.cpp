/*
 * Takes the process from its command line to a running OpenXR session and then hands over to the
 * main loop. The work is a table of steps run in order by run_velmora, each reading what earlier
 * ones left in app_state or start_up_state. Extensions come before the instance, the instance
 * before the system, and the window before the session, because each call needs handles or data
 * from the one before. The first step that fails ends the process with status 1, and a pending
 * interrupt is acted on only between steps.
 */
#include "app/startup.h"

#include "app/app_state.h"
#include "app/frame.h"
#include "app/interrupt.h"
#include "app/main_loop.h"
#include "app/reference_spaces.h"
#include "cli/enum_names.h"
#include "cli/options.h"
#include "render/gl_resources.h"
#include "render/window.h"
#include "xr/actions.h"
#include "xr/check_result.h"
#include "xr/hand_tracking.h"
#include "xr/refresh_rate.h"
#include "xr/runtime_array.h"
#include "xr/runtime_reports.h"
#include "xr/swapchains.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Sent as apiVersion when the instance is created; a runtime that does not support this version
// may refuse to create one.
constexpr XrVersion requested_api_version = XR_MAKE_VERSION(1, 0, 36);

// Only the first count names are set. The strings belong to the extension entries, so those must
// outlive the use of this list in create_instance.
struct enabled_extensions {
    std::array<const char*, extension_count> names;
    uint32_t count;
};

// Registry: enumerate, check, keep plane detection off, list the rest.
bool setup_extensions(app_state* app, enabled_extensions* enabled)
{
    if (!create_extension_entries(app)) {
        printf("allocating ext structs failed");
        return false;
    }
    // No instance exists at this point, so the check gets a null handle.
    if (!check_xr_result(XR_NULL_HANDLE, check_extensions(app), "Extensions check failed!"))
        return false;

    // This has to come before the loop below, which enables each entry still marked as supported.
    // The entry itself stays in the registry, so later lookups see it as unsupported.
    find_extension(app->extensions, plane_detection_name)->supported = false;

    // The count is also the next free index, so skipped entries leave no gaps: if the first and
    // third of three are supported, they land at 0 and 1 and the count is 2.
    enabled->count = 0;
    for (const extension_entry* entry : app->extensions) {
        if (!entry->supported)
            continue;
        enabled->names[enabled->count++] = entry->name;
        printf("enabling extension %s\n", entry->name);
    }
    return true;
}

// Needs the list built by setup_extensions, since extensions can be enabled only while the
// instance is being created. The handle it stores is used by nearly all later steps.
bool create_instance(app_state* app, const enabled_extensions& enabled)
{
    XrInstanceCreateInfo info{
        .type = XR_TYPE_INSTANCE_CREATE_INFO,
        .next = nullptr,
        .createFlags = 0,
        .applicationInfo = {.applicationVersion = 1, .engineVersion = 0, .apiVersion = requested_api_version},
        .enabledApiLayerCount = 0,
        .enabledApiLayerNames = nullptr,
        .enabledExtensionCount = enabled.count,
        .enabledExtensionNames = enabled.names.data(),
    };
    // The initializer above zeroes both name arrays and the copies stop one byte short of the end,
    // so the names stay terminated even if they are made longer than the array.
    strncpy(info.applicationInfo.applicationName, "Velmora", XR_MAX_APPLICATION_NAME_SIZE - 1);
    strncpy(info.applicationInfo.engineName, "Custom", XR_MAX_ENGINE_NAME_SIZE - 1);
    XrResult result = xrCreateInstance(&info, &app->oxr.instance);
    return check_xr_result(XR_NULL_HANDLE, result, "Failed to create XR instance.");
}

bool report_runtime_identity(app_state* app)
{
    XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES, .next = nullptr};
    XrResult result = xrGetInstanceProperties(app->oxr.instance, &properties);
    if (!check_xr_result(XR_NULL_HANDLE, result, "Failed to get instance info"))
        return false;

    // The runtime's name need not be terminated within its array.
    std::string_view name(properties.runtimeName, strnlen(properties.runtimeName, XR_MAX_RUNTIME_NAME_SIZE));
    printf("Runtime Name: %.*s\n", static_cast<int>(name.size()), name.data());
    printf("Runtime Version: %d.%d.%d\n", XR_VERSION_MAJOR(properties.runtimeVersion),
           XR_VERSION_MINOR(properties.runtimeVersion), XR_VERSION_PATCH(properties.runtimeVersion));
    // An exact comparison of the whole name: a runtime that adds anything before or after this
    // text is not taken for SteamVR.
    app->oxr.is_steamvr = name == "SteamVR/OpenXR";
    printf("Runtime is SteamVR: %d\n", app->oxr.is_steamvr ? 1 : 0);
    return true;
}

// The form factor is the default or the one given with -f. An option name that was not recognised
// arrives here as the _MAX_ENUM value and makes xrGetSystem fail.
bool get_system(app_state* app)
{
    XrSystemGetInfo info{.type = XR_TYPE_SYSTEM_GET_INFO, .next = nullptr, .formFactor = app->oxr.form_factor};
    XrResult result = xrGetSystem(app->oxr.instance, &info, &app->oxr.system_id);
    if (!check_xr_result(app->oxr.instance, result, "Failed to get system for HMD form factor."))
        return false;
    printf("Successfully got XrSystem with id %lu for HMD form factor\n", app->oxr.system_id);
    return true;
}

// System properties, with the hand-tracking and device-space records chained
// where those features may be used.
bool query_system_properties(app_state* app)
{
    hand_tracking_entry* hand_tracking = find_hand_tracking(app->extensions);
    xdev_space_entry* xdev_space = find_xdev_space(app->extensions);
    // A record may be chained only if its extension was enabled, and supported is the same flag
    // that setup_extensions enabled by. The device-space record also needs the -x option.
    bool chain_hand_tracking = hand_tracking != nullptr && hand_tracking->supported;
    bool chain_xdev_space = app->xdev_space && xdev_space != nullptr && xdev_space->supported;

    XrSystemHandTrackingPropertiesEXT hand_tracking_properties{
        .type = XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT, .next = nullptr, .supportsHandTracking = XR_FALSE};
    XrSystemXDevSpacePropertiesMNDX xdev_space_properties{
        .type = XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX, .next = nullptr, .supportsXDevSpace = XR_FALSE};
    XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES, .next = nullptr};
    // Each record is put at the head of the chain. With both in use the order is properties,
    // device space, hand tracking, null; with neither, next stays null. The records are locals, so
    // the chain is valid only within this function.
    if (chain_hand_tracking) {
        hand_tracking_properties.next = properties.next;
        properties.next = &hand_tracking_properties;
    }
    if (chain_xdev_space) {
        xdev_space_properties.next = properties.next;
        properties.next = &xdev_space_properties;
    }

    XrResult result = xrGetSystemProperties(app->oxr.instance, app->oxr.system_id, &properties);
    if (!check_xr_result(app->oxr.instance, result, "Failed to get System properties"))
        return false;

    // Copied only when the record was chained; otherwise the entry keeps the value it had.
    // setup_hand_tracking later decides by this flag.
    if (chain_hand_tracking)
        hand_tracking->system_supported = hand_tracking_properties.supportsHandTracking == XR_TRUE;
    if (chain_xdev_space)
        xdev_space->system_supported = xdev_space_properties.supportsXDevSpace == XR_TRUE;

    print_system_properties(&properties);
    print_view_configurations(app->oxr.instance, app->oxr.system_id);
    return true;
}

// Views are structures whose type member must be set before the runtime fills them, which is why
// an element type is given here.
constexpr runtime_array_site view_configuration_view_list{
    .count_failure = "Failed to get view configuration view count!",
    .fill_failure = "Failed to enumerate view configuration views!",
    .what = "view configuration views",
    .element_type = XR_TYPE_VIEW_CONFIGURATION_VIEW};

bool enumerate_view_configuration_views(app_state* app)
{
    oxr_state& oxr = app->oxr;
    // Every per-view array is sized from this count (kept as view_capacity,
    // since frames may lower view_count); it never exceeds the views' array.
    if (XR_FAILED(read_runtime_array(oxr.instance, view_configuration_view_list, &oxr.viewconfig_views, &oxr.view_count,
                                     xrEnumerateViewConfigurationViews, oxr.instance, oxr.system_id,
                                     oxr.view_config_type)))
        return false;
    oxr.view_capacity = oxr.view_count;
    print_view_configuration_views(oxr.view_count, oxr.viewconfig_views);
    return true;
}

// OpenXR requires this query before a session with an OpenGL binding is created, so the step
// cannot be dropped even if its result were of no interest. The function belongs to an extension
// and is called through the pointer in the extension's entry, so load_extension_functions has to
// run first.
bool get_graphics_requirements(app_state* app)
{
    opengl_enable_entry* opengl = find_opengl_enable(app->extensions);
    XrGraphicsRequirementsOpenGLKHR requirements{
        .type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR, .next = nullptr};
    XrResult result =
        opengl->xrGetOpenGLGraphicsRequirementsKHR(app->oxr.instance, app->oxr.system_id, &requirements);
    if (!check_xr_result(app->oxr.instance, result, "Failed to get OpenGL graphics requirements!"))
        return false;
    check_gl_version_requirement(&requirements);
    return true;
}

// Takes an integer so that a vendor's own value can be compared without first being cast to the
// enumeration.
bool is_standard_blend_mode(int32_t mode)
{
    return mode == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND || mode == XR_ENVIRONMENT_BLEND_MODE_ADDITIVE ||
           mode == XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
}

// Blend modes are plain values with no type member, so no element type is given.
constexpr runtime_array_site blend_mode_list{.count_failure = "failed to enumerate blend mode count!",
                                             .fill_failure = "failed to enumerate blend modes!",
                                             .what = "blend modes"};

bool choose_blend_mode(app_state* app)
{
    oxr_state& oxr = app->oxr;
    // Integers: a value that no enumerant has must not be read as one.
    int32_t* modes = nullptr;
    uint32_t count = 0;
    if (XR_FAILED(read_runtime_array(oxr.instance, blend_mode_list, &modes, &count, xrEnumerateEnvironmentBlendModes,
                                     oxr.instance, oxr.system_id, oxr.view_config_type)))
        return false;

    printf("Runtime supported blend modes:\n");
    for (uint32_t i = 0; i < count; i++)
        printf("\t%s\n", blend_mode_name(modes[i]));

    // Without -b, the first standard mode in the runtime's list wins, and OpenXR lists modes by
    // the runtime's preference. A list of ADDITIVE, OPAQUE gives ADDITIVE; one that starts with an
    // unknown value skips it. If none is standard, the default stays. With -b the user's choice is
    // kept without being compared with the list.
    if (!oxr.blend_mode_set) {
        for (uint32_t i = 0; i < count; i++) {
            if (is_standard_blend_mode(modes[i])) {
                oxr.blend_mode = static_cast<XrEnvironmentBlendMode>(modes[i]);
                break;
            }
        }
    }
    printf("Using blend mode: %s\n", blend_mode_name(oxr.blend_mode));
    // The array was allocated for this call and nothing keeps a pointer to it; the chosen mode has
    // been copied out.
    free(modes);
    return true;
}

bool open_window(app_state* app, XrGraphicsBindingOpenGLXlibKHR* binding)
{
    // The window takes its size from the first view alone, so the views must have been enumerated
    // before.
    const XrViewConfigurationView& first_view = app->oxr.viewconfig_views[0];
    if (!init_window(static_cast<int>(first_view.recommendedImageRectWidth),
                     static_cast<int>(first_view.recommendedImageRectHeight))) {
        printf("GLX init failed!\n");
        return false;
    }
    *binding = {.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR, .next = nullptr};
    // The binding describes the window's GLX objects, so it can be filled only after init_window
    // has succeeded. The GL strings below likewise need a current context.
    fill_xlib_graphics_binding(binding);
    printf("Using OpenGL version: %s\n", gl_string(GL_VERSION));
    printf("Using OpenGL Renderer: %s\n", gl_string(GL_RENDERER));
    return true;
}

// The binding travels in the next chain and tells the runtime which GL context to share images
// with, so open_window must have filled it.
bool create_session(app_state* app, const XrGraphicsBindingOpenGLXlibKHR* binding)
{
    // Set before the session exists, so that no state from elsewhere is mistaken for one the
    // runtime has reported.
    app->oxr.state = XR_SESSION_STATE_UNKNOWN;
    XrSessionCreateInfo info{
        .type = XR_TYPE_SESSION_CREATE_INFO, .next = binding, .createFlags = 0, .systemId = app->oxr.system_id};
    XrResult result = xrCreateSession(app->oxr.instance, &info, &app->oxr.session);
    if (!check_xr_result(app->oxr.instance, result, "Failed to create session"))
        return false;
    printf("Successfully created a session with OpenGL!\n");
    print_reference_spaces(app->oxr.instance, app->oxr.session);
    return true;
}

bool setup_refresh_rate(app_state* app)
{
    const display_refresh_rate_entry* refresh_rate = find_display_refresh_rate(app->extensions);
    // The extension is optional: without it the step counts as done and start-up goes on.
    if (refresh_rate == nullptr || !refresh_rate->supported)
        return true;
    return setup_display_refresh_rate(app->oxr.instance, app->oxr.session, refresh_rate);
}

void make_hand_paths(const app_state* app, XrPath hand_paths[2])
{
    // Results are not tested: a failed conversion leaves XR_NULL_PATH.
    xrStringToPath(app->oxr.instance, "/user/hand/left", &hand_paths[0]);
    xrStringToPath(app->oxr.instance, "/user/hand/right", &hand_paths[1]);
}

bool setup_hand_tracking(app_state* app)
{
    hand_tracking_entry* hand_tracking = find_hand_tracking(app->extensions);
    // Tests system_supported and not supported, because a runtime can offer the extension while
    // the connected device has no hand tracking. That case is no failure either.
    if (hand_tracking == nullptr || !hand_tracking->system_supported)
        return true;
    return setup_hand_trackers(app->oxr.instance, app->oxr.session, hand_tracking);
}

bool setup_gl_resources(app_state* app)
{
    // init_gl reports success as 0, the reverse of the bool that steps return. It is sized by
    // view_capacity, which stays fixed while view_count may drop.
    if (init_gl(app->oxr.view_capacity, app->oxr.color_swapchains.image_counts, &app->gl) != 0) {
        report_gl_setup_failure();
        return false;
    }
    return true;
}

// OpenXR allows one attach per session and no new actions or suggested bindings for the set
// afterwards. Work on actions therefore belongs in setup_actions, before this step.
bool attach_action_set(const app_state* app, XrActionSet action_set)
{
    XrSessionActionSetsAttachInfo info{
        .type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, .next = nullptr, .countActionSets = 1, .actionSets = &action_set};
    XrResult result = xrAttachSessionActionSets(app->oxr.session, &info);
    return check_xr_result(app->oxr.instance, result, "failed to attach action set");
}

// What the start-up steps hand on to each other and to the main loop.
struct start_up_state {
    app_state* app;
    enabled_extensions enabled;
    XrGraphicsBindingOpenGLXlibKHR binding;
    // This and hand_paths point at locals of run_velmora, which stay alive through start-up and
    // are passed on to the main loop with the values the steps wrote.
    XrActionSet* action_set;
    XrPath* hand_paths;
};

// A step of start-up; false after it has reported its failure.
using start_up_step = bool (*)(start_up_state*);

// Start-up in its fixed order. An interrupt is looked at between the steps.
constexpr auto start_up_steps = std::to_array<start_up_step>({
    [](start_up_state* s) { return setup_extensions(s->app, &s->enabled); },
    [](start_up_state* s) { return create_instance(s->app, s->enabled); },
    [](start_up_state* s) {
        return check_xr_result(s->app->oxr.instance, load_extension_functions(s->app), "Failed to init extensions!");
    },
    [](start_up_state* s) { return report_runtime_identity(s->app); },
    [](start_up_state* s) { return get_system(s->app); },
    [](start_up_state* s) { return query_system_properties(s->app); },
    [](start_up_state* s) { return enumerate_view_configuration_views(s->app); },
    [](start_up_state* s) { return get_graphics_requirements(s->app); },
    [](start_up_state* s) { return choose_blend_mode(s->app); },
    [](start_up_state* s) { return open_window(s->app, &s->binding); },
    [](start_up_state* s) { return create_session(s->app, &s->binding); },
    [](start_up_state* s) { return create_reference_spaces(s->app); },
    [](start_up_state* s) { return setup_swapchains(s->app); },
    [](start_up_state* s) { return setup_refresh_rate(s->app); },
    [](start_up_state* s) {
        // The paths must be made first, since setup_actions is given them.
        make_hand_paths(s->app, s->hand_paths);
        return setup_actions(s->app, s->action_set, s->hand_paths);
    },
    [](start_up_state* s) { return setup_hand_tracking(s->app); },
    [](start_up_state* s) { return setup_gl_resources(s->app); },
    [](start_up_state* s) { return attach_action_set(s->app, *s->action_set); },
});

} // namespace

app_state* process_app = nullptr;

int run_velmora(int argc, char** argv)
{
    // Comes first so that an interrupt during any later step is noted and can be picked up by
    // take_interrupt.
    catch_interrupts();
    auto* app = static_cast<app_state*>(malloc(sizeof(app_state)));
    if (app == nullptr)
        return 1;
    // Stored before anything else can end the process, including parse_args, which exits after
    // printing its usage text.
    process_app = app;
    *app = default_app_state();
    // Options overwrite the defaults, so they are parsed after those are assigned and before the
    // first step reads them.
    parse_args(argc, argv, app);

    XrActionSet action_set = XR_NULL_HANDLE;
    XrPath hand_paths[2] = {XR_NULL_PATH, XR_NULL_PATH};
    start_up_state state{.app = app, .enabled = {}, .binding = {}, .action_set = &action_set, .hand_paths = hand_paths};
    for (start_up_step step : start_up_steps) {
        // A failed step returns before the interrupt is looked at, so the status is 1 even if a
        // signal is also pending.
        if (!step(&state))
            return 1;
        // Also runs after the last step, so an interrupt that arrives while the action set is
        // attached is still handled here and not by the main loop.
        if (int signal = take_interrupt(); signal != 0)
            end_interrupted_start_up(app, signal);
    }
    return run_main_loop(app, action_set, hand_paths);
}
