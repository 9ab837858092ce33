/*
 * Turns one step of a remote script and any tracked joints into the scene model's objects for the
 * hands. Two converters carry OpenXR vectors and quaternions into the model's types, and
 * hands_scene relies on them; the other two go back, narrowing to float.
 */
#include "remote_scene.h"

namespace sm = scene_model;

sm::vec3 model_vec(const XrVector3f& v) { return {v.x, v.y, v.z}; }
sm::quat model_quat(const XrQuaternionf& q) { return {q.x, q.y, q.z, q.w}; }

XrVector3f xr_vector(const sm::vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

XrQuaternionf xr_quaternion(const sm::quat& q)
{
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

sm::scene hands_scene(const remote_step& step, const hand_joints& joints)
{
    sm::scene scene{.depth = true};
    const sm::rgba colours[2] = {sm::left_hand_color, sm::right_hand_color};
    for (int h = 0; h < 2; ++h) {
        for (const XrHandJointLocationEXT& joint : joints[static_cast<std::size_t>(h)]) {
            // A joint without a valid position has no place to be drawn, so it gets no cube.
            if ((joint.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) != 0)
                scene.objects.push_back(sm::joint_cube(h == 0 ? "left joint" : "right joint",
                                                       model_vec(joint.pose.position),
                                                       model_quat(joint.pose.orientation), joint.radius, colours[h]));
        }
    }
    // A second pass puts the joints of both hands first: with 26 joints each, objects 0 to 51 are
    // joints, 52 and 53 the left box and ray, 54 and 55 the right.
    for (int h = 0; h < 2; ++h) {
        const remote_hand& hand = step.hands[h];
        // This gates only the box and ray; joints given for the hand were added above regardless.
        if (!hand.active)
            continue;
        scene.objects.push_back(sm::hand_cube(h == 0 ? "left hand" : "right hand", model_vec(hand.pose.position),
                                              model_quat(hand.pose.orientation), colours[h]));
        scene.objects.push_back(sm::aim_ray(h == 0 ? "left ray" : "right ray", model_vec(hand.pose.position),
                                            model_quat(hand.pose.orientation)));
    }
    return scene;
}
