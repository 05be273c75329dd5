/*
 * Serves show entries from a container. Construction fails on a missing or invalid container,
 * freeing it first when owned. An entry that cannot be opened gives null, and its name is recorded
 * as the last error.
 */
#include "show/packed_file_source.h"

#include "core/exceptions.h"

namespace kel {

TPackedFileSource::TPackedFileSource(TKelUnpack *unpack, bool ownsUnpack)
    : fUnpack(unpack), fOwnsUnpack(ownsUnpack) {
  if (!unpack || !unpack->Valid()) {
    if (ownsUnpack) delete unpack;
    KEL_FAIL("Assertion failure");
  }
}

TPackedFileSource::~TPackedFileSource() {
  if (fOwnsUnpack) delete fUnpack;
}

std::unique_ptr<TStream> TPackedFileSource::OpenMapped(UStringView name) {
  auto stream = fUnpack->OpenEntry(name);
  if (!stream) SetLastError("no entry \"" + ToUtf8(name) + "\"");
  return stream;
}

} // namespace kel
