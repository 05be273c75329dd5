// Where the exported frames and sound go: a video file (TMediaFileWriter) or a numbered
// sequence of pictures (TFrameSequenceWriter).
//
// A sink is opened on any thread and then used by one thread at a time (the encoder
// thread). Write errors are reported by false and described by Error(); after one, the
// sink takes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/pixel_buffer.h"

namespace kel {

class TExportSink {
public:
  virtual ~TExportSink() = default;
  // One frame of the size the sink was opened with ("A8R8G8B8", top row first).
  virtual bool WriteVideo(const TPixelBuffer &frame) = 0;
  // The last frame once more (nothing changed on screen); false before any frame.
  virtual bool RepeatVideo() = 0;
  // Interleaved 16-bit stereo sound at 44 100 frames a second, following on from the last.
  virtual bool WriteAudio(const int16_t *samples, size_t frames) = 0;
  // Whether the sink keeps sound at all (a picture sequence does not).
  virtual bool HasAudio() const = 0;
  // Ends the output: encoders emptied, the file's index written, so it plays. Once.
  virtual bool Finish() = 0;
  const std::string &Error() const { return fError; }

protected:
  bool Fail(std::string message) {
    if (fError.empty()) fError = std::move(message);
    return false;
  }
  std::string fError;
};

} // namespace kel
