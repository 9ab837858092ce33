#pragma once

// What the two parts of the probe share inside the probed process.

#include "probe_record.h"

// The entry points that take the place of the program's libraries' ones.
#define PROBE_EXPORT __attribute__((visibility("default")))

namespace probe {

// The shared record, or null when the program runs without a benchmark.
record* shared_record();

// True while the probe itself works on this thread: what it allocates then is
// not the program's.
bool& inside_probe();

// Called once, right after the first frame end, when every library of the
// program is loaded. Defined only by the allocation probe.
void note_loaded_code() __attribute__((weak));

}  // namespace probe
