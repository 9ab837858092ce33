#pragma once

// Ctrl-C (SIGINT) and a service manager's stop (SIGTERM). The handler only
// records the signal, and it restarts the system call it interrupted: a
// runtime's client blocked reading from its service goes on reading, instead
// of taking the interrupted read for the loss of its service. The main loop
// turns the recorded signal into the exit request that Escape makes; before
// the session has begun, start-up ends instead.

// Installs the handlers, except for a signal that the process was started
// with ignored (nohup, a background job). Called before SDL_Init, so that
// SDL installs none of its own.
void catch_interrupts();

// The signal received since the last call, or 0.
int take_interrupt();

// "SIGINT" or "SIGTERM".
const char* interrupt_name(int signal);

// Ends the process by the signal's default action, after standard output is
// flushed: a calling shell then sees it interrupted (status 128 + signal) and
// stops a script as it does for any interrupted program.
[[noreturn]] void end_by_signal(int signal);
