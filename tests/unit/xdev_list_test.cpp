/*
 * Tests the device list of an xdev_space_entry on two levels. The first tests call keep_xdev_alive
 * and the destroy functions on hand-built linked lists. The later ones run update_xdev_list
 * against a stub runtime, which logs its calls and can make a chosen one fail. An update creates a
 * list handle and compares its generation number with the stored one. On a change it enumerates
 * the devices, moves nodes whose serials are still present, creates nodes for the others and
 * destroys what is left over. The stub is one global, so the fixture resets it before each test.
 */
#include "xr/xdev_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Nodes built by hand carry no space, so destroying them never reaches the
// runtime.
xdev_node* make_node(XrXDevIdMNDX id, const char* name, const char* serial)
{
    // Zeroed memory leaves next_node null, so a single node is already a complete list, and leaves
    // space null.
    auto* node = static_cast<xdev_node*>(calloc(1, sizeof(xdev_node)));
    node->id = id;
    node->properties.type = XR_TYPE_XDEV_PROPERTIES_MNDX;
    snprintf(node->properties.name, sizeof(node->properties.name), "%s", name);
    snprintf(node->properties.serial, sizeof(node->properties.serial), "%s", serial);
    return node;
}

xdev_node* make_list(const std::vector<xdev_node*>& nodes)
{
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty vector. The last
    // node keeps its null next_node.
    for (size_t i = 0; i + 1 < nodes.size(); i++)
        nodes[i]->next_node = nodes[i + 1];
    return nodes.empty() ? nullptr : nodes.front();
}

// Collects addresses rather than contents, so a comparison proves that the very same nodes were
// moved or kept, not equal copies.
std::vector<xdev_node*> nodes_of(xdev_node* list)
{
    std::vector<xdev_node*> nodes;
    for (xdev_node* node = list; node != nullptr; node = node->next_node)
        nodes.push_back(node);
    return nodes;
}

// Identifies nodes by serial, for lists whose nodes were created by the update and so have
// addresses the test cannot know beforehand.
std::vector<std::string> serials_of(xdev_node* list)
{
    std::vector<std::string> serials;
    for (xdev_node* node = list; node != nullptr; node = node->next_node)
        serials.emplace_back(node->properties.serial);
    return serials;
}

XrXDevPropertiesMNDX properties_of(const char* name, const char* serial)
{
    XrXDevPropertiesMNDX properties{.type = XR_TYPE_XDEV_PROPERTIES_MNDX};
    snprintf(properties.name, sizeof(properties.name), "%s", name);
    snprintf(properties.serial, sizeof(properties.serial), "%s", serial);
    return properties;
}

// Spaces handed out by the stub runtime are not real: free such nodes
// without asking the loader to destroy their spaces.
void free_nodes(xdev_node** list)
{
    for (xdev_node* node = *list; node != nullptr;) {
        // Read before the free, since the node may not be touched afterwards.
        xdev_node* next = node->next_node;
        free(node);
        node = next;
    }
    *list = nullptr;
}

class KeepXdevAlive : public testing::Test {
protected:
    // A node moves from one list to the other and is never on both, so destroying the two lists
    // releases each node once.
    void TearDown() override
    {
        destroy_xdev_nodes(&old_list);
        destroy_xdev_nodes(&new_list);
    }

    bool keep(const char* name, const char* serial)
    {
        XrXDevPropertiesMNDX properties = properties_of(name, serial);
        testing::internal::CaptureStdout();
        // Both heads are passed by address because both can change: the old one when its first
        // node leaves, the new one whenever a node is put in front.
        bool kept = keep_xdev_alive(&old_list, &new_list, &properties);
        printed = testing::internal::GetCapturedStdout();
        return kept;
    }

    xdev_node* old_list = nullptr;
    xdev_node* new_list = nullptr;
    std::string printed;
};

TEST_F(KeepXdevAlive, MovesTheNodeWithTheSerialToTheFrontOfTheNewList)
{
    xdev_node* first = make_node(1, "Left", "L-1");
    xdev_node* middle = make_node(2, "Right", "R-1");
    xdev_node* last = make_node(3, "Tracker", "T-1");
    xdev_node* fresh = make_node(9, "Fresh", "F-1");
    old_list = make_list({first, middle, last});
    new_list = fresh;

    // The node comes from the middle, so first has to be linked to last, and the moved node has to
    // point to fresh instead of last.
    EXPECT_TRUE(keep("Right controller", "R-1"));
    // The message uses the name from the new enumeration, "Right controller", although the node
    // itself goes on carrying "Right".
    EXPECT_EQ(printed, "Keeping xdev Right controller [R-1] alive");
    EXPECT_EQ(nodes_of(old_list), (std::vector<xdev_node*>{first, last}));
    EXPECT_EQ(nodes_of(new_list), (std::vector<xdev_node*>{middle, fresh}));
    // The kept node keeps what it had, not the new enumeration's name.
    EXPECT_EQ(middle->id, 2u);
    EXPECT_STREQ(middle->properties.name, "Right");

    // These two moves take the head of the old list and then its one remaining node, after which
    // the old head must be null.
    EXPECT_TRUE(keep("Left", "L-1"));
    EXPECT_TRUE(keep("Tracker", "T-1"));
    EXPECT_EQ(old_list, nullptr);
    // Each move goes to the front, so the new list reads in the reverse order of the calls, with
    // fresh still at the end.
    EXPECT_EQ(nodes_of(new_list), (std::vector<xdev_node*>{last, first, middle, fresh}));
}

TEST_F(KeepXdevAlive, AnUnknownSerialChangesNothing)
{
    xdev_node* only = make_node(1, "Left", "L-1");
    old_list = only;

    // The name matches in all three calls and the second serial is a prefix of the stored one, so
    // the match has to be on the whole serial and on nothing else.
    EXPECT_FALSE(keep("Left", "L-2"));
    EXPECT_FALSE(keep("Left", "L-"));
    EXPECT_FALSE(keep("Left", ""));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(nodes_of(old_list), (std::vector<xdev_node*>{only}));
    EXPECT_EQ(new_list, nullptr);
}

TEST_F(KeepXdevAlive, OnlyTheFirstOfTwoDevicesWithOneSerialTakesTheNode)
{
    xdev_node* shared = make_node(1, "Tracker", "SAME");
    old_list = shared;

    EXPECT_TRUE(keep("Tracker A", "SAME"));
    // The first call took the node off the old list, so this search finds nothing. Handing the
    // same node out twice would link it into the new list twice.
    EXPECT_FALSE(keep("Tracker B", "SAME"));
    EXPECT_EQ(nodes_of(new_list), (std::vector<xdev_node*>{shared}));
}

TEST(DestroyXdevNodes, EmptiesTheListAndToleratesAnEmptyOne)
{
    xdev_node* list = make_list({make_node(1, "a", "1"), make_node(2, "b", "2"), make_node(3, "c", "3")});
    // Takes the address of the head so that it can set it to null; the second call then finds an
    // empty list and does nothing.
    destroy_xdev_nodes(&list);
    EXPECT_EQ(list, nullptr);
    destroy_xdev_nodes(&list);
    EXPECT_EQ(list, nullptr);

    xdev_node* node = make_node(4, "d", "4");
    destroy_xdev_node(&node);
    EXPECT_EQ(node, nullptr);
}

// A device list behind the entry's function pointers. The pointers are plain
// functions, so the runtime they talk to is one global.
struct stub_device {
    XrXDevIdMNDX id;
    std::string name;
    std::string serial;
    // Decides whether the update asks for a space for this device; if not, the node's space stays
    // null.
    bool can_create_space;
};

struct stub_runtime {
    // Equal to the generation of a fresh entry, so a test must raise it before an update will
    // enumerate anything.
    uint64_t generation = 0;
    std::vector<stub_device> devices;
    // The calls in order, with the device id added for those that concern one device, so that a
    // test can compare the whole sequence.
    std::vector<std::string> calls;
    // Compared with the full logged name, id included, so "get_properties 2" fails for device 2
    // and still succeeds for device 1.
    std::string failing_call;
    // Extra ids the second enumeration claims to have written.
    uint32_t overreported_ids = 0;
    // Fill the name and serial arrays to the end, without a terminating zero.
    bool unterminated_strings = false;
    // Counts up, so each created space has its own handle value and a kept space can be told from
    // a newly created one.
    uint64_t next_space = 0x5000;
};

stub_runtime stub;

// Logs the call before deciding its result, so a failing call still shows up in the sequence.
XrResult record(const char* call)
{
    stub.calls.emplace_back(call);
    return stub.failing_call == call ? XR_ERROR_RUNTIME_FAILURE : XR_SUCCESS;
}

// An arbitrary value that is never dereferenced here. The stubs compare it, which checks that the
// handle from the create call is the one passed on.
const auto stub_list = reinterpret_cast<XrXDevListMNDX>(0x1157);

XrResult XRAPI_CALL stub_create_list(XrSession, const XrCreateXDevListInfoMNDX* info, XrXDevListMNDX* list)
{
    EXPECT_EQ(info->type, XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX);
    *list = stub_list;
    // The handle has been written even when this result is a failure, so the update has to go by
    // the result and not by the handle.
    return record("create_list");
}

XrResult XRAPI_CALL stub_get_generation(XrXDevListMNDX list, uint64_t* generation)
{
    EXPECT_EQ(list, stub_list);
    *generation = stub.generation;
    return record("get_generation");
}

XrResult XRAPI_CALL stub_enumerate(XrXDevListMNDX list, uint32_t capacity, uint32_t* count, XrXDevIdMNDX* ids)
{
    EXPECT_EQ(list, stub_list);
    uint32_t available = static_cast<uint32_t>(stub.devices.size());
    // The counting and the filling call are logged under different names, so that each can be made
    // to fail on its own.
    if (capacity == 0) {
        *count = available;
        return record("enumerate_count");
    }
    // Writes no more ids than fit, while the count reported below may claim more. With 2 devices
    // and 1000 extra, 2 ids are written and 1002 reported.
    for (uint32_t i = 0; i < std::min(capacity, available); i++)
        ids[i] = stub.devices[i].id;
    *count = available + stub.overreported_ids;
    return record("enumerate");
}

XrResult XRAPI_CALL stub_get_properties(XrXDevListMNDX list, const XrGetXDevInfoMNDX* info,
                                        XrXDevPropertiesMNDX* properties)
{
    EXPECT_EQ(list, stub_list);
    EXPECT_EQ(info->type, XR_TYPE_GET_XDEV_INFO_MNDX);
    EXPECT_EQ(properties->type, XR_TYPE_XDEV_PROPERTIES_MNDX);
    for (const stub_device& device : stub.devices) {
        if (device.id != info->id)
            continue;
        if (stub.unterminated_strings) {
            // Every byte is set, the last one included, so there is no terminator unless the
            // caller puts one in.
            memset(properties->name, 'N', sizeof(properties->name));
            memset(properties->serial, 'S', sizeof(properties->serial));
        } else {
            snprintf(properties->name, sizeof(properties->name), "%s", device.name.c_str());
            snprintf(properties->serial, sizeof(properties->serial), "%s", device.serial.c_str());
        }
        properties->canCreateSpace = device.can_create_space;
        return record(("get_properties " + std::to_string(info->id)).c_str());
    }
    // Reached when the update asks for an id that was not enumerated, for example one read from
    // beyond the ids that were written.
    ADD_FAILURE() << "properties asked for unknown id " << info->id;
    return XR_ERROR_RUNTIME_FAILURE;
}

XrResult XRAPI_CALL stub_destroy_list(XrXDevListMNDX list)
{
    EXPECT_EQ(list, stub_list);
    return record("destroy_list");
}

XrResult XRAPI_CALL stub_create_space(XrSession, const XrCreateXDevSpaceInfoMNDX* info, XrSpace* space)
{
    EXPECT_EQ(info->type, XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX);
    EXPECT_EQ(info->xdevList, stub_list);
    // The identity rotation has w = 1. An offset that was just zeroed would be no valid
    // orientation.
    EXPECT_EQ(info->offset.orientation.w, 1.0f);
    *space = reinterpret_cast<XrSpace>(stub.next_space++);
    return record(("create_space " + std::to_string(info->id)).c_str());
}

class UpdateXdevList : public testing::Test {
protected:
    void SetUp() override
    {
        // Drops what an earlier test left in the global stub. The entry needs no reset, because
        // GoogleTest builds a new fixture object for each test.
        stub = {};
        entry.xrCreateXDevListMNDX = stub_create_list;
        entry.xrGetXDevListGenerationNumberMNDX = stub_get_generation;
        entry.xrEnumerateXDevsMNDX = stub_enumerate;
        entry.xrGetXDevPropertiesMNDX = stub_get_properties;
        entry.xrDestroyXDevListMNDX = stub_destroy_list;
        entry.xrCreateXDevSpaceMNDX = stub_create_space;
    }

    void TearDown() override { free_nodes(&entry.devices); }

    // One frame's refresh; devices that the test lets vanish must have no
    // space, since destroying a stub space would go to the loader.
    bool update()
    {
        // Cleared for each update, so a test that runs several compares the calls of the latest
        // one alone.
        stub.calls.clear();
        testing::internal::CaptureStdout();
        // The stubs ignore the session they are given, so null handles are enough here.
        bool updated = update_xdev_list(XR_NULL_HANDLE, XR_NULL_HANDLE, &entry);
        printed = testing::internal::GetCapturedStdout();
        return updated;
    }

    xdev_space_entry entry{};
    std::string printed;
};

TEST_F(UpdateXdevList, AnUnchangedGenerationOnlyCreatesAndDestroysTheList)
{
    // The stub's generation is still 0, the same as the entry's, so this device must not be
    // noticed at all.
    stub.devices = {{7, "Tracker", "T-7", false}};
    ASSERT_TRUE(update());
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"create_list", "get_generation", "destroy_list"}));
    EXPECT_EQ(entry.devices, nullptr);

    stub.generation = 3;
    ASSERT_TRUE(update());
    // Remembered by address: finding the same pointer after the next update shows that the node
    // was left alone and not rebuilt.
    xdev_node* tracker = entry.devices;
    ASSERT_TRUE(update());
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"create_list", "get_generation", "destroy_list"}));
    EXPECT_EQ(nodes_of(entry.devices), (std::vector<xdev_node*>{tracker}));
}

TEST_F(UpdateXdevList, AChangeEnumeratesEveryDeviceNewestFirst)
{
    stub.generation = 1;
    stub.devices = {{10, "HMD", "H-1", true}, {11, "Left", "L-1", true}, {12, "Beacon", "B-1", false}};
    ASSERT_TRUE(update());
    EXPECT_EQ(printed, "xdev list generation changed: 0 -> 1\n"
                       "enumerated 3 devices\n"
                       "\tnew xdev: HMD [H-1], can create space: 1\n"
                       "\tnew xdev: Left [L-1], can create space: 1\n"
                       "\tnew xdev: Beacon [B-1], can create space: 0\n");
    // Each device is finished before the next one starts, first its properties and then its space.
    // Device 12 cannot create a space, so no create_space 12 appears.
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"create_list", "get_generation", "enumerate_count", "enumerate",
                                                    "get_properties 10", "create_space 10", "get_properties 11",
                                                    "create_space 11", "get_properties 12", "destroy_list"}));
    EXPECT_EQ(entry.generation, 1u);
    // New nodes are put at the front, so the enumeration order H-1, L-1, B-1 comes out reversed.
    EXPECT_EQ(serials_of(entry.devices), (std::vector<std::string>{"B-1", "L-1", "H-1"}));
    std::vector<xdev_node*> nodes = nodes_of(entry.devices);
    EXPECT_EQ(nodes[0]->space, XR_NULL_HANDLE);
    EXPECT_EQ(nodes[0]->id, 12u);
    EXPECT_NE(nodes[1]->space, XR_NULL_HANDLE);
    EXPECT_NE(nodes[2]->space, XR_NULL_HANDLE);
}

TEST_F(UpdateXdevList, PresentDevicesKeepTheirNodesAndVanishedOnesAreDestroyed)
{
    stub.generation = 1;
    stub.devices = {{1, "Left", "L-1", true}, {2, "Gone", "G-1", false}, {3, "Right", "R-1", true}};
    ASSERT_TRUE(update());
    std::vector<xdev_node*> before = nodes_of(entry.devices); // R, G, L
    XrSpace right_space = before[0]->space;

    // Any difference from the stored generation starts a new enumeration.
    stub.generation = 2;
    // The runtime may hand out new ids for the same devices.
    stub.devices = {{21, "Right", "R-1", true}, {22, "Left", "L-1", true}, {23, "New", "N-1", false}};
    ASSERT_TRUE(update());
    EXPECT_EQ(printed, "xdev list generation changed: 1 -> 2\n"
                       "enumerated 3 devices\n"
                       "Keeping xdev Right [R-1] alive"
                       "Keeping xdev Left [L-1] alive"
                       "\tnew xdev: New [N-1], can create space: 0\n");
    // The properties of kept devices are read again, since the serial is what identifies them, but
    // no space is created for a device that already has a node.
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"create_list", "get_generation", "enumerate_count", "enumerate",
                                                    "get_properties 21", "get_properties 22", "get_properties 23",
                                                    "destroy_list"}));
    std::vector<xdev_node*> after = nodes_of(entry.devices);
    ASSERT_EQ(after.size(), 3u);
    // Kept and new nodes alike go to the front in the order of enumeration: Right, Left, New gives
    // the list New, Left, Right.
    EXPECT_EQ(after[1], before[2]); // Left
    EXPECT_EQ(after[2], before[0]); // Right
    EXPECT_EQ(after[2]->space, right_space);
    // The node still has the id from the first enumeration, 3, although the runtime now lists the
    // device as 21.
    EXPECT_EQ(after[2]->id, 3u);
    EXPECT_STREQ(after[0]->properties.serial, "N-1");
}

TEST_F(UpdateXdevList, TwoDevicesWithOneSerialTakeTheOldNodeAndANewOne)
{
    stub.generation = 1;
    stub.devices = {{1, "Tracker", "SAME", false}};
    ASSERT_TRUE(update());
    xdev_node* old_node = entry.devices;

    stub.generation = 2;
    stub.devices = {{5, "Tracker A", "SAME", false}, {6, "Tracker B", "SAME", false}};
    ASSERT_TRUE(update());
    EXPECT_EQ(printed, "xdev list generation changed: 1 -> 2\n"
                       "enumerated 2 devices\n"
                       "Keeping xdev Tracker A [SAME] alive"
                       "\tnew xdev: Tracker B [SAME], can create space: 0\n");
    std::vector<xdev_node*> nodes = nodes_of(entry.devices);
    ASSERT_EQ(nodes.size(), 2u);
    // Tracker A is enumerated first and takes the old node. Tracker B finds the old list empty and
    // gets a new node, which goes in front.
    EXPECT_EQ(nodes[1], old_node);
    EXPECT_EQ(nodes[0]->id, 6u);
}

TEST_F(UpdateXdevList, AnOverreportedSecondEnumerationIsCappedAtTheBuffer)
{
    stub.generation = 1;
    stub.devices = {{1, "Left", "L-1", false}, {2, "Right", "R-1", false}};
    // The buffer is sized by the first count, 2, while the filling call will claim 1002.
    stub.overreported_ids = 1000;
    ASSERT_TRUE(update());
    // Exactly two property calls: a third would need an id from beyond the end of the buffer.
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"create_list", "get_generation", "enumerate_count", "enumerate",
                                                    "get_properties 1", "get_properties 2", "destroy_list"}));
    EXPECT_EQ(serials_of(entry.devices), (std::vector<std::string>{"R-1", "L-1"}));
}

TEST_F(UpdateXdevList, UnterminatedNamesAreCutAtTheirArrays)
{
    stub.generation = 1;
    stub.devices = {{1, "", "", false}};
    stub.unterminated_strings = true;
    ASSERT_TRUE(update());
    ASSERT_NE(entry.devices, nullptr);
    // The arrays hold 256 bytes, so cutting them leaves 255 characters and the terminator.
    EXPECT_EQ(strlen(entry.devices->properties.name), 255u);
    EXPECT_EQ(strlen(entry.devices->properties.serial), 255u);
    // The printed text is checked too, because an unterminated array given to %s would bring in
    // whatever bytes follow it.
    EXPECT_NE(printed.find("\tnew xdev: " + std::string(255, 'N') + " [" + std::string(255, 'S') +
                           "], can create space: 0\n"),
              std::string::npos);
}

struct failure_case {
    const char* failing_call;
    const char* message;
    std::vector<std::string> calls;
};

TEST_F(UpdateXdevList, EveryFailureReturnsFalseAndEndsTheUpdate)
{
    // Each sequence stops the normal work at the failing call. For failures from enumerate_count
    // onwards the last call is destroy_list, so the list handle is released even though the update
    // gives up.
    const std::vector<failure_case> cases = {
        {"create_list", "Failed to create xdev list\n", {"create_list"}},
        {"get_generation", "Failed to get xdev list generation\n", {"create_list", "get_generation"}},
        {"enumerate_count",
         "Failed to enumerate xdev list capacity\n",
         {"create_list", "get_generation", "enumerate_count", "destroy_list"}},
        {"enumerate",
         "Failed to enumerate xdev list\n",
         {"create_list", "get_generation", "enumerate_count", "enumerate", "destroy_list"}},
        {"get_properties 2",
         "Failed to get xdev id 2 properties\n",
         {"create_list", "get_generation", "enumerate_count", "enumerate", "get_properties 1", "create_space 1",
          "get_properties 2", "destroy_list"}},
        {"create_space 1",
         "Failed to create xdev space\n",
         {"create_list", "get_generation", "enumerate_count", "enumerate", "get_properties 1", "create_space 1",
          "destroy_list"}},
    };
    for (const failure_case& failure : cases) {
        SCOPED_TRACE(failure.failing_call);
        // A failed update may leave nodes behind, and some hold stub spaces, so they are freed
        // without the loader before the next case starts from an empty list.
        free_nodes(&entry.devices);
        entry.generation = 0;
        stub = {};
        stub.generation = 4;
        // Device 1 can create a space and device 2 cannot, so the cases can fail both at a space
        // and at the second device's properties.
        stub.devices = {{1, "Left", "L-1", true}, {2, "Right", "R-1", false}};
        stub.failing_call = failure.failing_call;

        EXPECT_FALSE(update());
        // Searched for rather than compared, because the failures after the generation check also
        // print the lines that come before them.
        EXPECT_NE(printed.find(failure.message), std::string::npos) << printed;
        EXPECT_EQ(stub.calls, failure.calls);
        // The new generation is not stored after a failure, so the next update still sees a
        // difference and tries again.
        EXPECT_EQ(entry.generation, 0u);
    }
}

TEST_F(UpdateXdevList, AFailureKeepsTheNodesAlreadyMovedAndDropsTheRest)
{
    stub.generation = 1;
    stub.devices = {{1, "Left", "L-1", false}, {2, "Right", "R-1", false}, {3, "Gone", "G-1", false}};
    ASSERT_TRUE(update());
    // With the newest first the list is Gone, Right, Left, so index 2 is Left.
    xdev_node* left = nodes_of(entry.devices)[2];

    stub.generation = 2;
    stub.devices = {{1, "Left", "L-1", false}, {2, "Right", "R-1", false}};
    // By the time this call fails Left has been moved to the new list. Right and Gone are still on
    // the old one and are destroyed with it, although Right is still present.
    stub.failing_call = "get_properties 2";
    EXPECT_FALSE(update());
    EXPECT_EQ(nodes_of(entry.devices), (std::vector<xdev_node*>{left}));
    EXPECT_EQ(entry.generation, 1u);

    // The next change enumerates again and recreates what was dropped.
    stub.failing_call.clear();
    stub.generation = 3;
    ASSERT_TRUE(update());
    // Left is enumerated first and its surviving node moved; Right then gets a new node in front
    // of it.
    EXPECT_EQ(serials_of(entry.devices), (std::vector<std::string>{"R-1", "L-1"}));
    EXPECT_EQ(nodes_of(entry.devices)[1], left);
}

} // namespace
