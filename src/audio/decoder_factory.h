// The built-in decoders by codec type: PCM and float → TWavConverter, ADPCM →
// TAdpcmConverter, MPEG → TMpegConverter, Ogg Vorbis → TOggConverter, the media library's
// kinds → TMediaLibraryConverter. The decoder of the built-in playback services.
#pragma once

#include <memory>

#include "audio/music_types.h"
#include "core/utf.h"

namespace kel {

class TStream;
class TWavConverter;

// The converter for a probed record, nullptr for a type no built-in decoder plays (the
// plug-in kinds 5, 7 and 8 are probed as media-library sounds, never loaded). The
// stream is borrowed.
std::unique_ptr<TWavConverter> CreateDecoder(TStream *stream, UStringView fileName, const TMediaInfo &info);

} // namespace kel
