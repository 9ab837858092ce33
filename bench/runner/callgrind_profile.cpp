/*
 * Reads a callgrind output file into instruction counts per function and works out which library
 * functions merely serve their callers. The reader goes through the file once, line by line,
 * remembering the current object, the current function and a pending call, since a cost line does
 * not say whom it belongs to. helper_functions then needs the finished profile, and its result is
 * what instructions_with_helpers uses to charge library work to the caller.
 */
#include "callgrind_profile.h"

#include "runtime_libraries.h"

#include <fstream>
#include <unordered_map>

namespace {

// Names are written "(id) name" the first time and "(id)" after; a name
// without an id stands for itself.
struct name_table {
    std::unordered_map<std::string, std::string> by_id;

    // "(3) main" stores "main" under "(3)" and returns it; a later "(3)" finds it there. Lines
    // must be resolved in file order, as the name is given only at its first use.
    std::string resolve(const std::string& value)
    {
        if (value.empty() || value[0] != '(')
            return value;
        const size_t close = value.find(')');
        const std::string id = value.substr(0, close + 1);
        if (close + 1 < value.size())
            by_id[id] = value.substr(value.find_first_not_of(' ', close + 1));
        return by_id[id];
    }
};

bool is_cost_line(const std::string& line)
{
    const char first = line.empty() ? '\0' : line[0];
    // Positions may be written relative to the previous line, so a cost line can begin with a sign
    // or a star as well as a digit.
    return (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*';
}

// The first event's count on a cost line: the number after the position.
uint64_t cost_of(const std::string& line)
{
    const size_t space = line.find(' ');
    return space == std::string::npos ? 0 : std::stoull(line.substr(space + 1));
}

bool starts_with(const std::string& line, const char* prefix, std::string& rest)
{
    const size_t length = std::char_traits<char>::length(prefix);
    if (line.compare(0, length, prefix) != 0)
        return false;
    rest = line.substr(length);
    return true;
}

bool in_runtime_library(const std::string& key)
{
    // Only the object path before the first colon is tested, so a function's name cannot make it
    // look like library code.
    return probe::is_runtime_library(key.substr(0, key.find(':')).c_str());
}

}  // namespace

bool read_callgrind_profile(const std::string& path, callgrind_profile& profile, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    // Objects and functions are numbered separately, so "(1)" can mean one of each and needs two
    // tables.
    name_table objects;
    name_table functions;
    std::string object;
    function_instructions* current = nullptr;
    std::string called_object;  // of the next call; the caller's own unless given
    std::string called;         // "object:function" of the pending call, empty when none
    std::string rest;
    for (std::string line; std::getline(file, line);) {
        if (is_cost_line(line)) {
            if (current == nullptr)
                continue;
            if (!called.empty()) {
                // The cost line after a call holds the callee's inclusive count. It stays out of
                // self and total, because the callee's own lines already add it there. Clearing
                // the pending call makes the next cost line count as the function's own again.
                current->calls[called] += cost_of(line);
                called.clear();
                called_object = object;
            } else {
                current->self += cost_of(line);
                profile.total += cost_of(line);
            }
        } else if (starts_with(line, "ob=", rest)) {
            object = objects.resolve(rest);
            called_object = object;
        } else if (starts_with(line, "fn=", rest)) {
            // A function can appear in several blocks; the lookup finds its existing entry and the
            // costs add up. The pointer stays valid as the map grows.
            current = &profile.functions[object + ":" + functions.resolve(rest)];
            current->object = object;
        } else if (starts_with(line, "cob=", rest)) {
            called_object = objects.resolve(rest);
        } else if (starts_with(line, "cfn=", rest)) {
            called = called_object + ":" + functions.resolve(rest);
        }
    }
    return true;
}

std::set<std::string> helper_functions(const callgrind_profile& profile)
{
    std::set<std::string> helpers;
    for (const auto& [key, function] : profile.functions) {
        if (in_runtime_library(key))
            helpers.insert(key);
    }
    // Drop every function that calls out of the libraries, and then those that
    // call a dropped one, until nothing changes.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (auto helper = helpers.begin(); helper != helpers.end();) {
            bool calls_out = false;
            // A callee that was dropped earlier counts as outside too. If qsort calls into the
            // program it is dropped, and so in turn is each library function that calls qsort. The
            // set only shrinks, so the loop ends.
            for (const auto& [callee, instructions] : profile.functions.at(*helper).calls)
                calls_out = calls_out || !helpers.contains(callee);
            if (calls_out) {
                helper = helpers.erase(helper);
                dropped = true;
            } else {
                ++helper;
            }
        }
    }
    return helpers;
}

uint64_t instructions_with_helpers(const function_instructions& function, const std::set<std::string>& helpers)
{
    uint64_t instructions = function.self;
    for (const auto& [callee, inclusive] : function.calls) {
        // Inclusive counts already contain what a helper calls, so direct calls are enough. With
        // 100 instructions of its own, 40 in memcpy and 500 in another program function, the
        // result is 140.
        if (helpers.contains(callee))
            instructions += inclusive;
    }
    return instructions;
}
