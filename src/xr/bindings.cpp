/*
 * Holds each interaction profile's suggested bindings as compile-time tables and turns one table
 * into entries that carry live action handles. Handles do not exist at compile time, so a row
 * stores a pointer to a member of app_state, and fill_binding_entries resolves it against the
 * running app. The app's actions must therefore be created before a table is filled. The required
 * extension of a table is only recorded here; filling does not test it.
 */
#include "xr/bindings.h"

#include <algorithm>

namespace {

// No row binds accelerate_action, so filling this table yields four entries and that action gets
// no source from this profile.
constexpr binding_row simple_controller_rows[] = {
    {&app_state::grab_action, {"/user/hand/left/input/select/click", "/user/hand/right/input/select/click"}},
    {&app_state::hand_pose_action, {"/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"}},
    {&app_state::aim_action, {"/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"}},
    {&app_state::haptic_action, {"/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}},
};

// The path thumbstick/y names one axis of the stick, so the action bound to it receives a single
// float and not a two-component vector.
constexpr binding_row touch_controller_rows[] = {
    {&app_state::grab_action, {"/user/hand/left/input/trigger/value", "/user/hand/right/input/trigger/value"}},
    {&app_state::accelerate_action, {"/user/hand/left/input/thumbstick/y", "/user/hand/right/input/thumbstick/y"}},
    {&app_state::hand_pose_action, {"/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"}},
    {&app_state::haptic_action, {"/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}},
};

// The grab rows name the trigger input itself, with no component.
constexpr binding_row index_controller_rows[] = {
    {&app_state::grab_action, {"/user/hand/left/input/trigger", "/user/hand/right/input/trigger"}},
    {&app_state::accelerate_action, {"/user/hand/left/input/thumbstick/y", "/user/hand/right/input/thumbstick/y"}},
    {&app_state::hand_pose_action, {"/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"}},
    {&app_state::aim_action, {"/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"}},
    {&app_state::haptic_action, {"/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}},
};

// Four rows again, with no thumbstick path and so no binding for accelerate_action.
constexpr binding_row vive_controller_rows[] = {
    {&app_state::grab_action, {"/user/hand/left/input/trigger/value", "/user/hand/right/input/trigger/value"}},
    {&app_state::hand_pose_action, {"/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"}},
    {&app_state::aim_action, {"/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"}},
    {&app_state::haptic_action, {"/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}},
};

// The shortest table, three rows: bare hands offer no haptic output path to bind.
constexpr binding_row hand_interaction_rows[] = {
    {&app_state::grab_action, {"/user/hand/left/input/pinch_ext/value", "/user/hand/right/input/pinch_ext/value"}},
    {&app_state::hand_pose_action, {"/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"}},
    {&app_state::aim_action, {"/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"}},
};

} // namespace

// A constexpr variable would normally be local to its source file; the extern declaration in
// bindings.h is what lets other files link to it. The spans point at the arrays above, which live
// as long as the program.
constexpr std::array<binding_table, 5> binding_tables = {{
    {"/interaction_profiles/khr/simple_controller", simple_controller_rows, nullptr},
    {"/interaction_profiles/oculus/touch_controller", touch_controller_rows, nullptr},
    {"/interaction_profiles/valve/index_controller", index_controller_rows, nullptr},
    {"/interaction_profiles/htc/vive_controller", vive_controller_rows, nullptr},
    {"/interaction_profiles/ext/hand_interaction_ext", hand_interaction_rows, hand_interaction_name},
}};

// Filling writes without a bounds check, so the limit is proved at build time. The longest table
// has five rows, exactly the limit; a sixth row stops the build until max_binding_rows is raised.
static_assert(std::ranges::all_of(binding_tables,
                                  [](const binding_table& table) { return table.rows.size() <= max_binding_rows; }),
              "a binding table has more rows than fill_binding_entries has room for");

// Entries past the returned count keep their earlier contents. A four-row table writes entries 0
// to 3 and leaves entry 4 alone, so callers must go by the count.
int fill_binding_entries(const app_state* app, const binding_table& table,
                         std::array<binding_entry, max_binding_rows>& entries)
{
    int count = 0;
    for (const binding_row& row : table.rows) {
        // The handle is copied, so entries filled before an action is created again would hold the
        // old one. The path count is the size of the row's array, which is 2 for every row.
        entries[count++] = {
            .action = (app->*row.action).action,
            .paths = {row.paths[0], row.paths[1]},
            .path_count = static_cast<int>(row.paths.size()),
        };
    }
    return count;
}
