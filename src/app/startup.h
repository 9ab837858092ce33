#pragma once

struct app_state;

// The one record of the process. A failure ends the process without
// releasing anything; holding the record here keeps what it leaves behind
// reachable, so that a leak checker reports only real leaks.
extern app_state* process_app;

// The whole program: options, start-up, main loop and cleanup. Returns the
// process's exit status; an interrupt before the session began ends the
// process by the signal instead.
int run_velmora(int argc, char** argv);
