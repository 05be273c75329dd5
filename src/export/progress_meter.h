// TProgressMeter: an export's progress on standard error. On a terminal one line is
// redrawn in place (a bar, frames done, speed as a multiple of real time, time left), at
// most ten times a second; otherwise a plain line is printed at every tenth of the work,
// so logs stay short.
//
// One thread (the one that reports).
#pragma once

#include <cstdio>
#include <string>

#include "export/show_exporter.h"

namespace kel {

// "[#####-----]  150/300 frames  2.4x  0:05 left" (the bar `barWidth` wide).
std::string FormatProgressBar(const TExportProgress &p, int barWidth);
// "150/300 frames (50%), 2.4x real time, 0:05 left".
std::string FormatProgressLine(const TExportProgress &p);
// Minutes and seconds ("1:05"), hours when there are any ("1:02:03"); "?" below 0.
std::string FormatDuration(double seconds);

class TProgressMeter {
public:
  // `terminal`: redraw one line in place; otherwise plain lines.
  TProgressMeter(FILE *out, bool terminal) : fOut(out), fTerminal(terminal) {}
  void Report(const TExportProgress &p);

private:
  FILE *fOut;
  bool fTerminal;
  double fLastDraw = -1;
  int fLastTenth = 0;
  size_t fLastLength = 0;
};

} // namespace kel
