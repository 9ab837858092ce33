#pragma once

#include <string>
#include <vector>

// What every run of Velmora on Monado prints of its session, as line
// patterns for lines_matching.

// The session's story: its state changes and the lines about beginning,
// exit requests and the cleanup, in order.
inline constexpr const char* story_pattern =
    R"(EVENT: app->oxr\.session app->oxr\.state changed from \d+ to \d+|Session started!|Requesting exit\.\.\.|Cleaned up!)";

// The story of a session that begins and ends at once (`to_the_end` false:
// Monado rejected its first frame), or that runs until its one exit request
// and then goes through every state to EXITING.
std::vector<std::string> session_story(bool to_the_end);

// Lines that no run on Monado should print (its rejections are expected
// only where a case says so, and are checked there).
inline constexpr const char* trouble_pattern =
    R"(.*([Ff]ailed|not successful|Could not|timed out|Not submitting|Unhandled event|events data lost|is required).*)";
