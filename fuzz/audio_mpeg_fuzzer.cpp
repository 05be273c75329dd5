// Fuzz target: the MPEG probe (ID3 tags, frame search, VBR headers), then the MPEG decoder
// over what it found: frame walking, resync, seeks.
#include "audio/mpeg_info.h"
#include "core/stream.h"

namespace kel::fuzz {
inline constexpr size_t kMaxSoundInput = 1 << 20;
void DecodeProbed(TStream &stream, const char16_t *name, const TMediaInfo &info);
} // namespace kel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kel::fuzz::kMaxSoundInput) size = kel::fuzz::kMaxSoundInput;
  kel::TMemoryViewStream stream(data, static_cast<int64_t>(size));
  kel::TMediaInfo info;
  if (kel::TMpegInfo().Probe(&stream, info)) kel::fuzz::DecodeProbed(stream, u"fuzz.mp3", info);
  return 0;
}
