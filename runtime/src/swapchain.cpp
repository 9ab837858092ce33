// Swapchains: formats, creation with the graphics API's images, and the
// acquire / wait / release order of their images.
#include "checks.h"
#include "graphics.h"
#include "objects.h"

#include <algorithm>
#include <thread>

namespace scripted {
namespace {

// The eight low bits are the usage flags accepted here; check_create_info masks with the
// complement, so 0x101 leaves 0x100 and is turned down.
constexpr XrSwapchainUsageFlags known_usage_bits = 0xFF;

// The handle goes into the call's record before the lookup, so a call with a bad handle still
// shows which value it passed. On success swapchain points at the record owned by the state's map,
// and stays valid until that entry is erased.
XrResult lookup_swapchain(call_record& call, XrSwapchain handle, swapchain_object*& swapchain) {
    call.set("swapchain", handle_value(handle));
    return lookup(call, state().swapchains, handle, "swapchain", swapchain);
}

log_entry create_info_json(const XrSwapchainCreateInfo& info) {
    return {{"createFlags", info.createFlags}, {"usageFlags", info.usageFlags}, {"format", info.format},
            {"sampleCount", info.sampleCount}, {"width", info.width},           {"height", info.height},
            {"faceCount", info.faceCount},     {"arraySize", info.arraySize},   {"mipCount", info.mipCount}};
}

// The limit is the highest max_samples over all views of all the scenario's view configurations,
// whichever one the session uses: views offering 1, 2 and 4 give 4. It starts from 1, so a
// scenario without views still admits single-sampled images.
uint32_t max_sample_count(const session_object& session) {
    uint32_t most = 1;
    for (const auto& offer : state().sc.view_configurations) {
        for (const auto& view : offer.views) most = std::max(most, view.max_samples);
    }
    (void)session;
    return most;
}

// The first failing check decides the result, so the order matters when a request is wrong in
// several ways. A broken rule of valid usage is reported as a violation, and a well-formed wish
// the runtime does not grant as a refusal. Nothing is created or changed here, so the caller can
// return the error without cleaning up.
XrResult check_create_info(call_record& call, const session_object& session, const XrSwapchainCreateInfo& info) {
    const auto& sc = state().sc;
    const std::vector<int64_t>& formats = swapchain_formats(session);
    // The mask keeps the bits outside the two known flags: 0x6 leaves 0x4 and fails, while 0x2, a
    // static image, passes.
    if (info.createFlags & ~XrSwapchainCreateFlags{XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT |
                                                   XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT}) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_invalid", "createFlags 0x%llx has unknown bits",
                              static_cast<unsigned long long>(info.createFlags));
    }
    if (info.createFlags & XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT) {
        return call.refusal(XR_ERROR_FEATURE_UNSUPPORTED, "feature_unsupported", "protected content is not offered");
    }
    if (info.usageFlags & ~known_usage_bits) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_invalid", "usageFlags 0x%llx has unknown bits",
                              static_cast<unsigned long long>(info.usageFlags));
    }
    if (std::find(formats.begin(), formats.end(), info.format) == formats.end()) {
        return call.refusal(XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "swapchain_format_unsupported",
                            "format 0x%llx is not offered", static_cast<unsigned long long>(info.format));
    }
    if (info.width == 0 || info.height == 0 || info.width > sc.system.max_swapchain_width ||
        info.height > sc.system.max_swapchain_height) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "swapchain_size_invalid", "size %ux%u is outside 1..%ux%u",
                              info.width, info.height, sc.system.max_swapchain_width, sc.system.max_swapchain_height);
    }
    if (info.sampleCount == 0 || info.sampleCount > max_sample_count(session)) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "sample_count_invalid", "sample count %u is outside 1..%u",
                              info.sampleCount, max_sample_count(session));
    }
    // One face is an ordinary image and six make a cube map; no other count has a meaning.
    if ((info.faceCount != 1 && info.faceCount != 6) || info.arraySize == 0 || info.mipCount == 0) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "swapchain_shape_invalid",
                              "faceCount %u, arraySize %u, mipCount %u", info.faceCount, info.arraySize, info.mipCount);
    }
    // A usage that does not fit the format is only noted: neither branch returns, so creation goes
    // on and the caller sees no error from it.
    bool depth = is_depth_format(session, info.format);
    if (depth && (info.usageFlags & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT)) {
        call.note("usage_mismatch", "a depth format with the colour attachment usage");
    }
    if (!depth && (info.usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        call.note("usage_mismatch", "a colour format with the depth attachment usage");
    }
    return XR_SUCCESS;
}

// Decides whether this wait is scripted to time out, and uses up one count of the rule that says
// so. Rules are tried in scenario order and the first match wins: with two matching rules of
// counts 1 and 2, the first wait spends the first rule, the next two spend the second, and the
// fourth is not timed out. sleep is written only when the result is true.
bool timeout_due(const swapchain_object& swapchain, const session_object& session, bool& sleep) {
    auto& st = state();
    for (size_t i = 0; i < st.sc.image_wait_timeouts.size(); ++i) {
        const auto& rule = st.sc.image_wait_timeouts[i];
        // A spent rule is passed over, which lets a later one match and keeps the unsigned count
        // from wrapping below zero.
        if (st.wait_timeouts_left[i] == 0) continue;
        // A rule that names no swapchain fits any of them, and likewise for the frame below. The
        // number compared is the creation index within the session, counted from 0, not the
        // handle.
        if (rule.swapchain && *rule.swapchain != swapchain.creation_index) continue;
        if (rule.frame && *rule.frame != current_frame(session)) continue;
        --st.wait_timeouts_left[i];
        sleep = rule.sleep;
        return true;
    }
    return false;
}

}  // namespace

XrResult rt_xrEnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count_output, int64_t* formats) {
    return run_call(fn::xrEnumerateSwapchainFormats, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        call.set("session", handle_value(session));
        if (XrResult r = lookup(call, state().sessions, session, "session", s); XR_FAILED(r)) return r;
        const auto& list = swapchain_formats(*s);
        XrResult result = two_call(call, capacity, count_output, formats, static_cast<uint32_t>(list.size()),
                                   [&](int64_t& format, uint32_t i) {
                                       format = list[i];
                                       return XR_SUCCESS;
                                   });
        if (count_output) call.set("countOutput", *count_output);
        return result;
    });
}

XrResult rt_xrCreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
    return run_call(fn::xrCreateSwapchain, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        call.set("session", handle_value(session));
        if (XrResult r = lookup(call, state().sessions, session, "session", s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SWAPCHAIN_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, swapchain, "swapchain"); XR_FAILED(r)) return r;
        // Logged only after check_struct and check_pointer have passed, since this reads through
        // info.
        call.set("createInfo", create_info_json(*info));
        if (XrResult r = check_create_info(call, *s, *info); XR_FAILED(r)) return r;
        auto created = std::make_unique<swapchain_object>();
        created->session = s->handle;
        created->info = *info;
        // The next chain belongs to the caller and may be gone after this call, so the stored copy
        // must not keep a pointer to it.
        created->info.next = nullptr;
        created->creation_index = s->swapchains_created;
        uint32_t image_count = (info->createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) ? 1u : state().sc.swapchain_image_count;
        // The images come before the handle and the session's counter, so a failed creation uses
        // up neither. Creation indices therefore number the successful creations only, and the
        // scenario's timeout rules match against those.
        if (XrResult r = create_swapchain_images(call, *s, *created, image_count); XR_FAILED(r)) return r;
        // No more images than exist can be acquired at once, so reserving here spares later
        // acquisitions an allocation.
        created->acquired.reserve(image_count);
        created->handle = new_handle();
        ++s->swapchains_created;
        *swapchain = as_handle<XrSwapchain>(created->handle);
        call.set("handle", created->handle);
        call.set("creationIndex", created->creation_index);
        // This must precede the emplace, which moves the record out of created.
        record_swapchain_images(call, *s, *created);
        state().swapchains.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroySwapchain(XrSwapchain swapchain) {
    return run_call(fn::xrDestroySwapchain, [&](call_record& call) -> XrResult {
        swapchain_object* sc = nullptr;
        if (XrResult r = lookup_swapchain(call, swapchain, sc); XR_FAILED(r)) return r;
        // The graphics images go first, while the record that names them still exists; the erase
        // below frees it.
        if (session_object* s = find_object(state().sessions, sc->session)) destroy_swapchain_images(*s, *sc);
        state().swapchains.erase(sc->handle);
        return XR_SUCCESS;
    });
}

XrResult rt_xrEnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count_output,
                                       XrSwapchainImageBaseHeader* images) {
    return run_call(fn::xrEnumerateSwapchainImages, [&](call_record& call) -> XrResult {
        swapchain_object* sc = nullptr;
        if (XrResult r = lookup_swapchain(call, swapchain, sc); XR_FAILED(r)) return r;
        session_object* s = find_object(state().sessions, sc->session);
        return enumerate_swapchain_images(call, *s, *sc, capacity, count_output, images);
    });
}

XrResult rt_xrAcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info, uint32_t* index) {
    return run_call(fn::xrAcquireSwapchainImage, [&](call_record& call) -> XrResult {
        swapchain_object* sc = nullptr;
        if (XrResult r = lookup_swapchain(call, swapchain, sc); XR_FAILED(r)) return r;
        if (info) {
            if (XrResult r = check_struct(call, info, XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO, "acquireInfo"); XR_FAILED(r)) {
                return r;
            }
        }
        if (XrResult r = check_pointer(call, index, "index"); XR_FAILED(r)) return r;
        bool is_static = sc->info.createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
        // acquisitions is never reset, so releasing the single image of a static swapchain does
        // not make it available again.
        if (is_static && sc->acquisitions > 0) {
            return call.violation(XR_ERROR_CALL_ORDER_INVALID, "swapchain_image_order",
                                  "a static swapchain's image is acquired once only");
        }
        // This also turns down a swapchain without images (0 equals 0), so the modulo below never
        // divides by zero.
        if (sc->acquired.size() == sc->images.size()) {
            return call.violation(XR_ERROR_CALL_ORDER_INVALID, "swapchain_image_order",
                                  "every image of the swapchain is already acquired");
        }
        *index = sc->next_image;
        // Images are handed out in rotation and released oldest first, so next_image is free
        // whenever the check above passes. With three images, 0, 1 and 2 are acquired and a fourth
        // call fails; once 0 is released, next_image is 0 again.
        sc->next_image = (sc->next_image + 1) % static_cast<uint32_t>(sc->images.size());
        sc->acquired.push_back(*index);
        ++sc->acquisitions;
        call.set("index", *index);
        // The runtime keeps the image it acquired; only the caller is told another index.
        // Only images that start out unready (Vulkan's) need their session found.
        if (*index < sc->image_ready.size() && !sc->image_ready[*index]) {
            prepare_acquired_image(*find_object(state().sessions, sc->session), *sc, *index);
        }
        // This stays last because it may change *index, which the lines above read as the image
        // really acquired.
        hostile_image_index(call, *index, static_cast<uint32_t>(sc->images.size()));
        return XR_SUCCESS;
    });
}

XrResult rt_xrWaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
    return run_call(fn::xrWaitSwapchainImage, [&](call_record& call) -> XrResult {
        swapchain_object* sc = nullptr;
        if (XrResult r = lookup_swapchain(call, swapchain, sc); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, "waitInfo"); XR_FAILED(r)) return r;
        call.set("timeout", info->timeout);
        // "Once a swapchain image has been successfully waited on without
        // timeout, the app must release before waiting on the next acquired
        // swapchain image."
        if (sc->oldest_waited || sc->acquired.empty()) {
            return call.violation(XR_ERROR_CALL_ORDER_INVALID, "swapchain_image_order",
                                  sc->acquired.empty() ? "no image is acquired"
                                                       : "the waited image was not released yet");
        }
        // A wait concerns the oldest acquired image, not the latest: after acquiring 0 and then 1,
        // it is 0 that is waited for.
        call.set("index", sc->acquired.front());
        bool sleep = false;
        session_object* session = find_object(state().sessions, sc->session);
        // Asked only after the order check, so a misplaced wait spends no scripted timeout. On a
        // timeout oldest_waited stays false: the image remains acquired, and the caller has to
        // wait again before it can release.
        if (session && timeout_due(*sc, *session, sleep)) {
            // The sleep lasts as long as the caller's own timeout, in nanoseconds; with zero or a
            // negative one the call returns at once.
            if (sleep && info->timeout > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(info->timeout));
            return XR_TIMEOUT_EXPIRED;
        }
        sc->oldest_waited = true;
        return XR_SUCCESS;
    });
}

XrResult rt_xrReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info) {
    return run_call(fn::xrReleaseSwapchainImage, [&](call_record& call) -> XrResult {
        swapchain_object* sc = nullptr;
        if (XrResult r = lookup_swapchain(call, swapchain, sc); XR_FAILED(r)) return r;
        if (info) {
            if (XrResult r = check_struct(call, info, XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO, "releaseInfo"); XR_FAILED(r)) {
                return r;
            }
        }
        // oldest_waited is set only while an image is acquired, and only a release removes one, so
        // passing this check means acquired.front() exists. An image whose wait timed out is
        // turned down here too.
        if (!sc->oldest_waited) {
            return call.violation(XR_ERROR_CALL_ORDER_INVALID, "swapchain_image_order",
                                  "no image was waited for since the last release");
        }
        uint32_t index = sc->acquired.front();
        sc->acquired.erase(sc->acquired.begin());
        // The flag spoke for the image just removed. The next in the queue has not been waited
        // for, so it needs its own wait before its release.
        sc->oldest_waited = false;
        sc->last_released = index;
        call.set("index", index);
        session_object* session = find_object(state().sessions, sc->session);
        // Without its session the swapchain's own bookkeeping is already complete; only the
        // graphics work below is left out.
        if (!session) return XR_SUCCESS;
        if (session->running && capture_frame_wanted(current_frame(*session))) {
            // The image is read back before it is marked released. Each release on a wanted frame
            // overwrites capture_pending, so a swapchain released twice in one frame keeps the
            // outcome of the later read.
            sc->capture_pending = read_swapchain_image(*session, *sc, index, sc->capture);
            sc->capture.frame = current_frame(*session);
        }
        mark_released_image(*session, *sc, index);
        return XR_SUCCESS;
    });
}

}  // namespace scripted
