// Shared by the sound fuzz targets (each declares what it uses): decode what a probe
// accepted as playback would, with caps on input and output so that a run explores.
#include <cstddef>
#include <cstdint>

#include "audio/decoder_factory.h"
#include "audio/wav_converter.h"
#include "core/stream.h"

namespace kel::fuzz {

inline constexpr size_t kMaxSoundInput = 1 << 20;
inline constexpr uint32_t kMaxSoundOutput = 4 << 20;

// Renders up to kMaxSoundOutput bytes, seeks into the middle and past the end, renders again.
void DecodeProbed(TStream &stream, const char16_t *name, const TMediaInfo &info) {
  auto converter = CreateDecoder(&stream, name, info);
  if (!converter || !converter->Open(info)) return;
  uint32_t total = 0;
  while (total < kMaxSoundOutput && converter->Render(16384)) {
    converter->Output().Consume(16384);
    total += 16384;
  }
  for (double ms : {info.Duration / 2.0, info.Duration + 1000.0}) {
    converter->Seek(ms);
    for (int i = 0; i < 8 && converter->Render(16384); ++i) converter->Output().Consume(16384);
  }
}

} // namespace kel::fuzz
