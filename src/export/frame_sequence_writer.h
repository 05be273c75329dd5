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
  // nullptr with the reason in `error` when the pattern holds no frame number or its first
  // file cannot be written.
  static std::unique_ptr<TFrameSequenceWriter> Open(const std::string &pattern, std::string &error);

  bool WriteVideo(const TPixelBuffer &frame) override;
  bool RepeatVideo() override;
  bool WriteAudio(const int16_t *, size_t) override { return true; }
  bool HasAudio() const override { return false; }
  bool Finish() override { return fError.empty(); }

private:
  explicit TFrameSequenceWriter(std::string pattern) : fPattern(std::move(pattern)) {}
  bool WriteFile(const std::vector<uint8_t> &png);
  std::string fPattern;
  int64_t fNext = 0;
  std::vector<uint8_t> fLast; // the last frame's file
};

} // namespace kel
