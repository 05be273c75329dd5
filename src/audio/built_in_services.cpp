/*
 * Fills a TPlaybackServices with the built-in hooks: probing, decoder creation, composite probing
 * before open and composite-name detection, plus a factory for streamless converters.
 */
#include "audio/built_in_services.h"

#include "audio/composite_converter.h"
#include "audio/decoder_factory.h"
#include "audio/media_info_extractor.h"

namespace kel {

TPlaybackServices BuiltInPlaybackServices() {
  TPlaybackServices services;
  services.Probe = &TMediaInfoExtractor::Extract;
  services.Decoder = &CreateDecoder;
  services.PreOpenProbe = &CompositePreOpenProbe;
  services.Streamless = &IsCompositeName;
  // A streamless name gets a TCompositeConverter that reads the name as its descriptor.
  services.NamedConverter = [](const TStreamHandlers &streams, const TPlaybackServices &self,
                               UStringView name) -> std::unique_ptr<TWavConverter> {
    return std::make_unique<TCompositeConverter>(streams, self, name);
  };
  return services;
}

} // namespace kel
