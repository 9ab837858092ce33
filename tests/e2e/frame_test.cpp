// Frames as the scripted runtime sees them: the order of a frame's calls,
// the two layers and their fields, frames without layers, and the failures
// that end the loop, stop a step, or are only reported.
#include "harness.h"
#include "loop_support.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace loop_e2e;

// The calls that make up a frame's road through the runtime, the input
// read for each hand included (and the kinds of action state that no hand
// has, so that reading one shows).
const std::vector<std::string> frame_functions = {
    "xrWaitFrame", "xrLocateViews", "xrSyncActions",
    // each hand's reads
    "xrGetActionStatePose", "xrLocateSpace", "xrGetActionStateFloat", "xrGetActionStateBoolean",
    "xrGetActionStateVector2f", "xrApplyHapticFeedback", "xrLocateHandJointsEXT",
    "xrBeginFrame", "xrAcquireSwapchainImage", "xrWaitSwapchainImage", "xrReleaseSwapchainImage", "xrEndFrame"};

// One frame's calls, from its xrWaitFrame to the next frame's.
using frame_calls = std::vector<json>;

// Splits the logged calls into frames by the number framed_calls gives each entry, keeping only
// the functions in frame_functions. Element f of the result is frame f and the log's order is kept
// within it, so the tests can read a frame's first call with front() and its last with back().
std::vector<frame_calls> calls_by_frame(const e2e::run_result& result)
{
    std::vector<frame_calls> frames;
    for (e2e::framed_call& entry : e2e::framed_calls(result)) {
        const std::string function = entry.call["call"];
        // The test for a negative frame has to come before the cast below: -1 cast to size_t and
        // raised by one is 0, which would empty the vector and leave back() without an element.
        if (entry.frame < 0 || std::find(frame_functions.begin(), frame_functions.end(), function) == frame_functions.end())
            continue;
        // Frame 2 makes the size 3, and a frame without any kept call stays as an empty element.
        // The call goes into the last element, so this relies on frame numbers that never fall: a
        // lower number would shrink the vector and lose the frames after it.
        frames.resize(static_cast<size_t>(entry.frame) + 1);
        frames.back().push_back(std::move(entry.call));
    }
    return frames;
}

// Any value other than the two hand paths, null included, comes back as its JSON text, so an
// unexpected path shows up in the failing comparison instead of passing for a hand.
std::string hand_of(const json& path)
{
    return path == "/user/hand/left" ? "left" : path == "/user/hand/right" ? "right" : path.dump();
}

// "xrAcquireSwapchainImage 4" for a call on the swapchain made fifth,
// "xrGetActionStateFloat grabobjectfloat left" for a hand's action,
// "xrLocateSpace aim right" for a hand's action space.
std::vector<std::string> call_names(const e2e::run_result& result, const frame_calls& calls,
                                    const std::map<json, int>& creation_index)
{
    // A logged xrLocateSpace is matched to its action through the space's handle, so the names are
    // first collected from the xrCreateActionSpace calls of the whole run.
    std::map<json, std::string> action_spaces;
    for (const json& space : result.calls("xrCreateActionSpace"))
        action_spaces[space["handle"]] = std::string(space["action"]) + " " + hand_of(space["subactionPath"]);
    std::vector<std::string> names;
    for (const json& call : calls) {
        std::string name = call["call"];
        // A call logged without a swapchain keeps its bare name. For one that has it, at() throws
        // if the handle is not in creation_index, so the map must come from the same run.
        if (call.contains("swapchain"))
            name += " " + std::to_string(creation_index.at(call["swapchain"]));
        if (call.contains("action"))
            name += " " + std::string(call["action"]) + " " + hand_of(call["subactionPath"]);
        // A space that no xrCreateActionSpace call returned is written as its raw handle, which
        // matches none of the expected names and so shows in the comparison.
        if (call["call"] == "xrLocateSpace")
            name += " " + (action_spaces.contains(call["space"]) ? action_spaces.at(call["space"]) : call["space"].dump());
        if (call.contains("hand"))
            name += " " + std::string(call["hand"]);
        names.push_back(name);
    }
    return names;
}

// One hand's reads in a frame: its poses (located while active), its
// values, its pulse (while the grab is pressed) and its joints.
std::vector<std::string> hand_reads(const std::string& hand, bool poses_active, bool pulse)
{
    // The order here is the order the tests demand. With poses_active false and pulse true the
    // list has six entries: two pose states, two floats, the pulse and the joints. Active poses
    // add one xrLocateSpace directly after each pose state, which makes eight.
    std::vector<std::string> reads;
    for (const char* pose : {"handpose", "aim"}) {
        reads.push_back(std::string("xrGetActionStatePose ") + pose + " " + hand);
        if (poses_active)
            reads.push_back(std::string("xrLocateSpace ") + pose + " " + hand);
    }
    reads.push_back("xrGetActionStateFloat grabobjectfloat " + hand);
    reads.push_back("xrGetActionStateFloat accelerate " + hand);
    if (pulse)
        reads.push_back("xrApplyHapticFeedback haptic " + hand);
    reads.push_back("xrLocateHandJointsEXT " + hand);
    return reads;
}

// The start of every frame: wait, views, and the input of both hands, all
// before the frame is begun.
std::vector<std::string> frame_start(std::vector<std::string> left, std::vector<std::string> right)
{
    std::vector<std::string> names = {"xrWaitFrame", "xrLocateViews", "xrSyncActions"};
    // The left hand's reads come as one block before the right hand's, so a runtime log with the
    // two hands interleaved would not match.
    names.insert(names.end(), left.begin(), left.end());
    names.insert(names.end(), right.begin(), right.end());
    names.push_back("xrBeginFrame");
    return names;
}

// Swapchain handle -> creation index (colour 0 and 1, depth 2 and 3, quad 4
// with depth in use).
std::map<json, int> swapchain_indices(const e2e::run_result& result)
{
    // Keyed by handle, so two creations that returned the same handle would share one entry. The
    // tests' checks on the size of this map therefore also show that the handles differ.
    std::map<json, int> indices;
    for (const json& call : result.calls("xrCreateSwapchain"))
        indices[call["handle"]] = call["creationIndex"];
    return indices;
}

// Handles in the order of the logged creations, the reverse lookup of swapchain_indices: with
// depth in use, handles[2 + i] is the depth swapchain of view i and handles[4] the quad's.
std::vector<json> swapchain_handles(const e2e::run_result& result)
{
    std::vector<json> handles;
    for (const json& call : result.calls("xrCreateSwapchain"))
        handles.push_back(call["handle"]);
    return handles;
}

// The first reference space created is taken as the one that layers must refer to. With none
// created the result is a null value, so that no element of an empty vector is read.
json play_space(const e2e::run_result& result)
{
    std::vector<json> spaces = result.calls("xrCreateReferenceSpace");
    return spaces.empty() ? json() : spaces[0]["handle"];
}

// The orientation is a quaternion in the order x, y, z, w, and the default is the identity, which
// means no turn.
json pose(std::array<double, 3> position, std::array<double, 4> orientation = {0, 0, 0, 1})
{
    return {{"position", position}, {"orientation", orientation}};
}

// Head positions that differ in every frame, so that each frame's views
// can be told apart.
json moving_head(int frames)
{
    // Starts as an explicit array, so that zero frames would give an empty list and not null.
    // Frame 3, for example, has its head at x = 0.3 and y = 1.6.
    json entries = json::array();
    for (int f = 0; f < frames; f++)
        entries.push_back({{"frame", f}, {"head", pose({0.1 * f, 1.6, 0.0})}});
    return entries;
}

std::vector<double> position_of(const json& view)
{
    return view["pose"]["position"].get<std::vector<double>>();
}

// Compares number by number with a tolerance, because the poses and angles pass through OpenXR's
// 32-bit floats and a decimal such as 0.7 does not come back as the same double.
void expect_near(const json& actual, std::vector<double> expected, const std::string& what)
{
    std::vector<double> values = actual.get<std::vector<double>>();
    // Keeps the loop from reading past the end of expected. A failed ASSERT returns from this
    // helper only, so the calling test is marked as failed but carries on with its next check.
    ASSERT_EQ(values.size(), expected.size()) << what;
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_NEAR(values[i], expected[i], 1e-6) << what << " [" << i << "]";
}

TEST(Frames, EachFrameWaitsLocatesReadsTheInputBeginsAcquiresReleasesAndEnds)
{
    json pose = {{"pose", {{"position", {0.0, 1.0, -0.5}}}}};
    struct input_case {
        const char* what;
        json actions;
        std::vector<std::string> left;
        std::vector<std::string> right;
    };
    const input_case cases[] = {
        // Every input call of a frame: both hands' poses active and located,
        // the right grab pressed.
        {"poses and the right grab",
         {{"handpose", {{"left", pose}, {"right", pose}}},
          {"aim", {{"left", pose}, {"right", pose}}},
          {"grabobjectfloat", {{"right", {{"value", 0.9}}}}}},
         hand_reads("left", true, false),
         hand_reads("right", true, true)},
        // Each hand's pulse follows its own values, before its joints.
        {"both grabs",
         {{"grabobjectfloat", {{"left", {{"value", 0.9}}}, {"right", {{"value", 0.8}}}}}},
         hand_reads("left", false, true),
         hand_reads("right", false, true)},
    };
    const std::vector<std::string> images = {
        // colour and depth of view 0, then of view 1
        "xrAcquireSwapchainImage 0", "xrWaitSwapchainImage 0", "xrAcquireSwapchainImage 2", "xrWaitSwapchainImage 2",
        "xrAcquireSwapchainImage 1", "xrWaitSwapchainImage 1", "xrAcquireSwapchainImage 3", "xrWaitSwapchainImage 3",
        "xrReleaseSwapchainImage 0", "xrReleaseSwapchainImage 2", "xrReleaseSwapchainImage 1",
        "xrReleaseSwapchainImage 3",
        // the quad image
        "xrAcquireSwapchainImage 4", "xrWaitSwapchainImage 4", "xrReleaseSwapchainImage 4", "xrEndFrame"};
    for (const input_case& c : cases) {
        e2e::run_result result = e2e::run({.scenario = short_session(3, {{"frames", {{{"actions", c.actions}}}}})});
        EXPECT_EQ(result.exit_status, 0) << c.what << result.describe();
        std::map<json, int> indices = swapchain_indices(result);
        ASSERT_EQ(indices.size(), 5u) << c.what << result.describe();
        std::vector<frame_calls> frames = calls_by_frame(result);
        ASSERT_EQ(frames.size(), 3u) << c.what << result.describe();
        std::vector<std::string> expected = frame_start(c.left, c.right);
        expected.insert(expected.end(), images.begin(), images.end());
        // Frame 0 runs before the session is focused (its states follow
        // the first frame): every input is inactive, nothing is located or pulsed.
        std::vector<std::string> unfocused = frame_start(hand_reads("left", false, false), hand_reads("right", false, false));
        unfocused.insert(unfocused.end(), images.begin(), images.end());
        for (size_t f = 0; f < frames.size(); f++) {
            const std::string what = std::string(c.what) + ", frame " + std::to_string(f);
            EXPECT_EQ(call_names(result, frames[f], indices), f == 0 ? unfocused : expected) << what;
            // Everything is located and submitted at the predicted display time.
            const json& wait = frames[f].front();
            EXPECT_EQ(frames[f][1]["displayTime"], wait["predictedDisplayTime"]) << what;
            EXPECT_EQ(frames[f][1]["viewConfigurationType"], "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO");
            EXPECT_EQ(frames[f].back()["displayTime"], wait["predictedDisplayTime"]) << what;
            EXPECT_EQ(frames[f].back()["environmentBlendMode"], "XR_ENVIRONMENT_BLEND_MODE_OPAQUE");
            // Waited with the 100 ms time-out.
            for (const json& call : frames[f]) {
                if (call["call"] == "xrWaitSwapchainImage") {
                    EXPECT_EQ(call["timeout"], 100000000) << call.dump();
                }
            }
        }
        EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
    }
}

// Gives the two views different sizes, poses and fields of view, so that mixing up the views or
// using a default value shows in the submitted layers.
TEST(Frames, ProjectionAndQuadLayersCarryTheirFields)
{
    json views = {{{"recommended_width", 40}, {"recommended_height", 30}},
                  {{"recommended_width", 36}, {"recommended_height", 28}}};
    // Scripted eyes with their own poses and fields of view.
    json eyes = {{{"pose", pose({-0.03, 1.5, 0.2}, {0, 0.38268343, 0, 0.92387953})}, {"fov", {-0.8, 0.7, 0.6, -0.75}}},
                 {{"pose", pose({0.04, 1.55, 0.1})}, {"fov", {-0.7, 0.8, 0.65, -0.7}}}};
    e2e::run_result result =
        e2e::run({.scenario = short_session(2, {{"views", views}, {"frames", {{{"from", 1}, {"views", eyes}}}}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<json> handles = swapchain_handles(result);
    ASSERT_EQ(handles.size(), 5u) << result.describe();
    std::vector<json> ends = result.calls("xrEndFrame");
    ASSERT_EQ(ends.size(), 2u) << result.describe();
    // The scripted eyes apply from frame 1 on, so the second xrEndFrame is the one to look at.
    const json& end = ends[1];
    EXPECT_EQ(end["layerCount"], 2);
    ASSERT_EQ(end["layers"].size(), 2u) << end.dump();

    const json& projection = end["layers"][0];
    EXPECT_EQ(projection["type"], "XR_TYPE_COMPOSITION_LAYER_PROJECTION");
    EXPECT_EQ(projection["layerFlags"], 2);  // XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT
    EXPECT_EQ(projection["space"], play_space(result));
    EXPECT_EQ(projection["viewCount"], 2);
    ASSERT_EQ(projection["views"].size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        const json& view = projection["views"][i];
        std::string what = "view " + std::to_string(i);
        // The submitted rectangle must cover the view's own recommended size: 40 by 30 for view 0
        // and 36 by 28 for view 1.
        json extent = {{"width", views[i]["recommended_width"]}, {"height", views[i]["recommended_height"]}};
        json image = {{"swapchain", handles[i]},
                      {"imageRect", {{"offset", {{"x", 0}, {"y", 0}}}, {"extent", extent}}},
                      {"imageArrayIndex", 0}};
        EXPECT_EQ(view["subImage"], image) << what;
        expect_near(view["pose"]["position"], eyes[i]["pose"]["position"].get<std::vector<double>>(), what);
        expect_near(view["pose"]["orientation"], eyes[i]["pose"]["orientation"].get<std::vector<double>>(), what);
        // The script lists the angles as left, right, up, down, so the logged fields are put in
        // that order for the comparison. View 0 expects -0.8, 0.7, 0.6 and -0.75.
        std::vector<double> fov = eyes[i]["fov"].get<std::vector<double>>();
        expect_near(json{view["fov"]["angleLeft"], view["fov"]["angleRight"], view["fov"]["angleUp"],
                         view["fov"]["angleDown"]},
                    fov, what);
        // Depth is in use: each view carries its depth swapchain and the
        // renderer's near and far planes.
        const json& depth = view["depthInfo"];
        // Checked with ASSERT because the fields read below exist only if depthInfo is an object;
        // a view without depth has null here.
        ASSERT_TRUE(depth.is_object()) << what << view.dump();
        // The depth image must have the same rectangle and array index as the colour image, so
        // only the swapchain is replaced: index 2 for view 0 and index 3 for view 1.
        json depth_image = image;
        depth_image["swapchain"] = handles[2 + i];
        EXPECT_EQ(depth["subImage"], depth_image) << what;
        EXPECT_EQ(depth["minDepth"], 0.0);
        EXPECT_EQ(depth["maxDepth"], 1.0);
        // 0.01 has no exact 32-bit float form, hence the tolerance, while 0, 1 and 100 are exact
        // and can be compared directly.
        EXPECT_NEAR(depth["nearZ"].get<double>(), 0.01, 1e-7);
        EXPECT_EQ(depth["farZ"], 100.0);
    }

    const json& quad = end["layers"][1];
    EXPECT_EQ(quad["type"], "XR_TYPE_COMPOSITION_LAYER_QUAD");
    EXPECT_EQ(quad["layerFlags"], 2);
    EXPECT_EQ(quad["space"], play_space(result));
    EXPECT_EQ(quad["eyeVisibility"], "XR_EYE_VISIBILITY_BOTH");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(quad["subImage"], (json{{"swapchain", handles[4]},
                                      {"imageRect", {{"offset", {{"x", 0}, {"y", 0}}},
                                                     {"extent", {{"width", 320}, {"height", 240}}}}},
                                      {"imageArrayIndex", 0}}));
    EXPECT_EQ(quad["pose"]["orientation"], json({0.0, 0.0, 0.0, 1.0}));
    expect_near(quad["pose"]["position"], {1.5, 0.7, -1.5}, "quad position");
    // The quad has the proportions of its image, 240 / 320 = 0.75, so the picture is not
    // stretched.
    EXPECT_EQ(quad["size"], (json{{"width", 1.0}, {"height", 0.75}}));
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

// Turns depth off by scripting an extension list without a depth extension, then checks both the
// calls of every frame and the submitted views.
TEST(Frames, WithoutDepthViewsCarryNoDepthAndNoDepthImageIsTouched)
{
    json extensions = {{{"name", "XR_KHR_opengl_enable"}, {"version", 10}}, {{"name", "XR_EXT_hand_tracking"}, {"version", 4}}};
    e2e::run_result result = e2e::run({.scenario = short_session(3, {{"extensions", extensions}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::map<json, int> indices = swapchain_indices(result);
    // Without the two depth swapchains the quad is created third, so its index in the expected
    // calls below is 2 and not 4.
    ASSERT_EQ(indices.size(), 3u) << result.describe();
    std::vector<frame_calls> frames = calls_by_frame(result);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t f = 0; f < frames.size(); f++) {
        // No input is scripted here, so neither hand has an active pose to locate or a pressed
        // grab that would pulse.
        std::vector<std::string> expected = frame_start(hand_reads("left", false, false), hand_reads("right", false, false));
        for (const char* call : {"xrAcquireSwapchainImage 0", "xrWaitSwapchainImage 0", "xrAcquireSwapchainImage 1",
                                 "xrWaitSwapchainImage 1", "xrReleaseSwapchainImage 0", "xrReleaseSwapchainImage 1",
                                 "xrAcquireSwapchainImage 2", "xrWaitSwapchainImage 2", "xrReleaseSwapchainImage 2",
                                 "xrEndFrame"})
            expected.push_back(call);
        EXPECT_EQ(call_names(result, frames[f], indices), expected) << "frame " << f;
        const json& layers = frames[f].back()["layers"];
        ASSERT_EQ(layers.size(), 2u);
        for (const json& view : layers[0]["views"])
            EXPECT_TRUE(view["depthInfo"].is_null()) << view.dump();
    }
}

TEST(Frames, InvalidOrientationEndsFramesWithoutLayersAndSaysSoEachTime)
{
    // Frames 1 and 2 have no valid flags at all; frame 3 has every flag
    // but orientation-valid; frame 4 only orientation-valid.
    json frames = {{{"from", 1}, {"to", 2}, {"view_state_flags", 0}},
                   {{"frame", 3}, {"view_state_flags", 14}},
                   {{"frame", 4}, {"view_state_flags", 1}}};
    e2e::run_result result = e2e::run({.scenario = short_session(5, {{"frames", frames}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<json> ends = result.calls("xrEndFrame");
    ASSERT_EQ(ends.size(), 5u) << result.describe();
    const std::vector<int> layer_counts = {2, 0, 0, 0, 2};
    for (size_t f = 0; f < ends.size(); f++) {
        EXPECT_EQ(ends[f]["layerCount"], layer_counts[f]) << "frame " << f;
        EXPECT_EQ(ends[f]["result"], "XR_SUCCESS") << "frame " << f;
    }
    const std::string invalid = "Not submitting layers because orientation is invalid";
    std::vector<std::string> expected = session_start_lines();
    for (const std::string& line : {invalid, invalid, invalid})
        expected.push_back(line);
    for (const std::string& line : session_end_lines())
        expected.push_back(line);
    EXPECT_TRUE(e2e::lines_match(loop_lines(result), expected));
    // The images are rendered and released all the same.
    EXPECT_EQ(call_count(result, "xrReleaseSwapchainImage"), 5u * 5u);
}

// The fault text names a function, the number of its call counted over the whole run, and the
// result to return. The head moves in every frame, so a pose kept from the frame before can be
// told from a fresh one.
TEST(Frames, ColourReleaseFailureForViewZeroKeepsLastPosesAndStillSubmitsBothLayers)
{
    // Five releases per frame: the eleventh is view 0's colour image of frame 2.
    e2e::run_result result = e2e::run({.scenario = short_session(4, {{"frames", moving_head(4)}}),
                                       .fault = "xrReleaseSwapchainImage@11=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"failed to release swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}));
    std::vector<frame_calls> frames = calls_by_frame(result);
    ASSERT_EQ(frames.size(), 4u) << result.describe();
    // The releasing stops for the views; the quad's image is still released.
    size_t releases = 0;
    for (const json& call : frames[2])
        releases += call["call"] == "xrReleaseSwapchainImage" ? 1 : 0;
    // The two are the failed release of view 0's colour image and the quad's release; the other
    // three view images of this frame are not released.
    EXPECT_EQ(releases, 2u);

    std::vector<json> ends = result.calls("xrEndFrame");
    ASSERT_EQ(ends.size(), 4u);
    for (size_t f = 0; f < ends.size(); f++)
        EXPECT_EQ(ends[f]["layerCount"], 2) << "frame " << f;
    // Frame 2 submits frame 1's poses for both views; frame 3 its own again.
    for (size_t i = 0; i < 2; i++) {
        // Each eye sits 0.0315 to one side of the head. In frame 1 the head is at x = 0.1, so view
        // 0 is expected at 0.0685 and view 1 at 0.1315.
        double eye = i == 0 ? -0.0315 : 0.0315;
        const json& frame1 = ends[1]["layers"][0]["views"][i];
        const json& frame2 = ends[2]["layers"][0]["views"][i];
        const json& frame3 = ends[3]["layers"][0]["views"][i];
        EXPECT_NEAR(position_of(frame1)[0], 0.1 + eye, 1e-6) << i;
        // Compared exactly, since the same pose must be submitted again. Frame 2's own views would
        // be centred on x = 0.2 instead of 0.1.
        EXPECT_EQ(frame2["pose"], frame1["pose"]) << i;
        EXPECT_NEAR(position_of(frame3)[0], 0.3 + eye, 1e-6) << i;
    }
}

// There are five acquisitions per frame, so frame 0 makes numbers 1 to 5, number 6 is view 0's
// colour image in frame 1, and number 7 is the one that fails.
TEST(Frames, ViewImageAcquireFailureStopsAcquiringAndTheFrameGoesOn)
{
    // Frame 1's second acquisition is view 0's depth image.
    e2e::run_result result = e2e::run({.scenario = short_session(3), .fault = "xrAcquireSwapchainImage@7=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]"}));
    std::map<json, int> indices = swapchain_indices(result);
    std::vector<frame_calls> frames = calls_by_frame(result);
    ASSERT_EQ(frames.size(), 3u) << result.describe();
    std::vector<std::string> acquired;
    // Matching by prefix also catches the failed call, whose name has no index after it.
    for (const std::string& name : call_names(result, frames[1], indices)) {
        if (name.starts_with("xrAcquireSwapchainImage"))
            acquired.push_back(name);
    }
    // View 1 is not acquired; the quad is. (The faulted call is logged
    // without its swapchain.)
    EXPECT_EQ(acquired, (std::vector<std::string>{"xrAcquireSwapchainImage 0", "xrAcquireSwapchainImage",
                                                  "xrAcquireSwapchainImage 4"}));
    EXPECT_EQ(frames[1].back()["call"], "xrEndFrame");
    // All three frames are ended, the one with the failed acquisition included.
    EXPECT_EQ(call_count(result, "xrEndFrame"), 3u);
}

TEST(Frames, ImageWaitTimeOutsPrintTheirLineEachTimeAndRetry)
{
    // Three time-outs on view 0's colour image in frame 1, two on the quad's in frame 2.
    json timeouts = {{{"count", 3}, {"swapchain", 0}, {"frame", 1}}, {{"count", 2}, {"swapchain", 4}, {"frame", 2}}};
    e2e::run_result result = e2e::run({.scenario = short_session(4, {{"image_wait_timeouts", timeouts}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    const std::string timed_out = "xrWaitSwapchainImage timed out after 100.000000 ms";
    std::vector<std::string> expected = session_start_lines();
    expected.insert(expected.end(), 5, timed_out);
    for (const std::string& line : session_end_lines())
        expected.push_back(line);
    EXPECT_TRUE(e2e::lines_match(loop_lines(result), expected));
    std::map<json, int> indices = swapchain_indices(result);
    std::vector<frame_calls> frames = calls_by_frame(result);
    ASSERT_EQ(frames.size(), 4u);
    auto waits_on = [&](const frame_calls& calls, int swapchain) {
        std::vector<std::string> results;
        for (const json& call : calls) {
            if (call["call"] == "xrWaitSwapchainImage" && indices.at(call["swapchain"]) == swapchain)
                results.push_back(call["result"]);
        }
        return results;
    };
    EXPECT_EQ(waits_on(frames[1], 0), (std::vector<std::string>{"XR_TIMEOUT_EXPIRED", "XR_TIMEOUT_EXPIRED",
                                                                "XR_TIMEOUT_EXPIRED", "XR_SUCCESS"}));
    EXPECT_EQ(waits_on(frames[2], 4),
              (std::vector<std::string>{"XR_TIMEOUT_EXPIRED", "XR_TIMEOUT_EXPIRED", "XR_SUCCESS"}));
    for (const json& end : result.calls("xrEndFrame"))
        EXPECT_EQ(end["layerCount"], 2);
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

// Failures inside a frame: the ones that end the loop through the cleanup,
// leaving that frame unfinished.
TEST(Frames, FailuresThatEndTheLoop)
{
    // The field line is the message expected just before the final "Cleaned up!", and ended_frames
    // counts only the xrEndFrame calls that succeeded.
    struct failure_case {
        const char* fault;
        const char* line;
        size_t ended_frames;
        const char* last_call;  // the frame's last call
    };
    // Calls made once per frame reach their third call in frame 2, so two frames have ended by
    // then. The image calls come five to a frame, so their tenth falls in frame 1 and only frame 0
    // has ended.
    const std::vector<failure_case> cases = {
        {"xrWaitFrame@3=XR_ERROR_RUNTIME_FAILURE", "xrWaitFrame() was not successful, exiting... [XR_ERROR_RUNTIME_FAILURE]",
         2, "xrWaitFrame"},
        {"xrLocateViews@3=XR_ERROR_RUNTIME_FAILURE", "Could not locate views [XR_ERROR_RUNTIME_FAILURE]", 2,
         "xrLocateViews"},
        {"xrBeginFrame@3=XR_ERROR_SESSION_LOST", "failed to begin frame! [XR_ERROR_SESSION_LOST]", 2, "xrBeginFrame"},
        {"xrEndFrame@3=XR_ERROR_LAYER_INVALID", "failed to end frame! [XR_ERROR_LAYER_INVALID]", 2, "xrEndFrame"},
        // The quad image of frame 1: the fifth acquisition, wait and release.
        {"xrAcquireSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE",
         "failed to acquire swapchain image! [XR_ERROR_RUNTIME_FAILURE]", 1, "xrAcquireSwapchainImage"},
        {"xrWaitSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE", "failed to wait for swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
         1, "xrWaitSwapchainImage"},
        {"xrReleaseSwapchainImage@10=XR_ERROR_RUNTIME_FAILURE", "failed to release swapchain image! [XR_ERROR_RUNTIME_FAILURE]",
         1, "xrReleaseSwapchainImage"},
    };
    for (const failure_case& c : cases) {
        // Six frames are more than any case reaches, so it is the failure that ends the loop and
        // not the end of the script.
        e2e::run_result result = e2e::run({.scenario = short_session(6), .fault = c.fault});
        // Even after such a failure the program is expected to leave with status 0, so the case is
        // recognised by its output and calls.
        EXPECT_EQ(result.exit_status, 0) << c.fault << result.describe();
        std::vector<std::string> lines = result.out_lines();
        // Makes sure that the second to last line exists before it is read.
        ASSERT_GE(lines.size(), 2u) << c.fault;
        EXPECT_EQ(lines.end()[-2], c.line) << c.fault;
        EXPECT_EQ(lines.back(), "Cleaned up!") << c.fault;
        // Counted by result because a failed xrEndFrame is logged as well: in the xrEndFrame@3
        // case there are three calls, of which two succeeded.
        size_t ended = 0;
        for (const json& end : result.calls("xrEndFrame"))
            ended += end["result"] == "XR_SUCCESS" ? 1 : 0;
        EXPECT_EQ(ended, c.ended_frames) << c.fault;
        std::vector<frame_calls> frames = calls_by_frame(result);
        ASSERT_FALSE(frames.empty()) << c.fault;
        // The calls made by the cleanup are not in frame_functions, so the last kept call is the
        // one that failed. An xrWaitFrame that fails still opens a frame of its own here, with
        // that single call in it.
        EXPECT_EQ(frames.back().back()["call"], c.last_call) << c.fault;
        // Shows that the cleanup is carried through, and that it runs once.
        EXPECT_EQ(call_count(result, "xrDestroyInstance"), 1u) << c.fault;
    }
}

// Failures that are only reported: the frame goes on and is ended.
TEST(Frames, FailuresThatOnlyReport)
{
    // Actions are synchronised once per frame, so the second call belongs to frame 1.
    e2e::run_result result = e2e::run({.scenario = short_session(3), .fault = "xrSyncActions@2=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out, {"failed to sync actions! [XR_ERROR_RUNTIME_FAILURE]"}));
    std::vector<json> ends = result.calls("xrEndFrame");
    ASSERT_EQ(ends.size(), 3u) << result.describe();
    // Checked for every frame, so the one whose input could not be synchronised must submit both
    // layers too.
    for (const json& end : ends)
        EXPECT_EQ(end["layerCount"], 2);
}

}  // namespace
