// What an export writes: the output and its kind, the picture size, the frame rate, the
// span of show time and the encoder's quality settings; and the checks on them.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

enum class TExportFormat {
  Mp4,         // ".mp4", ".m4v": H.264 (libx264) and AAC
  Mov,         // ".mov": H.264 and AAC
  WebM,        // ".webm": VP9 and Opus
  PngSequence, // a name holding "%d" or "%0Nd": one PNG file per frame, no sound
};

struct TExportOptions {
  std::string Output;
  TExportFormat Format = TExportFormat::Mp4;
  int Width = 0, Height = 0;      // 0: the show's own output size
  int FpsNum = 30, FpsDen = 1;    // frames per second as a fraction
  double FromMs = 0;              // first frame's show time
  double ToMs = -1;               // end of the span; below 0: the show's end
  int Crf = -1;                   // below 0: the codec's default (23 for H.264, 32 for VP9)
  std::string Preset = "medium";  // ultrafast … placebo
};

// The kind of file an output name asks for; false for a name with no known extension
// and no frame-number field.
bool ExportFormatFor(const std::string &output, TExportFormat &format);
bool IsVideoFile(TExportFormat format);

// The name of frame `frame` in a pattern holding "%d" or "%0Nd" / "%Nd" (N 1 to 9); false
// when the pattern holds none.
bool FrameFileName(const std::string &pattern, int64_t frame, std::string &name);

// The encoder presets, fastest first; false for any other name.
bool IsExportPreset(const std::string &name);
const char *const *ExportPresets(); // nullptr-terminated
// The highest constant-quality value of a format's video codec (51 for H.264, 63 for VP9).
int MaxCrf(TExportFormat format);
int DefaultCrf(TExportFormat format);

// Parses a frame rate: a whole or decimal number ("30", "29.97") or a fraction
// ("30000/1001"), from 1 to 240 frames a second. False for anything else.
bool ParseFrameRate(const std::string &text, int &num, int &den);

// Frames of a span at a rate: enough frames to cover it (a partial last frame counts), at
// least 0. Exact for spans that are whole frames.
int64_t ExportFrameCount(double fromMs, double toMs, int fpsNum, int fpsDen);
// Show time of frame `index`.
double ExportFrameTime(double fromMs, int64_t index, int fpsNum, int fpsDen);
// Sound frames (44 100 a second) that lie under the first `frames` frames, rounded.
int64_t ExportSoundFrames(int64_t frames, int fpsNum, int fpsDen);

} // namespace kel
