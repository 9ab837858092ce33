// Instance-level functions through the loader: extensions and their
// functions, result strings, paths, systems and view configurations.
#include "runtime_fixture.h"
#include "loader.h"

#include <cstring>

namespace runtime_test {
namespace {

using instance_tests = runtime_fixture;

// Checks the runtime's instance-level answers as an application gets them through the loader,
// under the default scenario or one set by the test. A scenario is set before the call whose
// answer it shapes, then an instance or system is made, and the test compares results, outputs and
// log entries. The log matters because one result code can have several causes, which has_refusal
// and has_violation tell apart by name. This helper asks for the count, fetches that many typed
// records and turns each into a text such as "XR_KHR_opengl_enable v10", so the list tests can
// compare names, versions and order at once.
std::vector<std::string> enumerate_extension_names() {
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrExtensionProperties> properties(count, {XR_TYPE_EXTENSION_PROPERTIES});
    EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, properties.data()), XR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& p : properties) names.push_back(p.extensionName + std::string(" v") + std::to_string(p.extensionVersion));
    return names;
}

// The loader adds XR_EXT_debug_utils, which it implements itself, after the
// runtime's list.
TEST_F(instance_tests, offers_every_extension_of_a_plain_headset_by_default) {
    // The comparison covers the whole list, so a changed version, a new extension or another order
    // fails here. The last line comes from a helper and not from a literal, because the loader
    // decides it.
    EXPECT_EQ(enumerate_extension_names(),
              (std::vector<std::string>{"XR_KHR_binding_modification v1", "XR_KHR_composition_layer_cylinder v4",
                                        "XR_KHR_composition_layer_depth v6", "XR_KHR_convert_timespec_time v1",
                                        "XR_KHR_locate_spaces v1", "XR_KHR_opengl_enable v10",
                                        "XR_KHR_visibility_mask v2", "XR_KHR_vulkan_enable v8",
                                        "XR_KHR_vulkan_enable2 v2", "XR_EXT_dpad_binding v1",
                                        "XR_EXT_eye_gaze_interaction v2", "XR_EXT_hand_interaction v1",
                                        "XR_EXT_hand_tracking v4", "XR_EXT_local_floor v1",
                                        "XR_EXT_plane_detection v2", "XR_EXT_user_presence v1",
                                        "XR_FB_display_refresh_rate v1", "XR_MNDX_xdev_space v1", e2e::loader_debug_utils_line()}));
}

// The graphics APIs a scenario offers decide which enabling extensions the default list has.
TEST_F(instance_tests, offers_the_enabling_extensions_of_the_scenario_graphics_apis) {
    // The extensions of the two APIs are kept apart because they go into different places of the
    // expected list: OpenGL before the visibility mask, Vulkan after it.
    struct offer_case {
        std::vector<std::string> apis;
        std::vector<std::string> opengl_extensions;
        std::vector<std::string> vulkan_extensions;
    };
    // The default list has both APIs, so these cases cover each API alone and none at all. The
    // empty list is given to the runtime as such, which is not the same as leaving the key out.
    const offer_case cases[] = {
        {{"opengl"}, {"XR_KHR_opengl_enable v10"}, {}},
        {{"vulkan"}, {}, {"XR_KHR_vulkan_enable v8", "XR_KHR_vulkan_enable2 v2"}},
        {{}, {}, {}},
    };
    for (const offer_case& c : cases) {
        // No instance is made in this loop. Each enumeration has to pick up the scenario set just
        // before it, so nothing may be carried over from the case before.
        set_scenario({{"graphics_apis", c.apis}});
        std::vector<std::string> expected{"XR_KHR_binding_modification v1", "XR_KHR_composition_layer_cylinder v4",
                                          "XR_KHR_composition_layer_depth v6", "XR_KHR_convert_timespec_time v1",
                                          "XR_KHR_locate_spaces v1"};
        expected.insert(expected.end(), c.opengl_extensions.begin(), c.opengl_extensions.end());
        expected.push_back("XR_KHR_visibility_mask v2");
        expected.insert(expected.end(), c.vulkan_extensions.begin(), c.vulkan_extensions.end());
        expected.insert(expected.end(), {"XR_EXT_dpad_binding v1", "XR_EXT_eye_gaze_interaction v2",
                                         "XR_EXT_hand_interaction v1", "XR_EXT_hand_tracking v4", "XR_EXT_local_floor v1",
                                         "XR_EXT_plane_detection v2", "XR_EXT_user_presence v1",
                                         "XR_FB_display_refresh_rate v1", "XR_MNDX_xdev_space v1",
                                         e2e::loader_debug_utils_line()});
        EXPECT_EQ(enumerate_extension_names(), expected) << c.apis.size() << " APIs";
    }
}

TEST_F(instance_tests, offers_the_scenario_extensions_in_order_with_duplicates) {
    // Hand tracking is named twice with versions 2 and 7, around OpenGL. Both entries must come
    // back in place, so the runtime may neither sort nor merge what a scenario lists.
    set_scenario({{"extensions",
                   {{{"name", "XR_EXT_hand_tracking"}, {"version", 2}},
                    {{"name", "XR_KHR_opengl_enable"}, {"version", 9}},
                    {{"name", "XR_EXT_hand_tracking"}, {"version", 7}}}}});
    EXPECT_EQ(enumerate_extension_names(), (std::vector<std::string>{"XR_EXT_hand_tracking v2", "XR_KHR_opengl_enable v9",
                                                                     "XR_EXT_hand_tracking v7", e2e::loader_debug_utils_line()}));
}

// The loader answers extension enumerations from its own copy; the runtime's
// two-call checks show on enumerations that reach it.
TEST_F(instance_tests, enumerations_follow_the_two_call_idiom) {
    ASSERT_NO_FATAL_FAILURE(create_system());
    uint32_t count = 0;
    ASSERT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count,
                                                nullptr),
              XR_SUCCESS);
    ASSERT_EQ(count, 2u);
    std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
    uint32_t written = 0;
    // One element is offered where two are needed. The call fails but still writes the needed
    // count of 2, so that the caller can size its buffer and try again.
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1,
                                                &written, views.data()),
              XR_ERROR_SIZE_INSUFFICIENT);
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(has_refusal("capacity_insufficient", XR_ERROR_SIZE_INSUFFICIENT));
    // The count pointer is not optional, even when the buffer is large enough. The log files this
    // as a violation by the caller, while the short buffer above is only a refusal.
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                                nullptr, views.data()),
              XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("null_pointer", XR_ERROR_VALIDATION_FAILURE));

    // The count is still 2 from the view query, so the array has two records although only one is
    // offered. One is too few for the default list, and here the loader itself refuses.
    std::vector<XrExtensionProperties> properties(count, {XR_TYPE_EXTENSION_PROPERTIES});
    EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 1, &written, properties.data()), XR_ERROR_SIZE_INSUFFICIENT);
}

TEST_F(instance_tests, count_answers_replace_only_the_count_query) {
    // The answer is set for one function by name, and the number is far above the two views that
    // exist.
    set_scenario({{"count_answers", {{"xrEnumerateViewConfigurationViews", 70000}}}});
    ASSERT_NO_FATAL_FAILURE(create_system());
    // Uses EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and
    // this lambda returns the count.
    auto views_reported = [&](uint32_t capacity, XrViewConfigurationView* views) {
        uint32_t reported = 0;
        EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                    capacity, &reported, views),
                  XR_SUCCESS);
        return reported;
    };
    EXPECT_EQ(views_reported(0, nullptr), 70000u);
    std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
    // With a capacity of 2 the call must succeed and report 2. If the false 70000 applied here
    // too, the count would not match what was written.
    EXPECT_EQ(views_reported(2, views.data()), 2u) << "the filling call answers from the list";
    uint32_t configurations = 0;
    ASSERT_EQ(xrEnumerateViewConfigurations(instance, system, 0, &configurations, nullptr), XR_SUCCESS);
    EXPECT_EQ(configurations, 1u) << "other functions keep their counts";
}

TEST_F(instance_tests, refuses_extensions_it_does_not_offer) {
    set_scenario({{"extensions", {"XR_KHR_opengl_enable"}}});
    // One extension is on offer and the other is not. A single missing name refuses the whole
    // instance, and the handle must stay null.
    EXPECT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_HAND_TRACKING_EXTENSION_NAME}),
              XR_ERROR_EXTENSION_NOT_PRESENT);
    EXPECT_EQ(instance, XR_NULL_HANDLE);
}

TEST_F(instance_tests, logs_the_application_info_and_enabled_extensions) {
    ASSERT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_HAND_TRACKING_EXTENSION_NAME}), XR_SUCCESS);
    auto created = calls("xrCreateInstance");
    ASSERT_EQ(created.size(), 1u);
    // The values expected here are those that the fixture's create_instance puts into its create
    // info, so a change there has to be followed here.
    EXPECT_EQ(created[0]["applicationInfo"]["applicationName"], "runtime_tests");
    EXPECT_EQ(created[0]["applicationInfo"]["applicationVersion"], 7);
    EXPECT_EQ(created[0]["applicationInfo"]["engineName"], "gtest");
    // The log holds the API version as dotted text and not as the packed number, while the
    // application version stays a plain number.
    EXPECT_EQ(created[0]["applicationInfo"]["apiVersion"], "1.0.36");
    // The enabled extensions are logged in the order in which the application passed them.
    EXPECT_EQ(created[0]["enabledExtensions"], json({"XR_KHR_opengl_enable", "XR_EXT_hand_tracking"}));
    EXPECT_EQ(created[0]["result"], "XR_SUCCESS");
}

TEST_F(instance_tests, reports_its_name_and_version_from_the_scenario) {
    set_scenario({{"runtime", {{"name", "SteamVR/OpenXR"}, {"version", "2.5.17"}}}});
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
    ASSERT_EQ(xrGetInstanceProperties(instance, &properties), XR_SUCCESS);
    EXPECT_STREQ(properties.runtimeName, "SteamVR/OpenXR");
    // The scenario gives the version as text, "2.5.17", and the runtime must split it into the
    // three parts that the packed number holds.
    EXPECT_EQ(properties.runtimeVersion, XR_MAKE_VERSION(2, 5, 17));
}

// Ties a function name to the extension that must be enabled before the function can be resolved.
struct extension_function {
    const char* function;
    const char* extension;
};

// Two tests share this table, one with only OpenGL enabled and one with all the extensions named
// here. Each extension must therefore be in the default offer, or the instance of the second test
// cannot be made.
const extension_function extension_functions[] = {
    {"xrGetOpenGLGraphicsRequirementsKHR", XR_KHR_OPENGL_ENABLE_EXTENSION_NAME},
    {"xrCreateHandTrackerEXT", XR_EXT_HAND_TRACKING_EXTENSION_NAME},
    {"xrLocateHandJointsEXT", XR_EXT_HAND_TRACKING_EXTENSION_NAME},
    {"xrEnumerateDisplayRefreshRatesFB", XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME},
    {"xrRequestDisplayRefreshRateFB", XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME},
    {"xrCreateXDevListMNDX", XR_MNDX_XDEV_SPACE_EXTENSION_NAME},
    {"xrCreateXDevSpaceMNDX", XR_MNDX_XDEV_SPACE_EXTENSION_NAME},
    {"xrCreatePlaneDetectorEXT", XR_EXT_PLANE_DETECTION_EXTENSION_NAME},
    {"xrGetPlanePolygonBufferEXT", XR_EXT_PLANE_DETECTION_EXTENSION_NAME},
    {"xrLocateSpacesKHR", XR_KHR_LOCATE_SPACES_EXTENSION_NAME},
    {"xrConvertTimespecTimeToTimeKHR", XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME},
    {"xrConvertTimeToTimespecTimeKHR", XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME},
    {"xrGetVisibilityMaskKHR", XR_KHR_VISIBILITY_MASK_EXTENSION_NAME},
};

TEST_F(instance_tests, resolves_extension_functions_only_when_the_extension_is_enabled) {
    ASSERT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}), XR_SUCCESS);
    for (const auto& f : extension_functions) {
        // Starts as null for every entry, so a pointer from an earlier lookup cannot pass for this
        // one.
        PFN_xrVoidFunction function = nullptr;
        // The expected result follows from the table: only functions of the one enabled extension
        // resolve. The names are compared by content, since equal string literals need not share
        // an address.
        XrResult expected = std::strcmp(f.extension, XR_KHR_OPENGL_ENABLE_EXTENSION_NAME) == 0
                                ? XR_SUCCESS
                                : XR_ERROR_FUNCTION_UNSUPPORTED;
        EXPECT_EQ(xrGetInstanceProcAddr(instance, f.function, &function), expected) << f.function;
        // The pointer must agree with the result, so a refused lookup may not leave an address
        // behind.
        EXPECT_EQ(function != nullptr, expected == XR_SUCCESS) << f.function;
    }
}

TEST_F(instance_tests, resolves_every_function_of_the_extensions_it_offers) {
    std::vector<const char*> all;
    for (const auto& f : extension_functions) {
        // Several functions belong to one extension, so a name is added only once: the 13
        // functions of the table come down to 8 extensions. The pointers refer to string literals
        // and stay valid for the call.
        if (std::find_if(all.begin(), all.end(), [&](const char* e) { return std::strcmp(e, f.extension) == 0; }) ==
            all.end()) {
            all.push_back(f.extension);
        }
    }
    ASSERT_EQ(create_instance(all), XR_SUCCESS);
    for (const auto& f : extension_functions) {
        PFN_xrVoidFunction function = nullptr;
        EXPECT_EQ(xrGetInstanceProcAddr(instance, f.function, &function), XR_SUCCESS) << f.function;
        EXPECT_NE(function, nullptr) << f.function;
    }
}

TEST_F(instance_tests, answers_unknown_and_withheld_functions_with_function_unsupported) {
    // Withholds one function of an extension that is offered and enabled, as opposed to a name
    // that does not exist at all.
    set_scenario({{"unresolvable_functions", {"xrCreateXDevListMNDX"}}});
    ASSERT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_MNDX_XDEV_SPACE_EXTENSION_NAME}), XR_SUCCESS);
    PFN_xrVoidFunction function = nullptr;
    EXPECT_EQ(xrGetInstanceProcAddr(instance, "xrNoSuchFunctionEXT", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(xrGetInstanceProcAddr(instance, "xrCreateXDevListMNDX", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(function, nullptr);
    // Another function of the same extension still resolves, so the withholding works by function
    // and not by extension.
    EXPECT_EQ(xrGetInstanceProcAddr(instance, "xrEnumerateXDevsMNDX", &function), XR_SUCCESS);
}

TEST_F(instance_tests, names_known_and_unknown_results) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    // The last two values have no name. The sign decides their text: -123456 is a failure because
    // negative results are errors, and 77 is a success.
    const std::pair<XrResult, const char*> cases[] = {
        {XR_SUCCESS, "XR_SUCCESS"},
        {XR_TIMEOUT_EXPIRED, "XR_TIMEOUT_EXPIRED"},
        {XR_ERROR_GRAPHICS_DEVICE_INVALID, "XR_ERROR_GRAPHICS_DEVICE_INVALID"},
        {XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB, "XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB"},
        {static_cast<XrResult>(-123456), "XR_UNKNOWN_FAILURE_-123456"},
        {static_cast<XrResult>(77), "XR_UNKNOWN_SUCCESS_77"},
    };
    for (const auto& [value, name] : cases) {
        char buffer[XR_MAX_RESULT_STRING_SIZE];
        ASSERT_EQ(xrResultToString(instance, value, buffer), XR_SUCCESS);
        EXPECT_STREQ(buffer, name);
    }
    // Structure types follow the same pattern, but an unknown one has no success or failure in its
    // name, just its number.
    char buffer[XR_MAX_STRUCTURE_NAME_SIZE];
    ASSERT_EQ(xrStructureTypeToString(instance, XR_TYPE_FRAME_END_INFO, buffer), XR_SUCCESS);
    EXPECT_STREQ(buffer, "XR_TYPE_FRAME_END_INFO");
    ASSERT_EQ(xrStructureTypeToString(instance, static_cast<XrStructureType>(99999), buffer), XR_SUCCESS);
    EXPECT_STREQ(buffer, "XR_UNKNOWN_STRUCTURE_TYPE_99999");
}

TEST_F(instance_tests, refuses_instance_create_infos_the_specification_forbids) {
    XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                              .applicationInfo = {.applicationName = "x", .apiVersion = XR_MAKE_VERSION(1, 0, 0)}};
    // One field is spoiled at a time and put right before the next, so each result can have only
    // one cause. The steps must keep this order, because each one repairs the field of the step
    // before.
    info.type = XR_TYPE_SESSION_CREATE_INFO;
    EXPECT_EQ(xrCreateInstance(&info, &instance), XR_ERROR_VALIDATION_FAILURE);
    info.type = XR_TYPE_INSTANCE_CREATE_INFO;
    // The name has a single character, so overwriting it with a terminator makes the name empty.
    info.applicationInfo.applicationName[0] = '\0';
    EXPECT_EQ(xrCreateInstance(&info, &instance), XR_ERROR_NAME_INVALID);
    info.applicationInfo.applicationName[0] = 'x';
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(2, 0, 0);
    EXPECT_EQ(xrCreateInstance(&info, &instance), XR_ERROR_API_VERSION_UNSUPPORTED);
    // None of the three refused calls may have written a handle.
    EXPECT_EQ(instance, XR_NULL_HANDLE);
}

// A string and whether it is a well-formed OpenXR path; the expected result and the expected null
// or non-null path both follow from the flag.
struct path_case {
    const char* text;
    bool valid;
};
// The valid entries cover the allowed characters: lower case letters, digits, dash, underscore and
// dot. Each invalid one breaks one rule: no leading slash, a trailing slash, an empty part, a
// capital letter, a space, a part made only of dots, the bare slash and the empty string.
const path_case path_cases[] = {
    {"/user/hand/left", true},
    {"/interaction_profiles/khr/simple_controller", true},
    {"/user/hand/left/input/select/click", true},
    {"/a-b_c.d/9", true},
    {"user/hand/left", false},
    {"/user/hand/left/", false},
    {"/user//hand", false},
    {"/user/Hand", false},
    {"/user/hand left", false},
    {"/user/..", false},
    {"/", false},
    {"", false},
};

TEST_F(instance_tests, turns_only_well_formed_strings_into_paths) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    for (const auto& c : path_cases) {
        XrPath path = XR_NULL_PATH;
        XrResult result = xrStringToPath(instance, c.text, &path);
        EXPECT_EQ(result, c.valid ? XR_SUCCESS : XR_ERROR_PATH_FORMAT_INVALID) << "\"" << c.text << "\"";
        // The path starts as null, so this also shows that a refused string leaves no path behind.
        EXPECT_EQ(path != XR_NULL_PATH, c.valid) << c.text;
    }
    EXPECT_TRUE(has_violation("path_format_invalid", XR_ERROR_PATH_FORMAT_INVALID));
}

TEST_F(instance_tests, paths_round_trip_and_unknown_paths_are_invalid) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrPath left = XR_NULL_PATH, again = XR_NULL_PATH;
    ASSERT_EQ(xrStringToPath(instance, "/user/hand/left", &left), XR_SUCCESS);
    ASSERT_EQ(xrStringToPath(instance, "/user/hand/left", &again), XR_SUCCESS);
    // A path stands for its string within an instance, so asking twice must give the same value;
    // applications compare paths as numbers.
    EXPECT_EQ(left, again);
    uint32_t count = 0;
    ASSERT_EQ(xrPathToString(instance, left, 0, &count, nullptr), XR_SUCCESS);
    // The count includes the terminator: the text has 15 characters, which makes 16. This is why a
    // buffer of 4 is refused next and one of 64 is enough.
    EXPECT_EQ(count, 16u);
    char small[4];
    EXPECT_EQ(xrPathToString(instance, left, sizeof small, &count, small), XR_ERROR_SIZE_INSUFFICIENT);
    char text[64];
    ASSERT_EQ(xrPathToString(instance, left, sizeof text, &count, text), XR_SUCCESS);
    EXPECT_STREQ(text, "/user/hand/left");
    // A number 1000 above the path just made was not handed out in this test and must be refused,
    // as must the null path, even though the buffer is large enough.
    EXPECT_EQ(xrPathToString(instance, left + 1000, sizeof text, &count, text), XR_ERROR_PATH_INVALID);
    EXPECT_EQ(xrPathToString(instance, XR_NULL_PATH, sizeof text, &count, text), XR_ERROR_PATH_INVALID);
}

// The value is kept as a 64-bit integer, so the table can hold numbers that are no form factor and
// a failure message can print them; the cast is made at the call.
struct form_factor_case {
    int64_t form_factor;
    XrResult expected;
};

TEST_F(instance_tests, gets_the_system_only_for_an_offered_form_factor) {
    // Form factor 2 is in both lists: the system supports it, but it cannot be had at the moment.
    // That gives another error than a form factor missing from the offer.
    set_scenario({{"system", {{"id", 42}, {"form_factors", {1, 2}}, {"unavailable_form_factors", {2}}}}});
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    const form_factor_case cases[] = {{XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY, XR_SUCCESS},
                                      {XR_FORM_FACTOR_HANDHELD_DISPLAY, XR_ERROR_FORM_FACTOR_UNAVAILABLE},
                                      {1000012345, XR_ERROR_FORM_FACTOR_UNSUPPORTED},
                                      {0, XR_ERROR_FORM_FACTOR_UNSUPPORTED},
                                      {7, XR_ERROR_FORM_FACTOR_UNSUPPORTED},
                                      {0x7FFFFFFF, XR_ERROR_FORM_FACTOR_UNSUPPORTED}};
    for (const auto& c : cases) {
        XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = static_cast<XrFormFactor>(c.form_factor)};
        XrSystemId id = XR_NULL_SYSTEM_ID;
        EXPECT_EQ(xrGetSystem(instance, &get, &id), c.expected) << c.form_factor;
        // The identifier 42 comes from the scenario. After any error it must still be the null
        // system it was set to.
        EXPECT_EQ(id, c.expected == XR_SUCCESS ? 42u : XR_NULL_SYSTEM_ID) << c.form_factor;
    }
    // The unsupported values share one result code, and only the log separates them: some are
    // refused as not on offer, others are a violation because the value is no valid enumerant.
    // Both sorts must have occurred.
    EXPECT_TRUE(has_refusal("form_factor_unsupported", XR_ERROR_FORM_FACTOR_UNSUPPORTED));
    EXPECT_TRUE(has_violation("enum_invalid", XR_ERROR_FORM_FACTOR_UNSUPPORTED));
}

TEST_F(instance_tests, fills_system_properties_and_the_chained_extension_records) {
    // The values differ from one another, so a mix-up such as width for height would show. Hand
    // tracking is switched off although its extension is enabled below: the extension and the
    // ability of the system are separate things.
    set_scenario({{"system",
                   {{"name", "Test HMD"}, {"vendor_id", 1234}, {"max_layer_count", 3}, {"max_swapchain_width", 2000},
                    {"max_swapchain_height", 1000}, {"position_tracking", false}, {"hand_tracking", false},
                    {"xdev_space", true}}}});
    ASSERT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_HAND_TRACKING_EXTENSION_NAME,
                               XR_MNDX_XDEV_SPACE_EXTENSION_NAME}),
              XR_SUCCESS);
    XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    // Starts as true, so the false expected later proves that the runtime wrote the record and did
    // not just pass it over.
    XrSystemHandTrackingPropertiesEXT hands{.type = XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT, .supportsHandTracking = true};
    XrSystemXDevSpacePropertiesMNDX xdev{.type = XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX, .next = &hands};
    // The chain runs from the properties through the xdev record to the hand tracking record, so
    // the runtime must walk past the first link to fill the second.
    XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES, .next = &xdev};
    ASSERT_EQ(xrGetSystemProperties(instance, system, &properties), XR_SUCCESS);
    EXPECT_STREQ(properties.systemName, "Test HMD");
    EXPECT_EQ(properties.vendorId, 1234u);
    EXPECT_EQ(properties.graphicsProperties.maxLayerCount, 3u);
    EXPECT_EQ(properties.graphicsProperties.maxSwapchainImageWidth, 2000u);
    EXPECT_EQ(properties.graphicsProperties.maxSwapchainImageHeight, 1000u);
    // The scenario turned off position tracking alone, and orientation tracking must not go with
    // it.
    EXPECT_TRUE(properties.trackingProperties.orientationTracking);
    EXPECT_FALSE(properties.trackingProperties.positionTracking);
    EXPECT_FALSE(hands.supportsHandTracking);
    EXPECT_TRUE(xdev.supportsXDevSpace);
    // Any identifier other than the one handed out is invalid, even a neighbouring one.
    EXPECT_EQ(xrGetSystemProperties(instance, system + 1, &properties), XR_ERROR_SYSTEM_INVALID);
}

TEST_F(instance_tests, leaves_records_of_extensions_not_enabled_untouched) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    XrSystemHandTrackingPropertiesEXT hands{.type = XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT};
    XrSystemProperties properties{.type = XR_TYPE_SYSTEM_PROPERTIES, .next = &hands};
    ASSERT_EQ(xrGetSystemProperties(instance, system, &properties), XR_SUCCESS);
    // The record was zeroed at its start and must still say false, because the instance was made
    // without the hand tracking extension.
    EXPECT_FALSE(hands.supportsHandTracking);
    // The call itself succeeds, so the violation is logged together with XR_SUCCESS. The log is
    // the only place where the application's mistake can be seen.
    EXPECT_TRUE(has_violation("extension_not_enabled", XR_SUCCESS));
}

TEST_F(instance_tests, offers_the_scenario_view_configurations_views_and_blend_modes) {
    // The gaps in this scenario matter as much as its values. Mono names neither views nor blend
    // modes, the second stereo view names no height, and the blend modes at the top level serve
    // configurations without their own.
    set_scenario({{"view_configurations",
                   {{{"type", "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO"}, {"fov_mutable", false}},
                    {{"type", "XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO"},
                     {"views", {{{"recommended_width", 100}, {"recommended_height", 50}},
                                {{"recommended_width", 120}, {"recommended_samples", 2}}}},
                     {"blend_modes", {2, 1}}}}},
                  {"blend_modes", {3}}});
    ASSERT_NO_FATAL_FAILURE(create_system());
    uint32_t count = 0;
    ASSERT_EQ(xrEnumerateViewConfigurations(instance, system, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrViewConfigurationType> types(count);
    ASSERT_EQ(xrEnumerateViewConfigurations(instance, system, count, &count, types.data()), XR_SUCCESS);
    // The order of the scenario is kept, with mono ahead of stereo.
    EXPECT_EQ(types, (std::vector<XrViewConfigurationType>{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO,
                                                           XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO}));
    XrViewConfigurationProperties properties{.type = XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    ASSERT_EQ(xrGetViewConfigurationProperties(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, &properties),
              XR_SUCCESS);
    EXPECT_FALSE(properties.fovMutable);

    std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
    ASSERT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count,
                                                views.data()),
              XR_SUCCESS);
    EXPECT_EQ(views[0].recommendedImageRectWidth, 100u);
    EXPECT_EQ(views[0].recommendedImageRectHeight, 50u);
    EXPECT_EQ(views[1].recommendedImageRectWidth, 120u);
    // The scenario gives this view a width of 120 but no height, so the 240 is filled in by the
    // runtime. The first view's height of 50 must not carry over.
    EXPECT_EQ(views[1].recommendedImageRectHeight, 240u);
    EXPECT_EQ(views[1].recommendedSwapchainSampleCount, 2u);
    ASSERT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0, &count,
                                                nullptr),
              XR_SUCCESS);
    // Mono lists no views in the scenario and still reports one.
    EXPECT_EQ(count, 1u);

    // Runs the two calls for one configuration: the first gets the count, the second passes it
    // both as capacity and as output. The checks are non-fatal because the lambda returns a value.
    auto blend_modes = [&](XrViewConfigurationType type) {
        uint32_t n = 0;
        EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance, system, type, 0, &n, nullptr), XR_SUCCESS);
        std::vector<XrEnvironmentBlendMode> modes(n);
        EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance, system, type, n, &n, modes.data()), XR_SUCCESS);
        return modes;
    };
    // Stereo's own list of 2 and 1 must come back in that order, additive before opaque; an
    // application may take the order as a preference.
    EXPECT_EQ(blend_modes(XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO),
              (std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_ADDITIVE, XR_ENVIRONMENT_BLEND_MODE_OPAQUE}));
    // Mono has no list of its own and falls back to the top-level one, whose single entry 3 is
    // alpha blend.
    EXPECT_EQ(blend_modes(XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO),
              (std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND}));
}

TEST_F(instance_tests, refuses_view_configurations_it_does_not_offer) {
    ASSERT_NO_FATAL_FAILURE(create_system());
    uint32_t count = 0;
    XrViewConfigurationProperties properties{.type = XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    // Mono is a valid type that the default system does not offer, so the answer is that it is
    // unsupported. The quad type below gets the same answer.
    EXPECT_EQ(xrGetViewConfigurationProperties(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, &properties),
              XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO, 0,
                                                &count, nullptr),
              XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
    // Zero is no view configuration type at all, which makes the call invalid rather than
    // unsupported.
    EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance, system, static_cast<XrViewConfigurationType>(0), 0, &count,
                                               nullptr),
              XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_refusal("view_configuration_unsupported", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED));
    // The array is large enough but its records carry the type of another structure. The runtime
    // has to check the type of output records before it fills them.
    std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW});
    EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2, &count,
                                                views.data()),
              XR_ERROR_VALIDATION_FAILURE);
}

TEST_F(instance_tests, refuses_handles_that_are_not_live) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    // The handle value is made up and belongs to no object. Going through a 64-bit integer suits
    // both forms that OpenXR gives its handles, a pointer or a 64-bit number.
    XrInstance bogus = reinterpret_cast<XrInstance>(uint64_t{0xdead});
    XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
    EXPECT_EQ(xrGetInstanceProperties(bogus, &properties), XR_ERROR_HANDLE_INVALID);
    XrSession no_session = reinterpret_cast<XrSession>(uint64_t{0xbeef});
    // The begin info is null as well, yet the invalid handle must be what is reported, so the
    // handle has to be checked before the other arguments.
    EXPECT_EQ(xrBeginSession(no_session, nullptr), XR_ERROR_HANDLE_INVALID);
    EXPECT_TRUE(has_violation("handle_invalid", XR_ERROR_HANDLE_INVALID));
}

TEST_F(instance_tests, queues_no_event_before_a_session_exists) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    // An empty queue is not an error: the result is a success code of its own, so polling loops
    // must compare with XR_SUCCESS to stop.
    EXPECT_EQ(xrPollEvent(instance, &event), XR_EVENT_UNAVAILABLE);
    // Puts an event's type into the buffer, as a delivered event would. The next poll must refuse
    // it, so applications have to reset the type before each poll.
    event.type = XR_TYPE_EVENT_DATA_EVENTS_LOST;
    EXPECT_EQ(xrPollEvent(instance, &event), XR_ERROR_VALIDATION_FAILURE);
}

}  // namespace
}  // namespace runtime_test
