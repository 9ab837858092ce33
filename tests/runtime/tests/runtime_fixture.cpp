/*
 * Drives a scripted OpenXR runtime inside the test process: environment variables choose its
 * scenario, faults and log file, thin wrappers make the OpenXR calls, and the JSON log is read
 * back to judge them. Variables have to be set before create_instance, which starts a run that
 * reads them. The session helpers build on one another, from instance through system and session
 * to a begun and then focused session, and share the handles kept in the fixture. One X display,
 * window and GLX context serve the whole process, while the temporary directory belongs to a
 * single test.
 */
#include "runtime_fixture.h"

#include "harness.h"

#include <openxr/openxr_reflection.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace runtime_test {

// The cases come from the OpenXR reflection list, so -13 gives "XR_ERROR_INSTANCE_LOST". A value
// the headers do not list falls out of the switch and is returned as its decimal number. The log
// checks compare against this spelling.
std::string result_name(XrResult result) {
    switch (static_cast<int64_t>(result)) {
#define RUNTIME_TEST_RESULT_CASE(name, value) \
    case value:                               \
        return #name;
        XR_LIST_ENUM_XrResult(RUNTIME_TEST_RESULT_CASE)
#undef RUNTIME_TEST_RESULT_CASE
    }
    return std::to_string(result);
}

namespace {

// Says why a context could not be made, so that a broken display is told
// apart from a broken runtime.
bool make_gl_context(gl_context& c) {
    c.display = XOpenDisplay(nullptr);
    if (!c.display) {
        std::fprintf(stderr, "runtime tests: cannot open display %s\n", std::getenv("DISPLAY"));
        return false;
    }
    // Attribute and value pairs, ended by the single 0; without that terminator GLX would read
    // past the array.
    const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, 1,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(c.display, DefaultScreen(c.display), attributes, &count);
    if (!configs || count == 0) {
        std::fprintf(stderr, "runtime tests: no GLX frame-buffer configuration on %s\n", std::getenv("DISPLAY"));
        return false;
    }
    c.config = configs[0];
    // Frees the array alone; the GLXFBConfig handle copied out of it stays valid.
    XFree(configs);
    c.visual = glXGetVisualFromFBConfig(c.display, c.config);
    XSetWindowAttributes window_attributes{};
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // the X server answers XCreateWindow with BadMatch.
    window_attributes.colormap =
        XCreateColormap(c.display, RootWindow(c.display, c.visual->screen), c.visual->visual, AllocNone);
    c.window = XCreateWindow(c.display, RootWindow(c.display, c.visual->screen), 0, 0, 32, 32, 0, c.visual->depth,
                             InputOutput, c.visual->visual, CWColormap, &window_attributes);
    c.context = glXCreateNewContext(c.display, c.config, GLX_RGBA_TYPE, nullptr, 1);
    if (!c.context || !glXMakeCurrent(c.display, c.window, c.context)) {
        std::fprintf(stderr, "runtime tests: cannot make a GLX context current\n");
        // Callers judge success by this field and not by the return value, so a context that
        // exists but could not be made current has to read as null too.
        c.context = nullptr;
        return false;
    }
    return true;
}

}  // namespace

// The static is initialised once, on the first call, and a failure is kept as well: context then
// stays null and SetUp fails in each later test without a new attempt. The display is ensured
// first because XOpenDisplay(nullptr) takes its name from DISPLAY.
const gl_context& test_gl_context() {
    static gl_context made = [] {
        gl_context c;
        e2e::ensure_display();
        make_gl_context(c);
        return c;
    }();
    return made;
}

// Clears what an earlier test may have left in the environment, since setenv outlives the fixture
// object. A variable added to one of the set_ helpers needs its unsetenv here, or it leaks into
// the next test. A failed assertion here skips the test body, but gtest still calls TearDown.
void runtime_fixture::SetUp() {
    ASSERT_NE(test_gl_context().context, nullptr) << "no GL context";
    const gl_context& gl = test_gl_context();
    glXMakeCurrent(gl.display, gl.window, gl.context);
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/runtime-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_dir = pattern;
    log_path = temp_dir + "/calls.jsonl";
    setenv("XR_RUNTIME_JSON", e2e::runtime_manifest().c_str(), 1);
    unsetenv("XR_ENABLE_API_LAYERS");
    setenv("SCRIPTED_RUNTIME_LOG", log_path.c_str(), 1);
    unsetenv("SCRIPTED_RUNTIME_SCENARIO");
    unsetenv("SCRIPTED_RUNTIME_FAULT");
    unsetenv("SCRIPTED_RUNTIME_CAPTURE_DIR");
    unsetenv("SCRIPTED_RUNTIME_HOSTILE_SEED");
    unsetenv("SCRIPTED_RUNTIME_HOSTILE_KINDS");
    unsetenv("SCRIPTED_RUNTIME_SUMMARY");
}

void runtime_fixture::TearDown() {
    // Destroying the instance also destroys its session, spaces and swapchains, so tests need not
    // release them. It also ends the run, which lets the next test's instance start with fresh
    // call counts.
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    instance = XR_NULL_HANDLE;
    const gl_context& gl = test_gl_context();
    glXMakeCurrent(gl.display, gl.window, gl.context);
    // Non-fatal failures count here too, and E2E_KEEP_TEMP keeps the directory whatever its value,
    // even an empty one. The error_code overload keeps a failed removal from throwing out of the
    // teardown.
    if (!HasFailure() && !std::getenv("E2E_KEEP_TEMP")) {
        std::error_code ignored;
        std::filesystem::remove_all(temp_dir, ignored);
    } else {
        std::printf("call log kept in %s\n", log_path.c_str());
    }
}

void runtime_fixture::set_scenario(const json& scenario) {
    std::string path = temp_dir + "/scenario.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // an instance can read it. A second call overwrites the same file.
    std::ofstream(path) << scenario.dump(2);
    setenv("SCRIPTED_RUNTIME_SCENARIO", path.c_str(), 1);
}

void runtime_fixture::set_fault(const std::string& faults) { setenv("SCRIPTED_RUNTIME_FAULT", faults.c_str(), 1); }

void runtime_fixture::set_hostile(const std::string& seed, const std::string& kinds) {
    setenv("SCRIPTED_RUNTIME_HOSTILE_SEED", seed.c_str(), 1);
    // Unsetting the variable drops the kinds of an earlier call in the same test, which would
    // otherwise still narrow the new seed.
    if (kinds.empty()) {
        unsetenv("SCRIPTED_RUNTIME_HOSTILE_KINDS");
    } else {
        setenv("SCRIPTED_RUNTIME_HOSTILE_KINDS", kinds.c_str(), 1);
    }
}

void runtime_fixture::set_capture_dir() {
    capture_dir = temp_dir + "/captures";
    std::filesystem::create_directories(capture_dir);
    setenv("SCRIPTED_RUNTIME_CAPTURE_DIR", capture_dir.c_str(), 1);
}

// Stores the handle in the fixture, which holds one instance at a time: a test that creates
// another must destroy the first itself, because TearDown sees just the latest. An empty extension
// list is valid and gives a count of 0.
XrResult runtime_fixture::create_instance(const std::vector<const char*>& extensions) {
    XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                              .applicationInfo = {.applicationName = "runtime_tests",
                                                  .applicationVersion = 7,
                                                  .engineName = "gtest",
                                                  .apiVersion = XR_MAKE_VERSION(1, 0, 36)},
                              .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                              .enabledExtensionNames = extensions.data()};
    return xrCreateInstance(&info, &instance);
}

void runtime_fixture::create_system(const std::vector<const char*>& extensions) {
    ASSERT_EQ(create_instance(extensions), XR_SUCCESS);
    XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    XrGraphicsRequirementsOpenGLKHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    // OpenXR demands this query before a session with an OpenGL binding is created. As an
    // extension function it has to be looked up through the instance, so the extension list must
    // include the OpenGL one.
    auto get_requirements = proc<PFN_xrGetOpenGLGraphicsRequirementsKHR>("xrGetOpenGLGraphicsRequirementsKHR");
    ASSERT_EQ(get_requirements(instance, system, &requirements), XR_SUCCESS);
}

XrGraphicsBindingOpenGLXlibKHR runtime_fixture::binding() const {
    const gl_context& gl = test_gl_context();
    return {.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR,
            .xDisplay = gl.display,
            .visualid = static_cast<uint32_t>(gl.visual->visualid),
            .glxFBConfig = gl.config,
            .glxDrawable = gl.window,
            .glxContext = gl.context};
}

// Hands the result back instead of asserting, so that a test can pass a wrong or missing binding
// in `next` and check the refusal.
XrResult runtime_fixture::try_create_session(const void* next) {
    XrSessionCreateInfo info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = next, .systemId = system};
    return xrCreateSession(instance, &info, &session);
}

void runtime_fixture::create_session(const std::vector<const char*>& extensions) {
    ASSERT_NO_FATAL_FAILURE(create_system(extensions));
    XrGraphicsBindingOpenGLXlibKHR gl = binding();
    ASSERT_EQ(try_create_session(&gl), XR_SUCCESS);
}

void runtime_fixture::start_session(const std::vector<const char*>& extensions) {
    ASSERT_NO_FATAL_FAILURE(create_session(extensions));
    // Both states must have arrived before xrBeginSession, which is an error until the session is
    // READY. The comparison is exact, so a scenario that adds or drops a state here fails the
    // start.
    ASSERT_EQ(poll_states(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                             .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
}

void runtime_fixture::focus_session() {
    XrFrameState first = wait_and_begin();
    ASSERT_EQ(end_frame(first.predictedDisplayTime, {}), XR_SUCCESS);
    // Expects the three states in one drain after the first frame; a scenario that changes the
    // states after the begin cannot use this helper.
    ASSERT_EQ(poll_states(), (std::vector<XrSessionState>{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                                          XR_SESSION_STATE_FOCUSED}));
}

// Events of other types are taken off the queue and dropped, so a test that needs them has to poll
// by itself. Any result but XR_SUCCESS ends the loop, an error as well as an empty queue.
std::vector<XrSessionState> runtime_fixture::poll_states() {
    std::vector<XrSessionState> states;
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    while (xrPollEvent(instance, &event) == XR_SUCCESS) {
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            states.push_back(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->state);
        }
        // The runtime has overwritten the type with that of the delivered event; OpenXR wants the
        // plain buffer type back before the next poll.
        event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
    }
    return states;
}

std::vector<XrStructureType> runtime_fixture::poll_event_types() {
    std::vector<XrStructureType> types;
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    while (xrPollEvent(instance, &event) == XR_SUCCESS) {
        types.push_back(event.type);
        event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
    }
    return types;
}

XrSpace runtime_fixture::create_reference_space(XrReferenceSpaceType type) {
    // The quaternion is in x, y, z, w order, so the 1 comes last and means no rotation; four zeros
    // would be an invalid pose.
    XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                    .referenceSpaceType = type,
                                    .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace space = XR_NULL_HANDLE;
    // gtest's ASSERT macros need a function that returns void, so the helpers that return a value
    // use EXPECT and give a null handle on failure.
    EXPECT_EQ(xrCreateReferenceSpace(session, &info, &space), XR_SUCCESS);
    return space;
}

XrSwapchainCreateInfo runtime_fixture::swapchain_info(int64_t format, uint32_t width, uint32_t height) {
    XrSwapchainCreateInfo info{.type = XR_TYPE_SWAPCHAIN_CREATE_INFO,
                               .usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT,
                               .format = format,
                               .sampleCount = 1,
                               .width = width,
                               .height = height,
                               .faceCount = 1,
                               .arraySize = 1,
                               .mipCount = 1};
    // Replaces both colour flags instead of adding to them. Another depth format would need its
    // own case here, or it would be requested as a colour attachment.
    if (format == gl_depth16) info.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return info;
}

XrSwapchain runtime_fixture::create_swapchain(int64_t format, uint32_t width, uint32_t height) {
    XrSwapchainCreateInfo info = swapchain_info(format, width, height);
    XrSwapchain swapchain = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(session, &info, &swapchain), XR_SUCCESS);
    return swapchain;
}

std::vector<uint32_t> runtime_fixture::swapchain_textures(XrSwapchain swapchain) {
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS);
    // The first call asked for the count alone; now each element must carry its structure type
    // before the runtime fills the array. If the first call failed, count is still 0 and the
    // result is empty.
    std::vector<XrSwapchainImageOpenGLKHR> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, count, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_SUCCESS);
    std::vector<uint32_t> textures;
    for (const auto& image : images) textures.push_back(image.image);
    return textures;
}

void runtime_fixture::cycle_image(XrSwapchain swapchain) {
    uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
    // The timeout is in nanoseconds, so this waits one microsecond at most. A scripted time-out
    // fails the assertion below and leaves the image acquired.
    XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 1000};
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
}

XrFrameState runtime_fixture::wait_and_begin() {
    XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session, nullptr, &frame), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
    return frame;
}

XrResult runtime_fixture::end_frame(XrTime display_time, const std::vector<const XrCompositionLayerBaseHeader*>& layers,
                                    XrEnvironmentBlendMode mode) {
    XrFrameEndInfo info{.type = XR_TYPE_FRAME_END_INFO,
                        .displayTime = display_time,
                        .environmentBlendMode = mode,
                        .layerCount = static_cast<uint32_t>(layers.size()),
                        .layers = layers.data()};
    return xrEndFrame(session, &info);
}

XrCompositionLayerProjection runtime_fixture::projection_layer(XrSpace space, XrSwapchain swapchain, int32_t width,
                                                               int32_t height) {
    // The returned layer points into this member, so it is valid until the next call, which
    // overwrites the views: two projection layers for one frame cannot both come from here. The
    // field of view is given as left, right, up and down in radians.
    projection_views.assign(2, {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW,
                                .pose = {{0, 0, 0, 1}, {0, 0, 0}},
                                .fov = {-0.7f, 0.7f, 0.7f, -0.7f},
                                .subImage = {swapchain, {{0, 0}, {width, height}}, 0}});
    return {.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION,
            .space = space,
            .viewCount = 2,
            .views = projection_views.data()};
}

std::vector<json> runtime_fixture::log() const {
    std::vector<json> entries;
    std::ifstream file(log_path);
    std::string line;
    while (std::getline(file, line)) {
        // Parsing without exceptions turns a broken or half-written line into a discarded value,
        // which is skipped. A log that does not exist yet gives an empty list.
        json entry = json::parse(line, nullptr, false);
        if (!entry.is_discarded()) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<json> runtime_fixture::calls(std::string_view function) const {
    std::vector<json> found;
    for (auto& entry : log()) {
        // The record check has to come first, since the log also holds entries that are not calls.
        // Matches keep the log's order, so index 1 is the second logged call of the function.
        if (e2e::is_call_record(entry) && entry["call"] == function) found.push_back(entry);
    }
    return found;
}

std::vector<json> runtime_fixture::violations() const { return e2e::check_records(log(), "violation"); }

std::vector<json> runtime_fixture::refusals() const { return e2e::check_records(log(), "refusal"); }

::testing::AssertionResult runtime_fixture::has_check(std::string_view kind, std::string_view rule,
                                                      XrResult code) const {
    std::vector<json> entries = log();
    for (const auto& entry : entries) {
        // `kind` is the name of the field that holds the rule, and a record without that field
        // reads as "" and does not match a named rule. Rule and result must be found in the same
        // record.
        if (entry.value(kind, "") == rule && entry["result"] == result_name(code)) return ::testing::AssertionSuccess();
    }
    // Lists the checks that were logged, so that a misspelt rule or a different result code can be
    // seen from the failure message.
    auto failure = ::testing::AssertionFailure();
    failure << "no " << kind << " " << rule << " with " << result_name(code) << "; the log's checks:";
    for (const auto& entry : entries) {
        if (entry.contains("violation") || entry.contains("refusal")) failure << "\n  " << entry.dump();
    }
    return failure;
}

::testing::AssertionResult runtime_fixture::has_violation(std::string_view rule, XrResult code) const {
    return has_check("violation", rule, code);
}

::testing::AssertionResult runtime_fixture::has_refusal(std::string_view rule, XrResult code) const {
    return has_check("refusal", rule, code);
}

}  // namespace runtime_test
