// The call log: one JSON object per line (JSON Lines) in the file named by
// SCRIPTED_RUNTIME_LOG. Without that variable nothing is built or written.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace scripted {

using log_entry = nlohmann::ordered_json;

bool call_log_open(const char* path);
void call_log_close();
bool call_log_enabled();
void call_log_write(const log_entry& entry);

}  // namespace scripted
