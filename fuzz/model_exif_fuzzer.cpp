// Fuzz target: the EXIF reader of the text macros (the fields a slide text can show).
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "model/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  kel::TMemoryViewStream in(data, static_cast<int64_t>(size));
  kel::TExif exif;
  exif.Read(in);
  // Each field is bounded by the string limit (one character per byte at most).
  if (exif.ImageDescription.size() > kel::TExif::kMaxExifString || exif.DateTime.size() > kel::TExif::kMaxExifString ||
      exif.UserComment.size() > kel::TExif::kMaxExifString)
    __builtin_trap();
  return 0;
}
