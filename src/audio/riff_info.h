// TRiffInfo: the probe of RIFF "WAVE" files. Walks the chunks to "fmt " and "data" and
// fills the media-info record: integer PCM (tag 1, and the extensible form of it), IEEE
// float (tag 3), Microsoft ADPCM (tag 2) and MPEG layer 3 inside RIFF (tag 85, handed to
// the MPEG probe with the RIFF bit rate).
//
// Chunk sizes are walked in 64-bit arithmetic with odd chunks padded to even, each step
// moves forward, the walk stops at the end of the stream (and after kMaxChunks chunks),
// and the format is checked before anything is sized from it: a bad header is a sound
// that cannot be played, never a crash or a huge allocation.
//
// Any thread; every read goes through the stream access.
#pragma once

#include <cstdint>

#include "audio/music_types.h"

namespace kel {

class TStream;

class TRiffInfo {
public:
  static constexpr int kMaxChunks = 65536;

  // Fills `info` (already cleared) from the RIFF file in `stream`. False (logged) when it
  // is not a RIFF "WAVE" file with a playable "fmt " and a "data" chunk.
  static bool Probe(TStream *stream, TMediaInfo &info);
};

} // namespace kel
