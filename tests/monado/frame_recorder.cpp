// Preloaded into Velmora by the Monado tests (LD_PRELOAD): writes, to the
// file named by VELMORA_FRAME_RECORD, when each frame began, for which
// display time, which frames were submitted, and the hand joints that
// xrLocateHandJointsEXT gave Velmora, after every API layer. The tests wait
// for frames rather than for time, tell which frame a compositor shows by
// its display time, and the API dump layer writes what a call is given, not
// what the runtime fills in. Velmora calls xrWaitFrame and xrEndFrame
// through the loader's exports, which this library takes over, and fetches
// the hand-tracking functions through xrGetInstanceProcAddr, which it takes
// over to wrap the two it needs.
//
// "frame NS DISPLAY" when xrWaitFrame returns (NS: the monotonic clock, in
// nanoseconds; DISPLAY: the predicted display time); "ended DISPLAY" when
// xrEndFrame has submitted that frame; per joint call "hand H active A
// joints N", then N lines of "flags px py pz qx qy qz qw radius"
// (session_run.cpp, monado_compositor_test.cpp and monado_remote_test.cpp
// read them).
#include <openxr/openxr.h>

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

PFN_xrCreateHandTrackerEXT next_create_hand_tracker = nullptr;
PFN_xrLocateHandJointsEXT next_locate_hand_joints = nullptr;
XrHandTrackerEXT trackers[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};  // left, right

std::FILE* record_file()
{
    static std::FILE* const file = [] {
        const char* path = std::getenv("VELMORA_FRAME_RECORD");
        return path != nullptr ? std::fopen(path, "w") : nullptr;
    }();
    return file;
}

XRAPI_ATTR XrResult XRAPI_CALL create_hand_tracker(XrSession session, const XrHandTrackerCreateInfoEXT* info,
                                                   XrHandTrackerEXT* tracker)
{
    const XrResult result = next_create_hand_tracker(session, info, tracker);
    if (XR_SUCCEEDED(result) && (info->hand == XR_HAND_LEFT_EXT || info->hand == XR_HAND_RIGHT_EXT))
        trackers[info->hand == XR_HAND_LEFT_EXT ? 0 : 1] = *tracker;
    return result;
}

XRAPI_ATTR XrResult XRAPI_CALL locate_hand_joints(XrHandTrackerEXT tracker, const XrHandJointsLocateInfoEXT* info,
                                                  XrHandJointLocationsEXT* locations)
{
    const XrResult result = next_locate_hand_joints(tracker, info, locations);
    std::FILE* file = record_file();
    if (file == nullptr || XR_FAILED(result))
        return result;
    const int hand = tracker == trackers[0] ? 0 : tracker == trackers[1] ? 1 : -1;
    const uint32_t count = std::min<uint32_t>(locations->jointCount, XR_HAND_JOINT_COUNT_EXT);
    std::fprintf(file, "hand %d active %d joints %u\n", hand, locations->isActive ? 1 : 0, count);
    for (uint32_t j = 0; j < count; ++j) {
        const XrHandJointLocationEXT& joint = locations->jointLocations[j];
        const XrPosef& pose = joint.pose;
        std::fprintf(file, "%llu %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n",
                     static_cast<unsigned long long>(joint.locationFlags), pose.position.x, pose.position.y,
                     pose.position.z, pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w,
                     joint.radius);
    }
    std::fflush(file);
    return result;
}

}  // namespace

extern "C" XRAPI_ATTR XrResult XRAPI_CALL xrWaitFrame(XrSession session, const XrFrameWaitInfo* info,
                                                       XrFrameState* state)
{
    static const auto next = reinterpret_cast<PFN_xrWaitFrame>(dlsym(RTLD_NEXT, "xrWaitFrame"));
    if (next == nullptr)
        return XR_ERROR_RUNTIME_FAILURE;
    const XrResult result = next(session, info, state);
    std::FILE* file = record_file();
    timespec now{};
    if (file != nullptr && XR_SUCCEEDED(result) && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        std::fprintf(file, "frame %lld %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     static_cast<long long>(state->predictedDisplayTime));
        std::fflush(file);
    }
    return result;
}

extern "C" XRAPI_ATTR XrResult XRAPI_CALL xrEndFrame(XrSession session, const XrFrameEndInfo* info)
{
    static const auto next = reinterpret_cast<PFN_xrEndFrame>(dlsym(RTLD_NEXT, "xrEndFrame"));
    if (next == nullptr)
        return XR_ERROR_RUNTIME_FAILURE;
    const XrResult result = next(session, info);
    std::FILE* file = record_file();
    if (file != nullptr && XR_SUCCEEDED(result)) {
        std::fprintf(file, "ended %lld\n", static_cast<long long>(info->displayTime));
        std::fflush(file);
    }
    return result;
}

extern "C" XRAPI_ATTR XrResult XRAPI_CALL xrGetInstanceProcAddr(XrInstance instance, const char* name,
                                                                 PFN_xrVoidFunction* function)
{
    static const auto next = reinterpret_cast<PFN_xrGetInstanceProcAddr>(dlsym(RTLD_NEXT, "xrGetInstanceProcAddr"));
    if (next == nullptr)
        return XR_ERROR_RUNTIME_FAILURE;
    const XrResult result = next(instance, name, function);
    if (XR_FAILED(result) || name == nullptr || function == nullptr || *function == nullptr)
        return result;
    if (std::strcmp(name, "xrCreateHandTrackerEXT") == 0) {
        next_create_hand_tracker = reinterpret_cast<PFN_xrCreateHandTrackerEXT>(*function);
        *function = reinterpret_cast<PFN_xrVoidFunction>(create_hand_tracker);
    } else if (std::strcmp(name, "xrLocateHandJointsEXT") == 0) {
        next_locate_hand_joints = reinterpret_cast<PFN_xrLocateHandJointsEXT>(*function);
        *function = reinterpret_cast<PFN_xrVoidFunction>(locate_hand_joints);
    }
    return result;
}
