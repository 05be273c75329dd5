// Where the exported frames and sound go: a video file (TMediaFileWriter) or a numbered
// sequence of pictures (TFrameSequenceWriter).
//
// A sink is opened on any thread and then written by one thread at a time (the encoder
// thread). Frames are filled on another one (the drawing thread) while it writes: a
// video file's conversion to the encoder's YUV happens there, straight from the
// drawn pixels, so that it overlaps the encoding. Write errors are reported by false and
// described by Error(); after one, the sink takes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "render/pixel_buffer.h"

namespace kel {

// One frame as its sink keeps it before writing it (converted pictures, a copy).
class TExportFrame {
public:
  virtual ~TExportFrame() = default;
};

class TExportSink {
public:
  virtual ~TExportSink() = default;

  // The filling side (the drawing thread; one thread at a time, beside the writing one):
  // a new frame of the sink's size, nullptr when out of memory; then `frame` (made by
  // NewFrame) filled from drawn "A8R8G8B8" pixels of that size (false for another size).
  virtual std::unique_ptr<TExportFrame> NewFrame() = 0;
  virtual bool FillFrame(const TPixelView &pixels, TExportFrame &frame) = 0;
  // Memory one frame holds: how many frames a pipeline can keep between its stages.
  virtual size_t FrameBytes() const = 0;

  // The writing side. One filled frame. The sink keeps what RepeatVideo needs of it, so
  // the frame may be filled again afterwards; that costs least once a later frame has been
  // written (a video file then fills the frame's own pictures again instead of new ones).
  virtual bool WriteVideo(const TExportFrame &frame) = 0;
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
