// The composed capture: each display eye as a display would show the frame
// that xrEndFrame got. A display eye is the runtime's own view of that
// frame (its pose and field of view) at the scenario's display size; each
// of its pixels is a ray through its field of view. The layers are drawn in
// order over black, each sampled with a linear filter (as a compositor
// samples its layers; the edge texels stand in beyond the sub-image's
// edges) and blended by its alpha as its flags say:
// - a projection view is reprojected for rotation only, as a compositor's
//   time warp does: the ray is turned into the frame of the pose the view
//   was submitted with and looked up in its sub-image through its field of
//   view; what lies outside that field of view adds nothing;
// - a quad is placed in the world by its pose and size, seen from the
//   display eye's position, shown to the eyes its visibility names, its
//   sub-image stretched over it with the image's bottom row at the quad's
//   bottom edge;
// - a cylinder likewise, its sub-image bent around the inside of its arc:
//   the image's left edge at the arc's left end, its bottom row along the
//   arc's bottom edge.
#include "graphics.h"
#include "objects.h"
#include "pose_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>

namespace scripted {
namespace {

// A sub-image of a captured image.
struct layer_image {
    const captured_image* image = nullptr;
    uint32_t array_layer = 0;
    XrRect2Di rect{};

    const uint8_t* texel(int32_t column, int32_t row) const {
        column = rect.offset.x + std::clamp(column, 0, rect.extent.width - 1);
        row = rect.offset.y + std::clamp(row, 0, rect.extent.height - 1);
        return image->layers[array_layer].data() + (size_t(row) * image->width + size_t(column)) * 4;
    }

    // The colour at (u, v), from the sub-image's bottom-left corner, both
    // from 0 to 1: the four texels around it mixed by their distances.
    std::array<float, 4> sample(float u, float v) const {
        const float x = u * rect.extent.width - 0.5f, y = v * rect.extent.height - 0.5f;
        const float left = std::floor(x), bottom = std::floor(y);
        const float across = x - left, up = y - bottom;
        const auto column = static_cast<int32_t>(left), row = static_cast<int32_t>(bottom);
        std::array<float, 4> colour{};
        for (const auto& [dx, dy, weight] : {std::tuple{0, 0, (1 - across) * (1 - up)}, {1, 0, across * (1 - up)},
                                             {0, 1, (1 - across) * up}, {1, 1, across * up}}) {
            const uint8_t* t = texel(column + dx, row + dy);
            for (size_t c = 0; c < 4; ++c) colour[c] += weight * t[c] / 255.0f;
        }
        return colour;
    }
};

struct composed_view {
    XrPosef pose;  // in the world
    XrFovf fov;
    layer_image image;
};

enum class layer_shape : uint8_t { projection, quad, cylinder };

struct composed_layer {
    layer_shape shape = layer_shape::projection;
    XrCompositionLayerFlags flags = 0;
    std::vector<composed_view> views;  // a projection's
    XrPosef pose{};                    // a quad's or a cylinder's, in the world
    XrEyeVisibility eyes = XR_EYE_VISIBILITY_BOTH;
    layer_image image;
    XrExtent2Df size{};  // a quad's
    float radius = 0, central_angle = 0, aspect_ratio = 1;  // a cylinder's
};

// Where a direction crosses a field of view: from its left and bottom edges, 0 to 1.
bool through_fov(const XrFovf& fov, XrVector3f local, float& u, float& v) {
    if (local.z >= 0) return false;
    const float right = local.x / -local.z, up = local.y / -local.z;
    const float left = std::tan(fov.angleLeft), far_right = std::tan(fov.angleRight);
    const float down = std::tan(fov.angleDown), top = std::tan(fov.angleUp);
    u = (right - left) / (far_right - left);
    v = (up - down) / (top - down);
    return u >= 0 && u < 1 && v >= 0 && v < 1;
}

// Where a ray meets a quad: from its left and bottom edges, 0 to 1.
bool on_quad(const composed_layer& quad, XrVector3f origin, XrVector3f direction, float& u, float& v) {
    const XrQuaternionf inverse = quat_conjugate(quad.pose.orientation);
    const XrVector3f o = quat_rotate(inverse, vec_add(origin, vec_negate(quad.pose.position)));
    const XrVector3f d = quat_rotate(inverse, direction);
    if (d.z == 0) return false;
    const float t = -o.z / d.z;
    if (!(t > 0)) return false;
    u = (o.x + t * d.x) / quad.size.width + 0.5f;
    v = (o.y + t * d.y) / quad.size.height + 0.5f;
    return u >= 0 && u < 1 && v >= 0 && v < 1;
}

// Where a ray meets the inside of a cylinder's arc: from its left and bottom
// edges, 0 to 1. The cylinder stands on its pose's y axis with its arc
// centred on the pose's -z. The outside is not drawn, so of the two places
// where the ray crosses the cylinder it is the far one, where the ray leaves
// it. A radius of 0 or infinity puts the cylinder at infinity, where only
// the ray's direction counts.
bool on_cylinder(const composed_layer& cylinder, XrVector3f origin, XrVector3f direction, float& u, float& v) {
    if (!(cylinder.central_angle > 0)) return false;
    const XrQuaternionf inverse = quat_conjugate(cylinder.pose.orientation);
    const XrVector3f d = quat_rotate(inverse, direction);
    const float across = d.x * d.x + d.z * d.z;
    if (!(across > 0)) return false;
    float radius = cylinder.radius;
    XrVector3f hit{};
    if (radius == 0 || std::isinf(radius)) {
        // At infinity the cylinder's height scales with its distance: as a
        // cylinder of radius 1 around the eye.
        radius = 1;
        const float length = std::sqrt(across);
        hit = {d.x / length, d.y / length, d.z / length};
    } else {
        const XrVector3f o = quat_rotate(inverse, vec_add(origin, vec_negate(cylinder.pose.position)));
        const float half_b = o.x * d.x + o.z * d.z;
        const float c = o.x * o.x + o.z * o.z - radius * radius;
        const float discriminant = half_b * half_b - across * c;
        if (discriminant < 0) return false;
        const float t = (-half_b + std::sqrt(discriminant)) / across;
        if (!(t > 0)) return false;
        hit = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    }
    const float height = radius * cylinder.central_angle / cylinder.aspect_ratio;
    u = std::atan2(hit.x, -hit.z) / cylinder.central_angle + 0.5f;
    v = hit.y / height + 0.5f;
    return u >= 0 && u < 1 && v >= 0 && v < 1;
}

bool shown_to(XrEyeVisibility eyes, uint32_t eye) {
    return eyes == XR_EYE_VISIBILITY_BOTH || (eyes == XR_EYE_VISIBILITY_LEFT && eye == 0) ||
           (eyes == XR_EYE_VISIBILITY_RIGHT && eye == 1);
}

// A layer's colour over what lies below: without the source-alpha flag the
// layer is opaque; its colour is premultiplied unless the layer says otherwise.
void blend(float below[3], const std::array<float, 4>& colour, XrCompositionLayerFlags flags) {
    const float alpha = (flags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT) ? colour[3] : 1.0f;
    const float factor = (flags & XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT) ? alpha : 1.0f;
    for (size_t c = 0; c < 3; ++c) below[c] = colour[c] * factor + (1.0f - alpha) * below[c];
}

// One display eye's picture, bottom row first like the captures.
captured_image compose_eye(const std::vector<composed_layer>& layers, const view_pose& display, uint32_t eye,
                           XrExtent2Di size) {
    captured_image picture;
    picture.width = static_cast<uint32_t>(size.width);
    picture.height = static_cast<uint32_t>(size.height);
    picture.layers.assign(1, std::vector<uint8_t>(size_t{4} * picture.width * picture.height));
    const float left = std::tan(display.fov.angleLeft), right = std::tan(display.fov.angleRight);
    const float down = std::tan(display.fov.angleDown), up = std::tan(display.fov.angleUp);
    uint8_t* out = picture.layers[0].data();
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x, out += 4) {
            const XrVector3f local{left + (x + 0.5f) / picture.width * (right - left),
                                   down + (y + 0.5f) / picture.height * (up - down), -1};
            const XrVector3f direction = quat_rotate(display.pose.orientation, local);
            float colour[3] = {0, 0, 0};
            for (const composed_layer& layer : layers) {
                float u = 0, v = 0;
                const layer_image* image = nullptr;
                if (layer.shape == layer_shape::projection) {
                    const composed_view& view = layer.views[eye];
                    if (through_fov(view.fov, quat_rotate(quat_conjugate(view.pose.orientation), direction), u, v)) {
                        image = &view.image;
                    }
                } else if (shown_to(layer.eyes, eye) &&
                           (layer.shape == layer_shape::quad ? on_quad : on_cylinder)(layer, display.pose.position,
                                                                                      direction, u, v)) {
                    image = &layer.image;
                }
                if (image) blend(colour, image->sample(u, v), layer.flags);
            }
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f));
            out[3] = 255;
        }
    }
    return picture;
}

// The captured sub-image a layer shows, if it was captured this frame.
std::optional<layer_image> captured(const session_object& session, const XrSwapchainSubImage& sub, uint64_t frame) {
    const swapchain_object* swapchain = find_object(state().swapchains, handle_value(sub.swapchain));
    if (!swapchain || !swapchain->capture_pending || swapchain->capture.frame != frame ||
        sub.imageArrayIndex >= swapchain->capture.layers.size() || sub.imageRect.extent.width <= 0 ||
        sub.imageRect.extent.height <= 0) {
        return std::nullopt;
    }
    return layer_image{&swapchain->capture, sub.imageArrayIndex, capture_rect(session, swapchain->capture, sub.imageRect)};
}

XrPosef in_world(const session_object& session, XrSpace space, const XrPosef& pose) {
    const space_object* found = find_object(state().spaces, handle_value(space));
    return found ? pose_compose(locate_in_world(session, *found).pose, pose) : pose;
}

// A quad's or a cylinder's image, place and eyes; false when its image was not captured.
template <typename Layer>
bool place(const session_object& session, const Layer& placed, uint64_t frame, layer_shape shape,
           composed_layer& layer) {
    std::optional<layer_image> image = captured(session, placed.subImage, frame);
    if (!image) return false;
    layer.shape = shape;
    layer.pose = in_world(session, placed.space, placed.pose);
    layer.eyes = placed.eyeVisibility;
    layer.image = *image;
    return true;
}

// The frame's layers with the captures they show; none when a layer shows
// an image that was not captured (a depth or multisampled one), since the
// picture would miss it.
std::optional<std::vector<composed_layer>> layers_of(const session_object& session, const XrFrameEndInfo& info,
                                                     uint32_t eye_count) {
    const uint64_t frame = current_frame(session);
    std::vector<composed_layer> layers;
    for (uint32_t i = 0; i < info.layerCount; ++i) {
        const XrCompositionLayerBaseHeader* header = info.layers[i];
        composed_layer layer;
        layer.flags = header->layerFlags;
        if (header->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            const auto& projection = *reinterpret_cast<const XrCompositionLayerProjection*>(header);
            if (projection.viewCount < eye_count) return std::nullopt;
            for (uint32_t v = 0; v < eye_count; ++v) {
                const XrCompositionLayerProjectionView& view = projection.views[v];
                std::optional<layer_image> image = captured(session, view.subImage, frame);
                if (!image) return std::nullopt;
                layer.views.push_back({in_world(session, projection.space, view.pose), view.fov, *image});
            }
        } else if (header->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            const auto& quad = *reinterpret_cast<const XrCompositionLayerQuad*>(header);
            if (!place(session, quad, frame, layer_shape::quad, layer)) return std::nullopt;
            layer.size = quad.size;
        } else if (header->type == XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR) {
            const auto& cylinder = *reinterpret_cast<const XrCompositionLayerCylinderKHR*>(header);
            if (!place(session, cylinder, frame, layer_shape::cylinder, layer)) return std::nullopt;
            layer.radius = cylinder.radius;
            layer.central_angle = cylinder.centralAngle;
            layer.aspect_ratio = cylinder.aspectRatio;
        } else {
            return std::nullopt;
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

}  // namespace

void write_composed_eyes(const std::string& prefix, const session_object& session, const XrFrameEndInfo& info,
                         log_entry& written) {
    std::vector<view_pose> displays;
    eye_views(session, displays);
    const view_configuration_offer* offer = nullptr;
    for (const auto& o : state().sc.view_configurations) {
        if (o.type == session.view_configuration) offer = &o;
    }
    if (!offer) return;
    const auto eye_count = static_cast<uint32_t>(std::min(displays.size(), offer->views.size()));
    const std::optional<std::vector<composed_layer>> layers = layers_of(session, info, eye_count);
    if (!layers) return;
    for (uint32_t eye = 0; eye < eye_count; ++eye) {
        const view_offer& view = offer->views[eye];
        const XrExtent2Di size = state().sc.display_size.value_or(
            XrExtent2Di{static_cast<int32_t>(view.recommended_width), static_cast<int32_t>(view.recommended_height)});
        const captured_image picture = compose_eye(*layers, displays[eye], eye, size);
        const std::string path = prefix + "eye" + std::to_string(eye) + ".png";
        if (write_capture_png(path, picture, 0, {{0, 0}, size})) written.push_back(path);
    }
}

}  // namespace scripted
