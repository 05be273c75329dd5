// TMediaInfoExtractor: decides what kind of sound a stream holds and fills its media-info
// record, and the fallback probe for files it does not recognise itself.
//
// RIFF files go to the RIFF probe; ".mp3", ".mp2" and ".mp1" to the MPEG probe; anything
// else (and a RIFF file the RIFF probe refuses) to the fallback: ".ogg" to the built-in
// Ogg Vorbis reader, then the media library for every other kind (".wma", ".aac", ".ape",
// ".mac", video files, …). The decoder slots are built in; nothing a show carries is
// ever loaded as code.
//
// Any thread; all reads go through the stream access. Bad input is "not a sound"
// (false, logged), never a crash.
#pragma once

#include "audio/music_types.h"
#include "core/utf.h"

namespace kel {

class TStream;

class TMediaInfoExtractor {
public:
  // Clears and fills `info`; false when the stream holds no sound we can play.
  static bool Extract(TStream *stream, UStringView fileName, TMediaInfo &info);
  // What Extract asks for files it does not recognise itself.
  static bool Fallback(TStream *stream, UStringView fileName, TMediaInfo &info);
  // The lower-case extension of the name without its "?n" suffix, with the dot (".mp3").
  static std::string Extension(UStringView fileName);
};

} // namespace kel
