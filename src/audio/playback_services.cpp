/*
 * Builds playback parts from the optional functions in TPlaybackServices, with each method falling
 * back when its function is empty.
 */
#include "audio/playback_services.h"

#include "audio/sdl_sound_device.h"
#include "audio/wav_converter.h"

namespace kel {

std::unique_ptr<TSoundDevice> TPlaybackServices::CreateDevice() const {
  // A device factory that is empty or returns nullptr gives the SDL device.
  if (Device)
    if (std::unique_ptr<TSoundDevice> device = Device()) return device;
  return std::make_unique<TSdlSoundDevice>();
}

std::unique_ptr<TWavConverter> TPlaybackServices::CreateConverter(TStream *stream, UStringView fileName,
                                                                  const TMediaInfo &info) const {
  // A Decoder that is set decides alone, even when it returns nullptr; the PCM fallback applies
  // only when no Decoder is set.
  if (Decoder) return Decoder(stream, fileName, info);
  if (info.CodecType == kCodecPcm || info.CodecType == kCodecFloat)
    return std::make_unique<TWavConverter>(stream);
  return nullptr;
}

bool TPlaybackServices::ExtractMediaInfo(TStream *stream, UStringView fileName, TMediaInfo &info) const {
  info.Clear();
  // Without a probe, the record is still cleared and the result is false.
  return Probe && Probe(stream, fileName, info);
}

std::unique_ptr<TWavConverter> TPlaybackServices::CreateNamedConverter(const TStreamHandlers &streams,
                                                                       UStringView fileName) const {
  return NamedConverter ? NamedConverter(streams, *this, fileName) : nullptr;
}

} // namespace kel
