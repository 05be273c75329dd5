/*
 * Decodes the bit fields of the 4-byte MPEG audio header into TMpegFrameHeader and derives bit
 * rate, sample rate and frame size from tables. It also reads Xing/Info or VBRI tags from a
 * frame's first bytes. FindMpegSync locates frame starts in one buffer by confirming each
 * candidate header with the ones that follow. ScanMpegFrames slides a window over a reader
 * callback and calls FindMpegSync on each window, advancing to its undecided offset.
 */
#include "audio/mpeg_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kel {

namespace {

// kbit/s by [MPEG-1?][layer − 1][index].
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};

// Hz by [version bits][index].
constexpr int kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr size_t kWindow = 64 * 1024;

// Big-endian 32-bit read, as the VBR tags store their fields.
uint32_t Be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

// MPEG-2 and MPEG-2.5 share the non-MPEG-1 row.
int TMpegFrameHeader::BitRate() const { return kBitRates[IsMpeg1() ? 1 : 0][Layer() - 1][BitRateIndex]; }

// VersionBits 1 is rejected by ParseMpegHeader, so its all-zero row is never reached through a
// parsed header.
int TMpegFrameHeader::SampleRate() const { return kSampleRates[VersionBits][SampleRateIndex]; }

int TMpegFrameHeader::SamplesPerFrame() const {
  if (Layer() == 1) return 384;
  if (Layer() == 3 && !IsMpeg1()) return 576;
  return 1152;
}

int TMpegFrameHeader::FrameSize() const {
  const int64_t bits = static_cast<int64_t>(BitRate()) * 1000;
  if (Layer() == 1) return static_cast<int>((12 * bits / SampleRate() + (Padding ? 1 : 0)) * 4);
  return static_cast<int>(SamplesPerFrame() / 8 * bits / SampleRate() + (Padding ? 1 : 0));
}

int TMpegFrameHeader::XingOffset() const {
  // Four header bytes plus side information of 17 or 32 bytes (MPEG-1 mono or stereo), or 9 or 17
  // bytes (MPEG-2/2.5).
  if (IsMpeg1()) return IsMono() ? 21 : 36;
  return IsMono() ? 13 : 21;
}

std::optional<TMpegFrameHeader> ParseMpegHeader(const uint8_t *p) {
  // Requires the eleven sync bits: all of the first byte and the top three of the second.
  if (p[0] != 0xFF || p[1] < 0xE0) return std::nullopt;
  TMpegFrameHeader h;
  std::memcpy(h.Bytes, p, 4);
  h.VersionBits = (p[1] >> 3) & 3;
  h.LayerBits = (p[1] >> 1) & 3;
  h.Protection = (p[1] & 1) == 0;
  h.BitRateIndex = p[2] >> 4;
  h.SampleRateIndex = (p[2] >> 2) & 3;
  h.Padding = (p[2] >> 1) & 1;
  h.Private = p[2] & 1;
  h.ChannelMode = p[3] >> 6;
  h.ModeExtension = (p[3] >> 4) & 3;
  h.Copyright = (p[3] >> 3) & 1;
  h.Original = (p[3] >> 2) & 1;
  h.Emphasis = p[3] & 3;
  // Reserved and invalid field values make the header invalid.
  if (h.VersionBits == 1 || h.LayerBits == 0 || h.BitRateIndex == 0 || h.BitRateIndex == 15 ||
      h.SampleRateIndex == 3 || h.Emphasis == 2)
    return std::nullopt;
  return h;
}

bool SameMpegStream(const TMpegFrameHeader &a, const TMpegFrameHeader &b) {
  // Bit rate, padding and channel mode may differ, so frames of a variable bit rate still count as
  // one stream.
  return a.VersionBits == b.VersionBits && a.LayerBits == b.LayerBits && a.SampleRateIndex == b.SampleRateIndex;
}

std::optional<TMpegVbrHeader> ParseMpegVbrHeader(const uint8_t *frame, size_t size, const TMpegFrameHeader &header) {
  const size_t x = static_cast<size_t>(header.XingOffset());
  const bool info = size >= x + 8 && std::memcmp(frame + x, "Info", 4) == 0;
  // After the flags come the frame count, byte count, a 100-byte table and quality, each only if
  // its flag bit is set. A field cut off by `size` returns the tag with the fields read so far.
  if (size >= x + 8 && (info || std::memcmp(frame + x, "Xing", 4) == 0)) {
    TMpegVbrHeader v;
    v.Info = info;
    const uint32_t flags = Be32(frame + x + 4);
    size_t at = x + 8;
    if (flags & 1) {
      if (size < at + 4) return v;
      v.Frames = Be32(frame + at);
      at += 4;
    }
    if (flags & 2) {
      if (size < at + 4) return v;
      v.Bytes = Be32(frame + at);
      at += 4;
    }
    if (flags & 4) at += 100; // table of contents
    if ((flags & 8) && size >= at + 4) v.Quality = static_cast<int>(Be32(frame + at));
    return v;
  }
  // The VBRI tag is at a fixed offset 36: a 16-bit quality at +8, bytes at +10 and frames at +14.
  if (size >= 36 + 18 && std::memcmp(frame + 36, "VBRI", 4) == 0) {
    TMpegVbrHeader v;
    v.Vbri = true;
    v.Quality = frame[36 + 8] << 8 | frame[36 + 9];
    v.Bytes = Be32(frame + 36 + 10);
    v.Frames = Be32(frame + 36 + 14);
    return v;
  }
  return std::nullopt;
}

TMpegSync FindMpegSync(const uint8_t *data, size_t size, bool atEnd, const TMpegFrameHeader *same, int chain) {
  size_t i = 0;
  while (i + 4 <= size) {
    // Searches only positions where a whole 4-byte header still fits.
    const void *ff = std::memchr(data + i, 0xFF, size - 3 - i);
    if (!ff) break;
    i = static_cast<size_t>(static_cast<const uint8_t *>(ff) - data);
    const auto h = ParseMpegHeader(data + i);
    if (h && (!same || SameMpegStream(*h, *same))) {
      // Follow the frames: each next header must be of the same stream.
      size_t next = i + static_cast<size_t>(h->FrameSize());
      int confirmed = 1;
      bool broken = false;
      // Follows up to chain − 1 further headers while each lies wholly inside the data.
      while (confirmed < chain && next + 4 <= size) {
        const auto h2 = ParseMpegHeader(data + next);
        if (!h2 || !SameMpegStream(*h, *h2)) {
          broken = true;
          break;
        }
        next += static_cast<size_t>(h2->FrameSize());
        ++confirmed;
      }
      if (!broken) {
        if (confirmed >= chain) return {TMpegSync::Found, i};
        if (!atEnd) return {TMpegSync::NeedMore, i};
        // At the end of the data, a chain that runs out is still found if its last followed frame
        // ends within the data.
        if (next <= size) return {TMpegSync::Found, i};
      }
    }
    ++i;
  }
  if (atEnd) return {TMpegSync::None, size};
  // The last three bytes stay undecided, because a header starting there is not yet complete.
  return {TMpegSync::NeedMore, size >= 3 ? size - 3 : 0};
}

int64_t ScanMpegFrames(const TMpegReadAt &read, int64_t from, int64_t limit, TMpegFrameHeader *header, int chain) {
  std::vector<uint8_t> window(kWindow);
  int64_t pos = std::max<int64_t>(from, 0);
  while (pos < limit) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(kWindow), limit - pos);
    // Clamping keeps a misbehaving reader from pushing the window outside its buffer.
    const int64_t got = std::clamp<int64_t>(read(pos, window.data(), want), 0, want);
    // A short read is taken as the end of the data, so frames cut there can still be found.
    const bool atEnd = got < want || pos + got >= limit;
    const TMpegSync sync = FindMpegSync(window.data(), static_cast<size_t>(got), atEnd, nullptr, chain);
    if (sync.Kind == TMpegSync::Found) {
      if (header) *header = *ParseMpegHeader(window.data() + sync.Offset);
      return pos + static_cast<int64_t>(sync.Offset);
    }
    if (sync.Kind == TMpegSync::None) return -1;
    // Advances at least one byte so that each pass makes progress.
    pos += std::max<int64_t>(static_cast<int64_t>(sync.Offset), 1);
  }
  return -1;
}

} // namespace kel
