#pragma once

// The figures, each printed to standard output. They return false when a
// run they need failed; the message says which and where its output is.

#include "bench_setup.h"

bool allocations_figure(const bench_setup& setup);
bool frame_cost_figure(const bench_setup& setup);
bool monado_figure(const bench_setup& setup);
bool mirror_figure(const bench_setup& setup);
bool start_up_figure(const bench_setup& setup);
bool instructions_figure(const bench_setup& setup);
