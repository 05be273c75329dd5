/*
 * Implements TLocalBuffer's storage. Data always sits at the front, Used bytes long, and each
 * write lands at WritePosition. Growing allocates a new array and copies only the used bytes.
 */
#include "audio/local_buffer.h"

#include <algorithm>
#include <cstring>

#include "audio/stream_wrapper.h"
#include "core/exceptions.h"

namespace kel {

void TLocalBuffer::Grow(uint32_t n) {
  if (n == 0) return;
  // Comparing n with the remaining room avoids a 32-bit sum wrapping past kMaxCapacity.
  if (n > kMaxCapacity - fCapacity) KEL_FAIL("Buffer too large");
  const uint32_t capacity = fCapacity + n;
  std::unique_ptr<uint8_t[]> data(new uint8_t[capacity]);
  if (fUsed) std::memcpy(data.get(), fData.get(), fUsed);
  fData = std::move(data);
  fCapacity = capacity;
}

void TLocalBuffer::Reserve(uint32_t n) {
  if (FreeSpace() < n) Grow(n - FreeSpace());
}

bool TLocalBuffer::ReadFrom(TStream *stream, int64_t limit) {
  TStreamWrapper &access = StreamWrapper();
  const int64_t position = access.Position(stream);
  if (position < 0 || position >= limit) return false;
  const int64_t count = std::min<int64_t>(limit - position, FreeSpace());
  if (count <= 0) return false;
  const int64_t got = access.Read(stream, WritePosition(), count);
  if (got <= 0) return false;
  // The count is held to what was asked, so a stream that reports more cannot push Used past
  // capacity.
  fUsed += static_cast<uint32_t>(std::min<int64_t>(got, count));
  return true;
}

void TLocalBuffer::Append(TLocalBuffer &other) {
  if (&other == this) KEL_FAIL("Buffer overrun");
  if (other.fUsed > FreeSpace()) KEL_FAIL("Buffer overrun");
  if (other.fUsed) std::memcpy(WritePosition(), other.fData.get(), other.fUsed);
  fUsed += other.fUsed;
  other.fUsed = 0;
}

void TLocalBuffer::AppendGrowing(TLocalBuffer &other) {
  if (&other == this) KEL_FAIL("Buffer overrun");
  Reserve(other.fUsed);
  Append(other);
}

void TLocalBuffer::Write(const void *data, uint32_t count) {
  if (count == 0) return;
  Reserve(count);
  std::memcpy(WritePosition(), data, count);
  fUsed += count;
}

void TLocalBuffer::Consume(uint32_t n) {
  n = std::min(n, fUsed);
  if (n == 0) return;
  fUsed -= n;
  // The remaining bytes move to the front, so each Consume copies what is left.
  if (fUsed) std::memmove(fData.get(), fData.get() + n, fUsed);
}

void TLocalBuffer::Commit(uint32_t n) {
  if (n > FreeSpace()) KEL_FAIL("Buffer overrun");
  fUsed += n;
}

void TLocalBuffer::Fill(uint8_t value, uint32_t n) {
  if (n == 0) return;
  Reserve(n);
  std::memset(WritePosition(), value, n);
  fUsed += n;
}

} // namespace kel
