// XR_KHR_visibility_mask: each view's hidden and visible triangle meshes and
// the line loop around its visible area, in the plane z = -1 of the view.
// Unless the scenario gives them, the visible area is the field of view's
// rectangle with each corner cut off by a fifth of its width and height, as
// a lens leaves the corners of a display unseen: an octagon, fanned from
// its first vertex, and the four corner triangles hidden.
#include "checks.h"
#include "objects.h"

#include <cmath>

namespace scripted {
namespace {

constexpr float corner_cut = 0.2f;

// The octagon's vertices counter-clockwise from the left end of its bottom
// edge, and after them the rectangle's corners.
std::vector<XrVector2f> mask_vertices(const XrFovf& fov) {
    const float left = std::tan(fov.angleLeft), right = std::tan(fov.angleRight);
    const float up = std::tan(fov.angleUp), down = std::tan(fov.angleDown);
    const float cut_x = corner_cut * (right - left), cut_y = corner_cut * (up - down);
    return {{left + cut_x, down}, {right - cut_x, down}, {right, down + cut_y}, {right, up - cut_y},
            {right - cut_x, up},  {left + cut_x, up},    {left, up - cut_y},    {left, down + cut_y},
            {left, down},         {right, down},         {right, up},           {left, up}};
}

mask_mesh made_mask(const XrFovf& fov, XrVisibilityMaskTypeKHR type) {
    std::vector<XrVector2f> vertices = mask_vertices(fov);
    switch (type) {
        case XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR:
            return {std::move(vertices), {8, 0, 7, 9, 2, 1, 10, 4, 3, 11, 6, 5}};
        case XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR:
            vertices.resize(8);
            return {std::move(vertices), {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7}};
        default:
            vertices.resize(8);
            return {std::move(vertices), {0, 1, 2, 3, 4, 5, 6, 7}};
    }
}

mask_mesh view_mask(uint32_t view, XrVisibilityMaskTypeKHR type) {
    const scenario& sc = state().sc;
    if (!sc.visibility_masks_available) return {};
    if (view < sc.visibility_masks.size()) {
        const view_masks& given = sc.visibility_masks[view];
        const std::optional<mask_mesh>& mesh = type == XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR ? given.hidden
                                               : type == XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR
                                                   ? given.visible
                                                   : given.line_loop;
        if (mesh) return *mesh;
    }
    return made_mask(sc.default_fov, type);
}

}  // namespace

XrResult rt_xrGetVisibilityMaskKHR(XrSession session, XrViewConfigurationType configuration, uint32_t view_index,
                                   XrVisibilityMaskTypeKHR type, XrVisibilityMaskKHR* mask) {
    return run_call(fn::xrGetVisibilityMaskKHR, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        if (XrResult r = check_view_configuration(call, configuration, offer); XR_FAILED(r)) return r;
        call.set("viewIndex", view_index);
        call.set("visibilityMaskType", static_cast<int64_t>(type));
        if (view_index >= offer->views.size()) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "view_index_invalid",
                                  "view %u is not one of the configuration's %zu", view_index, offer->views.size());
        }
        if (type < XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR || type > XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "visibility mask type %d is no value",
                                  static_cast<int>(type));
        }
        if (XrResult r = check_struct(call, mask, XR_TYPE_VISIBILITY_MASK_KHR, "visibilityMask"); XR_FAILED(r)) return r;
        call.set("vertexCapacityInput", mask->vertexCapacityInput);
        call.set("indexCapacityInput", mask->indexCapacityInput);
        const mask_mesh mesh = view_mask(view_index, type);
        const auto vertex_count = static_cast<uint32_t>(mesh.vertices.size());
        const auto index_count = static_cast<uint32_t>(mesh.indices.size());
        mask->vertexCountOutput = vertex_count;
        mask->indexCountOutput = index_count;
        // Either capacity 0 asks for both counts.
        if (mask->vertexCapacityInput == 0 || mask->indexCapacityInput == 0) return XR_SUCCESS;
        if (mask->vertexCapacityInput < vertex_count || mask->indexCapacityInput < index_count) {
            return call.violation(XR_ERROR_SIZE_INSUFFICIENT, "capacity_insufficient",
                                  "capacities %u and %u are less than %u vertices and %u indices",
                                  mask->vertexCapacityInput, mask->indexCapacityInput, vertex_count, index_count);
        }
        if (XrResult r = check_pointer(call, mask->vertices, "vertices"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, mask->indices, "indices"); XR_FAILED(r)) return r;
        std::copy(mesh.vertices.begin(), mesh.vertices.end(), mask->vertices);
        std::copy(mesh.indices.begin(), mesh.indices.end(), mask->indices);
        return XR_SUCCESS;
    });
}

}  // namespace scripted
