/*
 * Exposes fInner with its origin moved to fOffset, so position p here is p + fOffset inside. Reads
 * pass straight through, because the constructor places the inner stream in shifted coordinates.
 * Seek converts every origin into an absolute inner position and subtracts fOffset from the
 * result.
 */
#include "audio/mp3_shift_stream.h"

#include <algorithm>

#include "core/exceptions.h"

namespace kel {

TMp3ShiftStream::TMp3ShiftStream(std::unique_ptr<TStream> inner, int64_t offset)
    : fInner(std::move(inner)), fOffset(offset) {
  KEL_ASSERT(fInner != nullptr);
  // A negative offset is rejected before the inner stream is moved.
  if (offset < 0) throw ESeekError();
  fInner->Seek(offset, TSeekOrigin::Begin);
}

int64_t TMp3ShiftStream::Read(void *buffer, int64_t count) { return fInner->Read(buffer, count); }

int64_t TMp3ShiftStream::Write(const void *, int64_t) { KEL_FAIL("Assertion failure"); }

int64_t TMp3ShiftStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  switch (origin) {
  case TSeekOrigin::Begin:
    // The second test keeps offset + fOffset within int64.
    if (offset < 0 || offset > INT64_MAX - fOffset) throw ESeekError();
    return fInner->Seek(offset + fOffset, TSeekOrigin::Begin) - fOffset;
  case TSeekOrigin::Current:
    target = fInner->Seek(0, TSeekOrigin::Current) - fOffset;
    break;
  case TSeekOrigin::End:
    target = fInner->Size() - fOffset;
    break;
  default:
    KEL_FAIL("Assertion failure");
  }
  // Rejects results before the origin (target 10 with offset −20) and sums that would exceed
  // INT64_MAX once fOffset is added.
  if ((offset < 0 && target < -offset) || (offset > 0 && target > INT64_MAX - fOffset - offset))
    throw ESeekError();
  return fInner->Seek(target + offset + fOffset, TSeekOrigin::Begin) - fOffset;
}

// An inner stream shorter than the offset reports size 0.
int64_t TMp3ShiftStream::Size() { return std::max<int64_t>(0, fInner->Size() - fOffset); }

} // namespace kel
