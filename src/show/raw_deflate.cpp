/*
 * Wraps zlib for raw deflate streams. A negative window size makes zlib neither read nor write a
 * header or checksum. RawInflate reads the source in pieces of at most 32 KiB and hands each one
 * to a TInflater. The inflater drains zlib's output into the result, enforces the caller's byte
 * limit and reports when the stream's end marker arrives. The memory overload wraps the buffer in
 * a view stream and runs the same loop. RawDeflate compresses a whole buffer in one Z_FINISH call,
 * into a buffer sized by deflateBound.
 */
#include "show/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace kel {

namespace {

constexpr size_t kPiece = 32 * 1024;

class TInflater {
public:
  TInflater() {
    // -15 selects raw deflate with a 32 KiB window. A failed init throws from the constructor, so
    // no inflateEnd runs for a stream that never started.
    if (inflateInit2(&fZ, -15) != Z_OK) throw EDecompressionError("inflateInit2 failed");
  }
  ~TInflater() { inflateEnd(&fZ); }
  TInflater(const TInflater &) = delete;
  TInflater &operator=(const TInflater &) = delete;

  // Feeds one piece of input; returns true once the deflate stream has ended.
  bool Feed(const uint8_t *data, size_t size, std::vector<uint8_t> &out, int64_t limit) {
    fZ.next_in = const_cast<Bytef *>(data);
    fZ.avail_in = static_cast<uInt>(size);
    uint8_t buffer[kPiece];
    do {
      fZ.next_out = buffer;
      fZ.avail_out = sizeof buffer;
      int r = inflate(&fZ, Z_NO_FLUSH);
      size_t produced = sizeof buffer - fZ.avail_out;
      // The limit is checked before appending, so the output never grows past it: with limit 100
      // and 90 bytes held, a step producing 20 bytes throws.
      if (static_cast<int64_t>(out.size() + produced) > limit)
        throw EDecompressionError("inflated data exceeds " + std::to_string(limit) + " bytes");
      out.insert(out.end(), buffer, buffer + produced);
      if (r == Z_STREAM_END) return true;
      if (r == Z_BUF_ERROR && produced == 0) return false; // needs more input
      if (r != Z_OK)
        throw EDecompressionError(fZ.msg ? fZ.msg : "data error " + std::to_string(r));
    } while (fZ.avail_in > 0 || fZ.avail_out == 0);
    return false;
  }

private:
  z_stream fZ{};
};

} // namespace

std::vector<uint8_t> RawInflate(TStream &source, int64_t count, int64_t limit) {
  std::vector<uint8_t> out;
  TInflater inflater;
  std::vector<uint8_t> piece(kPiece);
  while (count > 0) {
    int64_t n = source.Read(piece.data(), std::min<int64_t>(count, kPiece));
    if (n <= 0) break;
    count -= n;
    if (inflater.Feed(piece.data(), static_cast<size_t>(n), out, limit)) return out;
  }
  // Reached when the source returns no bytes, or when count is used up, before zlib reported
  // Z_STREAM_END.
  throw EDecompressionError("unexpected end of deflate data");
}

std::vector<uint8_t> RawInflate(const void *data, size_t size, int64_t limit) {
  TMemoryViewStream view(data, static_cast<int64_t>(size));
  return RawInflate(view, static_cast<int64_t>(size), limit);
}

std::vector<uint8_t> RawDeflate(const void *data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EBriselException("EDeflateError");
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(size)));
  z.next_in = const_cast<Bytef *>(static_cast<const Bytef *>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw EBriselException("EDeflateError");
  return out;
}

} // namespace kel
