// Headers that nearly every test file includes, precompiled once per build
// (tests/CMakeLists.txt). Nothing here may depend on a definition that a
// test file makes first; the X11 and OpenXR headers stay out, since their
// macros would reach every test.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
