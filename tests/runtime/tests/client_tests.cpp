// The tests' minimal OpenXR client run as a program through the harness:
// a whole session, and the PNG captures of the colours it cleared to.
#include "harness.h"
#include "runtime_fixture.h"

#include <GL/glext.h>

#include <filesystem>
#include <sstream>

namespace runtime_test {
namespace {

// Up to FOCUSED and back down through SYNCHRONIZED to STOPPING.
const std::vector<std::string> whole_session = {"state: IDLE",    "state: READY",   "state: SYNCHRONIZED",
                                                "state: VISIBLE", "state: FOCUSED", "state: VISIBLE",
                                                "state: SYNCHRONIZED", "state: STOPPING", "state: IDLE",
                                                "state: EXITING"};

// The client's full expected output: the ten state lines, then the frame count. For 3 frames that
// is eleven lines, the last being "frames: 3".
std::vector<std::string> session_lines(long frames) {
    std::vector<std::string> lines = whole_session;
    lines.push_back("frames: " + std::to_string(frames));
    return lines;
}

// The names of the calls in log order, repeats included. Function lookups are left out because
// they are not steps of the session and would blur the order and the last-call check. The record
// test comes first, since other entries in the log need not have a "call" key.
std::vector<std::string> call_names(const e2e::run_result& result) {
    std::vector<std::string> names;
    for (const auto& entry : result.log) {
        if (e2e::is_call_record(entry) && entry["call"] != "xrGetInstanceProcAddr") {
            names.push_back(entry["call"]);
        }
    }
    return names;
}

TEST(client, runs_a_whole_session_with_projection_and_quad_layers) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(), .args = {"--frames", "3", "--quad"}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, session_lines(3)));
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();

    std::vector<std::string> names = call_names(result);
    // The index of a call's first appearance. A name that is not found gives names.size(), which
    // is less than no other position, so a missing call on the left of a comparison fails it.
    auto position = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(position("xrCreateInstance"), position("xrCreateSession"));
    EXPECT_LT(position("xrCreateSession"), position("xrBeginSession"));
    EXPECT_LT(position("xrRequestExitSession"), position("xrEndSession"));
    EXPECT_LT(position("xrEndSession"), position("xrDestroySession"));
    EXPECT_EQ(names.back(), "xrDestroyInstance");

    auto ends = result.calls("xrEndFrame");
    // One xrEndFrame for each of the three frames asked for. The assertion also guards the
    // indexing of ends below.
    ASSERT_EQ(ends.size(), 3u);
    for (const auto& end : ends) {
        // Layers are logged in the order they were submitted: the projection with one view per
        // eye, then the quad that lies over it.
        ASSERT_EQ(end["layers"].size(), 2u);
        EXPECT_EQ(end["layers"][0]["type"], "XR_TYPE_COMPOSITION_LAYER_PROJECTION");
        EXPECT_EQ(end["layers"][0]["views"].size(), 2u);
        EXPECT_EQ(end["layers"][1]["type"], "XR_TYPE_COMPOSITION_LAYER_QUAD");
        EXPECT_EQ(end["layers"][1]["subImage"]["imageRect"]["extent"]["width"], 320);
    }
    // The default period is a 90 Hz frame: 1'000'000'000 / 90 is 11'111'111 whole nanoseconds. The
    // values are taken out as integers first, so the subtraction is exact.
    EXPECT_EQ(ends[1]["displayTime"].get<int64_t>() - ends[0]["displayTime"].get<int64_t>(), 11'111'111);
}

// The client is told not to ask for an exit, and the scenario ends the session after five frames.
// The output must still show the full walk down to EXITING, and the log must hold no exit request,
// which proves that the runtime began the ending.
TEST(client, ends_when_the_runtime_ends_the_session) {
    e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                       .args = {"--no-exit-request"},
                                       .scenario = e2e::json{{"end_after_frames", 5}}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, session_lines(5)));
    EXPECT_TRUE(result.calls("xrRequestExitSession").empty());
}

// One run of the client: its extra arguments, whether the summary is asked for, and what must come
// of it.
struct summary_case {
    std::vector<std::string> args;
    bool summary;  // SCRIPTED_RUNTIME_SUMMARY=1
    int exit_status;
    const char* line;  // the summary on standard error; null: none
};

// The first two rows are the same run with and without the variable, so they show that the summary
// appears only on request. The counts cover the whole run, while only the first check of a kind is
// named.
const summary_case summary_cases[] = {
    {{}, true, 0, "scripted runtime: violations 0, refusals 0"},
    {{}, false, 0, nullptr},
    // A depth format with the colour attachment usage, which GL tolerates, for each view.
    {{"--format", "0x81A5"}, true, 0,
     "scripted runtime: violations 2 (first: usage_mismatch in xrCreateSwapchain), refusals 0"},
    // The client then exits without destroying its instance: the run closes at the exit.
    {{"--format", "0x1234"}, true, 1,
     "scripted runtime: violations 0, refusals 1 (first: swapchain_format_unsupported in xrCreateSwapchain)"},
};

TEST(client, sums_up_its_checks_on_standard_error_when_asked) {
    for (const auto& c : summary_cases) {
        // back() on an empty vector is undefined, hence the separate label for the rows without
        // arguments.
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        e2e::run_options options{.binary = e2e::minimal_client_binary(), .args = c.args};
        if (c.summary) options.env.push_back({"SCRIPTED_RUNTIME_SUMMARY", "1"});
        e2e::run_result result = e2e::run(options);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.describe();
        std::vector<std::string> summaries;
        std::istringstream err(result.err);
        for (std::string line; std::getline(err, line);) {
            // rfind with position 0 matches only at the start of a line, so other text on standard
            // error, such as the client's own messages, is passed over.
            if (line.rfind("scripted runtime: violations", 0) == 0) summaries.push_back(line);
        }
        // Comparing whole lists demands exactly one summary line, or none where line is null; a
        // summary printed twice fails. The null test also keeps a std::string from being built
        // from a null pointer.
        EXPECT_EQ(summaries, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << result.err;
        ASSERT_FALSE(result.log.empty());
        // Each run must close its log, including the one that exits with status 1 and the one that
        // prints no summary.
        EXPECT_EQ(result.log.back().value("run", ""), "end") << "no closing record: " << result.log.back().dump();
    }
}

// The clear colour and format are passed to the client as command-line text; expected holds the
// RGBA bytes that the PNG should contain.
struct colour_case {
    const char* clear;
    const char* format;
    std::array<uint8_t, 4> expected;
};

// Each expected byte is the clear value times 255, rounded: 0.25 gives 63.75 and so 64, 0.5 gives
// 127.5 and so 128, 0.75 gives 191.25 and so 191.
const colour_case colour_cases[] = {
    {"1,0,0,1", "0x8058", {255, 0, 0, 255}},
    {"0,0.5,1,1", "0x8058", {0, 128, 255, 255}},
    // The clear writes the values as they are into an sRGB image, and the
    // read-back returns them unconverted.
    {"0.25,0.5,0.75,1", "0x8C43", {64, 128, 191, 255}},
};

TEST(client, captures_the_colour_each_view_and_the_quad_were_cleared_to) {
    for (const auto& c : colour_cases) {
        // Of frames 0 to 2 only the middle one is captured, so a capture made too early or too
        // late shows up as a stray file. The small view size differs from the quad's 320 by 240,
        // so a mixed-up image is caught by its dimensions.
        e2e::run_result result = e2e::run({.binary = e2e::minimal_client_binary(),
                                           .args = {"--frames", "3", "--quad", "--clear", c.clear, "--format", c.format},
                                           .scenario = e2e::json{{"capture_frames", {1}},
                                                                 {"views", {{{"recommended_width", 48}, {"recommended_height", 32}},
                                                                            {{"recommended_width", 48}, {"recommended_height", 32}}}}},
                                           .capture = true});
        ASSERT_EQ(result.exit_status, 0) << result.describe();
        // The composed eyes, at the views' size when the scenario gives no
        // display size, show the clear colour too: the quad lies over a
        // projection that covers each eye.
        for (const char* name :
             {"frame1_view0.png", "frame1_view1.png", "frame1_quad0.png", "frame1_eye0.png", "frame1_eye1.png"}) {
            e2e::image image;
            ASSERT_TRUE(e2e::read_png(result.capture_dir + "/" + name, image)) << name;
            bool quad = std::string(name).find("quad") != std::string::npos;
            // The composed eyes share the views' size here, so only the quad's file needs its own
            // numbers.
            EXPECT_EQ(image.width, quad ? 320u : 48u) << name;
            EXPECT_EQ(image.height, quad ? 240u : 32u) << name;
            // The first corner, the centre and the last corner: for a 48 by 32 view these are (0,
            // 0), (24, 16) and (47, 31). The first pair is spelled out to give the list its
            // element type; the others convert to it.
            for (auto [x, y] : {std::pair{0u, 0u}, {image.width / 2, image.height / 2}, {image.width - 1, image.height - 1}}) {
                auto pixel = image.pixel(x, y);
                for (int channel = 0; channel < 4; ++channel) {
                    // A tolerance of 1 allows for either rounding of a half, such as 127.5
                    // becoming 127 or 128.
                    EXPECT_NEAR(pixel[channel], c.expected[channel], 1) << name << " " << c.clear << " channel " << channel;
                }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(result.capture_dir + "/frame0_view0.png"));
        EXPECT_FALSE(std::filesystem::exists(result.capture_dir + "/frame2_view0.png"));
        auto ends = result.calls("xrEndFrame");
        ASSERT_EQ(ends.size(), 3u);
        // The five captures are the five files read above: two views, one quad and two composed
        // eyes. A frame without captures has no such key at all, rather than an empty list.
        EXPECT_EQ(ends[1]["captures"].size(), 5u);
        EXPECT_FALSE(ends[0].contains("captures"));
    }
}

using capture_tests = runtime_fixture;

// A capture reads the image back between the caller's GL calls; every
// binding and pack setting it touches must be as the caller left it.
TEST_F(capture_tests, leaves_the_callers_gl_state_as_it_was) {
    // Index 0 makes the first frame this test ends the captured one. The scenario and the capture
    // directory are both set before the session starts.
    set_scenario({{"capture_frames", {0}}});
    set_capture_dir();
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSwapchain swapchain = create_swapchain(gl_rgba8, 16, 16);
    XrSpace space = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);

    // These entry points are newer than the GL functions that can be relied on as link-time
    // symbols, so they are looked up by name; glGenTextures and the other old ones are called
    // directly.
    auto gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGenFramebuffers")));
    auto bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glBindFramebuffer")));
    auto gen_buffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGenBuffers")));
    auto bind_buffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glBindBuffer")));
    GLuint framebuffer = 0, buffer = 0, texture = 0;
    gen_framebuffers(1, &framebuffer);
    gen_buffers(1, &buffer);
    glGenTextures(1, &texture);
    bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // With a pack buffer bound, glReadPixels writes into that buffer instead of client memory. A
    // capture therefore has to unbind it for its own read and bind it again afterwards.
    bind_buffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    // No value here is GL's default (4 for the alignment, 0 for the rest), and the four differ
    // from one another. Code that reset the state instead of restoring it, or swapped two
    // settings, would be caught below.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
    glPixelStorei(GL_PACK_SKIP_ROWS, 5);

    XrFrameState frame = wait_and_begin();
    // A layer may refer to a swapchain only once an image of it has been released, so the image is
    // cycled before the frame ends.
    cycle_image(swapchain);
    XrCompositionLayerProjection layer = projection_layer(space, swapchain, 16, 16);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}),
              XR_SUCCESS);
    // The files prove that a capture took place; without them, unchanged GL state would show
    // nothing.
    EXPECT_TRUE(std::filesystem::exists(capture_dir + "/frame0_view0.png"));
    EXPECT_TRUE(std::filesystem::exists(capture_dir + "/frame0_view1.png"));

    auto integer = [](GLenum name) {
        // glGetIntegerv leaves the value alone when it fails, and -1 matches none of the expected
        // values.
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(buffer));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 2);
    EXPECT_EQ(integer(GL_PACK_ROW_LENGTH), 7);
    EXPECT_EQ(integer(GL_PACK_SKIP_PIXELS), 3);
    EXPECT_EQ(integer(GL_PACK_SKIP_ROWS), 5);
    // An error raised inside the capture would stay queued and surface here, in the caller's own
    // check.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Puts GL's defaults back for whatever uses the context next. GL_FRAMEBUFFER sets the read and
    // draw bindings together.
    bind_framebuffer(GL_FRAMEBUFFER, 0);
    bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

// The first swapchain is there only to give the second one the number 1, counting from 0 in order
// of creation. The second has an image released and the frame ends with no layers, so the capture
// is named after the swapchain and not after a view or quad.
TEST_F(capture_tests, names_released_images_no_layer_showed_by_their_swapchain) {
    set_scenario({{"capture_frames", {0}}});
    set_capture_dir();
    ASSERT_NO_FATAL_FAILURE(start_session());
    create_swapchain(gl_rgba8, 8, 8);
    XrSwapchain unused = create_swapchain(gl_rgba8, 8, 8);
    XrFrameState frame = wait_and_begin();
    cycle_image(unused);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(capture_dir + "/frame0_swapchain1.png"));
}

}  // namespace
}  // namespace runtime_test
