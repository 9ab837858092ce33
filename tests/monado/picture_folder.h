#pragma once

#include "x11_window.h"

#include <string>

// The pictures that the tests take go to one temporary folder per run of
// the test program, in the root's /tmp. It goes when the program ends,
// unless a test failed or VELMORA_KEEP_PICTURES=1 asks to keep it; then
// the program names it. Every message about a picture names its file.

// Saves the picture as NAME.ppm in that folder (made on first use);
// returns, for a message, " (picture in the root at PATH)", or "" when it
// could not be saved.
std::string save_test_picture(const window_picture& picture, const std::string& name);
