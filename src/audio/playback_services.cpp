#include "audio/music_registry.h"

#include <mutex>

#include "audio/wav_converter.h"

namespace kel {

namespace {

struct THooks {
  std::mutex lock;
  TPlayerFactory player;
  TDeviceFactory device;
  TConverterFactory converter;
  TMediaInfoProbe extractor;
  TMediaInfoProbe fallback;
  TPreOpenProbe preOpen;
  TStreamlessNameTest streamless;
  TNamedConverterFactory named;
};

THooks &Hooks() {
  static THooks hooks;
  return hooks;
}

template <class Hook> Hook Exchange(Hook THooks::*member, Hook hook) {
  THooks &h = Hooks();
  std::lock_guard lock(h.lock);
  std::swap(h.*member, hook);
  return hook;
}

template <class Hook> Hook Get(Hook THooks::*member) {
  THooks &h = Hooks();
  std::lock_guard lock(h.lock);
  return h.*member;
}

} // namespace

TPlayerFactory SetPlayerFactory(TPlayerFactory f) { return Exchange(&THooks::player, std::move(f)); }
TPlayerFactory GetPlayerFactory() { return Get(&THooks::player); }
TDeviceFactory SetDeviceFactory(TDeviceFactory f) { return Exchange(&THooks::device, std::move(f)); }
TDeviceFactory GetDeviceFactory() { return Get(&THooks::device); }
TConverterFactory SetConverterFactory(TConverterFactory f) {
  return Exchange(&THooks::converter, std::move(f));
}
TConverterFactory GetConverterFactory() { return Get(&THooks::converter); }
TMediaInfoProbe SetMediaInfoExtractor(TMediaInfoProbe f) {
  return Exchange(&THooks::extractor, std::move(f));
}
TMediaInfoProbe GetMediaInfoExtractor() { return Get(&THooks::extractor); }
TMediaInfoProbe SetMediaInfoFallbackProbe(TMediaInfoProbe f) {
  return Exchange(&THooks::fallback, std::move(f));
}
TMediaInfoProbe GetMediaInfoFallbackProbe() { return Get(&THooks::fallback); }
TPreOpenProbe SetPreOpenProbe(TPreOpenProbe f) { return Exchange(&THooks::preOpen, std::move(f)); }
TPreOpenProbe GetPreOpenProbe() { return Get(&THooks::preOpen); }
TStreamlessNameTest SetStreamlessNameTest(TStreamlessNameTest f) {
  return Exchange(&THooks::streamless, std::move(f));
}
TStreamlessNameTest GetStreamlessNameTest() { return Get(&THooks::streamless); }
TNamedConverterFactory SetNamedConverterFactory(TNamedConverterFactory f) {
  return Exchange(&THooks::named, std::move(f));
}
TNamedConverterFactory GetNamedConverterFactory() { return Get(&THooks::named); }

std::unique_ptr<TWavConverter> CreateConverter(TStream *stream, UStringView fileName,
                                               const TMediaInfo &info) {
  if (TConverterFactory factory = GetConverterFactory()) return factory(stream, fileName, info);
  if (info.CodecType == kCodecPcm || info.CodecType == kCodecFloat)
    return std::make_unique<TWavConverter>(stream);
  return nullptr;
}

bool ExtractMediaInfo(TStream *stream, UStringView fileName, TMediaInfo &info) {
  info.Clear();
  TMediaInfoProbe extractor = GetMediaInfoExtractor();
  return extractor && extractor(stream, fileName, info);
}

} // namespace kel
