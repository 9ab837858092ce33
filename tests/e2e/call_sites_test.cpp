// The source scan behind the fault matrix: what counts as a use of an
// OpenXR function and which function it is attributed to.
#include "call_sites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using call_sites::call_site;
using call_sites::scan_source;

// Comparing descriptions makes a mismatch print readable text. The use number shows from the
// second use on, so a first use has no suffix.
std::vector<std::string> described(const std::vector<call_site>& sites)
{
    std::vector<std::string> texts;
    for (const call_site& site : sites)
        texts.push_back(call_sites::describe(site));
    return texts;
}

TEST(CallSiteScan, CommentsAndLiteralsAreNotUses)
{
    // The outer delimiter src lets the sample hold a raw string of its own, whose )" must not end
    // it before )x". The '"' literal would open a string if character literals were not
    // recognised, and the apostrophes in 100'000'000 must not open a literal at all. One real call
    // remains at the end.
    const char* source = R"src(
// xrWaitFrame(session) in a comment
/* xrBeginFrame(session);
   xrEndFrame(session); */
bool f()
{
    printf("xrWaitFrame() was not successful, exiting...");
    printf("%s", "escaped \" xrLocateViews(");
    const char* raw = R"x(xrPollEvent( ")" )x";
    char quote = '"';
    char apostrophe = '\'';
    long long timeout = 100'000'000;
    return xrSyncActions(session, &info) == XR_SUCCESS;
}
)src";
    EXPECT_EQ(described(scan_source(source, "a.cpp")), (std::vector<std::string>{"xrSyncActions in f (a.cpp)"}));
}

TEST(CallSiteScan, DirectCallsPointerCallsAndNamedFunctionsAreUses)
{
    // A member counts when a parenthesis follows, even after a space; a plain name counts without
    // one, as in the fetch call. The two members compared with nullptr are merely read.
    // PFN_xrVoidFunction is a single identifier that does not start with xr, and XrResult starts
    // with a capital.
    const char* source = R"src(
void g(entry_type* entry, registry r)
{
    xrGetSystem(instance, &info, &id);
    entry->xrCreateHandTrackerEXT(session, &info, &tracker);
    r.xrGetDisplayRefreshRateFB (session, &rate);
    fetch(instance, xrGetActionStateFloat, "Failed to get float");
    if (entry->xrLocateHandJointsEXT == nullptr || &entry->xrCreateXDevListMNDX == nullptr)
        return;
    PFN_xrVoidFunction pointer = nullptr;
    XrResult result = XR_SUCCESS;
}
)src";
    EXPECT_EQ(described(scan_source(source, "b.cpp")),
              (std::vector<std::string>{"xrGetSystem in g (b.cpp)", "xrCreateHandTrackerEXT in g (b.cpp)",
                                        "xrGetDisplayRefreshRateFB in g (b.cpp)", "xrGetActionStateFloat in g (b.cpp)"}));
}

TEST(CallSiteScan, UsesBelongToTheFunctionWhoseBodyHoldsThem)
{
    // Braces without a function head (namespace, struct, table) open no function. In allocate the
    // name is taken before the first parenthesis, so neither the function-pointer parameter nor
    // its default value misleads the scan. Once inside a body, nested blocks, lambdas and
    // initializers keep the outer name, and the closing braces must balance for outer to be
    // recognised afterwards.
    const char* source = R"src(
namespace {
struct record {
    int x;
    bool member() const { return xrA(1); }
};
constexpr record table[] = {{1}, {2}};
template <typename T>
T* allocate(uint32_t count, T (*make)(int) = nullptr)
{
    XrInfo info{.type = XR_TYPE_INFO, .next = nullptr};
    if (count == 0) {
        for (int i = 0; i < 2; i++) { xrB(i); }
    } else {
        auto later = [&](int n) { return xrC(n); };
        call(info, {1, 2}, [] { xrD(); });
        switch (count) { case 1: { xrE(); break; } }
    }
    return nullptr;
}
}  // namespace

void outer() noexcept
{
    do { xrF(); } while (false);
}
)src";
    EXPECT_EQ(described(scan_source(source, "c.cpp")),
              (std::vector<std::string>{"xrA in member (c.cpp)", "xrB in allocate (c.cpp)", "xrC in allocate (c.cpp)",
                                        "xrD in allocate (c.cpp)", "xrE in allocate (c.cpp)", "xrF in outer (c.cpp)"}));
}

TEST(CallSiteScan, RepeatedUsesInOneFunctionAreCountedInOrder)
{
    const char* source = R"src(
bool two_calls()
{
    xrEnumerateSwapchainFormats(session, 0, &count, nullptr);
    xrCreateSwapchain(session, &info, &swapchain);
    xrEnumerateSwapchainFormats(session, count, &count, formats);
}
bool other() { xrEnumerateSwapchainFormats(session, 0, &count, nullptr); }
)src";
    std::vector<call_site> sites = scan_source(source, "d.cpp");
    // Numbers are kept per pair of function and caller: the xrCreateSwapchain in between does not
    // disturb the count, and other starts again at 1.
    EXPECT_EQ(sites, (std::vector<call_site>{{"xrEnumerateSwapchainFormats", "d.cpp", "two_calls", 1},
                                             {"xrCreateSwapchain", "d.cpp", "two_calls", 1},
                                             {"xrEnumerateSwapchainFormats", "d.cpp", "two_calls", 2},
                                             {"xrEnumerateSwapchainFormats", "d.cpp", "other", 1}}));
    EXPECT_EQ(call_sites::describe(sites[2]), "xrEnumerateSwapchainFormats in two_calls #2 (d.cpp)");
}

TEST(CallSiteScan, FunctionHandedToTheRuntimeListHelperIsUsedTwice)
{
    // The first helper call yields uses 1 and 2, so the direct call after it becomes #3. The
    // second helper call has a space before its parenthesis and is handed a member, which counts
    // twice there, while the same kind of member read in the last statement counts for nothing.
    const char* source = R"src(
bool formats()
{
    XrResult result = read_runtime_array(instance, format_list, &formats, &count, xrEnumerateSwapchainFormats,
                                         session);
    xrCreateSwapchain(session, &info, &swapchain);
    xrEnumerateSwapchainFormats(session, 0, &count, nullptr);
    read_runtime_array (instance, rate_list, &rates, &count, entry->xrEnumerateDisplayRefreshRatesFB, session);
    entry->xrGetDisplayRefreshRateFB;
}
)src";
    EXPECT_EQ(described(scan_source(source, "g.cpp")),
              (std::vector<std::string>{"xrEnumerateSwapchainFormats in formats (g.cpp)",
                                        "xrEnumerateSwapchainFormats in formats #2 (g.cpp)",
                                        "xrCreateSwapchain in formats (g.cpp)",
                                        "xrEnumerateSwapchainFormats in formats #3 (g.cpp)",
                                        "xrEnumerateDisplayRefreshRatesFB in formats (g.cpp)",
                                        "xrEnumerateDisplayRefreshRatesFB in formats #2 (g.cpp)"}));
}

TEST(CallSiteScan, MacroBodiesAreNamedByTheMacroAndLeaveTheBracesAlone)
{
    // The macro opens a brace that it does not close. Directives are blanked before braces are
    // tracked, otherwise load and after would be scanned one level too deep. The macro's
    // continuation lines are searched separately under its name, cut at the parenthesis, and its
    // use comes first because uses are sorted by position.
    const char* source = R"src(
#include "xr/check_result.h"
#define FETCH(instance, name) \
    if (XrResult r = xrGetInstanceProcAddr(instance, #name, &pointer); XR_FAILED(r)) { \
        return r;
XrResult load(XrInstance instance)
{
    FETCH(instance, xrLocateHandJointsEXT);
    return XR_SUCCESS;
}
void after() { xrPollEvent(instance, &buffer); }
)src";
    EXPECT_EQ(described(scan_source(source, "e.cpp")),
              (std::vector<std::string>{"xrGetInstanceProcAddr in #define FETCH (e.cpp)",
                                        "xrLocateHandJointsEXT in load (e.cpp)", "xrPollEvent in after (e.cpp)"}));
}

TEST(CallSiteScan, UsesOutsideAnyFunctionAreAtFileScope)
{
    EXPECT_EQ(described(scan_source("constexpr auto table = {xrWaitFrame};\n", "f.cpp")),
              (std::vector<std::string>{"xrWaitFrame in <file scope> (f.cpp)"}));
}

}  // namespace
