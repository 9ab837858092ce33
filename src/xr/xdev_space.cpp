/*
 * Keeps the linked list in entry->devices in step with the devices the runtime reports.
 * update_xdev_list creates a temporary runtime list and compares its generation number with the
 * stored one. When they differ, the nodes move to an old list, those whose serial is still
 * reported move back with their spaces, and new nodes are made for the rest. Nodes left in the old
 * list are then destroyed together with the temporary list and the id buffer. A node belongs to
 * one list at a time, which is what keeps it from being freed twice.
 */
#include "xr/xdev_space.h"

#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A quaternion with w = 1 means no rotation, so a space created with this offset coincides with
// the device's own pose.
constexpr XrPosef identity_pose = {.orientation = {0.0f, 0.0f, 0.0f, 1.0f}, .position = {0.0f, 0.0f, 0.0f}};

// The node must point at the old head before the head is replaced, or the rest of the list would
// be lost. Pushing at the front reverses the order: devices added as 1, 2, 3 end up as 3, 2, 1.
void push_front(xdev_node** list, xdev_node* node)
{
    node->next_node = *list;
    *list = node;
}

// The runtime may fill the name and serial arrays to the end without a
// terminating zero.
void terminate_strings(XrXDevPropertiesMNDX* properties)
{
    // Both members are arrays, so sizeof gives their full length. The strcmp on serials and the %s
    // output depend on this terminator.
    properties->name[sizeof(properties->name) - 1] = '\0';
    properties->serial[sizeof(properties->serial) - 1] = '\0';
}

constexpr runtime_array_site xdev_id_list{.count_failure = "Failed to enumerate xdev list capacity",
                                          .fill_failure = "Failed to enumerate xdev list",
                                          .what = "xdev ids"};

// Reads the device ids into a new buffer that the caller frees. Returns
// false after reporting a failure.
bool enumerate_xdev_ids(XrInstance instance, const xdev_space_entry* entry, XrXDevListMNDX xdev_list,
                        XrXDevIdMNDX** ids, uint32_t* count)
{
    return XR_SUCCEEDED(read_runtime_array(instance, xdev_id_list, ids, count, entry->xrEnumerateXDevsMNDX, xdev_list));
}

bool get_xdev_properties(XrInstance instance, const xdev_space_entry* entry, XrXDevListMNDX xdev_list,
                         XrXDevIdMNDX id, XrXDevPropertiesMNDX* properties)
{
    XrGetXDevInfoMNDX info{.type = XR_TYPE_GET_XDEV_INFO_MNDX, .next = nullptr, .id = id};
    *properties = {.type = XR_TYPE_XDEV_PROPERTIES_MNDX, .next = nullptr};
    XrResult result = entry->xrGetXDevPropertiesMNDX(xdev_list, &info, properties);
    if (!check_xr_result(instance, result, "Failed to get xdev id %lu properties", id))
        return false;
    terminate_strings(properties);
    return true;
}

// A node for a device that was not in the list before, with its space when
// the device can have one. Returns null after reporting a failure.
xdev_node* create_xdev_node(XrInstance instance, XrSession session, const xdev_space_entry* entry,
                            XrXDevListMNDX xdev_list, XrXDevIdMNDX id, const XrXDevPropertiesMNDX* properties)
{
    // malloc leaves the memory unset, so the assignment below fills the whole node. The null space
    // it stores marks a device without a space.
    auto* node = static_cast<xdev_node*>(malloc(sizeof(xdev_node)));
    if (node == nullptr)
        return nullptr;
    *node = {.id = id, .properties = *properties, .space = XR_NULL_HANDLE, .next_node = nullptr};
    printf("\tnew xdev: %s [%s], can create space: %d\n", properties->name, properties->serial,
           properties->canCreateSpace);

    if (properties->canCreateSpace) {
        XrCreateXDevSpaceInfoMNDX info{
            .type = XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX,
            .next = nullptr,
            .xdevList = xdev_list,
            .id = id,
            .offset = identity_pose,
        };
        XrResult result = entry->xrCreateXDevSpaceMNDX(session, &info, &node->space);
        if (!check_xr_result(instance, result, "Failed to create xdev space")) {
            // The node is in neither list yet: it would be lost.
            free(node);
            return nullptr;
        }
    }
    return node;
}

// Re-enumerates the devices into entry->devices, taking the nodes of devices
// still present from old_list.
bool rebuild_xdev_list(XrInstance instance, XrSession session, xdev_space_entry* entry, XrXDevListMNDX xdev_list,
                       const XrXDevIdMNDX* ids, uint32_t count, xdev_node** old_list)
{
    *old_list = entry->devices;
    // The old nodes now belong to old_list alone, and the new list starts empty. On an early
    // return, nodes already kept or created remain in entry->devices, and the unmatched ones
    // remain in old_list for the caller to destroy.
    entry->devices = nullptr;

    for (uint32_t i = 0; i < count; i++) {
        XrXDevPropertiesMNDX properties;
        if (!get_xdev_properties(instance, entry, xdev_list, ids[i], &properties))
            return false;
        // A device already known brings its old node along, so no second node or space is created
        // for it.
        if (keep_xdev_alive(old_list, &entry->devices, &properties))
            continue;
        xdev_node* node = create_xdev_node(instance, session, entry, xdev_list, ids[i], &properties);
        if (node == nullptr)
            return false;
        push_front(&entry->devices, node);
    }
    return true;
}

} // namespace

bool update_xdev_list(XrInstance instance, XrSession session, xdev_space_entry* entry)
{
    XrXDevListMNDX xdev_list = XR_NULL_HANDLE;
    XrCreateXDevListInfoMNDX create_info{.type = XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX, .next = nullptr};
    XrResult result = entry->xrCreateXDevListMNDX(session, &create_info, &xdev_list);
    if (!check_xr_result(instance, result, "Failed to create xdev list"))
        return false;

    uint64_t generation = 0;
    result = entry->xrGetXDevListGenerationNumberMNDX(xdev_list, &generation);
    if (!check_xr_result(XR_NULL_HANDLE, result, "Failed to get xdev list generation"))
        return false;

    xdev_node* old_list = nullptr;
    XrXDevIdMNDX* ids = nullptr;
    // An equal generation means the devices have not changed, so entry->devices is left alone. The
    // old list and ids are still null here, so this call only destroys the temporary runtime list,
    // and it returns true.
    if (generation == entry->generation)
        return destroy_xdev_list(instance, entry, &old_list, &xdev_list, &ids);

    printf("xdev list generation changed: %lu -> %lu\n", entry->generation, generation);

    uint32_t count = 0;
    if (!enumerate_xdev_ids(instance, entry, xdev_list, &ids, &count)) {
        destroy_xdev_list(instance, entry, &old_list, &xdev_list, &ids);
        return false;
    }
    printf("enumerated %d devices\n", count);

    bool rebuilt = rebuild_xdev_list(instance, session, entry, xdev_list, ids, count, &old_list);
    // Stored only after a full rebuild. After a failure the old number remains, so the next update
    // sees a difference and tries again.
    if (rebuilt)
        entry->generation = generation;
    destroy_xdev_list(instance, entry, &old_list, &xdev_list, &ids);
    return rebuilt;
}

// Matches by serial, not by id, and moves the first matching node unchanged, including its space.
// Returns false when no node matches, with both lists untouched.
bool keep_xdev_alive(xdev_node** old_list, xdev_node** new_list, const XrXDevPropertiesMNDX* properties)
{
    // link is the address of the pointer that leads to the current node, so removing the head
    // needs no special case. In a list 1, 2, 3, removing 2 makes the next_node of 1 point to 3.
    for (xdev_node** link = old_list; *link != nullptr; link = &(*link)->next_node) {
        xdev_node* node = *link;
        if (strcmp(node->properties.serial, properties->serial) != 0)
            continue;
        printf("Keeping xdev %s [%s] alive", properties->name, properties->serial);
        *link = node->next_node;
        push_front(new_list, node);
        return true;
    }
    return false;
}

// Releases everything an update holds temporarily and nulls the caller's pointers. The list and
// ids may be null. A failure to destroy the runtime list is reported but does not change the
// result, which is true in every case.
bool destroy_xdev_list(XrInstance instance, const xdev_space_entry* entry, xdev_node** list,
                       XrXDevListMNDX* xdev_list, XrXDevIdMNDX** ids)
{
    destroy_xdev_nodes(list);
    XrResult result = entry->xrDestroyXDevListMNDX(*xdev_list);
    check_xr_result(instance, result, "Failed to destroy xdev space list");
    *xdev_list = XR_NULL_HANDLE;
    free(*ids);
    *ids = nullptr;
    return true;
}

void destroy_xdev_nodes(xdev_node** list)
{
    xdev_node* node = *list;
    while (node != nullptr) {
        // Read before the node is destroyed, because destroy_xdev_node frees it and sets the local
        // pointer to null.
        xdev_node* next = node->next_node;
        destroy_xdev_node(&node);
        node = next;
    }
    *list = nullptr;
}

// Expects a node, not null. The space goes first because its handle is stored in the memory freed
// afterwards; if destroying it fails, that is reported and the node is freed all the same.
void destroy_xdev_node(xdev_node** node)
{
    if ((*node)->space != XR_NULL_HANDLE) {
        XrResult result = xrDestroySpace((*node)->space);
        check_xr_result(XR_NULL_HANDLE, result, "Failed to destroy xdev space");
    }
    free(*node);
    *node = nullptr;
}
