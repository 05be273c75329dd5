// TMediaFileWriter: frames and sound encoded with libavcodec and muxed with libavformat
// into one file: H.264 (libx264) and AAC in MP4 or MOV; VP9 (libvpx) and Opus in
// WebM. The picture is converted to 4:2:0 YUV (BT.709, limited range) as a frame is
// filled; the sound (16-bit stereo 44 100 Hz) is converted to what the audio encoder takes.
//
// Open on any thread, then the threads of TExportSink. Finish writes the file's index, so
// what was written so far plays; a writer destroyed without Finish leaves a file that may not.
#pragma once

#include <memory>

#include "export/export_options.h"
#include "export/export_sink.h"

namespace kel {

struct TMediaFileParams {
  std::string Path;
  TExportFormat Format = TExportFormat::Mp4; // a video format
  int Width = 0, Height = 0;                 // even, 2 to 8192
  int FpsNum = 30, FpsDen = 1;
  int Crf = -1;                              // below 0: DefaultCrf
  std::string Preset = "medium";             // one of ExportPresets()
  bool Audio = true;
};

class TMediaFileWriter : public TExportSink {
public:
  static constexpr int kMaxSide = 8192;

  // nullptr with the reason in `error` for bad parameters, a missing encoder or a file
  // that cannot be created.
  static std::unique_ptr<TMediaFileWriter> Open(const TMediaFileParams &params, std::string &error);
  ~TMediaFileWriter() override;

  std::unique_ptr<TExportFrame> NewFrame() override;
  bool FillFrame(const TPixelView &pixels, TExportFrame &frame) override;
  size_t FrameBytes() const override;
  bool WriteVideo(const TExportFrame &frame) override;
  bool RepeatVideo() override;
  bool WriteAudio(const int16_t *samples, size_t frames) override;
  bool HasAudio() const override;
  bool Finish() override;

  // The names of the encoders a format uses ("libx264", "aac").
  static const char *VideoEncoderName(TExportFormat format);
  static const char *AudioEncoderName(TExportFormat format);

private:
  struct TState;
  TMediaFileWriter();
  std::unique_ptr<TState> f;
};

} // namespace kel
