// xrEndFrame: the checks on the submitted layers and their record in the log.
#include "checks.h"
#include "objects.h"
#include "pose_math.h"

#include <algorithm>

namespace scripted {
namespace {

// What the layer checks share during one xrEndFrame: the call that takes their notes and
// violations, and the session that the layers' handles must belong to. It holds references, so it
// must not outlive the call.
struct layer_check {
    call_record& call;
    session_object& session;
};

// Used before the mode is validated, so a value without a name has to be loggable too; it is
// written as its number.
log_entry blend_mode_json(XrEnvironmentBlendMode mode) {
    std::string_view name = enum_name(enum_kind::blend_mode, mode);
    return name.empty() ? log_entry(static_cast<int64_t>(mode)) : log_entry(name);
}

// Logs the handle as a plain number without looking it up, because the record is made before the
// swapchain is checked.
log_entry sub_image_json(const XrSwapchainSubImage& sub) {
    return {{"swapchain", handle_value(sub.swapchain)},
            {"imageRect",
             {{"offset", {{"x", sub.imageRect.offset.x}, {"y", sub.imageRect.offset.y}}},
              {"extent", {{"width", sub.imageRect.extent.width}, {"height", sub.imageRect.extent.height}}}}},
            {"imageArrayIndex", sub.imageArrayIndex}};
}

// The checks common to projection views, quads and depth images; what names the user of the
// sub-image in the messages. The handle is resolved first, since the later tests read the
// swapchain object.
XrResult check_sub_image(layer_check& c, const XrSwapchainSubImage& sub, const char* what) {
    swapchain_object* swapchain = nullptr;
    if (XrResult r = lookup(c.call, state().swapchains, sub.swapchain, what, swapchain); XR_FAILED(r)) return r;
    if (swapchain->session != c.session.handle) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "swapchain_of_other_session",
                                "%s belongs to another session", what);
    }
    // A negative last_released means that no image has been released yet, so there is nothing the
    // layer could show.
    if (swapchain->last_released < 0) {
        return c.call.violation(XR_ERROR_LAYER_INVALID, "swapchain_never_released",
                                "%s has no released image to show", what);
    }
    // Only noted: an earlier released image exists at this point, so the layer still has something
    // to show.
    if (!swapchain->acquired.empty()) {
        c.call.note("image_not_released", "%s still has an acquired image at xrEndFrame", what);
    }
    // The sums are made in 64 bits, as a large offset plus an extent could overflow 32. The far
    // edge may touch the image's edge: in an image 1024 wide, offset 512 with width 512 passes,
    // and offset 513 with the same width reaches 1025 and fails.
    const XrRect2Di& rect = sub.imageRect;
    // An empty rectangle refers to no pixel outside the image: Monado takes it, and so does this runtime.
    if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width < 0 || rect.extent.height < 0 ||
        static_cast<int64_t>(rect.offset.x) + rect.extent.width > swapchain->info.width ||
        static_cast<int64_t>(rect.offset.y) + rect.extent.height > swapchain->info.height) {
        return c.call.violation(XR_ERROR_SWAPCHAIN_RECT_INVALID, "swapchain_rect_invalid",
                                "%s rectangle (%d,%d %dx%d) is outside the %ux%u image", what, rect.offset.x,
                                rect.offset.y, rect.extent.width, rect.extent.height, swapchain->info.width,
                                swapchain->info.height);
    }
    if (sub.imageArrayIndex >= swapchain->info.arraySize) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "image_array_index_invalid",
                                "%s array index %u is not below %u", what, sub.imageArrayIndex,
                                swapchain->info.arraySize);
    }
    return XR_SUCCESS;
}

XrResult check_layer_space(layer_check& c, XrSpace space) {
    // A layer without a space is a malformed layer to Monado, not a dead handle.
    if (space == XR_NULL_HANDLE) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "null_handle", "the layer has no space");
    }
    // Only the result of check_space matters here; the object it finds is not used further.
    space_object* found = nullptr;
    return check_space(c.call, space, c.session, found, "layer space");
}

// The message speaks of the quaternion, and what tells which layer's pose was refused.
XrResult check_layer_pose(layer_check& c, const XrPosef& pose, const char* what) {
    if (pose_is_valid(pose)) return XR_SUCCESS;
    return c.call.violation(XR_ERROR_POSE_INVALID, "pose_invalid", "%s has no unit quaternion", what);
}

// Without the extension the struct is noted and otherwise ignored, so bad values in it cannot fail
// the frame.
XrResult check_depth_info(layer_check& c, const XrCompositionLayerDepthInfoKHR& depth) {
    if (!extension_enabled(extension::khr_composition_layer_depth)) {
        c.call.note("extension_not_enabled", "depth info chained without XR_KHR_composition_layer_depth");
        return XR_SUCCESS;
    }
    if (XrResult r = check_sub_image(c, depth.subImage, "depth swapchain"); XR_FAILED(r)) return r;
    // Both ends must lie in 0 to 1 and in order; equal ends pass, so 0.5..0.5 is accepted while
    // 0.6..0.5 is not.
    if (depth.minDepth < 0 || depth.minDepth > 1 || depth.maxDepth < 0 || depth.maxDepth > 1 ||
        depth.minDepth > depth.maxDepth) {
        return c.call.violation(XR_ERROR_LAYER_INVALID, "depth_range_invalid", "depth range %f..%f",
                                depth.minDepth, depth.maxDepth);
    }
    // Only equality is refused. nearZ may be greater than farZ, which is how a reversed depth
    // range is expressed, since minDepth may not exceed maxDepth.
    if (depth.nearZ == depth.farZ) {
        return c.call.violation(XR_ERROR_LAYER_INVALID, "depth_range_invalid", "nearZ equals farZ");
    }
    return XR_SUCCESS;
}

// Records the views in one pass and checks them in a second, so that a layer refused for its first
// view is still logged with all of them. The space and the view count are checked before either
// pass.
XrResult check_projection(layer_check& c, const XrCompositionLayerProjection& layer, log_entry* out) {
    if (out) {
        (*out)["space"] = handle_value(layer.space);
        (*out)["viewCount"] = layer.viewCount;
    }
    if (XrResult r = check_layer_space(c, layer.space); XR_FAILED(r)) return r;
    const view_configuration_offer* offer = nullptr;
    for (const auto& o : state().sc.view_configurations) {
        if (o.type == c.session.view_configuration) offer = &o;
    }
    // Without a matching view configuration the expected count is 0, so a layer with any views is
    // refused.
    uint32_t expected = offer ? static_cast<uint32_t>(offer->views.size()) : 0;
    // Both loops below index layer.views up to viewCount and rely on this test for the pointer and
    // the count.
    if (layer.viewCount != expected || !layer.views) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "projection_view_count",
                                "projection layer has %u views, the view configuration %u", layer.viewCount, expected);
    }
    const auto depth_of = [](const XrCompositionLayerProjectionView& view) {
        return find_in_chain<XrCompositionLayerDepthInfoKHR>(view.next, XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR);
    };
    if (out) {
        log_entry views = log_entry::array();
        for (uint32_t i = 0; i < layer.viewCount; ++i) {
            const XrCompositionLayerProjectionView& view = layer.views[i];
            // Stays null when the view has no depth info, so that each view's record has the same
            // keys.
            log_entry depth_json = nullptr;
            if (const auto* depth = depth_of(view)) {
                depth_json = {{"subImage", sub_image_json(depth->subImage)}, {"minDepth", depth->minDepth},
                              {"maxDepth", depth->maxDepth}, {"nearZ", depth->nearZ}, {"farZ", depth->farZ}};
            }
            views.push_back({{"subImage", sub_image_json(view.subImage)},
                             {"pose", pose_json(view.pose)},
                             {"fov", fov_json(view.fov)},
                             {"depthInfo", depth_json}});
        }
        (*out)["views"] = views;
    }
    // The first failure ends the layer, so the error returned is that of the lowest failing view
    // and, within it, of the first test in this order: type, pose, colour image, depth.
    for (uint32_t i = 0; i < layer.viewCount; ++i) {
        const XrCompositionLayerProjectionView& view = layer.views[i];
        if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) {
            return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type", "projection view %u has type %d", i,
                                    view.type);
        }
        if (XrResult r = check_layer_pose(c, view.pose, "projection view pose"); XR_FAILED(r)) return r;
        if (XrResult r = check_sub_image(c, view.subImage, "projection view swapchain"); XR_FAILED(r)) return r;
        if (const auto* depth = depth_of(view)) {
            if (XrResult r = check_depth_info(c, *depth); XR_FAILED(r)) return r;
        }
    }
    return XR_SUCCESS;
}

// The whole record is written before the first check, so a refused quad appears in the log with
// the values that got it refused.
XrResult check_quad(layer_check& c, const XrCompositionLayerQuad& layer, log_entry* out) {
    if (out) {
        (*out)["space"] = handle_value(layer.space);
        // An unknown visibility has no name and is logged as its number; the check further down
        // then refuses it.
        std::string_view eye = enum_name(enum_kind::eye_visibility, layer.eyeVisibility);
        (*out)["eyeVisibility"] = eye.empty() ? log_entry(static_cast<int64_t>(layer.eyeVisibility)) : log_entry(eye);
        (*out)["subImage"] = sub_image_json(layer.subImage);
        (*out)["pose"] = pose_json(layer.pose);
        (*out)["size"] = {{"width", layer.size.width}, {"height", layer.size.height}};
    }
    if (XrResult r = check_layer_space(c, layer.space); XR_FAILED(r)) return r;
    // BOTH, LEFT and RIGHT are 0, 1 and 2, so a value such as 3 is refused here.
    if (layer.eyeVisibility > XR_EYE_VISIBILITY_RIGHT) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "eyeVisibility %d is no value",
                                static_cast<int>(layer.eyeVisibility));
    }
    if (XrResult r = check_layer_pose(c, layer.pose, "quad pose"); XR_FAILED(r)) return r;
    return check_sub_image(c, layer.subImage, "quad swapchain");
}

// Checks what all layers share, then hands over to the check for the layer's type. A null out
// means that nothing is being logged, and the checks are the same either way.
XrResult check_layer(layer_check& c, const XrCompositionLayerBaseHeader* layer, uint32_t index, log_entry* out) {
    if (!layer) return c.call.violation(XR_ERROR_LAYER_INVALID, "layer_invalid", "layer %u is null", index);
    if (out) {
        (*out)["type"] = structure_type_name(layer->type);
        (*out)["layerFlags"] = layer->layerFlags;
    }
    // Any bit above the lowest three is refused: flags of 0x5 leave 0 and pass, flags of 0x9 leave
    // 0x8 and fail.
    if (layer->layerFlags & ~XrCompositionLayerFlags{0x7}) {
        return c.call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_invalid", "layer %u flags have unknown bits", index);
    }
    // The type tells which struct the header begins, so each cast holds only within its own case.
    // A layer type without a case here fails the whole frame.
    switch (layer->type) {
        case XR_TYPE_COMPOSITION_LAYER_PROJECTION:
            return check_projection(c, *reinterpret_cast<const XrCompositionLayerProjection*>(layer), out);
        case XR_TYPE_COMPOSITION_LAYER_QUAD:
            return check_quad(c, *reinterpret_cast<const XrCompositionLayerQuad*>(layer), out);
        default:
            return c.call.violation(XR_ERROR_LAYER_INVALID, "layer_invalid", "layer %u has type %s, not offered", index,
                                    structure_type_name(layer->type).c_str());
    }
}

// Runs its checks from the session's state through the frame's own fields to the layers, and the
// first failure decides the result. The session is changed only after all of them have passed. The
// fields set first are there for rejected calls as well.
XrResult end_frame(call_record& call, session_object& s, const XrFrameEndInfo& info) {
    call.set("frame", current_frame(s));
    call.set("displayTime", info.displayTime);
    call.set_with("environmentBlendMode", [&] { return blend_mode_json(info.environmentBlendMode); });
    call.set("layerCount", info.layerCount);
    if (!s.running) {
        return call.violation(XR_ERROR_SESSION_NOT_RUNNING, "session_not_running", "the session is not running");
    }
    if (!s.frame_begun) {
        return call.violation(XR_ERROR_CALL_ORDER_INVALID, "frame_order", "xrEndFrame without a begun frame");
    }
    if (info.displayTime <= 0) {
        return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "displayTime %lld is not positive",
                              static_cast<long long>(info.displayTime));
    }
    // A time that was not predicted is only noted, and the frame goes on; a time of 0 or less was
    // refused above.
    if (std::find(s.recent_predictions.begin(), s.recent_predictions.end(), info.displayTime) ==
        s.recent_predictions.end()) {
        call.note("display_time_not_predicted", "displayTime %lld was not predicted by xrWaitFrame",
                  static_cast<long long>(info.displayTime));
    }
    const view_configuration_offer* offer = nullptr;
    for (const auto& o : state().sc.view_configurations) {
        if (o.type == s.view_configuration) offer = &o;
    }
    // A number that is no blend mode at all is a violation by the application; a real mode that
    // the scenario does not offer is a refusal, below.
    if (!enum_valid(enum_kind::blend_mode, info.environmentBlendMode)) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "blend mode %d is no value",
                              static_cast<int>(info.environmentBlendMode));
    }
    // A session whose view configuration is not in the scenario has no offer, and so no blend mode
    // is supported for it.
    if (!offer || std::find(offer->blend_modes.begin(), offer->blend_modes.end(),
                            static_cast<int32_t>(info.environmentBlendMode)) ==
                      offer->blend_modes.end()) {
        return call.refusal(XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "blend_mode_unsupported",
                            "blend mode %d is not offered", static_cast<int>(info.environmentBlendMode));
    }
    // The maximum itself is allowed: with a limit of 16, 16 layers pass and 17 are refused.
    if (info.layerCount > state().sc.system.max_layer_count) {
        return call.refusal(XR_ERROR_LAYER_LIMIT_EXCEEDED, "layer_limit", "%u layers, at most %u", info.layerCount,
                            state().sc.system.max_layer_count);
    }
    // A frame without layers is valid and may leave the pointer null.
    if (info.layerCount > 0 && !info.layers) {
        return call.violation(XR_ERROR_LAYER_INVALID, "layer_invalid", "layers is null");
    }
    layer_check c{call, s};
    // The layer records are built only while logging: a frame costs no
    // allocation otherwise.
    std::optional<log_entry> layers;
    if (call.logging()) layers.emplace(log_entry::array());
    XrResult result = XR_SUCCESS;
    // Stops after the first layer that fails. Its record is added before the loop tests the
    // result, so if the second of three layers fails, the log holds two records and ends with the
    // one at fault.
    for (uint32_t i = 0; i < info.layerCount && XR_SUCCEEDED(result); ++i) {
        if (!layers) {
            result = check_layer(c, info.layers[i], i, nullptr);
            continue;
        }
        log_entry layer_json = log_entry::object();
        result = check_layer(c, info.layers[i], i, &layer_json);
        layers->push_back(std::move(layer_json));
    }
    // Has to come before the return below, or a rejected frame would be logged without its layers.
    if (layers) call.set("layers", *layers);
    // A rejected end leaves the frame begun, as Monado does: the application can end it again.
    if (XR_FAILED(result)) return result;
    s.frame_begun = false;
    // The composed capture picks swapchain captures by current_frame, so the pictures are written
    // before after_frame_ended does its work on the session.
    write_frame_captures(call, s, info);
    after_frame_ended(s);
    return XR_SUCCESS;
}

}  // namespace

// The handle is logged before it is looked up, so that a call with a bad session still shows it.
// info is dereferenced only after check_struct has accepted it.
XrResult rt_xrEndFrame(XrSession session, const XrFrameEndInfo* info) {
    return run_call(fn::xrEndFrame, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        call.set("session", handle_value(session));
        if (XrResult r = lookup(call, state().sessions, session, "session", s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_FRAME_END_INFO, "frameEndInfo"); XR_FAILED(r)) return r;
        return end_frame(call, *s, *info);
    });
}

}  // namespace scripted
