#include "image/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/log.h"
#include "image/sys_bitmap_store.h"

namespace kel {

namespace {

uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

class TDecline {};

struct TBmpReader {
  TStream &S;
  int64_t Start;
  int64_t End;

  void ReadAt(int64_t offset, void *buffer, int64_t count) {
    if (offset < 0 || count < 0 || offset > End - Start || count > End - Start - offset) throw TDecline();
    S.SetPosition(Start + offset);
    if (S.Read(buffer, count) != count) throw TDecline();
  }

  std::unique_ptr<TDirectBitmap> Read();
};

// Walks run-length data (8 or 4 bits per index): `put(position, index, count)` gets runs of
// pixels by their place in file order (row * width + column; a run may go on into the next
// row, as a run past the row's end does). Any run or move past the picture, short data or a
// missing end declines. Without `Put` nothing is written: the data is only checked, so a
// damaged file costs no picture.
template <class Put>
void WalkRle(const std::vector<uint8_t> &data, bool fourBit, int64_t width, int64_t height, Put &&put) {
  const int64_t total = width * height;
  int64_t x = 0, y = 0;
  size_t i = 0;
  auto next = [&]() -> uint8_t {
    if (i >= data.size()) throw TDecline();
    return data[i++];
  };
  // Pixels [pos, pos + count) of the picture.
  auto span = [&](int64_t count) {
    const int64_t pos = y * width + x;
    if (pos < 0 || pos > total - count) throw TDecline();
    x += count;
    return pos;
  };
  for (;;) {
    uint8_t count = next(), value = next();
    if (count > 0) {
      const int64_t pos = span(count);
      if (!fourBit || (value >> 4) == (value & 15)) {
        put(pos, fourBit ? value & 15 : value, count);
      } else {
        for (int k = 0; k < count; ++k) put(pos + k, k % 2 == 0 ? value >> 4 : value & 15, 1);
      }
      continue;
    }
    if (value == 0) { // end of line
      x = 0;
      ++y;
    } else if (value == 1) { // end of bitmap
      return;
    } else if (value == 2) { // move
      x += next();
      y += next();
      if (y > height) throw TDecline();
    } else { // absolute run, padded to a 16-bit boundary
      const int n = value;
      const int bytes = fourBit ? (n + 1) / 2 : n;
      if (i + static_cast<size_t>(bytes) > data.size()) throw TDecline();
      const int64_t pos = span(n);
      for (int k = 0; k < n; ++k) {
        const uint8_t v = data[i + static_cast<size_t>(fourBit ? k / 2 : k)];
        put(pos + k, fourBit ? (k % 2 == 0 ? v >> 4 : v & 15) : v, 1);
      }
      i += static_cast<size_t>(bytes);
      if (bytes % 2) next();
    }
  }
}

std::unique_ptr<TDirectBitmap> TBmpReader::Read() {
  uint8_t fh[14];
  ReadAt(0, fh, 14);
  if (U16(fh) != 19778) throw TDecline();
  const int64_t pixelOffset = U32(fh + 10);
  uint8_t ih[40];
  ReadAt(14, ih, 40);
  const int64_t headerSize = U32(ih);
  const int64_t width = static_cast<int32_t>(U32(ih + 4));
  const int64_t height = static_cast<int32_t>(U32(ih + 8));
  const unsigned planes = U16(ih + 12), bits = U16(ih + 14);
  const uint32_t compression = U32(ih + 16);
  const uint32_t colorsUsed = U32(ih + 32);
  if (width <= 0 || height == 0 || planes != 1 || compression >= 6) throw TDecline();
  if (bits == 0 && compression != 4 && compression != 5) throw TDecline();
  const int64_t rows = height < 0 ? -height : height;
  const bool topDown = height < 0;
  const int64_t stride = (int64_t{bits} * width + 31) / 32 * 4;

  const TCommonPixelFormat *format = nullptr;
  std::array<uint8_t, 256 * 3> palette{}; // blue, green, red per entry
  if (bits == 1 || bits == 4 || bits == 8) {
    int64_t entries = int64_t{1} << bits;
    if (colorsUsed != 0 && colorsUsed < entries) entries = colorsUsed;
    std::vector<uint8_t> raw(static_cast<size_t>(entries * 4));
    // A short palette leaves the missing entries black.
    if (headerSize >= 0 && headerSize <= End - Start) {
      S.SetPosition(Start + 14 + headerSize);
      int64_t got = S.Read(raw.data(), static_cast<int64_t>(raw.size()));
      if (got < 0) got = 0;
      raw.resize(static_cast<size_t>(got));
    } else {
      raw.clear();
    }
    for (size_t e = 0; e < 256 && e * 4 + 2 < raw.size(); ++e) {
      palette[e * 3] = raw[e * 4];
      palette[e * 3 + 1] = raw[e * 4 + 1];
      palette[e * 3 + 2] = raw[e * 4 + 2];
    }
    format = pf::R8G8B8();
  } else if (bits == 16 && compression == 0) {
    format = FindPixelFormat("X1R5G5B5");
  } else if (bits == 16 && compression == 3) {
    // The channel masks follow the 40-byte header fields in every header version: after
    // the header for the 40-byte one, inside it for the longer ones.
    uint8_t masks[12];
    ReadAt(14 + 40, masks, 12);
    const uint32_t green = U32(masks + 4);
    if (green == 0x3E0)
      format = FindPixelFormat("X1R5G5B5");
    else if (green == 0x7E0)
      format = FindPixelFormat("R5G6B5");
    else
      throw TDecline();
  } else if (bits == 24 && (compression == 0 || compression == 3)) {
    format = pf::R8G8B8();
  } else if (bits == 32 && (compression == 0 || compression == 3)) {
    format = pf::A8R8G8B8();
  } else {
    throw TDecline();
  }
  const bool indexed = bits <= 8;
  const bool rle = compression == 1 || compression == 2;
  if (rle && !((compression == 1 && bits == 8) || (compression == 2 && bits == 4))) throw TDecline();
  if (!rle && compression != 0 && compression != 3) throw TDecline();
  if (!PictureSizeAllowed(width, rows, format->BytesPerPixel())) throw TDecline();

  if (rle) {
    if (pixelOffset < 0 || pixelOffset > End - Start || End - Start - pixelOffset > kMaxPictureBytes)
      throw TDecline();
    std::vector<uint8_t> data(static_cast<size_t>(End - Start - pixelOffset));
    ReadAt(pixelOffset, data.data(), static_cast<int64_t>(data.size()));
    const bool fourBit = compression == 2;
    // A few bytes of runs can describe a picture of any size: the data is checked whole
    // before the picture is made.
    WalkRle(data, fourBit, width, rows, [](int64_t, unsigned, int64_t) {});
    auto bitmap = std::make_unique<TDirectBitmap>(static_cast<int32_t>(width), static_cast<int32_t>(rows), format);
    // Pixels no run reaches keep the first palette colour: one row is filled, the others copied.
    if ((palette[0] | palette[1] | palette[2]) != 0) {
      uint8_t *first = bitmap->ScanLine(0);
      for (int64_t x = 0; x < width; ++x) std::memcpy(first + x * 3, palette.data(), 3);
      for (int64_t y = 1; y < rows; ++y) std::memcpy(bitmap->ScanLine(static_cast<int32_t>(y)), first, static_cast<size_t>(width * 3));
    }
    WalkRle(data, fourBit, width, rows, [&](int64_t pos, unsigned index, int64_t count) {
      int64_t fileRow = pos / width, x = pos % width;
      const uint8_t *colour = &palette[index * 3u];
      for (; count > 0; ++fileRow, x = 0) {
        uint8_t *out = bitmap->ScanLine(static_cast<int32_t>(topDown ? fileRow : rows - 1 - fileRow)) + x * 3;
        const int64_t n = std::min(count, width - x);
        for (int64_t k = 0; k < n; ++k) std::memcpy(out + k * 3, colour, 3);
        count -= n;
      }
    });
    return bitmap;
  }
  if (pixelOffset < 0 || stride * rows > End - Start - pixelOffset) {
    // Truncated pixel data: decline before allocating anything.
    throw TDecline();
  }

  auto bitmap = std::make_unique<TDirectBitmap>(static_cast<int32_t>(width), static_cast<int32_t>(rows), format);
  std::vector<uint8_t> line(static_cast<size_t>(stride));
  S.SetPosition(Start + pixelOffset);
  for (int64_t y = 0; y < rows; ++y) {
    const int64_t fileRow = topDown ? y : rows - 1 - y;
    uint8_t *out = bitmap->ScanLine(static_cast<int32_t>(y));
    ReadAt(pixelOffset + fileRow * stride, line.data(), stride);
    if (!indexed) {
      std::memcpy(out, line.data(), static_cast<size_t>(width * format->BytesPerPixel()));
      continue;
    }
    const uint8_t *in = line.data();
    if (bits == 8) {
      for (int64_t x = 0; x < width; ++x) std::memcpy(out + x * 3, &palette[in[x] * 3u], 3);
    } else if (bits == 4) {
      for (int64_t x = 0; x < width; ++x) std::memcpy(out + x * 3, &palette[((in[x / 2] >> (x % 2 ? 0 : 4)) & 15) * 3u], 3);
    } else {
      for (int64_t x = 0; x < width; ++x) std::memcpy(out + x * 3, &palette[((in[x / 8] >> (7 - x % 8)) & 1) * 3u], 3);
    }
  }
  return bitmap;
}

} // namespace

std::unique_ptr<TDirectBitmap> ReadBmp(TStream &stream) {
  int64_t start = 0;
  try {
    start = stream.Position();
    TBmpReader reader{stream, start, stream.Size()};
    auto result = reader.Read();
    return result;
  } catch (const TDecline &) {
  } catch (const std::exception &e) {
    KelLog("BMP reader: ", e.what());
  }
  try {
    stream.SetPosition(start);
  } catch (...) {
  }
  return nullptr;
}

TRef<TBitmapStore> LoadBmpStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook, int, int) {
  std::unique_ptr<TDirectBitmap> bitmap = ReadBmp(stream);
  if (!bitmap) return nullptr;
  return MakeRef<TWrapperBitmapStore>(fileName, getHook, std::make_unique<TSysDirectWrapper>(std::move(bitmap)));
}

} // namespace kel
