// A small OpenXR client of the tests: it runs one whole session through the
// loader (instance, Xlib GL session, swapchains, frames with a projection
// layer and optionally a quad layer, exit request, STOPPING, EXITING,
// destroy) and clears its images to a colour, drawing nothing else. It is
// the test harness's proof and the benchmarks' floor.
//
//   minimal_client [--frames N] [--clear R,G,B,A] [--quad] [--format HEX]
//                  [--no-exit-request] [--api-1.1]
// --frames N          request the exit after N frames (default 3)
// --no-exit-request   never request it: the runtime ends the session
// --api-1.1           an instance of OpenXR 1.1, with what 1.1 made core:
//                     the layers in LOCAL_FLOOR, and each frame the head
//                     located in it by xrLocateSpaces
// Output: one line per session state and a closing "frames: N" line.
#include "client_instance.h"
#include "gl_window.h"
#include "xr/openxr_compat.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one OpenXR session from window to teardown and turns its progress into printed lines and an
// exit status. The parsed options go to run, which builds in the order the API demands: GLX
// context, instance and system, graphics requirements, session, spaces, then one swapchain per
// view. A loop drains the events, which alone switch the session between running and not running,
// and submits a frame whenever it is running. The images of a frame pass through clear_next_image,
// which shares one framebuffer object among the swapchains. A failed call prints its line through
// check and ends the run with status 1.
struct options {
    long frames = 3;
    bool request_exit = true;
    bool quad = false;
    float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int64_t format = 0x8058;  // GL_RGBA8
    bool api_1_1 = false;
};

// Fills opts over its defaults and returns false for anything it cannot use, which main answers
// with the usage text. An option that needs a value but stands last on the line fails its
// has_value test, falls through to the final else and is refused like an unknown one.
bool parse(int argc, char** argv, options& opts) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--frames" && has_value) {
            // Text without a number gives 0, and the exit is then requested after the first frame,
            // since the count is compared only once a frame has ended.
            opts.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--clear" && has_value) {
            // Four numbers are required: "1,0,0" yields three and is refused, although the first
            // three components have been overwritten by then.
            if (std::sscanf(argv[++i], "%f,%f,%f,%f", &opts.clear[0], &opts.clear[1], &opts.clear[2], &opts.clear[3]) != 4) {
                return false;
            }
        } else if (arg == "--format" && has_value) {
            // Base 0 lets the prefix decide, so 0x8058 and 32856 name the same format.
            opts.format = std::strtoll(argv[++i], nullptr, 0);
        } else if (arg == "--quad") {
            opts.quad = true;
        } else if (arg == "--no-exit-request") {
            opts.request_exit = false;
        } else if (arg == "--api-1.1") {
            opts.api_1_1 = true;
        } else {
            return false;
        }
    }
    return true;
}

// Looks up a GL entry point by name, because the framebuffer functions come from glext.h as
// pointer types only. The caller picks the type that belongs to the name; nothing here checks that
// they match.
template <typename T>
T gl_function(const char* name) {
    return reinterpret_cast<T>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// A swapchain with the size it was made in, which both the viewport and the layers' image
// rectangles reuse, and the GL texture names the runtime handed out, indexed by the acquired image
// index.
struct swapchain {
    XrSwapchain handle = XR_NULL_HANDLE;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<XrSwapchainImageOpenGLKHR> images;
};

// Creates a colour swapchain and lists its images with two calls: the first, with capacity 0, asks
// for the count, the second fills the array. False leaves out partly filled, which is enough
// because run then gives up.
bool make_swapchain(XrSession session, int64_t format, int32_t width, int32_t height, uint32_t samples, swapchain& out) {
    XrSwapchainCreateInfo info{.type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
                               .usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT,
                               .format = format,
                               .sampleCount = samples,
                               .width = static_cast<uint32_t>(width),
                               .height = static_cast<uint32_t>(height),
                               .faceCount = 1,
                               .arraySize = 1,
                               .mipCount = 1};
    if (!check(xrCreateSwapchain(session, &info, &out.handle), "xrCreateSwapchain")) return false;
    out.width = width;
    out.height = height;
    uint32_t count = 0;
    if (!check(xrEnumerateSwapchainImages(out.handle, 0, &count, nullptr), "xrEnumerateSwapchainImages")) return false;
    // Each element needs its structure type set before the second call, since the runtime checks
    // it and fills in the rest.
    out.images.assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    return check(xrEnumerateSwapchainImages(out.handle, count, &count,
                                            reinterpret_cast<XrSwapchainImageBaseHeader*>(out.images.data())),
                 "xrEnumerateSwapchainImages");
}

// The framebuffer functions are looked up as the object is constructed, so run makes it once the
// GL context is current. The framebuffer name stays 0 until run generates one.
struct clearer {
    PFNGLGENFRAMEBUFFERSPROC gen = gl_function<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    PFNGLBINDFRAMEBUFFERPROC bind = gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = gl_function<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    GLuint framebuffer = 0;
};

// Acquires, clears and releases one image of the swapchain.
bool clear_next_image(const swapchain& chain, clearer& gl, const float colour[4]) {
    uint32_t index = 0;
    XrSwapchainImageAcquireInfo acquire{.type = XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    if (!check(xrAcquireSwapchainImage(chain.handle, &acquire, &index), "xrAcquireSwapchainImage")) return false;
    // The timeout is in nanoseconds, so one wait lasts at most 100 ms.
    XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 100'000'000};
    XrResult waited;
    // XR_TIMEOUT_EXPIRED is a success code that check would let through, so it is caught here and
    // the wait repeated. Going on after a timeout would clear an image the compositor may still be
    // reading.
    while ((waited = xrWaitSwapchainImage(chain.handle, &wait)) == XR_TIMEOUT_EXPIRED) {
    }
    if (!check(waited, "xrWaitSwapchainImage")) return false;
    gl.bind(GL_FRAMEBUFFER, gl.framebuffer);
    // The acquired index can differ from frame to frame, so the texture is attached anew each time
    // instead of once per image.
    gl.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, chain.images[index].image, 0);
    glViewport(0, 0, chain.width, chain.height);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.bind(GL_FRAMEBUFFER, 0);
    XrSwapchainImageReleaseInfo release{.type = XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    return check(xrReleaseSwapchainImage(chain.handle, &release), "xrReleaseSwapchainImage");
}

// Returns 0 after a whole session and 1 at the first call that fails. The failure paths return at
// once and leave the handles made so far to the end of the process.
int run(const options& opts) {
    gl_window window;
    if (!open_gl_window(window)) return 1;

    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    if (!create_client_instance("minimal_client", XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, instance, system,
                                opts.api_1_1 ? XR_API_VERSION_1_1 : XR_MAKE_VERSION(1, 0, 20))) {
        return 1;
    }
    // Stays null for an instance of 1.0, so the frame loop can test this pointer instead of the
    // option.
    PFN_xrLocateSpaces locate_spaces = nullptr;
    if (opts.api_1_1 && !check(xrGetInstanceProcAddr(instance, "xrLocateSpaces",
                                                     reinterpret_cast<PFN_xrVoidFunction*>(&locate_spaces)),
                               "xrGetInstanceProcAddr")) {
        return 1;
    }

    // An extension function has to be fetched through the instance. Its answer is not used
    // further, but the call itself is required: OpenXR refuses a session whose graphics
    // requirements were never asked for.
    PFN_xrGetOpenGLGraphicsRequirementsKHR get_requirements = nullptr;
    if (!check(xrGetInstanceProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR",
                                     reinterpret_cast<PFN_xrVoidFunction*>(&get_requirements)),
               "xrGetInstanceProcAddr")) {
        return 1;
    }
    XrGraphicsRequirementsOpenGLKHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    if (!check(get_requirements(instance, system, &requirements), "xrGetOpenGLGraphicsRequirementsKHR")) return 1;

    constexpr XrViewConfigurationType stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    uint32_t view_count = 0;
    if (!check(xrEnumerateViewConfigurationViews(instance, system, stereo, 0, &view_count, nullptr), "views")) return 1;
    std::vector<XrViewConfigurationView> config_views(view_count, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
    if (!check(xrEnumerateViewConfigurationViews(instance, system, stereo, view_count, &view_count, config_views.data()),
               "views")) {
        return 1;
    }

    XrGraphicsBindingOpenGLXlibKHR binding = graphics_binding(window);
    XrSessionCreateInfo session_info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = &binding, .systemId = system};
    XrSession session = XR_NULL_HANDLE;
    if (!check(xrCreateSession(instance, &session_info, &session), "xrCreateSession")) return 1;

    XrReferenceSpaceCreateInfo space_info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                          .referenceSpaceType = opts.api_1_1 ? XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR
                                                                             : XR_REFERENCE_SPACE_TYPE_LOCAL,
                                          .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace space = XR_NULL_HANDLE;
    if (!check(xrCreateReferenceSpace(session, &space_info, &space), "xrCreateReferenceSpace")) return 1;
    // The same structure, still with its identity pose, is reused for the head's space. That space
    // is made for 1.1 alone, where xrLocateSpaces is given it.
    space_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
    XrSpace head = XR_NULL_HANDLE;
    if (opts.api_1_1 && !check(xrCreateReferenceSpace(session, &space_info, &head), "xrCreateReferenceSpace")) return 1;

    std::vector<swapchain> views(view_count);
    for (uint32_t i = 0; i < view_count; ++i) {
        if (!make_swapchain(session, opts.format, static_cast<int32_t>(config_views[i].recommendedImageRectWidth),
                            static_cast<int32_t>(config_views[i].recommendedImageRectHeight),
                            config_views[i].recommendedSwapchainSampleCount, views[i])) {
            return 1;
        }
    }
    // Without the quad option this keeps its null handle and zero size. The quad layer is still
    // filled in each frame, but the layer count keeps it from being submitted.
    swapchain quad;
    if (opts.quad && !make_swapchain(session, opts.format, 320, 240, 1, quad)) return 1;

    clearer gl;
    gl.gen(1, &gl.framebuffer);

    // The type set here stays in each element, so the array can be handed to xrLocateViews frame
    // after frame without being prepared again.
    std::vector<XrView> located(view_count, {XR_TYPE_VIEW});
    std::vector<XrCompositionLayerProjectionView> projection_views(view_count);
    bool running = false;
    bool exit_requested = false;
    long frames = 0;
    for (bool quit = false; !quit;) {
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        XrResult polled;
        // Empties the queue before deciding about a frame, so that a frame is never begun on a
        // state the runtime has already left. The loop stops at XR_EVENT_UNAVAILABLE or at an
        // error.
        while ((polled = xrPollEvent(instance, &event)) == XR_SUCCESS) {
            if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
                XrSessionState state = reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state;
                std::printf("state: %s\n", state_name(state));
                // READY is the runtime's permission to begin. Until xrBeginSession has succeeded,
                // running stays false and the frame calls below are skipped.
                if (state == XR_SESSION_STATE_READY) {
                    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO, .primaryViewConfigurationType = stereo};
                    if (!check(xrBeginSession(session, &begin), "xrBeginSession")) return 1;
                    running = true;
                } else if (state == XR_SESSION_STATE_STOPPING) {
                    if (!check(xrEndSession(session), "xrEndSession")) return 1;
                    running = false;
                } else if (state == XR_SESSION_STATE_EXITING || state == XR_SESSION_STATE_LOSS_PENDING) {
                    // Destroying the session also destroys its spaces and swapchains, which is why
                    // they are not destroyed one by one.
                    if (!check(xrDestroySession(session), "xrDestroySession")) return 1;
                    quit = true;
                }
            }
            // The runtime has overwritten the type with that of the event it delivered, so the
            // buffer is made a fresh one for the next poll.
            event = {XR_TYPE_EVENT_DATA_BUFFER};
        }
        // XR_EVENT_UNAVAILABLE counts as success, so this fails only on a real error.
        if (!check(polled, "xrPollEvent")) return 1;
        if (quit || !running) continue;

        // xrWaitFrame paces the loop and predicts when the frame will be shown. That one time is
        // used to locate the views and the head and to end the frame, so that poses and picture
        // belong to the same moment.
        XrFrameWaitInfo wait_info{.type = XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState frame_state{.type = XR_TYPE_FRAME_STATE};
        if (!check(xrWaitFrame(session, &wait_info, &frame_state), "xrWaitFrame")) return 1;
        XrFrameBeginInfo begin_info{.type = XR_TYPE_FRAME_BEGIN_INFO};
        if (!check(xrBeginFrame(session, &begin_info), "xrBeginFrame")) return 1;

        XrViewLocateInfo locate{.type = XR_TYPE_VIEW_LOCATE_INFO,
                                .viewConfigurationType = stereo,
                                .displayTime = frame_state.predictedDisplayTime,
                                .space = space};
        XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
        uint32_t located_count = 0;
        if (!check(xrLocateViews(session, &locate, &view_state, view_count, &located_count, located.data()),
                   "xrLocateViews")) {
            return 1;
        }
        if (locate_spaces) {
            XrSpaceLocationData head_location{};
            XrSpaceLocations locations{.type = XR_TYPE_SPACE_LOCATIONS, .locationCount = 1, .locations = &head_location};
            XrSpacesLocateInfo spaces_info{.type = XR_TYPE_SPACES_LOCATE_INFO,
                                           .baseSpace = space,
                                           .time = frame_state.predictedDisplayTime,
                                           .spaceCount = 1,
                                           .spaces = &head};
            if (!check(locate_spaces(session, &spaces_info, &locations), "xrLocateSpaces")) return 1;
        }
        for (uint32_t i = 0; i < view_count; ++i) {
            if (!clear_next_image(views[i], gl, opts.clear)) return 1;
            // The pose and field of view that were just located are passed back, so the compositor
            // knows for which eye position the image counts.
            projection_views[i] = {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
                                   .pose = located[i].pose,
                                   .fov = located[i].fov,
                                   .subImage = {views[i].handle, {{0, 0}, {views[i].width, views[i].height}}, 0}};
        }
        XrCompositionLayerProjection projection{.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
                                                .space = space,
                                                .viewCount = view_count,
                                                .views = projection_views.data()};
        // One metre in front of the space's origin and 1 by 0.75 m in size, the same 4:3 shape as
        // the 320 by 240 image.
        XrCompositionLayerQuad quad_layer{.type = XR_TYPE_COMPOSITION_LAYER_QUAD,
                                          .space = space,
                                          .eyeVisibility = XR_EYE_VISIBILITY_BOTH,
                                          .subImage = {quad.handle, {{0, 0}, {quad.width, quad.height}}, 0},
                                          .pose = {{0, 0, 0, 1}, {0, 0, -1}},
                                          .size = {1.0f, 0.75f}};
        // The quad's image has to be released before xrEndFrame refers to its swapchain, just like
        // the images of the views.
        if (opts.quad && !clear_next_image(quad, gl, opts.clear)) return 1;
        // Layers are composited in array order, so the quad comes out over the projection. Cutting
        // the count to 1 drops the quad and leaves the projection.
        const XrCompositionLayerBaseHeader* layers[] = {
            reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection),
            reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad_layer)};
        XrFrameEndInfo end_info{.type = XR_TYPE_FRAME_END_INFO,
                                .displayTime = frame_state.predictedDisplayTime,
                                .environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE,
                                .layerCount = opts.quad ? 2u : 1u,
                                .layers = layers};
        if (!check(xrEndFrame(session, &end_info), "xrEndFrame")) return 1;
        ++frames;
        // With the default of 3 the request follows the third xrEndFrame. Frames go on until
        // STOPPING arrives, so the closing count can be higher than the option; exit_requested
        // keeps the request from being repeated.
        if (opts.request_exit && !exit_requested && frames >= opts.frames) {
            if (!check(xrRequestExitSession(session), "xrRequestExitSession")) return 1;
            exit_requested = true;
        }
    }
    if (!check(xrDestroyInstance(instance), "xrDestroyInstance")) return 1;
    std::printf("frames: %ld\n", frames);
    // The context is released from this thread before it is destroyed. Both steps come after the
    // instance is gone, because the session was bound to this context.
    glXMakeCurrent(window.display, 0, nullptr);
    glXDestroyContext(window.display, window.context);
    XDestroyWindow(window.display, window.window);
    // The display stays open: closing it unloads Mesa's driver, whose own
    // leaks a sanitized build could then no longer name.
    return 0;
}

}  // namespace

// Exit status 2 means an unusable command line, 1 a failed call and 0 a session that ran to its
// end.
int main(int argc, char** argv) {
    options opts;
    if (!parse(argc, argv, opts)) {
        std::fprintf(stderr, "usage: minimal_client [--frames N] [--clear R,G,B,A] [--quad] [--format HEX] "
                             "[--no-exit-request] [--api-1.1]\n");
        return 2;
    }
    return run(opts);
}
