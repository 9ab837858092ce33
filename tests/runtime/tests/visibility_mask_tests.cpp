// XR_KHR_visibility_mask through the loader: the masks made from the field
// of view (an octagon seen, the rectangle's corners hidden), the scenario's
// own masks, the two-call idiom of the mask's two arrays and the rules of
// the call.
#include "runtime_fixture.h"

#include <cmath>

namespace runtime_test {
namespace {

// The two-view configuration with view indices 0 and 1, so an index of 2 is already out of range.
constexpr XrViewConfigurationType stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;

// What one read() brought back. When a call fails before the arrays are sized, result holds its
// code and both vectors stay empty.
struct mask {
    XrResult result = XR_SUCCESS;
    std::vector<XrVector2f> vertices;
    std::vector<uint32_t> indices;
};

class visibility_mask_tests : public runtime_fixture {
   protected:
    // Fetches the extension's function through proc() after creating a session with the extension
    // enabled, so a test calls this before read() or get_mask. A fatal assertion returns only from
    // the function it stands in, which is why the session is wrapped here and start() is wrapped
    // again in each test.
    void start() {
        ASSERT_NO_FATAL_FAILURE(
            create_session({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_VISIBILITY_MASK_EXTENSION_NAME}));
        get_mask = proc<PFN_xrGetVisibilityMaskKHR>("xrGetVisibilityMaskKHR");
        ASSERT_NE(get_mask, nullptr);
    }

    // Both calls of the two-call idiom.
    mask read(uint32_t view, XrVisibilityMaskTypeKHR type) {
        mask out;
        // Both capacities are left at zero, which makes this first call a query for the counts
        // alone.
        XrVisibilityMaskKHR counts{.type = XR_TYPE_VISIBILITY_MASK_KHR};
        out.result = get_mask(session, stereo, view, type, &counts);
        if (out.result != XR_SUCCESS) return out;
        out.vertices.resize(counts.vertexCountOutput);
        out.indices.resize(counts.indexCountOutput);
        XrVisibilityMaskKHR filled{.type = XR_TYPE_VISIBILITY_MASK_KHR,
                                   .vertexCapacityInput = counts.vertexCountOutput,
                                   .vertices = out.vertices.data(),
                                   .indexCapacityInput = counts.indexCountOutput,
                                   .indices = out.indices.data()};
        // With no vertices there is nothing to fetch: the second call would pass capacity 0 and be
        // another count query. The result of the first call then stands as the mask's result.
        if (!out.vertices.empty()) out.result = get_mask(session, stereo, view, type, &filled);
        return out;
    }

    PFN_xrGetVisibilityMaskKHR get_mask = nullptr;
};

// Twice the signed area of the triangle a, b, c, positive when it turns counter-clockwise with y
// pointing up. For (0,0), (1,0), (0,1) it gives 1 * 1 - 0 * 0 = 1, and the triangle's area is half
// of that.
float cross(XrVector2f a, XrVector2f b, XrVector2f c) { return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y); }

// The area of a mesh of counter-clockwise triangles; a triangle turned the other way counts against it.
float triangles_area(const mask& m) {
    float area = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for an empty mesh, whose area
    // is 0 here. The indices are used unchecked, so the caller has to compare them with the vertex
    // count first.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        area += cross(m.vertices[m.indices[i]], m.vertices[m.indices[i + 1]], m.vertices[m.indices[i + 2]]) / 2;
    }
    return area;
}

TEST_F(visibility_mask_tests, makes_each_views_masks_from_the_field_of_view) {
    // The angles are in radians, in the order left, right, up, down. All four differ in size, so a
    // mask with swapped or mirrored sides would leave the bounds checked below.
    set_scenario({{"fov", {-0.9, 0.7, 0.8, -0.6}}});
    ASSERT_NO_FATAL_FAILURE(start());
    // Mask vertices are compared with the tangents of the angles: here left is about -1.26, right
    // 0.84, up 1.03 and down -0.68.
    const float left = std::tan(-0.9f), right = std::tan(0.7f), up = std::tan(0.8f), down = std::tan(-0.6f);
    const float rectangle = (right - left) * (up - down);
    // Each hidden corner is a right triangle whose legs are a fifth of the rectangle's width and
    // height. Four of them take 4 * 0.5 * 0.2 * 0.2 = 8% of the rectangle, about 0.288 of 3.603,
    // and leave about 3.315 visible.
    const float corners = 4 * 0.5f * (0.2f * (right - left)) * (0.2f * (up - down));
    for (uint32_t view = 0; view < 2; ++view) {
        const mask hidden = read(view, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR);
        const mask visible = read(view, XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR);
        const mask loop = read(view, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR);
        for (const mask* m : {&hidden, &visible, &loop}) {
            ASSERT_EQ(m->result, XR_SUCCESS) << view;
            // Fatal, because the area and turning checks further down index the vertices with
            // these values.
            for (uint32_t index : m->indices) ASSERT_LT(index, m->vertices.size()) << view;
            for (const XrVector2f& v : m->vertices) {
                // The small margin on each side allows for rounding, since vertices on the
                // rectangle's edge may differ from these tangents in the last digits.
                EXPECT_GE(v.x, left - 1e-6f) << view;
                EXPECT_LE(v.x, right + 1e-6f) << view;
                EXPECT_GE(v.y, down - 1e-6f) << view;
                EXPECT_LE(v.y, up + 1e-6f) << view;
            }
        }
        EXPECT_EQ(hidden.indices.size(), 12u) << "the four corners";
        EXPECT_EQ(visible.indices.size() % 3, 0u);
        // Every triangle turns counter-clockwise, seen by the user, and together they cover the rectangle.
        for (const mask* m : {&hidden, &visible}) {
            for (size_t i = 0; i < m->indices.size(); i += 3) {
                // The sign is checked triangle by triangle because the signed sums below could
                // still come out right if a reversed triangle cancelled an excess elsewhere.
                EXPECT_GT(cross(m->vertices[m->indices[i]], m->vertices[m->indices[i + 1]], m->vertices[m->indices[i + 2]]),
                          0)
                    << view << " triangle " << i / 3;
            }
        }
        EXPECT_NEAR(triangles_area(hidden), corners, 1e-5) << view;
        EXPECT_NEAR(triangles_area(visible), rectangle - corners, 1e-5) << view;
        // The loop goes counter-clockwise around the view's axis, once through each of its vertices.
        ASSERT_EQ(loop.indices.size(), 8u);
        EXPECT_EQ(loop.vertices.size(), loop.indices.size());
        for (size_t i = 0; i < loop.indices.size(); ++i) {
            // The origin lies inside the octagon, as left and down are negative and right and up
            // positive, so each edge must turn counter-clockwise around it. The modulo closes the
            // loop: edge 7 runs from the last index back to index 0.
            EXPECT_GT(cross({0, 0}, loop.vertices[loop.indices[i]], loop.vertices[loop.indices[(i + 1) % 8]]), 0) << i;
        }
    }
    // The newest call in the log is the filling call of the last read(), for view 1 and the line
    // loop. Its vertex capacity is therefore the 8 that the count query returned.
    json call = calls("xrGetVisibilityMaskKHR").back();
    EXPECT_EQ(call["viewConfigurationType"], "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO");
    EXPECT_EQ(call["viewIndex"], 1);
    EXPECT_EQ(call["visibilityMaskType"], XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR);
    EXPECT_EQ(call["vertexCapacityInput"], 8);
    // The streamed front() is evaluated only when the expectation fails, so it is not reached on
    // an empty list.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
}

TEST_F(visibility_mask_tests, gives_the_scenarios_own_masks) {
    const json hidden = {{"vertices", {{-1, -1}, {-0.5, -1}, {-1, -0.5}}}, {"indices", {0, 1, 2}}};
    const json loop_given = {{"vertices", {{1, 0}, {0, 1}, {-1, 0}}}};
    // One entry per view: view 0 gets an empty object and view 1 gets two of the three mask types.
    // What an entry leaves out is made from the field of view, as the last two expectations check.
    set_scenario({{"visibility_mask", {json::object(), {{"hidden", hidden}, {"line_loop", loop_given}}}}});
    ASSERT_NO_FATAL_FAILURE(start());
    const mask given = read(1, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR);
    ASSERT_EQ(given.vertices.size(), 3u);
    // -0.5 has an exact float value, so the trip through the scenario can be compared without a
    // tolerance.
    EXPECT_EQ(given.vertices[1].x, -0.5f);
    EXPECT_EQ(given.indices, (std::vector<uint32_t>{0, 1, 2}));
    const mask loop = read(1, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR);
    EXPECT_EQ(loop.indices, (std::vector<uint32_t>{0, 1, 2})) << "a loop's indices default to its vertices in order";
    // The octagon's 8 vertices make 8 - 2 = 6 triangles, which is 18 indices.
    EXPECT_EQ(read(1, XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR).indices.size(), 18u) << "made from the view";
    EXPECT_EQ(read(0, XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR).indices.size(), 12u) << "made from the view";
}

TEST_F(visibility_mask_tests, a_scenario_without_masks_gives_empty_ones) {
    // An explicit null differs from a missing key: tests that leave the key out get masks made
    // from the field of view.
    set_scenario({{"visibility_mask", nullptr}});
    ASSERT_NO_FATAL_FAILURE(start());
    for (XrVisibilityMaskTypeKHR type : {XR_VISIBILITY_MASK_TYPE_HIDDEN_TRIANGLE_MESH_KHR,
                                         XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR,
                                         XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR}) {
        // A count of zero is a success, and read() then skips its second call, so the result
        // checked here is that of the count query.
        const mask none = read(0, type);
        EXPECT_EQ(none.result, XR_SUCCESS) << type;
        EXPECT_TRUE(none.vertices.empty()) << type;
        EXPECT_TRUE(none.indices.empty()) << type;
    }
}

// Either capacity 0 asks for both counts; a capacity below its count is too small, whatever the other.
TEST_F(visibility_mask_tests, fills_both_arrays_by_the_two_call_idiom) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct capacity_case {
        uint32_t vertices;
        uint32_t indices;
        // False passes null for both arrays while the capacities stay as given.
        bool arrays;
        XrResult result;
    };
    // The mask used has 8 vertices and 18 indices. The rows step through a count query by either
    // capacity, one element too few in each array, null arrays with sufficient capacities, an
    // exact fit and room to spare.
    const capacity_case cases[] = {
        {0, 0, false, XR_SUCCESS},
        {0, 18, true, XR_SUCCESS},
        {8, 0, true, XR_SUCCESS},
        {7, 18, true, XR_ERROR_SIZE_INSUFFICIENT},
        {8, 17, true, XR_ERROR_SIZE_INSUFFICIENT},
        {8, 18, false, XR_ERROR_VALIDATION_FAILURE},
        {8, 18, true, XR_SUCCESS},
        {20, 40, true, XR_SUCCESS},
    };
    for (const capacity_case& c : cases) {
        // The arrays hold 40 elements, the largest capacity in the table. The filler 99 cannot be
        // an index of an 8-vertex mask, so an index that still reads 99 was not written.
        std::vector<XrVector2f> vertices(40, XrVector2f{9, 9});
        std::vector<uint32_t> indices(40, 99);
        XrVisibilityMaskKHR m{.type = XR_TYPE_VISIBILITY_MASK_KHR,
                              .vertexCapacityInput = c.vertices,
                              .vertices = c.arrays ? vertices.data() : nullptr,
                              .indexCapacityInput = c.indices,
                              .indices = c.arrays ? indices.data() : nullptr};
        const std::string name = std::to_string(c.vertices) + "," + std::to_string(c.indices);
        EXPECT_EQ(get_mask(session, stereo, 0, XR_VISIBILITY_MASK_TYPE_VISIBLE_TRIANGLE_MESH_KHR, &m), c.result) << name;
        // Both counts are expected in each case, the failing ones included, so a caller can resize
        // from the answer to a failed call.
        EXPECT_EQ(m.vertexCountOutput, 8u) << name;
        EXPECT_EQ(m.indexCountOutput, 18u) << name;
        // Success alone does not mean data: with capacities 0 and 18 the call succeeds but only
        // reports counts.
        const bool filled = c.result == XR_SUCCESS && c.vertices > 0 && c.indices > 0;
        // Element 17 is the last of the 18 indices, so it changes only if the copy reached the
        // end.
        EXPECT_EQ(indices[17] != 99, filled) << name;
        EXPECT_EQ(indices[18], 99u) << name << ": nothing past the count";
    }
    EXPECT_TRUE(has_violation("capacity_insufficient", XR_ERROR_SIZE_INSUFFICIENT));
}

TEST_F(visibility_mask_tests, refuses_views_types_and_structures_that_are_not_there) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct refusal_case {
        const char* name;
        XrViewConfigurationType configuration;
        uint32_t view;
        XrVisibilityMaskTypeKHR type;
        XrStructureType mask_type;
        XrResult code;
        const char* rule;
        // Names both the log to look in and the key that holds the rule. A configuration that is a
        // real value but not offered is logged as a refusal, while one that is no value at all is
        // a violation.
        const char* kind = "violation";
    };
    const refusal_case cases[] = {
        {"a third view of stereo", stereo, 2, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, XR_TYPE_VISIBILITY_MASK_KHR,
         XR_ERROR_VALIDATION_FAILURE, "view_index_invalid"},
        {"mask type 0", stereo, 0, static_cast<XrVisibilityMaskTypeKHR>(0), XR_TYPE_VISIBILITY_MASK_KHR,
         XR_ERROR_VALIDATION_FAILURE, "enum_invalid"},
        {"mask type 4", stereo, 0, static_cast<XrVisibilityMaskTypeKHR>(4), XR_TYPE_VISIBILITY_MASK_KHR,
         XR_ERROR_VALIDATION_FAILURE, "enum_invalid"},
        {"a configuration not offered", XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0,
         XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, XR_TYPE_VISIBILITY_MASK_KHR,
         XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "view_configuration_unsupported", "refusal"},
        {"a configuration that is no value", static_cast<XrViewConfigurationType>(0x7fff), 0,
         XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, XR_TYPE_VISIBILITY_MASK_KHR, XR_ERROR_VALIDATION_FAILURE,
         "enum_invalid"},
        {"a mask of another type", stereo, 0, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, XR_TYPE_SPACE_LOCATION,
         XR_ERROR_VALIDATION_FAILURE, "structure_type"},
    };
    for (const refusal_case& c : cases) {
        // The remaining members are zero, so the call would be a plain count query but for the one
        // wrong thing in each case.
        XrVisibilityMaskKHR m{.type = c.mask_type};
        EXPECT_EQ(get_mask(session, c.configuration, c.view, c.type, &m), c.code) << c.name;
        // Comparing through string_view compares the text; two const char pointers would compare
        // addresses.
        const std::vector<json> checks = std::string_view(c.kind) == "refusal" ? refusals() : violations();
        ASSERT_FALSE(checks.empty()) << c.name;
        // The newest entry is the one to compare, since the log grows from case to case in the
        // same session.
        EXPECT_EQ(checks.back()[c.kind], c.rule) << c.name;
    }
    XrVisibilityMaskKHR m{.type = XR_TYPE_VISIBILITY_MASK_KHR};
    EXPECT_EQ(get_mask(XR_NULL_HANDLE, stereo, 0, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, &m), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(get_mask(session, stereo, 0, XR_VISIBILITY_MASK_TYPE_LINE_LOOP_KHR, nullptr), XR_ERROR_VALIDATION_FAILURE);
}

}  // namespace
}  // namespace runtime_test
