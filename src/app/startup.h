#pragma once

// The whole program: options, start-up, main loop and cleanup. Returns the
// process's exit status.
int run_velmora(int argc, char** argv);
