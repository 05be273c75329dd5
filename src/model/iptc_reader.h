// IPTC fields of a picture (the application record, record 2, by dataset number), read
// through libexiv2 from a copy of the picture's metadata in memory.
//
// Only JPEG and PNG pictures are handed to the library (the kinds that carry IPTC among
// those the player shows); of a JPEG only the segments before its picture data. The
// library's exceptions and messages stay inside: a damaged picture gives no fields.
#pragma once

#include <map>
#include <vector>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TIPTCData {
public:
  // Metadata beyond this size is not read.
  static constexpr int64_t kMaxMetadataBytes = 64 << 20;

  // Any thread (one at a time per object). Clears, then reads the datasets of the picture
  // in `stream` (from its start). Never fails.
  void Read(TStream &stream);
  void Clear() { fDatasets.clear(); }
  // The value of a single dataset (its first value); empty when absent.
  UString Value(int dataset) const;
  // The first value of a repeatable dataset without leading and trailing blanks.
  UString FirstValue(int dataset) const;
  // Every value of a dataset in file order.
  const std::vector<UString> *Values(int dataset) const;

private:
  std::map<int, std::vector<UString>> fDatasets;
};

// The part of a picture file libexiv2 needs to find its IPTC record: a JPEG's segments up to
// its picture data (closed by an end marker), a PNG's whole file; empty for other files or
// beyond kMaxMetadataBytes. Exposed for tests.
std::vector<uint8_t> IptcCarrier(TStream &stream);

} // namespace kel
