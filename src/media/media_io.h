// TMediaIo: the media library's only way to the outside. It reads one of our streams
// through a custom I/O context and fences every other path: a refusing io_open (no
// second file, playlist entry or data reference is ever opened), a protocol whitelist
// naming only our own protocol, a whitelist of media demuxers, and limits on how much is
// probed, how many streams a file may declare and how large a picture may be.
//
// One TMediaIo belongs to one open media file and is used under the media library's lock.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"

struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

namespace kel {

class TMediaIo {
public:
  // The protocol name our I/O context stands for; nothing else is whitelisted.
  static constexpr const char *kProtocol = "kelstream";
  // Demuxers of media files (audio and video containers and raw audio); playlists,
  // concatenation, image sequences, devices and data-reference formats are not on it.
  static const char *DemuxerWhitelist();
  static constexpr int64_t kProbeSize = 5'000'000;       // bytes read to find the format and streams
  static constexpr int64_t kAnalyzeDuration = 5'000'000; // µs of media looked at for stream facts
  static constexpr int kMaxStreams = 64;
  // Pixels a decoder probing the streams may allocate for one picture.
  static constexpr int64_t kMaxPixels = int64_t{8192} * 4352;
  // A format guess scoring below this (FFmpeg's retry score) is not a media file.
  static constexpr int kMinProbeScore = 25;

  // The stream is not owned and must outlive this object. Any thread; bad input cannot fail here.
  explicit TMediaIo(TStream &stream);
  ~TMediaIo();
  TMediaIo(const TMediaIo &) = delete;
  TMediaIo &operator=(const TMediaIo &) = delete;

  // Opens the demuxer over the stream (rewound first) with every fence set. `name` only
  // serves the format guess by extension. Nullptr (and a log line) when the stream holds
  // no media of a whitelisted kind, cannot be read, or breaks a limit. Caller holds the
  // media library's lock.
  AVFormatContext *OpenInput(const std::string &name);

  // True once a read or seek of our stream raised or failed.
  bool StreamFailed() const { return fFailed; }

private:
  static int ReadPacket(void *opaque, uint8_t *buffer, int size);
  static int64_t SeekStream(void *opaque, int64_t offset, int whence);

  TStream &fStream;
  AVIOContext *fIo = nullptr;
  bool fFailed = false;
};

} // namespace kel
