// A client of the tests that breaks the rules a runtime checks, one call at a
// time, and prints what the runtime answered and what the call left behind
// (a count written, the answer of the call that follows). Run against two
// runtimes under the same loader, its outputs compare them rule by rule.
//
//   misuse_client [--without RULE,...]
// --without   does not ask these rules (a runtime that crashes on them);
//             each prints "probe <rule> <function> - NOT_ASKED -"
// Output: "probe <rule> <function> <result number> <result name> <after>"
// per rule, then "probes: N". Before each probe that has an instance it makes
// the path /probe/<rule>, so that a runtime's call log can be cut into probes;
// an instance probe names its application <rule>. A failure of the client's
// own set-up prints "FAILED <what>: <result number>" and ends with status 1.
#define XR_USE_GRAPHICS_API_VULKAN
#include "gl_window.h"

#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Asks an OpenXR runtime a long series of mostly wrong calls and prints one line for each answer.
// run drives it: instance probes first, then a GL instance, session and swapchains built with
// must, the groups of probes in between, the session's end, and a second instance for Vulkan.
// probe wraps each question, while the client struct carries handles, session state and frame time
// from group to group. The order is part of the test, since many probes need a stage that later
// set-up ends, such as no graphics requirements asked, session not running or actions not
// attached. The try_ helpers destroy whatever a runtime made after all.
constexpr std::pair<XrResult, const char*> result_names[] = {
#define VELMORA_RESULT_NAME(name, value) {name, #name},
    XR_LIST_ENUM_XrResult(VELMORA_RESULT_NAME)
#undef VELMORA_RESULT_NAME
};

// Finds a code by linear search in the table generated from the OpenXR reflection header. A code
// the header does not know still gets a printable name without spaces: 987654 becomes
// XR_RESULT_987654.
std::string result_name(XrResult result) {
    for (const auto& [value, name] : result_names) {
        if (value == result) return name;
    }
    return "XR_RESULT_" + std::to_string(result);
}

// What a probe's body hands back: the answer of the call in question, and a note on what it left
// behind. The dash keeps the output line at the same number of fields when there is nothing to
// note.
struct outcome {
    XrResult code;
    std::string after = "-";
};

// Shows the count a runtime wrote, also when the call failed. The probes start it at 0, so count=0
// can mean that it was left untouched.
std::string count_after(uint32_t count) { return "count=" + std::to_string(count); }
// Notes the answer of a follow-up call. The probes store the result in question first and make the
// follow-up afterwards, so the order of the two calls is fixed.
std::string next_after(const char* call, XrResult code) { return std::string(call) + "=" + result_name(code); }

constexpr XrViewConfigurationType stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
// A number that is not one of the enumeration's view configurations, cast so that it can be passed
// at all.
constexpr XrViewConfigurationType no_view_configuration = static_cast<XrViewConfigurationType>(0x7fff);
// A genuine structure type that is wrong wherever it is used here. It cannot serve where an
// XrSpaceLocation itself is expected, so that probe takes another type.
constexpr XrStructureType unrelated_type = XR_TYPE_SPACE_LOCATION;
// Written by hand instead of being obtained from xrStringToPath, to stand for a path the
// application never made.
constexpr XrPath never_made_path = 0x7fffff01;
constexpr XrPosef identity_pose{.orientation = {0, 0, 0, 1}};
// All four components are 0, so its length is 0 and it describes no rotation. The probes of
// invalid poses share it.
constexpr XrPosef zero_quaternion_pose{.orientation = {0, 0, 0, 0}};
constexpr int64_t colour_format = 0x8058;  // GL_RGBA8
constexpr int64_t depth_format = 0x81a5;   // GL_DEPTH_COMPONENT16
// The size of the client's swapchains and also of the image rectangles in its layers, so a
// rectangle one pixel wider reaches beyond the image.
constexpr uint32_t view_width = 320;
constexpr uint32_t view_height = 240;

// XR_EXT_local_floor stays off: its space is asked of an instance that lacks it.
const char* const extensions[] = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,         XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME,
                                  XR_KHR_COMPOSITION_LAYER_CYLINDER_EXTENSION_NAME, XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME,
                                  XR_EXT_DPAD_BINDING_EXTENSION_NAME,          XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME,
                                  XR_EXT_HAND_TRACKING_EXTENSION_NAME,         XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME,
                                  XR_MNDX_XDEV_SPACE_EXTENSION_NAME,           XR_KHR_LOCATE_SPACES_EXTENSION_NAME,
                                  XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME, XR_KHR_VISIBILITY_MASK_EXTENSION_NAME};

// Only the handle and the number of images are kept. The client never draws, so it has no use for
// the texture names.
struct swapchain {
    XrSwapchain handle = XR_NULL_HANDLE;
    uint32_t image_count = 0;
};

// The one action set with its actions and paths, filled by make_actions once the main instance
// exists. Both actions accept the left and right hand; the head path is kept as one that they do
// not accept.
struct actions {
    XrActionSet set = XR_NULL_HANDLE;
    XrAction pose = XR_NULL_HANDLE;
    XrAction value = XR_NULL_HANDLE;
    XrPath left = XR_NULL_PATH;
    XrPath right = XR_NULL_PATH;
    XrPath head = XR_NULL_PATH;
    XrPath simple_controller = XR_NULL_PATH;
};

// The state that the groups of probes share. Handles are null until run or a group has made them,
// and are replaced when the Vulkan part starts with an instance of its own.
struct client {
    gl_window window;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    // The state of the last state event that poll_one received, so it changes only when events are
    // polled.
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    // Set by begin_session whenever the runtime accepts the call, even if a probe made it, and
    // cleared after the session has been ended.
    bool running = false;
    XrSpace local = XR_NULL_HANDLE;
    swapchain colour;
    swapchain depth;
    // Created like the colour swapchain, but none of its images is ever acquired, so a layer that
    // names it refers to a swapchain without a released image.
    swapchain never_released;
    actions input;
    // The predicted time of the last frame waited for with wait_frame; 0 until the first one
    // succeeds, which is why run submits a frame before the probes that need a valid time.
    XrTime display_time = 0;
    int probes = 0;
    // The rules named on the command line that must not be asked.
    std::vector<std::string> without;
};

// Asks one rule: counts it, leaves it out if told to, marks it in the runtime's call log, runs the
// body and prints its outcome. A body that is left out does not run at all, so the state it would
// have left for a later probe is missing too. rule is used only during the call, so a temporary
// string will do.
template <typename Body>
void probe(client& c, const char* rule, const char* function, Body&& body) {
    // Counted before the check below, so the closing total includes the rules that were not asked.
    ++c.probes;
    if (std::find(c.without.begin(), c.without.end(), rule) != c.without.end()) {
        std::printf("probe %s %s - NOT_ASKED -\n", rule, function);
        return;
    }
    // The instance probes run before there is an instance, and a path cannot be made without one.
    if (c.instance) {
        XrPath marker = XR_NULL_PATH;
        // The answer is ignored because only the call matters. Rule names consist of lower-case
        // letters, digits and underscores, so the result is a well-formed path.
        xrStringToPath(c.instance, ("/probe/" + std::string(rule)).c_str(), &marker);
    }
    outcome result = body();
    // Printed after the body has returned. If the runtime crashes inside the call, the line is
    // absent and the one before it is the last.
    std::printf("probe %s %s %d %s %s\n", rule, function, static_cast<int>(result.code),
                result_name(result.code).c_str(), result.after.c_str());
}

// Hands each (rule, value) row to probe_row as two arguments: the probes' lambdas capture them,
// which clang 14 cannot do with structured bindings.
template <typename Rows, typename ProbeRow>
void for_each_row(const Rows& rows, ProbeRow&& probe_row) {
    for (const auto& row : rows) probe_row(row.first, row.second);
}

// Guards the client's own set-up, where a failure ends or cuts short the run, unlike a probe,
// where a failure is an answer to print. Qualified successes such as XR_FRAME_DISCARDED pass as
// well. Some callers hand it a fixed error code to print the line and get false.
bool must(XrResult result, const char* what) {
    if (XR_SUCCEEDED(result)) return true;
    std::printf("FAILED %s: %d\n", what, static_cast<int>(result));
    return false;
}

// Returns null when the runtime does not provide the function, so callers have to test the
// pointer. The caller chooses the pointer type that belongs to the name.
template <typename Function>
Function instance_function(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    if (XR_FAILED(xrGetInstanceProcAddr(instance, name, &function))) return nullptr;
    return reinterpret_cast<Function>(function);
}

// The valid starting point that the instance probes alter: version 1.0.0 with the full extension
// list. The extension array has static lifetime, so the pointer in the returned copy stays good.
XrInstanceCreateInfo instance_info(const char* name) {
    XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                              .applicationInfo = {.applicationVersion = 1, .apiVersion = XR_MAKE_VERSION(1, 0, 0)},
                              .enabledExtensionCount = static_cast<uint32_t>(std::size(extensions)),
                              .enabledExtensionNames = extensions};
    // Names longer than the field are cut off but always terminated; the probe of an unterminated
    // name therefore overwrites the field afterwards.
    std::snprintf(info.applicationInfo.applicationName, sizeof info.applicationInfo.applicationName, "%s", name);
    return info;
}

// Creates an instance from the altered info and destroys it again if it was made.
outcome try_instance(const XrInstanceCreateInfo& info) {
    XrInstance instance = XR_NULL_HANDLE;
    XrResult result = xrCreateInstance(&info, &instance);
    // An accepted instance must not stay alive, or the next probe would ask its rule as a second
    // instance instead.
    if (XR_SUCCEEDED(result)) xrDestroyInstance(instance);
    return {result};
}

const char* const unknown_extension[] = {"XR_VELMORA_no_such_extension"};
const char* const dpad_alone[] = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_DPAD_BINDING_EXTENSION_NAME};
const char* const unknown_api_layer[] = {"XR_APILAYER_VELMORA_no_such_layer"};

// Breaks one rule of instance creation per row. Needs c.instance to be null still: the probes then
// make no marker path, and are told apart in a call log by the application name, which is the
// rule.
void instance_probes(client& c) {
    using change = void (*)(XrInstanceCreateInfo&);
    // The lambdas capture nothing and therefore convert to plain function pointers, which lets
    // rows of different alterations share one array type.
    const std::pair<const char*, change> cases[] = {
        {"instance_create_flags", [](XrInstanceCreateInfo& i) { i.createFlags = 1; }},
        {"instance_info_type", [](XrInstanceCreateInfo& i) { i.type = unrelated_type; }},
        {"instance_application_name_empty", [](XrInstanceCreateInfo& i) { i.applicationInfo.applicationName[0] = '\0'; }},
        {"instance_application_name_unterminated",
         [](XrInstanceCreateInfo& i) {
             // Fills the whole field, the place of the terminating zero included.
             std::memset(i.applicationInfo.applicationName, 'a', sizeof i.applicationInfo.applicationName);
         }},
        {"instance_api_version_2", [](XrInstanceCreateInfo& i) { i.applicationInfo.apiVersion = XR_MAKE_VERSION(2, 0, 0); }},
        {"instance_extension_unknown",
         [](XrInstanceCreateInfo& i) {
             i.enabledExtensionCount = 1;
             i.enabledExtensionNames = unknown_extension;
         }},
        {"instance_dpad_without_binding_modification",
         [](XrInstanceCreateInfo& i) {
             // The dpad extension is asked for without XR_KHR_binding_modification, on which it
             // depends. OpenGL stays in the list, so that is the one thing lacking.
             i.enabledExtensionCount = 2;
             i.enabledExtensionNames = dpad_alone;
         }},
        {"instance_api_layer_unknown",
         [](XrInstanceCreateInfo& i) {
             i.enabledApiLayerCount = 1;
             i.enabledApiLayerNames = unknown_api_layer;
         }},
    };
    for_each_row(cases, [&](const char* rule, const auto& alter) {
        probe(c, rule, "xrCreateInstance", [&] {
            // Made afresh for each row, so that one alteration does not carry over into the next
            // probe.
            XrInstanceCreateInfo info = instance_info(rule);
            alter(info);
            return try_instance(info);
        });
    });
}

// Asks about systems and view configurations. Needs the main instance and its system id; no
// session is involved yet.
void system_probes(client& c) {
    // Asked while the main instance is alive, so an otherwise valid creation is tested for being
    // the second one.
    probe(c, "instance_second", "xrCreateInstance", [] { return try_instance(instance_info("instance_second")); });
    probe(c, "instance_handle_null", "xrGetSystem", [] {
        XrSystemGetInfo info{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
        XrSystemId system = XR_NULL_SYSTEM_ID;
        return outcome{xrGetSystem(XR_NULL_HANDLE, &info, &system)};
    });
    // Each row differs from a valid request in one field. The handheld form factor is a defined
    // value that the runtime may not offer, whereas the row above it has a value that is not
    // defined.
    const std::pair<const char*, XrSystemGetInfo> system_cases[] = {
        {"system_form_factor_invalid", {.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = static_cast<XrFormFactor>(0x7fff)}},
        {"system_form_factor_handheld", {.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY}},
        {"system_info_type", {.type = unrelated_type, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY}},
    };
    for_each_row(system_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrGetSystem", [&] {
            XrSystemId system = XR_NULL_SYSTEM_ID;
            return outcome{xrGetSystem(c.instance, &info, &system)};
        });
    });
    probe(c, "system_properties_id_invalid", "xrGetSystemProperties", [&] {
        // The structure is valid and the system id is moved by 1000 away from the one the runtime
        // gave, so the id alone is at fault.
        XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES};
        return outcome{xrGetSystemProperties(c.instance, c.system + 1000, &properties)};
    });
    probe(c, "system_properties_type", "xrGetSystemProperties", [&] {
        XrSystemProperties properties{.type = unrelated_type};
        return outcome{xrGetSystemProperties(c.instance, c.system, &properties)};
    });
    // Each of these types goes through three functions, which makes six probes. The rule names are
    // put together from the row and a suffix, for example view_configuration_mono_views.
    const std::pair<const char*, XrViewConfigurationType> configuration_cases[] = {
        {"view_configuration_invalid", no_view_configuration},
        {"view_configuration_mono", XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO},
    };
    for_each_row(configuration_cases, [&](const char* rule, const auto& type) {
        std::string name = rule;
        // The joined string is a temporary that lives until the call to probe has returned, which
        // is as long as its characters are needed.
        probe(c, (name + "_properties").c_str(), "xrGetViewConfigurationProperties", [&] {
            XrViewConfigurationProperties properties{.type = XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
            return outcome{xrGetViewConfigurationProperties(c.instance, c.system, type, &properties)};
        });
        probe(c, (name + "_views").c_str(), "xrEnumerateViewConfigurationViews", [&] {
            uint32_t count = 0;
            return outcome{xrEnumerateViewConfigurationViews(c.instance, c.system, type, 0, &count, nullptr)};
        });
        probe(c, (name + "_blend_modes").c_str(), "xrEnumerateEnvironmentBlendModes", [&] {
            uint32_t count = 0;
            return outcome{xrEnumerateEnvironmentBlendModes(c.instance, c.system, type, 0, &count, nullptr)};
        });
    });
    probe(c, "view_configuration_properties_type", "xrGetViewConfigurationProperties", [&] {
        XrViewConfigurationProperties properties{.type = unrelated_type};
        return outcome{xrGetViewConfigurationProperties(c.instance, c.system, stereo, &properties)};
    });
    probe(c, "view_configuration_views_type", "xrEnumerateViewConfigurationViews", [&] {
        // Room for both views of stereo, so the wrong element type is the only thing to object to.
        std::array<XrViewConfigurationView, 2> views{};
        for (auto& view : views) view.type = unrelated_type;
        uint32_t count = 0;
        return outcome{xrEnumerateViewConfigurationViews(c.instance, c.system, stereo, 2, &count, views.data())};
    });
    // Offers room for one view where stereo has two. The noted count shows whether the runtime
    // reports the size needed along with its refusal.
    probe(c, "view_configuration_views_capacity", "xrEnumerateViewConfigurationViews", [&] {
        XrViewConfigurationView view{.type = XR_TYPE_VIEW_CONFIGURATION_VIEW};
        uint32_t count = 0;
        XrResult result = xrEnumerateViewConfigurationViews(c.instance, c.system, stereo, 1, &count, &view);
        return outcome{result, count_after(count)};
    });
}

// Asks about the form of path strings and about turning paths, results and structure types into
// text. make_actions must have run, since the capacity probe uses the left hand's path.
void path_probes(client& c) {
    // Each text breaks one rule of well-formed paths, and the rule's name says which. The empty
    // text is the borderline case without any element.
    const std::pair<const char*, const char*> format_cases[] = {
        {"path_no_leading_slash", "user/hand/left"}, {"path_trailing_slash", "/user/hand/left/"},
        {"path_upper_case", "/user/Hand/left"},      {"path_empty_element", "/user//left"},
        {"path_dots_only", "/user/.."},              {"path_space", "/user/hand left"},
        {"path_empty", ""},
    };
    for_each_row(format_cases, [&](const char* rule, const auto& text) {
        probe(c, rule, "xrStringToPath", [&] {
            XrPath path = XR_NULL_PATH;
            return outcome{xrStringToPath(c.instance, text, &path)};
        });
    });
    probe(c, "path_to_string_never_made", "xrPathToString", [&] {
        uint32_t count = 0;
        // With capacity 0 the call would only ask for the length, so a refusal can come from
        // nothing but the path.
        return outcome{xrPathToString(c.instance, never_made_path, 0, &count, nullptr)};
    });
    probe(c, "path_to_string_capacity", "xrPathToString", [&] {
        // Two bytes for "/user/hand/left", which needs 15 characters and the terminating zero, 16
        // in all.
        char text[2] = {};
        uint32_t count = 0;
        XrResult result = xrPathToString(c.instance, c.input.left, sizeof text, &count, text);
        return outcome{result, count_after(count)};
    });
    // Here the text the runtime wrote is the note. This probe and the next differ in sign, because
    // a negative code is a failure and a positive one a success and a runtime may word them
    // differently.
    probe(c, "result_to_string_unknown_failure", "xrResultToString", [&] {
        char text[XR_MAX_RESULT_STRING_SIZE] = {};
        XrResult result = xrResultToString(c.instance, static_cast<XrResult>(-987654), text);
        return outcome{result, text};
    });
    probe(c, "result_to_string_unknown_success", "xrResultToString", [&] {
        char text[XR_MAX_RESULT_STRING_SIZE] = {};
        XrResult result = xrResultToString(c.instance, static_cast<XrResult>(987654), text);
        return outcome{result, text};
    });
    probe(c, "structure_type_to_string_unknown", "xrStructureTypeToString", [&] {
        char text[XR_MAX_STRUCTURE_NAME_SIZE] = {};
        XrResult result = xrStructureTypeToString(c.instance, static_cast<XrStructureType>(987654), text);
        return outcome{result, text};
    });
}

// Copies both names into their fixed fields, cutting off what does not fit. Empty and malformed
// names pass through unchanged, as the probes need them.
XrActionSetCreateInfo action_set_info(const char* name, const char* localized) {
    XrActionSetCreateInfo info{.type = XR_TYPE_ACTION_SET_CREATE_INFO};
    std::snprintf(info.actionSetName, sizeof info.actionSetName, "%s", name);
    std::snprintf(info.localizedActionSetName, sizeof info.localizedActionSetName, "%s", localized);
    return info;
}

// hands points to exactly two paths, or is null for an action without subaction paths. Only the
// pointer is stored, so the caller's array has to outlive the use of the returned structure.
XrActionCreateInfo action_info(const char* name, const char* localized, XrActionType type, const XrPath* hands) {
    XrActionCreateInfo info{.type = XR_TYPE_ACTION_CREATE_INFO,
                            .actionType = type,
                            .countSubactionPaths = hands ? 2u : 0u,
                            .subactionPaths = hands};
    std::snprintf(info.actionName, sizeof info.actionName, "%s", name);
    std::snprintf(info.localizedActionName, sizeof info.localizedActionName, "%s", localized);
    return info;
}

// Creates the set and destroys it again if the runtime accepted it, so that its names are not in
// use when a later probe tries others.
outcome try_action_set(XrInstance instance, const XrActionSetCreateInfo& info) {
    XrActionSet set = XR_NULL_HANDLE;
    XrResult result = xrCreateActionSet(instance, &info, &set);
    if (XR_SUCCEEDED(result)) xrDestroyActionSet(set);
    return {result};
}

// The counterpart for actions. It also takes a null set, which one probe passes on purpose.
outcome try_action(XrActionSet set, const XrActionCreateInfo& info) {
    XrAction action = XR_NULL_HANDLE;
    XrResult result = xrCreateAction(set, &info, &action);
    if (XR_SUCCEEDED(result)) xrDestroyAction(action);
    return {result};
}

// Sends suggested bindings for one profile. An empty list is passed as count 0 with a null
// pointer, not as a pointer from an empty vector.
outcome suggest(client& c, XrPath profile, const std::vector<XrActionSuggestedBinding>& bindings) {
    XrInteractionProfileSuggestedBinding info{.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
                                              .interactionProfile = profile,
                                              .countSuggestedBindings = static_cast<uint32_t>(bindings.size()),
                                              .suggestedBindings = bindings.empty() ? nullptr : bindings.data()};
    return {xrSuggestInteractionProfileBindings(c.instance, &info)};
}

// Returns the null path when the runtime refuses the text; nothing is printed then. Within one
// instance the same text gives the same path, so paths can be made again wherever they are needed.
XrPath make_path(client& c, const char* text) {
    XrPath path = XR_NULL_PATH;
    xrStringToPath(c.instance, text, &path);
    return path;
}

// Makes the paths, the action set and its two actions that later probes use and compare against.
// Their names matter: the probes of duplicates repeat probe_set, Probe Set, probe_value and Probe
// Value.
bool make_actions(client& c) {
    actions& in = c.input;
    in.left = make_path(c, "/user/hand/left");
    in.right = make_path(c, "/user/hand/right");
    in.head = make_path(c, "/user/head");
    in.simple_controller = make_path(c, "/interaction_profiles/khr/simple_controller");
    // A local array is enough here, as both creation calls are done before the function returns.
    const XrPath hands[] = {in.left, in.right};
    XrActionSetCreateInfo set_info = action_set_info("probe_set", "Probe Set");
    if (!must(xrCreateActionSet(c.instance, &set_info, &in.set), "xrCreateActionSet")) return false;
    XrActionCreateInfo pose_info = action_info("probe_pose", "Probe Pose", XR_ACTION_TYPE_POSE_INPUT, hands);
    XrActionCreateInfo value_info = action_info("probe_value", "Probe Value", XR_ACTION_TYPE_FLOAT_INPUT, hands);
    return must(xrCreateAction(in.set, &pose_info, &in.pose), "xrCreateAction") &&
           must(xrCreateAction(in.set, &value_info, &in.value), "xrCreateAction");
}

// Bindings the simple controller profile does have, so that in the probes using them only the
// profile or the moment of the call is wrong.
std::vector<XrActionSuggestedBinding> valid_bindings(client& c) {
    return {{c.input.pose, make_path(c, "/user/hand/left/input/grip/pose")},
            {c.input.pose, make_path(c, "/user/hand/right/input/grip/pose")},
            {c.input.value, make_path(c, "/user/hand/left/input/select/click")}};
}

// Breaks the rules for creating action sets and actions and for suggesting bindings. Runs before
// the set is attached to a session, since attaching would forbid these calls for another reason.
void action_creation_probes(client& c) {
    // The rows for duplicates repeat just one of the two names each: probe_set comes with a new
    // localized name, and Probe Set with a new plain name.
    const std::pair<const char*, XrActionSetCreateInfo> set_cases[] = {
        {"action_set_name_empty", action_set_info("", "Empty Name")},
        {"action_set_name_format", action_set_info("Probe Upper", "Upper Name")},
        {"action_set_localized_name_empty", action_set_info("probe_unnamed", "")},
        {"action_set_name_duplicated", action_set_info("probe_set", "Another Probe Set")},
        {"action_set_localized_name_duplicated", action_set_info("probe_set_two", "Probe Set")},
    };
    for_each_row(set_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrCreateActionSet", [&] { return try_action_set(c.instance, info); });
    });
    probe(c, "action_set_info_type", "xrCreateActionSet", [&] {
        XrActionSetCreateInfo info = action_set_info("probe_typed", "Probe Typed");
        info.type = unrelated_type;
        return try_action_set(c.instance, info);
    });
    probe(c, "action_set_handle_null", "xrCreateAction", [&] {
        return try_action(XR_NULL_HANDLE, action_info("probe_orphan", "Probe Orphan", XR_ACTION_TYPE_FLOAT_INPUT, nullptr));
    });

    // These arrays stand before the table because its rows keep pointers to them, and they must
    // live until the last row has been probed.
    const XrPath hands[] = {c.input.left, c.input.right};
    const XrPath never_made[] = {never_made_path, c.input.right};
    // A path the runtime knows and that is well formed, but it names an input below the hand and
    // not a top-level user path.
    const XrPath not_top_level[] = {make_path(c, "/user/hand/left/input"), c.input.right};
    const XrPath repeated[] = {c.input.left, c.input.left};
    const std::pair<const char*, XrActionCreateInfo> action_cases[] = {
        {"action_name_empty", action_info("", "Empty", XR_ACTION_TYPE_FLOAT_INPUT, nullptr)},
        {"action_name_format", action_info("probe/value", "Slashed", XR_ACTION_TYPE_FLOAT_INPUT, nullptr)},
        {"action_localized_name_empty", action_info("probe_unnamed", "", XR_ACTION_TYPE_FLOAT_INPUT, nullptr)},
        {"action_name_duplicated", action_info("probe_value", "Other Value", XR_ACTION_TYPE_FLOAT_INPUT, nullptr)},
        {"action_localized_name_duplicated", action_info("probe_other", "Probe Value", XR_ACTION_TYPE_FLOAT_INPUT, nullptr)},
        {"action_type_invalid", action_info("probe_typeless", "Typeless", static_cast<XrActionType>(0x7fff), nullptr)},
        {"action_subaction_never_made", action_info("probe_lost", "Lost", XR_ACTION_TYPE_FLOAT_INPUT, never_made)},
        {"action_subaction_not_top_level", action_info("probe_deep", "Deep", XR_ACTION_TYPE_FLOAT_INPUT, not_top_level)},
        {"action_subaction_repeated", action_info("probe_twice", "Twice", XR_ACTION_TYPE_FLOAT_INPUT, repeated)},
    };
    for_each_row(action_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrCreateAction", [&] { return try_action(c.input.set, info); });
    });
    probe(c, "action_subaction_paths_null", "xrCreateAction", [&] {
        // The structure is built with both hands and then loses its pointer, which leaves a count
        // of 2 with nothing behind it.
        XrActionCreateInfo info = action_info("probe_nulls", "Nulls", XR_ACTION_TYPE_FLOAT_INPUT, hands);
        info.subactionPaths = nullptr;
        return try_action(c.input.set, info);
    });

    probe(c, "suggest_profile_never_made", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, never_made_path, valid_bindings(c)); });
    probe(c, "suggest_profile_unknown", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, make_path(c, "/interaction_profiles/velmora/no_such_controller"), valid_bindings(c)); });
    probe(c, "suggest_bindings_empty", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, c.input.simple_controller, {}); });
    probe(c, "suggest_binding_never_made", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, c.input.simple_controller, {{c.input.value, never_made_path}}); });
    // The path is well formed, but the simple controller has no trigger, so the binding does not
    // belong to the profile.
    probe(c, "suggest_binding_not_of_profile", "xrSuggestInteractionProfileBindings", [&] {
        return suggest(c, c.input.simple_controller,
                       {{c.input.value, make_path(c, "/user/hand/left/input/trigger/value")}});
    });
    // The control case of this group. It follows the wrong suggestions and shows whether a correct
    // one is still accepted after them.
    probe(c, "suggest_valid", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, c.input.simple_controller, valid_bindings(c)); });
}

// XR_EXT_dpad_binding's settings in XR_KHR_binding_modification's chain, and
// XR_EXT_eye_gaze_interaction's profile, on the touch controller's left thumbstick.
XrInteractionProfileDpadBindingEXT dpad_settings(client& c) {
    // The valid settings from which the probes start. The release threshold 0.4 lies below the
    // press threshold 0.5, the centre region is above 0, and the wedge angle of 1.5 radians is
    // less than pi.
    return {.type = XR_TYPE_INTERACTION_PROFILE_DPAD_BINDING_EXT,
            .binding = make_path(c, "/user/hand/left/input/thumbstick"),
            .actionSet = c.input.set,
            .forceThreshold = 0.5f,
            .forceThresholdReleased = 0.4f,
            .centerRegion = 0.5f,
            .wedgeAngle = 1.5f};
}

// Suggests one dpad binding with the given modifications chained to it. The overload below wraps a
// single structure and calls this one; as a plain function it is preferred over the template for
// XrBindingModificationsKHR, so that call does not recurse.
outcome suggest_modified(client& c, const XrBindingModificationsKHR& modifications) {
    XrActionSuggestedBinding binding{c.input.value, make_path(c, "/user/hand/left/input/thumbstick/dpad_up")};
    XrInteractionProfileSuggestedBinding info{.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
                                              .next = &modifications,
                                              .interactionProfile = make_path(c, "/interaction_profiles/oculus/touch_controller"),
                                              .countSuggestedBindings = 1,
                                              .suggestedBindings = &binding};
    return {xrSuggestInteractionProfileBindings(c.instance, &info)};
}

// One binding modification, of whatever structure.
template <typename Modification>
outcome suggest_modified(client& c, const Modification& one) {
    // The runtime sees the structure through the common header and tells its kind by the type
    // field. The array it is given is this one local pointer, which lives until the call has
    // returned.
    const auto* header = reinterpret_cast<const XrBindingModificationBaseHeaderKHR*>(&one);
    return suggest_modified(c, XrBindingModificationsKHR{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR,
                                                         .bindingModificationCount = 1,
                                                         .bindingModifications = &header});
}

// Breaks the rules of the dpad, binding modification and eye gaze extensions, which the main
// instance has enabled. Each probe changes one setting of a suggestion that is otherwise kept the
// same.
void input_extension_probes(client& c) {
    using change = void (*)(XrInteractionProfileDpadBindingEXT&);
    // The altered values just cross a limit of the valid settings: 0.9 is above the press
    // threshold of 0.5, and 3.5 is above pi, about 3.14.
    const std::pair<const char*, change> dpad_cases[] = {
        {"dpad_center_region_zero", [](XrInteractionProfileDpadBindingEXT& d) { d.centerRegion = 0.0f; }},
        {"dpad_released_above_threshold", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThresholdReleased = 0.9f; }},
        {"dpad_wedge_angle_beyond_pi", [](XrInteractionProfileDpadBindingEXT& d) { d.wedgeAngle = 3.5f; }},
    };
    for_each_row(dpad_cases, [&](const char* rule, const auto& alter) {
        probe(c, rule, "xrSuggestInteractionProfileBindings", [&] {
            XrInteractionProfileDpadBindingEXT settings = dpad_settings(c);
            alter(settings);
            return suggest_modified(c, settings);
        });
    });
    probe(c, "dpad_binding_not_thumbstick", "xrSuggestInteractionProfileBindings", [&] {
        XrInteractionProfileDpadBindingEXT settings = dpad_settings(c);
        settings.binding = make_path(c, "/user/hand/left/input/trigger");
        return suggest_modified(c, settings);
    });
    probe(c, "dpad_binding_duplicated", "xrSuggestInteractionProfileBindings", [&] {
        XrInteractionProfileDpadBindingEXT settings = dpad_settings(c);
        // Both entries point to the same settings, so the same thumbstick is modified twice in one
        // suggestion.
        const XrBindingModificationBaseHeaderKHR* headers[] = {
            reinterpret_cast<const XrBindingModificationBaseHeaderKHR*>(&settings),
            reinterpret_cast<const XrBindingModificationBaseHeaderKHR*>(&settings)};
        return suggest_modified(c, XrBindingModificationsKHR{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR,
                                                             .bindingModificationCount = 2,
                                                             .bindingModifications = headers});
    });
    // A count of 1 without an array, the same kind of mistake as the null subaction paths.
    probe(c, "binding_modifications_null", "xrSuggestInteractionProfileBindings", [&] {
        return suggest_modified(c, XrBindingModificationsKHR{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR,
                                                             .bindingModificationCount = 1});
    });
    // A real OpenXR structure that is not a binding modification, so the runtime can tell only by
    // its type field.
    probe(c, "binding_modification_other_type", "xrSuggestInteractionProfileBindings", [&] {
        return suggest_modified(c, XrHapticVibration{.type = XR_TYPE_HAPTIC_VIBRATION});
    });
    // The profile is right and the input exists, but it is asked for its value, where the profile
    // offers a pose.
    probe(c, "suggest_eye_gaze_path_not_of_profile", "xrSuggestInteractionProfileBindings", [&] {
        return suggest(c, make_path(c, "/interaction_profiles/ext/eye_gaze_interaction"),
                       {{c.input.pose, make_path(c, "/user/eyes_ext/input/gaze_ext/value")}});
    });
}

// Tries a session with the given binding, flags and system, and destroys it if it was made.
// Otherwise the following probes would be refused, or accepted, as a second session.
outcome try_session(client& c, const void* next, XrSessionCreateFlags flags, XrSystemId system) {
    XrSessionCreateInfo info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = next, .createFlags = flags, .systemId = system};
    XrSession session = XR_NULL_HANDLE;
    XrResult result = xrCreateSession(c.instance, &info, &session);
    if (XR_SUCCEEDED(result)) xrDestroySession(session);
    return {result};
}

// Probes session creation and leaves the real session in c.session. False means that the client's
// own set-up failed and that run has to stop.
bool session_probes(client& c) {
    const XrGraphicsBindingOpenGLXlibKHR binding = graphics_binding(c.window);
    // Has to be the first: the binding is valid, and only the graphics requirements have not been
    // asked for. After the successful call below, this rule could not be tested on this instance
    // any more.
    probe(c, "session_before_graphics_requirements", "xrCreateSession",
          [&] { return try_session(c, &binding, 0, c.system); });
    auto get_requirements = instance_function<PFN_xrGetOpenGLGraphicsRequirementsKHR>(
        c.instance, "xrGetOpenGLGraphicsRequirementsKHR");
    XrGraphicsRequirementsOpenGLKHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    // must gets an error code here to print the failure line, and so returns false.
    if (!get_requirements) return must(XR_ERROR_FUNCTION_UNSUPPORTED, "xrGetOpenGLGraphicsRequirementsKHR");
    // Asked before the valid call, so that nothing earlier has met the requirement for it.
    probe(c, "graphics_requirements_type", "xrGetOpenGLGraphicsRequirementsKHR", [&] {
        XrGraphicsRequirementsOpenGLKHR typed{.type = unrelated_type};
        return outcome{get_requirements(c.instance, c.system, &typed)};
    });
    // From here on a refused session is refused for what its probe alters, and not for the missing
    // requirements call.
    if (!must(get_requirements(c.instance, c.system, &requirements), "xrGetOpenGLGraphicsRequirementsKHR")) return false;

    probe(c, "session_binding_missing", "xrCreateSession", [&] { return try_session(c, nullptr, 0, c.system); });
    // A binding for another window system than the instance's extension covers, with a null
    // display behind it.
    probe(c, "session_binding_other_api", "xrCreateSession", [&] {
        // Only the Wayland binding's type and its null display: the client is built without Wayland.
        struct {
            XrStructureType type = XR_TYPE_GRAPHICS_BINDING_OPENGL_WAYLAND_KHR;
            const void* next = nullptr;
            void* display = nullptr;
        } wayland;
        return try_session(c, &wayland, 0, c.system);
    });
    probe(c, "session_create_flags", "xrCreateSession", [&] { return try_session(c, &binding, 1, c.system); });
    probe(c, "session_system_invalid", "xrCreateSession", [&] { return try_session(c, &binding, 0, c.system + 1000); });
    // Written out here because try_session always sets the correct type.
    probe(c, "session_info_type", "xrCreateSession", [&] {
        XrSessionCreateInfo info{.type = unrelated_type, .next = &binding, .systemId = c.system};
        XrSession session = XR_NULL_HANDLE;
        XrResult result = xrCreateSession(c.instance, &info, &session);
        if (XR_SUCCEEDED(result)) xrDestroySession(session);
        return outcome{result};
    });

    // The session that the remaining GL probes work on. It is created after the wrong attempts, so
    // those were never also second sessions.
    XrSessionCreateInfo info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = &binding, .systemId = c.system};
    if (!must(xrCreateSession(c.instance, &info, &c.session), "xrCreateSession")) return false;
    // The same valid request again while the first session is alive.
    probe(c, "session_second", "xrCreateSession", [&] { return try_session(c, &binding, 0, c.system); });
    return true;
}

// Takes one event from the queue and remembers the new state if it is a state change; other events
// are dropped. The result tells the caller whether there may be more.
XrResult poll_one(client& c) {
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    XrResult result = xrPollEvent(c.instance, &event);
    if (result == XR_SUCCESS && event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
        c.state = reinterpret_cast<const XrEventDataSessionStateChanged&>(event).state;
    }
    return result;
}

// Stops as soon as a poll does not return XR_SUCCESS, so an error ends it in the same way as an
// empty queue.
void poll_all(client& c) {
    while (poll_one(c) == XR_SUCCESS) {
    }
}

// Records acceptance in c.running, so that run can tell whether a probe has already begun the
// session.
XrResult begin_session(client& c, XrViewConfigurationType type) {
    XrSessionBeginInfo info{.type = XR_TYPE_SESSION_BEGIN_INFO, .primaryViewConfigurationType = type};
    XrResult result = xrBeginSession(c.session, &info);
    if (XR_SUCCEEDED(result)) c.running = true;
    return result;
}

// Keeps the predicted time for the calls that need a valid one. After a failed wait the time of
// the previous frame stays.
XrResult wait_frame(client& c) {
    XrFrameWaitInfo info{.type = XR_TYPE_FRAME_WAIT_INFO};
    XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
    XrResult result = xrWaitFrame(c.session, &info, &frame);
    if (XR_SUCCEEDED(result)) c.display_time = frame.predictedDisplayTime;
    return result;
}

XrResult begin_frame(client& c) {
    XrFrameBeginInfo info{.type = XR_TYPE_FRAME_BEGIN_INFO};
    return xrBeginFrame(c.session, &info);
}

// Submits a frame with no layers, which is valid at any time between begin and end. Besides pacing
// the session it serves as a test: it succeeds only if a frame is still open.
XrResult end_empty_frame(client& c) {
    XrFrameEndInfo info{.type = XR_TYPE_FRAME_END_INFO,
                        .displayTime = c.display_time,
                        .environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    return xrEndFrame(c.session, &info);
}

// Asks for what needs a running session, or attached actions, while the session exists but has
// neither. Runs before run polls the events and begins the session.
void not_running_probes(client& c) {
    probe(c, "session_handle_null", "xrBeginSession", [] {
        XrSessionBeginInfo info{.type = XR_TYPE_SESSION_BEGIN_INFO, .primaryViewConfigurationType = stereo};
        return outcome{xrBeginSession(XR_NULL_HANDLE, &info)};
    });
    // These helpers also store what they receive, but a refused call changes neither the frame
    // time nor the running flag.
    probe(c, "wait_frame_not_running", "xrWaitFrame", [&] { return outcome{wait_frame(c)}; });
    probe(c, "begin_frame_not_running", "xrBeginFrame", [&] { return outcome{begin_frame(c)}; });
    probe(c, "end_frame_not_running", "xrEndFrame", [&] { return outcome{end_empty_frame(c)}; });
    probe(c, "end_session_not_running", "xrEndSession", [&] { return outcome{xrEndSession(c.session)}; });
    probe(c, "request_exit_not_running", "xrRequestExitSession",
          [&] { return outcome{xrRequestExitSession(c.session)}; });
    probe(c, "poll_event_buffer_type", "xrPollEvent", [&] {
        XrEventDataBuffer event{.type = unrelated_type};
        return outcome{xrPollEvent(c.instance, &event)};
    });
    // The wrong configuration goes through begin_session, so a runtime that accepts it is recorded
    // as running and run does not begin the session a second time.
    probe(c, "begin_session_view_configuration_invalid", "xrBeginSession",
          [&] { return outcome{begin_session(c, no_view_configuration)}; });
    probe(c, "begin_session_view_configuration_mono", "xrBeginSession",
          [&] { return outcome{begin_session(c, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO)}; });
    probe(c, "begin_session_info_type", "xrBeginSession", [&] {
        XrSessionBeginInfo info{.type = unrelated_type, .primaryViewConfigurationType = stereo};
        return outcome{xrBeginSession(c.session, &info)};
    });
    // READY is queued at creation: this asks before the application has seen it.
    probe(c, "begin_session_before_ready_polled", "xrBeginSession",
          [&] { return outcome{begin_session(c, stereo)}; });
    // The action set exists but has not been attached to the session; this probe and the next two
    // ask for input all the same.
    probe(c, "current_interaction_profile_not_attached", "xrGetCurrentInteractionProfile", [&] {
        XrInteractionProfileState profile{.type = XR_TYPE_INTERACTION_PROFILE_STATE};
        return outcome{xrGetCurrentInteractionProfile(c.session, c.input.left, &profile)};
    });
    probe(c, "action_state_not_attached", "xrGetActionStateFloat", [&] {
        XrActionStateGetInfo info{.type = XR_TYPE_ACTION_STATE_GET_INFO, .action = c.input.value};
        XrActionStateFloat value{.type = XR_TYPE_ACTION_STATE_FLOAT};
        return outcome{xrGetActionStateFloat(c.session, &info, &value)};
    });
    probe(c, "sync_actions_not_attached", "xrSyncActions", [&] {
        XrActiveActionSet active{c.input.set, XR_NULL_PATH};
        XrActionsSyncInfo info{.type = XR_TYPE_ACTIONS_SYNC_INFO, .countActiveActionSets = 1, .activeActionSets = &active};
        return outcome{xrSyncActions(c.session, &info)};
    });
}

// Asks about making and locating spaces. Needs c.local and a frame time from a real frame, both of
// which run provides first; otherwise the probes of other rules would fail on the time.
void space_probes(client& c) {
    // Each row breaks one thing: an undefined type, a type whose extension is off, a pose without
    // rotation, a wrong structure type.
    const std::pair<const char*, XrReferenceSpaceCreateInfo> reference_cases[] = {
        {"reference_space_type_invalid",
         {.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO, .referenceSpaceType = static_cast<XrReferenceSpaceType>(0x7fff),
          .poseInReferenceSpace = identity_pose}},
        {"reference_space_unbounded_not_enabled",
         {.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO, .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT,
          .poseInReferenceSpace = identity_pose}},
        {"reference_space_pose_invalid",
         {.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO, .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL,
          .poseInReferenceSpace = zero_quaternion_pose}},
        {"reference_space_info_type",
         {.type = unrelated_type, .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL,
          .poseInReferenceSpace = identity_pose}},
    };
    for_each_row(reference_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrCreateReferenceSpace", [&] {
            XrSpace space = XR_NULL_HANDLE;
            XrResult result = xrCreateReferenceSpace(c.session, &info, &space);
            if (XR_SUCCEEDED(result)) xrDestroySpace(space);
            return outcome{result};
        });
    });
    // Room for one type, while a runtime always has at least the VIEW and LOCAL spaces.
    probe(c, "reference_spaces_capacity", "xrEnumerateReferenceSpaces", [&] {
        XrReferenceSpaceType type{};
        uint32_t count = 0;
        XrResult result = xrEnumerateReferenceSpaces(c.session, 1, &count, &type);
        return outcome{result, count_after(count)};
    });
    probe(c, "locate_space_handle_null", "xrLocateSpace", [&] {
        XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
        return outcome{xrLocateSpace(XR_NULL_HANDLE, c.local, c.display_time, &location)};
    });
    probe(c, "locate_space_time_zero", "xrLocateSpace", [&] {
        XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
        // A space located in itself is the simplest valid question, which leaves the time of 0 as
        // the only mistake.
        return outcome{xrLocateSpace(c.local, c.local, 0, &location)};
    });
    probe(c, "locate_space_location_type", "xrLocateSpace", [&] {
        // unrelated_type is the correct type of this structure, so another one has to be used
        // here.
        XrSpaceLocation location{.type = XR_TYPE_VIEW};
        return outcome{xrLocateSpace(c.local, c.local, c.display_time, &location)};
    });
    // One row per rule of xrLocateViews. The time is a choice, not a time: 0 is passed on as it
    // is, and 1 stands for the time of the last frame, which is known only at run time.
    struct views_case {
        const char* rule;
        XrViewConfigurationType type;
        XrTime time;
        uint32_t capacity;
        XrStructureType view_type;
        XrStructureType info_type;
    };
    const views_case views_cases[] = {
        {"locate_views_time_zero", stereo, 0, 2, XR_TYPE_VIEW, XR_TYPE_VIEW_LOCATE_INFO},
        {"locate_views_capacity", stereo, 1, 1, XR_TYPE_VIEW, XR_TYPE_VIEW_LOCATE_INFO},
        {"locate_views_view_type", stereo, 1, 2, unrelated_type, XR_TYPE_VIEW_LOCATE_INFO},
        {"locate_views_mono", XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 1, 2, XR_TYPE_VIEW, XR_TYPE_VIEW_LOCATE_INFO},
        {"locate_views_info_type", stereo, 1, 2, XR_TYPE_VIEW, unrelated_type},
    };
    for (const views_case& test : views_cases) {
        probe(c, test.rule, "xrLocateViews", [&] {
            // A row with time 1 gets c.display_time and a row with 0 keeps 0, so
            // locate_views_time_zero is the one probe with an invalid time.
            XrViewLocateInfo info{.type = test.info_type,
                                  .viewConfigurationType = test.type,
                                  .displayTime = test.time == 1 ? c.display_time : test.time,
                                  .space = c.local};
            XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
            // There is always storage for two views, even where the row states a capacity of 1, so
            // a runtime that ignores the capacity does not write past the end.
            std::array<XrView, 2> views{};
            for (auto& view : views) view.type = test.view_type;
            uint32_t count = 0;
            XrResult result = xrLocateViews(c.session, &info, &view_state, test.capacity, &count, views.data());
            return outcome{result, count_after(count)};
        });
    }
    // The rows use a float action where a pose is needed, the head path that the pose action was
    // not made with, and a pose without rotation.
    const std::pair<const char*, XrActionSpaceCreateInfo> action_cases[] = {
        {"action_space_not_pose",
         {.type = XR_TYPE_ACTION_SPACE_CREATE_INFO, .action = c.input.value, .subactionPath = c.input.left,
          .poseInActionSpace = identity_pose}},
        {"action_space_subaction_not_of_action",
         {.type = XR_TYPE_ACTION_SPACE_CREATE_INFO, .action = c.input.pose, .subactionPath = c.input.head,
          .poseInActionSpace = identity_pose}},
        {"action_space_pose_invalid",
         {.type = XR_TYPE_ACTION_SPACE_CREATE_INFO, .action = c.input.pose, .subactionPath = c.input.left,
          .poseInActionSpace = zero_quaternion_pose}},
    };
    for_each_row(action_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrCreateActionSpace", [&] {
            XrSpace space = XR_NULL_HANDLE;
            XrResult result = xrCreateActionSpace(c.session, &info, &space);
            if (XR_SUCCEEDED(result)) xrDestroySpace(space);
            return outcome{result};
        });
    });
}

// A valid plain swapchain of one sample, face, layer and mip level. The probes alter one field of
// it, and the Vulkan probes reuse it with other formats.
XrSwapchainCreateInfo swapchain_info(int64_t format, XrSwapchainUsageFlags usage) {
    return {.type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
            .usageFlags = usage,
            .format = format,
            .sampleCount = 1,
            .width = view_width,
            .height = view_height,
            .faceCount = 1,
            .arraySize = 1,
            .mipCount = 1};
}

constexpr XrSwapchainUsageFlags colour_usage = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;

// Creates a swapchain that stays, unlike those of the probes, and asks only how many images it
// has.
bool make_swapchain(client& c, const XrSwapchainCreateInfo& info, swapchain& out) {
    if (!must(xrCreateSwapchain(c.session, &info, &out.handle), "xrCreateSwapchain")) return false;
    return must(xrEnumerateSwapchainImages(out.handle, 0, &out.image_count, nullptr), "xrEnumerateSwapchainImages");
}

// The index is dropped because the client never touches an image. Runtimes track the order of
// acquire, wait and release per swapchain, and that order is what the probes test.
XrResult acquire(XrSwapchain swapchain) {
    XrSwapchainImageAcquireInfo info{.type = XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    uint32_t index = 0;
    return xrAcquireSwapchainImage(swapchain, &info, &index);
}

// Waits up to one second, given in nanoseconds.
XrResult wait_image(XrSwapchain swapchain) {
    XrSwapchainImageWaitInfo info{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 1'000'000'000};
    return xrWaitSwapchainImage(swapchain, &info);
}

XrResult release(XrSwapchain swapchain) {
    XrSwapchainImageReleaseInfo info{.type = XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    return xrReleaseSwapchainImage(swapchain, &info);
}

// Takes one image through its whole life, so that the swapchain has a released image for a layer
// to show. The chain stops at the first call that fails.
bool cycle_image(XrSwapchain swapchain) {
    return must(acquire(swapchain), "xrAcquireSwapchainImage") && must(wait_image(swapchain), "xrWaitSwapchainImage") &&
           must(release(swapchain), "xrReleaseSwapchainImage");
}

// Probes swapchain creation, makes the three swapchains the frame probes need, and then walks the
// colour one through wrong orders of image calls. False means that one of the three could not be
// made.
bool swapchain_probes(client& c) {
    probe(c, "swapchain_formats_capacity", "xrEnumerateSwapchainFormats", [&] {
        int64_t format = 0;
        uint32_t count = 0;
        XrResult result = xrEnumerateSwapchainFormats(c.session, 1, &count, &format);
        return outcome{result, count_after(count)};
    });
    // Returns a complete copy with one change, so the rows of the table are independent of each
    // other.
    auto altered = [](void (*change)(XrSwapchainCreateInfo&)) {
        XrSwapchainCreateInfo info = swapchain_info(colour_format, colour_usage);
        change(info);
        return info;
    };
    const std::pair<const char*, XrSwapchainCreateInfo> create_cases[] = {
        {"swapchain_format_unsupported", altered([](XrSwapchainCreateInfo& i) { i.format = 0x1234; })},
        {"swapchain_create_flags_unknown", altered([](XrSwapchainCreateInfo& i) { i.createFlags = 0x100; })},
        {"swapchain_protected_content",
         altered([](XrSwapchainCreateInfo& i) { i.createFlags = XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT; })},
        {"swapchain_usage_unknown", altered([](XrSwapchainCreateInfo& i) { i.usageFlags |= 0x10000; })},
        {"swapchain_width_zero", altered([](XrSwapchainCreateInfo& i) { i.width = 0; })},
        {"swapchain_width_beyond_limit", altered([](XrSwapchainCreateInfo& i) { i.width = 16385; })},
        {"swapchain_samples_zero", altered([](XrSwapchainCreateInfo& i) { i.sampleCount = 0; })},
        {"swapchain_samples_beyond_limit", altered([](XrSwapchainCreateInfo& i) { i.sampleCount = 64; })},
        {"swapchain_face_count_two", altered([](XrSwapchainCreateInfo& i) { i.faceCount = 2; })},
        {"swapchain_array_size_zero", altered([](XrSwapchainCreateInfo& i) { i.arraySize = 0; })},
        {"swapchain_mip_count_zero", altered([](XrSwapchainCreateInfo& i) { i.mipCount = 0; })},
        {"swapchain_info_type", altered([](XrSwapchainCreateInfo& i) { i.type = unrelated_type; })},
    };
    for_each_row(create_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrCreateSwapchain", [&] {
            // Named like the struct, but this is the bare handle of a swapchain that is destroyed
            // again at once if the runtime makes it.
            XrSwapchain swapchain = XR_NULL_HANDLE;
            XrResult result = xrCreateSwapchain(c.session, &info, &swapchain);
            if (XR_SUCCEEDED(result)) xrDestroySwapchain(swapchain);
            return outcome{result};
        });
    });
    // Created once the wrong requests are done. The depth one has a depth format and usage, as the
    // layers' depth information refers to it.
    if (!make_swapchain(c, swapchain_info(colour_format, colour_usage), c.colour) ||
        !make_swapchain(c, swapchain_info(depth_format, XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT), c.depth) ||
        !make_swapchain(c, swapchain_info(colour_format, colour_usage), c.never_released)) {
        return false;
    }
    probe(c, "swapchain_images_capacity", "xrEnumerateSwapchainImages", [&] {
        XrSwapchainImageOpenGLKHR image{.type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR};
        uint32_t count = 0;
        XrResult result = xrEnumerateSwapchainImages(c.colour.handle, 1, &count,
                                                     reinterpret_cast<XrSwapchainImageBaseHeader*>(&image));
        return outcome{result, count_after(count)};
    });
    probe(c, "swapchain_images_type", "xrEnumerateSwapchainImages", [&] {
        // As many elements as the swapchain has images, so that the size is right and the element
        // type alone is wrong.
        std::vector<XrSwapchainImageOpenGLKHR> images(c.colour.image_count, {.type = unrelated_type});
        uint32_t count = 0;
        return outcome{xrEnumerateSwapchainImages(c.colour.handle, c.colour.image_count, &count,
                                                  reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()))};
    });
    probe(c, "swapchain_handle_null", "xrAcquireSwapchainImage", [] { return outcome{acquire(XR_NULL_HANDLE)}; });
    // This probe and the next two form a chain on the colour swapchain: after the wrong call, the
    // right one is made and noted, and it brings the image to the stage the next probe needs. Here
    // that is acquired, then waited for, then released. Leaving one out with --without changes
    // what the following ones meet.
    probe(c, "swapchain_wait_not_acquired", "xrWaitSwapchainImage", [&] {
        XrResult result = wait_image(c.colour.handle);
        return outcome{result, next_after("xrAcquireSwapchainImage", acquire(c.colour.handle))};
    });
    probe(c, "swapchain_release_not_waited", "xrReleaseSwapchainImage", [&] {
        XrResult result = release(c.colour.handle);
        return outcome{result, next_after("xrWaitSwapchainImage", wait_image(c.colour.handle))};
    });
    probe(c, "swapchain_wait_twice", "xrWaitSwapchainImage", [&] {
        XrResult result = wait_image(c.colour.handle);
        return outcome{result, next_after("xrReleaseSwapchainImage", release(c.colour.handle))};
    });
    // By now the chain has released its image, so none is acquired.
    probe(c, "swapchain_release_not_acquired", "xrReleaseSwapchainImage",
          [&] { return outcome{release(c.colour.handle)}; });
    probe(c, "swapchain_acquire_beyond_images", "xrAcquireSwapchainImage", [&] {
        // First takes every image there is; the call after the loop is the one in question. With
        // three images it is the fourth acquire.
        for (uint32_t i = 0; i < c.colour.image_count; ++i) acquire(c.colour.handle);
        XrResult result = acquire(c.colour.handle);
        // Waits for and releases as many as were taken, so that the later frames find the
        // swapchain free again.
        for (uint32_t i = 0; i < c.colour.image_count; ++i) {
            wait_image(c.colour.handle);
            release(c.colour.handle);
        }
        return outcome{result};
    });
    return true;
}

// Attaches the action set and asks what is allowed afterwards. Must follow the creation probes and
// the probes of missing attachment, because an attachment lasts as long as the session.
void attached_action_probes(client& c) {
    probe(c, "attach_action_sets_null", "xrAttachSessionActionSets", [&] {
        XrSessionActionSetsAttachInfo info{.type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, .countActionSets = 1};
        return outcome{xrAttachSessionActionSets(c.session, &info)};
    });
    XrSessionActionSetsAttachInfo attach{.type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO,
                                         .countActionSets = 1,
                                         .actionSets = &c.input.set};
    // The valid attachment, itself a probe; the ones after it assume that it succeeded. The same
    // structure is then passed again to ask for a second one.
    probe(c, "attach_action_sets", "xrAttachSessionActionSets",
          [&] { return outcome{xrAttachSessionActionSets(c.session, &attach)}; });
    probe(c, "attach_action_sets_again", "xrAttachSessionActionSets",
          [&] { return outcome{xrAttachSessionActionSets(c.session, &attach)}; });
    // Adding actions and suggesting bindings are fine before attaching. These two calls are valid
    // in all else, so the moment alone is at fault.
    probe(c, "action_create_after_attach", "xrCreateAction", [&] {
        return try_action(c.input.set, action_info("probe_late", "Probe Late", XR_ACTION_TYPE_FLOAT_INPUT, nullptr));
    });
    probe(c, "suggest_after_attach", "xrSuggestInteractionProfileBindings",
          [&] { return suggest(c, c.input.simple_controller, valid_bindings(c)); });

    // One row per rule of xrGetActionStatePose. A null subaction path means no restriction to one
    // hand, so it is not an error in itself.
    struct state_case {
        const char* rule;
        XrAction action;
        XrPath subaction;
        XrStructureType info_type;
    };
    // The first row asks a pose of the float action; the others use the pose action, so that its
    // type is not what is refused.
    const state_case state_cases[] = {
        {"action_state_type_mismatch", c.input.value, XR_NULL_PATH, XR_TYPE_ACTION_STATE_GET_INFO},
        {"action_state_subaction_not_of_action", c.input.pose, c.input.head, XR_TYPE_ACTION_STATE_GET_INFO},
        {"action_state_subaction_never_made", c.input.pose, never_made_path, XR_TYPE_ACTION_STATE_GET_INFO},
        {"action_state_info_type", c.input.pose, XR_NULL_PATH, unrelated_type},
    };
    for (const state_case& test : state_cases) {
        probe(c, test.rule, "xrGetActionStatePose", [&] {
            XrActionStateGetInfo info{.type = test.info_type, .action = test.action, .subactionPath = test.subaction};
            XrActionStatePose pose{.type = XR_TYPE_ACTION_STATE_POSE};
            return outcome{xrGetActionStatePose(c.session, &info, &pose)};
        });
    }
    // Haptic output is asked of an action made for input.
    probe(c, "haptic_on_input_action", "xrApplyHapticFeedback", [&] {
        XrHapticActionInfo info{.type = XR_TYPE_HAPTIC_ACTION_INFO, .action = c.input.value};
        XrHapticVibration vibration{.type = XR_TYPE_HAPTIC_VIBRATION, .duration = XR_MIN_HAPTIC_DURATION};
        return outcome{xrApplyHapticFeedback(c.session, &info, reinterpret_cast<XrHapticBaseHeader*>(&vibration))};
    });
    probe(c, "sync_actions_set_not_attached", "xrSyncActions", [&] {
        // A set made now, after the attachment, and therefore certain not to be part of it. It is
        // destroyed again after the sync.
        XrActionSetCreateInfo set_info = action_set_info("probe_unattached", "Probe Unattached");
        XrActionSet unattached = XR_NULL_HANDLE;
        xrCreateActionSet(c.instance, &set_info, &unattached);
        XrActiveActionSet active{unattached, XR_NULL_PATH};
        XrActionsSyncInfo info{.type = XR_TYPE_ACTIONS_SYNC_INFO, .countActiveActionSets = 1, .activeActionSets = &active};
        XrResult result = xrSyncActions(c.session, &info);
        xrDestroyActionSet(unattached);
        return outcome{result};
    });
    probe(c, "sync_actions_sets_null", "xrSyncActions", [&] {
        XrActionsSyncInfo info{.type = XR_TYPE_ACTIONS_SYNC_INFO, .countActiveActionSets = 1};
        return outcome{xrSyncActions(c.session, &info)};
    });
    // These differ from the probe made before attaching: the actions are attached now, so the path
    // is what is wrong.
    const std::pair<const char*, XrPath> profile_cases[] = {
        {"current_interaction_profile_never_made", never_made_path},
        {"current_interaction_profile_not_top_level", make_path(c, "/user/hand/left/input")},
    };
    for_each_row(profile_cases, [&](const char* rule, const auto& path) {
        probe(c, rule, "xrGetCurrentInteractionProfile", [&] {
            XrInteractionProfileState profile{.type = XR_TYPE_INTERACTION_PROFILE_STATE};
            return outcome{xrGetCurrentInteractionProfile(c.session, path, &profile)};
        });
    });
    // The first row has a valid source but asks for no part of its name; the second asks for a
    // part but has a path that was never made.
    const std::pair<const char*, XrInputSourceLocalizedNameGetInfo> name_cases[] = {
        {"input_source_name_components_none",
         {.type = XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO,
          .sourcePath = make_path(c, "/user/hand/left/input/select/click"),
          .whichComponents = 0}},
        {"input_source_name_path_never_made",
         {.type = XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO,
          .sourcePath = never_made_path,
          .whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT}},
    };
    for_each_row(name_cases, [&](const char* rule, const auto& info) {
        probe(c, rule, "xrGetInputSourceLocalizedName", [&] {
            uint32_t count = 0;
            return outcome{xrGetInputSourceLocalizedName(c.session, &info, 0, &count, nullptr)};
        });
    });
}

// The layers of one valid frame: a projection of both views, each with depth,
// and a quad; probes alter one field. The cylinder is valid too, and takes
// the quad's place in the probes of cylinders.
struct frame_layers {
    // The members point at each other: each view at its depth, the projection at the views, the
    // list at the layers. An object that has been filled must therefore not be copied or moved
    // before xrEndFrame has read it.
    std::array<XrCompositionLayerDepthInfoKHR, 2> depth{};
    std::array<XrCompositionLayerProjectionView, 2> views{};
    XrCompositionLayerProjection projection{};
    XrCompositionLayerQuad quad{};
    XrCompositionLayerCylinderKHR cylinder{};
    // The pointers in the list can be replaced, which is how probes put in a null entry or the
    // cylinder. Entry 0 is the projection, entry 1 the quad.
    std::vector<const XrCompositionLayerBaseHeader*> list;
};

// Fills f in place instead of returning it, because the pointers it sets refer to f's own members.
void fill_layers(client& c, frame_layers& f) {
    // Both views and the quad show the whole of the same colour image, so one swapchain serves all
    // the layers.
    const XrSwapchainSubImage colour{.swapchain = c.colour.handle,
                                     .imageRect = {.extent = {view_width, view_height}}};
    // Chains a depth structure to each view. The ranges are valid ones: depth from 0 to 1, near
    // plane 0.1 and far plane 100.
    for (size_t i = 0; i < f.views.size(); ++i) {
        f.depth[i] = {.type = XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR,
                      .subImage = {.swapchain = c.depth.handle, .imageRect = colour.imageRect},
                      .minDepth = 0,
                      .maxDepth = 1,
                      .nearZ = 0.1f,
                      .farZ = 100};
        f.views[i] = {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
                      .next = &f.depth[i],
                      .pose = identity_pose,
                      .fov = {-0.7f, 0.7f, 0.7f, -0.7f},
                      .subImage = colour};
    }
    f.projection = {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
                    .space = c.local,
                    .viewCount = static_cast<uint32_t>(f.views.size()),
                    .views = f.views.data()};
    f.quad = {.type = XR_TYPE_COMPOSITION_LAYER_QUAD,
              .space = c.local,
              .eyeVisibility = XR_EYE_VISIBILITY_BOTH,
              .subImage = colour,
              .pose = {.orientation = {0, 0, 0, 1}, .position = {0, 0, -2}},
              .size = {1, 1}};
    // Filled in every time but not in the list; a probe has to put it there. Its aspect ratio is
    // that of the image, 320 to 240.
    f.cylinder = {.type = XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR,
                  .space = c.local,
                  .eyeVisibility = XR_EYE_VISIBILITY_BOTH,
                  .subImage = colour,
                  .pose = identity_pose,
                  .radius = 2,
                  .centralAngle = 1,
                  .aspectRatio = static_cast<float>(view_width) / view_height};
    f.list = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&f.projection),
              reinterpret_cast<const XrCompositionLayerBaseHeader*>(&f.quad)};
}

// Waits for and begins a frame with freshly released images.
bool start_frame(client& c) {
    // Both swapchains that the valid layers name get a newly released image, so no frame fails for
    // want of one. A false answer has already printed its line.
    return must(wait_frame(c), "xrWaitFrame") && must(begin_frame(c), "xrBeginFrame") && cycle_image(c.colour.handle) &&
           cycle_image(c.depth.handle);
}

// An xrEndFrame that breaks one rule, then the frame's end without layers:
// its answer says whether the rejected call ended the frame.
template <typename Change>
void end_frame_probe(client& c, const char* rule, Change&& change) {
    // The frame is started before probe looks at the rules to leave out. A rule left out therefore
    // leaves its frame open, and the next xrBeginFrame discards it, which counts as success. If
    // the start fails, the rule is neither counted nor printed.
    if (!start_frame(c)) return;
    probe(c, rule, "xrEndFrame", [&] {
        frame_layers f;
        fill_layers(c, f);
        XrFrameEndInfo info{.type = XR_TYPE_FRAME_END_INFO,
                            .displayTime = c.display_time,
                            .environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE,
                            .layerCount = static_cast<uint32_t>(f.list.size()),
                            .layers = f.list.data()};
        // Count and pointer are already taken from the list, so a change may overwrite its entries
        // but must not resize it.
        change(f, info);
        XrResult result = xrEndFrame(c.session, &info);
        // A second ending is tried only after a refusal. xrEndFrame=XR_SUCCESS then means that the
        // frame was still open and is now ended; after an accepted call it is written without
        // asking.
        return outcome{result, next_after("xrEndFrame", XR_SUCCEEDED(result) ? XR_SUCCESS : end_empty_frame(c))};
    });
}

// Breaks the order of the frame calls first, then one rule of xrEndFrame per frame. Needs a
// running session, the colour and depth swapchains and the local space.
void frame_probes(client& c) {
    // The previous frame was ended completely, so there is neither a waited frame to begin nor a
    // begun one to end.
    probe(c, "begin_frame_without_wait", "xrBeginFrame", [&] { return outcome{begin_frame(c)}; });
    probe(c, "end_frame_without_begin", "xrEndFrame", [&] { return outcome{end_empty_frame(c)}; });
    // The beginning that follows shows whether the refused wait counted as one. If it did, the
    // frame is ended here, so that the next probe starts without an open frame.
    probe(c, "wait_frame_state_type", "xrWaitFrame", [&] {
        XrFrameState frame{.type = unrelated_type};
        XrResult result = xrWaitFrame(c.session, nullptr, &frame);
        XrResult next = begin_frame(c);
        if (XR_SUCCEEDED(next)) end_empty_frame(c);
        return outcome{result, next_after("xrBeginFrame", next)};
    });
    // Only one wait precedes the two beginnings, so the second has no waited frame of its own. The
    // ending then shows whether the first frame is still open.
    probe(c, "begin_frame_twice", "xrBeginFrame", [&] {
        wait_frame(c);
        begin_frame(c);
        XrResult result = begin_frame(c);
        return outcome{result, next_after("xrEndFrame", end_empty_frame(c))};
    });
    // The control case: the unaltered frame should show that the layers are valid, without which
    // the refusals below would say nothing.
    end_frame_probe(c, "end_frame_valid", [](frame_layers&, XrFrameEndInfo&) {});
    end_frame_probe(c, "end_frame_info_type", [](frame_layers&, XrFrameEndInfo& info) { info.type = unrelated_type; });
    end_frame_probe(c, "end_frame_time_zero", [](frame_layers&, XrFrameEndInfo& info) { info.displayTime = 0; });
    end_frame_probe(c, "end_frame_blend_mode_additive", [](frame_layers&, XrFrameEndInfo& info) {
        info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
    });
    end_frame_probe(c, "end_frame_blend_mode_invalid", [](frame_layers&, XrFrameEndInfo& info) {
        info.environmentBlendMode = static_cast<XrEnvironmentBlendMode>(0x7fff);
    });
    // xrEndFrame reads the array after the change function has returned, so it cannot be a local
    // of the lambda. Being static, it is also usable without a capture.
    static std::vector<const XrCompositionLayerBaseHeader*> too_many;
    end_frame_probe(c, "end_frame_layer_count_beyond_limit", [](frame_layers& f, XrFrameEndInfo& info) {
        // Repeats the valid quad 129 times, so the layers themselves are in order and their number
        // alone is tested.
        too_many.assign(129, f.list[1]);
        info.layerCount = static_cast<uint32_t>(too_many.size());
        info.layers = too_many.data();
    });
    // The count stays at 2 here, so the array is missing. The next probe keeps the array and
    // empties one entry.
    end_frame_probe(c, "end_frame_layers_null", [](frame_layers&, XrFrameEndInfo& info) { info.layers = nullptr; });
    end_frame_probe(c, "end_frame_layer_null", [](frame_layers& f, XrFrameEndInfo&) { f.list[1] = nullptr; });
    // The list points at this quad, so changing its fields also changes what the runtime reads.
    end_frame_probe(c, "end_frame_layer_type_unknown", [](frame_layers& f, XrFrameEndInfo&) { f.quad.type = unrelated_type; });
    end_frame_probe(c, "end_frame_layer_flags_unknown",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.layerFlags = 0x40000000; });
    end_frame_probe(c, "end_frame_layer_space_null", [](frame_layers& f, XrFrameEndInfo&) { f.quad.space = XR_NULL_HANDLE; });
    end_frame_probe(c, "end_frame_quad_eye_visibility_invalid",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.eyeVisibility = static_cast<XrEyeVisibility>(7); });
    end_frame_probe(c, "end_frame_quad_pose_invalid",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.pose = zero_quaternion_pose; });
    // Puts the cylinder in the quad's place, so the number of layers stays the same.
    const auto with_cylinder = [](frame_layers& f) {
        f.list[1] = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&f.cylinder);
    };
    // A valid cylinder as control for the one with a negative radius that follows. Only with it
    // can a refusal be put down to the radius.
    end_frame_probe(c, "end_frame_cylinder_valid", [&](frame_layers& f, XrFrameEndInfo&) { with_cylinder(f); });
    end_frame_probe(c, "end_frame_cylinder_radius_negative", [&](frame_layers& f, XrFrameEndInfo&) {
        with_cylinder(f);
        f.cylinder.radius = -1;
    });
    // The array still holds two views; stereo needs both to be submitted.
    end_frame_probe(c, "end_frame_projection_view_count_one",
                    [](frame_layers& f, XrFrameEndInfo&) { f.projection.viewCount = 1; });
    end_frame_probe(c, "end_frame_projection_view_type",
                    [](frame_layers& f, XrFrameEndInfo&) { f.views[1].type = unrelated_type; });
    end_frame_probe(c, "end_frame_projection_view_pose_invalid",
                    [](frame_layers& f, XrFrameEndInfo&) { f.views[0].pose = zero_quaternion_pose; });
    const XrSwapchain never_released = c.never_released.handle;
    end_frame_probe(c, "end_frame_swapchain_never_released",
                    [&](frame_layers& f, XrFrameEndInfo&) { f.quad.subImage.swapchain = never_released; });
    // 321 pixels of an image 320 wide, the smallest excess there is.
    end_frame_probe(c, "end_frame_rect_beyond_image",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.subImage.imageRect.extent.width = view_width + 1; });
    end_frame_probe(c, "end_frame_rect_offset_negative",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.subImage.imageRect.offset.x = -1; });
    end_frame_probe(c, "end_frame_rect_empty",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.subImage.imageRect.extent = {0, 0}; });
    // The swapchain was made with an array size of 1, so 0 is its only valid index.
    end_frame_probe(c, "end_frame_image_array_index_beyond",
                    [](frame_layers& f, XrFrameEndInfo&) { f.quad.subImage.imageArrayIndex = 1; });
    // Alters the depth structure chained to the first view; the projection itself stays valid.
    end_frame_probe(c, "end_frame_depth_range_inverted", [](frame_layers& f, XrFrameEndInfo&) {
        f.depth[0].minDepth = 0.9f;
        f.depth[0].maxDepth = 0.1f;
    });
    end_frame_probe(c, "end_frame_depth_range_beyond_one",
                    [](frame_layers& f, XrFrameEndInfo&) { f.depth[0].maxDepth = 2; });
    // Both planes end up at 0.1, so no depth range lies between them.
    end_frame_probe(c, "end_frame_depth_near_equals_far",
                    [](frame_layers& f, XrFrameEndInfo&) { f.depth[0].farZ = f.depth[0].nearZ; });
    // The change takes a new image without releasing it, so the swapchain has one outstanding
    // while its earlier image is submitted.
    end_frame_probe(c, "end_frame_image_not_released", [&](frame_layers&, XrFrameEndInfo&) { acquire(c.colour.handle); });
    // The image acquired above: waited for and released, so the frames go on.
    wait_image(c.colour.handle);
    release(c.colour.handle);
}

// Asks functions of extensions that a runtime may lack. Where a function is missing its probes are
// left out without a line, so the total can differ between runtimes.
void extension_probes(client& c) {
    auto request_rate = instance_function<PFN_xrRequestDisplayRefreshRateFB>(c.instance, "xrRequestDisplayRefreshRateFB");
    if (request_rate) {
        probe(c, "refresh_rate_unsupported", "xrRequestDisplayRefreshRateFB",
              [&] { return outcome{request_rate(c.session, 1234.5f)}; });
    }
    auto create_hand_tracker = instance_function<PFN_xrCreateHandTrackerEXT>(c.instance, "xrCreateHandTrackerEXT");
    if (create_hand_tracker) {
        // The first row is a valid request that depends on whether the system tracks hands; the
        // second names a hand that does not exist.
        const std::pair<const char*, XrHandEXT> hand_cases[] = {
            {"hand_tracker_system_unsupported", XR_HAND_LEFT_EXT},
            {"hand_tracker_hand_invalid", static_cast<XrHandEXT>(7)},
        };
        for_each_row(hand_cases, [&](const char* rule, const auto& hand) {
            probe(c, rule, "xrCreateHandTrackerEXT", [&] {
                XrHandTrackerCreateInfoEXT info{.type = XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT,
                                                .hand = hand,
                                                .handJointSet = XR_HAND_JOINT_SET_DEFAULT_EXT};
                XrHandTrackerEXT tracker = XR_NULL_HANDLE;
                return outcome{create_hand_tracker(c.session, &info, &tracker)};
            });
        });
    }
    auto create_list = instance_function<PFN_xrCreateXDevListMNDX>(c.instance, "xrCreateXDevListMNDX");
    auto get_properties = instance_function<PFN_xrGetXDevPropertiesMNDX>(c.instance, "xrGetXDevPropertiesMNDX");
    auto create_space = instance_function<PFN_xrCreateXDevSpaceMNDX>(c.instance, "xrCreateXDevSpaceMNDX");
    auto destroy_list = instance_function<PFN_xrDestroyXDevListMNDX>(c.instance, "xrDestroyXDevListMNDX");
    XrCreateXDevListInfoMNDX list_info{.type = XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX};
    XrXDevListMNDX list = XR_NULL_HANDLE;
    // The pointers are tested before the list is created through one of them. If any is missing,
    // or the list cannot be made, the device probes are left out and the run goes on.
    if (!create_list || !get_properties || !create_space || !destroy_list ||
        !must(create_list(c.session, &list_info, &list), "xrCreateXDevListMNDX")) {
        return;
    }
    // An id that is not taken from the list, to stand for a device the runtime did not report.
    constexpr XrXDevIdMNDX no_device = 0x7fff0001;
    probe(c, "xdev_properties_id_not_listed", "xrGetXDevPropertiesMNDX", [&] {
        XrGetXDevInfoMNDX info{.type = XR_TYPE_GET_XDEV_INFO_MNDX, .id = no_device};
        XrXDevPropertiesMNDX properties{.type = XR_TYPE_XDEV_PROPERTIES_MNDX};
        return outcome{get_properties(list, &info, &properties)};
    });
    probe(c, "xdev_space_id_not_listed", "xrCreateXDevSpaceMNDX", [&] {
        XrCreateXDevSpaceInfoMNDX info{.type = XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX,
                                       .xdevList = list,
                                       .id = no_device,
                                       .offset = identity_pose};
        XrSpace space = XR_NULL_HANDLE;
        return outcome{create_space(c.session, &info, &space)};
    });
    // The list was needed by both probes, so it goes last.
    destroy_list(list);
}

// What OpenXR 1.1 made core, asked of an instance of 1.0, and the extensions it came from.
void core_1_1_probes(client& c) {
    probe(c, "locate_spaces_core_on_api_1_0", "xrGetInstanceProcAddr", [&] {
        // The name without the KHR ending is core from 1.1 on, while this instance was made for
        // 1.0.
        PFN_xrVoidFunction function = nullptr;
        return outcome{xrGetInstanceProcAddr(c.instance, "xrLocateSpaces", &function)};
    });
    probe(c, "reference_space_local_floor_not_enabled", "xrCreateReferenceSpace", [&] {
        XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                        .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR,
                                        .poseInReferenceSpace = identity_pose};
        XrSpace space = XR_NULL_HANDLE;
        XrResult result = xrCreateReferenceSpace(c.session, &info, &space);
        if (XR_SUCCEEDED(result)) xrDestroySpace(space);
        return outcome{result};
    });
    // The extension's own function, on the other hand, is enabled, so its argument checks can be
    // probed if the runtime has it.
    if (auto locate = instance_function<PFN_xrLocateSpacesKHR>(c.instance, "xrLocateSpacesKHR")) {
        // One row per rule of locating several spaces. The call always asks for one space, so a
        // count of 2 for locations or velocities does not match it.
        struct spaces_case {
            const char* rule;
            XrStructureType info_type;
            XrStructureType locations_type;
            uint32_t location_count;
            uint32_t velocity_count;
            bool time;
        };
        const spaces_case cases[] = {
            {"locate_spaces_info_type", unrelated_type, XR_TYPE_SPACE_LOCATIONS, 1, 1, true},
            {"locate_spaces_locations_type", XR_TYPE_SPACES_LOCATE_INFO, unrelated_type, 1, 1, true},
            {"locate_spaces_location_count", XR_TYPE_SPACES_LOCATE_INFO, XR_TYPE_SPACE_LOCATIONS, 2, 1, true},
            {"locate_spaces_velocity_count", XR_TYPE_SPACES_LOCATE_INFO, XR_TYPE_SPACE_LOCATIONS, 1, 2, true},
            {"locate_spaces_time_zero", XR_TYPE_SPACES_LOCATE_INFO, XR_TYPE_SPACE_LOCATIONS, 1, 1, false},
        };
        for (const spaces_case& test : cases) {
            probe(c, test.rule, "xrLocateSpacesKHR", [&] {
                // Two elements each, so there is real storage behind a count of 2.
                std::array<XrSpaceLocationData, 2> located{};
                std::array<XrSpaceVelocityData, 2> moving{};
                // Chained to the locations, since velocities are an optional extra of the same
                // call. In the other rows its count is 1 and thus valid.
                XrSpaceVelocities velocities{.type = XR_TYPE_SPACE_VELOCITIES, .velocityCount = test.velocity_count,
                                             .velocities = moving.data()};
                XrSpaceLocations locations{.type = test.locations_type, .next = &velocities,
                                           .locationCount = test.location_count, .locations = located.data()};
                XrSpacesLocateInfo info{.type = test.info_type,
                                        .baseSpace = c.local,
                                        .time = test.time ? c.display_time : 0,
                                        .spaceCount = 1,
                                        .spaces = &c.local};
                return outcome{locate(c.session, &info, &locations)};
            });
        }
    }
    auto to_time = instance_function<PFN_xrConvertTimespecTimeToTimeKHR>(c.instance, "xrConvertTimespecTimeToTimeKHR");
    auto to_timespec = instance_function<PFN_xrConvertTimeToTimespecTimeKHR>(c.instance, "xrConvertTimeToTimespecTimeKHR");
    // The two conversions belong to one extension, so they are probed together or not at all.
    if (to_time && to_timespec) {
        probe(c, "convert_timespec_null", "xrConvertTimespecTimeToTimeKHR", [&] {
            XrTime time = 0;
            return outcome{to_time(c.instance, nullptr, &time)};
        });
        probe(c, "convert_time_zero", "xrConvertTimeToTimespecTimeKHR", [&] {
            timespec time{};
            return outcome{to_timespec(c.instance, 0, &time)};
        });
    }
    if (auto get_mask = instance_function<PFN_xrGetVisibilityMaskKHR>(c.instance, "xrGetVisibilityMaskKHR")) {
        // One row per rule of the visibility mask. Stereo has the views 0 and 1, so view 2 is one
        // beyond the last.
        struct mask_case {
            const char* rule;
            uint32_t view;
            XrVisibilityMaskTypeKHR type;
            XrStructureType mask_type;
        };
        const mask_case cases[] = {
            {"visibility_mask_type", 0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR, unrelated_type},
            {"visibility_mask_view_index", 2, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR,
             XR_TYPE_VISIBILITY_MASK_KHR},
            {"visibility_mask_kind_invalid", 0, static_cast<XrVisibilityMaskTypeKHR>(0x7fff), XR_TYPE_VISIBILITY_MASK_KHR},
        };
        for (const mask_case& test : cases) {
            probe(c, test.rule, "xrGetVisibilityMaskKHR", [&] {
                // The capacities stay 0, which only asks for sizes, so no buffers are needed.
                XrVisibilityMaskKHR mask{.type = test.mask_type};
                return outcome{get_mask(c.session, stereo, test.view, test.type, &mask)};
            });
        }
    }
}

// Frames until the session reaches the state (or a limit passes).
bool frames_until(client& c, XrSessionState wanted) {
    // At most 400 frames. The session moves on only while frames are submitted, so each round
    // polls and then runs an empty frame.
    for (int i = 0; i < 400 && c.state != wanted; ++i) {
        poll_all(c);
        // The state may have arrived in the poll just made. Another frame must not be started
        // then, as the caller is about to end the session.
        if (c.state == wanted) break;
        if (!must(wait_frame(c), "xrWaitFrame") || !must(begin_frame(c), "xrBeginFrame") ||
            !must(end_empty_frame(c), "xrEndFrame")) {
            return false;
        }
    }
    // When the limit passes without the state, must is given an error code to print the failure
    // line and return false.
    return c.state == wanted || must(XR_ERROR_RUNTIME_FAILURE, "the session state");
}

// Takes the running session to its end and asks on the way what may be repeated. False means that
// the regular ending itself failed.
bool ending_probes(client& c) {
    if (!must(xrRequestExitSession(c.session), "xrRequestExitSession")) return false;
    probe(c, "request_exit_twice", "xrRequestExitSession", [&] { return outcome{xrRequestExitSession(c.session)}; });
    // xrEndSession is allowed only in STOPPING, so the frames have to go on until that state has
    // been polled.
    if (!frames_until(c, XR_SESSION_STATE_STOPPING)) return false;
    if (!must(xrEndSession(c.session), "xrEndSession")) return false;
    c.running = false;
    // The session handle is still valid for these three probes; run destroys it afterwards.
    probe(c, "end_session_twice", "xrEndSession", [&] { return outcome{xrEndSession(c.session)}; });
    probe(c, "wait_frame_after_end", "xrWaitFrame", [&] { return outcome{wait_frame(c)}; });
    probe(c, "begin_session_after_end", "xrBeginSession", [&] { return outcome{begin_session(c, stereo)}; });
    return true;
}

// ---------------------------------------------------------------- Vulkan

// The Vulkan probes' objects: a second instance of the client's own gives a
// physical device the runtime did not name.
struct vulkan_objects {
    // The functions of XR_KHR_vulkan_enable2 are loaded by vulkan_probes, which checks that all
    // four are there before any is called.
    PFN_xrGetVulkanGraphicsRequirements2KHR requirements = nullptr;
    PFN_xrCreateVulkanInstanceKHR create_instance = nullptr;
    PFN_xrGetVulkanGraphicsDevice2KHR graphics_device = nullptr;
    PFN_xrCreateVulkanDeviceKHR create_device = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkInstance other_instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    // Belongs to other_instance, so it is a handle the runtime did not hand out, even if it stands
    // for the same hardware.
    VkPhysicalDevice other_physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // The same family is used to create the device and in the session's binding, which have to
    // agree.
    uint32_t family = 0;
};

// At namespace scope because the structure returned by queue_info keeps a pointer to it.
const float queue_priority = 1.0f;

VkDeviceQueueCreateInfo queue_info(uint32_t family) {
    return {.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
            .queueFamilyIndex = family,
            .queueCount = 1,
            .pQueuePriorities = &queue_priority};
}

// A device on `physical` made through the runtime; vk_result is the device's own answer.
XrResult create_vulkan_device(client& c, const vulkan_objects& vk, VkPhysicalDevice physical, VkDevice& out) {
    // These structures point at each other and are locals, which is enough because the device is
    // made before the function returns.
    const VkDeviceQueueCreateInfo queue = queue_info(vk.family);
    const VkDeviceCreateInfo device{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                    .queueCreateInfoCount = 1,
                                    .pQueueCreateInfos = &queue};
    const XrVulkanDeviceCreateInfoKHR info{.type = XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR,
                                           .systemId = c.system,
                                           .pfnGetInstanceProcAddr = &vkGetInstanceProcAddr,
                                           .vulkanPhysicalDevice = physical,
                                           .vulkanCreateInfo = &device};
    VkResult vk_result = VK_SUCCESS;
    XrResult result = vk.create_device(c.instance, &info, &out, &vk_result);
    // The call has two answers, the runtime's and Vulkan's. If the runtime reports success but
    // Vulkan failed, there is no device, so this becomes a failure and callers need to test only
    // one value.
    return XR_SUCCEEDED(result) && vk_result != VK_SUCCESS ? XR_ERROR_RUNTIME_FAILURE : result;
}

// Makes one Vulkan instance through the runtime and asks it for the physical device, then makes a
// second directly and takes a device from that. What was made before a failure stays in vk for
// vulkan_probes to destroy.
bool make_vulkan_instances(client& c, vulkan_objects& vk) {
    const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_1};
    const VkInstanceCreateInfo instance{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app};
    const XrVulkanInstanceCreateInfoKHR info{.type = XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR,
                                             .systemId = c.system,
                                             .pfnGetInstanceProcAddr = &vkGetInstanceProcAddr,
                                             .vulkanCreateInfo = &instance};
    // As with the device, both answers are tested, here one after the other, so that the printed
    // line names the call that failed.
    VkResult vk_result = VK_SUCCESS;
    if (!must(vk.create_instance(c.instance, &info, &vk.instance, &vk_result), "xrCreateVulkanInstanceKHR") ||
        !must(vk_result == VK_SUCCESS ? XR_SUCCESS : XR_ERROR_RUNTIME_FAILURE, "vkCreateInstance")) {
        return false;
    }
    const XrVulkanGraphicsDeviceGetInfoKHR get{.type = XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR,
                                               .systemId = c.system,
                                               .vulkanInstance = vk.instance};
    if (!must(vk.graphics_device(c.instance, &get, &vk.physical), "xrGetVulkanGraphicsDevice2KHR") ||
        !must(vkCreateInstance(&instance, nullptr, &vk.other_instance) == VK_SUCCESS ? XR_SUCCESS
                                                                                     : XR_ERROR_RUNTIME_FAILURE,
              "vkCreateInstance")) {
        return false;
    }
    // Asks for one device only. On a machine with several the answer is VK_INCOMPLETE, which is
    // accepted below because the first one is enough.
    uint32_t count = 1;
    const VkResult listed = vkEnumeratePhysicalDevices(vk.other_instance, &count, &vk.other_physical);
    return must(listed == VK_SUCCESS || listed == VK_INCOMPLETE ? XR_SUCCESS : XR_ERROR_RUNTIME_FAILURE,
                "vkEnumeratePhysicalDevices");
}

XrGraphicsBindingVulkan2KHR vulkan_binding(const vulkan_objects& vk) {
    return {.type = XR_TYPE_GRAPHICS_BINDING_VULKAN2_KHR,
            .instance = vk.instance,
            .physicalDevice = vk.physical,
            .device = vk.device,
            .queueFamilyIndex = vk.family,
            .queueIndex = 0};
}

bool vulkan_session_probes(client& c, vulkan_objects& vk) {
    // A binding that is valid in all else, so that only the missing
    // requirements call is wrong.
    if (!make_vulkan_instances(c, vk) ||
        !must(create_vulkan_device(c, vk, vk.physical, vk.device), "xrCreateVulkanDeviceKHR")) {
        return false;
    }
    // Must come before the requirements call below, for the same reason as the corresponding GL
    // probe.
    probe(c, "vulkan_session_before_graphics_requirements", "xrCreateSession", [&] {
        const XrGraphicsBindingVulkan2KHR binding = vulkan_binding(vk);
        return try_session(c, &binding, 0, c.system);
    });
    probe(c, "vulkan_graphics_requirements_type", "xrGetVulkanGraphicsRequirements2KHR", [&] {
        XrGraphicsRequirementsVulkan2KHR typed{.type = unrelated_type};
        return outcome{vk.requirements(c.instance, c.system, &typed)};
    });
    XrGraphicsRequirementsVulkan2KHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR};
    if (!must(vk.requirements(c.instance, c.system, &requirements), "xrGetVulkanGraphicsRequirements2KHR")) {
        return false;
    }
    // The device is made through the runtime but on the physical device of the other instance. If
    // one comes back after all it is destroyed here.
    probe(c, "vulkan_create_device_other_physical_device", "xrCreateVulkanDeviceKHR", [&] {
        VkDevice device = VK_NULL_HANDLE;
        XrResult result = create_vulkan_device(c, vk, vk.other_physical, device);
        if (device) vkDestroyDevice(device, nullptr);
        return outcome{result};
    });
    // Only the physical device is exchanged; instance, device and queue remain those the runtime
    // knows.
    probe(c, "vulkan_session_other_physical_device", "xrCreateSession", [&] {
        XrGraphicsBindingVulkan2KHR binding = vulkan_binding(vk);
        binding.physicalDevice = vk.other_physical;
        return try_session(c, &binding, 0, c.system);
    });
    // A complete GL binding, offered to an instance that enabled only the Vulkan extension.
    probe(c, "vulkan_session_binding_other_api", "xrCreateSession", [&] {
        const XrGraphicsBindingOpenGLXlibKHR binding = graphics_binding(c.window);
        return try_session(c, &binding, 0, c.system);
    });
    // The real session for the swapchain probes, left in c.session for vulkan_probes to destroy.
    const XrGraphicsBindingVulkan2KHR binding = vulkan_binding(vk);
    XrSessionCreateInfo info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = &binding, .systemId = c.system};
    return must(xrCreateSession(c.instance, &info, &c.session), "xrCreateSession");
}

// Asks about formats in a Vulkan session. The first probe passes the number of the GL format,
// which here would have to be read as a VkFormat.
void vulkan_swapchain_probes(client& c) {
    probe(c, "vulkan_swapchain_format_of_gl", "xrCreateSwapchain", [&] {
        XrSwapchainCreateInfo info = swapchain_info(colour_format, colour_usage);
        XrSwapchain swapchain = XR_NULL_HANDLE;
        XrResult result = xrCreateSwapchain(c.session, &info, &swapchain);
        if (XR_SUCCEEDED(result)) xrDestroySwapchain(swapchain);
        return outcome{result};
    });
    probe(c, "vulkan_swapchain_depth_as_colour", "xrCreateSwapchain", [&] {
        // The format is one of Vulkan's own, but it is a depth format and the usage asks for a
        // colour attachment.
        XrSwapchainCreateInfo info = swapchain_info(VK_FORMAT_D32_SFLOAT, colour_usage);
        XrSwapchain swapchain = XR_NULL_HANDLE;
        XrResult result = xrCreateSwapchain(c.session, &info, &swapchain);
        if (XR_SUCCEEDED(result)) xrDestroySwapchain(swapchain);
        return outcome{result};
    });
}

// A second instance, with XR_KHR_vulkan_enable2, after the GL one is gone.
bool vulkan_probes(client& c) {
    const char* const vulkan_extensions[] = {XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME};
    // Takes name and version from the common structure and replaces the extension list, so that GL
    // is not enabled in this instance.
    XrInstanceCreateInfo info = instance_info("misuse_client_vulkan");
    info.enabledExtensionCount = 1;
    info.enabledExtensionNames = vulkan_extensions;
    // run has already destroyed the GL session. Without this reset, a failure before the new
    // session exists would have the clean-up below destroy the old handle again.
    c.session = XR_NULL_HANDLE;
    if (!must(xrCreateInstance(&info, &c.instance), "xrCreateInstance")) return false;
    XrSystemGetInfo system_info{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    vulkan_objects vk;
    vk.requirements = instance_function<PFN_xrGetVulkanGraphicsRequirements2KHR>(
        c.instance, "xrGetVulkanGraphicsRequirements2KHR");
    vk.create_instance = instance_function<PFN_xrCreateVulkanInstanceKHR>(c.instance, "xrCreateVulkanInstanceKHR");
    vk.graphics_device = instance_function<PFN_xrGetVulkanGraphicsDevice2KHR>(c.instance,
                                                                              "xrGetVulkanGraphicsDevice2KHR");
    vk.create_device = instance_function<PFN_xrCreateVulkanDeviceKHR>(c.instance, "xrCreateVulkanDeviceKHR");
    // Each step needs the one before it, and the chain stops at the first failure, while the
    // clean-up below runs in either case.
    bool ok = must(xrGetSystem(c.instance, &system_info, &c.system), "xrGetSystem") &&
              must(vk.requirements && vk.create_instance && vk.graphics_device && vk.create_device
                       ? XR_SUCCESS
                       : XR_ERROR_FUNCTION_UNSUPPORTED,
                   "the XR_KHR_vulkan_enable2 functions") &&
              vulkan_session_probes(c, vk);
    if (ok) vulkan_swapchain_probes(c);
    // The order runs from user to used: the runtime's session and instance go first, as they may
    // still work with the Vulkan device, then the device, then the Vulkan instances. The null
    // tests cover a set-up that stopped half way.
    if (c.session) xrDestroySession(c.session);
    xrDestroyInstance(c.instance);
    if (vk.device) vkDestroyDevice(vk.device, nullptr);
    if (vk.other_instance) vkDestroyInstance(vk.other_instance, nullptr);
    if (vk.instance) vkDestroyInstance(vk.instance, nullptr);
    return ok;
}

// Takes the client through its stages, with each group of probes placed where its preconditions
// hold. It returns 1 as soon as a step of its own fails, so the closing total is printed only
// after a complete run.
int run(client& c) {
    if (!open_gl_window(c.window)) return 1;
    // Before the main instance is created, so that each instance tried here is the only one.
    instance_probes(c);

    XrInstanceCreateInfo info = instance_info("misuse_client");
    if (!must(xrCreateInstance(&info, &c.instance), "xrCreateInstance")) return 1;
    XrSystemGetInfo system_info{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    // The actions are made before the probes that need them: the path probes use the left hand's
    // path, and the creation probes repeat the names.
    if (!must(xrGetSystem(c.instance, &system_info, &c.system), "xrGetSystem") || !make_actions(c)) return 1;
    system_probes(c);
    path_probes(c);
    action_creation_probes(c);
    input_extension_probes(c);
    if (!session_probes(c)) return 1;
    not_running_probes(c);
    // Receives READY, which the probes above deliberately left in the queue.
    poll_all(c);
    // A runtime may already have accepted one of the beginnings tried by the probes. Beginning
    // again would then fail and end the run for no reason.
    if (!c.running && !must(begin_session(c, stereo), "xrBeginSession")) return 1;
    probe(c, "begin_session_running", "xrBeginSession", [&] { return outcome{begin_session(c, stereo)}; });
    probe(c, "end_session_not_stopping", "xrEndSession", [&] { return outcome{xrEndSession(c.session)}; });

    XrReferenceSpaceCreateInfo local_info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                          .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL,
                                          .poseInReferenceSpace = identity_pose};
    if (!must(xrCreateReferenceSpace(c.session, &local_info, &c.local), "xrCreateReferenceSpace")) return 1;
    // One complete empty frame gives c.display_time a real value, which the space probes need.
    if (!must(wait_frame(c), "xrWaitFrame") || !must(begin_frame(c), "xrBeginFrame") ||
        !must(end_empty_frame(c), "xrEndFrame")) {
        return 1;
    }
    space_probes(c);
    // Must come before the frame probes, whose layers name the swapchains made here.
    if (!swapchain_probes(c)) return 1;
    attached_action_probes(c);
    frame_probes(c);
    extension_probes(c);
    // Still inside the running session, since several of these probes locate or create spaces in
    // it.
    core_1_1_probes(c);
    if (!ending_probes(c)) return 1;

    // The GL session and instance go before the Vulkan part, which creates an instance of its own
    // and would otherwise be refused as the second.
    xrDestroySession(c.session);
    xrDestroyInstance(c.instance);
    if (!vulkan_probes(c)) return 1;
    std::printf("probes: %d\n", c.probes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so that the output of a client that crashes ends at the rule that crashed it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    client c;
    if (argc == 3 && std::strcmp(argv[1], "--without") == 0) {
        std::string list = argv[2];
        // Splits at the commas. For "a,b" the first round takes "a" and continues at 2, the second
        // finds no further comma, takes "b" and sets start to 4, past the size of 3. An empty list
        // gives one empty entry, which matches no rule.
        for (size_t start = 0; start <= list.size();) {
            size_t end = std::min(list.find(',', start), list.size());
            c.without.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: misuse_client [--without RULE,...]\n");
        // Status 2 marks a wrong command line, as opposed to 1 for a failed set-up. A rule the
        // client does not know is not reported; it simply never matches.
        return 2;
    }
    return run(c);
}
