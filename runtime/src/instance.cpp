// Instance, system, view-configuration, blend-mode, event, path and
// result-string functions.
#include "checks.h"
#include "objects.h"

#include <algorithm>
#include <cstring>

namespace scripted {

// Compares the handle's number with the one live instance's and does not dereference it, so a
// stale or made-up handle ends as XR_ERROR_HANDLE_INVALID. With no instance live, every handle
// fails. The functions below that take an instance run this before they touch state().instance,
// which is why they use it without a null test of their own.
XrResult check_instance(call_record& call, XrInstance instance) {
    const auto& live = state().instance;
    if (live && live->handle == handle_value(instance)) return XR_SUCCESS;
    return call.violation(XR_ERROR_HANDLE_INVALID, "handle_invalid", "instance %llu is not a live handle",
                          static_cast<unsigned long long>(handle_value(instance)));
}

// Records the id before judging it, so that a failed call still shows what was passed.
// XR_NULL_SYSTEM_ID is turned down by a test of its own, whatever id state().sc.system holds.
XrResult check_system(call_record& call, XrSystemId system_id) {
    call.set("systemId", system_id);
    if (system_id != XR_NULL_SYSTEM_ID && system_id == state().sc.system.id) return XR_SUCCESS;
    return call.violation(XR_ERROR_SYSTEM_INVALID, "system_invalid", "system id %llu is not the system's",
                          static_cast<unsigned long long>(system_id));
}

namespace {

// Names the extensions whose strings rt_xrEnumerateInstanceExtensionProperties keeps readable in a
// hostile run. A graphics API added to the runtime needs its extension here too, or an application
// could miss it in the list and stop before it makes a session.
bool enables_graphics(const std::string& name) {
    return name == XR_KHR_OPENGL_ENABLE_EXTENSION_NAME || name == XR_KHR_VULKAN_ENABLE_EXTENSION_NAME ||
           name == XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME;
}

// Returns the first offer of the type, so a second one of the same type is never reached. The
// pointer leads into state().sc and holds only while that vector is left unchanged.
const view_configuration_offer* find_view_configuration(XrViewConfigurationType type) {
    for (const auto& offer : state().sc.view_configurations) {
        if (offer.type == type) return &offer;
    }
    return nullptr;
}

// Major, minor and patch joined by dots: major 1, minor 1 and patch 0 give "1.1.0".
std::string version_text(XrVersion version) {
    return std::to_string(XR_VERSION_MAJOR(version)) + "." + std::to_string(XR_VERSION_MINOR(version)) + "." +
           std::to_string(XR_VERSION_PATCH(version));
}

// One path element between slashes: lowercase letters, digits, '-', '_' and '.', but not empty and
// not dots alone. So "a.b" and ".a" pass, while ".", ".." and "A" fail. A slash is not in the set,
// so text holding more than one element fails as well.
bool path_element_valid(std::string_view element) {
    if (element.empty() || element.find_first_not_of('.') == std::string_view::npos) return false;
    return std::all_of(element.begin(), element.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

}  // namespace

// Tells two failures apart. A number that is no enumerant gives not_a_value, the code the calling
// function chose, and leaves offer untouched; a real enumerant that is not offered gives
// XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED and leaves offer null. Callers may use offer only
// after a success.
XrResult check_view_configuration(call_record& call, XrViewConfigurationType type,
                                  const view_configuration_offer*& offer, XrResult not_a_value) {
    // A type with no known name goes into the record as its number, so that a bad value can still
    // be read there.
    call.set_with("viewConfigurationType", [type] {
        std::string_view name = enum_name(enum_kind::view_configuration_type, type);
        return name.empty() ? log_entry(static_cast<int64_t>(type)) : log_entry(name);
    });
    if (!enum_valid(enum_kind::view_configuration_type, type)) {
        return call.violation(not_a_value, "enum_invalid", "view configuration type %d is no value",
                              static_cast<int>(type));
    }
    offer = find_view_configuration(type);
    if (offer) return XR_SUCCESS;
    // In these functions a violation is a call that breaks the API's rules, and a refusal is a
    // well-formed request that this runtime does not serve. New checks should keep the two apart,
    // as the record would otherwise blame the application for what the runtime lacks.
    return call.refusal(XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view_configuration_unsupported",
                        "view configuration type %d is not offered", static_cast<int>(type));
}

// Splits the text at its slashes and holds each part to path_element_valid. The text must not be
// null, since its length is taken at once; rt_xrStringToPath checks the pointer first.
bool path_syntax_valid(const char* text) {
    std::string_view path(text);
    // XR_MAX_PATH_LENGTH counts the terminating zero, so a path of exactly that many characters is
    // already too long. The lower bound of 2 rules out "/" by itself, and also keeps front() and
    // back() from being called on empty text.
    if (path.size() < 2 || path.size() >= XR_MAX_PATH_LENGTH || path.front() != '/' || path.back() == '/') return false;
    size_t start = 1;
    // For "/a/b" the first pass takes "a" (start 1, end 2) and the second "b" (start 3, end 4);
    // start is then 5, past the size of 4, and the loop ends. In "/a//b" the second pass starts on
    // a slash, gets an empty element and fails.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (!path_element_valid(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// A name is a single path element: "grab" passes and "grab/left" fails on its slash. Length is not
// checked here, and the text must not be null.
bool name_syntax_valid(const char* text) { return path_element_valid(text); }

// The quaternion is written as x, y, z, w, with the real part last, in the order of
// XrQuaternionf's own fields.
log_entry pose_json(const XrPosef& pose) {
    return {{"orientation", {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w}},
            {"position", {pose.position.x, pose.position.y, pose.position.z}}};
}

log_entry fov_json(const XrFovf& fov) {
    return {{"angleLeft", fov.angleLeft}, {"angleRight", fov.angleRight}, {"angleUp", fov.angleUp},
            {"angleDown", fov.angleDown}};
}

// ---------------------------------------------------------------- instance

XrResult rt_xrEnumerateApiLayerProperties(uint32_t capacity, uint32_t* count_output, XrApiLayerProperties* properties) {
    // With a real count of 0 there is no element to fill, so the lambda only completes the
    // arguments of two_call, which still handles the capacity and the count pointer.
    return run_call(fn::xrEnumerateApiLayerProperties, [&](call_record& call) {
        return two_call(call, capacity, count_output, properties, 0u,
                        [](XrApiLayerProperties&, uint32_t) { return XR_SUCCESS; });
    });
}

XrResult rt_xrEnumerateInstanceExtensionProperties(const char* layer_name, uint32_t capacity, uint32_t* count_output,
                                                   XrExtensionProperties* properties) {
    return run_call(fn::xrEnumerateInstanceExtensionProperties, [&](call_record& call) -> XrResult {
        // The runtime has no API layers, so a layer name that is not null, even an empty one,
        // cannot match and ends the call before count_output is written.
        if (layer_name) {
            call.set("layerName", layer_name);
            return call.refusal(XR_ERROR_API_LAYER_NOT_PRESENT, "layer_not_present", "the runtime has no layer %s",
                                layer_name);
        }
        const auto& offers = state().sc.extensions;
        XrResult result = two_call(call, capacity, count_output, properties, static_cast<uint32_t>(offers.size()),
                                   [&](XrExtensionProperties& item, uint32_t i) -> XrResult {
                                       // The caller must set the type of each element before the
                                       // call. It is checked element by element while filling, so
                                       // the elements before a bad one have already been written
                                       // when the call fails.
                                       if (item.type != XR_TYPE_EXTENSION_PROPERTIES) {
                                           return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type",
                                                                 "element %u has type %d", i, item.type);
                                       }
                                       copy_string(item.extensionName, offers[i].name);
                                       // The extensions an application needs (its graphics API's)
                                       // keep their names, so that a hostile run goes on past its
                                       // extension check.
                                       if (!enables_graphics(offers[i].name)) {
                                           hostile_string(call, string_site::extension_names, item.extensionName,
                                                          sizeof item.extensionName);
                                       }
                                       // Written after the name and outside the hostile branch, so
                                       // the version stays the offered one even when the name has
                                       // been overwritten.
                                       item.extensionVersion = offers[i].version;
                                       return XR_SUCCESS;
                                   });
        // Read back after two_call, so the record shows the count the caller was really given,
        // which a hostile run may have changed. The test is needed because two_call's result is
        // not looked at here, and the pointer may be null.
        if (count_output) call.set("countOutput", *count_output);
        return result;
    });
}

namespace {

// OpenXR 1.1's answer to an extension enabled without one it builds on; a
// 1.0 instance has no such code and gets Monado's.
constexpr XrResult extension_dependency_not_enabled = static_cast<XrResult>(-1000710001);

// Checks the one dependency between extensions that the runtime knows: dpad binding needs binding
// modification. The instance is still being built and is not yet in the state, so the flags are
// read from the argument and not through extension_enabled.
XrResult check_dependencies(call_record& call, const instance_object& instance, XrVersion api_version) {
    auto enabled = [&](extension ext) { return instance.enabled[static_cast<size_t>(ext)]; };
    if (!enabled(extension::ext_dpad_binding) || enabled(extension::khr_binding_modification)) return XR_SUCCESS;
    return call.violation(XR_VERSION_MINOR(api_version) >= 1 ? extension_dependency_not_enabled
                                                             : XR_ERROR_VALIDATION_FAILURE,
                          "extension_dependency_not_enabled", "%s needs %s", XR_EXT_DPAD_BINDING_EXTENSION_NAME,
                          XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME);
}

}  // namespace

// Works in three stages: record the arguments, check them while filling a new instance_object,
// then publish it. Nothing in the state changes before the last stage, so each early return just
// drops the half-built object through its unique_ptr and the application may try again.
XrResult rt_xrCreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    return run_call(fn::xrCreateInstance, [&](call_record& call) -> XrResult {
        if (XrResult r = check_struct(call, info, XR_TYPE_INSTANCE_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, instance, "instance"); XR_FAILED(r)) return r;
        auto& st = state();
        const XrApplicationInfo& app = info->applicationInfo;
        if (call.logging()) {
            log_entry extensions = log_entry::array();
            for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
                extensions.push_back(info->enabledExtensionNames[i] ? info->enabledExtensionNames[i] : "(null)");
            }
            log_entry layers = log_entry::array();
            for (uint32_t i = 0; i < info->enabledApiLayerCount; ++i) layers.push_back(info->enabledApiLayerNames[i]);
            call.set("createFlags", info->createFlags);
            // The names are measured with strnlen, bounded by the field size, because their
            // termination is checked only further down. An unterminated name is thus recorded at
            // its full field length without reading past the field.
            call.set("applicationInfo",
                     log_entry{{"applicationName", std::string(app.applicationName, strnlen(app.applicationName, sizeof app.applicationName))},
                               {"applicationVersion", app.applicationVersion},
                               {"engineName", std::string(app.engineName, strnlen(app.engineName, sizeof app.engineName))},
                               {"engineVersion", app.engineVersion},
                               {"apiVersion", version_text(app.apiVersion)}});
            call.set("enabledApiLayers", layers);
            call.set("enabledExtensions", extensions);
        }
        if (info->createFlags != 0) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_reserved", "createFlags must be 0");
        }
        // Has to come before the names are treated as C strings. Both fields are fixed-size arrays
        // inside the caller's structure, so an unterminated one would run on into the fields
        // behind it.
        if (!terminated(app.applicationName) || !terminated(app.engineName)) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "string_unterminated",
                                  "applicationName or engineName is not terminated within its field");
        }
        // Only the application's name must be non-empty; an empty engineName passes.
        if (app.applicationName[0] == '\0') {
            return call.violation(XR_ERROR_NAME_INVALID, "name_invalid", "applicationName is empty");
        }
        // Only major and minor decide, so a patch number makes no difference: major 1 with minor 0
        // or 1 passes, while minor 2 or major 2 is refused.
        if (XR_VERSION_MAJOR(app.apiVersion) != 1 || XR_VERSION_MINOR(app.apiVersion) > 1) {
            return call.refusal(XR_ERROR_API_VERSION_UNSUPPORTED, "api_version_unsupported",
                                "the runtime offers OpenXR 1.0 and 1.1, not %s", version_text(app.apiVersion).c_str());
        }
        if (info->enabledExtensionCount > 0 && !info->enabledExtensionNames) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "enabledExtensionNames is null");
        }
        auto new_instance = std::make_unique<instance_object>();
        // Core 1.1 has a slot among the extension flags although it is no extension, so that code
        // can ask for it in the same way. It follows from the requested version and not from a
        // name in the list.
        new_instance->enabled[static_cast<size_t>(extension::core_1_1)] = XR_VERSION_MINOR(app.apiVersion) == 1;
        for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
            const char* name = info->enabledExtensionNames[i];
            if (!name) return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "extension name %u is null", i);
            bool offered = std::any_of(st.sc.extensions.begin(), st.sc.extensions.end(),
                                       [name](const extension_offer& offer) { return offer.name == name; });
            if (!offered) {
                return call.refusal(XR_ERROR_EXTENSION_NOT_PRESENT, "extension_not_present",
                                    "%s is not offered by the runtime", name);
            }
            // Sets the flag of an extension the runtime has a slot for. The search starts at 1, so
            // no name from the caller can set slot 0. An offered extension without a slot sets no
            // flag and is kept in enabled_names alone. A name listed twice sets its flag again to
            // no effect, but appears twice in enabled_names.
            for (size_t e = 1; e < static_cast<size_t>(extension::count); ++e) {
                if (extension_names[e] == name) new_instance->enabled[e] = true;
            }
            new_instance->enabled_names.push_back(name);
        }
        // Runs after the whole list has been read, because the caller may name the two extensions
        // in either order; a check inside the loop would fail a valid list that has the dependent
        // one first.
        if (XrResult r = check_dependencies(call, *new_instance, app.apiVersion); XR_FAILED(r)) return r;
        // Comes after the checks of the arguments, so a second xrCreateInstance with a faulty
        // create info hears of its own mistake and not of the limit.
        if (st.instance) {
            return call.refusal(XR_ERROR_LIMIT_REACHED, "instance_limit", "the runtime supports one instance at a time");
        }
        // The handle is taken and the clock started only now that nothing can fail any more, so a
        // rejected call uses up neither.
        new_instance->handle = new_handle();
        start_runtime_clock(*new_instance);
        new_instance->api_version = app.apiVersion;
        *instance = as_handle<XrInstance>(new_instance->handle);
        call.set("handle", new_instance->handle);
        // The move leaves new_instance empty, so the lines that read its handle have to stay above
        // it.
        st.instance = std::move(new_instance);
        return XR_SUCCESS;
    });
}

// Destroys the sessions first, then asks for the run to end. The loop takes the first session each
// time instead of iterating, since destroy_session_objects removes entries from the map; it ends
// only because each call takes its session out.
XrResult rt_xrDestroyInstance(XrInstance instance) {
    return run_call(fn::xrDestroyInstance, [&](call_record& call) -> XrResult {
        call.set("instance", handle_value(instance));
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        auto& st = state();
        // OpenXR does not let xrDestroyInstance touch a GL session's context.
        while (!st.sessions.empty()) destroy_session_objects(st.sessions.begin()->first, false);
        // The instance is not reset here. The flag puts that off until after the call, so the
        // state is still there while this call is being finished and recorded.
        st.end_run_after_call = true;
        return XR_SUCCESS;
    });
}

XrResult rt_xrGetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
    return run_call(fn::xrGetInstanceProperties, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, properties, XR_TYPE_INSTANCE_PROPERTIES, "instanceProperties");
            XR_FAILED(r)) {
            return r;
        }
        // The true name goes in first and hostile_string may then overwrite it. The other order
        // would undo the hostile text.
        copy_string(properties->runtimeName, state().sc.runtime_name);
        hostile_string(call, string_site::runtime_name, properties->runtimeName, sizeof properties->runtimeName);
        properties->runtimeVersion = state().sc.runtime_version;
        return XR_SUCCESS;
    });
}

// Hands out at most one event per call, from the front of the queue. Polls are counted from 1, and
// the count decides which events are due. XR_EVENT_UNAVAILABLE is a success code in OpenXR, so an
// empty queue is no failure.
XrResult rt_xrPollEvent(XrInstance instance, XrEventDataBuffer* event_data) {
    return run_call(fn::xrPollEvent, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, event_data, XR_TYPE_EVENT_DATA_BUFFER, "eventData"); XR_FAILED(r)) return r;
        auto& events = state().instance->events;
        uint64_t poll = ++state().instance->polls;
        call.set("poll", poll);
        // Both kinds of event are queued before the front is looked at, so an event meant for this
        // very poll can already be delivered by it.
        queue_scripted_events_for_poll(poll);
        queue_hostile_events(true, poll);
        // Only the front is tested, which keeps the order of the queue. A front event with
        // visible_at_poll 3 is held back at polls 1 and 2, and whatever stands behind it waits as
        // well, even if it is already due.
        if (events.empty() || events.front().visible_at_poll > poll) return XR_EVENT_UNAVAILABLE;
        *event_data = events.front().data;
        events.pop_front();
        call.set("eventType", structure_type_name(event_data->type));
        // The session takes on its new state when the application is told of it, not when the
        // event is queued. Until this poll, code reading session->state sees what the application
        // believes too.
        if (event_data->type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            auto* change = reinterpret_cast<XrEventDataSessionStateChanged*>(event_data);
            call.set("state", enum_name(enum_kind::session_state, change->state));
            // The session may be gone by the time its event is polled, or the event may carry a
            // handle that was never one. The event is still delivered, and there is just no state
            // to update.
            if (auto* session = find_object(state().sessions, handle_value(change->session))) {
                session->state = change->state;
            }
        }
        return XR_SUCCESS;
    });
}

namespace {

// xrResultToString and xrStructureTypeToString: the name, cut to the buffer and terminated.
XrResult write_enum_name(call_record& call, XrInstance instance, const std::string& name, string_site site,
                         char* buffer, size_t size) {
    // The caller's arrays arrive as plain pointers, so their size cannot be had with sizeof and is
    // passed in. It must be at least 1, or size - 1 would wrap around. With a size of 64, a longer
    // name is cut to 63 characters plus the zero.
    if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
    if (XrResult r = check_pointer(call, buffer, "buffer"); XR_FAILED(r)) return r;
    size_t length = std::min(name.size(), size - 1);
    name.copy(buffer, length);
    // std::string::copy writes no terminating zero, so it is added here.
    buffer[length] = '\0';
    // Last, since it may fill the buffer to its final byte and so replace the terminator just
    // written.
    hostile_string(call, site, buffer, size);
    return XR_SUCCESS;
}

}  // namespace

XrResult rt_xrResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
    return run_call(fn::xrResultToString, [&](call_record& call) -> XrResult {
        call.set("value", static_cast<int64_t>(value));
        return write_enum_name(call, instance, result_name(value), string_site::result_strings, buffer,
                               XR_MAX_RESULT_STRING_SIZE);
    });
}

XrResult rt_xrStructureTypeToString(XrInstance instance, XrStructureType value,
                                    char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
    return run_call(fn::xrStructureTypeToString, [&](call_record& call) -> XrResult {
        call.set("value", static_cast<int64_t>(value));
        return write_enum_name(call, instance, structure_type_name(value), string_site::structure_type_strings, buffer,
                               XR_MAX_STRUCTURE_NAME_SIZE);
    });
}

// ---------------------------------------------------------------- paths

XrResult rt_xrStringToPath(XrInstance instance, const char* path_text, XrPath* path) {
    return run_call(fn::xrStringToPath, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, path_text, "pathString"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, path, "path"); XR_FAILED(r)) return r;
        // Recorded once the pointer is known not to be null, but before the syntax check, so a
        // malformed path shows up in the record.
        call.set("pathString", path_text);
        if (!path_syntax_valid(path_text)) {
            return call.violation(XR_ERROR_PATH_FORMAT_INVALID, "path_format_invalid", "\"%s\" is not a well-formed path",
                                  path_text);
        }
        *path = intern_path(path_text);
        call.set("path", *path);
        return XR_SUCCESS;
    });
}

XrResult rt_xrPathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count_output, char* buffer) {
    return run_call(fn::xrPathToString, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        call.set("path", path);
        // An empty string stands for an unknown path. It cannot be mistaken for a real one,
        // because path_syntax_valid lets nothing shorter than two characters through.
        const std::string& text = path_string(path);
        if (text.empty()) {
            return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "path %llu was never made by xrStringToPath",
                                  static_cast<unsigned long long>(path));
        }
        // The count includes the terminating zero: for "/a" the caller is told 3, and the element
        // at index 2, which equals text.size(), becomes the zero.
        XrResult result = two_call(call, capacity, count_output, buffer, static_cast<uint32_t>(text.size() + 1),
                                   [&](char& c, uint32_t i) {
                                       c = i < text.size() ? text[i] : '\0';
                                       return XR_SUCCESS;
                                   });
        // Only a call that really filled the buffer is tampered with. A size query (capacity 0) or
        // a failed call leaves the buffer alone, and the fill stays within the capacity the caller
        // stated.
        if (XR_SUCCEEDED(result) && capacity > 0 && buffer) {
            hostile_string(call, string_site::path_strings, buffer, capacity);
        }
        return result;
    });
}

// ---------------------------------------------------------------- system

XrResult rt_xrGetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* system_id) {
    return run_call(fn::xrGetSystem, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SYSTEM_GET_INFO, "getInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, system_id, "systemId"); XR_FAILED(r)) return r;
        const auto& system = state().sc.system;
        XrFormFactor form = info->formFactor;
        call.set("formFactor", static_cast<int64_t>(form));
        // Three answers in a fixed order: no enumerant, not offered, and offered but not available
        // now. The first two share a result code and differ only in how the record names them.
        if (!enum_valid(enum_kind::form_factor, form)) {
            return call.violation(XR_ERROR_FORM_FACTOR_UNSUPPORTED, "enum_invalid", "form factor %d is no value",
                                  static_cast<int>(form));
        }
        auto offered = [form](const std::vector<XrFormFactor>& list) {
            return std::find(list.begin(), list.end(), form) != list.end();
        };
        if (!offered(system.form_factors)) {
            return call.refusal(XR_ERROR_FORM_FACTOR_UNSUPPORTED, "form_factor_unsupported",
                                "form factor %d is not offered", static_cast<int>(form));
        }
        // Reached only for offered form factors, so one listed solely as unavailable is reported
        // as unsupported.
        if (offered(system.unavailable_form_factors)) {
            return call.refusal(XR_ERROR_FORM_FACTOR_UNAVAILABLE, "form_factor_unavailable",
                                "form factor %d is not available now", static_cast<int>(form));
        }
        *system_id = system.id;
        // Set only on the success path, so it says that the application has really been given the
        // system's id.
        state().instance->system_fetched = true;
        call.set("systemId", system.id);
        return XR_SUCCESS;
    });
}

XrResult rt_xrGetSystemProperties(XrInstance instance, XrSystemId system_id, XrSystemProperties* properties) {
    return run_call(fn::xrGetSystemProperties, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, properties, XR_TYPE_SYSTEM_PROPERTIES, "properties"); XR_FAILED(r)) return r;
        const auto& system = state().sc.system;
        properties->systemId = system.id;
        properties->vendorId = system.vendor_id;
        copy_string(properties->systemName, system.name);
        hostile_string(call, string_site::system_name, properties->systemName, sizeof properties->systemName);
        // Filled by position in the order of XrSystemGraphicsProperties, which puts the height
        // before the width.
        properties->graphicsProperties = {system.max_swapchain_height, system.max_swapchain_width,
                                          system.max_layer_count};
        properties->trackingProperties = {system.orientation_tracking, system.position_tracking};
        log_entry chain = log_entry::array();
        // Walks the structures the caller chained on. They all begin with type and next, which is
        // what allows the walk through the base type; the type then picks the cast. A structure of
        // a type not listed here is passed over unwritten, as OpenXR asks of unknown ones, but
        // still appears in the recorded chain.
        for (auto* item = static_cast<XrBaseOutStructure*>(properties->next); item; item = item->next) {
            if (call.logging()) chain.push_back(structure_type_name(item->type));
            // Here count means that no extension is needed. It stays so for unrecognised types,
            // and the test at the end of the loop then skips them; it must not be used as an index
            // into extension_names.
            extension needed = extension::count;
            if (item->type == XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT) {
                needed = extension::ext_hand_tracking;
                if (extension_enabled(needed)) {
                    reinterpret_cast<XrSystemHandTrackingPropertiesEXT*>(item)->supportsHandTracking = system.hand_tracking;
                }
            } else if (item->type == XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX) {
                needed = extension::mndx_xdev_space;
                if (extension_enabled(needed)) {
                    reinterpret_cast<XrSystemXDevSpacePropertiesMNDX*>(item)->supportsXDevSpace = system.xdev_space;
                }
            } else if (item->type == XR_TYPE_SYSTEM_USER_PRESENCE_PROPERTIES_EXT) {
                needed = extension::ext_user_presence;
                if (extension_enabled(needed)) {
                    reinterpret_cast<XrSystemUserPresencePropertiesEXT*>(item)->supportsUserPresence =
                        system.user_presence;
                }
            } else if (item->type == XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT) {
                needed = extension::ext_eye_gaze_interaction;
                if (extension_enabled(needed)) {
                    reinterpret_cast<XrSystemEyeGazeInteractionPropertiesEXT*>(item)->supportsEyeGazeInteraction =
                        system.eye_gaze_interaction;
                }
            } else if (item->type == XR_TYPE_SYSTEM_PLANE_DETECTION_PROPERTIES_EXT) {
                needed = extension::ext_plane_detection;
                if (extension_enabled(needed)) {
                    reinterpret_cast<XrSystemPlaneDetectionPropertiesEXT*>(item)->supportedFeatures =
                        system.plane_detection;
                }
            }
            // Chaining a structure without its extension does not fail the call. The structure is
            // left as the caller had it and the record gets a note, so an application reading the
            // field would see its own initial value.
            if (needed != extension::count && !extension_enabled(needed)) {
                call.note("extension_not_enabled", "%s chained without enabling %s",
                          structure_type_name(item->type).c_str(),
                          std::string(extension_names[static_cast<size_t>(needed)]).c_str());
            }
        }
        call.set("chain", chain);
        return XR_SUCCESS;
    });
}

XrResult rt_xrEnumerateViewConfigurations(XrInstance instance, XrSystemId system_id, uint32_t capacity,
                                          uint32_t* count_output, XrViewConfigurationType* types) {
    return run_call(fn::xrEnumerateViewConfigurations, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        const auto& offers = state().sc.view_configurations;
        // The elements are plain enum values with no type field, so unlike the structure arrays
        // there is nothing to check before writing.
        return two_call(call, capacity, count_output, types, static_cast<uint32_t>(offers.size()),
                        [&](XrViewConfigurationType& type, uint32_t i) {
                            type = offers[i].type;
                            return XR_SUCCESS;
                        });
    });
}

XrResult rt_xrGetViewConfigurationProperties(XrInstance instance, XrSystemId system_id, XrViewConfigurationType type,
                                             XrViewConfigurationProperties* properties) {
    return run_call(fn::xrGetViewConfigurationProperties, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        // The type is checked before the output structure, so when both are wrong the caller gets
        // the error for the type. A number that is no enumerant is given the same code here as one
        // that is not offered.
        if (XrResult r = check_view_configuration(call, type, offer, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
            XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_struct(call, properties, XR_TYPE_VIEW_CONFIGURATION_PROPERTIES, "configurationProperties");
            XR_FAILED(r)) {
            return r;
        }
        properties->viewConfigurationType = offer->type;
        properties->fovMutable = offer->fov_mutable;
        return XR_SUCCESS;
    });
}

XrResult rt_xrEnumerateViewConfigurationViews(XrInstance instance, XrSystemId system_id, XrViewConfigurationType type,
                                              uint32_t capacity, uint32_t* count_output, XrViewConfigurationView* views) {
    return run_call(fn::xrEnumerateViewConfigurationViews, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        if (XrResult r = check_view_configuration(call, type, offer, XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
            XR_FAILED(r)) {
            return r;
        }
        // The count is the number of views in the offer found above, so it depends on the view
        // configuration type asked for. The lambda reads through offer, which is set by then
        // because the check succeeded.
        return two_call(call, capacity, count_output, views, static_cast<uint32_t>(offer->views.size()),
                        [&](XrViewConfigurationView& view, uint32_t i) -> XrResult {
                            // Checked before the element is written; type and next are left as
                            // they are, and only the size and sample fields are filled.
                            if (view.type != XR_TYPE_VIEW_CONFIGURATION_VIEW) {
                                return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type",
                                                      "element %u has type %d", i, view.type);
                            }
                            const view_offer& v = offer->views[i];
                            view.recommendedImageRectWidth = v.recommended_width;
                            view.maxImageRectWidth = v.max_width;
                            view.recommendedImageRectHeight = v.recommended_height;
                            view.maxImageRectHeight = v.max_height;
                            view.recommendedSwapchainSampleCount = v.recommended_samples;
                            view.maxSwapchainSampleCount = v.max_samples;
                            return XR_SUCCESS;
                        });
    });
}

XrResult rt_xrEnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system_id, XrViewConfigurationType type,
                                             uint32_t capacity, uint32_t* count_output, XrEnvironmentBlendMode* modes) {
    return run_call(fn::xrEnumerateEnvironmentBlendModes, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        // Leaves out not_a_value and so takes the default from the function's declaration, unlike
        // the two functions above, which pass their code explicitly. A change of that default
        // alters the answer here and not there.
        if (XrResult r = check_view_configuration(call, type, offer); XR_FAILED(r)) return r;
        // The modes belong to the view configuration and not to the system, so two types may give
        // different lists. They are reported in the order in which the offer holds them.
        return two_call(call, capacity, count_output, modes, static_cast<uint32_t>(offer->blend_modes.size()),
                        [&](XrEnvironmentBlendMode& mode, uint32_t i) {
                            // Copied as it is: the value need not be an enumerant.
                            std::memcpy(&mode, &offer->blend_modes[i], sizeof mode);
                            return XR_SUCCESS;
                        });
    });
}

}  // namespace scripted
