// TMediaVideoDecoder: decodes the video stream of an open media file picture by picture,
// converts pictures between pixel formats, and seeks. Used by TMediaLibrary for one handle,
// from one thread at a time; never directly.
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kel {

class TMediaFrame;

class TMediaVideoDecoder {
public:
  // Nullptr (logged) when the stream has no usable decoder. `threads` 0: FFmpeg chooses.
  static std::unique_ptr<TMediaVideoDecoder> Open(AVFormatContext *format, int streamIndex, int threads);
  ~TMediaVideoDecoder();
  TMediaVideoDecoder(const TMediaVideoDecoder &) = delete;
  TMediaVideoDecoder &operator=(const TMediaVideoDecoder &) = delete;

  // The next picture into `frame` (its planes are the decoder's, valid until the next
  // call); its time stamp, kNoPts at the end or after too many broken packets in a row.
  int64_t Next(TMediaFrame &frame);
  bool Seek(int64_t timestamp, bool backward);
  void Flush();
  int64_t LastPts() const { return fLastPts; }
  // Converts the picture `source` holds into `target`'s format and size.
  bool Convert(const TMediaFrame &source, TMediaFrame &target);

private:
  TMediaVideoDecoder(AVFormatContext *format, int streamIndex);

  AVFormatContext *fFormat;
  int fIndex;
  AVCodecContext *fCodec = nullptr;
  AVPacket *fPacket = nullptr;
  SwsContext *fSws = nullptr;
  int64_t fLastPts;
  bool fDraining = false;
  bool fEnded = false;
};

} // namespace kel
