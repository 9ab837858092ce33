// The GL side of the graphics seam: the Xlib binding, textures made in
// the context current at creation, and read-backs for captures that leave
// the caller's GL state as it was.
#include "checks.h"
#include "graphics_sides.h"
#include "names.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

namespace scripted {
namespace {

// Binds a session to the caller's current GLX context, creates and deletes swapchain textures, and
// reads them back as RGBA8 pixels. Functions beyond the base GL library are resolved once through
// gl() and shared by the allocation and read-back code. gl_bind_session stores the context in the
// session, and gl_create_images later compares it with the current one. The texture target chosen
// at creation is kept in the swapchain and steers the read-back. Nothing here makes a context
// current, so the calling thread must already have one, and bindings or pixel-store settings
// changed on the way are written back by hand.
struct gl_entry_points {
    PFNGLTEXSTORAGE2DPROC tex_storage_2d = nullptr;
    PFNGLTEXSTORAGE3DPROC tex_storage_3d = nullptr;
    PFNGLTEXSTORAGE2DMULTISAMPLEPROC tex_storage_2d_multisample = nullptr;
    PFNGLTEXSTORAGE3DMULTISAMPLEPROC tex_storage_3d_multisample = nullptr;
    PFNGLTEXIMAGE3DPROC tex_image_3d = nullptr;
    PFNGLTEXIMAGE2DMULTISAMPLEPROC tex_image_2d_multisample = nullptr;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d = nullptr;
    PFNGLFRAMEBUFFERTEXTURELAYERPROC framebuffer_texture_layer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLBINDBUFFERPROC bind_buffer = nullptr;
};

// Casts the untyped GLX function pointer to whatever type the field has. The name must match the
// field, since the cast would hide a mismatch from the compiler.
template <typename T>
void load(T& pointer, const char* name) {
    pointer = reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// The table is filled on the first call and reused afterwards; C++ guarantees that the
// initialisation of a local static runs once even with several threads. An entry left null means
// the name was not resolved, which allocate tests before choosing a path.
const gl_entry_points& gl() {
    static const gl_entry_points points = [] {
        gl_entry_points p;
        load(p.tex_storage_2d, "glTexStorage2D");
        load(p.tex_storage_3d, "glTexStorage3D");
        load(p.tex_storage_2d_multisample, "glTexStorage2DMultisample");
        load(p.tex_storage_3d_multisample, "glTexStorage3DMultisample");
        load(p.tex_image_3d, "glTexImage3D");
        load(p.tex_image_2d_multisample, "glTexImage2DMultisample");
        load(p.gen_framebuffers, "glGenFramebuffers");
        load(p.delete_framebuffers, "glDeleteFramebuffers");
        load(p.bind_framebuffer, "glBindFramebuffer");
        load(p.framebuffer_texture_2d, "glFramebufferTexture2D");
        load(p.framebuffer_texture_layer, "glFramebufferTextureLayer");
        load(p.check_framebuffer_status, "glCheckFramebufferStatus");
        load(p.bind_buffer, "glBindBuffer");
        return p;
    }();
    return points;
}

// Maps a texture target to the glGetIntegerv name that reports its current binding. It has to
// cover each target that target_for can return, or create_textures would save and restore the
// wrong binding point; plain 2D is the default.
GLenum binding_query(GLenum target) {
    switch (target) {
        case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
        case GL_TEXTURE_2D_MULTISAMPLE: return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: return GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY;
        case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
        default: return GL_TEXTURE_BINDING_2D;
    }
}

// The order of the tests matters: six faces select a cube map whatever the sample count or array
// size. For example, faceCount 1, sampleCount 4 and arraySize 2 give a multisample array, while
// sampleCount 1 with arraySize 2 gives a plain 2D array.
GLenum target_for(const XrSwapchainCreateInfo& info) {
    if (info.faceCount == 6) return GL_TEXTURE_CUBE_MAP;
    if (info.sampleCount > 1) return info.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
    return info.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// Client format and type for glTexImage when immutable storage is missing.
void client_format(int64_t internal, GLenum& format, GLenum& type) {
    // No pixels are uploaded, but GL still validates format and type against the internal format.
    // A depth texture described as GL_RGBA would be rejected, and packed depth-stencil formats
    // need their matching packed type.
    switch (internal) {
        case GL_DEPTH_COMPONENT16:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32F:
            format = GL_DEPTH_COMPONENT;
            type = GL_FLOAT;
            return;
        case GL_DEPTH24_STENCIL8:
            format = GL_DEPTH_STENCIL;
            type = GL_UNSIGNED_INT_24_8;
            return;
        case GL_DEPTH32F_STENCIL8:
            format = GL_DEPTH_STENCIL;
            type = GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
            return;
        default:
            format = GL_RGBA;
            type = GL_UNSIGNED_BYTE;
    }
}

// Gives the texture bound to target its storage, preferring immutable storage and falling back to
// the glTexImage calls. Nothing is reported from here: if no suitable function exists or GL
// refuses, the texture has no level 0, and create_textures notices that by querying its width.
void allocate(GLenum target, const XrSwapchainCreateInfo& info) {
    const auto& f = gl();
    GLenum internal = static_cast<GLenum>(info.format);
    GLsizei w = static_cast<GLsizei>(info.width), h = static_cast<GLsizei>(info.height);
    GLsizei layers = static_cast<GLsizei>(info.arraySize);
    // A mipCount of 0 is taken as one level, because glTexStorage rejects a level count below 1.
    GLsizei levels = static_cast<GLsizei>(info.mipCount ? info.mipCount : 1);
    GLsizei samples = static_cast<GLsizei>(info.sampleCount);
    switch (target) {
        case GL_TEXTURE_2D_MULTISAMPLE:
            if (f.tex_storage_2d_multisample) f.tex_storage_2d_multisample(target, samples, internal, w, h, GL_TRUE);
            else if (f.tex_image_2d_multisample) f.tex_image_2d_multisample(target, samples, internal, w, h, GL_TRUE);
            return;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            if (f.tex_storage_3d_multisample) f.tex_storage_3d_multisample(target, samples, internal, w, h, layers, GL_TRUE);
            return;
        case GL_TEXTURE_2D_ARRAY:
            if (f.tex_storage_3d) {
                f.tex_storage_3d(target, levels, internal, w, h, layers);
            } else if (f.tex_image_3d) {
                GLenum format, type;
                client_format(info.format, format, type);
                f.tex_image_3d(target, 0, static_cast<GLint>(internal), w, h, layers, 0, format, type, nullptr);
            }
            return;
        // Handles plain 2D textures and cube maps. For a cube map one glTexStorage2D call
        // allocates all six faces, whereas glTexImage2D must be called for each face.
        default: {
            if (f.tex_storage_2d) {
                f.tex_storage_2d(target, levels, internal, w, h);
                return;
            }
            GLenum format, type;
            client_format(info.format, format, type);
            // The six face targets are consecutive enum values starting at positive X, so adding
            // the face index reaches each one. A plain 2D texture goes through the loop once with
            // its own target.
            GLenum face_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
            for (uint32_t face = 0; face < (target == GL_TEXTURE_CUBE_MAP ? 6u : 1u); ++face) {
                glTexImage2D(face_target + face, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
            }
        }
    }
}

// Saves the given integer state on construction and hands it back.
struct saved_integer {
    // There is no destructor, so going out of scope restores nothing. Whoever creates one must
    // write value back with the setter that fits the state, on each path that leaves after the
    // change.
    GLenum name;
    GLint value = 0;
    explicit saved_integer(GLenum n) : name(n) { glGetIntegerv(n, &value); }
};

// GLX tracks the current context per thread, so the answer holds for the calling thread only.
bool gl_context_current() { return glXGetCurrentContext() != nullptr; }

// Builds the log entry for a binding. Display and framebuffer config are logged only as present or
// absent, while the context is logged as a number so that entries can be compared.
log_entry binding_json(const XrGraphicsBindingOpenGLXlibKHR& binding, bool current) {
    return {{"type", structure_type_name(binding.type)},
            {"xDisplay", binding.xDisplay != nullptr},
            {"visualid", binding.visualid},
            {"glxFBConfig", binding.glxFBConfig != nullptr},
            {"glxDrawable", static_cast<uint64_t>(binding.glxDrawable)},
            {"glxContext", reinterpret_cast<uint64_t>(binding.glxContext)},
            {"contextCurrent", current}};
}

struct format_name {
    const char* name;
    int64_t value;
};
constexpr format_name gl_format_names[] = {
    {"GL_RGBA8", 0x8058},           {"GL_SRGB8_ALPHA8", 0x8C43},      {"GL_RGB8", 0x8051},
    {"GL_SRGB8", 0x8C41},           {"GL_RGBA16F", 0x881A},           {"GL_RGB16F", 0x881B},
    {"GL_RGBA32F", 0x8814},         {"GL_RGB10_A2", 0x8059},          {"GL_R11F_G11F_B10F", 0x8C3A},
    {"GL_RGBA16", 0x805B},          {"GL_DEPTH_COMPONENT16", 0x81A5}, {"GL_DEPTH_COMPONENT24", 0x81A6},
    {"GL_DEPTH_COMPONENT32F", 0x8CAC}, {"GL_DEPTH24_STENCIL8", 0x88F0}, {"GL_DEPTH32F_STENCIL8", 0x8CAD},
};

}  // namespace

XrResult gl_bind_session(call_record& call, const XrBaseInStructure& item, session_object& session) {
    const auto& binding = reinterpret_cast<const XrGraphicsBindingOpenGLXlibKHR&>(item);
    GLXContext current = glXGetCurrentContext();
    // The binding is recorded before it is checked, so a refused one still shows up in the call's
    // log. Testing current first keeps a null context from matching a null binding and being
    // logged as current.
    call.set("graphicsBinding", binding_json(binding, current && current == binding.glxContext));
    if (!binding.xDisplay || !binding.glxContext) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_binding_incomplete",
                              "the binding lacks its display or context");
    }
    if (binding.glxContext != current) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_context_not_current",
                              "the bound GLX context is not current on the calling thread");
    }
    // A different drawable is only noted and the session still binds, unlike a different context,
    // which is refused above.
    if (binding.glxDrawable != glXGetCurrentDrawable()) {
        call.note("graphics_drawable_not_current", "the bound drawable is not the current one");
    }
    session.graphics_context = binding.glxContext;
    return XR_SUCCESS;
}

// Monado's list: RGBA16, RGBA16F, SRGB8_ALPHA8, RGBA8, then the depth formats
// DEPTH32F, DEPTH16, DEPTH24_STENCIL8, DEPTH32F_STENCIL8.
const std::vector<int64_t>& gl_formats() {
    // Returned by reference from a local static, so the reference handed on by swapchain_formats
    // stays valid after the call.
    static const std::vector<int64_t> formats{0x805B, 0x881A, 0x8C43, 0x8058, 0x8CAC, 0x81A5, 0x88F0, 0x8CAD};
    return formats;
}

// Matches the whole name, case included. An empty result is not an error: format_by_name then
// tries the Vulkan names.
std::optional<int64_t> gl_format_by_name(std::string_view name) {
    for (const auto& entry : gl_format_names) {
        if (name == entry.name) return entry.value;
    }
    return std::nullopt;
}

// gl_read_image uses this to turn depth images away, since it attaches the texture as a colour
// buffer. GL_DEPTH_COMPONENT32 counts as depth even though gl_formats does not list it.
bool gl_is_depth_format(int64_t format) {
    return format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32F ||
           format == GL_DEPTH24_STENCIL8 || format == GL_DEPTH32F_STENCIL8 || format == GL_DEPTH_COMPONENT32;
}

namespace {

// Either all images get storage or the swapchain ends up with none. The target is stored in the
// swapchain first because gl_read_image relies on it later. A current context is required, which
// gl_create_images checks before calling.
bool create_textures(swapchain_object& swapchain, uint32_t image_count) {
    const XrSwapchainCreateInfo& info = swapchain.info;
    GLenum target = target_for(info);
    swapchain.image_target = target;
    std::vector<GLuint> textures(image_count, 0);
    // Binding each new texture below replaces the caller's texture on this target, so the old
    // binding is read first and put back after the loop.
    saved_integer bound(binding_query(target));
    glGenTextures(static_cast<GLsizei>(image_count), textures.data());
    swapchain.images.assign(textures.begin(), textures.end());
    bool complete = true;
    for (GLuint texture : textures) {
        glBindTexture(target, texture);
        allocate(target, info);
        GLint width = 0;
        // Level queries do not accept the cube map target itself, so the positive X face stands
        // for the whole texture.
        GLenum level_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
        glGetTexLevelParameteriv(level_target, 0, GL_TEXTURE_WIDTH, &width);
        // A level that was never allocated reports width 0, so a requested width of 1024 fails the
        // comparison. One failure keeps complete false for the rest of the loop.
        complete = complete && width == static_cast<GLint>(info.width);
    }
    glBindTexture(target, static_cast<GLuint>(bound.value));
    // Deletes the textures that did succeed as well, and leaves the image list empty.
    if (!complete) gl_destroy_images(swapchain);
    return complete;
}

}  // namespace

XrResult gl_create_images(call_record& call, const session_object& session, swapchain_object& swapchain,
                          uint32_t image_count) {
    if (!gl_context_current()) {
        return call.violation(XR_ERROR_GRAPHICS_DEVICE_INVALID, "graphics_context_not_current",
                              "no GL context is current to make the images in");
    }
    // Another current context is noted but accepted; the textures are then made in that one.
    if (glXGetCurrentContext() != session.graphics_context) {
        call.note("graphics_context_changed", "the current GL context is not the one the session was bound to");
    }
    if (!create_textures(swapchain, image_count)) {
        return call.refusal(XR_ERROR_RUNTIME_FAILURE, "gl_texture_failed", "GL could not make the images");
    }
    return XR_SUCCESS;
}

void gl_destroy_images(swapchain_object& swapchain) {
    // Textures belong to the context they were made in; without a current
    // context they go with it.
    if (!swapchain.images.empty() && gl_context_current()) {
        // Image handles are stored as 64-bit values for both APIs, so they are narrowed back to
        // the GLuint names that glDeleteTextures takes.
        std::vector<GLuint> textures(swapchain.images.begin(), swapchain.images.end());
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    // The list is emptied whether or not GL was called, which makes a second call do nothing.
    swapchain.images.clear();
}

XrResult gl_enumerate_images(call_record& call, const swapchain_object& swapchain, uint32_t capacity,
                             uint32_t* count_output, XrSwapchainImageBaseHeader* images) {
    // The names came from glGenTextures as 32-bit values, so narrowing them here loses nothing.
    return enumerate_images_as<XrSwapchainImageOpenGLKHR>(
        call, swapchain, capacity, count_output, images, XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR,
        "XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR", [](uint64_t texture) { return static_cast<uint32_t>(texture); });
}

// Copies one image into out through a temporary read framebuffer, one buffer per array layer,
// bottom row first. For a cube map only the positive X face is read. The image index must be
// within the swapchain's list; it is not checked here.
bool gl_read_image(const swapchain_object& swapchain, uint32_t image_index, captured_image& out) {
    const auto& f = gl();
    GLenum target = swapchain.image_target;
    // These cases return before any GL state is touched, so there is nothing to restore.
    // glReadPixels cannot read a multisampled framebuffer, and depth formats cannot be a colour
    // attachment.
    if (!gl_context_current() || !f.gen_framebuffers || target == GL_TEXTURE_2D_MULTISAMPLE ||
        target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY || gl_is_depth_format(swapchain.info.format)) {
        return false;
    }
    saved_integer read_framebuffer(GL_READ_FRAMEBUFFER_BINDING);
    saved_integer pack_buffer(GL_PIXEL_PACK_BUFFER_BINDING);
    saved_integer alignment(GL_PACK_ALIGNMENT);
    saved_integer row_length(GL_PACK_ROW_LENGTH);
    saved_integer skip_pixels(GL_PACK_SKIP_PIXELS);
    saved_integer skip_rows(GL_PACK_SKIP_ROWS);

    GLuint framebuffer = 0;
    f.gen_framebuffers(1, &framebuffer);
    // Only the read binding changes, so the caller's draw framebuffer stays bound.
    f.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // With a pack buffer bound, glReadPixels would treat the destination pointer as an offset into
    // that buffer instead of writing to memory.
    f.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    // Rows must be packed tightly to fit the buffers sized below. With a caller's alignment of 8,
    // a row 3 pixels wide would take 16 bytes instead of 12 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);

    auto texture = static_cast<GLuint>(swapchain.images[image_index]);
    out.image_index = image_index;
    out.width = swapchain.info.width;
    out.height = swapchain.info.height;
    uint32_t layers = target == GL_TEXTURE_2D_ARRAY ? swapchain.info.arraySize : 1;
    // Starting with size_t makes the product 64-bit on 64-bit platforms: 32768 by 32768 pixels
    // need 4294967296 bytes, which would wrap to 0 in 32 bits.
    out.layers.assign(layers, std::vector<uint8_t>(size_t{4} * out.width * out.height));
    bool ok = true;
    // Stops at the first layer whose framebuffer is incomplete. The remaining layers in out then
    // hold zeros, so out is meaningful only when the result is true.
    for (uint32_t layer = 0; layer < layers && ok; ++layer) {
        if (target == GL_TEXTURE_2D_ARRAY) {
            f.framebuffer_texture_layer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, static_cast<GLint>(layer));
        } else {
            GLenum attach_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
            f.framebuffer_texture_2d(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attach_target, texture, 0);
        }
        ok = f.check_framebuffer_status(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glReadPixels(0, 0, static_cast<GLsizei>(out.width), static_cast<GLsizei>(out.height), GL_RGBA,
                         GL_UNSIGNED_BYTE, out.layers[layer].data());
        }
    }

    // The loop ends through ok rather than an early return, so this restoration also runs after a
    // failed layer. The caller's framebuffer is bound again before the temporary one is deleted.
    f.bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer.value));
    f.delete_framebuffers(1, &framebuffer);
    f.bind_buffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer.value));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment.value);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length.value);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels.value);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows.value);
    return ok;
}

XrResult rt_xrGetOpenGLGraphicsRequirementsKHR(XrInstance instance, XrSystemId system_id,
                                               XrGraphicsRequirementsOpenGLKHR* requirements) {
    return run_call(fn::xrGetOpenGLGraphicsRequirementsKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_system(call, system_id); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, requirements, XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR,
                                      "graphicsRequirements");
            XR_FAILED(r)) {
            return r;
        }
        requirements->minApiVersionSupported = state().sc.gl_version.min;
        requirements->maxApiVersionSupported = state().sc.gl_version.max;
        // Set only once the instance, system and output struct have passed their checks.
        // bind_session_graphics refuses an OpenGL session while this flag is unset.
        state().instance->graphics_requirements_queried[static_cast<size_t>(graphics_api::opengl)] = true;
        return XR_SUCCESS;
    });
}

}  // namespace scripted
