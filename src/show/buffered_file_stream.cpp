/*
 * Serves reads of a read-only file through a window of kBufferSize bytes held in fBuffer. Seek
 * only moves fPosition; the base stream is seeked to it just before each real read, so the two
 * positions may differ in between.
 */
#include "show/buffered_file_stream.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"

namespace kel {

TBufferedFileStream::TBufferedFileStream(const std::string &path)
    : TFileStreamEx(path, TFileMode::ReadRegular), fBuffer(kBufferSize) {
  // The size is taken once, so later growth of the file is seen by neither Size nor Read.
  fSize = TFileStreamEx::Size();
}

int64_t TBufferedFileStream::Read(void *buffer, int64_t count) {
  auto *out = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  while (count > 0 && fPosition < fSize) {
    if (fPosition >= fBufferStart && fPosition < fBufferStart + fBufferLength) {
      int64_t n = std::min(count, fBufferStart + fBufferLength - fPosition);
      std::memcpy(out + done, fBuffer.data() + (fPosition - fBufferStart), static_cast<size_t>(n));
      done += n;
      count -= n;
      fPosition += n;
      continue;
    }
    if (count >= kBufferSize) {
      // Large reads go straight to the caller's memory.
      TFileStreamEx::Seek(fPosition, TSeekOrigin::Begin);
      int64_t n = TFileStreamEx::Read(out + done, count);
      if (n <= 0) break;
      done += n;
      count -= n;
      fPosition += n;
      continue;
    }
    TFileStreamEx::Seek(fPosition, TSeekOrigin::Begin);
    int64_t n = TFileStreamEx::Read(fBuffer.data(), kBufferSize);
    fBufferStart = fPosition;
    // A failed or empty refill leaves an empty window, so the next Read tries the file again.
    fBufferLength = std::max<int64_t>(n, 0);
    if (n <= 0) break;
  }
  return done;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? fPosition : fSize;
  // Rejects a sum that would pass INT64_MAX or fall below zero; a position past the end is allowed
  // and reads nothing.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) throw ESeekError();
  fPosition = base + offset;
  return fPosition;
}

void TBufferedFileStream::SetSize(int64_t) { throw EWriteError(); }

} // namespace kel
