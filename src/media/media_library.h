// TMediaLibrary: the media library. One process-wide instance wraps FFmpeg in-process and
// offers the operations the player's sound and video code call on it. It reads only
// through the stream handed to OpenMediaFile (see TMediaIo for the fences), never a path.
//
// Open, close and every audio-stream call run under one lock; a handle is used by one
// caller at a time. The video calls (decoding, converting, seeking) work on their handle
// alone and need no lock: each clip's decoding thread has a handle of its own.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/stream.h"
#include "media/media_io.h"
#include "media/media_resampler.h"

struct AVFormatContext;
struct AVFrame;

namespace kel {

class TMediaAudioDecoder;
class TMediaVideoDecoder;

// "No time": what GetNextVideoFrame returns when it has no frame.
inline constexpr int64_t kNoPts = INT64_MIN;

// Pixel formats of frame buffers (FFmpeg's own numbers for these few).
inline constexpr int32_t kPixYUV420 = 0; // planar Y, U, V; chroma ceil(w/2) × ceil(h/2)
inline constexpr int32_t kPixRGB24 = 2;  // packed R, G, B
inline constexpr int32_t kPixBGR24 = 3;  // packed B, G, R ("R8G8B8" in memory order)
inline constexpr int32_t kPixGray8 = 8;  // one luminance plane
inline constexpr int32_t kPixBGRA = 28;  // packed B, G, R, A (A8R8G8B8 in memory order)

// The largest video the library opens: each side and the pixel count. Bigger streams are
// refused as if the file had no video (a decoder would allocate whatever the header says).
inline constexpr int32_t kMaxVideoSide = 16384;
inline constexpr int64_t kMaxVideoPixels = TMediaIo::kMaxPixels;
// Rates above this (frames per second) are no video anyone plays.
inline constexpr double kMaxVideoRate = 1000;

// What GetAudioInfo reports of an audio stream: the PCM that GetNextAudioFrame delivers.
struct TMediaAudioInfo {
  int32_t Rate = 0;
  int32_t Channels = 0; // 1 or 2; files with more are mixed down to 2
  int32_t Bits = 0;     // 16
};

// One open media file (the handle). The public fields are facts of the file; the rest
// belongs to the library.
class TMediaFile {
public:
  static constexpr int32_t kAudioBufferSize = 192000;

  int64_t StartTime = 0;        // µs
  int32_t VideoStreamIndex = -1; // first video stream, −1 when none
  int32_t AudioStreamIndex = -1; // first audio stream, −1 when none
  int64_t Duration = 0;          // µs, 0 when unknown
  int32_t AudioStreamCount = 0;

  // Facts of the video stream (all 0 without one).
  int32_t FrameRateNum = 0, FrameRateDen = 0; // the rate frames are numbered at
  int32_t Width = 0, Height = 0;
  int32_t SampleAspectNum = 0, SampleAspectDen = 0; // 0:1 when unknown
  int64_t FrameCount = 0;     // round(duration × rate); 0 when unknown
  int32_t PixelFormat = -1;   // the decoder's native format (FFmpeg's number)
  int32_t VideoCodec = 0;     // FFmpeg's codec id
  uint32_t VideoCodecTag = 0; // the container's four characters
  int32_t TimeBaseNum = 0, TimeBaseDen = 0;     // of the video stream's time stamps
  int32_t StreamRateNum = 0, StreamRateDen = 0; // the stream's own guess of its rate
  int64_t VideoStartTime = 0; // first video time stamp, in the video time base
  int32_t FieldOrder = 0;     // 0 unknown, 1 progressive, 2 top first, 3 bottom first
  std::string Comment;        // the file's "comment" tag

  // The caller's buffer for GetNextAudioFrame: kAudioBufferSize bytes once an audio
  // stream is open.
  std::vector<uint8_t> AudioBuffer;

  ~TMediaFile();

private:
  friend class TMediaLibrary;
  TMediaFile() = default;
  std::unique_ptr<TMediaIo> fIo;
  AVFormatContext *fFormat = nullptr;
  std::unique_ptr<TMediaAudioDecoder> fAudio;
  std::unique_ptr<TMediaVideoDecoder> fVideo;
};

// A frame buffer: the planes of one picture. Made by AllocBuffer (filled by decoding) or
// AllocBufferWithData (planes of the file's size in a format, filled by ConvertFrame).
class TMediaFrame {
public:
  ~TMediaFrame();
  TMediaFrame(const TMediaFrame &) = delete;
  TMediaFrame &operator=(const TMediaFrame &) = delete;

  int32_t Format = -1; // of the planes now held
  int32_t Width = 0, Height = 0;
  bool Interlaced = false, TopFieldFirst = false; // set by GetFrameInfo
  uint8_t *Planes[4] = {};
  int32_t LineSizes[4] = {};
  bool HasData() const { return Planes[0] != nullptr; }

private:
  friend class TMediaLibrary;
  friend class TMediaVideoDecoder;
  TMediaFrame();
  void Refresh(); // planes and sizes from the frame
  AVFrame *fFrame;
  bool fOwnsData = false; // AllocBufferWithData: the planes stay, decoding never replaces them
};
using TMediaFramePtr = std::unique_ptr<TMediaFrame>;

class TMediaLibrary {
public:
  // The process-wide library; any thread.
  static TMediaLibrary &Instance();

  // Any thread. The stream is rewound and must outlive the handle; `name` only helps the
  // format guess by its extension. Nullptr (logged) for anything that is not a media
  // file of an allowed kind, a broken stream or a file beyond the limits.
  TMediaFile *OpenMediaFile(const std::string &name, TStream &stream);
  // Any thread; the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "ogg", …), empty for null.
  std::string GetFormatName(const TMediaFile *file);
  // Any thread; closes an open audio stream too. Null is ignored.
  void CloseMediaFile(TMediaFile *file);

  // Any thread. Facts of audio stream `number` (counted among the audio streams from 0);
  // false when there is no such stream or it cannot be decoded.
  bool GetAudioInfo(TMediaFile *file, int number, TMediaAudioInfo &info);
  // Any thread. Makes audio stream `number` the one GetNextAudioFrame decodes, from the
  // file's start; allocates AudioBuffer. > 0 on success, 0 when the stream is missing or
  // has no decoder.
  int OpenAudioStream(TMediaFile *file, int number);
  // Any thread. Copies the next decoded PCM (the format GetAudioInfo reported) into
  // `buffer`, at most `capacity` bytes of whole frames; 0 at the end of the stream, on
  // broken data past repair, or without an open audio stream.
  int32_t GetNextAudioFrame(TMediaFile *file, uint8_t *buffer, int32_t capacity);
  // Any thread. The next audio starts at `ms` from the stream's start. False when the
  // file cannot seek there (the audio stream then ends) or no audio stream is open.
  bool SeekAudio(TMediaFile *file, double ms);
  // Any thread; nothing when no audio stream is open.
  void CloseAudioStream(TMediaFile *file);
  // Any thread, no lock: a resampler of interleaved float PCM with `channels` (1 or 2) from
  // `inRate` to `outRate` (1 000–192 000 Hz each; see media_resampler.h). Nullptr (logged)
  // for other values or when the library cannot make one.
  std::unique_ptr<TMediaResampler> CreateResampler(int inRate, int outRate, int channels);

  // ---- video: a handle's video calls come from one thread at a time ----

  // An empty buffer that GetNextVideoFrame fills in the decoder's own format (`format` is
  // only recorded). Nullptr without a video stream.
  TMediaFramePtr AllocBuffer(TMediaFile *file, int32_t format);
  // A buffer with planes of the file's size in `format` (kPixYUV420, kPixRGB24, kPixBGR24,
  // kPixGray8, kPixBGRA), the target of ConvertFrame. Nullptr without a video stream or for another
  // format.
  TMediaFramePtr AllocBufferWithData(TMediaFile *file, int32_t format);
  // Decodes the next picture of the video stream into `frame`. Its time stamp in the video
  // time base (the best guess where the file has none); kNoPts at the end of the stream or
  // after more broken data than the decoder can skip. The decoder opens on first use.
  int64_t GetNextVideoFrame(TMediaFile *file, TMediaFrame &frame);
  // The decoded picture's field flags into the buffer (any thread; the buffer's own).
  void GetFrameInfo(TMediaFrame &frame);
  // Converts what `source` holds (any format the decoder gives) into `target`'s format and
  // size; false when the source holds nothing or no conversion exists.
  bool ConvertFrame(TMediaFile *file, const TMediaFrame &source, TMediaFrame &target);
  // Seeks stream `streamIndex` (−1: the video stream) to `timestamp` in that stream's time
  // base; `backward` lands on the key frame at or before it; kNoPts goes back to the file's
  // very start (by bytes where the format allows). False when the file cannot seek.
  bool SeekFile(TMediaFile *file, int32_t streamIndex, int64_t timestamp, bool backward);
  // Drops the frames the video decoder still holds (after a seek).
  void FlushVideo(TMediaFile *file);
  // The time stamp of the last decoded picture (kNoPts before the first).
  int64_t GetCurrentPts(TMediaFile *file);
  // Threads each video decoder may use (0: FFmpeg chooses by the processor count). Affects
  // decoders opened afterwards. Any thread.
  void SetVideoThreads(int threads) { fVideoThreads = threads < 0 ? 0 : threads; }
  int VideoThreads() const { return fVideoThreads; }

private:
  TMediaLibrary();
  // Opens the handle's video decoder on first use; false when there is none.
  bool EnsureVideo(TMediaFile *file);
  std::mutex fLock;
  std::atomic<int> fVideoThreads{kDefaultVideoThreads};
#if defined(__SANITIZE_THREAD__)
  // FFmpeg's decoding threads hand pictures over through atomics that ThreadSanitizer
  // cannot see in the uninstrumented library: such builds decode on the calling thread.
  static constexpr int kDefaultVideoThreads = 1;
#else
  static constexpr int kDefaultVideoThreads = 0;
#endif
};

// Closes the handle with the library when it goes.
struct TMediaFileCloser {
  void operator()(TMediaFile *file) const { TMediaLibrary::Instance().CloseMediaFile(file); }
};
using TMediaFilePtr = std::unique_ptr<TMediaFile, TMediaFileCloser>;

} // namespace kel
