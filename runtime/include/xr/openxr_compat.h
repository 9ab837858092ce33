// The one place that includes the OpenXR headers: it sets the Xlib/OpenGL
// platform defines and declares what older OpenXR headers (1.0.20 on
// Debian bookworm) lack. Every declaration is guarded, so newer headers win.
#pragma once

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#ifndef XR_USE_PLATFORM_XLIB
#define XR_USE_PLATFORM_XLIB
#endif
#ifndef XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_GRAPHICS_API_OPENGL
#endif
// XR_KHR_convert_timespec_time's declarations.
#ifndef XR_USE_TIMESPEC
#define XR_USE_TIMESPEC
#endif
#include <time.h>
// Only the scripted runtime asks for the Vulkan declarations.
#ifdef XR_USE_GRAPHICS_API_VULKAN
#include <vulkan/vulkan.h>
#endif
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <cstdint>

// Xlib's macros clash with ordinary identifiers used elsewhere.
#undef None
#undef Bool
#undef Status
#undef True
#undef False

// Reference-space types that became core or arrived with later extensions.
#ifndef XR_VERSION_1_1
inline constexpr XrReferenceSpaceType XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR =
    static_cast<XrReferenceSpaceType>(1000426000);
#endif

// OpenXR 1.1's core additions that the scripted runtime implements:
// xrLocateSpaces and its structures (from XR_KHR_locate_spaces).
#ifndef XR_VERSION_1_1
#define XR_API_VERSION_1_1 XR_MAKE_VERSION(1, 1, 0)
// The values follow the registry's scheme for extension enums, 1000000000 + (extension number - 1)
// * 1000 + offset: 1000471001 is extension 472, offset 1. They are constants cast to the enum type
// because an enum cannot gain enumerators after its declaration.
inline constexpr XrStructureType XR_TYPE_SPACES_LOCATE_INFO = static_cast<XrStructureType>(1000471000);
inline constexpr XrStructureType XR_TYPE_SPACE_LOCATIONS = static_cast<XrStructureType>(1000471001);
inline constexpr XrStructureType XR_TYPE_SPACE_VELOCITIES = static_cast<XrStructureType>(1000471002);
// Input of xrLocateSpaces: one base space and one time apply to the whole array of spaceCount
// handles. Field order and types are the binary interface shared with applications built against
// other headers, so they must not be rearranged.
typedef struct XrSpacesLocateInfo {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSpace baseSpace;
    XrTime time;
    uint32_t spaceCount;
    const XrSpace* spaces;
} XrSpacesLocateInfo;
// An element of the array in XrSpaceLocations. It has no type or next because it travels inside
// that array and not as a chained structure. locationFlags says which parts of pose hold usable
// values.
typedef struct XrSpaceLocationData {
    XrSpaceLocationFlags locationFlags;
    XrPosef pose;
} XrSpaceLocationData;
// Output of xrLocateSpaces. The caller provides the array and sets locationCount to match
// spaceCount, and entry i answers spaces[i]. next is not const here, since chained output
// structures are written through it.
typedef struct XrSpaceLocations {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t locationCount;
    XrSpaceLocationData* locations;
} XrSpaceLocations;
typedef struct XrSpaceVelocityData {
    XrSpaceVelocityFlags velocityFlags;
    XrVector3f linearVelocity;
    XrVector3f angularVelocity;
} XrSpaceVelocityData;
// Goes on the next chain of XrSpaceLocations when the caller also wants velocities, so one call
// fills both arrays. velocityCount has to match spaceCount as well.
typedef struct XrSpaceVelocities {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t velocityCount;
    XrSpaceVelocityData* velocities;
} XrSpaceVelocities;
// The type to cast an xrGetInstanceProcAddr result to. XRAPI_PTR carries the platform's calling
// convention, so dropping it could make the call mismatch the function.
typedef XrResult(XRAPI_PTR* PFN_xrLocateSpaces)(XrSession session, const XrSpacesLocateInfo* locateInfo,
                                                 XrSpaceLocations* spaceLocations);
#endif

#ifndef XR_KHR_locate_spaces
// Builds on the unsuffixed names: headers with XR_VERSION_1_1 bring them, and the block above
// supplies them for older ones. This block therefore has to stay after that one.
#define XR_KHR_locate_spaces 1
#define XR_KHR_locate_spaces_SPEC_VERSION 1
#define XR_KHR_LOCATE_SPACES_EXTENSION_NAME "XR_KHR_locate_spaces"
// Same values as the core names, so a comparison with either spelling accepts both. Using both as
// case labels in one switch would not compile, because the labels would be duplicates.
inline constexpr XrStructureType XR_TYPE_SPACES_LOCATE_INFO_KHR = XR_TYPE_SPACES_LOCATE_INFO;
inline constexpr XrStructureType XR_TYPE_SPACE_LOCATIONS_KHR = XR_TYPE_SPACE_LOCATIONS;
inline constexpr XrStructureType XR_TYPE_SPACE_VELOCITIES_KHR = XR_TYPE_SPACE_VELOCITIES;
// Aliases and not copies: a pointer to the KHR type is a pointer to the core type, and no cast is
// needed between them.
typedef XrSpacesLocateInfo XrSpacesLocateInfoKHR;
typedef XrSpaceLocationData XrSpaceLocationDataKHR;
typedef XrSpaceLocations XrSpaceLocationsKHR;
typedef XrSpaceVelocityData XrSpaceVelocityDataKHR;
typedef XrSpaceVelocities XrSpaceVelocitiesKHR;
// The signature equals that of PFN_xrLocateSpaces, so one function can be handed out under both
// the core and the KHR name.
typedef XrResult(XRAPI_PTR* PFN_xrLocateSpacesKHR)(XrSession session, const XrSpacesLocateInfo* locateInfo,
                                                    XrSpaceLocations* spaceLocations);
#endif

#ifndef XR_EXT_local_floor
// The reference space type that belongs to this extension is declared further up under its core
// name, so the macros are all that is added here.
#define XR_EXT_local_floor 1
#define XR_EXT_local_floor_SPEC_VERSION 1
#define XR_EXT_LOCAL_FLOOR_EXTENSION_NAME "XR_EXT_local_floor"
#endif
#ifndef XR_ML_localization_map
// Just the constant is declared. XR_ML_localization_map itself stays undefined, so a later #ifdef
// on it still reports the extension as absent with older headers.
inline constexpr XrReferenceSpaceType XR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML =
    static_cast<XrReferenceSpaceType>(1000139000);
#endif

#ifndef XR_EXT_hand_interaction
// This extension adds an interaction profile and input paths, which are plain strings, and no
// structures or functions. The macros are therefore enough to use it.
#define XR_EXT_hand_interaction 1
#define XR_EXT_hand_interaction_SPEC_VERSION 1
#define XR_EXT_HAND_INTERACTION_EXTENSION_NAME "XR_EXT_hand_interaction"
#endif

#ifndef XR_EXT_dpad_binding
#define XR_EXT_dpad_binding 1
#define XR_EXT_dpad_binding_SPEC_VERSION 1
#define XR_EXT_DPAD_BINDING_EXTENSION_NAME "XR_EXT_dpad_binding"
inline constexpr XrStructureType XR_TYPE_INTERACTION_PROFILE_DPAD_BINDING_EXT =
    static_cast<XrStructureType>(1000078000);
// Describes how one trackpad or thumbstick binding is split into dpad directions for one action
// set. It starts with type and next like other binding modifications, so it can be passed through
// a pointer to their common base header.
typedef struct XrInteractionProfileDpadBindingEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrPath binding;
    XrActionSet actionSet;
    // The two thresholds form a hysteresis: a press begins at forceThreshold and ends below
    // forceThresholdReleased, which keeps a force hovering near one value from toggling the
    // button.
    float forceThreshold;
    float forceThresholdReleased;
    float centerRegion;
    float wedgeAngle;
    XrBool32 isSticky;
    // The haptic pointers are optional and may be null, so test them before reading the type
    // behind them.
    const XrHapticBaseHeader* onHaptic;
    const XrHapticBaseHeader* offHaptic;
} XrInteractionProfileDpadBindingEXT;
#endif

#ifndef XR_EXT_user_presence
#define XR_EXT_user_presence 1
#define XR_EXT_user_presence_SPEC_VERSION 1
#define XR_EXT_USER_PRESENCE_EXTENSION_NAME "XR_EXT_user_presence"
inline constexpr XrStructureType XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT =
    static_cast<XrStructureType>(1000470000);
inline constexpr XrStructureType XR_TYPE_SYSTEM_USER_PRESENCE_PROPERTIES_EXT =
    static_cast<XrStructureType>(1000470001);
// An event is delivered inside an XrEventDataBuffer, so this structure has to begin with type and
// next and must not outgrow that buffer.
typedef struct XrEventDataUserPresenceChangedEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSession session;
    XrBool32 isUserPresent;
} XrEventDataUserPresenceChangedEXT;
// Chained by the caller to XrSystemProperties and filled in by the runtime, which is why next is
// not const.
typedef struct XrSystemUserPresencePropertiesEXT {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    XrBool32 supportsUserPresence;
} XrSystemUserPresencePropertiesEXT;
#endif

#ifndef XR_MNDX_xdev_space
#define XR_MNDX_xdev_space 1
#define XR_MNDX_xdev_space_SPEC_VERSION 1
#define XR_MNDX_XDEV_SPACE_EXTENSION_NAME "XR_MNDX_xdev_space"
// An atom is a plain 64-bit number with nothing to destroy. The list type declared after it is a
// handle, which is created and destroyed through the functions below.
XR_DEFINE_ATOM(XrXDevIdMNDX)
XR_DEFINE_HANDLE(XrXDevListMNDX)
inline constexpr XrStructureType XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX =
    static_cast<XrStructureType>(1000444001);
inline constexpr XrStructureType XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX =
    static_cast<XrStructureType>(1000444002);
inline constexpr XrStructureType XR_TYPE_GET_XDEV_INFO_MNDX =
    static_cast<XrStructureType>(1000444003);
inline constexpr XrStructureType XR_TYPE_XDEV_PROPERTIES_MNDX =
    static_cast<XrStructureType>(1000444004);
inline constexpr XrStructureType XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX =
    static_cast<XrStructureType>(1000444005);
typedef struct XrSystemXDevSpacePropertiesMNDX {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    XrBool32 supportsXDevSpace;
} XrSystemXDevSpacePropertiesMNDX;
// Carries no settings of its own. The type and next members still matter, because they let the
// structure be validated and extended by chaining.
typedef struct XrCreateXDevListInfoMNDX {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
} XrCreateXDevListInfoMNDX;
// The id names a device within the list passed next to this structure, and is one of those written
// by the enumerate function.
typedef struct XrGetXDevInfoMNDX {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrXDevIdMNDX id;
} XrGetXDevInfoMNDX;
// Both strings live in fixed arrays inside the structure, so the caller supplies no separate
// buffers. With the terminator counted, a string has at most 255 bytes.
typedef struct XrXDevPropertiesMNDX {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    char name[256];
    char serial[256];
    XrBool32 canCreateSpace;
} XrXDevPropertiesMNDX;
// A device is picked by list and id together, and offset places the new space relative to that
// device's own pose.
typedef struct XrCreateXDevSpaceInfoMNDX {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrXDevListMNDX xdevList;
    XrXDevIdMNDX id;
    XrPosef offset;
} XrCreateXDevSpaceInfoMNDX;
typedef XrResult(XRAPI_PTR* PFN_xrCreateXDevListMNDX)(XrSession session,
                                                       const XrCreateXDevListInfoMNDX* info,
                                                       XrXDevListMNDX* xdevList);
// A changed number tells the caller that the devices may differ from those it has seen, so it can
// compare one integer and not enumerate again each time.
typedef XrResult(XRAPI_PTR* PFN_xrGetXDevListGenerationNumberMNDX)(XrXDevListMNDX xdevList,
                                                                    uint64_t* outGeneration);
// Follows OpenXR's two-call pattern: a capacity of 0 asks for the count alone, and a second call
// with enough room receives the ids.
typedef XrResult(XRAPI_PTR* PFN_xrEnumerateXDevsMNDX)(XrXDevListMNDX xdevList,
                                                       uint32_t xdevCapacityInput,
                                                       uint32_t* xdevCountOutput,
                                                       XrXDevIdMNDX* xdevs);
typedef XrResult(XRAPI_PTR* PFN_xrGetXDevPropertiesMNDX)(XrXDevListMNDX xdevList,
                                                          const XrGetXDevInfoMNDX* info,
                                                          XrXDevPropertiesMNDX* properties);
typedef XrResult(XRAPI_PTR* PFN_xrDestroyXDevListMNDX)(XrXDevListMNDX xdevList);
// The result is an ordinary XrSpace, so it is located and destroyed with the core space functions.
typedef XrResult(XRAPI_PTR* PFN_xrCreateXDevSpaceMNDX)(XrSession session,
                                                        const XrCreateXDevSpaceInfoMNDX* createInfo,
                                                        XrSpace* space);
#endif

// XR_EXT_plane_detection, which the scripted runtime implements.
#ifndef XR_EXT_plane_detection
#define XR_EXT_plane_detection 1
#define XR_EXT_plane_detection_SPEC_VERSION 2
#define XR_EXT_PLANE_DETECTION_EXTENSION_NAME "XR_EXT_plane_detection"
XR_DEFINE_HANDLE(XrPlaneDetectorEXT)
inline constexpr XrResult XR_ERROR_SPACE_NOT_LOCATABLE_EXT = static_cast<XrResult>(-1000429000);
// Error codes are negative because XR_FAILED tests for values below zero. Without the minus sign
// this result would pass as a success.
inline constexpr XrResult XR_ERROR_PLANE_DETECTION_PERMISSION_DENIED_EXT = static_cast<XrResult>(-1000429001);
// The structure types of this extension count from offset 1 up to 7. They must stay distinct,
// since a runtime tells structures apart by this value alone.
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT = static_cast<XrStructureType>(1000429001);
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_BEGIN_INFO_EXT = static_cast<XrStructureType>(1000429002);
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT = static_cast<XrStructureType>(1000429003);
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT = static_cast<XrStructureType>(1000429004);
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_LOCATION_EXT = static_cast<XrStructureType>(1000429005);
inline constexpr XrStructureType XR_TYPE_PLANE_DETECTOR_POLYGON_BUFFER_EXT = static_cast<XrStructureType>(1000429006);
inline constexpr XrStructureType XR_TYPE_SYSTEM_PLANE_DETECTION_PROPERTIES_EXT =
    static_cast<XrStructureType>(1000429007);
// The MAX_ENUM entry is no orientation. It forces the enum to be at least 32 bits wide, so that
// structures containing it keep the same layout everywhere.
typedef enum XrPlaneDetectorOrientationEXT {
    XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT = 0,
    XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_DOWNWARD_EXT = 1,
    XR_PLANE_DETECTOR_ORIENTATION_VERTICAL_EXT = 2,
    XR_PLANE_DETECTOR_ORIENTATION_ARBITRARY_EXT = 3,
    XR_PLANE_DETECTOR_ORIENTATION_MAX_ENUM_EXT = 0x7FFFFFFF
} XrPlaneDetectorOrientationEXT;
typedef enum XrPlaneDetectorSemanticTypeEXT {
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT = 0,
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_CEILING_EXT = 1,
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT = 2,
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_WALL_EXT = 3,
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT = 4,
    XR_PLANE_DETECTOR_SEMANTIC_TYPE_MAX_ENUM_EXT = 0x7FFFFFFF
} XrPlaneDetectorSemanticTypeEXT;
// Detection is asynchronous: it is begun, this state is polled, and the results are read once it
// is DONE. PENDING means that polling has to go on, while NONE means that no detection has been
// started.
typedef enum XrPlaneDetectionStateEXT {
    XR_PLANE_DETECTION_STATE_NONE_EXT = 0,
    XR_PLANE_DETECTION_STATE_PENDING_EXT = 1,
    XR_PLANE_DETECTION_STATE_DONE_EXT = 2,
    XR_PLANE_DETECTION_STATE_ERROR_EXT = 3,
    XR_PLANE_DETECTION_STATE_FATAL_EXT = 4,
    XR_PLANE_DETECTION_STATE_MAX_ENUM_EXT = 0x7FFFFFFF
} XrPlaneDetectionStateEXT;
// Flag types are 64-bit integers, so the bits are typed constants and not enumerators. They
// combine with a bitwise or: plane detection with floor labels is 0x01 | 0x08 = 0x09.
typedef XrFlags64 XrPlaneDetectionCapabilityFlagsEXT;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_PLANE_DETECTION_BIT_EXT = 0x01;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_PLANE_HOLES_BIT_EXT = 0x02;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_CEILING_BIT_EXT = 0x04;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_FLOOR_BIT_EXT = 0x08;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_WALL_BIT_EXT = 0x10;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_PLATFORM_BIT_EXT = 0x20;
inline constexpr XrPlaneDetectionCapabilityFlagsEXT XR_PLANE_DETECTION_CAPABILITY_ORIENTATION_BIT_EXT = 0x40;
typedef XrFlags64 XrPlaneDetectorFlagsEXT;
inline constexpr XrPlaneDetectorFlagsEXT XR_PLANE_DETECTOR_ENABLE_CONTOUR_BIT_EXT = 0x01;
// Chained to XrSystemProperties; the runtime answers with the union of the capability bits above.
typedef struct XrSystemPlaneDetectionPropertiesEXT {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    XrPlaneDetectionCapabilityFlagsEXT supportedFeatures;
} XrSystemPlaneDetectionPropertiesEXT;
typedef struct XrPlaneDetectorCreateInfoEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrPlaneDetectorFlagsEXT flags;
} XrPlaneDetectorCreateInfoEXT;
typedef struct XrExtent3DfEXT {
    float width;
    float height;
    float depth;
} XrExtent3DfEXT;
// The query that starts a detection: it narrows the planes by orientation, meaning, number, area
// and a box placed in baseSpace at the given time.
typedef struct XrPlaneDetectorBeginInfoEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSpace baseSpace;
    XrTime time;
    // Each count belongs to the pointer after it. A count of 0 means that no filter of that kind
    // is applied, and its pointer is then not read.
    uint32_t orientationCount;
    const XrPlaneDetectorOrientationEXT* orientations;
    uint32_t semanticTypeCount;
    const XrPlaneDetectorSemanticTypeEXT* semanticTypes;
    uint32_t maxPlanes;
    float minArea;
    XrPosef boundingBoxPose;
    XrExtent3DfEXT boundingBoxExtent;
} XrPlaneDetectorBeginInfoEXT;
// The base space and time are given anew when results are read, so the planes can be expressed in
// another space than the one used to begin the detection.
typedef struct XrPlaneDetectorGetInfoEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSpace baseSpace;
    XrTime time;
} XrPlaneDetectorGetInfoEXT;
// Each array element has its own type and next, unlike XrSpaceLocationData, so the caller has to
// initialize type in every element before the call.
typedef struct XrPlaneDetectorLocationEXT {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint64_t planeId;
    XrSpaceLocationFlags locationFlags;
    XrPosef pose;
    XrExtent2Df extents;
    XrPlaneDetectorOrientationEXT orientation;
    XrPlaneDetectorSemanticTypeEXT semanticType;
    // The upper bound for polygonBufferIndex in the polygon call below: with a count of 3 the
    // valid indices are 0 to 2.
    uint32_t polygonBufferCount;
} XrPlaneDetectorLocationEXT;
// The two-call pattern again, but with capacity and count as members of the structure and not as
// parameters of the function.
typedef struct XrPlaneDetectorLocationsEXT {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t planeLocationCapacityInput;
    uint32_t planeLocationCountOutput;
    XrPlaneDetectorLocationEXT* planeLocations;
} XrPlaneDetectorLocationsEXT;
// Vertices are two-dimensional because they lie in the plane and are relative to its pose.
// Capacity and count work as in the locations structure.
typedef struct XrPlaneDetectorPolygonBufferEXT {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    uint32_t vertexCapacityInput;
    uint32_t vertexCountOutput;
    XrVector2f* vertices;
} XrPlaneDetectorPolygonBufferEXT;
typedef XrResult(XRAPI_PTR* PFN_xrCreatePlaneDetectorEXT)(XrSession session,
                                                           const XrPlaneDetectorCreateInfoEXT* createInfo,
                                                           XrPlaneDetectorEXT* planeDetector);
typedef XrResult(XRAPI_PTR* PFN_xrDestroyPlaneDetectorEXT)(XrPlaneDetectorEXT planeDetector);
typedef XrResult(XRAPI_PTR* PFN_xrBeginPlaneDetectionEXT)(XrPlaneDetectorEXT planeDetector,
                                                           const XrPlaneDetectorBeginInfoEXT* beginInfo);
typedef XrResult(XRAPI_PTR* PFN_xrGetPlaneDetectionStateEXT)(XrPlaneDetectorEXT planeDetector,
                                                              XrPlaneDetectionStateEXT* state);
typedef XrResult(XRAPI_PTR* PFN_xrGetPlaneDetectionsEXT)(XrPlaneDetectorEXT planeDetector,
                                                          const XrPlaneDetectorGetInfoEXT* info,
                                                          XrPlaneDetectorLocationsEXT* locations);
// planeId comes from a location returned by the same detector, so the locations have to be fetched
// before any outline.
typedef XrResult(XRAPI_PTR* PFN_xrGetPlanePolygonBufferEXT)(XrPlaneDetectorEXT planeDetector,
                                                             uint64_t planeId,
                                                             uint32_t polygonBufferIndex,
                                                             XrPlaneDetectorPolygonBufferEXT* polygonBuffer);
#endif
