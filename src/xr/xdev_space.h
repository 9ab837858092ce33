#pragma once

#include "xr/extensions.h"

// Brings entry->devices up to date with the runtime's device list. Devices
// are enumerated again only when the list's generation number has changed;
// devices still present keep their node and space, new ones get a node (and
// a space when they can have one), vanished ones are destroyed. Returns false
// after reporting any failure.
bool update_xdev_list(XrInstance instance, XrSession session, xdev_space_entry* entry);

// Looks in old_list for the node of the device with these properties (same
// serial). When found, moves it to the front of new_list and returns true.
bool keep_xdev_alive(xdev_node** old_list, xdev_node** new_list, const XrXDevPropertiesMNDX* properties);

// The end of one update: destroys the nodes left in list, the device-list
// handle and the id buffer, and resets all three.
bool destroy_xdev_list(XrInstance instance, const xdev_space_entry* entry, xdev_node** list,
                       XrXDevListMNDX* xdev_list, XrXDevIdMNDX** ids);

// Destroys every node of a list with its space and leaves the list empty.
void destroy_xdev_nodes(xdev_node** list);

// Destroys the node's space, if it has one, frees the node and resets the
// pointer.
void destroy_xdev_node(xdev_node** node);
