/*
 * These tests hold the controller binding tables to a hand-written copy of what they should
 * contain, then check the step that turns a table into entries for one app. The first test
 * compares profiles, row actions and required extensions by position, the second derives each
 * right-hand path from its left-hand one, and the third spells out chosen left-hand paths.
 * Together they pin both hands' paths for the rows that are spelled out. The last test gives an
 * app_state made-up handles and checks that fill_binding_entries picks the handle through each
 * row's member pointer.
 */
#include "xr/bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Actions are pointers to members of app_state, so a table can be compared without any app
// existing. Their order is the row order the table must have, and a null required_extension means
// the table must name none.
struct expected_profile {
    const char* profile_path;
    std::vector<action_data app_state::*> actions;
    const char* required_extension;
};

// Position matters: entry i is checked against binding_tables[i], and
// RowsBindTheComponentsOfEachProfile uses the same positions 0 to 4 as plain numbers. Reordering
// the profiles means changing both places.
const std::vector<expected_profile> expected_profiles = {
    {"/interaction_profiles/khr/simple_controller",
     {&app_state::grab_action, &app_state::hand_pose_action, &app_state::aim_action, &app_state::haptic_action},
     nullptr},
    {"/interaction_profiles/oculus/touch_controller",
     {&app_state::grab_action, &app_state::accelerate_action, &app_state::hand_pose_action,
      &app_state::haptic_action},
     nullptr},
    {"/interaction_profiles/valve/index_controller",
     {&app_state::grab_action, &app_state::accelerate_action, &app_state::hand_pose_action,
      &app_state::aim_action, &app_state::haptic_action},
     nullptr},
    {"/interaction_profiles/htc/vive_controller",
     {&app_state::grab_action, &app_state::hand_pose_action, &app_state::aim_action, &app_state::haptic_action},
     nullptr},
    {"/interaction_profiles/ext/hand_interaction_ext",
     {&app_state::grab_action, &app_state::hand_pose_action, &app_state::aim_action},
     "XR_EXT_hand_interaction"},
};

// Swaps the hand in a path and keeps the rest, so "/user/hand/left/input/select/click" gives
// "/user/hand/right/input/select/click". A path with another start gives a message instead, which
// then shows up in the failed comparison with the right-hand path.
std::string right_hand_form(std::string left_path)
{
    const std::string left = "/user/hand/left/";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (left_path.rfind(left, 0) != 0)
        return "not a left-hand path: " + left_path;
    return "/user/hand/right/" + left_path.substr(left.size());
}

TEST(BindingTables, ProfilesRowsAndConditionsInSuggestionOrder)
{
    // Fatal on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(binding_tables.size(), expected_profiles.size());
    for (size_t i = 0; i < expected_profiles.size(); i++) {
        const binding_table& table = binding_tables[i];
        const expected_profile& expected = expected_profiles[i];
        SCOPED_TRACE(expected.profile_path);
        EXPECT_STREQ(table.profile_path, expected.profile_path);
        ASSERT_EQ(table.rows.size(), expected.actions.size());
        for (size_t row = 0; row < table.rows.size(); row++)
            EXPECT_TRUE(table.rows[row].action == expected.actions[row]) << "row " << row;
        if (expected.required_extension == nullptr)
            EXPECT_EQ(table.required_extension, nullptr);
        else
            EXPECT_STREQ(table.required_extension, expected.required_extension);
    }
}

TEST(BindingTables, EveryRowBindsTheSameInputOnBothHands)
{
    for (const binding_table& table : binding_tables) {
        for (const binding_row& row : table.rows) {
            SCOPED_TRACE(std::string(table.profile_path) + " " + row.paths[0]);
            EXPECT_EQ(right_hand_form(row.paths[0]), row.paths[1]);
        }
    }
}

TEST(BindingTables, RowsBindTheComponentsOfEachProfile)
{
    // Index grab names the trigger itself; touch and vive read its value.
    EXPECT_STREQ(binding_tables[0].rows[0].paths[0], "/user/hand/left/input/select/click");
    EXPECT_STREQ(binding_tables[1].rows[0].paths[0], "/user/hand/left/input/trigger/value");
    EXPECT_STREQ(binding_tables[2].rows[0].paths[0], "/user/hand/left/input/trigger");
    EXPECT_STREQ(binding_tables[3].rows[0].paths[0], "/user/hand/left/input/trigger/value");
    EXPECT_STREQ(binding_tables[4].rows[0].paths[0], "/user/hand/left/input/pinch_ext/value");
    // Only the touch and index profiles have an accelerate row, and it is row 1 in both.
    for (int table : {1, 2})
        EXPECT_STREQ(binding_tables[table].rows[1].paths[0], "/user/hand/left/input/thumbstick/y");
    // The pose and haptic rows are alike in every profile.
    const std::vector<std::pair<action_data app_state::*, const char*>> common_rows = {
        {&app_state::hand_pose_action, "/user/hand/left/input/grip/pose"},
        {&app_state::aim_action, "/user/hand/left/input/aim/pose"},
        {&app_state::haptic_action, "/user/hand/left/output/haptic"},
    };
    for (const binding_table& table : binding_tables) {
        for (const binding_row& row : table.rows) {
            // Finds rows by action rather than by number, since their positions differ between
            // profiles. A profile without such a row passes here, as touch does without aim; the
            // first test is what notices a missing row.
            for (const auto& [action, left_path] : common_rows) {
                if (row.action == action) {
                    EXPECT_STREQ(row.paths[0], left_path) << table.profile_path;
                }
            }
        }
    }
}

TEST(FillBindingEntries, TakesEachRowsHandleFromTheApp)
{
    // The handles are distinct made-up numbers that are only compared, so a row that took another
    // action's handle would show.
    app_state app{};
    app.grab_action.action = reinterpret_cast<XrAction>(0x101);
    app.accelerate_action.action = reinterpret_cast<XrAction>(0x102);
    app.hand_pose_action.action = reinterpret_cast<XrAction>(0x103);
    app.aim_action.action = reinterpret_cast<XrAction>(0x104);
    app.haptic_action.action = reinterpret_cast<XrAction>(0x105);

    for (const binding_table& table : binding_tables) {
        SCOPED_TRACE(table.profile_path);
        // Fresh and zeroed for each table, so entries left by an earlier table cannot satisfy the
        // checks.
        std::array<binding_entry, max_binding_rows> entries{};
        int count = fill_binding_entries(&app, table, entries);
        ASSERT_EQ(count, static_cast<int>(table.rows.size()));
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(entries[i].action, (app.*table.rows[i].action).action);
            EXPECT_EQ(entries[i].path_count, 2);
            EXPECT_EQ(entries[i].paths[0], table.rows[i].paths[0]);
            EXPECT_EQ(entries[i].paths[1], table.rows[i].paths[1]);
        }
    }
}

} // namespace
