// The decoders' registration with playback: the media-info extractor, its fallback probe
// and the converter factory (PCM and float → TWavConverter, ADPCM → TAdpcmConverter,
// MPEG → TMpegConverter, Ogg Vorbis → TOggConverter, the media library's kinds →
// TMediaLibraryConverter). Whoever starts playback (the player, kelshow) calls it once.
#pragma once

#include <memory>

#include "audio/music_types.h"
#include "core/utf.h"

namespace kel {

class TStream;
class TWavConverter;

// Any thread, any number of times; registers once.
void RegisterDecoders();

// The converter for a probed record, nullptr for a type no built-in decoder plays (the
// plug-in kinds 5, 7 and 8 are probed as media-library sounds, never loaded). The
// stream is borrowed.
std::unique_ptr<TWavConverter> CreateDecoder(TStream *stream, UStringView fileName, const TMediaInfo &info);

} // namespace kel
