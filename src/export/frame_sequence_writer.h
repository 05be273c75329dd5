// TFrameSequenceWriter: every frame as a PNG file of its own, named by a pattern holding
// the frame number ("shot_%05d.png" → shot_00000.png, shot_00001.png, …), exactly as
// `kelshow render` writes a run of frames. It keeps no sound.
#pragma once

#include <memory>
#include <vector>

#include "export/export_sink.h"

namespace kel {

class TFrameSequenceWriter : public TExportSink {
public:
  // Frames of width x height pixels. nullptr with the reason in `error` when the pattern
  // holds no frame number or its first file cannot be written.
  static std::unique_ptr<TFrameSequenceWriter> Open(const std::string &pattern, int width, int height,
                                                    std::string &error);

  // A frame is a copy of the drawn pixels; it is encoded as PNG on the writing thread.
  std::unique_ptr<TExportFrame> NewFrame() override;
  bool FillFrame(const TPixelView &pixels, TExportFrame &frame) override;
  size_t FrameBytes() const override { return static_cast<size_t>(fWidth) * fHeight * 4; }
  bool WriteVideo(const TExportFrame &frame) override;
  bool RepeatVideo() override;
  bool WriteAudio(const int16_t *, size_t) override { return true; }
  bool HasAudio() const override { return false; }
  bool Finish() override { return fError.empty(); }

private:
  TFrameSequenceWriter(std::string pattern, int width, int height)
      : fPattern(std::move(pattern)), fWidth(width), fHeight(height) {}
  bool WriteFile(const std::vector<uint8_t> &png);
  std::string fPattern;
  int fWidth, fHeight;
  int64_t fNext = 0;
  std::vector<uint8_t> fLast; // the last frame's file
};

} // namespace kel
