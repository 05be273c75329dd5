// TCryptStream: the position-keyed scrambling of stored media.
//
// The byte at position p of the wrapped stream is combined by exclusive or with key byte
// (p mod key length). Because the key index depends only on the position, reading may start
// anywhere; position, size and seeking pass through to the wrapped stream. Writing
// scrambles a copy of the caller's bytes. A missing stream or an empty key is an internal
// error (assertion).
//
// Header-only, so that every library can read scrambled data the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"

namespace kel {

class TCryptStream : public TStream {
public:
  TCryptStream(TStream *source, std::string key, bool ownsSource)
      : fSource(source), fOwns(ownsSource), fKey(std::move(key)) {
    if (!source || fKey.empty()) {
      if (ownsSource) delete source;
      KEL_FAIL("Assertion failure");
    }
  }
  TCryptStream(std::unique_ptr<TStream> source, std::string key)
      : TCryptStream(source.release(), std::move(key), true) {}
  ~TCryptStream() override {
    if (fOwns) delete fSource;
  }
  TCryptStream(const TCryptStream &) = delete;
  TCryptStream &operator=(const TCryptStream &) = delete;

  TStream *Source() const { return fSource; }

  int64_t Read(void *buffer, int64_t count) override {
    if (count <= 0) return 0;
    int64_t position = fSource->Seek(0, TSeekOrigin::Current);
    int64_t n = fSource->Read(buffer, count);
    if (n > 0) Scramble(static_cast<uint8_t *>(buffer), n, position);
    return n;
  }

  int64_t Write(const void *buffer, int64_t count) override {
    if (count <= 0) return 0;
    int64_t position = fSource->Seek(0, TSeekOrigin::Current);
    std::vector<uint8_t> copy(static_cast<const uint8_t *>(buffer),
                              static_cast<const uint8_t *>(buffer) + count);
    Scramble(copy.data(), count, position);
    return fSource->Write(copy.data(), count);
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fSource->Seek(offset, origin); }
  int64_t Size() override { return fSource->Size(); }
  void SetSize(int64_t size) override { fSource->SetSize(size); }

  // Combines `count` bytes that sit at `position` of the stream with the key.
  void Scramble(uint8_t *data, int64_t count, int64_t position) const {
    const size_t length = fKey.size();
    const auto *key = reinterpret_cast<const uint8_t *>(fKey.data());
    size_t k = static_cast<size_t>(position % static_cast<int64_t>(length));
    // Bring the key to the first byte's phase once, then combine whole key lengths; the
    // inner loop has a fixed stride, which the compiler turns into wide operations.
    uint8_t rotated[256];
    const uint8_t *phase;
    std::vector<uint8_t> big;
    if (length <= sizeof rotated) {
      for (size_t i = 0; i < length; ++i) rotated[i] = key[(k + i) % length];
      phase = rotated;
    } else {
      big.resize(length);
      for (size_t i = 0; i < length; ++i) big[i] = key[(k + i) % length];
      phase = big.data();
    }
    int64_t i = 0;
    for (; i + static_cast<int64_t>(length) <= count; i += static_cast<int64_t>(length))
      for (size_t j = 0; j < length; ++j) data[i + j] ^= phase[j];
    for (size_t j = 0; i < count; ++i, ++j) data[i] ^= phase[j];
  }

private:
  TStream *fSource;
  bool fOwns;
  std::string fKey;
};

} // namespace kel
