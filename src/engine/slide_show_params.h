// The show window's parameters as the project text sets them.
#pragma once

#include <cstdint>

#include "core/utf.h"
#include "text/ini_file.h"

namespace kel {

struct TSlideShowParams {
  int32_t OutputWidth = 0, OutputHeight = 0; // the primary screen's size unless the text sets a window size
  UString Caption = u"KelShow";
  bool HasBorder = false;
  int32_t ScreenMode = 1; // opt_scr_full

  // 0 full screen, 1 framed window, 2 borderless window.
  int32_t WindowMode() const { return ScreenMode == 1 ? 0 : HasBorder ? 1 : 2; }
};

// Reads section "main": projectname, opt_scr_full, opt_withoutborder, opt_scr_caption,
// opt_scr_width, opt_scr_height.
TSlideShowParams ReadSlideShowParams(const TIniStorage &text, int32_t screenWidth, int32_t screenHeight);

} // namespace kel
