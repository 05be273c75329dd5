// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, layers I–III): parsing, frame
// sizes, the VBR headers ("Xing", "VBRI") and finding frames in a byte stream.
//
// Frame sizes are floored (layer I counts 4-byte slots); a frame holds 384 samples in
// layer I, 1152 in layer II and in layer III of MPEG-1, 576 in layer III of MPEG-2/2.5.
// A position counts as the start of MPEG audio only when its header is followed, one
// frame on, by another header of the same stream (or the frame ends in the last bytes of
// the data), so a stray 0xFF in a tag or in junk is not taken for audio.
//
// Pure computation on the caller's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kel {

struct TMpegFrameHeader {
  uint8_t Bytes[4] = {};
  int VersionBits = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int LayerBits = 0;    // 3 layer I, 2 layer II, 1 layer III
  bool Protection = false;
  int BitRateIndex = 0;
  int SampleRateIndex = 0;
  bool Padding = false;
  bool Private = false;
  int ChannelMode = 0; // 3 mono
  int ModeExtension = 0;
  bool Copyright = false;
  bool Original = false;
  int Emphasis = 0;

  int Layer() const { return 4 - LayerBits; } // 1, 2 or 3
  bool IsMpeg1() const { return VersionBits == 3; }
  bool IsMono() const { return ChannelMode == 3; }
  int Channels() const { return IsMono() ? 1 : 2; }
  int BitRate() const;    // kbit/s
  int SampleRate() const; // Hz
  int SamplesPerFrame() const;
  int FrameSize() const;  // bytes, padding included
  // Offset from the header of a "Xing" tag: header plus side information.
  int XingOffset() const;
};

// The header at p[0..3], nothing when it is not a valid one (sync, version, layer,
// bit-rate index 0 or 15, sample-rate index 3, emphasis 2).
std::optional<TMpegFrameHeader> ParseMpegHeader(const uint8_t *p);
// Headers of one stream: the same version, layer and sample rate.
bool SameMpegStream(const TMpegFrameHeader &a, const TMpegFrameHeader &b);

// The largest frame any header can declare (MPEG-2.5 layer II, 160 kbit/s, 8 kHz).
inline constexpr int kMaxMpegFrameSize = 2881;

struct TMpegVbrHeader {
  bool Vbri = false;  // "VBRI", else "Xing" (or "Info")
  bool Info = false;  // "Info": the same tag written for a constant bit rate
  uint32_t Frames = 0;
  uint32_t Bytes = 0;
  int Quality = 0;
};

// A "Xing" (or "Info") tag at the header's side-information offset or a "VBRI" tag at
// offset 36 of the frame starting at frame[0]; `size` is how many bytes of it are at hand.
// Such a frame carries no audio.
std::optional<TMpegVbrHeader> ParseMpegVbrHeader(const uint8_t *frame, size_t size, const TMpegFrameHeader &header);

struct TMpegSync {
  enum TKind { Found, NeedMore, None } Kind = None;
  size_t Offset = 0; // Found: the frame's start; NeedMore: the first undecided position
};

// Finds the first frame in data[0..size) confirmed by the next header (by the next
// `chain` − 1 headers in a row). When a confirming header lies beyond `size` the answer
// is NeedMore, unless `atEnd` says the data ends there: frames that fit before the end
// with fewer than four bytes after them then count as found. With `same`, only headers
// of that stream count.
TMpegSync FindMpegSync(const uint8_t *data, size_t size, bool atEnd, const TMpegFrameHeader *same = nullptr,
                       int chain = 2);

// Reads `count` bytes at `position` into `buffer`; returns how many were read (0 at the end).
using TMpegReadAt = std::function<int64_t(int64_t position, uint8_t *buffer, int64_t count)>;

// Scans [from, limit) through a window for the first frame confirmed as FindMpegSync
// says; −1 when there is none. Always moves forward and reads each byte about once.
int64_t ScanMpegFrames(const TMpegReadAt &read, int64_t from, int64_t limit, TMpegFrameHeader *header = nullptr,
                       int chain = 2);

} // namespace kel
