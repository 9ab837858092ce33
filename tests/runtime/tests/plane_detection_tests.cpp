// Plane detection over scripted planes, through the loader: the system's
// features, the detection's states, its filters, the located planes and
// their polygons, and the checks of each call.
#include "runtime_fixture.h"

#include <algorithm>

namespace runtime_test {
namespace {

// The tests script a system and its planes, open a session with these extensions and call the
// detector through functions fetched by name. A detection runs from a begin, through a state call
// that reads done, to a two-call read of the planes, and a new begin on the same detector replaces
// the results. The xdev extension is here for the last test, which needs a space that exists but
// cannot be located.
const std::vector<const char*> extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                             XR_EXT_PLANE_DETECTION_EXTENSION_NAME, XR_MNDX_XDEV_SPACE_EXTENSION_NAME};
// Seven names for the seven bits of the mask 0x7F, which the first test also gives as a number.
// start() takes them all by default; a test that passes fewer sees types, orientations or holes
// drop out of the results.
const json all_features = json::array({"plane_detection", "plane_holes", "semantic_ceiling", "semantic_floor",
                                        "semantic_wall", "semantic_platform", "orientation"});

// Five planes in the stage: a floor, a wall ahead, a small table, a sloped
// board with a hole and a ceiling.
const json scripted_planes = {
    {{"id", 10},
     {"pose", {{"orientation", {-0.70710678, 0, 0, 0.70710678}}}},
     {"extents", {4, 3}},
     {"orientation", "horizontal_upward"},
     {"semantic_type", "floor"}},
    {{"id", 20},
     {"pose", {{"position", {0, 1.5, -2}}}},
     {"extents", {4, 3}},
     {"orientation", "vertical"},
     {"semantic_type", "wall"}},
    {{"id", 30},
     {"pose", {{"position", {1, 0.7, -1}}, {"orientation", {-0.70710678, 0, 0, 0.70710678}}}},
     {"extents", {0.5, 0.4}},
     {"orientation", "horizontal_upward"},
     {"semantic_type", "platform"}},
    {{"id", 40},
     {"pose", {{"position", {-1, 1, -1}}, {"orientation", {-0.38268343, 0, 0, 0.92387953}}}},
     {"extents", {1, 1}},
     {"orientation", "arbitrary"},
     {"polygons",
      {{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}, {{-0.1, -0.1}, {-0.1, 0.1}, {0.1, 0.1}, {0.1, -0.1}}}}},
    {{"id", 50},
     {"pose", {{"position", {0, 2.6, 0}}, {"orientation", {0.70710678, 0, 0, 0.70710678}}}},
     {"extents", {4, 3}},
     {"orientation", "horizontal_downward"},
     {"semantic_type", "ceiling"}},
};

// start() fills this by position, so the members and its list of proc calls must keep the same
// order. The signatures differ, so a swap fails to compile instead of calling the wrong function.
struct plane_functions {
    PFN_xrCreatePlaneDetectorEXT create;
    PFN_xrDestroyPlaneDetectorEXT destroy;
    PFN_xrBeginPlaneDetectionEXT begin;
    PFN_xrGetPlaneDetectionStateEXT state;
    PFN_xrGetPlaneDetectionsEXT detections;
    PFN_xrGetPlanePolygonBufferEXT polygon;
};

// The helpers read f, stage and time, so start() has to run before them, or the test must set
// those members itself, as the last one does for the functions it needs.
class plane_detection_tests : public runtime_fixture {
   protected:
    // A running session whose system has these features (and, unless given,
    // the scripted planes, done at once).
    void start(json features = all_features, json plan = {{"pending_frames", 0}, {"planes", scripted_planes}}) {
        // The scenario has to be set before the session is started, because an instance takes the
        // scenario that is in place when it is made. The features belong to the system, while the
        // planes and the pending frames have a section of their own.
        set_scenario({{"system", {{"plane_detection", features}}}, {"plane_detection", plan}});
        // A fatal failure in here leaves start() but not the test that called it, which is why the
        // callers wrap start() in the same macro.
        ASSERT_NO_FATAL_FAILURE(start_session(extensions));
        f = {proc<PFN_xrCreatePlaneDetectorEXT>("xrCreatePlaneDetectorEXT"),
             proc<PFN_xrDestroyPlaneDetectorEXT>("xrDestroyPlaneDetectorEXT"),
             proc<PFN_xrBeginPlaneDetectionEXT>("xrBeginPlaneDetectionEXT"),
             proc<PFN_xrGetPlaneDetectionStateEXT>("xrGetPlaneDetectionStateEXT"),
             proc<PFN_xrGetPlaneDetectionsEXT>("xrGetPlaneDetectionsEXT"),
             proc<PFN_xrGetPlanePolygonBufferEXT>("xrGetPlanePolygonBufferEXT")};
        // The scripted poses are given in the stage, so locating in this space returns them
        // unchanged.
        stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
        // Leaves a frame begun. Its display time is a valid time for begins and locates, where 0
        // would be refused, and a test that wants another frame must end this one first.
        time = wait_and_begin().predictedDisplayTime;
    }

    // Asks for contours by default, since without the flag the planes report no polygons. It
    // returns a value, so it can only EXPECT: after a failed create the test goes on with a null
    // handle.
    XrPlaneDetectorEXT make_detector(XrPlaneDetectorFlagsEXT flags = XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT) {
        XrPlaneDetectorCreateInfoEXT info{.type = XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT, .flags = flags};
        XrPlaneDetectorEXT detector = XR_NULL_HANDLE;
        EXPECT_EQ(f.create(session, &info, &detector), XR_SUCCESS);
        return detector;
    }

    // Everything within ten metres of the stage's origin.
    XrPlaneDetectorBeginInfoEXT everything() const {
        // Extents are full sizes, so 20 reaches 10 to each side of the centre. What is not named
        // here is zero or null: no orientation or type filter and no least area. Each caller gets
        // its own copy to narrow or to spoil.
        return {.type = XR_TYPE_PLANE_DETECTOR_BEGIN_INFO_EXT,
                .baseSpace = stage,
                .time = time,
                .maxPlanes = 100,
                .boundingBoxPose = {{0, 0, 0, 1}, {0, 0, 0}},
                .boundingBoxExtent = {20, 20, 20}};
    }

    XrPlaneDetectionStateEXT state_of(XrPlaneDetectorEXT detector) {
        // Starts from a state that no test expects, so a call that succeeds without writing its
        // output still fails the comparison.
        XrPlaneDetectionStateEXT out = XR_PLANE_DETECTION_STATE_FATAL_EXT;
        EXPECT_EQ(f.state(detector, &out), XR_SUCCESS);
        return out;
    }

    // A begun detection, its state read until done, its planes in base.
    std::vector<XrPlaneDetectorLocationEXT> detect(XrPlaneDetectorEXT detector, const XrPlaneDetectorBeginInfoEXT& begin,
                                                   XrSpace base) {
        // Reads the state once and expects done, so this suits only scenarios with no pending
        // frames. The state call cannot be left out: the results are refused until it has reported
        // done. The planes may be asked for in another space than the one that begin places its
        // box in.
        EXPECT_EQ(f.begin(detector, &begin), XR_SUCCESS);
        EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_DONE_EXT);
        return locate(detector, base);
    }

    std::vector<XrPlaneDetectorLocationEXT> locate(XrPlaneDetectorEXT detector, XrSpace base) {
        XrPlaneDetectorGetInfoEXT info{.type = XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT, .baseSpace = base, .time = time};
        XrPlaneDetectorLocationsEXT locations{.type = XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT};
        // The first half of OpenXR's two-call idiom: with a capacity of 0 and no array, the call
        // just reports how many planes there are.
        EXPECT_EQ(f.detections(detector, &info, &locations), XR_SUCCESS);
        // Each element needs its type set before the second call, as the runtime checks it and
        // refuses the whole call otherwise.
        std::vector<XrPlaneDetectorLocationEXT> planes(locations.planeLocationCountOutput,
                                                       {.type = XR_TYPE_PLANE_DETECTOR_LOCATION_EXT});
        locations.planeLocationCapacityInput = static_cast<uint32_t>(planes.size());
        locations.planeLocations = planes.data();
        // With no planes there is nothing to fill, and a capacity of 0 would merely ask for the
        // count again.
        if (!planes.empty()) {
            EXPECT_EQ(f.detections(detector, &info, &locations), XR_SUCCESS);
        }
        return planes;
    }

    // Null until filled, so a helper used before that would call through a null pointer.
    plane_functions f{};
    XrSpace stage = XR_NULL_HANDLE;
    XrTime time = 0;
};

// Keeps the order in which the runtime returned the planes. The comparisons with expected lists
// therefore check the order, which is that of the script, as well as the set.
std::vector<uint64_t> ids_of(const std::vector<XrPlaneDetectorLocationEXT>& planes) {
    std::vector<uint64_t> ids;
    for (const auto& plane : planes) ids.push_back(plane.planeId);
    return ids;
}

TEST_F(plane_detection_tests, reports_the_scenarios_features_and_refuses_a_detector_without_them) {
    // The scenario is the whole script for one instance. The features are what the system must
    // report for it, and create is what making a detector must then return.
    struct features_case {
        const char* name;
        json scenario;
        XrPlaneDetectionCapabilityFlagsEXT features;
        XrResult create;
    };
    // The features may be scripted as names or as a number. Detection and walls, for example, give
    // 0x1 | 0x10 = 0x11. The last case shows that a detector depends on the detection bit itself:
    // the system still reports its floor bit, yet the create is refused.
    const features_case cases[] = {
        {"the default", json::object(), 0, XR_ERROR_FEATURE_UNSUPPORTED},
        {"names", {{"system", {{"plane_detection", json::array({"plane_detection", "semantic_wall"})}}}},
         XR_PLANE_DETECTION_CAPABILITY_PLANE_DETECTION_BIT_EXT | XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_WALL_BIT_EXT,
         XR_SUCCESS},
        {"a mask", {{"system", {{"plane_detection", 0x7F}}}}, 0x7F, XR_SUCCESS},
        {"classification without detection", {{"system", {{"plane_detection", json::array({"semantic_floor"})}}}},
         XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_FLOOR_BIT_EXT, XR_ERROR_FEATURE_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_scenario(c.scenario);
        ASSERT_NO_FATAL_FAILURE(create_session(extensions));
        // Filled with a value that no case expects. The default case wants 0, and a runtime that
        // skipped the chained structure would otherwise pass it with an untouched zero.
        XrSystemPlaneDetectionPropertiesEXT plane_properties{.type = XR_TYPE_SYSTEM_PLANE_DETECTION_PROPERTIES_EXT,
                                                             .supportedFeatures = 0xDEAD};
        XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES, .next = &plane_properties};
        ASSERT_EQ(xrGetSystemProperties(instance, system, &properties), XR_SUCCESS);
        EXPECT_EQ(plane_properties.supportedFeatures, c.features);
        // Fetched anew for each case, as a function pointer belongs to the instance it was asked
        // of and that instance is destroyed at the end of the loop.
        auto create = proc<PFN_xrCreatePlaneDetectorEXT>("xrCreatePlaneDetectorEXT");
        XrPlaneDetectorCreateInfoEXT info{.type = XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT};
        XrPlaneDetectorEXT detector = XR_NULL_HANDLE;
        EXPECT_EQ(create(session, &info, &detector), c.create);
        if (c.create == XR_SUCCESS) {
            EXPECT_EQ(proc<PFN_xrDestroyPlaneDetectorEXT>("xrDestroyPlaneDetectorEXT")(detector), XR_SUCCESS);
        } else {
            // A missing feature is looked up among the refusals, whereas the calls that break a
            // rule, in the tests below, are looked up among the violations.
            EXPECT_TRUE(has_refusal("feature_unsupported", c.create));
        }
        // The next case's scenario comes with the next instance.
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        // The session went with its instance, as OpenXR destroys child handles with their parent.
        // Clearing the member keeps the fixture from holding a handle that is no longer valid.
        instance = XR_NULL_HANDLE;
    }
}

TEST_F(plane_detection_tests, detection_is_pending_for_the_scripted_frames_and_a_new_begin_discards_the_results) {
    // Two pending frames instead of none, so that the states between the begin and the results can
    // be seen.
    ASSERT_NO_FATAL_FAILURE(start(all_features, {{"pending_frames", 2}, {"planes", scripted_planes}}));
    XrPlaneDetectorEXT detector = make_detector();
    XrPlaneDetectorGetInfoEXT get{.type = XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT, .baseSpace = stage, .time = time};
    XrPlaneDetectorLocationsEXT locations{.type = XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT};
    // A detector that has never begun reports none, and asking it for planes is an error of call
    // order, not an empty list.
    EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_NONE_EXT);
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_CALL_ORDER_INVALID);

    XrPlaneDetectorBeginInfoEXT begin = everything();
    ASSERT_EQ(f.begin(detector, &begin), XR_SUCCESS);
    // The detection begins inside the frame that start() left open. The first pass ends that frame
    // and begins the second, the second pass begins the third, and after these two the detection
    // is done.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_PENDING_EXT) << frame;
        EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_CALL_ORDER_INVALID) << frame;
        ASSERT_EQ(end_frame(time, {}), XR_SUCCESS);
        // The new time is needed by the next end_frame and by locate(). The begin and get
        // structures keep the first frame's time.
        time = wait_and_begin().predictedDisplayTime;
    }
    // Done, but not yet read as done: the results wait for the state call.
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_TRUE(has_violation("plane_detection_not_done", XR_ERROR_CALL_ORDER_INVALID));
    // This read is what releases the results: the same request that was refused just above is now
    // answered through locate().
    EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_DONE_EXT);
    EXPECT_EQ(locate(detector, stage).size(), 5u);

    // The same request once more. The five planes are gone as soon as it is accepted, and the two
    // pending frames count from the start again, so the state is pending although the first
    // detection was done.
    ASSERT_EQ(f.begin(detector, &begin), XR_SUCCESS);
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_PENDING_EXT);
    // Destroying a detector is accepted while its detection is still pending.
    EXPECT_EQ(f.destroy(detector), XR_SUCCESS);
}

TEST_F(plane_detection_tests, detects_the_planes_that_pass_every_filter) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The begin structure holds pointers to these arrays and no copy of them, so they are declared
    // here, where they outlive the loop that uses them.
    const XrPlaneDetectorOrientationEXT vertical[] = {XR_PLANE_DETECTOR_ORIENTATION_VERTICAL_EXT};
    const XrPlaneDetectorOrientationEXT horizontal[] = {XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT,
                                                        XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_DOWNWARD_EXT};
    const XrPlaneDetectorSemanticTypeEXT floor_and_platform[] = {XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT,
                                                                 XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT};
    const XrPlaneDetectorSemanticTypeEXT undefined[] = {XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT};
    struct filter_case {
        const char* name;
        // A plain function pointer, to which a lambda converts only if it captures nothing. The
        // arrays a case needs therefore reach it through arg.
        void (*change)(XrPlaneDetectorBeginInfoEXT&, const void* arg);
        const void* arg;
        std::vector<uint64_t> ids;
    };
    // The expected ids follow the script's order, and the limit of two planes keeps the first two.
    // The least area is inclusive and taken from the extents: the board's 1 x 1 passes a limit of
    // 1.0 although its hole takes 0.2 x 0.2 away, while the table's 0.5 x 0.4 = 0.2 does not.
    const filter_case cases[] = {
        {"no filter", [](XrPlaneDetectorBeginInfoEXT&, const void*) {}, nullptr, {10, 20, 30, 40, 50}},
        {"vertical",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             b.orientationCount = 1;
             b.orientations = static_cast<const XrPlaneDetectorOrientationEXT*>(a);
         },
         vertical, {20}},
        {"horizontal both ways",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             // The entries of one list are alternatives: the floor and the table face upward, the
             // ceiling downward, and all three pass.
             b.orientationCount = 2;
             b.orientations = static_cast<const XrPlaneDetectorOrientationEXT*>(a);
         },
         horizontal, {10, 30, 50}},
        {"floor and platform",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             b.semanticTypeCount = 2;
             b.semanticTypes = static_cast<const XrPlaneDetectorSemanticTypeEXT*>(a);
         },
         floor_and_platform, {10, 30}},
        {"undefined",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             // Undefined is a type that can be asked for like the others. The board is the one
             // plane scripted without a semantic type, so it alone matches.
             b.semanticTypeCount = 1;
             b.semanticTypes = static_cast<const XrPlaneDetectorSemanticTypeEXT*>(a);
         },
         undefined, {40}},
        {"at most two", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.maxPlanes = 2; }, nullptr, {10, 20}},
        {"at least a square metre", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.minArea = 1.0f; }, nullptr,
         {10, 20, 40, 50}},
        {"a box around the table",
         [](XrPlaneDetectorBeginInfoEXT& b, const void*) {
             // Centred on the table, the box spans 0.9 to 1.1 in x, 0.6 to 0.8 in y and -1.1 to
             // -0.9 in z, which no other plane enters.
             b.boundingBoxPose.position = {1, 0.7f, -1};
             b.boundingBoxExtent = {0.2f, 0.2f, 0.2f};
         },
         nullptr, {30}},
        {"a box that reaches into the wall",
         [](XrPlaneDetectorBeginInfoEXT& b, const void*) {
             // Half the depth is 0.55, so the box runs from -0.95 to -2.05 in z and just crosses
             // the wall at -2. Touching is enough; the plane need not lie inside the box.
             b.boundingBoxPose.position = {0, 1.5f, -1.5f};
             b.boundingBoxExtent = {0.2f, 0.2f, 1.1f};
         },
         nullptr, {20}},
        // Turned an eighth about y, the box's corner reaches the wall where
        // its unturned faces would not.
        {"a turned box whose corner touches the wall",
         [](XrPlaneDetectorBeginInfoEXT& b, const void*) {
             // Half a side is 0.3, and half the diagonal 0.3 x 1.414 = 0.424. Turned, the box
             // reaches from -1.6 to about -2.02, past the wall at -2.
             b.boundingBoxPose = {{0, 0.38268343f, 0, 0.92387953f}, {0, 1.5f, -1.6f}};
             b.boundingBoxExtent = {0.6f, 0.2f, 0.6f};
         },
         nullptr, {20}},
        {"an unturned box short of the wall",
         [](XrPlaneDetectorBeginInfoEXT& b, const void*) {
             // The same box unturned stops at -1.6 - 0.3 = -1.9, a tenth short of the wall. The
             // pair of cases fails if the box's orientation is ignored.
             b.boundingBoxPose.position = {0, 1.5f, -1.6f};
             b.boundingBoxExtent = {0.6f, 0.2f, 0.6f};
         },
         nullptr, {}},
        {"a box beyond the room",
         [](XrPlaneDetectorBeginInfoEXT& b, const void*) {
             // The box begins at a height of 9.5, far above the ceiling at 2.6. Finding nothing is
             // still a detection that is done, with an empty list.
             b.boundingBoxPose.position = {0, 10, 0};
             b.boundingBoxExtent = {1, 1, 1};
         },
         nullptr, {}},
    };
    // One detector serves all the cases, so a begin that kept earlier results would show up as
    // extra ids in a later case.
    XrPlaneDetectorEXT detector = make_detector();
    for (const auto& c : cases) {
        XrPlaneDetectorBeginInfoEXT begin = everything();
        c.change(begin, c.arg);
        EXPECT_EQ(ids_of(detect(detector, begin, stage)), c.ids) << c.name;
    }
}

TEST_F(plane_detection_tests, the_bounding_box_is_placed_in_its_base_space) {
    ASSERT_NO_FATAL_FAILURE(start());
    XrSpace local = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);  // 1.6 m above the stage
    XrPlaneDetectorEXT detector = make_detector();
    XrPlaneDetectorBeginInfoEXT begin = everything();
    begin.baseSpace = local;
    // In the stage this height is -0.9 + 1.6 = 0.7, that of the table. Read as a stage position,
    // the box would lie below the floor at 0 and find nothing.
    begin.boundingBoxPose.position = {1, -0.9f, -1};
    begin.boundingBoxExtent = {0.2f, 0.2f, 0.2f};
    // The planes are located in the stage although the box was placed in the local space: the two
    // base spaces are independent.
    EXPECT_EQ(ids_of(detect(detector, begin, stage)), std::vector<uint64_t>{30});
}

TEST_F(plane_detection_tests, locates_each_plane_in_the_base_space_with_its_polygons) {
    ASSERT_NO_FATAL_FAILURE(start());
    XrSpace local = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    XrPlaneDetectorEXT detector = make_detector();
    // The reverse of the test before: the box is placed in the stage and the planes are located in
    // the local space.
    std::vector<XrPlaneDetectorLocationEXT> planes = detect(detector, everything(), local);
    ASSERT_EQ(planes.size(), 5u);
    // Results come in the script's order, so index 2 is plane 30 and index 3, used below, is the
    // board, plane 40.
    const XrPlaneDetectorLocationEXT& table = planes[2];
    // All four location bits: orientation and position, both valid and tracked.
    EXPECT_EQ(table.locationFlags, 0xFu);
    EXPECT_NEAR(table.pose.position.x, 1.0f, 1e-5);
    EXPECT_NEAR(table.pose.position.y, 0.7f - 1.6f, 1e-5);
    EXPECT_NEAR(table.pose.position.z, -1.0f, 1e-5);
    // A quarter turn about x, as scripted. The local space is raised but not turned, so the height
    // changes and the orientation does not.
    EXPECT_NEAR(table.pose.orientation.x, -0.70710678f, 1e-5);
    EXPECT_FLOAT_EQ(table.extents.width, 0.5f);
    EXPECT_FLOAT_EQ(table.extents.height, 0.4f);
    EXPECT_EQ(table.orientation, XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT);
    EXPECT_EQ(table.semanticType, XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT);
    EXPECT_EQ(table.polygonBufferCount, 1u);
    // The outer contour and the hole count as one polygon each.
    EXPECT_EQ(planes[3].polygonBufferCount, 2u);

    // The table's contour is the rectangle of its extents; the board's hole
    // is the scripted one.
    XrPlaneDetectorPolygonBufferEXT buffer{.type = XR_TYPE_PLANE_DETECTOR_POLYGON_BUFFER_EXT};
    // The two-call idiom again: the capacity is still 0, so this call gives just the number of
    // vertices.
    ASSERT_EQ(f.polygon(detector, 30, 0, &buffer), XR_SUCCESS);
    ASSERT_EQ(buffer.vertexCountOutput, 4u);
    std::vector<XrVector2f> vertices(4);
    buffer.vertexCapacityInput = 4;
    buffer.vertices = vertices.data();
    ASSERT_EQ(f.polygon(detector, 30, 0, &buffer), XR_SUCCESS);
    // The corners lie at half the extents, 0.5 / 2 and 0.4 / 2, around the plane's own centre.
    // Vertices 0 and 2 are opposite corners, so the two together fix the whole rectangle.
    EXPECT_FLOAT_EQ(vertices[0].x, -0.25f);
    EXPECT_FLOAT_EQ(vertices[0].y, -0.2f);
    EXPECT_FLOAT_EQ(vertices[2].x, 0.25f);
    EXPECT_FLOAT_EQ(vertices[2].y, 0.2f);
    // Index 0 is the outer contour and index 1 the hole. The hole is scripted in the opposite
    // direction to the contour, and its second vertex shows that this order is kept: reversed, it
    // would be (0.1, -0.1).
    ASSERT_EQ(f.polygon(detector, 40, 1, &buffer), XR_SUCCESS);
    EXPECT_FLOAT_EQ(vertices[1].x, -0.1f);
    EXPECT_FLOAT_EQ(vertices[1].y, 0.1f);
    // A capacity that is too small but not 0 is an error, yet the needed count is written all the
    // same, so that a caller can grow its array and ask again.
    buffer.vertexCapacityInput = 3;
    EXPECT_EQ(f.polygon(detector, 40, 0, &buffer), XR_ERROR_SIZE_INSUFFICIENT);
    EXPECT_EQ(buffer.vertexCountOutput, 4u);

    // A plane list too short for the planes, and one of a wrong element type.
    XrPlaneDetectorGetInfoEXT get{.type = XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT, .baseSpace = local, .time = time};
    std::vector<XrPlaneDetectorLocationEXT> short_list(4, {.type = XR_TYPE_PLANE_DETECTOR_LOCATION_EXT});
    XrPlaneDetectorLocationsEXT locations{.type = XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT,
                                          .planeLocationCapacityInput = 4,
                                          .planeLocations = short_list.data()};
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_SIZE_INSUFFICIENT);
    EXPECT_EQ(locations.planeLocationCountOutput, 5u);
    // Five elements are enough for the planes, so the call gets past the size check and the wrong
    // element type is what stops it.
    std::vector<XrPlaneDetectorLocationEXT> wrong(5, {.type = XR_TYPE_SPACE_LOCATION});
    locations.planeLocationCapacityInput = 5;
    locations.planeLocations = wrong.data();
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("structure_type", XR_ERROR_VALIDATION_FAILURE));
}

TEST_F(plane_detection_tests, reports_only_what_the_system_classifies_and_polygons_only_for_contours) {
    // Without the orientation, holes, floor, ceiling and platform features, the same scripted
    // planes have to come back with less said about them.
    ASSERT_NO_FATAL_FAILURE(start(json::array({"plane_detection", "semantic_wall"})));
    XrPlaneDetectorEXT without_contour = make_detector(0);
    XrPlaneDetectorEXT with_contour = make_detector();
    // Both detectors see the same system and planes and differ only in the contour flag, so a
    // difference in polygon counts comes from that flag.
    for (XrPlaneDetectorEXT detector : {without_contour, with_contour}) {
        std::vector<XrPlaneDetectorLocationEXT> planes = detect(detector, everything(), stage);
        ASSERT_EQ(planes.size(), 5u);
        for (const auto& plane : planes) {
            EXPECT_EQ(plane.orientation, XR_PLANE_DETECTOR_ORIENTATION_ARBITRARY_EXT) << plane.planeId;
            EXPECT_EQ(plane.semanticType, plane.planeId == 20 ? XR_PLANE_DETECTOR_SEMANTIC_TYPE_WALL_EXT
                                                              : XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT)
                << plane.planeId;
            // Without holes in the system, the board's contour only.
            EXPECT_EQ(plane.polygonBufferCount, detector == with_contour ? 1u : 0u) << plane.planeId;
        }
    }
    // The filter works on the type that the system reports, not on the scripted one. Plane 10 is
    // scripted as a floor, but here it counts as undefined, so nothing matches.
    const XrPlaneDetectorSemanticTypeEXT floor[] = {XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT};
    XrPlaneDetectorBeginInfoEXT begin = everything();
    begin.semanticTypeCount = 1;
    begin.semanticTypes = floor;
    EXPECT_TRUE(detect(with_contour, begin, stage).empty());

    XrPlaneDetectorPolygonBufferEXT buffer{.type = XR_TYPE_PLANE_DETECTOR_POLYGON_BUFFER_EXT};
    ASSERT_NO_FATAL_FAILURE(detect(without_contour, everything(), stage));
    // The plane is among the results but has no polygons, so even index 0 is out of range.
    EXPECT_EQ(f.polygon(without_contour, 10, 0, &buffer), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("polygon_index_invalid", XR_ERROR_VALIDATION_FAILURE));
    // The floor filter left this detector with no planes, so it has to detect everything again
    // before its polygons can be asked for.
    ASSERT_NO_FATAL_FAILURE(detect(with_contour, everything(), stage));
    // The board's hole is scripted, but the system does not report holes, so index 1 does not
    // exist.
    EXPECT_EQ(f.polygon(with_contour, 40, 1, &buffer), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(f.polygon(with_contour, 30, 0, &buffer), XR_SUCCESS);
    // Plane 30 is not among the results of a detection of walls.
    const XrPlaneDetectorOrientationEXT vertical[] = {XR_PLANE_DETECTOR_ORIENTATION_VERTICAL_EXT};
    // Starts afresh, as the floor filter set above would otherwise still apply.
    begin = everything();
    begin.orientationCount = 1;
    begin.orientations = vertical;
    ASSERT_NO_FATAL_FAILURE(detect(with_contour, begin, stage));
    // The same call succeeded a moment ago: plane ids are checked against the detector's latest
    // results and not against the whole script.
    EXPECT_EQ(f.polygon(with_contour, 30, 0, &buffer), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("plane_id_invalid", XR_ERROR_VALIDATION_FAILURE));
}

TEST_F(plane_detection_tests, checks_each_begin_as_openxr_says) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Orientations run from 0 to 3 and semantic types from 0 to 4, so neither 7 nor -1 names one.
    const XrPlaneDetectorOrientationEXT no_orientation[] = {static_cast<XrPlaneDetectorOrientationEXT>(7)};
    const XrPlaneDetectorSemanticTypeEXT no_semantic_type[] = {static_cast<XrPlaneDetectorSemanticTypeEXT>(-1)};
    // The rule is the name under which the runtime must record the violation. It tells apart cases
    // that share one result code.
    struct begin_case {
        const char* name;
        void (*change)(XrPlaneDetectorBeginInfoEXT&, const void* arg);
        const void* arg;
        XrResult result;
        const char* rule;
    };
    // Each change spoils one thing in a request that is otherwise valid, so the result can come
    // from nothing else. A count set alone leaves its pointer null, and clearing w turns the
    // identity rotation into four zeros.
    const begin_case cases[] = {
        {"a wrong type", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.type = XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT; },
         nullptr, XR_ERROR_VALIDATION_FAILURE, "structure_type"},
        {"orientations null with a count", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.orientationCount = 1; },
         nullptr, XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
        {"an orientation of no value",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             b.orientationCount = 1;
             b.orientations = static_cast<const XrPlaneDetectorOrientationEXT*>(a);
         },
         no_orientation, XR_ERROR_VALIDATION_FAILURE, "enum_invalid"},
        {"semantic types null with a count", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.semanticTypeCount = 2; },
         nullptr, XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
        {"a semantic type of no value",
         [](XrPlaneDetectorBeginInfoEXT& b, const void* a) {
             b.semanticTypeCount = 1;
             b.semanticTypes = static_cast<const XrPlaneDetectorSemanticTypeEXT*>(a);
         },
         no_semantic_type, XR_ERROR_VALIDATION_FAILURE, "enum_invalid"},
        {"no planes at most", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.maxPlanes = 0; }, nullptr,
         XR_ERROR_VALIDATION_FAILURE, "max_planes_zero"},
        {"a negative extent", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.boundingBoxExtent.depth = -1; },
         nullptr, XR_ERROR_VALIDATION_FAILURE, "extent_negative"},
        {"time 0", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.time = 0; }, nullptr, XR_ERROR_TIME_INVALID,
         "time_invalid"},
        {"a zero quaternion", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.boundingBoxPose.orientation.w = 0; },
         nullptr, XR_ERROR_POSE_INVALID, "pose_invalid"},
        {"a base space of no handle", [](XrPlaneDetectorBeginInfoEXT& b, const void*) { b.baseSpace = XR_NULL_HANDLE; },
         nullptr, XR_ERROR_HANDLE_INVALID, "handle_invalid"},
    };
    // Shared by all the cases: if one begin were wrongly accepted, the state would no longer be
    // none, in that case and in those after it.
    XrPlaneDetectorEXT detector = make_detector();
    for (const auto& c : cases) {
        XrPlaneDetectorBeginInfoEXT begin = everything();
        c.change(begin, c.arg);
        EXPECT_EQ(f.begin(detector, &begin), c.result) << c.name;
        EXPECT_TRUE(has_violation(c.rule, c.result)) << c.name;
        // A refused begin starts nothing.
        EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_NONE_EXT) << c.name;
    }
    // The contour bit, 0x1, is the one flag defined for a detector, so 0x2 is unknown.
    XrPlaneDetectorCreateInfoEXT unknown_flags{.type = XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT, .flags = 0x2};
    XrPlaneDetectorEXT refused = XR_NULL_HANDLE;
    EXPECT_EQ(f.create(session, &unknown_flags, &refused), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("flags_invalid", XR_ERROR_VALIDATION_FAILURE));

    // A destroyed detector is gone: neither begun nor destroyed again.
    ASSERT_EQ(f.destroy(detector), XR_SUCCESS);
    const XrPlaneDetectorBeginInfoEXT begin = everything();
    EXPECT_EQ(f.begin(detector, &begin), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(f.destroy(detector), XR_ERROR_HANDLE_INVALID);
    // The call record keeps the handle as a number, hence the cast.
    EXPECT_EQ(calls("xrDestroyPlaneDetectorEXT").back()["planeDetector"], reinterpret_cast<uint64_t>(detector));
}

TEST_F(plane_detection_tests, refuses_a_base_space_that_cannot_be_located) {
    // Written out instead of calling start(), because it also scripts a frame whose device 7 has
    // no location flags. No planes are given, so the runtime uses its default room.
    set_scenario({{"system", {{"plane_detection", all_features}}},
                  {"plane_detection", {{"pending_frames", 0}}},
                  {"frames", {{{"xdevs", {{"devices", {{{"id", 7}, {"location_flags", 0}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session(extensions));
    XrXDevListMNDX list = XR_NULL_HANDLE;
    XrCreateXDevListInfoMNDX list_info{.type = XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX};
    ASSERT_EQ(proc<PFN_xrCreateXDevListMNDX>("xrCreateXDevListMNDX")(session, &list_info, &list), XR_SUCCESS);
    // The id must be that of the scripted device. Creating the space succeeds; it is locating it
    // that fails.
    XrCreateXDevSpaceInfoMNDX space_info{.type = XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX,
                                         .xdevList = list,
                                         .id = 7,
                                         .offset = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace lost = XR_NULL_HANDLE;
    ASSERT_EQ(proc<PFN_xrCreateXDevSpaceMNDX>("xrCreateXDevSpaceMNDX")(session, &space_info, &lost), XR_SUCCESS);
    // Only the functions this test calls are fetched. The destroy and polygon members stay null
    // and must not be used here.
    f.create = proc<PFN_xrCreatePlaneDetectorEXT>("xrCreatePlaneDetectorEXT");
    f.begin = proc<PFN_xrBeginPlaneDetectionEXT>("xrBeginPlaneDetectionEXT");
    f.state = proc<PFN_xrGetPlaneDetectionStateEXT>("xrGetPlaneDetectionStateEXT");
    f.detections = proc<PFN_xrGetPlaneDetectionsEXT>("xrGetPlaneDetectionsEXT");
    stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    time = wait_and_begin().predictedDisplayTime;
    XrPlaneDetectorEXT detector = make_detector();
    XrPlaneDetectorBeginInfoEXT begin = everything();
    begin.baseSpace = lost;
    EXPECT_EQ(f.begin(detector, &begin), XR_ERROR_SPACE_NOT_LOCATABLE_EXT);
    // By name: bookworm's headers have no name for the code.
    ASSERT_FALSE(refusals().empty());
    EXPECT_EQ(refusals().back()["refusal"], "space_not_locatable");
    EXPECT_EQ(refusals().back()["code"], "XR_ERROR_SPACE_NOT_LOCATABLE_EXT");
    // After the refusal the same detector accepts a begin with a base space that can be located.
    begin.baseSpace = stage;
    ASSERT_EQ(f.begin(detector, &begin), XR_SUCCESS);
    EXPECT_EQ(state_of(detector), XR_PLANE_DETECTION_STATE_DONE_EXT);
    // The results are ready by now, so it is the base space of the request that gets it refused.
    // The refusal does not use them up: the stage still gets all four planes below.
    XrPlaneDetectorGetInfoEXT get{.type = XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT, .baseSpace = lost, .time = time};
    XrPlaneDetectorLocationsEXT locations{.type = XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT};
    EXPECT_EQ(f.detections(detector, &get, &locations), XR_ERROR_SPACE_NOT_LOCATABLE_EXT);
    // The default room: floor, ceiling, wall and table.
    EXPECT_EQ(ids_of(locate(detector, stage)), (std::vector<uint64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace runtime_test
