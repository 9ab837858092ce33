#pragma once

#include "x11_window.h"

#include <chrono>
#include <functional>
#include <string>

// Monado's own compositor on the test's display: its window, named
// "Monado", shows what the runtime made of the layers that Velmora submits,
// both eyes side by side.

// Whether a picture of the window shows submitted layers: with none Monado
// fills the window with its idle grey, with layers it composes them over
// black.
bool shows_layers(const window_picture& picture);

// Finds the compositor's window and raises it over every other window
// (there is no window manager: Velmora's own window may lie over it, and a
// covered part reads back as what covers it); the next frames the
// compositor shows paint it whole. False, with `problem` saying why, when
// no such window appeared within the limit.
bool raise_compositor_window(std::chrono::milliseconds limit, std::string& problem);

// Takes pictures of the compositor's window until one shows layers and
// `awaited` holds for it, or the time runs out: then the last picture
// that shows layers. `problem` says what went wrong (no window, no layers),
// else empty.
window_picture take_compositor_picture(std::chrono::milliseconds limit, std::string& problem,
                                       const std::function<bool(const window_picture&)>& awaited);
