/*
 * Maps a probed record's codec type to a new decoder over the given stream. PCM and float share
 * the plain wave converter, and only the media-library decoder also receives the file name. Any
 * other type is logged with its number and name and yields nullptr, which callers must check.
 */
#include "audio/decoder_factory.h"

#include "audio/adpcm_converter.h"
#include "audio/media_library_converter.h"
#include "audio/mpeg_converter.h"
#include "audio/ogg_converter.h"
#include "core/log.h"

namespace kel {

std::unique_ptr<TWavConverter> CreateDecoder(TStream *stream, UStringView fileName, const TMediaInfo &info) {
  switch (info.CodecType) {
  case kCodecPcm:
  case kCodecFloat: return std::make_unique<TWavConverter>(stream);
  case kCodecAdpcm: return std::make_unique<TAdpcmConverter>(stream);
  case kCodecMpeg: return std::make_unique<TMpegConverter>(stream);
  case kCodecOgg: return std::make_unique<TOggConverter>(stream);
  case kCodecMediaLibrary: return std::make_unique<TMediaLibraryConverter>(stream, fileName);
  default:
    KelLog("No decoder for codec type ", static_cast<int>(info.CodecType), ": ", UString(fileName));
    return nullptr;
  }
}

} // namespace kel
