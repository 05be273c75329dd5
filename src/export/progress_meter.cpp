/*
 * Turns an export's progress into text and prints it to a stream. Report picks one of two styles.
 * On a terminal it redraws one bar line in place, at most once per 0.1 s of elapsed time.
 * Otherwise it prints a plain line each time the finished tenth of the work goes up. A finished
 * report always prints.
 */
#include "export/progress_meter.h"

#include <algorithm>
#include <cmath>

namespace kel {

std::string FormatDuration(double seconds) {
  // The negated test also catches NaN. Values above 1e9 give "?" as well, which keeps the rounding
  // within int64_t. For example, 3723 s gives "1:02:03" and 65 s gives "1:05".
  if (!(seconds >= 0) || seconds > 1e9) return "?";
  const auto s = static_cast<int64_t>(std::llround(seconds));
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

namespace {

std::string Speed(const TExportProgress &p) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", p.Speed);
  return text;
}

} // namespace

std::string FormatProgressBar(const TExportProgress &p, int barWidth) {
  barWidth = std::max(barWidth, 1);
  // With no known total the bar stays empty. The clamp keeps `filled` between 0 and barWidth, so
  // the count of '-' is never negative: 150 of 300 frames at width 30 gives 15 '#' and 15 '-'.
  const double share = p.TotalFrames > 0 ? std::clamp(static_cast<double>(p.Frames) / p.TotalFrames, 0.0, 1.0) : 0;
  const int filled = static_cast<int>(share * barWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
  line += std::to_string(p.Frames) + "/" + std::to_string(p.TotalFrames) + " frames  " + Speed(p);
  line += p.Finished ? "  done in " + FormatDuration(p.Elapsed) : "  " + FormatDuration(p.SecondsLeft) + " left";
  return line;
}

std::string FormatProgressLine(const TExportProgress &p) {
  // Integer division rounds down, so 299 of 300 frames shows 99%.
  const int percent = p.TotalFrames > 0 ? static_cast<int>(100 * p.Frames / p.TotalFrames) : 0;
  std::string line = std::to_string(p.Frames) + "/" + std::to_string(p.TotalFrames) + " frames (" +
                     std::to_string(percent) + "%), " + Speed(p) + " real time, ";
  line += p.Finished ? "done in " + FormatDuration(p.Elapsed) : FormatDuration(p.SecondsLeft) + " left";
  return line;
}

void TProgressMeter::Report(const TExportProgress &p) {
  if (fTerminal) {
    // fLastDraw starts at -1, so the first report always draws.
    if (!p.Finished && fLastDraw >= 0 && p.Elapsed - fLastDraw < 0.1) return;
    fLastDraw = p.Elapsed;
    const std::string line = FormatProgressBar(p, 30);
    // Blanks over the rest of a longer previous line.
    const size_t pad = fLastLength > line.size() ? fLastLength - line.size() : 0;
    // The carriage return starts the line over; only the finished report ends it, so later output
    // starts on a new line.
    std::fprintf(fOut, "\r%s%s%s", line.c_str(), std::string(pad, ' ').c_str(), p.Finished ? "\n" : "");
    fLastLength = line.size();
    std::fflush(fOut);
    return;
  }
  // For example, 150 of 300 frames is tenth 5. Since fLastTenth starts at 0, the first plain line
  // appears at 10%.
  const int tenth = p.TotalFrames > 0 ? static_cast<int>(10 * p.Frames / p.TotalFrames) : 0;
  if (!p.Finished && tenth <= fLastTenth) return;
  fLastTenth = tenth;
  std::fprintf(fOut, "%s\n", FormatProgressLine(p).c_str());
  std::fflush(fOut);
}

} // namespace kel
