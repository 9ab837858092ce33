/*
 * Prints what the runtime offers and checks that it accepts the OpenGL version this program wants.
 * The reports share no state: each prints straight from its arguments or from a list that
 * read_runtime_array allocates and the report frees before returning. A failed enumeration or
 * query ends only its own report and is not passed on to the caller. The version check alone
 * returns a verdict.
 */
#include "xr/runtime_reports.h"

#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <cstdio>
#include <cstdlib>

namespace {

// XR_MAKE_VERSION packs the major number into the top 16 bits, the minor into the next 16 and the
// patch into the low 32. Packed versions therefore compare in order as plain integers.
constexpr XrVersion wanted_gl_version = XR_MAKE_VERSION(3, 3, 0);

// Follows the chain of extension records until a null next. OpenXR output structures begin with a
// type and a next pointer, so any record can be viewed as the base structure first. The cast to
// the full structure is valid only once the type has matched; other types are passed over.
void print_system_property_chain(const void* next)
{
    for (auto* record = static_cast<const XrBaseOutStructure*>(next); record != nullptr; record = record->next) {
        if (record->type == XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT) {
            auto* hand_tracking = reinterpret_cast<const XrSystemHandTrackingPropertiesEXT*>(record);
            printf("\tHand Tracking       : %d\n", hand_tracking->supportsHandTracking);
        } else if (record->type == XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX) {
            auto* xdev_space = reinterpret_cast<const XrSystemXDevSpacePropertiesMNDX*>(record);
            printf("\txdev space          : %d\n", xdev_space->supportsXDevSpace);
        }
    }
}

// Returns a whole line ready to print, or null for a value not listed here, which leaves the
// caller to print the number itself.
const char* reference_space_line(uint32_t type)
{
    switch (type) {
    case XR_REFERENCE_SPACE_TYPE_LOCAL:
        return "\tXR_REFERENCE_SPACE_TYPE_LOCAL\n";
    case XR_REFERENCE_SPACE_TYPE_STAGE:
        return "\tXR_REFERENCE_SPACE_TYPE_STAGE\n";
    case XR_REFERENCE_SPACE_TYPE_VIEW:
        return "\tXR_REFERENCE_SPACE_TYPE_VIEW\n";
    default:
        return nullptr;
    }
}

} // namespace

void print_system_properties(const XrSystemProperties* properties)
{
    // The runtime fills the name; it need not be terminated within its array.
    printf("System properties for system %lu: \"%.*s\", vendor ID %d\n", properties->systemId,
           XR_MAX_SYSTEM_NAME_SIZE, properties->systemName, properties->vendorId);
    printf("\tMax layers          : %d\n", properties->graphicsProperties.maxLayerCount);
    printf("\tMax swapchain height: %d\n", properties->graphicsProperties.maxSwapchainImageHeight);
    printf("\tMax swapchain width : %d\n", properties->graphicsProperties.maxSwapchainImageWidth);
    printf("\tOrientation Tracking: %d\n", properties->trackingProperties.orientationTracking);
    printf("\tPosition Tracking   : %d\n", properties->trackingProperties.positionTracking);
    // Extension records appear only if the caller linked them into next before the properties were
    // queried; a null next prints nothing more.
    print_system_property_chain(properties->next);
}

constexpr runtime_array_site view_configuration_list{.count_failure = "Failed to get view configuration count",
                                                     .fill_failure = "Failed to enumerate view configurations!",
                                                     .what = "view configurations",
                                                     .prints_count = true};

void print_view_configurations(XrInstance instance, XrSystemId system_id)
{
    XrViewConfigurationType* types = nullptr;
    uint32_t count = 0;
    XrResult result = read_runtime_array(instance, view_configuration_list, &types, &count, xrEnumerateViewConfigurations,
                                         instance, system_id);
    if (XR_FAILED(result))
        return;
    for (uint32_t i = 0; i < count; i++) {
        // A fresh record for each configuration, with its type set beforehand because the runtime
        // uses it to recognise the structure.
        XrViewConfigurationProperties properties{.type = XR_TYPE_VIEW_CONFIGURATION_PROPERTIES, .next = nullptr};
        result = xrGetViewConfigurationProperties(instance, system_id, types[i], &properties);
        // Leaves the loop instead of returning, so that the array is still freed below.
        // Configurations after the failing one are not printed.
        if (!check_xr_result(instance, result, "Failed to get view configuration info %d!", i))
            break;
        printf("type %d: FOV mutable: %d\n", properties.viewConfigurationType, properties.fovMutable);
    }
    free(types);
}

// The caller must supply at least view_count filled records; a count of zero prints nothing.
void print_view_configuration_views(uint32_t view_count, const XrViewConfigurationView* views)
{
    for (uint32_t i = 0; i < view_count; i++) {
        printf("View Configuration View %d:\n", i);
        printf("\tResolution       : Recommended %dx%d, Max: %dx%d\n", views[i].recommendedImageRectWidth,
               views[i].recommendedImageRectHeight, views[i].maxImageRectWidth, views[i].maxImageRectHeight);
        printf("\tSwapchain Samples: Recommended: %d, Max: %d)\n", views[i].recommendedSwapchainSampleCount,
               views[i].maxSwapchainSampleCount);
    }
}

bool check_gl_version_requirement(const XrGraphicsRequirementsOpenGLKHR* requirements)
{
    XrVersion min = requirements->minApiVersionSupported;
    XrVersion max = requirements->maxApiVersionSupported;
    // Both ends are inclusive. A range of 3.3.0 to 4.6.0 passes, while 4.0.0 to 4.6.0 fails
    // because its minimum lies above 3.3.0.
    if (min <= wanted_gl_version && max >= wanted_gl_version)
        return true;
    printf("We want OpenGL %d.%d.%d, but runtime only supports OpenGL %d.%d.%d - %d.%d.%d!\n",
           XR_VERSION_MAJOR(wanted_gl_version), XR_VERSION_MINOR(wanted_gl_version),
           XR_VERSION_PATCH(wanted_gl_version), XR_VERSION_MAJOR(min), XR_VERSION_MINOR(min), XR_VERSION_PATCH(min),
           XR_VERSION_MAJOR(max), XR_VERSION_MINOR(max), XR_VERSION_PATCH(max));
    return false;
}

constexpr runtime_array_site reference_space_list{.count_failure = "Getting number of reference spaces failed!",
                                                  .fill_failure = "Enumerating reference spaces failed!",
                                                  .what = "reference spaces"};

void print_reference_spaces(XrInstance instance, XrSession session)
{
    // Integers: a value that no enumerant has must not be read as one.
    uint32_t* types = nullptr;
    uint32_t count = 0;
    // A failed read leaves nothing allocated, so returning here needs no free. An empty list
    // succeeds with a one-element array, which the free at the end releases.
    if (XR_FAILED(read_runtime_array(instance, reference_space_list, &types, &count, xrEnumerateReferenceSpaces, session)))
        return;
    printf("Runtime supports %d reference spaces:\n", count);
    for (uint32_t i = 0; i < count; i++) {
        if (const char* line = reference_space_line(types[i]))
            fputs(line, stdout);
        else
            printf("\tOther (extension?) refspace %u\n", types[i]);
    }
    free(types);
}
