// TFFMpegDll: the media library. One process-wide instance wraps FFmpeg in-process and
// offers the operations the player's sound and video code call on it. It reads only
// through the stream handed to OpenMediaFile (see TMediaIo for the fences), never a path.
//
// Open, close and every audio-stream call run under one lock; a handle is used by one
// caller at a time. The video calls join this class with the video sources.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/stream.h"

struct AVFormatContext;

namespace kel {

class TMediaIo;
class TMediaAudioDecoder;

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
  // The caller's buffer for GetNextAudioFrame: kAudioBufferSize bytes once an audio
  // stream is open.
  std::vector<uint8_t> AudioBuffer;

  ~TMediaFile();

private:
  friend class TFFMpegDll;
  TMediaFile() = default;
  std::unique_ptr<TMediaIo> fIo;
  AVFormatContext *fFormat = nullptr;
  std::unique_ptr<TMediaAudioDecoder> fAudio;
};

class TFFMpegDll {
public:
  // The process-wide library; any thread.
  static TFFMpegDll &Instance();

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

private:
  TFFMpegDll();
  std::mutex fLock;
};

// Closes the handle with the library when it goes.
struct TMediaFileCloser {
  void operator()(TMediaFile *file) const { TFFMpegDll::Instance().CloseMediaFile(file); }
};
using TMediaFilePtr = std::unique_ptr<TMediaFile, TMediaFileCloser>;

} // namespace kel
