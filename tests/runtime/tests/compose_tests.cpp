// The composed captures: each display eye as a display shows the layers of
// a captured frame. The head stands at (0, 1.6, 0) looking along -z with
// both eyes in one place (no IPD) and a field of view 90 degrees across, so
// that display pixel x of a 64-pixel eye looks along the tangent
// -1 + (x + 0.5) / 32.
#include "harness.h"
#include "runtime_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace runtime_test {
namespace {

using rgba = std::array<uint8_t, 4>;

constexpr rgba black{0, 0, 0, 255};
constexpr rgba red{255, 0, 0, 255};
constexpr rgba green{0, 255, 0, 255};
constexpr rgba blue{0, 0, 255, 255};
constexpr rgba white{255, 255, 255, 255};
constexpr rgba clear{0, 0, 0, 0};

constexpr int display_size = 64;

class compose_tests : public runtime_fixture {
   public:
    void SetUp() override {
        runtime_fixture::SetUp();
        set_scenario({{"capture_frames", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                      {"ipd", 0},
                      {"fov", {-0.785398, 0.785398, 0.785398, -0.785398}},
                      {"display", {{"width", display_size}, {"height", display_size}}},
                      // Half a metre to the right of the stage's origin.
                      {"reference_space_origins", {{"LOCAL", {{"position", {0.5, 0, 0}}}}}}});
        set_capture_dir();
        ASSERT_NO_FATAL_FAILURE(
            start_session({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_COMPOSITION_LAYER_CYLINDER_EXTENSION_NAME}));
        stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
        frame = wait_and_begin();
    }

    // A swapchain whose released image holds colour_at(x, y) at texel
    // (x, y), y counted from the bottom row as GL lays an image out.
    XrSwapchain filled(uint32_t width, uint32_t height, const std::function<rgba(uint32_t, uint32_t)>& colour_at) {
        XrSwapchain swapchain = create_swapchain(gl_rgba8, width, height);
        std::vector<uint32_t> textures = swapchain_textures(swapchain);
        uint32_t index = 0;
        EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
        XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 1000};
        EXPECT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const rgba c = colour_at(x, y);
                texels.insert(texels.end(), c.begin(), c.end());
            }
        }
        glBindTexture(GL_TEXTURE_2D, textures.at(index));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                        GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
        return swapchain;
    }

    XrSwapchain uniform(const rgba& colour) {
        return filled(8, 8, [&](uint32_t, uint32_t) { return colour; });
    }

    // A 1 m square quad 2 m ahead of the head: it covers the tangents from
    // -0.25 to 0.25, display pixels 24 to 39 across and down.
    XrCompositionLayerQuad quad(XrSwapchain swapchain, int32_t width, int32_t height,
                                XrEyeVisibility eyes = XR_EYE_VISIBILITY_BOTH) {
        return {.type = XR_TYPE_COMPOSITION_LAYER_QUAD,
                .layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT,
                .space = stage,
                .eyeVisibility = eyes,
                .subImage = {swapchain, {{0, 0}, {width, height}}, 0},
                .pose = {{0, 0, 0, 1}, {0, 1.6f, -2}},
                .size = {1, 1}};
    }

    // Both views of a projection layer over one image, at the head with the
    // display's field of view.
    XrCompositionLayerProjection projection(XrSwapchain swapchain, int32_t width, int32_t height) {
        XrCompositionLayerProjection layer = projection_layer(stage, swapchain, width, height);
        for (auto& view : projection_views) {
            view.pose = {{0, 0, 0, 1}, {0, 1.6f, 0}};
            view.fov = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
        }
        layer.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
        return layer;
    }

    template <typename... Layers>
    void end_with(const Layers&... layers) {
        ASSERT_EQ(end_frame(frame.predictedDisplayTime,
                            {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layers)...}),
                  XR_SUCCESS);
    }

    // Ends this frame with the layers and begins the next.
    template <typename... Layers>
    void next_frame_after(const Layers&... layers) {
        end_with(layers...);
        ++frames_ended;
        frame = wait_and_begin();
    }

    // Display eye `index` of the last frame ended.
    e2e::image eye(int index) {
        e2e::image picture;
        const std::string path = capture_dir + "/frame" + std::to_string(frames_ended - 1) + "_eye" +
                                 std::to_string(index) + ".png";
        EXPECT_TRUE(e2e::read_png(path, picture)) << path;
        return picture;
    }

    int frames_ended = 0;

    XrSpace stage = XR_NULL_HANDLE;
    XrFrameState frame{};
};

// The display pixels (x, y from the top) and the colour each must show.
struct probe {
    uint32_t x, y;
    rgba colour;
};

::testing::AssertionResult shows(const e2e::image& picture, const std::vector<probe>& probes) {
    if (picture.width != display_size || picture.height != display_size) {
        return ::testing::AssertionFailure() << "a " << picture.width << "x" << picture.height << " picture";
    }
    for (const probe& p : probes) {
        const rgba actual = picture.pixel(p.x, p.y);
        for (size_t c = 0; c < 4; ++c) {
            if (std::abs(actual[c] - p.colour[c]) > 1) {
                return ::testing::AssertionFailure()
                       << "pixel (" << p.x << ", " << p.y << ") is (" << int(actual[0]) << ", " << int(actual[1])
                       << ", " << int(actual[2]) << ", " << int(actual[3]) << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The quad's edges to the pixel: columns and rows 24 to 39.
std::vector<probe> square_of(const rgba& inside) {
    return {{24, 24, inside}, {39, 39, inside}, {31, 31, inside}, {23, 31, black}, {40, 31, black},
            {31, 23, black},  {31, 40, black},  {0, 0, black}};
}

TEST_F(compose_tests, a_quad_shows_where_its_pose_and_size_put_it_to_the_eyes_it_names) {
    struct visibility_case {
        XrEyeVisibility eyes;
        bool left, right;
    };
    const visibility_case cases[] = {{XR_EYE_VISIBILITY_BOTH, true, true},
                                     {XR_EYE_VISIBILITY_LEFT, true, false},
                                     {XR_EYE_VISIBILITY_RIGHT, false, true}};
    for (const visibility_case& c : cases) {
        XrSwapchain image = uniform(green);
        next_frame_after(quad(image, 8, 8, c.eyes));
        EXPECT_TRUE(shows(eye(0), square_of(c.left ? green : black))) << c.eyes;
        EXPECT_TRUE(shows(eye(1), square_of(c.right ? green : black))) << c.eyes;
    }
}

TEST_F(compose_tests, a_quad_is_placed_in_the_space_it_names) {
    XrCompositionLayerQuad layer = quad(uniform(green), 8, 8);
    layer.space = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    next_frame_after(layer);
    // A quarter of a tangent to the right: columns 32 to 47.
    EXPECT_TRUE(shows(eye(0), {{32, 24, green}, {47, 39, green}, {31, 31, black}, {48, 31, black}}));
}

// A 4 x 4 image in quarters, the bottom rows (GL's first) red and blue, the
// top ones green and white.
rgba quarter_at(uint32_t x, uint32_t y) {
    if (y < 2) return x < 2 ? red : blue;
    return x < 2 ? green : white;
}

TEST_F(compose_tests, a_quad_shows_its_sub_image_stretched_with_the_images_bottom_row_at_its_bottom) {
    struct rect_case {
        const char* what;
        XrRect2Di rect;
        rgba top_left, top_right, bottom_left, bottom_right;
    };
    const rect_case cases[] = {
        {"whole", {{0, 0}, {4, 4}}, green, white, red, blue},
        {"left half", {{0, 0}, {2, 4}}, green, green, red, red},
        {"right half", {{2, 0}, {2, 4}}, white, white, blue, blue},
        {"bottom half", {{0, 0}, {4, 2}}, red, blue, red, blue},
        {"top right quarter", {{2, 2}, {2, 2}}, white, white, white, white},
    };
    for (const rect_case& c : cases) {
        XrCompositionLayerQuad layer = quad(filled(4, 4, quarter_at), 4, 4);
        layer.subImage.imageRect = c.rect;
        next_frame_after(layer);
        for (int index = 0; index < 2; ++index) {
            EXPECT_TRUE(shows(eye(index), {{26, 26, c.top_left}, {37, 26, c.top_right}, {26, 37, c.bottom_left},
                                           {37, 37, c.bottom_right}}))
                << c.what << ", eye " << index;
        }
    }
}

TEST_F(compose_tests, layers_lie_over_each_other_in_order_each_blended_by_its_alpha_as_its_flags_say) {
    struct order_case {
        const char* what;
        bool quad_first;
        rgba projection_colour;
        XrCompositionLayerFlags projection_flags;
        rgba in_the_quad, beside_it;
    };
    const XrCompositionLayerFlags source_alpha = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
    const order_case cases[] = {
        {"the quad over the projection", false, blue, source_alpha, red, blue},
        {"the projection over the quad", true, blue, source_alpha, blue, blue},
        {"a clear projection over the quad", true, clear, source_alpha, red, black},
        {"an opaque clear projection over the quad", true, clear, 0, black, black},
        {"half a blue over the quad", true, {0, 0, 128, 128}, source_alpha, {127, 0, 128, 255}, {0, 0, 128, 255}},
        {"an unpremultiplied half blue over the quad", true, {0, 0, 255, 128},
         source_alpha | XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT, {127, 0, 128, 255}, {0, 0, 128, 255}},
    };
    for (const order_case& c : cases) {
        XrCompositionLayerQuad top = quad(uniform(red), 8, 8);
        XrCompositionLayerProjection scene = projection(uniform(c.projection_colour), 8, 8);
        scene.layerFlags = c.projection_flags;
        if (c.quad_first) {
            next_frame_after(top, scene);
        } else {
            next_frame_after(scene, top);
        }
        EXPECT_TRUE(shows(eye(0), {{31, 31, c.in_the_quad}, {5, 5, c.beside_it}})) << c.what;
    }
}

// A cylinder's probes: for eyes it is not shown to, every one is black.
std::vector<probe> seen_by(XrEyeVisibility eyes, int eye, std::vector<probe> probes) {
    const bool shown = eyes == XR_EYE_VISIBILITY_BOTH || (eyes == XR_EYE_VISIBILITY_LEFT) == (eye == 0);
    if (!shown) {
        for (probe& p : probes) p.colour = black;
    }
    return probes;
}

TEST_F(compose_tests, a_cylinder_shows_its_image_around_the_inside_of_its_arc_to_the_eyes_it_names) {
    struct cylinder_case {
        const char* what;
        XrPosef pose;  // in the stage
        float radius, central_angle, aspect_ratio;
        XrEyeVisibility eyes;
        std::vector<probe> probes;
    };
    // An arc of 2 atan(0.25) seen from its axis spans the tangents -0.25 to
    // 0.25: columns 24 to 39. At a height of half the radius it spans the
    // same rows at the middle columns (a little more towards its ends).
    const float arc = 2 * std::atan(0.25f);
    const XrPosef at_the_eye{{0, 0, 0, 1}, {0, 1.6f, 0}};
    const std::vector<probe> square = {{24, 24, green}, {26, 26, green}, {37, 26, white}, {26, 37, red},
                                       {37, 37, blue},  {39, 39, blue},  {23, 31, black}, {40, 31, black},
                                       {31, 23, black}, {31, 40, black}, {0, 0, black}};
    const float half_turn = std::atan(0.25f) / 2;
    const cylinder_case cases[] = {
        {"around the eye", at_the_eye, 2, arc, 2 * arc, XR_EYE_VISIBILITY_BOTH, square},
        {"around the eye, left eye only", at_the_eye, 2, arc, 2 * arc, XR_EYE_VISIBILITY_LEFT, square},
        {"around the eye, right eye only", at_the_eye, 2, arc, 2 * arc, XR_EYE_VISIBILITY_RIGHT, square},
        // 4 m high with its middle 1 m below the eye: from 1 m above the
        // eye (the tangent 0.25 at 4 m, row 24) to 3 m below it (-0.75, row
        // 55); the image's middle at the tangent -0.25, between rows 39 and 40.
        {"of radius 4 with its middle 1 m below the eye", {{0, 0, 0, 1}, {0, 0.6f, 0}}, 4, arc, arc,
         XR_EYE_VISIBILITY_BOTH,
         {{26, 30, green}, {37, 30, white}, {26, 50, red}, {37, 50, blue}, {26, 24, green}, {26, 23, black},
          {26, 55, red}, {26, 56, black}, {23, 40, black}, {40, 40, black}}},
        // Turned left by atan(0.25): the arc runs from the tangent
        // -tan(2 atan(0.25)) = -0.533 (column 15) to 0 (column 31).
        {"turned left", {{0, std::sin(half_turn), 0, std::cos(half_turn)}, {0, 1.6f, 0}}, 2, arc, 2 * arc,
         XR_EYE_VISIBILITY_BOTH,
         {{15, 28, green}, {31, 28, white}, {15, 35, red}, {31, 35, blue}, {14, 28, black}, {32, 28, black},
          {14, 35, black}, {32, 35, black}}},
        // Its axis 1 m behind the eye and its ends at (+-0.5, -3) from the
        // axis: 2 m ahead of the eye, at the tangents -0.25 and 0.25 again.
        // 2 m high, it reaches beyond rows 24 and 39.
        {"with its axis 1 m behind the eye", {{0, 0, 0, 1}, {0, 1.6f, 1}}, std::sqrt(9.25f),
         2 * std::atan(0.5f / 3), std::sqrt(9.25f) * std::atan(0.5f / 3), XR_EYE_VISIBILITY_BOTH,
         {{24, 24, green}, {39, 24, white}, {24, 39, red}, {39, 39, blue}, {23, 24, black}, {40, 24, black},
          {23, 39, black}, {40, 39, black}}},
        // At infinity only directions count: wherever it stands, it shows as
        // around the eye.
        {"of radius 0, at infinity", {{0, 0, 0, 1}, {3, 0, -5}}, 0, arc, 2 * arc, XR_EYE_VISIBILITY_BOTH, square},
        {"of infinite radius, right eye only", {{0, 0, 0, 1}, {-2, 4, 1}}, std::numeric_limits<float>::infinity(),
         arc, 2 * arc, XR_EYE_VISIBILITY_RIGHT, square},
    };
    for (const cylinder_case& c : cases) {
        const XrCompositionLayerCylinderKHR cylinder{.type = XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR,
                                                     .layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT,
                                                     .space = stage,
                                                     .eyeVisibility = c.eyes,
                                                     .subImage = {filled(4, 4, quarter_at), {{0, 0}, {4, 4}}, 0},
                                                     .pose = c.pose,
                                                     .radius = c.radius,
                                                     .centralAngle = c.central_angle,
                                                     .aspectRatio = c.aspect_ratio};
        next_frame_after(cylinder);
        for (int index = 0; index < 2; ++index) {
            EXPECT_TRUE(shows(eye(index), seen_by(c.eyes, index, c.probes))) << c.what << ", eye " << index;
        }
    }
}

// The projection view's image: white left of its middle, black right of it.
rgba halves_at(uint32_t x, uint32_t) {
    return x < 32 ? white : black;
}

TEST_F(compose_tests, a_projection_view_is_turned_to_the_display_eye_by_its_orientation_alone) {
    struct pose_case {
        const char* what;
        XrPosef pose;
        uint32_t first_black_column;
    };
    // Turned left by atan(0.25): the image's middle comes to the tangent
    // -0.25, column 24. Moved, it stays in the middle.
    const float half = std::atan(0.25f) / 2;
    const pose_case cases[] = {
        {"at the eye", {{0, 0, 0, 1}, {0, 1.6f, 0}}, 32},
        {"turned left", {{0, std::sin(half), 0, std::cos(half)}, {0, 1.6f, 0}}, 24},
        {"turned right", {{0, -std::sin(half), 0, std::cos(half)}, {0, 1.6f, 0}}, 40},
        {"moved half a metre", {{0, 0, 0, 1}, {0.5f, 1.1f, 0.5f}}, 32},
    };
    // The linear filter mixes the two texels beside the middle: the last
    // column of mostly white and the first of mostly black.
    auto boundary_at = [](const e2e::image& picture, uint32_t first_black) {
        for (uint32_t y : {20u, 50u}) {
            if (picture.pixel(first_black - 2, y) != white || picture.pixel(first_black - 1, y)[0] < 128 ||
                picture.pixel(first_black, y)[0] >= 128 || picture.pixel(first_black + 1, y) != black) {
                return ::testing::AssertionFailure() << "row " << y << " has another boundary";
            }
        }
        return ::testing::AssertionSuccess();
    };
    for (const pose_case& c : cases) {
        XrCompositionLayerProjection layer = projection(filled(64, 64, halves_at), 64, 64);
        projection_views[1].pose = c.pose;
        next_frame_after(layer);
        EXPECT_TRUE(boundary_at(eye(0), 32)) << c.what << ": view 0 stays";
        EXPECT_TRUE(boundary_at(eye(1), c.first_black_column)) << c.what;
    }
}

TEST_F(compose_tests, layers_are_sampled_with_a_linear_filter_that_holds_the_edge_texels_beyond_the_edges) {
    // Two texels across, white and black, over the whole eye: between the
    // texels' centres (columns 16 and 48) the colour runs from one to the
    // other; outside them it stays.
    XrCompositionLayerProjection layer = projection(filled(2, 2, [](uint32_t x, uint32_t) {
        return x == 0 ? white : black;
    }), 2, 2);
    next_frame_after(layer);
    const e2e::image picture = eye(0);
    for (const uint32_t x : {2u, 8u, 24u, 31u, 40u, 56u, 62u}) {
        const double texel = (x + 0.5) / display_size * 2 - 0.5;
        const double expected = 255 * (1 - std::clamp(texel, 0.0, 1.0));
        EXPECT_NEAR(picture.pixel(x, 31)[0], expected, 1.0) << "column " << x;
        EXPECT_EQ(picture.pixel(x, 31)[0], picture.pixel(x, 31)[2]) << "column " << x;
    }
}

TEST_F(compose_tests, nothing_shows_outside_a_projection_views_field_of_view) {
    XrCompositionLayerProjection layer = projection(uniform(blue), 8, 8);
    // Half as wide and high in tangents: display pixels 16 to 47.
    for (auto& view : projection_views) view.fov = {-0.463648f, 0.463648f, 0.463648f, -0.463648f};
    next_frame_after(layer);
    for (int index = 0; index < 2; ++index) {
        EXPECT_TRUE(shows(eye(index), {{16, 16, blue}, {47, 47, blue}, {15, 31, black}, {48, 31, black}, {31, 15, black}}))
            << "eye " << index;
    }
}

}  // namespace
}  // namespace runtime_test
