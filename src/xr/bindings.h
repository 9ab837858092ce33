#pragma once

#include "app/app_state.h"

#include <array>
#include <span>

// One row of a binding table: which of the app's actions is bound, and its
// path for the left and the right hand. The handle is known only at run time,
// so the row names the action's field of app_state.
struct binding_row {
    action_data app_state::*action;
    std::array<const char*, 2> paths;
};

struct binding_table {
    const char* profile_path;
    std::span<const binding_row> rows;
    // The extension the profile belongs to, or null when it always applies.
    const char* required_extension;
};

inline constexpr int max_binding_rows = 5;

// The profiles in the order they are suggested.
extern const std::array<binding_table, 5> binding_tables;

// Fills one binding entry per row with the app's action handles; returns the
// number of entries (at most max_binding_rows).
int fill_binding_entries(const app_state* app, const binding_table& table,
                         std::array<binding_entry, max_binding_rows>& entries);
