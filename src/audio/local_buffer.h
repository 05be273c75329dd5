// TLocalBuffer: a growable byte buffer with the wave format of the bytes it holds. The
// decoders' input, decode and output buffers.
//
// Used by one thread at a time (the thread that owns the converter). Sizes are 32-bit;
// growing beyond kMaxCapacity is refused with the assertion "Buffer too large", so a size
// read from a file can never make a buffer eat the memory.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/music_types.h"

namespace kel {

class TStream;

class TLocalBuffer {
public:
  static constexpr uint32_t kMaxCapacity = 256u << 20;

  TLocalBuffer() = default;
  TLocalBuffer(const TLocalBuffer &) = delete;
  TLocalBuffer &operator=(const TLocalBuffer &) = delete;

  // capacity += n; the used bytes are kept.
  void Grow(uint32_t n);
  // Makes at least n bytes of free space (grows by what is missing).
  void Reserve(uint32_t n);
  // Reads min(limit - stream position, free space) bytes through the stream access to the
  // end of the used part. False, reading nothing, when the stream is at or past the limit
  // (or its position cannot be read); true when at least one byte was read.
  bool ReadFrom(TStream *stream, int64_t limit);
  // Moves every used byte of `other` to the end of this one and empties `other`; the
  // assertion "Buffer overrun" when they do not fit in the free space.
  void Append(TLocalBuffer &other);
  // Like Append, growing this buffer first when needed.
  void AppendGrowing(TLocalBuffer &other);
  // Copies bytes to the end of the used part, growing when needed.
  void Write(const void *data, uint32_t count);
  // Drops the first min(n, used) bytes and moves the rest to the front.
  void Consume(uint32_t n);
  // Marks n bytes written into the free space as used ("Buffer overrun" beyond capacity).
  void Commit(uint32_t n);
  // Appends n bytes of the given value, growing when needed.
  void Fill(uint8_t value, uint32_t n);
  void Clear() { fUsed = 0; }

  uint8_t *Data() { return fData.get(); }
  const uint8_t *Data() const { return fData.get(); }
  uint8_t *WritePosition() { return fData.get() + fUsed; }
  uint32_t Capacity() const { return fCapacity; }
  uint32_t Used() const { return fUsed; }
  uint32_t FreeSpace() const { return fCapacity - fUsed; }
  bool Empty() const { return fUsed == 0; }

  const TWaveFormat &Format() const { return fFormat; }
  void SetFormat(const TWaveFormat &format) { fFormat = format; }

private:
  std::unique_ptr<uint8_t[]> fData;
  uint32_t fCapacity = 0;
  uint32_t fUsed = 0;
  TWaveFormat fFormat;
};

} // namespace kel
