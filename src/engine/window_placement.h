// Where the show window goes: the monitor a show plays on and the window's rectangle for
// a size and a window mode (0 full screen, 1 framed, 2 borderless).
#pragma once

#include <vector>

#include "engine/commands_storage.h"
#include "model/slide_area.h"

namespace kel {

struct TMonitor {
  TIntRect bounds;   // the whole monitor
  TIntRect workArea; // without panels and docks
  bool primary = false;
};

// `-display n` (1-based) when it names a monitor, else the primary one (0 when none is).
size_t ChooseMonitor(const TCommandsStorage &commands, const std::vector<TMonitor> &monitors);

struct TWindowPlacement {
  TIntRect window;        // the outer rectangle on the desktop
  TIntSize client;        // the drawing area
  bool framed = false;    // with a caption
  bool sizable = false;   // `-resize` on a framed window
  bool fullScreen = false;
};

// `frameExtra` is what a caption and borders add to a framed window. The window is
// centred on the chosen monitor (or on all monitors with `-desktopalign`) and shrunk,
// keeping its proportions, when it does not fit.
TWindowPlacement PlaceWindow(int32_t width, int32_t height, int32_t mode, const TCommandsStorage &commands,
                             const std::vector<TMonitor> &monitors, TIntSize frameExtra);

} // namespace kel
