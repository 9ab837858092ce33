/*
 * Turns scene-model eyes into the JSON scenario that scripts a session, and turns the finished run
 * back into pictures and display times. Eye sizes go into the session's own views, poses and
 * fields of view into its frame entries.
 */
#include "pictures.h"

#include "session_support.h"

#include <utility>

namespace e2e {

namespace sm = scene_model;

json pose_json(sm::vec3 position, sm::quat orientation)
{
    return {{"position", vector_json(position)},
            {"orientation", {orientation.x, orientation.y, orientation.z, orientation.w}}};
}

json vector_json(sm::vec3 v)
{
    return {v.x, v.y, v.z};
}

json views_entry(const std::array<sm::eye, 2>& eyes)
{
    json views = json::array();
    for (const sm::eye& e : eyes)
        views.push_back({{"pose", pose_json(e.position, e.orientation)}, {"fov", {e.left, e.right, e.up, e.down}}});
    return {{"views", views}};
}

json picture_session(const std::array<sm::eye, 2>& eyes, int frame_count, json captured, json extra)
{
    json views = json::array();
    for (const sm::eye& e : eyes)
        views.push_back({{"recommended_width", e.width}, {"recommended_height", e.height}});
    json scenario = short_session(frame_count, {{"views", views}, {"capture_frames", std::move(captured)}});
    json frames = {views_entry(eyes)};
    if (extra.contains("frames")) {
        for (const json& entry : extra["frames"])
            frames.push_back(entry);
        // The update below replaces whole top-level keys, so frames left in extra would overwrite
        // the merged list and lose the eyes' entry.
        extra.erase("frames");
    }
    scenario["frames"] = frames;
    scenario.update(extra);
    return scenario;
}

image capture_of(const run_result& result, int frame, const std::string& role)
{
    image picture;
    std::string path = result.capture_dir + "/frame" + std::to_string(frame) + "_" + role + ".png";
    // This check does not stop the test: after a failed read the caller still gets the picture and
    // carries on.
    EXPECT_TRUE(read_png(path, picture)) << "no capture " << path << "\n" << result.describe();
    return picture;
}

sm::pixels pixels_of(const image& picture)
{
    // The pointer leads into the picture's own buffer, so it dangles once the picture is destroyed
    // or resized.
    return {picture.width, picture.height, picture.rgba.data()};
}

int64_t display_time_of(const run_result& result, int frame)
{
    for (const framed_call& wait : calls_in_frames(result, "xrWaitFrame")) {
        // A matching call without the field gives 0 and no test failure, unlike a missing frame.
        if (wait.frame == frame)
            return wait.call.value("predictedDisplayTime", int64_t{0});
    }
    ADD_FAILURE() << "no frame " << frame << "\n" << result.describe();
    return 0;
}

}  // namespace e2e
