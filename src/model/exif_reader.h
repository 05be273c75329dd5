// The EXIF fields slide texts can show (the picture's description, date and time, and the
// user's comment), read from a JPEG picture's APP1 segment.
//
// The reader trusts nothing in the file: offsets are computed in 64 bits, strings longer
// than kMaxExifString give nothing, directories hold at most 65535 entries, and any read
// past the end of the stream ends the parse with the fields found so far.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TExif {
public:
  // Strings longer than this (in bytes) are not read.
  static constexpr uint32_t kMaxExifString = 10000;

  UString ImageDescription; // tag 270
  UString DateTime;         // tag 306
  UString UserComment;      // tag 37510

  // Any thread (one at a time per object). Clears the fields, then reads them from the
  // picture in `stream` (from its start). Never fails: a damaged or foreign file leaves the
  // fields read so far and the rest empty. The stream's position is left anywhere.
  void Read(TStream &stream);
  void Clear();
};

} // namespace kel
