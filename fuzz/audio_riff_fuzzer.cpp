// Fuzz target: the RIFF probe, then the decoder it picks (PCM, float, ADPCM, MPEG in RIFF).
#include "audio/riff_info.h"
#include "core/stream.h"

namespace kel::fuzz {
inline constexpr size_t kMaxSoundInput = 1 << 20;
void DecodeProbed(TStream &stream, const char16_t *name, const TMediaInfo &info);
} // namespace kel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kel::fuzz::kMaxSoundInput) size = kel::fuzz::kMaxSoundInput;
  kel::TMemoryViewStream stream(data, static_cast<int64_t>(size));
  kel::TMediaInfo info;
  if (kel::TRiffInfo::Probe(&stream, info)) {
    // MPEG inside RIFF is decoded from its own start, as playback's shifted stream gives it.
    if (info.RiffWrapped) {
      kel::TMemoryViewStream shifted(data + info.DataOffset, static_cast<int64_t>(size - info.DataOffset));
      info.DataOffset = 0;
      kel::fuzz::DecodeProbed(shifted, u"fuzz.wav", info);
    } else {
      kel::fuzz::DecodeProbed(stream, u"fuzz.wav", info);
    }
  }
  return 0;
}
