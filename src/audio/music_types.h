// The byte-level records shared by playback and the decoders: the wave format header, the
// media-info record that describes a sound file, the codec types and the fixed output format.
//
// Both records are packed and little-endian, laid out byte for byte as they are stored, so a
// decoder may fill them from file bytes. Plain data: any thread, no locking.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kel {

static_assert(std::endian::native == std::endian::little, "the audio records are little-endian");

// Format tags of the wave format header.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatAdpcm = 2;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 85;

#pragma pack(push, 1)
// The 18-byte wave format header.
struct TWaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;

  friend bool operator==(const TWaveFormat &a, const TWaveFormat &b) {
    return std::memcmp(&a, &b, sizeof(TWaveFormat)) == 0;
  }
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormat) == 18);

// Integer PCM (tag 1) with block and average rate derived from the other three values.
constexpr TWaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  TWaveFormat f;
  f.FormatTag = kWaveFormatPcm;
  f.Channels = channels;
  f.SamplesPerSec = rate;
  f.BlockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.AvgBytesPerSec = f.BlockAlign * rate;
  f.BitsPerSample = bits;
  f.ExtraSize = 0;
  return f;
}

// What every sound becomes before it reaches the device: 16-bit stereo at 44 100 Hz.
inline constexpr TWaveFormat kOutputFormat = MakePcmFormat(2, 44100, 16);
inline constexpr uint32_t kOutputRate = 44100;
inline constexpr uint32_t kOutputFrameBytes = 4;

// True for a header a PCM reader can take as it is: tag 1 or 3; 1 or 2 channels at 8, 16,
// 24 or 32 bits (float: 32 only), or 6 channels at 16 bits; 1 000–192 000 Hz; block align and
// average rate that agree with the rest.
bool IsPlayablePcmFormat(const TWaveFormat &f);

// Codec types of the media-info record.
inline constexpr uint8_t kCodecUnknown = 0;
inline constexpr uint8_t kCodecPcm = 1;
inline constexpr uint8_t kCodecAdpcm = 2;
inline constexpr uint8_t kCodecFloat = 3;
inline constexpr uint8_t kCodecMpeg = 4;
inline constexpr uint8_t kCodecWma = 5;
inline constexpr uint8_t kCodecOgg = 6;
inline constexpr uint8_t kCodecApe = 7;
inline constexpr uint8_t kCodecAac = 8;
inline constexpr uint8_t kCodecComposite = 9;
inline constexpr uint8_t kCodecMediaLibrary = 10;

#pragma pack(push, 1)
// The MPEG-only view of the 32 bytes at offset 55 (they hold the extra format bytes for
// other codecs).
struct TMediaInfoMpegTail {
  uint8_t Unused55 = 0;
  int32_t Vbr = 0; // offset 56: -1 with a Xing or VBRI header, else 0
  uint8_t Rest[27] = {};
};

// The 96-byte media-info record. Zero it (Clear) before filling it.
struct TMediaInfo {
  uint32_t DataOffset = 0;  // 0: file position of the first byte of sound data
  uint32_t DataSize = 0;    // 4: bytes of sound data from the data offset
  int32_t Duration = 0;     // 8: milliseconds
  int32_t Duration2 = 0;    // 12: MPEG: second duration estimate
  uint32_t FrameSize = 0;   // 16: MPEG: frame size in bytes
  uint32_t Reserved20 = 0;  // 20
  double MsPerFrame = 0;    // 24: MPEG: milliseconds per frame
  uint32_t RiffWrapped = 0; // 32: non-zero when MPEG audio sits inside a RIFF file
  uint8_t CodecType = 0;    // 36: kCodec...
  TWaveFormat Format;       // 37: the decoder's output (PCM files: the file's own format)
  union {                   // 55
    uint8_t Extra[32];      // extra format bytes (the ADPCM coefficient block)
    TMediaInfoMpegTail Mpeg;
  };
  uint8_t Reserved87[9] = {}; // 87

  TMediaInfo() : Extra{} {}
  void Clear() { *this = TMediaInfo(); }
};
#pragma pack(pop)
static_assert(sizeof(TMediaInfo) == 96);
static_assert(offsetof(TMediaInfo, Duration) == 8);
static_assert(offsetof(TMediaInfo, MsPerFrame) == 24);
static_assert(offsetof(TMediaInfo, RiffWrapped) == 32);
static_assert(offsetof(TMediaInfo, CodecType) == 36);
static_assert(offsetof(TMediaInfo, Format) == 37);
static_assert(offsetof(TMediaInfo, Extra) == 55);
static_assert(offsetof(TMediaInfo, Mpeg) + offsetof(TMediaInfoMpegTail, Vbr) == 56);

} // namespace kel
