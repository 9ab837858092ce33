/*
 * Defines a fixed-size registry of extension records that share a common header and add the
 * function pointers and state of one feature each. The app holds them as base pointers in an
 * extension_list, and the typed lookups cast them back to their own type. Records are plain data
 * allocated as zeros, so every field starts as false, 0 or null until the check and load steps, or
 * the feature's own set-up, fill it.
 */
#pragma once

#include "xr/openxr_compat.h"

#include <array>
#include <cstdint>

// Sizes both the registry and its constructor table, so a new extension needs this count raised
// and a constructor added.
inline constexpr int extension_count = 9;

// Declared ahead because the loader type takes an entry pointer while the entry itself stores a
// loader.
struct extension_entry;
using extension_loader = XrResult (*)(XrInstance instance, extension_entry* entry);

// Common header of every registry entry. Each extension's entry derives from
// it and adds the state of its feature.
struct extension_entry {
    // Says that the runtime lists the extension; whether the headset can use the feature is a
    // separate matter.
    bool supported;
    // The version the runtime reported; it stays 0 if no check has matched the entry.
    uint32_t version;
    // Must point at one of the name constants below, since lookups compare this address before any
    // text.
    const char* name;
    // Null when there are no functions to fetch; the load step then passes over the entry.
    extension_loader load_functions;
};

struct opengl_enable_entry : extension_entry {
    PFN_xrGetOpenGLGraphicsRequirementsKHR xrGetOpenGLGraphicsRequirementsKHR;
};

struct hand_tracking_entry : extension_entry {
    // Kept apart from supported: a runtime may offer the extension while the system in use cannot
    // track hands. The registry code leaves it false.
    bool system_supported;
    XrHandTrackerEXT trackers[2];
    // The location records point into this storage, so an entry must not be copied or moved once
    // the trackers are set up: the copy would still refer to the old arrays.
    XrHandJointLocationEXT joint_location_storage[2][XR_HAND_JOINT_COUNT_EXT];
    XrHandJointLocationsEXT hand_joint_locations[2];
    XrHandJointVelocitiesEXT hand_joint_velocities[2];
    // Attached to the velocity records only when a locate call asks for velocities.
    XrHandJointVelocityEXT joint_velocity_storage[2][XR_HAND_JOINT_COUNT_EXT];
    PFN_xrLocateHandJointsEXT xrLocateHandJointsEXT;
    PFN_xrCreateHandTrackerEXT xrCreateHandTrackerEXT;
};

struct composition_layer_depth_entry : extension_entry {
    XrCompositionLayerDepthInfoKHR* depth_infos;
};

struct display_refresh_rate_entry : extension_entry {
    PFN_xrEnumerateDisplayRefreshRatesFB xrEnumerateDisplayRefreshRatesFB;
    PFN_xrGetDisplayRefreshRateFB xrGetDisplayRefreshRateFB;
    PFN_xrRequestDisplayRefreshRateFB xrRequestDisplayRefreshRateFB;
};

struct plane_detection_entry : extension_entry {
    PFN_xrCreatePlaneDetectorEXT xrCreatePlaneDetectorEXT;
    PFN_xrDestroyPlaneDetectorEXT xrDestroyPlaneDetectorEXT;
    PFN_xrBeginPlaneDetectionEXT xrBeginPlaneDetectionEXT;
    PFN_xrGetPlaneDetectionStateEXT xrGetPlaneDetectionStateEXT;
    PFN_xrGetPlaneDetectionsEXT xrGetPlaneDetectionsEXT;
    PFN_xrGetPlanePolygonBufferEXT xrGetPlanePolygonBufferEXT;
};

// One device of the runtime's device list.
struct xdev_node {
    XrXDevIdMNDX id;
    XrXDevPropertiesMNDX properties;
    XrSpace space;
    // Null ends the list. Nodes belong to the entry and are released with free, so they must come
    // from malloc or calloc.
    xdev_node* next_node;
};

struct xdev_space_entry : extension_entry {
    PFN_xrCreateXDevListMNDX xrCreateXDevListMNDX;
    PFN_xrGetXDevListGenerationNumberMNDX xrGetXDevListGenerationNumberMNDX;
    PFN_xrEnumerateXDevsMNDX xrEnumerateXDevsMNDX;
    PFN_xrGetXDevPropertiesMNDX xrGetXDevPropertiesMNDX;
    PFN_xrDestroyXDevListMNDX xrDestroyXDevListMNDX;
    PFN_xrCreateXDevSpaceMNDX xrCreateXDevSpaceMNDX;
    // Head of the singly linked device list; null when there are no devices.
    xdev_node* devices;
    uint64_t generation;
    bool system_supported;
};

// Registry names, in registry order.
inline constexpr char opengl_enable_name[] = "XR_KHR_opengl_enable";
inline constexpr char hand_tracking_name[] = "XR_EXT_hand_tracking";
inline constexpr char composition_layer_depth_name[] = "XR_KHR_composition_layer_depth";
inline constexpr char display_refresh_rate_name[] = "XR_FB_display_refresh_rate";
inline constexpr char plane_detection_name[] = "XR_EXT_plane_detection";
inline constexpr char hand_interaction_name[] = "XR_EXT_hand_interaction";
inline constexpr char user_presence_name[] = "XR_EXT_user_presence";
inline constexpr char xdev_space_name[] = "XR_MNDX_xdev_space";
// Lacks the XR_ prefix that OpenXR extension names carry, so a conforming runtime does not list it
// and its entry stays unsupported.
inline constexpr char invalid_extension_name[] = "INVALID_EXTENSION";

using extension_list = std::array<extension_entry*, extension_count>;

struct app_state;

bool create_extension_entries(app_state* app);
XrResult check_extensions(app_state* app);
bool match_extension(extension_entry* entry, const XrExtensionProperties* properties, uint32_t count);
// Needs a live instance and the result of check_extensions, as it loads supported entries only.
XrResult load_extension_functions(app_state* app);
// Accepts any string, not just the constants above, and returns null for a name outside the
// registry.
extension_entry* find_extension(const extension_list& extensions, const char* name);
// Frees the entries and the device nodes they hold, once the instance (and
// with it every runtime object they name) is gone.
void free_extension_entries(app_state* app);

// Typed lookups of the entries whose feature state other steps read.
opengl_enable_entry* find_opengl_enable(const extension_list& extensions);
hand_tracking_entry* find_hand_tracking(const extension_list& extensions);
composition_layer_depth_entry* find_composition_layer_depth(const extension_list& extensions);
display_refresh_rate_entry* find_display_refresh_rate(const extension_list& extensions);
xdev_space_entry* find_xdev_space(const extension_list& extensions);

// Depth submission is in use exactly while the depth entry is supported.
bool depth_in_use(const extension_list& extensions);
