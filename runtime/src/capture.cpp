// Captures: images read back at release time on the chosen frames, written
// as PNG files named by their role in that frame's xrEndFrame:
//   frame<F>_view<i>.png    the sub-image of projection view i
//   frame<F>_quad<k>.png    the sub-image of the k-th quad layer
//   frame<F>_cylinder<k>.png  the sub-image of the k-th cylinder layer
//   frame<F>_swapchain<n>.png  a released image no layer used (n: creation order)
//   frame<F>_eye<i>.png     display eye i as a display shows the layers (compose.cpp)
#include "checks.h"
#include "graphics.h"
#include "objects.h"

#include <png.h>

#include <algorithm>

namespace scripted {
namespace {

// For images that no layer refers to, which therefore come without a sub-image rectangle.
XrRect2Di whole(const captured_image& image) {
    return {{0, 0}, {static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)}};
}

}  // namespace

// Writes the part of rect that lies inside the image, bottom row first, so the last stored row of
// the rectangle becomes the top of the PNG. Returns false without creating a file if the array
// layer does not exist or nothing of the rectangle is left.
bool write_capture_png(const std::string& path, const captured_image& image, uint32_t layer, const XrRect2Di& rect) {
    if (layer >= image.layers.size()) return false;
    const std::vector<uint8_t>& pixels = image.layers[layer];
    uint32_t x0 = static_cast<uint32_t>(std::max(0, rect.offset.x));
    uint32_t y0 = static_cast<uint32_t>(std::max(0, rect.offset.y));
    // The inner min keeps the unsigned subtraction from wrapping. In an image 100 wide, x0 = 80
    // with extent 50 gives min(50, 20) = 20; x0 = 120 gives 100 - 100 = 0, which is rejected
    // below.
    uint32_t width = std::min(static_cast<uint32_t>(std::max(0, rect.extent.width)), image.width - std::min(x0, image.width));
    uint32_t height = std::min(static_cast<uint32_t>(std::max(0, rect.extent.height)), image.height - std::min(y0, image.height));
    if (width == 0 || height == 0) return false;
    std::vector<uint8_t> rows(size_t{4} * width * height);
    for (uint32_t r = 0; r < height; ++r) {
        // With y0 = 10 and height = 4, output row 0 comes from row 13 and output row 3 from row
        // 10.
        uint32_t source_row = y0 + height - 1 - r;
        // The source stride is the full image width, not the width of the rectangle; pixels are
        // four bytes each.
        const uint8_t* from = pixels.data() + (size_t{source_row} * image.width + x0) * 4;
        std::copy(from, from + size_t{4} * width, rows.data() + size_t{r} * width * 4);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are tightly packed, as they were just copied.
    bool ok = png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// True only if a capture directory is set and the scenario lists exactly this frame number.
bool capture_frame_wanted(uint64_t frame) {
    const auto& st = state();
    if (st.capture_dir.empty()) return false;
    return std::find(st.sc.capture_frames.begin(), st.sc.capture_frames.end(), frame) != st.sc.capture_frames.end();
}

// Reads info.layers and their views without checking them, so the caller must have validated both.
// Images named by layers are written first, then the composed eyes, then the leftovers.
void write_frame_captures(call_record& call, session_object& session, const XrFrameEndInfo& info) {
    uint64_t frame = current_frame(session);
    if (!capture_frame_wanted(frame)) return;
    auto& st = state();
    std::string prefix = st.capture_dir + "/frame" + std::to_string(frame) + "_";
    log_entry written = log_entry::array();
    std::vector<uint64_t> used;
    // Marks the swapchain as used even if its PNG then fails to be written, so that it does not
    // turn up again as an unused image. Captures of another frame count as absent.
    auto capture_of = [&](XrSwapchain handle) -> swapchain_object* {
        swapchain_object* swapchain = find_object(st.swapchains, handle_value(handle));
        if (!swapchain || !swapchain->capture_pending || swapchain->capture.frame != frame) return nullptr;
        used.push_back(swapchain->handle);
        return swapchain;
    };
    auto emit = [&](const std::string& name, swapchain_object& swapchain, uint32_t layer, const XrRect2Di& rect) {
        std::string path = prefix + name + ".png";
        if (write_capture_png(path, swapchain.capture, layer, capture_rect(session, swapchain.capture, rect))) {
            written.push_back(path);
        }
    };
    auto emit_layer = [&](const std::string& name, const XrSwapchainSubImage& sub) {
        if (swapchain_object* swapchain = capture_of(sub.swapchain)) {
            emit(name, *swapchain, sub.imageArrayIndex, sub.imageRect);
        }
    };
    // Counted per layer type and advanced even when nothing is written: quad1 is the second quad
    // layer whether or not quad0 has a file.
    uint32_t quads = 0, cylinders = 0;
    for (uint32_t i = 0; i < info.layerCount; ++i) {
        const XrCompositionLayerBaseHeader* layer = info.layers[i];
        if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            const auto& projection = *reinterpret_cast<const XrCompositionLayerProjection*>(layer);
            for (uint32_t v = 0; v < projection.viewCount; ++v) {
                emit_layer("view" + std::to_string(v), projection.views[v].subImage);
            }
        } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            emit_layer("quad" + std::to_string(quads++), reinterpret_cast<const XrCompositionLayerQuad*>(layer)->subImage);
        } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR) {
            emit_layer("cylinder" + std::to_string(cylinders++),
                       reinterpret_cast<const XrCompositionLayerCylinderKHR*>(layer)->subImage);
        }
    }
    // Has to come before the loop below, which discards the captured pixels.
    write_composed_eyes(prefix, session, info, written);
    // Ends the captures of this session alone. One that belongs to a different frame is dropped
    // without a file.
    for (auto& [handle, swapchain] : st.swapchains) {
        if (swapchain->session != session.handle || !swapchain->capture_pending) continue;
        if (std::find(used.begin(), used.end(), handle) == used.end() && swapchain->capture.frame == frame) {
            // An unused image has no sub-image to name an array layer, so only layer 0 is written.
            emit("swapchain" + std::to_string(swapchain->creation_index), *swapchain, 0, whole(swapchain->capture));
        }
        swapchain->capture_pending = false;
        swapchain->capture.layers.clear();
    }
    call.set("captures", written);
}

}  // namespace scripted
