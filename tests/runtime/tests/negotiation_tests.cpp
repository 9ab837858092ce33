// The loader interface of the runtime library, called directly as the
// loader does: what it exports and how it checks the loader's structures.
#include "build_paths.h"
#include "loader_interface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Loads the runtime library with dlopen and calls its negotiation function without a loader in
// between. A library object opens the file when it is made and closes it at the end of the test,
// so function pointers taken from it are good only while it lives. The tests start from a valid
// loader info and request, change what a case needs, and check both the result code and what was
// written into the request.
struct library {
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in a later call.
    // RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* handle = dlopen(build_paths::scripted_runtime_library, RTLD_NOW | RTLD_LOCAL);
    ~library() {
        if (handle) dlclose(handle);
    }
};

// Accepts interface version 1 alone and API versions from 1.0.0 up to 1.1023.4095, in practice the
// whole of major version 1.
XrNegotiateLoaderInfo good_loader_info() {
    return {XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, XR_LOADER_INFO_STRUCT_VERSION, sizeof(XrNegotiateLoaderInfo), 1, 1,
            XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0x3ff, 0xfff)};
}

// The last three fields are the runtime's answers. They start as zero and null, so a test can tell
// whether they were written.
XrNegotiateRuntimeRequest good_request() {
    return {XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST, XR_RUNTIME_INFO_STRUCT_VERSION, sizeof(XrNegotiateRuntimeRequest),
            0, 0, nullptr};
}

TEST(negotiation, exports_only_the_negotiation_function) {
    library lib;
    // Needed before dlsym: on common platforms a null handle means a search of the global scope,
    // not an error.
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib.handle, "xrNegotiateLoaderRuntimeInterface"), nullptr);
    // These entry points are to be reached through getInstanceProcAddr; exported by name, they
    // could clash with the loader's functions of the same names.
    for (const char* hidden : {"xrGetInstanceProcAddr", "xrCreateInstance", "xrWaitFrame"}) {
        EXPECT_EQ(dlsym(lib.handle, hidden), nullptr) << hidden;
    }
}

TEST(negotiation, hands_its_interface_to_a_matching_loader) {
    library lib;
    auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(lib.handle, "xrNegotiateLoaderRuntimeInterface"));
    ASSERT_NE(negotiate, nullptr);
    XrNegotiateLoaderInfo info = good_loader_info();
    XrNegotiateRuntimeRequest request = good_request();
    ASSERT_EQ(negotiate(&info, &request), XR_SUCCESS);
    EXPECT_EQ(request.runtimeInterfaceVersion, 1u);
    ASSERT_NE(request.getInstanceProcAddr, nullptr);
    PFN_xrVoidFunction create = nullptr;
    // Without an instance only a few functions can be asked for. xrCreateInstance is one, as it is
    // what makes an instance; xrWaitFrame needs one and is refused with a null pointer.
    EXPECT_EQ(request.getInstanceProcAddr(XR_NULL_HANDLE, "xrCreateInstance", &create), XR_SUCCESS);
    EXPECT_NE(create, nullptr);
    PFN_xrVoidFunction wait = nullptr;
    EXPECT_EQ(request.getInstanceProcAddr(XR_NULL_HANDLE, "xrWaitFrame", &wait), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(wait, nullptr);
}

// The runtime offers OpenXR 1.1 and 1.0, and names the newer that the loader takes.
TEST(negotiation, names_the_newest_api_version_the_loader_takes) {
    library lib;
    auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(lib.handle, "xrNegotiateLoaderRuntimeInterface"));
    ASSERT_NE(negotiate, nullptr);
    struct range_case {
        XrVersion min;
        XrVersion max;
        uint32_t minor;
    };
    // An upper bound of 1.0.4095 shuts out 1.1, so the answer falls back to minor 0. The last
    // range has 1.1.0 as its only member.
    const range_case cases[] = {
        {XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0x3ff, 0xfff), 1},  // both loaders' range
        {XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0, 0xfff), 0},
        {XR_MAKE_VERSION(1, 1, 0), XR_MAKE_VERSION(1, 1, 0), 1},
    };
    for (const range_case& c : cases) {
        XrNegotiateLoaderInfo info = good_loader_info();
        info.minApiVersion = c.min;
        info.maxApiVersion = c.max;
        XrNegotiateRuntimeRequest request = good_request();
        ASSERT_EQ(negotiate(&info, &request), XR_SUCCESS) << c.minor;
        // Major and minor are compared, while the patch number is left open.
        EXPECT_EQ(XR_VERSION_MAJOR(request.runtimeApiVersion), 1u) << c.minor;
        EXPECT_EQ(XR_VERSION_MINOR(request.runtimeApiVersion), c.minor) << c.minor;
    }
}

struct negotiation_case {
    const char* name;
    void (*spoil)(XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest&);
};

// Each entry spoils a single aspect. The two types are swapped for each other, so they are known
// values in the wrong place. The version ranges are moved as a whole, min and max together, so
// they stay well formed but do not overlap what the runtime offers: 1.2 to 1.5, for example, lies
// entirely above 1.1.
const negotiation_case refused_cases[] = {
    {"loader info type", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) {
         i.structType = XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST;
     }},
    {"loader info version", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.structVersion = 2; }},
    {"loader info size", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.structSize -= 8; }},
    {"request type", [](XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest& r) {
         r.structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO;
     }},
    {"request version", [](XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest& r) { r.structVersion = 0; }},
    {"request size", [](XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest& r) { r.structSize = 1; }},
    {"interface versions above the runtime's", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) {
         i.minInterfaceVersion = 2;
         i.maxInterfaceVersion = 3;
     }},
    {"API versions of another major", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) {
         i.minApiVersion = XR_MAKE_VERSION(2, 0, 0);
         i.maxApiVersion = XR_MAKE_VERSION(2, 1, 0);
     }},
    {"API versions above 1.1", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) {
         i.minApiVersion = XR_MAKE_VERSION(1, 2, 0);
         i.maxApiVersion = XR_MAKE_VERSION(1, 5, 0);
     }},
};

TEST(negotiation, refuses_structures_the_loader_interface_does_not_allow) {
    library lib;
    auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(lib.handle, "xrNegotiateLoaderRuntimeInterface"));
    ASSERT_NE(negotiate, nullptr);
    for (const auto& c : refused_cases) {
        XrNegotiateLoaderInfo info = good_loader_info();
        XrNegotiateRuntimeRequest request = good_request();
        c.spoil(info, request);
        EXPECT_EQ(negotiate(&info, &request), XR_ERROR_INITIALIZATION_FAILED) << c.name;
        // A refusal must also leave no function pointer behind that a loader could go on to use.
        EXPECT_EQ(request.getInstanceProcAddr, nullptr) << c.name;
    }
    // The request is valid here, so the null loader info is the only reason to refuse.
    XrNegotiateRuntimeRequest request = good_request();
    EXPECT_EQ(negotiate(nullptr, &request), XR_ERROR_INITIALIZATION_FAILED);
}

}  // namespace
