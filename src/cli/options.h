#pragma once

struct app_state;

// Reads the command line into the record; ends the process with status 0
// after the help text.
void parse_args(int argc, char** argv, app_state* app);
