/*
 * Adapts Microsoft ADPCM records to the wave converter's read loop. Open checks the format, builds
 * the decoder, sizes reads as whole blocks and gives 16-bit PCM as the decoded format.
 * ConvertInput turns each read's whole blocks into PCM in fDecode, drops any frames a seek asked
 * to skip, and passes the rest to ConvertBase. Seek moves the stream to a block start and sets
 * that drop count. A null fDecoder means Open has not built a decoder, and Seek then falls back to
 * the base.
 */
#include "audio/adpcm_converter.h"

#include <algorithm>
#include <cmath>

#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

TAdpcmConverter::TAdpcmConverter(TStream *stream) : TWavConverter(stream) {}

bool TAdpcmConverter::Open(const TMediaInfo &info) {
  const TWaveFormat &f = info.Format;
  auto format = TAdpcmFormat::Parse(f.Channels, f.BlockAlign, info.Extra, sizeof info.Extra);
  if (!format || f.SamplesPerSec < 1000 || f.SamplesPerSec > 192000) return false;
  fDecoder = std::make_unique<TAdpcmDecoder>(std::move(*format));
  // Whole blocks per read, at least one.
  SetChunkSize(std::max<uint32_t>(f.BlockAlign, kAdpcmChunkSize - kAdpcmChunkSize % f.BlockAlign));
  const TWaveFormat pcm = MakePcmFormat(f.Channels, f.SamplesPerSec, 16);
  fDecode.SetFormat(pcm);
  if (!TWavConverter::Open(info)) return false;
  // Set only once the base Open has succeeded.
  fOutput.SetFormat(pcm);
  return true;
}

void TAdpcmConverter::Seek(double ms) {
  if (!fDecoder) return TWavConverter::Seek(ms);
  const TWaveFormat &f = fInfo.Format;
  if (std::isnan(ms) || ms < 0) ms = 0;
  // Integer division counts only whole blocks, so a short last block adds no frames.
  const int64_t frames = static_cast<int64_t>(fInfo.DataSize / f.BlockAlign) * fDecoder->Format().SamplesPerBlock;
  // Example: 44100 Hz, mono, 1012 frames per block, ms 1000 gives frame 44100 and block 43. The
  // drop is (44100 - 43516) frames × 1 channel × 2 bytes = 1168 bytes.
  const double wanted = std::min(std::nearbyint(ms / 1000.0 * f.SamplesPerSec), static_cast<double>(frames));
  const int64_t frame = static_cast<int64_t>(wanted);
  if (frame >= frames && ms > 0) KelLog("ADPCM: seek beyond the end, ms ", ms);
  const int64_t block = frame / fDecoder->Format().SamplesPerBlock;
  StreamWrapper().Seek(fStream, int64_t{fInfo.DataOffset} + block * f.BlockAlign, TSeekOrigin::Begin);
  fInput.Clear();
  fOutput.Clear();
  fDecode.Clear();
  fDropBytes = static_cast<uint64_t>(frame - block * fDecoder->Format().SamplesPerBlock) * f.Channels * 2;
  // An infinite ms was clamped to the frame count above, so the position becomes the end time.
  fPosition = std::isfinite(ms) ? ms : frames * 1000.0 / f.SamplesPerSec;
}

bool TAdpcmConverter::ConvertInput(TLocalBuffer &input) {
  const size_t blockBytes = fDecoder->BlockOutputBytes();
  const size_t blocks = input.Used() / fDecoder->Format().BlockAlign;
  if (blocks > 0) {
    // Decode writes straight to WritePosition, so room for every whole block is reserved first.
    fDecode.Reserve(static_cast<uint32_t>(blocks * blockBytes));
    const uint64_t badBefore = fDecoder->BadBlocks();
    const size_t done = fDecoder->Decode(input.Data(), input.Used(), reinterpret_cast<int16_t *>(fDecode.WritePosition()));
    fDecode.Commit(static_cast<uint32_t>(done * blockBytes));
    input.Consume(static_cast<uint32_t>(done * fDecoder->Format().BlockAlign));
    if (fDecoder->BadBlocks() != badBefore && !fLoggedBad) {
      KelLog("ADPCM: block with a bad predictor index played as silence");
      fLoggedBad = true;
    }
  }
  if (fDropBytes > 0) {
    // The drop may exceed what was decoded so far; the remainder carries over to later reads.
    const uint32_t drop = static_cast<uint32_t>(std::min<uint64_t>(fDropBytes, fDecode.Used()));
    fDecode.Consume(drop);
    fDropBytes -= drop;
  }
  // A partial block stays in `input` until the next read completes it.
  return ConvertBase(fDecode);
}

} // namespace kel
