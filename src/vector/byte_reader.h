// Bounds-checked reading of little-endian records from show entries. Every read checks the
// bytes left; a failed read sets the failed flag and yields zero, so a parser can read a
// record and test once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TByteReader {
public:
  TByteReader(const uint8_t *data, size_t size) : fData(data), fSize(size) {}

  size_t Left() const { return fSize - fPos; }
  bool Failed() const { return fFailed; }
  bool AtEnd() const { return fPos == fSize; }

  int32_t Int32() { return Scalar<int32_t>(); }
  uint16_t UInt16() { return Scalar<uint16_t>(); }
  float Single() { return Scalar<float>(); }
  // A count of items of at least `minItemBytes` each that must fit in the bytes left;
  // a negative or too large count fails.
  int32_t Count(size_t minItemBytes) {
    int32_t n = Int32();
    if (fFailed || n < 0 || static_cast<uint64_t>(n) * minItemBytes > Left()) {
      fFailed = true;
      return 0;
    }
    return n;
  }
  // A length-prefixed UTF-16 string (int32 length in code units).
  UString String() {
    int32_t k = Count(2);
    UString s(static_cast<size_t>(k), u'\0');
    for (auto &c : s) c = static_cast<char16_t>(UInt16());
    return s;
  }

private:
  template <class T> T Scalar() {
    if (fFailed || Left() < sizeof(T)) {
      fFailed = true;
      return T{};
    }
    T v;
    std::memcpy(&v, fData + fPos, sizeof(T)); // the formats are little-endian, as is the host
    fPos += sizeof(T);
    return v;
  }

  const uint8_t *fData;
  size_t fSize;
  size_t fPos = 0;
  bool fFailed = false;
};

class TByteWriter {
public:
  void Int32(int32_t v) { Scalar(v); }
  void UInt16(uint16_t v) { Scalar(v); }
  void Single(float v) { Scalar(v); }
  void String(UStringView s) {
    Int32(static_cast<int32_t>(s.size()));
    for (char16_t c : s) UInt16(static_cast<uint16_t>(c));
  }
  const std::vector<uint8_t> &Bytes() const { return fBytes; }
  std::vector<uint8_t> &Bytes() { return fBytes; }

private:
  template <class T> void Scalar(T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    fBytes.insert(fBytes.end(), b, b + sizeof(T));
  }
  std::vector<uint8_t> fBytes;
};

// The whole rest of a stream, when it is at most `cap` bytes; false otherwise (or on a
// read error) with `out` empty.
bool ReadEntryBytes(TStream &stream, int64_t cap, std::vector<uint8_t> &out);

} // namespace kel
