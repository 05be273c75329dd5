// TMpegInfo: the probe of MPEG audio files (layers I–III of MPEG-1, 2 and 2.5), plain or
// inside RIFF. Skips an ID3v2 tag, finds the first frame confirmed by the next one, reads
// a "Xing" or "VBRI" header, leaves an ID3v1 tag out of the data, and fills the record:
// data offset and size, duration, frame size (the largest of the first three frames),
// milliseconds per frame, the VBR mark and the decoder's 16-bit PCM output format.
//
// Any thread; every read goes through the stream access. Junk of any size is scanned
// once through a window and ends as "not MPEG audio".
#pragma once

#include <cstdint>
#include <optional>

#include "audio/mpeg_header.h"
#include "audio/music_types.h"

namespace kel {

class TStream;

struct TMpegProbeRange {
  int64_t Start = 0;        // where the MPEG data may begin
  int64_t Limit = -1;       // where it ends at the latest; −1: the end of the stream
  uint32_t RiffBitRate = 0; // bits/s from a RIFF header; 0: the frame header's bit rate
};

class TMpegInfo {
public:
  // Headers in a row that make a file MPEG audio: one more than a resync needs, since a
  // whole file of junk offers chance pairs that a decoder would play as noise.
  static constexpr int kProbeChain = 3;

  // Fills `info` (already cleared). False (logged) when no MPEG audio frame is found.
  bool Probe(TStream *stream, TMediaInfo &info, const TMpegProbeRange &range = {});

  // What the last Probe found.
  TMpegFrameHeader Header;                 // the first frame's header
  bool Valid = false;
  std::optional<TMpegVbrHeader> Vbr;
  int64_t StreamSize = 0;
  int64_t FirstFrame = -1;

  // The size of an ID3v2 tag at p (10 bytes of header and its synchsafe size; a size
  // byte of 0x80 or more counts as 0), 0 when there is none.
  static int64_t Id3v2Size(const uint8_t *p, size_t size);
};

} // namespace kel
