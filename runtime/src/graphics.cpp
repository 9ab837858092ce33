// The graphics seam's dispatch: each function hands the call to the side
// of the session's API.
#include "graphics_sides.h"

#include "checks.h"
#include "names.h"

#include <algorithm>

namespace scripted {
namespace {

// The binding types of every graphics API OpenXR knows, so that one the
// runtime does not serve is named as such.
bool is_graphics_binding(XrStructureType type) {
    // A type found here but not served makes bind_session_graphics refuse the session. A type
    // missing here is passed over as some unrelated struct in the chain.
    switch (static_cast<int64_t>(type)) {
        case XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR:
        case XR_TYPE_GRAPHICS_BINDING_OPENGL_XCB_KHR:
        case XR_TYPE_GRAPHICS_BINDING_OPENGL_WAYLAND_KHR:
        case XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR:
        case XR_TYPE_GRAPHICS_BINDING_OPENGL_ES_ANDROID_KHR:
        case XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR:
        case XR_TYPE_GRAPHICS_BINDING_D3D11_KHR:
        case XR_TYPE_GRAPHICS_BINDING_D3D12_KHR:
        case XR_TYPE_GRAPHICS_BINDING_EGL_MNDX:
            return true;
        default:
            return false;
    }
}

// One row ties a binding struct's type to its API, the extensions that enable it, and the names
// used in messages. The type is what the next chain is matched against.
struct served_binding {
    XrStructureType type;
    graphics_api api;
    extension first;
    extension second;  // the API's other enabling extension, or the first again
    const char* name;
    const char* requirements;  // the call that must come before a session
};

// OpenGL has a single enabling extension and repeats it, so served_enabled can test both fields
// without a special case. Vulkan is enabled by either of its two.
constexpr served_binding served_bindings[] = {
    {XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR, graphics_api::opengl, extension::khr_opengl_enable,
     extension::khr_opengl_enable, "XrGraphicsBindingOpenGLXlibKHR",
     "xrGetOpenGLGraphicsRequirementsKHR"},
    {XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR, graphics_api::vulkan, extension::khr_vulkan_enable,
     extension::khr_vulkan_enable2, "XrGraphicsBindingVulkanKHR",
     "xrGetVulkanGraphicsRequirements2KHR"},
};

// Both conditions are needed: the script must offer the API, and the application must have enabled
// one of its extensions.
bool served_enabled(const served_binding& served) {
    return state().sc.graphics_apis[static_cast<size_t>(served.api)] &&
           (extension_enabled(served.first) || extension_enabled(served.second));
}

// The flag is kept per API on the instance, so asking for the OpenGL requirements does not count
// for Vulkan.
bool requirements_queried(graphics_api api) {
    return state().instance->graphics_requirements_queried[static_cast<size_t>(api)];
}

// The enabled APIs' names of a field, joined by "or".
template <typename Field>
std::string enabled_names(Field field) {
    std::string names;
    for (const auto& s : served_bindings) {
        // The field is a pointer to member, so the same loop can list struct names or function
        // names. With both APIs enabled, the name field gives "XrGraphicsBindingOpenGLXlibKHR or
        // XrGraphicsBindingVulkanKHR"; with none enabled the result is empty.
        if (served_enabled(s)) names += std::string(names.empty() ? "" : " or ") + s.*field;
    }
    return names;
}

}  // namespace

// Checks run from general to specific, and the first failure decides the error: an API is enabled,
// some requirements call was made, the chain holds a usable binding, and that binding's own
// requirements call was made. Only then is the session handed to its API's side.
XrResult bind_session_graphics(call_record& call, const XrSessionCreateInfo& info, session_object& session) {
    if (std::none_of(std::begin(served_bindings), std::end(served_bindings), served_enabled)) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_binding_missing",
                              "no graphics API extension is enabled");
    }
    // This runs before the chain is read, so a session with neither a requirements call nor a
    // binding is reported for the missing call. The message lists the calls of the enabled APIs.
    if (std::none_of(std::begin(served_bindings), std::end(served_bindings), [](const served_binding& s) {
            return served_enabled(s) && requirements_queried(s.api);
        })) {
        return call.violation(XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "graphics_requirements_missing",
                              "%s was not called", enabled_names(&served_binding::requirements).c_str());
    }
    const XrBaseInStructure* binding = nullptr;
    const served_binding* served = nullptr;
    for (auto* item = static_cast<const XrBaseInStructure*>(info.next); item; item = item->next) {
        // The type alone is not enough. A Vulkan binding passed while only OpenGL is enabled finds
        // no row, and is then refused as unsupported below.
        auto found = std::find_if(std::begin(served_bindings), std::end(served_bindings),
                                  [&](const served_binding& s) { return s.type == item->type && served_enabled(s); });
        if (found != std::end(served_bindings)) {
            binding = item;
            served = found;
        } else if (is_graphics_binding(item->type)) {
            return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_binding_unsupported",
                                  "%s is not a binding of an enabled graphics API",
                                  structure_type_name(item->type).c_str());
        }
    }
    if (!binding) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_binding_missing", "no %s in the next chain",
                              enabled_names(&served_binding::name).c_str());
    }
    // The earlier check is satisfied by any enabled API. If only the Vulkan requirements were
    // queried and the chain holds an OpenGL binding, it is this test that refuses it.
    if (!requirements_queried(served->api)) {
        return call.violation(XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "graphics_requirements_missing",
                              "%s was not called", served->requirements);
    }
    // Set before the side's own bind, so it holds the chosen API even if that bind fails. The
    // other functions here pick their side by this field.
    session.api = served->api;
    return served->api == graphics_api::opengl ? gl_bind_session(call, *binding, session)
                                               : vk_bind_session(call, *binding, session);
}

void unbind_session_graphics(session_object& session) {
    if (session.api == graphics_api::vulkan) {
        vk_unbind_session(session);
    } else {
        gl_unbind_session(session);
    }
}

const std::vector<int64_t>& swapchain_formats(const session_object& session) {
    // A list given by the script replaces the API's own list whole, for either API.
    if (const auto& scripted = state().sc.swapchain_formats) return *scripted;
    return session.api == graphics_api::opengl ? gl_formats() : vk_formats(session);
}

// GL enums and Vulkan formats are separate numberings, so a format number means something only
// together with the session's API.
bool is_depth_format(const session_object& session, int64_t format) {
    return session.api == graphics_api::opengl ? gl_is_depth_format(format) : vk_is_depth_format(format);
}

std::optional<int64_t> format_by_name(std::string_view name) {
    // No session is at hand to tell which API is meant, so the GL names are tried first and the
    // Vulkan names after them.
    if (std::optional<int64_t> gl = gl_format_by_name(name)) return gl;
    return vk_format_by_name(name);
}

XrResult create_swapchain_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                                 uint32_t image_count) {
    return session.api == graphics_api::opengl ? gl_create_images(call, session, swapchain, image_count)
                                               : vk_create_images(call, session, swapchain, image_count);
}

void record_swapchain_images(call_record& call, const session_object& session, const swapchain_object& swapchain) {
    log_entry names = log_entry::array();
    // Images are held as 64-bit numbers for both APIs, so one loop can log them; only the key
    // differs, "textures" for OpenGL and "images" for Vulkan.
    for (uint64_t image : swapchain.images) names.push_back(image);
    call.set(session.api == graphics_api::opengl ? "textures" : "images", names);
}

// may_use_context concerns only the OpenGL side, whose deletion depends on a current context; the
// Vulkan side is not given it.
void destroy_swapchain_images(const session_object& session, swapchain_object& swapchain, bool may_use_context) {
    if (session.api == graphics_api::opengl) {
        gl_destroy_images(session, swapchain, may_use_context);
    } else {
        vk_destroy_images(session, swapchain);
    }
}

XrResult enumerate_swapchain_images(call_record& call, const session_object& session, const swapchain_object& swapchain,
                                    uint32_t capacity, uint32_t* count_output, XrSwapchainImageBaseHeader* images) {
    return session.api == graphics_api::opengl
               ? gl_enumerate_images(call, swapchain, capacity, count_output, images)
               : vk_enumerate_images(call, swapchain, capacity, count_output, images);
}

void prepare_acquired_image(const session_object& session, swapchain_object& swapchain, uint32_t index) {
    // An OpenGL session needs no work at this point, so the call does nothing for it. The same
    // holds for mark_released_image.
    if (session.api == graphics_api::vulkan) vk_prepare_image(session, swapchain, index);
}

void mark_released_image(const session_object& session, swapchain_object& swapchain, uint32_t index) {
    if (session.api == graphics_api::vulkan) vk_mark_released(session, swapchain, index);
}

bool read_swapchain_image(const session_object& session, const swapchain_object& swapchain, uint32_t index,
                          captured_image& out) {
    return session.api == graphics_api::opengl ? gl_read_image(session, swapchain, index, out)
                                               : vk_read_image(session, swapchain, index, out);
}

// The incoming rectangle counts rows from the bottom, which is how glReadPixels delivers them, so
// OpenGL uses it unchanged. For Vulkan, an image 100 rows high with offset 10 and extent 30 gives
// 100 - 10 - 30 = 60, the distance from the top to the rectangle's upper edge. The horizontal
// offset and the size stay the same.
XrRect2Di capture_rect(const session_object& session, const captured_image& image, const XrRect2Di& rect) {
    if (session.api == graphics_api::opengl) return rect;
    // Vulkan counts rows from the top.
    return {{rect.offset.x, static_cast<int32_t>(image.height) - rect.offset.y - rect.extent.height}, rect.extent};
}

}  // namespace scripted
