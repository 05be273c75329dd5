/*
 * Implements the stream base and its memory and file kinds. TStream builds Size, ReadBuffer,
 * WriteBuffer, CopyFrom and ReadAll from the virtual Read, Write and Seek, turning short transfers
 * into EReadError or EWriteError. TMemoryStream grows its byte vector when written past its end;
 * TMemoryViewStream reads a fixed block. Both use NewPosition for seeks. TFileStream wraps a POSIX
 * descriptor, retries interrupted calls and moves at most 1 GiB per system call. TFileStreamEx
 * differs only in turning a failed read into 0 bytes.
 */
#include "core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exceptions.h"

namespace kel {

// ---- TStream ----

int64_t TStream::Size() {
  int64_t here = Seek(0, TSeekOrigin::Current);
  int64_t end = Seek(0, TSeekOrigin::End);
  // Restores the old position, so Size leaves the stream where it was.
  Seek(here, TSeekOrigin::Begin);
  return end;
}

void TStream::SetSize(int64_t) { throw EWriteError(); }

void TStream::ReadBuffer(void *buffer, int64_t count) {
  // A zero or negative count does nothing; a short read, e.g. 10 of 16 bytes, throws.
  if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream &source, int64_t count) {
  // A count of 0 means the whole source: it is rewound and its full size is copied, not only what
  // follows the current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kPiece = 64 * 1024;
  // For a positive count the buffer never exceeds one 64 KiB piece; a 100-byte copy allocates 100
  // bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kPiece)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kPiece);
    // ReadBuffer and WriteBuffer throw on a short transfer, so a partial copy ends in an exception
    // rather than a smaller return value.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::vector<uint8_t> TStream::ReadAll() {
  std::vector<uint8_t> out;
  // The reserve is only a hint; the loop reads until Read returns 0 or less.
  int64_t left = Size() - Position();
  if (left > 0) out.reserve(static_cast<size_t>(left));
  uint8_t piece[64 * 1024];
  for (;;) {
    int64_t n = Read(piece, sizeof piece);
    if (n <= 0) break;
    out.insert(out.end(), piece, piece + n);
  }
  return out;
}

// ---- memory streams ----

namespace {

int64_t NewPosition(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? position : size;
  // Refuses a result below 0 or an overflow past INT64_MAX. A position past the end is allowed:
  // Seek(10, End) on 4 bytes gives 14.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) throw ESeekError();
  return base + offset;
}

} // namespace

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
  int64_t size = Size();
  // A position at or past the end reads nothing rather than failing.
  if (count <= 0 || fPosition >= size) return 0;
  int64_t n = std::min(count, size - fPosition);
  std::memcpy(buffer, fBytes.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = fPosition + count;
  // resize fills any gap with zero bytes: writing 2 bytes at position 14 of a 4-byte stream gives
  // 16 bytes, with bytes 4 to 13 zero.
  if (end > Size()) fBytes.resize(static_cast<size_t>(end));
  std::memcpy(fBytes.data() + fPosition, buffer, static_cast<size_t>(count));
  fPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = NewPosition(fPosition, Size(), offset, origin);
  return fPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EWriteError();
  fBytes.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end.
  fPosition = std::min(fPosition, size);
}

int64_t TMemoryViewStream::Read(void *buffer, int64_t count) {
  if (count <= 0 || fPosition >= fSize) return 0;
  int64_t n = std::min(count, fSize - fPosition);
  std::memcpy(buffer, fData + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryViewStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = NewPosition(fPosition, fSize, offset, origin);
  return fPosition;
}

// ---- file streams ----

TFileStream::TFileStream(const std::string &path, TFileMode mode) : fPath(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
  case TFileMode::Read: flags |= O_RDONLY; break;
  // O_NONBLOCK lets the open return at once for a FIFO, which fstat below then refuses; the flag
  // is cleared again for a regular file.
  case TFileMode::ReadRegular: flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY; break;
  case TFileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  case TFileMode::ReadWrite: flags |= O_RDWR; break;
  case TFileMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  // Retries open while a signal interrupts it.
  do {
    fFd = ::open(path.c_str(), flags, 0666);
  } while (fFd < 0 && errno == EINTR);
  if (fFd < 0) throw EFOpenError(path, std::strerror(errno));
  struct stat st {};
  const bool statted = ::fstat(fFd, &st) == 0;
  int refused = 0;
  // Directories are refused in every mode; ReadRegular also refuses anything that is not a regular
  // file.
  if (statted && S_ISDIR(st.st_mode))
    refused = EISDIR;
  else if (mode == TFileMode::ReadRegular && (!statted || !S_ISREG(st.st_mode)))
    refused = EINVAL;
  else if (mode == TFileMode::ReadRegular && ::fcntl(fFd, F_SETFL, ::fcntl(fFd, F_GETFL) & ~O_NONBLOCK) != 0)
    refused = errno; // reads of a regular file block as usual
  if (refused) {
    ::close(fFd);
    fFd = -1;
    // The EINVAL case is reported as "not a regular file"; other refusals carry the system
    // message.
    throw EFOpenError(path, refused == EINVAL ? "not a regular file" : std::strerror(refused));
  }
}

TFileStream::~TFileStream() {
  if (fFd >= 0) ::close(fFd);
}

int64_t TFileStream::ReadRaw(void *buffer, int64_t count) {
  if (count <= 0) return 0;
  auto *p = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Each call moves at most 1 GiB (1 << 30); the loop goes on until count bytes, end of file or
    // an error.
    ssize_t n = ::read(fFd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // Returns -1 even when earlier pieces were already read.
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Read(void *buffer, int64_t count) {
  int64_t n = ReadRaw(buffer, count);
  if (n < 0) throw EReadError();
  return n;
}

int64_t TFileStreamEx::Read(void *buffer, int64_t count) {
  int64_t n = ReadRaw(buffer, count);
  // Failures read as 0 bytes, so callers see the end of data instead of an exception.
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  auto *p = static_cast<const uint8_t *>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fFd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or an error ends the loop, and the short count is returned; WriteBuffer
    // turns it into EWriteError.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::Begin ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fFd, static_cast<off_t>(offset), whence);
  if (r < 0) throw ESeekError();
  return r;
}

int64_t TFileStream::Size() {
  struct stat st {};
  // If fstat fails, the seek-based Size of the base class is used.
  if (::fstat(fFd, &st) != 0) return TStream::Size();
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(fFd, static_cast<off_t>(size)) != 0) throw EWriteError();
  // After a shrink, the descriptor's offset moves back to the new end.
  if (Position() > size) SetPosition(size);
}

std::unique_ptr<TStream> OpenRegularFile(const std::string &path) {
  // Returns nullptr for an empty path or for any std::exception during the open, including a
  // non-regular file.
  if (path.empty()) return nullptr;
  try {
    return std::make_unique<TFileStreamEx>(path, TFileMode::ReadRegular);
  } catch (const std::exception &) {
    return nullptr;
  }
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
  // Unlike OpenRegularFile, open and read failures propagate as exceptions here.
  TFileStream f(path, TFileMode::Read);
  return f.ReadAll();
}

bool WriteFileBytes(const std::string &path, const void *data, size_t size) {
  try {
    TFileStream f(path, TFileMode::Create);
    f.WriteBuffer(data, static_cast<int64_t>(size));
    return true;
  } catch (const EStreamError &) {
    return false;
  }
}

} // namespace kel
