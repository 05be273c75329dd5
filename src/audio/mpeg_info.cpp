/*
 * Reports where the MPEG audio in a stream starts, how long it lasts and what PCM it decodes to,
 * and fills a TMediaInfo with these values. Probe clears its result fields first, then clamps the
 * probe range, drops a trailing ID3v1 tag and skips a leading ID3v2 tag. It then scans for a chain
 * of frames and reads a VBR header from the first frame. Last, it measures up to three frames and
 * derives the durations, from the VBR frame count when there is one and from the bit rate
 * otherwise.
 */
#include "audio/mpeg_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

namespace {

// Bytes of the first frame read to look for a VBR header.
constexpr int64_t kVbrProbeBytes = 1729;

int64_t ReadAt(TStream *stream, int64_t position, void *buffer, int64_t count) {
  TStreamWrapper &access = StreamWrapper();
  // A seek that lands anywhere else reads nothing, so callers see the failure as a short read.
  if (access.Seek(stream, position, TSeekOrigin::Begin) != position) return 0;
  return access.Read(stream, buffer, count);
}

int32_t Milliseconds(double ms) {
  // Rounds to the nearest millisecond and clamps the result into the int32 range.
  return static_cast<int32_t>(std::clamp(std::nearbyint(ms), 0.0, 2147483647.0));
}

} // namespace

int64_t TMpegInfo::Id3v2Size(const uint8_t *p, size_t size) {
  // The version bytes may not be 0xFF. Example: size bytes 00 00 02 01 give body 2<<7|1 = 257, so
  // the tag is 267 bytes, or 277 with the footer flag 0x10 set.
  if (size < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return 0;
  int64_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (p[i] >= 0x80) return 10;
    body = body << 7 | p[i];
  }
  const int64_t footer = (p[5] & 0x10) ? 10 : 0;
  return 10 + body + footer;
}

bool TMpegInfo::Probe(TStream *stream, TMediaInfo &info, const TMpegProbeRange &range) {
  Valid = false;
  Vbr.reset();
  FirstFrame = -1;
  StreamSize = StreamWrapper().Size(stream);
  if (StreamSize <= 0) return false;
  const int64_t start = std::clamp<int64_t>(range.Start, 0, StreamSize);
  // A negative Limit means the data runs to the end of the stream.
  int64_t limit = range.Limit < 0 ? StreamSize : std::min(range.Limit, StreamSize);
  if (limit - start < 4) return false;

  // An ID3v1 tag closes the data; it is not audio.
  uint8_t tag[3];
  if (limit - start >= 128 && ReadAt(stream, limit - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
    limit -= 128;
  uint8_t head[10];
  int64_t from = start;
  if (ReadAt(stream, start, head, 10) == 10) from += Id3v2Size(head, 10);

  const TMpegReadAt read = [stream](int64_t position, uint8_t *buffer, int64_t count) {
    return ReadAt(stream, position, buffer, count);
  };
  // The scan needs at least one byte left after the ID3v2 tag.
  FirstFrame = from < limit ? ScanMpegFrames(read, from, limit, &Header, kProbeChain) : -1;
  if (FirstFrame < 0) {
    KelLog("MPEG: no audio frame found");
    return false;
  }
  // info.DataOffset is 32-bit.
  if (FirstFrame > UINT32_MAX) return false;

  std::vector<uint8_t> frame(kVbrProbeBytes);
  // Reads no further than the data limit. A failed read gives a size of 0, which the parser gets
  // instead of a negative count.
  const int64_t got = ReadAt(stream, FirstFrame, frame.data(), std::min(kVbrProbeBytes, limit - FirstFrame));
  Vbr = ParseMpegVbrHeader(frame.data(), static_cast<size_t>(std::max<int64_t>(got, 0)), Header);
  if (Vbr && Vbr->Info) Vbr.reset(); // a CBR "Info" tag says nothing a constant bit rate does not

  // The largest of the first three frames (padding makes them differ by one byte).
  int frameSize = Header.FrameSize();
  int64_t at = FirstFrame + frameSize;
  // Checks up to two more frames and stops at the first header that is missing or belongs to
  // another stream.
  for (int i = 1; i < 3 && at + 4 <= limit; ++i) {
    uint8_t h[4];
    if (ReadAt(stream, at, h, 4) != 4) break;
    const auto next = ParseMpegHeader(h);
    if (!next || !SameMpegStream(Header, *next)) break;
    frameSize = std::max(frameSize, next->FrameSize());
    at += next->FrameSize();
  }

  const int64_t dataSize = std::min<int64_t>(limit - FirstFrame, UINT32_MAX);
  const int samplesPerFrame = Header.SamplesPerFrame();
  const double kbps = range.RiffBitRate ? range.RiffBitRate / 1000.0 : Header.BitRate();
  // kbit/s equals bits per millisecond, so this yields ms. Example: 1,000,000 bytes at 128 kbit/s
  // give 8,000,000/128 = 62,500 ms.
  const double cbrDuration = kbps > 0 ? dataSize * 8.0 / kbps : 0;
  double duration = cbrDuration;
  // Stays at 26 when a VBR header has no frame count or there is no data.
  double msPerFrame = 26.0;
  if (Vbr) {
    if (Vbr->Frames > 0) {
      // Example: 1000 frames of 1152 samples at 44,100 Hz give about 26,122 ms, so about 26.12 ms
      // per frame.
      duration = std::nearbyint(static_cast<double>(samplesPerFrame) * Vbr->Frames / Header.SampleRate() * 1000.0);
      msPerFrame = duration / Vbr->Frames;
    }
  } else if (dataSize > 0) {
    // Milliseconds per byte times the frame size. Example: 62,500 ms over 1,000,000 bytes with
    // 417-byte frames gives about 26.06 ms.
    msPerFrame = cbrDuration / dataSize * frameSize;
  }

  info.DataOffset = static_cast<uint32_t>(FirstFrame);
  info.DataSize = static_cast<uint32_t>(dataSize);
  info.Duration = Milliseconds(duration);
  info.Duration2 = Milliseconds(cbrDuration);
  info.FrameSize = static_cast<uint32_t>(frameSize);
  info.MsPerFrame = msPerFrame;
  info.Mpeg.Vbr = Vbr ? -1 : 0;
  info.CodecType = kCodecMpeg;
  info.Format = MakePcmFormat(static_cast<uint16_t>(Header.Channels()), static_cast<uint32_t>(Header.SampleRate()), 16);
  Valid = true;
  return true;
}

} // namespace kel
