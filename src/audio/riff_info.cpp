/*
 * Probes a RIFF "WAVE" stream and fills the media-info record. Probe checks the 12-byte header,
 * then walks chunk headers from offset 12 until it has the first "fmt " chunk and a "data" chunk
 * after it. It sizes the data against the stream length and fills the record according to the
 * format tag. ReadFormat decodes the little-endian format fields and keeps at most 40 extra bytes.
 * UnwrapExtensible turns an extensible header holding integer PCM or float into the plain tag, and
 * MPEG layer 3 goes to the MPEG probe, bounded by the data chunk. Every read goes through ReadAt
 * at an absolute position.
 */
#include "audio/riff_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/adpcm_decoder.h"
#include "audio/mpeg_info.h"
#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

namespace {

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The tail of the KSDATAFORMAT_SUBTYPE GUIDs (PCM and IEEE float differ in the first two bytes).
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to uint32_t before its shift, so bit 31 is never shifted into a signed
// int.
uint32_t Le32(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }

// False unless the seek lands exactly on `position` and all `count` bytes arrive, so a short
// stream counts as a failure rather than giving partial data.
bool ReadAt(TStream *stream, int64_t position, void *buffer, int64_t count) {
  TStreamWrapper &access = StreamWrapper();
  return access.Seek(stream, position, TSeekOrigin::Begin) == position && access.Read(stream, buffer, count) == count;
}

struct TChunk {
  uint32_t Id = 0;
  int64_t Body = 0; // position of the chunk's first data byte
  uint32_t Size = 0;
  int64_t Next = 0; // position of the following chunk (odd sizes padded)
};

// Packs the four characters in file order, so the value equals Le32 of the same four bytes in a
// chunk header and compares directly with TChunk::Id.
constexpr uint32_t FourCc(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
         static_cast<uint32_t>(s[3]) << 24;
}

// The format chunk as read: the 16 common bytes and what follows the extra-size word.
struct TFormatChunk {
  TWaveFormat Format;
  uint8_t Extra[40] = {};
  size_t ExtraSize = 0; // bytes of Extra present in the file
};

// Reads at most 58 bytes (18 fixed plus the 40 of Extra), however large the chunk claims to be. A
// 16- or 17-byte chunk has no extra-size word, so both extra sizes are 0.
bool ReadFormat(TStream *stream, const TChunk &chunk, TFormatChunk &fmt) {
  if (chunk.Size < 16) return false;
  // Zeroed so that fields beyond `count` read as 0.
  uint8_t bytes[18 + sizeof fmt.Extra] = {};
  const int64_t count = std::min<int64_t>(chunk.Size, sizeof bytes);
  if (!ReadAt(stream, chunk.Body, bytes, count)) return false;
  fmt.Format.FormatTag = Le16(bytes);
  fmt.Format.Channels = Le16(bytes + 2);
  fmt.Format.SamplesPerSec = Le32(bytes + 4);
  fmt.Format.AvgBytesPerSec = Le32(bytes + 8);
  fmt.Format.BlockAlign = Le16(bytes + 12);
  fmt.Format.BitsPerSample = Le16(bytes + 14);
  fmt.Format.ExtraSize = count >= 18 ? Le16(bytes + 16) : 0;
  // Keeps the smaller of the bytes read past offset 18 and the declared extra size. For example, a
  // 40-byte chunk declaring 100 extra bytes keeps 22.
  fmt.ExtraSize = count > 18 ? std::min<size_t>(static_cast<size_t>(count - 18), fmt.Format.ExtraSize) : 0;
  std::memcpy(fmt.Extra, bytes + 18, fmt.ExtraSize);
  return true;
}

// WAVE_FORMAT_EXTENSIBLE holding integer PCM or float becomes the plain tag.
void UnwrapExtensible(TFormatChunk &fmt) {
  // At least 22 extra bytes are needed: the valid-bits word sits at offset 0, and the 16-byte
  // subtype at offset 6 ends at byte 22.
  if (fmt.Format.FormatTag != kWaveFormatExtensible || fmt.ExtraSize < 22) return;
  const uint8_t *guid = fmt.Extra + 6;
  const uint16_t sub = Le16(guid);
  const uint16_t validBits = Le16(fmt.Extra);
  // Only the subtype's first two bytes select the tag; the other 14 must match kSubtypeTail. A
  // valid-bits count above the container's bits keeps the extensible tag, so the format falls
  // through as not playable.
  if ((sub == kWaveFormatPcm || sub == kWaveFormatIeeeFloat) && std::memcmp(guid + 2, kSubtypeTail, 14) == 0 &&
      (validBits == 0 || validBits <= fmt.Format.BitsPerSample))
    fmt.Format.FormatTag = sub;
}

// Rounds to the nearest millisecond and clamps to 0..INT32_MAX before the cast, so a huge or
// negative duration cannot overflow int32.
int32_t Milliseconds(double ms) { return static_cast<int32_t>(std::clamp(std::nearbyint(ms), 0.0, 2147483647.0)); }

} // namespace

bool TRiffInfo::Probe(TStream *stream, TMediaInfo &info) {
  TStreamWrapper &access = StreamWrapper();
  const int64_t size = access.Size(stream);
  uint8_t head[12];
  // The RIFF size word is not consulted; the stream size alone bounds the walk.
  if (size < 12 || !ReadAt(stream, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;

  TFormatChunk fmt;
  bool haveFormat = false;
  TChunk data;
  bool haveData = false;
  int64_t position = 12;
  // Stops at the first data chunk that follows a format chunk, after kMaxChunks headers, when
  // fewer than 8 bytes remain for a header, or on a failed read.
  for (int n = 0; n < kMaxChunks && position + 8 <= size && !haveData; ++n) {
    uint8_t header[8];
    if (!ReadAt(stream, position, header, 8)) break;
    TChunk chunk;
    chunk.Id = Le32(header);
    chunk.Size = Le32(header + 4);
    chunk.Body = position + 8;
    // The 32-bit size is widened before adding, so Next always lies beyond this header. For
    // example, a 7-byte chunk at 12 has Body 20 and Next 28, counting its pad byte.
    chunk.Next = chunk.Body + int64_t{chunk.Size} + (chunk.Size & 1);
    // Only the first format chunk counts, and a data chunk met before any format chunk is skipped.
    if (chunk.Id == FourCc("fmt ") && !haveFormat) {
      if (!ReadFormat(stream, chunk, fmt)) {
        KelLog("RIFF: unreadable format chunk");
        return false;
      }
      haveFormat = true;
    } else if (chunk.Id == FourCc("data") && haveFormat) {
      data = chunk;
      haveData = true;
    }
    position = chunk.Next; // always beyond the header just read
  }
  if (!haveFormat || !haveData) {
    KelLog("RIFF: no ", haveFormat ? "data" : "fmt ", " chunk");
    return false;
  }
  // A data chunk claiming more than the file holds (or 0, as streaming writers leave it)
  // ends at the end of the file.
  const int64_t available = std::max<int64_t>(0, size - data.Body);
  // For example, a header claiming 1 000 000 bytes when 5 000 remain after Body gives 5 000, and a
  // size of 0 also takes the 5 000.
  int64_t dataSize = data.Size == 0 ? available : std::min<int64_t>(data.Size, available);
  // DataOffset and DataSize are stored as 32-bit values, so a data start past UINT32_MAX is
  // refused and the size is cut to UINT32_MAX.
  if (data.Body > UINT32_MAX) {
    KelLog("RIFF: data beyond 4 GB");
    return false;
  }
  dataSize = std::min<int64_t>(dataSize, UINT32_MAX);

  UnwrapExtensible(fmt);
  TWaveFormat f = fmt.Format;
  switch (f.FormatTag) {
  case kWaveFormatPcm:
  case kWaveFormatIeeeFloat: {
    // Plain PCM and float keep no extra bytes in the record, whatever the file held.
    f.ExtraSize = 0;
    if (!IsPlayablePcmFormat(f)) break;
    info.CodecType = f.FormatTag == kWaveFormatPcm ? kCodecPcm : kCodecFloat;
    info.Format = f;
    info.DataOffset = static_cast<uint32_t>(data.Body);
    info.DataSize = static_cast<uint32_t>(dataSize);
    // Duration is bytes over the average byte rate; for example, 352 800 bytes at 176 400 bytes/s
    // gives 2000 ms.
    info.Duration = Milliseconds(dataSize * 1000.0 / f.AvgBytesPerSec);
    return true;
  }
  case kWaveFormatAdpcm: {
    // ADPCM needs a rate of 1000 to 192 000 Hz, 4-bit samples and a nonzero byte rate, and
    // TAdpcmFormat::Parse must accept the channels, block size and extra bytes.
    if (f.SamplesPerSec < 1000 || f.SamplesPerSec > 192000 || f.AvgBytesPerSec == 0 || f.BitsPerSample != 4) break;
    const auto adpcm = TAdpcmFormat::Parse(f.Channels, f.BlockAlign, fmt.Extra, fmt.ExtraSize);
    if (!adpcm) break;
    info.CodecType = kCodecAdpcm;
    // The record always declares 32 extra bytes, while at most 32 of the file's are copied; any
    // rest of info.Extra stays as the caller left it.
    f.ExtraSize = 32;
    info.Format = f;
    std::memcpy(info.Extra, fmt.Extra, std::min<size_t>(fmt.ExtraSize, 32));
    info.DataOffset = static_cast<uint32_t>(data.Body);
    info.DataSize = static_cast<uint32_t>(dataSize);
    // Whole blocks only: a short last block is not played.
    const int64_t frames = dataSize / f.BlockAlign * adpcm->SamplesPerBlock;
    info.Duration = Milliseconds(frames * 1000.0 / f.SamplesPerSec);
    return true;
  }
  case kWaveFormatMpegLayer3: {
    TMpegProbeRange range;
    range.Start = data.Body;
    range.Limit = data.Body + dataSize;
    // The MPEG probe looks only inside the data chunk, and the byte rate is passed on in bits per
    // second.
    range.RiffBitRate = f.AvgBytesPerSec * 8;
    // A failed MPEG probe returns false without logging the not-playable line below.
    if (!TMpegInfo().Probe(stream, info, range)) return false;
    info.RiffWrapped = 1;
    return true;
  }
  default: break;
  }
  KelLog("RIFF: format not playable: tag ", f.FormatTag, ", channels ", f.Channels, ", rate ", f.SamplesPerSec,
         ", bits ", f.BitsPerSample, ", block ", f.BlockAlign);
  return false;
}

} // namespace kel
