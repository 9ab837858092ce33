// Every OpenXR function the scripted runtime implements, with the extension
// that provides it. The implementations are named rt_<function>.
#pragma once

#include "xr/openxr_compat.h"

#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace scripted {

// The order is the contract: an enumerator's value is its index in extension_names, so a new one
// needs its name at the same position there. For example, khr_opengl_enable is 2 and its name is
// the third entry.
enum class extension : uint8_t {
    core,
    core_1_1,  // no extension: what an instance of API 1.1 has
    khr_opengl_enable,
    khr_vulkan_enable,
    // Unlike khr_vulkan_enable, whose functions report which Vulkan extensions the application
    // must enable itself, this one has the application create its VkInstance and VkDevice through
    // the runtime. The two share no function, so each has its own rows in the table below.
    khr_vulkan_enable2,
    // Has no row in the function table: the extension adds a structure chained to a projection
    // view, so enabling it makes no further function available.
    khr_composition_layer_depth,
    khr_composition_layer_cylinder,
    ext_hand_tracking,
    fb_display_refresh_rate,
    mndx_xdev_space,
    ext_plane_detection,
    ext_hand_interaction,
    ext_user_presence,
    khr_convert_timespec_time,
    // Covers only the KHR-suffixed name. The table lists xrLocateSpaces under core_1_1 and
    // xrLocateSpacesKHR here, so the two have separate ids and run_call counts them separately.
    khr_locate_spaces,
    khr_visibility_mask,
    ext_local_floor,
    khr_binding_modification,
    ext_dpad_binding,
    ext_eye_gaze_interaction,
    // Extensions whose interaction profiles and paths OpenXR 1.1 promoted;
    // the runtime offers them only when the scenario lists them.
    ext_hp_mixed_reality_controller,
    ext_samsung_odyssey_controller,
    htc_vive_cosmos_controller_interaction,
    htc_vive_focus3_controller_interaction,
    ml_ml2_controller_interaction,
    bd_controller_interaction,
    khr_maintenance1,
    // Must stay last: its value is the number of enumerators before it, 27 here, and it is not an
    // extension itself.
    count
};

// Indexed by the extension enumerators. The first two entries only hold the places of core and
// core_1_1; without them every later name would be off by two.
constexpr std::string_view extension_names[] = {
    "",
    "",
    XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
    XR_KHR_VULKAN_ENABLE_EXTENSION_NAME,
    XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME,
    XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME,
    XR_KHR_COMPOSITION_LAYER_CYLINDER_EXTENSION_NAME,
    XR_EXT_HAND_TRACKING_EXTENSION_NAME,
    XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME,
    XR_MNDX_XDEV_SPACE_EXTENSION_NAME,
    XR_EXT_PLANE_DETECTION_EXTENSION_NAME,
    XR_EXT_HAND_INTERACTION_EXTENSION_NAME,
    XR_EXT_USER_PRESENCE_EXTENSION_NAME,
    XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME,
    XR_KHR_LOCATE_SPACES_EXTENSION_NAME,
    XR_KHR_VISIBILITY_MASK_EXTENSION_NAME,
    XR_EXT_LOCAL_FLOOR_EXTENSION_NAME,
    XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME,
    XR_EXT_DPAD_BINDING_EXTENSION_NAME,
    XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME,
    // By their names: OpenXR 1.0.20's headers lack some of them.
    "XR_EXT_hp_mixed_reality_controller",
    "XR_EXT_samsung_odyssey_controller",
    "XR_HTC_vive_cosmos_controller_interaction",
    "XR_HTC_vive_focus3_controller_interaction",
    "XR_ML_ml2_controller_interaction",
    "XR_BD_controller_interaction",
    "XR_KHR_maintenance1",
};
// The array takes its length from its initializers, so a name left out or added on one side alone
// stops the build. Only the lengths are compared: two swapped names would still compile and give
// both extensions the wrong name.
static_assert(std::size(extension_names) == static_cast<size_t>(extension::count));

// One row per function, expanded below into the ids and the declarations, so the two cannot drift
// apart. The first column is pasted onto PFN_ and rt_, so it must be the exact API spelling; the
// second must be an enumerator of extension. Lines are joined before comments are removed, so a //
// comment inside the table would swallow every row after it.
#define SCRIPTED_RUNTIME_FUNCTIONS(X)                            \
    X(xrGetInstanceProcAddr, core)                               \
    X(xrEnumerateApiLayerProperties, core)                       \
    X(xrEnumerateInstanceExtensionProperties, core)              \
    X(xrCreateInstance, core)                                    \
    X(xrDestroyInstance, core)                                   \
    X(xrGetInstanceProperties, core)                             \
    X(xrPollEvent, core)                                         \
    X(xrResultToString, core)                                    \
    X(xrStructureTypeToString, core)                             \
    X(xrGetSystem, core)                                         \
    X(xrGetSystemProperties, core)                               \
    X(xrEnumerateEnvironmentBlendModes, core)                    \
    X(xrCreateSession, core)                                     \
    X(xrDestroySession, core)                                    \
    X(xrEnumerateReferenceSpaces, core)                          \
    X(xrCreateReferenceSpace, core)                              \
    X(xrGetReferenceSpaceBoundsRect, core)                       \
    X(xrCreateActionSpace, core)                                 \
    X(xrLocateSpace, core)                                       \
    X(xrDestroySpace, core)                                      \
    X(xrEnumerateViewConfigurations, core)                       \
    X(xrGetViewConfigurationProperties, core)                    \
    X(xrEnumerateViewConfigurationViews, core)                   \
    X(xrEnumerateSwapchainFormats, core)                         \
    X(xrCreateSwapchain, core)                                   \
    X(xrDestroySwapchain, core)                                  \
    X(xrEnumerateSwapchainImages, core)                          \
    X(xrAcquireSwapchainImage, core)                             \
    X(xrWaitSwapchainImage, core)                                \
    X(xrReleaseSwapchainImage, core)                             \
    X(xrBeginSession, core)                                      \
    X(xrEndSession, core)                                        \
    X(xrRequestExitSession, core)                                \
    X(xrWaitFrame, core)                                         \
    X(xrBeginFrame, core)                                        \
    X(xrEndFrame, core)                                          \
    X(xrLocateViews, core)                                       \
    X(xrStringToPath, core)                                      \
    X(xrPathToString, core)                                      \
    X(xrCreateActionSet, core)                                   \
    X(xrDestroyActionSet, core)                                  \
    X(xrCreateAction, core)                                      \
    X(xrDestroyAction, core)                                     \
    X(xrSuggestInteractionProfileBindings, core)                 \
    X(xrAttachSessionActionSets, core)                           \
    X(xrGetCurrentInteractionProfile, core)                      \
    X(xrGetActionStateBoolean, core)                             \
    X(xrGetActionStateFloat, core)                               \
    X(xrGetActionStateVector2f, core)                            \
    X(xrGetActionStatePose, core)                                \
    X(xrSyncActions, core)                                       \
    X(xrEnumerateBoundSourcesForAction, core)                    \
    X(xrGetInputSourceLocalizedName, core)                       \
    X(xrApplyHapticFeedback, core)                               \
    X(xrStopHapticFeedback, core)                                \
    X(xrGetOpenGLGraphicsRequirementsKHR, khr_opengl_enable)     \
    X(xrGetVulkanInstanceExtensionsKHR, khr_vulkan_enable)       \
    X(xrGetVulkanDeviceExtensionsKHR, khr_vulkan_enable)         \
    X(xrGetVulkanGraphicsDeviceKHR, khr_vulkan_enable)           \
    X(xrGetVulkanGraphicsRequirementsKHR, khr_vulkan_enable)     \
    X(xrCreateVulkanInstanceKHR, khr_vulkan_enable2)             \
    X(xrCreateVulkanDeviceKHR, khr_vulkan_enable2)               \
    X(xrGetVulkanGraphicsDevice2KHR, khr_vulkan_enable2)         \
    X(xrGetVulkanGraphicsRequirements2KHR, khr_vulkan_enable2)   \
    X(xrCreateHandTrackerEXT, ext_hand_tracking)                 \
    X(xrDestroyHandTrackerEXT, ext_hand_tracking)                \
    X(xrLocateHandJointsEXT, ext_hand_tracking)                  \
    X(xrEnumerateDisplayRefreshRatesFB, fb_display_refresh_rate) \
    X(xrGetDisplayRefreshRateFB, fb_display_refresh_rate)        \
    X(xrRequestDisplayRefreshRateFB, fb_display_refresh_rate)    \
    X(xrCreateXDevListMNDX, mndx_xdev_space)                     \
    X(xrGetXDevListGenerationNumberMNDX, mndx_xdev_space)        \
    X(xrEnumerateXDevsMNDX, mndx_xdev_space)                     \
    X(xrGetXDevPropertiesMNDX, mndx_xdev_space)                  \
    X(xrDestroyXDevListMNDX, mndx_xdev_space)                    \
    X(xrCreateXDevSpaceMNDX, mndx_xdev_space)                    \
    X(xrCreatePlaneDetectorEXT, ext_plane_detection)             \
    X(xrDestroyPlaneDetectorEXT, ext_plane_detection)            \
    X(xrBeginPlaneDetectionEXT, ext_plane_detection)             \
    X(xrGetPlaneDetectionStateEXT, ext_plane_detection)          \
    X(xrGetPlaneDetectionsEXT, ext_plane_detection)              \
    X(xrGetPlanePolygonBufferEXT, ext_plane_detection)           \
    X(xrLocateSpaces, core_1_1)                                  \
    X(xrLocateSpacesKHR, khr_locate_spaces)                      \
    X(xrConvertTimespecTimeToTimeKHR, khr_convert_timespec_time) \
    X(xrConvertTimeToTimespecTimeKHR, khr_convert_timespec_time) \
    X(xrGetVisibilityMaskKHR, khr_visibility_mask)

// Ids run from 0 in table order, so xrGetInstanceProcAddr is 0, and they serve as indices into
// per-function arrays such as the state's call_counts. Inserting a row renumbers every id after
// it; what has to stay stable across builds should use the name instead.
enum class fn : uint16_t {
// Drops the extension column and ends each name with a comma, so that negotiate can follow the
// last row directly.
#define SCRIPTED_FN_ID(name, ext) name,
    // The enumerators are scoped, so fn::xrCreateInstance does not collide with the API's own
    // function of that name.
    SCRIPTED_RUNTIME_FUNCTIONS(SCRIPTED_FN_ID)
#undef SCRIPTED_FN_ID
    negotiate,  // xrNegotiateLoaderRuntimeInterface, counted and logged like the rest
    // Doubles as the answer for an unknown name, so a result of function_by_name must be compared
    // with it before it is used as an index: an array of function_count elements has no slot for
    // it.
    count
};

// One more than the table has rows, because negotiate has an id too.
constexpr size_t function_count = static_cast<size_t>(fn::count);

// run_call writes this as the "call" member of each log entry, so the log shows names and does not
// depend on the numbering of fn.
std::string_view function_name(fn id);
// The fn enumerators carry nothing of the table's second column, so this is how an id leads back
// to its extension. A result of core or core_1_1 means that no extension provides the function.
extension function_extension(fn id);
// The id of an API function name, or fn::count.
fn function_by_name(std::string_view name);

// The implementations, declared with the exact types of the API.
#define SCRIPTED_DECLARE_IMPL(name, ext) std::remove_pointer_t<PFN_##name> rt_##name;
// PFN_xrFoo is a pointer to function; without the pointer it is a plain function type, which is
// enough to declare rt_xrFoo without repeating its parameters. A definition whose parameters
// differ becomes a separate overload and leaves the declared function undefined. Each row needs
// its PFN type here, those of graphics and vendor extensions included. negotiate is not in the
// table and gets no declaration.
SCRIPTED_RUNTIME_FUNCTIONS(SCRIPTED_DECLARE_IMPL)
#undef SCRIPTED_DECLARE_IMPL

PFN_xrVoidFunction implementation_of(fn id);

}  // namespace scripted
