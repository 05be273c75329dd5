// Sound files made by the decoder tests: RIFF files chunk by chunk, PCM of every width,
// Microsoft ADPCM from a small encoder of our own (which also reports what a correct
// decoder must give back), MPEG frame headers and tags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/music_types.h"
#include "audio/wav_converter.h"
#include "core/stream.h"
#include "core/utf.h"
#include "media_fixtures.h"

namespace kel::test {

void PutLe16(TBytes &b, uint32_t v);
void PutLe32(TBytes &b, uint32_t v);

struct TChunk {
  std::string Id; // four characters
  TBytes Body;
  int64_t DeclaredSize = -1; // ≥ 0: the size written in the header instead of the body's
};
// "RIFF", size, "WAVE" and the chunks in order (odd bodies padded).
TBytes MakeRiff(const std::vector<TChunk> &chunks);
// The body of a "fmt " chunk; `extra` follows the extra-size word (omitted when
// withExtraSize is false: the 16-byte form).
TBytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t block, uint16_t bits,
               const TBytes &extra = {}, bool withExtraSize = true);
// A plain PCM or float WAV with a correct header.
TBytes MakeWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const TBytes &data);

// Samples of the given width (little-endian) from 16-bit values: 8-bit unsigned, 24-bit
// (value << 8 | low), 32-bit integer (value << 16), float (value / 32768).
TBytes PcmBytes(const std::vector<int16_t> &samples, int bits, bool isFloat = false, uint8_t low = 0);

// Microsoft ADPCM of our own test encoder.
struct TAdpcmEncoded {
  TBytes Data;                  // whole blocks
  TBytes Extra;                 // the 32 format bytes (frames per block, 7 coefficient pairs)
  std::vector<int16_t> Decoded; // what a correct decoder gives back, interleaved
  int SamplesPerBlock = 0;
};
TAdpcmEncoded EncodeMsAdpcm(const std::vector<int16_t> &samples, int channels, int blockAlign);
TBytes MakeAdpcmWav(const TAdpcmEncoded &e, int channels, uint32_t rate, int blockAlign);

// A 4-byte MPEG audio header.
TBytes MpegHeader(int versionBits, int layerBits, int bitRateIndex, int sampleRateIndex, bool padding, int mode);
// An ID3v2 tag with `body` bytes of zeros.
TBytes Id3v2(uint32_t body);
// A 128-byte ID3v1 tag.
TBytes Id3v1();

// Everything a converter delivers until Render reports the end (the final padded block
// included), in steps of n bytes; stops after `maxBytes`.
TBytes RenderAll(TWavConverter &converter, uint32_t n = 4096, size_t maxBytes = 64u << 20);
std::vector<int16_t> AsSamples(const TBytes &bytes);

// A sound as the player opens it: its stream, record and converter.
struct TOpenSound {
  std::unique_ptr<TStream> Stream;
  TMediaInfo Info;
  std::unique_ptr<TWavConverter> Converter;
  bool Probed = false;
  bool Opened = false;
};
// Probes and opens bytes named `name` with the built-in decoders (RIFF-wrapped MPEG
// through the shifted stream, as playback does).
TOpenSound OpenSound(const TBytes &bytes, const std::string &name);

} // namespace kel::test
