#include "call_log.h"

#include <cstdio>

namespace scripted {
namespace {
FILE* log_file = nullptr;
}

bool call_log_open(const char* path) {
    call_log_close();
    if (!path || !*path) return true;
    // Appending keeps the lines of earlier instances of the same process.
    log_file = std::fopen(path, "a");
    return log_file != nullptr;
}

void call_log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}

bool call_log_enabled() { return log_file != nullptr; }

void call_log_write(const log_entry& entry) {
    if (!log_file) return;
    // Invalid UTF-8 from the caller is replaced rather than rejected: the log
    // must never lose a line.
    std::string line = entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), log_file);
    // Flushed per line so that a crashing caller still leaves its log.
    std::fflush(log_file);
}

}  // namespace scripted
