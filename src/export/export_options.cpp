/*
 * Checks and derives export settings: it picks the output kind from a name, fills a frame number
 * into a name pattern, checks preset names and frame rates, and turns a span of show time into
 * frame counts, frame times and sound-sample counts. The frame rate travels as a reduced fraction
 * num/den. ExportFrameCount, ExportFrameTime and ExportSoundFrames all take that fraction, so
 * rates such as 30000/1001 stay exact.
 */
#include "export/export_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/text_fields.h"

namespace kel {

namespace {

constexpr const char *kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                     "medium",    "slow",      "slower",   "veryslow", "placebo",
                                     nullptr};

// Returns the text from the last dot, lower-cased, or empty when there is no dot or the last dot
// lies in a folder name: "clips.v2/out" gives "" and "Show.MP4" gives ".mp4".
std::string LowerExtension(const std::string &name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool ParseWhole(std::string_view text, int64_t &value) { return ReadDecimal(text, value, TNumberMatch::Whole); }

} // namespace

bool FrameFileName(const std::string &pattern, int64_t frame, std::string &name) {
  // Looks at each '%' in turn. A '%' not followed by an optional '0', an optional digit 1 to 9 and
  // then 'd' is passed over, and only the first field that matches is filled: "shot_%05d.png" with
  // frame 7 gives "shot_00007.png", and "%3d" gives "  7".
  for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at + 1)) {
    size_t i = at + 1;
    int width = 0;
    bool zero = false;
    if (i < pattern.size() && pattern[i] == '0') zero = true, ++i;
    if (i < pattern.size() && pattern[i] >= '1' && pattern[i] <= '9') width = pattern[i++] - '0';
    if (i >= pattern.size() || pattern[i] != 'd') continue;
    std::string digits = std::to_string(frame);
    if (static_cast<int>(digits.size()) < width)
      digits.insert(0, static_cast<size_t>(width) - digits.size(), zero ? '0' : ' ');
    name = pattern.substr(0, at) + digits + pattern.substr(i + 1);
    return true;
  }
  return false;
}

bool ExportFormatFor(const std::string &output, TExportFormat &format) {
  std::string probe;
  // A name with a frame field is a picture sequence whatever its extension, so "f_%04d.mp4" makes
  // PNG files.
  if (FrameFileName(output, 0, probe)) {
    format = TExportFormat::PngSequence;
    return true;
  }
  const std::string ext = LowerExtension(output);
  if (ext == ".mp4" || ext == ".m4v") format = TExportFormat::Mp4;
  else if (ext == ".mov") format = TExportFormat::Mov;
  else if (ext == ".webm") format = TExportFormat::WebM;
  else return false;
  return true;
}

bool IsVideoFile(TExportFormat format) { return format != TExportFormat::PngSequence; }

const char *const *ExportPresets() { return kPresets; }

bool IsExportPreset(const std::string &name) {
  for (const char *const *p = kPresets; *p; ++p)
    if (name == *p) return true;
  return false;
}

int MaxCrf(TExportFormat format) { return format == TExportFormat::WebM ? 63 : 51; }
int DefaultCrf(TExportFormat format) { return format == TExportFormat::WebM ? 32 : 23; }

bool ParseFrameRate(const std::string &text, int &num, int &den) {
  int64_t n = 0, d = 1;
  const auto slash = text.find('/');
  const auto dot = text.find('.');
  // In a fraction both sides must be 1 to 1000000, which keeps 240 * d and the reduced parts
  // within int.
  if (slash != std::string::npos) {
    if (!ParseWhole(std::string_view(text).substr(0, slash), n) ||
        !ParseWhole(std::string_view(text).substr(slash + 1), d) || n < 1 || d < 1 || n > 1000000 || d > 1000000)
      return false;
  } else if (dot != std::string::npos) {
    // Up to three decimals, kept exact: "29.97" is 2997/100.
    const std::string_view whole = std::string_view(text).substr(0, dot);
    const std::string_view frac = std::string_view(text).substr(dot + 1);
    int64_t w = 0, f = 0;
    // A sign right after the dot is refused here, whatever ReadDecimal accepts.
    if (whole.empty() || frac.empty() || frac.size() > 3 || !ParseWhole(whole, w) || !ParseWhole(frac, f) ||
        w < 0 || f < 0 || frac.front() == '+' || frac.front() == '-')
      return false;
    // One, two or three decimals set the denominator: "23.976" gives 23976/1000, which reduces
    // below to 2997/125.
    d = frac.size() == 1 ? 10 : frac.size() == 2 ? 100 : 1000;
    n = w * d + f;
  } else if (!ParseWhole(text, n)) {
    return false;
  }
  if (n < 1 || d < 1 || n > 240 * d) return false;
  if (n < d) return false; // below one frame a second
  const int64_t g = std::gcd(n, d);
  num = static_cast<int>(n / g);
  den = static_cast<int>(d / g);
  return true;
}

int64_t ExportFrameCount(double fromMs, double toMs, int fpsNum, int fpsDen) {
  if (!(toMs > fromMs) || fpsNum < 1 || fpsDen < 1) return 0;
  const double frames = (toMs - fromMs) * fpsNum / (1000.0 * fpsDen);
  if (!std::isfinite(frames) || frames > 9e15) return 0;
  // The small tolerance keeps a span of whole frames from gaining one through rounding; otherwise
  // a partial frame counts. At 30/1, 0 to 1000 ms gives 30 frames and 0 to 1001 ms gives 31; at
  // 30000/1001, 1000 ms is 29.97 frames, so 30.
  return static_cast<int64_t>(std::ceil(frames - 1e-6));
}

double ExportFrameTime(double fromMs, int64_t index, int fpsNum, int fpsDen) {
  return fromMs + static_cast<double>(index) * 1000.0 * fpsDen / fpsNum;
}

int64_t ExportSoundFrames(int64_t frames, int fpsNum, int fpsDen) {
  // frames · 44100 · den / num, rounded half up, without overflow for any frame count here.
  const __int128 n = static_cast<__int128>(frames) * 44100 * fpsDen;
  // Adding num before dividing by 2 * num rounds to nearest: one frame at 30000/1001 gives (2 *
  // 44144100 + 30000) / 60000 = 1471, for an exact 1471.47.
  return static_cast<int64_t>((2 * n + fpsNum) / (2 * static_cast<__int128>(fpsNum)));
}

} // namespace kel
