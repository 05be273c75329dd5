/*
 * Chooses a probe for a stream from its first eight bytes and its name's extension, and fills a
 * TMediaInfo record with the result. A "RIFF" header goes to the RIFF probe and an MPEG extension
 * to the MPEG probe. Everything else, and RIFF data the RIFF probe refuses, goes through Fallback,
 * which tries the Ogg Vorbis reader for ".ogg" before the media library. The record is cleared
 * before each fresh attempt and on final failure, so a false result leaves no partly filled
 * record.
 */
#include "audio/media_info_extractor.h"

#include <cstring>

#include "audio/media_library_converter.h"
#include "audio/mpeg_info.h"
#include "audio/ogg_converter.h"
#include "audio/riff_info.h"
#include "audio/stream_wrapper.h"
#include "core/log.h"

namespace kel {

std::string TMediaInfoExtractor::Extension(UStringView fileName) {
  const std::string name = ToUtf8(TStreamWrapper::StripStreamSuffix(fileName));
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  // A dot before the last path separator belongs to a directory, so "dir.x/file" has no extension;
  // a name without any dot also gives an empty string.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  // Only ASCII letters are folded, so ".MP3" matches ".mp3"; other bytes of the UTF-8 name stay as
  // they are.
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool TMediaInfoExtractor::Extract(TStream *stream, UStringView fileName, TMediaInfo &info) {
  info.Clear();
  TStreamWrapper &access = StreamWrapper();
  uint8_t head[8];
  // Fewer than eight readable bytes, or a failed seek to the start, means no sound.
  if (access.Seek(stream, 0, TSeekOrigin::Begin) != 0 || access.Read(stream, head, 8) != 8) {
    KelLog("Sound too short or unreadable: ", UString(fileName));
    return false;
  }
  bool ok = false;
  if (std::memcmp(head, "RIFF", 4) == 0) {
    ok = TRiffInfo::Probe(stream, info);
    if (!ok) {
      // Clears what the refused RIFF probe may have written before Fallback fills the record
      // afresh.
      info.Clear();
      ok = Fallback(stream, fileName, info);
    }
  } else {
    const std::string ext = Extension(fileName);
    if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1") {
      ok = TMpegInfo().Probe(stream, info);
    } else {
      ok = Fallback(stream, fileName, info);
    }
  }
  if (!ok) {
    info.Clear();
    KelLog("Not a playable sound: ", UString(fileName));
  }
  return ok;
}

bool TMediaInfoExtractor::Fallback(TStream *stream, UStringView fileName, TMediaInfo &info) {
  if (Extension(fileName) == ".ogg") {
    if (ProbeOggVorbis(stream, info)) return true;
    info.Clear(); // an Ogg file of another codec may still be known to the media library
  }
  return ProbeMediaLibrary(stream, fileName, info);
}

} // namespace kel
