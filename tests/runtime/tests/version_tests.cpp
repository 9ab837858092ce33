// Instances of OpenXR 1.0 and 1.1: the versions the runtime takes, and what
// 1.1 promoted (xrLocateSpaces, the LOCAL_FLOOR space), which an instance of
// 1.1 has and one of 1.0 only with the extension. Asked of the runtime without
// the loader (direct_runtime.h): bookworm's loader refuses 1.1 itself.
#include "direct_runtime.h"
#include "runtime_fixture.h"

#include <algorithm>

namespace runtime_test {
namespace {

using version_tests = runtime_fixture;

TEST_F(version_tests, takes_instances_of_api_1_0_and_1_1_only) {
    // Major and minor alone decide: 1.0 and 1.1 pass with any of the patch numbers tried, while
    // 1.2, 2.0 and 0.9 are refused on either side of that range.
    const std::pair<XrVersion, XrResult> cases[] = {
        {XR_MAKE_VERSION(1, 0, 0), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 0, 36), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 1, 0), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 1, 47), XR_SUCCESS},
        {XR_MAKE_VERSION(1, 2, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
        {XR_MAKE_VERSION(2, 0, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
        {XR_MAKE_VERSION(0, 9, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
    };
    for (const auto& [version, expected] : cases) {
        // Each case gets a runtime object of its own, so an instance made for one version cannot
        // affect the next.
        direct_runtime runtime;
        // A version holds the major number in its top 16 bits, the minor in the next 16 and the
        // patch in the low 32, so in hex the parts stay readable: 1.1.47 prints as 100010000002f.
        EXPECT_EQ(runtime.create_instance(version, {}), expected) << std::hex << version;
        EXPECT_EQ(runtime.instance != XR_NULL_HANDLE, expected == XR_SUCCESS) << std::hex << version;
    }
    std::vector<json> created = calls("xrCreateInstance");
    // Refused calls are recorded as well, one entry per case in table order. The size must be
    // right before entries 3 (1.1.47) and 4 (1.2.0) are picked out.
    ASSERT_EQ(created.size(), std::size(cases));
    EXPECT_EQ(created[3]["applicationInfo"]["apiVersion"], "1.1.47");
    EXPECT_EQ(created[3]["result"], "XR_SUCCESS");
    EXPECT_EQ(created[4]["applicationInfo"]["apiVersion"], "1.2.0");
    EXPECT_TRUE(has_refusal("api_version_unsupported", XR_ERROR_API_VERSION_UNSUPPORTED));
}

// One way to set up an instance, and which of the promoted things it should then have. The core
// function and its KHR twin are separate columns because having one does not bring the other.
struct promoted_case {
    const char* name;
    XrVersion api_version;
    std::vector<const char*> extensions;
    bool locate_spaces;      // xrLocateSpaces
    bool locate_spaces_khr;  // xrLocateSpacesKHR
    bool local_floor;
};

// At 1.0 an extension brings only its own part, and the KHR one brings only the KHR name. Plain
// 1.1 has the core name but not the KHR name, which still needs the extension. The last row has
// LOCAL_FLOOR from two sources.
const promoted_case promoted_cases[] = {
    {"1.0", XR_MAKE_VERSION(1, 0, 0), {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}, false, false, false},
    {"1.0 with XR_KHR_locate_spaces", XR_MAKE_VERSION(1, 0, 0),
     {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_LOCATE_SPACES_EXTENSION_NAME}, false, true, false},
    {"1.0 with XR_EXT_local_floor", XR_MAKE_VERSION(1, 0, 0),
     {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_LOCAL_FLOOR_EXTENSION_NAME}, false, false, true},
    {"1.1", XR_MAKE_VERSION(1, 1, 0), {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}, true, false, true},
    {"1.1 with both extensions", XR_MAKE_VERSION(1, 1, 0),
     {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_LOCATE_SPACES_EXTENSION_NAME, XR_EXT_LOCAL_FLOOR_EXTENSION_NAME}, true,
     true, true},
};

// Turns a yes or no from the table into the expected result. The failure is passed in because a
// missing function and a missing space type have different errors.
XrResult answer_if(bool present, XrResult missing) { return present ? XR_SUCCESS : missing; }

TEST_F(version_tests, has_what_1_1_promoted_only_at_1_1_or_with_its_extension) {
    for (const promoted_case& c : promoted_cases) {
        direct_runtime runtime;
        ASSERT_EQ(runtime.create_instance(c.api_version, c.extensions), XR_SUCCESS) << c.name;
        PFN_xrVoidFunction function = nullptr;
        EXPECT_EQ(runtime.lookup("xrLocateSpaces", &function), answer_if(c.locate_spaces, XR_ERROR_FUNCTION_UNSUPPORTED))
            << c.name;
        EXPECT_EQ(runtime.lookup("xrLocateSpacesKHR", &function),
                  answer_if(c.locate_spaces_khr, XR_ERROR_FUNCTION_UNSUPPORTED))
            << c.name;

        ASSERT_EQ(runtime.create_session(binding()), XR_SUCCESS) << c.name;
        auto enumerate = runtime.function<PFN_xrEnumerateReferenceSpaces>("xrEnumerateReferenceSpaces");
        uint32_t count = 0;
        ASSERT_EQ(enumerate(runtime.session, 0, &count, nullptr), XR_SUCCESS);
        std::vector<XrReferenceSpaceType> types(count);
        ASSERT_EQ(enumerate(runtime.session, count, &count, types.data()), XR_SUCCESS);
        std::vector<XrReferenceSpaceType> listed{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                 XR_REFERENCE_SPACE_TYPE_STAGE};
        // The runtime must list LOCAL_FLOOR between LOCAL and STAGE, and the comparison below
        // includes the order. It also catches a double entry when 1.1 and the extension both offer
        // the space.
        if (c.local_floor) listed.insert(listed.begin() + 2, XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
        EXPECT_EQ(types, listed) << c.name;
        // Creation is tried even where the space is not listed, so that enumerating and creating
        // cannot disagree.
        XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                        .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR,
                                        .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(runtime.function<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace")(runtime.session, &info, &space),
                  answer_if(c.local_floor, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED))
            << c.name;
    }
}

// A frame of an instance of 1.1 that locates its spaces with the core function.
TEST_F(version_tests, an_instance_of_1_1_locates_spaces_in_its_frames) {
    direct_runtime runtime;
    ASSERT_EQ(runtime.create_instance(XR_API_VERSION_1_1, {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}), XR_SUCCESS);
    ASSERT_EQ(runtime.create_session(binding()), XR_SUCCESS);
    // The session has to be running before xrWaitFrame is called, so this comes ahead of the
    // frame.
    ASSERT_EQ(runtime.begin_session(), XR_SUCCESS);
    auto create_space = runtime.function<PFN_xrCreateReferenceSpace>("xrCreateReferenceSpace");
    std::vector<XrSpace> spaces;
    for (XrReferenceSpaceType type :
         {XR_REFERENCE_SPACE_TYPE_STAGE, XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR, XR_REFERENCE_SPACE_TYPE_VIEW}) {
        XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                        .referenceSpaceType = type,
                                        .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
        // The handle is written straight into the vector's new last element. Its address is used
        // only within this pass, because the next push_back may move the elements.
        spaces.push_back(XR_NULL_HANDLE);
        ASSERT_EQ(create_space(runtime.session, &info, &spaces.back()), XR_SUCCESS) << type;
    }
    XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
    ASSERT_EQ(runtime.function<PFN_xrWaitFrame>("xrWaitFrame")(runtime.session, nullptr, &frame), XR_SUCCESS);
    std::vector<XrSpaceLocationData> located(2);
    XrSpaceLocations locations{.type = XR_TYPE_SPACE_LOCATIONS, .locationCount = 2, .locations = located.data()};
    // The stage, spaces[0], is the base, and the array handed over starts one element later. So
    // located[0] is LOCAL_FLOOR and located[1] is VIEW, and spaceCount must equal locationCount.
    XrSpacesLocateInfo info{.type = XR_TYPE_SPACES_LOCATE_INFO,
                            .baseSpace = spaces[0],
                            .time = frame.predictedDisplayTime,
                            .spaceCount = 2,
                            .spaces = spaces.data() + 1};
    ASSERT_EQ(runtime.function<PFN_xrLocateSpaces>("xrLocateSpaces")(runtime.session, &info, &locations), XR_SUCCESS);
    // LOCAL_FLOOR lies under LOCAL (0, 1.6, 0), on the floor of the stage; the head stands in LOCAL.
    EXPECT_FLOAT_EQ(located[0].pose.position.y, 0.0f);
    // LOCAL is 1.6 above the stage and the head adds nothing to that, so the view comes out at 1.6
    // while the floor space comes out at 0.
    EXPECT_FLOAT_EQ(located[1].pose.position.y, 1.6f);
    EXPECT_EQ(located[0].locationFlags, 0xFu);
    std::vector<json> calls_made = calls("xrLocateSpaces");
    ASSERT_EQ(calls_made.size(), 1u);
    // One call locates both spaces, so there is a single record with one set of flags for each
    // space, in the order they were passed.
    EXPECT_EQ(calls_made[0]["locationFlags"], json({0xF, 0xF}));
    // The message is evaluated only when the check fails, which is when the list has a first
    // element; front() on an empty one would be undefined.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
}

}  // namespace
}  // namespace runtime_test
