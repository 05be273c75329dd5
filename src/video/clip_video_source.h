// TClipVideoSource: the frame source over the media library. It opens a stream, describes
// the clip (size, aspect class, interlacing, rate, frame count, codec), positions the
// decoder on a frame index — decoding on for short steps forward, seeking otherwise — and
// copies the decoded planes into a TYUVImage of any kind.
//
// One thread at a time (the clip's decoding thread).
#pragma once

#include <memory>
#include <string>

#include "media/media_library.h"
#include "video/frame_source.h"

namespace kel {

// Per-file facts the source keeps beside the media handle.
struct TVideoDataEx {
  int32_t ContainerClass = 0; // 1 avi, 2 matroska, 3 mp4/mov, 4 mpeg-ps/es, 5 flv, 6 mpegts, 7 asf; 0 other
  int32_t FirstFrameIndex = -1; // of the first decoded picture (−1 until one was decoded)
  int32_t Current = -1, Next = -1; // the indices the picture in the buffer stands for
  bool ReliableFrameRate = false;
};

class TClipVideoSource : public TFrameSource {
public:
  // Steps forward shorter than this decode on instead of seeking.
  static constexpr int32_t kForwardStep = 30;
  // Most pictures decoded to reach one frame after a seek (a very long group of pictures
  // or time stamps that never reach the frame end the search).
  static constexpr int32_t kMaxDecodeAfterSeek = 4096;

  // Nullptr when the stream has no playable video (logged).
  static std::unique_ptr<TClipVideoSource> Create(std::unique_ptr<TStream> stream, UStringView name);
  ~TClipVideoSource() override;

  bool GetFrame(int32_t index, TYUVImage &image) override;
  bool GetFrameRGB(int32_t index, TBitmap &bitmap) override;

  // The frame index of a time stamp of the video stream: round((p − start) × time base ×
  // fps), half to even; −1 for no time, a broken time base or rate, or an index out of range.
  int64_t FrameIndexOfPts(int64_t pts) const;
  // The time stamp to seek to for frame i (half a frame early, so that a frame whose stamp
  // was rounded is not missed).
  int64_t SeekTimestamp(int32_t index) const;
  // Container class of a demuxer name ("avi" 1, … "asf" 7; others 0).
  static int32_t ContainerClassOf(const std::string &formatName);

  const TVideoDataEx &Data() const { return fData; }
  // What positioning has cost so far: seeks made and pictures decoded.
  int64_t SeekCount() const { return fSeeks; }
  int64_t DecodeCount() const { return fDecodes; }

private:
  TClipVideoSource(std::unique_ptr<TStream> stream, std::string name);
  bool Describe();
  void ProbeInterlace();
  // Puts the picture for frame a into the shown buffer; false on an error.
  bool Position(int32_t a);
  // Decodes one picture into the shown buffer: its index, −1 at the end (the shown picture
  // stays), −2 on an error.
  int64_t DecodeOne();
  bool SeekTo(int32_t index);
  // The shown picture as planar YUV 4:2:0 (converted when the file's format differs), or as
  // B, G, R, A; nullptr when there is none.
  const TMediaFrame *Yuv();
  const TMediaFrame *Bgra();
  bool CopyInto(TYUVImage &image);
  void LogError(int32_t index, int code) const;

  std::unique_ptr<TStream> fStream;
  std::string fName;
  TMediaFilePtr fFile;
  TMediaFramePtr fShown, fDecode; // the last picture decoded; the buffer decoding fills
  TMediaFramePtr fYuv, fBgra, fRgb;
  int64_t fYuvOf = -1, fBgraOf = -1; // which decoded picture each conversion holds
  int64_t fSerial = 0;               // counts decoded pictures
  bool fEnded = false;
  bool fShownValid = false;
  int64_t fLastIndex = -1; // of the last decoded picture (counts on over pictures without time)
  TVideoDataEx fData;
  int64_t fSeeks = 0, fDecodes = 0;
  uint8_t fGrey[256];
};

} // namespace kel
