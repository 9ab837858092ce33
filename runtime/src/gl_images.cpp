/*
 * Makes, deletes and reads back the OpenGL textures behind a swapchain. The create info picks one
 * texture target, which is stored in the swapchain and reused by the read-back, so creation must
 * come before a read. Entry points are looked up through GLX once and cached, and allocation falls
 * back to older calls where it has one and the newer pointer is null. Texture binding, read
 * framebuffer and pixel-pack state belong to the caller, so they are saved before being changed
 * and written back afterwards.
 */
#include "gl_images.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

namespace scripted {
namespace {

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

template <typename T>
void load(T& pointer, const char* name) {
    pointer = reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// The static is filled on the first call and shared by later ones. Caching across contexts works
// because addresses from glXGetProcAddressARB do not depend on the current context.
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

// Gives the glGet name for a target's binding, so that create_swapchain_textures() can restore
// what it overwrites. A new target in target_for() needs a case here, or the 2D binding would be
// saved instead.
GLenum binding_query(GLenum target) {
    switch (target) {
        case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
        case GL_TEXTURE_2D_MULTISAMPLE: return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: return GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY;
        case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
        default: return GL_TEXTURE_BINDING_2D;
    }
}

// The six-face test comes first, so it wins over sample count and array size. Otherwise 4 samples
// and 2 layers give the multisample array, 1 sample and 2 layers the plain array, and 1 sample
// with 1 layer the 2D target.
GLenum target_for(const XrSwapchainCreateInfo& info) {
    if (info.faceCount == 6) return GL_TEXTURE_CUBE_MAP;
    if (info.sampleCount > 1) return info.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
    return info.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// Client format and type for glTexImage when immutable storage is missing.
void client_format(int64_t internal, GLenum& format, GLenum& type) {
    // No pixels are uploaded, yet GL still checks the pair against the internal format: a depth
    // format combined with GL_RGBA would be refused.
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

// Gives the texture bound to target its storage. Nothing is returned: when GL refuses or no entry
// point is available, the texture stays without an image, which the caller detects by asking for
// its width.
void allocate(GLenum target, const XrSwapchainCreateInfo& info) {
    const auto& f = gl();
    GLenum internal = static_cast<GLenum>(info.format);
    GLsizei w = static_cast<GLsizei>(info.width), h = static_cast<GLsizei>(info.height);
    GLsizei layers = static_cast<GLsizei>(info.arraySize);
    // Immutable storage needs at least one level, so a mip count of 0 becomes 1.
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
        default: {
            if (f.tex_storage_2d) {
                f.tex_storage_2d(target, levels, internal, w, h);
                return;
            }
            GLenum format, type;
            client_format(info.format, format, type);
            // glTexStorage2D covers a whole cube map in one call, but glTexImage2D takes one face
            // at a time. The face enums are consecutive, so adding 0 to 5 to the positive X face
            // reaches all six.
            GLenum face_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
            for (uint32_t face = 0; face < (target == GL_TEXTURE_CUBE_MAP ? 6u : 1u); ++face) {
                glTexImage2D(face_target + face, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
            }
        }
    }
}

// Saves the given integer state on construction and hands it back.
struct saved_integer {
    GLenum name;
    GLint value = 0;
    // Only reads: the holder must write value back through the matching GL call, since destruction
    // does nothing.
    explicit saved_integer(GLenum n) : name(n) { glGetIntegerv(n, &value); }
};

}  // namespace

bool gl_context_current() { return glXGetCurrentContext() != nullptr; }

bool is_depth_format(int64_t format) {
    return format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32F ||
           format == GL_DEPTH24_STENCIL8 || format == GL_DEPTH32F_STENCIL8 || format == GL_DEPTH_COMPONENT32;
}

bool create_swapchain_textures(swapchain_object& swapchain, uint32_t image_count) {
    const XrSwapchainCreateInfo& info = swapchain.info;
    GLenum target = target_for(info);
    swapchain.gl_target = target;
    swapchain.textures.assign(image_count, 0);
    // The query must precede the loop, whose glBindTexture calls replace the caller's binding on
    // this target.
    saved_integer bound(binding_query(target));
    glGenTextures(static_cast<GLsizei>(image_count), swapchain.textures.data());
    bool complete = true;
    for (GLuint texture : swapchain.textures) {
        glBindTexture(target, texture);
        allocate(target, info);
        // A level without storage reports width 0, so a refused allocation differs from
        // info.width. Cube maps are queried through one face, because level queries do not take
        // the cube target itself. One failure makes the whole set fail.
        GLint width = 0;
        GLenum level_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
        glGetTexLevelParameteriv(level_target, 0, GL_TEXTURE_WIDTH, &width);
        complete = complete && width == static_cast<GLint>(info.width);
    }
    glBindTexture(target, static_cast<GLuint>(bound.value));
    if (!complete) delete_swapchain_textures(swapchain);
    return complete;
}

void delete_swapchain_textures(swapchain_object& swapchain) {
    // Textures belong to the context they were made in; without a current
    // context they go with it.
    if (!swapchain.textures.empty() && gl_context_current()) {
        glDeleteTextures(static_cast<GLsizei>(swapchain.textures.size()), swapchain.textures.data());
    }
    swapchain.textures.clear();
}

// Attaches each layer in turn to a temporary read framebuffer and copies it out with glReadPixels.
// Multisample and depth images are turned down before any state is touched. image_index must be
// below textures.size(), and a cube map yields one layer, its positive X face.
bool read_swapchain_image(const swapchain_object& swapchain, uint32_t image_index, captured_image& out) {
    const auto& f = gl();
    GLenum target = swapchain.gl_target;
    if (!gl_context_current() || !f.gen_framebuffers || target == GL_TEXTURE_2D_MULTISAMPLE ||
        target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY || is_depth_format(swapchain.info.format)) {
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
    f.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // With a pack buffer bound, glReadPixels would treat the destination pointer as an offset into
    // that buffer. The settings below pack rows tightly: under an alignment of 8, a row of 3
    // pixels would take 16 bytes instead of 12 and shift the rows after it.
    f.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);

    GLuint texture = swapchain.textures[image_index];
    out.image_index = image_index;
    out.width = swapchain.info.width;
    out.height = swapchain.info.height;
    uint32_t layers = target == GL_TEXTURE_2D_ARRAY ? swapchain.info.arraySize : 1;
    // Starting with size_t avoids 32-bit arithmetic where size_t has 64 bits: 32768 x 32768 x 4 is
    // 4294967296, which would wrap to 0 in uint32_t.
    out.layers.assign(layers, std::vector<uint8_t>(size_t{4} * out.width * out.height));
    bool ok = true;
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

    // Reached after an incomplete framebuffer too, since the loop ends without returning.
    f.bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer.value));
    f.delete_framebuffers(1, &framebuffer);
    f.bind_buffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer.value));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment.value);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length.value);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels.value);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows.value);
    return ok;
}

}  // namespace scripted
