// Writes the seed corpus of the EXIF fuzz target from the test fixtures:
//   write_exif_seeds <fuzz/corpus/model_exif folder>
#include <filesystem>
#include <string>

#include "core/stream.h"
#include "metadata_fixtures.h"

using namespace kel::test;

namespace {

// Creates the folder first, so seeds can go into a corpus folder that does not exist yet, then
// writes the bytes to name inside it.
void Write(const std::filesystem::path &dir, const std::string &name, const TMetaBytes &bytes) {
  std::filesystem::create_directories(dir);
  kel::WriteFileBytes((dir / name).string(), bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char **argv) {
  // Exits with 2 unless exactly one argument, the output folder, is given.
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  // The same layout is written once per byte order, so both the little- and big-endian paths of
  // the reader get a seed.
  for (bool big : {false, true}) {
    TExifLayout l;
    l.bigEndian = big;
    // The explicit lengths keep the trailing NUL of each string, which the plain C-string
    // constructor would drop.
    l.ifd0 = {{270, 2, std::string("Beach at dusk\0", 14)}, {306, 2, std::string("2008:07:14 18:22:05\0", 20)}};
    // The 14 bytes are an 8-byte code prefix, padded with NULs, followed by the text; the length
    // keeps those NULs.
    l.exifDir = {{37510, 7, std::string("ASCII\0\0\0Sunset", 14)}};
    Write(dir, big ? "big_endian.jpg" : "little_endian.jpg", BareJpeg({ExifSegment(l)}));
  }
  TExifLayout zero;
  zero.ifd0 = {{270, 2, "Caf\xE9"}, {37510, 7, "  comment  "}};
  zero.zeroIfd0Count = true;
  // A 64-byte filler segment with marker 0xE2 comes ahead of the EXIF segment, so the EXIF segment
  // is not the first in the file.
  Write(dir, "zero_count.jpg", BareJpeg({Segment(0xE2, TMetaBytes(64, 1)), ExifSegment(zero)}));
  TExifLayout hostile;
  // A 300-byte string entry with extra fields set, and tag 34665 with no value bytes and a large
  // fourth field.
  hostile.ifd0 = {{270, 2, std::string(300, 'a'), 0, true, 10001}, {34665, 4, {}, 0xFFFFFFF0u}};
  Write(dir, "hostile.jpg", BareJpeg({ExifSegment(hostile)}));
  // A JPEG with no segments at all gives the case with no metadata.
  Write(dir, "no_exif.jpg", BareJpeg({}));
  return 0;
}
