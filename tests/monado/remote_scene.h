#pragma once

#include "remote_input.h"
#include "scene_model.h"

#include <array>
#include <vector>

// What the scene model needs of a step of a remote script: the OpenXR
// types as the model's, and the objects that Velmora draws for the hands.

scene_model::vec3 model_vec(const XrVector3f& v);
scene_model::quat model_quat(const XrQuaternionf& q);
XrVector3f xr_vector(const scene_model::vec3& v);
XrQuaternionf xr_quaternion(const scene_model::quat& q);

// The joints Velmora was given for each hand (left, right); none for a hand
// not tracked.
using hand_joints = std::array<std::vector<XrHandJointLocationEXT>, 2>;

// The hands' boxes and rays as Velmora places them for this step, each hand
// after its joints where it was given some, in its own colour: grip and aim
// are the one pose the remote driver sends; an inactive hand is not drawn.
scene_model::scene hands_scene(const remote_step& step, const hand_joints& joints = {});
