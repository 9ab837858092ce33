#pragma once

#include <regex>
#include <string>
#include <vector>

// Matching a program's output line by line against patterns.

// A pattern that matches exactly this text.
std::string exact(const std::string& text);

std::vector<std::string> split_lines(const std::string& text);
// The lines again as text, each with its line end.
std::string joined(const std::vector<std::string>& lines);

// Empty when some run of consecutive lines of `lines` matches `block`,
// pattern by pattern (whole lines, ECMAScript regular expressions); else a
// description of the best partial match.
std::string find_block(const std::vector<std::string>& lines, const std::vector<std::string>& block);

// The lines that match the pattern, in order.
std::vector<std::string> lines_matching(const std::vector<std::string>& lines, const std::string& pattern);
