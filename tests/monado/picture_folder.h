#pragma once

#include "x11_window.h"

#include <string>

// The pictures a group of tests takes go to a temporary folder of its own
// in the root's /tmp, which goes when the group ends, unless a test of it
// failed or VELMORA_KEEP_PICTURES=1 asks to keep it; then the folder is
// named. Every message about a picture names its file.
struct picture_folder {
    std::string path;  // empty when it could not be made
};

// Makes /tmp/PREFIX-XXXXXX.
bool make_picture_folder(picture_folder& folder, const std::string& prefix);

// Saves the picture as NAME.ppm in the folder; returns, for a message,
// " (picture in the root at PATH)", or "" when it could not be saved.
std::string save_picture_in(const picture_folder& folder, const window_picture& picture, const std::string& name);

// Removes the folder and its pictures, unless `failed` or
// VELMORA_KEEP_PICTURES=1; a kept folder is named on standard output.
void close_picture_folder(picture_folder& folder, bool failed);
