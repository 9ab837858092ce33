/*
 * Runs the registry of OpenXR extensions from allocation to release. The order matters:
 * create_extension_entries fills the app's slots, check_extensions marks what the runtime offers
 * before an instance exists, and load_extension_functions then needs the instance to fetch
 * function pointers. Other code reaches feature state through the find functions, which return
 * null while a slot is empty. free_extension_entries comes last and empties the slots again.
 */
#include "xr/extensions.h"

#include "app/app_state.h"
#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fetches one extension function into the entry's pointer field.
template <typename Function>
XrResult get_function(XrInstance instance, const char* name, Function* pointer)
{
    // The runtime writes the address through a generic function pointer type, so the field's own
    // address is passed under a cast. The field keeps its exact type, and callers need no cast
    // later.
    XrResult result = xrGetInstanceProcAddr(instance, name, reinterpret_cast<PFN_xrVoidFunction*>(pointer));
    // The failure is printed here, where the function's name is known; the result is still
    // returned so that the loader can stop.
    check_xr_result(instance, result, "Failed to get %s function!", name);
    return result;
}

// One statement, so that it can stand wherever a statement can.
#define GET_FUNCTION(instance, entry, function)                                     \
    do {                                                                            \
        if (XrResult result = get_function(instance, #function, &entry->function); \
            XR_FAILED(result))                                                      \
            return result;                                                          \
    } while (0)

// The macro turns the field's name into the string it asks the runtime for, so each pointer field
// must be spelled exactly like its OpenXR function.
XrResult load_opengl_enable_functions(XrInstance instance, extension_entry* base)
{
    // The downcast holds because the constructor table pairs this loader with this entry type; a
    // wrong pairing would compile and then write outside the right fields.
    auto* entry = static_cast<opengl_enable_entry*>(base);
    GET_FUNCTION(instance, entry, xrGetOpenGLGraphicsRequirementsKHR);
    return XR_SUCCESS;
}

// Loading stops at the first failure. If xrLocateHandJointsEXT is not found,
// xrCreateHandTrackerEXT is not asked for and its pointer stays null from the zeroed allocation.
XrResult load_hand_tracking_functions(XrInstance instance, extension_entry* base)
{
    auto* entry = static_cast<hand_tracking_entry*>(base);
    GET_FUNCTION(instance, entry, xrLocateHandJointsEXT);
    GET_FUNCTION(instance, entry, xrCreateHandTrackerEXT);
    return XR_SUCCESS;
}

XrResult load_display_refresh_rate_functions(XrInstance instance, extension_entry* base)
{
    auto* entry = static_cast<display_refresh_rate_entry*>(base);
    GET_FUNCTION(instance, entry, xrEnumerateDisplayRefreshRatesFB);
    GET_FUNCTION(instance, entry, xrGetDisplayRefreshRateFB);
    GET_FUNCTION(instance, entry, xrRequestDisplayRefreshRateFB);
    return XR_SUCCESS;
}

XrResult load_plane_detection_functions(XrInstance instance, extension_entry* base)
{
    auto* entry = static_cast<plane_detection_entry*>(base);
    GET_FUNCTION(instance, entry, xrCreatePlaneDetectorEXT);
    GET_FUNCTION(instance, entry, xrDestroyPlaneDetectorEXT);
    GET_FUNCTION(instance, entry, xrBeginPlaneDetectionEXT);
    GET_FUNCTION(instance, entry, xrGetPlaneDetectionStateEXT);
    GET_FUNCTION(instance, entry, xrGetPlaneDetectionsEXT);
    GET_FUNCTION(instance, entry, xrGetPlanePolygonBufferEXT);
    return XR_SUCCESS;
}

XrResult load_xdev_space_functions(XrInstance instance, extension_entry* base)
{
    auto* entry = static_cast<xdev_space_entry*>(base);
    GET_FUNCTION(instance, entry, xrCreateXDevListMNDX);
    GET_FUNCTION(instance, entry, xrGetXDevListGenerationNumberMNDX);
    GET_FUNCTION(instance, entry, xrEnumerateXDevsMNDX);
    GET_FUNCTION(instance, entry, xrGetXDevPropertiesMNDX);
    GET_FUNCTION(instance, entry, xrDestroyXDevListMNDX);
    GET_FUNCTION(instance, entry, xrCreateXDevSpaceMNDX);
    return XR_SUCCESS;
}

#undef GET_FUNCTION

// Allocates one zeroed entry of the extension's own type.
template <typename Entry, const char* name, extension_loader loader>
bool construct_entry(extension_entry** slot)
{
    // No constructor runs on this memory, so entry types must stay plain data for which all zeros
    // is a valid start: unsupported, version 0, null pointers. It is released with free, not
    // delete.
    auto* entry = static_cast<Entry*>(calloc(1, sizeof(Entry)));
    if (entry == nullptr)
        return false;
    // The address of the shared constant is stored, not a copy of its text. The pointer
    // comparisons in find_extension and check_extensions depend on that.
    entry->name = name;
    entry->load_functions = loader;
    *slot = entry;
    // The slot is written only on success; after a failed allocation it keeps its earlier value.
    return true;
}

using extension_constructor = bool (*)(extension_entry** slot);

// One constructor per slot. Too many rows fail to compile, but too few would leave null function
// pointers at the end, which create_extension_entries would call. Change this table and
// extension_count together. A null loader marks an extension from which no functions are fetched.
constexpr std::array<extension_constructor, extension_count> extension_constructors = {
    construct_entry<opengl_enable_entry, opengl_enable_name, load_opengl_enable_functions>,
    construct_entry<hand_tracking_entry, hand_tracking_name, load_hand_tracking_functions>,
    construct_entry<composition_layer_depth_entry, composition_layer_depth_name, nullptr>,
    construct_entry<display_refresh_rate_entry, display_refresh_rate_name, load_display_refresh_rate_functions>,
    construct_entry<plane_detection_entry, plane_detection_name, load_plane_detection_functions>,
    construct_entry<extension_entry, hand_interaction_name, nullptr>,
    construct_entry<extension_entry, user_presence_name, nullptr>,
    construct_entry<xdev_space_entry, xdev_space_name, load_xdev_space_functions>,
    construct_entry<extension_entry, invalid_extension_name, nullptr>,
};

// The cast is unchecked: the name must be the one registered with this entry type in the table
// above. A null result stays null through the cast.
template <typename Entry>
Entry* find_typed(const extension_list& extensions, const char* name)
{
    return static_cast<Entry*>(find_extension(extensions, name));
}

constexpr runtime_array_site extension_properties_list{
    .count_failure = "Failed to enumerate number of extension properties",
    .fill_failure = "Failed to enumerate extension properties",
    .what = "extension properties",
    .element_type = XR_TYPE_EXTENSION_PROPERTIES};

} // namespace

// Stops at the first failed allocation and leaves the remaining slots untouched. They must be null
// beforehand for free_extension_entries to clean up a partly built registry.
bool create_extension_entries(app_state* app)
{
    for (int i = 0; i < extension_count; i++) {
        if (!extension_constructors[i](&app->extensions[i]))
            return false;
    }
    return true;
}

// Compares whole names, case included, and stops at the first match. Without a match, or with a
// count of 0, the entry is left unchanged, so a caller that wants supported cleared must do it
// itself.
bool match_extension(extension_entry* entry, const XrExtensionProperties* properties, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (strcmp(entry->name, properties[i].extensionName) == 0) {
            entry->supported = true;
            entry->version = properties[i].extensionVersion;
            return true;
        }
    }
    return false;
}

// Runs before the instance is created, because the set of extensions to enable has to be known by
// then; hence the null instance.
XrResult check_extensions(app_state* app)
{
    XrExtensionProperties* properties = nullptr;
    uint32_t count = 0;
    // The final null is the layer name, which asks for the extensions of the runtime itself and of
    // implicitly enabled layers.
    XrResult result = read_runtime_array(XR_NULL_HANDLE, extension_properties_list, &properties, &count,
                                         xrEnumerateInstanceExtensionProperties, nullptr);
    if (XR_FAILED(result))
        return result;

    // The names come from the runtime: never read past their arrays.
    for (uint32_t i = 0; i < count; i++)
        properties[i].extensionName[XR_MAX_EXTENSION_NAME_SIZE - 1] = '\0';

    printf("Runtime supports %d extensions\n", count);
    for (uint32_t i = 0; i < count; i++)
        printf("\t%s v%d\n", properties[i].extensionName, properties[i].extensionVersion);

    for (extension_entry* entry : app->extensions) {
        bool supported = match_extension(entry, properties, count);
        // match_extension can only set the flag, so this assignment is what clears it when a
        // repeated check no longer finds the extension.
        entry->supported = supported;
        // Only OpenGL support is mandatory; any other missing extension just stays unsupported.
        // The early return leaves the entries after this one unmatched.
        if (entry->name == opengl_enable_name && !supported) {
            printf("%s is required\n", entry->name);
            free(properties);
            return XR_ERROR_EXTENSION_NOT_PRESENT;
        }
    }

    free(properties);
    return XR_SUCCESS;
}

XrResult load_extension_functions(app_state* app)
{
    for (extension_entry* entry : app->extensions) {
        // Skipped entries keep null function pointers, so callers must test supported before
        // calling through one.
        if (!entry->supported) {
            printf("Not loading function pointers for unsupported extension %s\n", entry->name);
            continue;
        }
        printf("Loading function pointers for extension %s\n", entry->name);
        if (entry->load_functions == nullptr)
            continue;
        // A supported extension whose functions cannot be fetched fails the whole step, and the
        // entries after it are not loaded.
        XrResult result = entry->load_functions(app->oxr.instance, entry);
        if (!check_xr_result(app->oxr.instance, result, "Failed to load function pointers for ext %s\n",
                             entry->name))
            return result;
    }
    return XR_SUCCESS;
}

void free_extension_entries(app_state* app)
{
    // The device list hangs off its entry, so it must be walked before the entries are freed.
    if (xdev_space_entry* xdev_space = find_xdev_space(app->extensions)) {
        for (xdev_node* node = xdev_space->devices; node != nullptr;) {
            // The link is read before the node that holds it is released.
            xdev_node* next = node->next_node;
            free(node);
            node = next;
        }
    }
    // Iterating by reference lets the slot itself be nulled, so a second call does nothing and
    // later lookups return null.
    for (extension_entry*& entry : app->extensions) {
        free(entry);
        entry = nullptr;
    }
}

extension_entry* find_extension(const extension_list& extensions, const char* name)
{
    // The registry's own name constants, which the per-frame lookups pass, are
    // found by their address alone; only other strings need comparing.
    for (extension_entry* entry : extensions) {
        if (entry != nullptr && entry->name == name)
            return entry;
    }
    // Reached only when no address matched. The name must not be null here, since strcmp reads it.
    for (extension_entry* entry : extensions) {
        if (entry != nullptr && strcmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

// Like the other typed lookups, this returns the entry even when the runtime lacks the extension,
// so a non-null result does not mean it can be used.
opengl_enable_entry* find_opengl_enable(const extension_list& extensions)
{
    return find_typed<opengl_enable_entry>(extensions, opengl_enable_name);
}

hand_tracking_entry* find_hand_tracking(const extension_list& extensions)
{
    return find_typed<hand_tracking_entry>(extensions, hand_tracking_name);
}

composition_layer_depth_entry* find_composition_layer_depth(const extension_list& extensions)
{
    return find_typed<composition_layer_depth_entry>(extensions, composition_layer_depth_name);
}

display_refresh_rate_entry* find_display_refresh_rate(const extension_list& extensions)
{
    return find_typed<display_refresh_rate_entry>(extensions, display_refresh_rate_name);
}

xdev_space_entry* find_xdev_space(const extension_list& extensions)
{
    return find_typed<xdev_space_entry>(extensions, xdev_space_name);
}

// False also while the registry is empty, so it can be asked before creation and after release.
bool depth_in_use(const extension_list& extensions)
{
    const extension_entry* depth = find_extension(extensions, composition_layer_depth_name);
    return depth != nullptr && depth->supported;
}
