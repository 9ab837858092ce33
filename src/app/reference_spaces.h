#pragma once

struct app_state;

// Creates the play space and the six fixed reference spaces.
bool create_reference_spaces(app_state* app);
