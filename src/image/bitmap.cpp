/*
 * Holds the bitmap basics: the picture-size limit every allocation checks, the class-hierarchy
 * test used by stores and the factory, typed pixel reads that check bounds and then forward to the
 * virtual byte-level GetPixels, and the owning TDirectBitmap with its allocation, row copy,
 * clipped draw and fill. It also holds the replaceable bitmap factory and per-channel colour
 * arithmetic. TDirectBitmap checks a size with PictureSizeAllowed before it allocates. Draw clips
 * through ClipDraw, then reads the source one row at a time through GetPixels and converts rows
 * when the formats differ. Clone and the stores get new bitmaps through CreateBitmap.
 */
#include "image/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "core/exceptions.h"
#include "image/row_pixels.h"

namespace kel {

// Defined with the row-pointer bitmaps: the factory the program starts with.
std::unique_ptr<TBitmap> StandardBitmapFactory(int32_t width, int32_t height,
                                               const TCommonPixelFormat *format,
                                               const TProgressHook &progress, const TBitmap *source,
                                               TBitmapClass wanted);

namespace {
// Process-wide and read with relaxed order, because it is a lone limit that orders no other data.
std::atomic<int64_t> gMaxPictureBytes{kMaxPictureBytes};
} // namespace

int64_t MaxPictureBytes() { return gMaxPictureBytes.load(std::memory_order_relaxed); }
// Clamped to 1..kMaxPictureBytes, so the limit can be lowered but never raised past the constant;
// zero or a negative value gives 1.
void SetMaxPictureBytes(int64_t bytes) { gMaxPictureBytes = std::clamp<int64_t>(bytes, 1, kMaxPictureBytes); }

bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
  // Sides are checked first, so both factors of the product below are at most 2^20 and width ×
  // height is at most 2^40.
  if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
  return width * height * bytesPerPixel <= MaxPictureBytes();
}

bool InheritsFrom(TBitmapClass actual, TBitmapClass wanted) {
  // None is met by any class; otherwise the cases walk up the hierarchy listed in TBitmapClass, so
  // CropBitmap passes for RefBitmap, SysBitmap and Bitmap but not for DirectBitmap.
  if (wanted == TBitmapClass::None || actual == wanted) return true;
  switch (actual) {
  case TBitmapClass::DirectBitmap:
  case TBitmapClass::SysBitmap: return wanted == TBitmapClass::Bitmap;
  case TBitmapClass::RefBitmap:
  case TBitmapClass::SysDirectWrapper:
    return wanted == TBitmapClass::Bitmap || wanted == TBitmapClass::SysBitmap;
  case TBitmapClass::CropBitmap:
    return wanted == TBitmapClass::Bitmap || wanted == TBitmapClass::SysBitmap ||
           wanted == TBitmapClass::RefBitmap;
  default: return false;
  }
}

const char *BitmapClassName(TBitmapClass c) {
  switch (c) {
  case TBitmapClass::Bitmap: return "TBitmap";
  case TBitmapClass::DirectBitmap: return "TDirectBitmap";
  case TBitmapClass::SysBitmap: return "TSysBitmap";
  case TBitmapClass::RefBitmap: return "TRefBitmap";
  case TBitmapClass::CropBitmap: return "TCropBitmap";
  case TBitmapClass::SysDirectWrapper: return "TSysDirectWrapper";
  // Unknown values give an empty name, which ClassName then carries into assertion messages.
  default: return "";
  }
}

std::unique_ptr<TBitmap> TBitmap::Clone() const {
  // Goes through CreateBitmap with itself as source and with its own class, so an installed
  // factory decides how the copy is made and filled.
  return CreateBitmap(fWidth, fHeight, fPixelFormat, fProgress, this, BitmapClass());
}

// Works in element units: the format must have exactly `bytes` bytes per pixel, pixels
// x..x+count−1 must lie in row y, and offset+count elements must fit the buffer. Callers then
// scale to bytes, so GetPixels32 with offset 3 writes from byte 12.
void TBitmap::CheckTyped(const char *name, int bytes, int64_t bufferLength, int64_t count,
                         int32_t y, int32_t x, int64_t offset) const {
  KEL_ASSERT(BytesPerPixel() == bytes);
  std::string prefix = ClassName() + "." + name;
  KEL_ASSERT_MSG(x >= 0 && y >= 0 && y < fHeight && count >= 0 && x + count <= fWidth,
                 prefix + " out of Bitmap.Size");
  KEL_ASSERT_MSG(offset >= 0 && offset + count <= bufferLength,
                 prefix + " - Out of Pixel Buffer Bounds");
}

void TBitmap::GetPixels8(uint8_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                         int32_t x, int64_t offset) const {
  CheckTyped("GetPixels8", 1, bufferLength, count, y, x, offset);
  GetPixels(buffer, bufferLength, count, y, x, offset);
}
void TBitmap::GetPixels16(uint16_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                          int32_t x, int64_t offset) const {
  CheckTyped("GetPixels16", 2, bufferLength, count, y, x, offset);
  GetPixels(buffer, bufferLength * 2, count, y, x, offset * 2);
}
void TBitmap::GetPixels24(uint8_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                          int32_t x, int64_t offset) const {
  CheckTyped("GetPixels24", 3, bufferLength, count, y, x, offset);
  GetPixels(buffer, bufferLength * 3, count, y, x, offset * 3);
}
void TBitmap::GetPixels32(uint32_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                          int32_t x, int64_t offset) const {
  CheckTyped("GetPixels32", 4, bufferLength, count, y, x, offset);
  GetPixels(buffer, bufferLength * 4, count, y, x, offset * 4);
}

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format, bool zeroFill)
    : TBitmap(width, height, format) {
  KEL_ASSERT(width > 0);
  KEL_ASSERT(height > 0);
  KEL_ASSERT(format != nullptr);
  // Checked before any size arithmetic, so stride × height below cannot exceed MaxPictureBytes.
  KEL_ASSERT_MSG(PictureSizeAllowed(width, height, format->BytesPerPixel()),
                 "TDirectBitmap.Create - Bitmap too large");
  fStride = static_cast<size_t>(width) * static_cast<size_t>(format->BytesPerPixel());
  const size_t bytes = fStride * static_cast<size_t>(height);
  void *p = nullptr;
  constexpr size_t kHugePage = size_t{2} << 20;
  // Pictures of 4 MiB or more take the huge-page path, rounded up to whole 2 MiB pages, so 5 MiB
  // allocates 6 MiB.
  if (bytes >= 2 * kHugePage) {
    // A large picture is first touched row by row by its decoder: on huge pages that costs
    // one fault per 2 MiB instead of one per 4 KiB, a good part of a JPEG's decoding time.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // Both paths are freed with std::free through TFree, which is valid for posix_memalign memory
    // too; a failed aligned allocation throws bad_alloc below with no malloc fallback.
    if (posix_memalign(&p, kHugePage, rounded) == 0) madvise(p, rounded, MADV_HUGEPAGE);
    else p = nullptr;
  } else {
    p = std::malloc(std::max<size_t>(bytes, 1));
  }
  if (!p) throw std::bad_alloc();
  fPixels.reset(static_cast<uint8_t *>(p));
  // Only the picture's bytes are cleared, not the rounding tail of a huge-page block.
  if (zeroFill) std::memset(fPixels.get(), 0, bytes);
}

void TDirectBitmap::TFree::operator()(uint8_t *p) const { std::free(p); }

// Shared bounds check for byte-level GetPixels: x and y must name a pixel and offset must lie in
// the buffer, but count is clipped, not refused. With width 100, x 90 and count 20 it gives 10
// pixels, and a negative count gives 0 bytes. The resulting bytes must fit after offset.
int64_t CheckedRowBytes(const TBitmap &bitmap, int64_t bufferLength, int64_t count, int32_t y, int32_t x,
                        int64_t offset) {
  KEL_ASSERT_MSG(x >= 0 && x < bitmap.Width() && y >= 0 && y < bitmap.Height(),
                 bitmap.ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  KEL_ASSERT_MSG(offset >= 0 && offset <= bufferLength, bitmap.ClassName() + ".GetPixels - Offset out of Bounds");
  count = std::clamp<int64_t>(count, 0, bitmap.Width() - x);
  const int64_t bytes = count * bitmap.BytesPerPixel();
  KEL_ASSERT_MSG(offset + bytes <= bufferLength,
                 bitmap.ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  return bytes;
}

int64_t TDirectBitmap::GetPixels(void *buffer, int64_t bufferLength, int64_t count, int32_t y,
                                 int32_t x, int64_t offset) const {
  const int64_t bytes = CheckedRowBytes(*this, bufferLength, count, y, x, offset);
  // memmove rather than memcpy, because Draw from a bitmap onto itself hands GetPixels a
  // destination inside the same pixels, so the ranges can overlap.
  if (bytes > 0) std::memmove(static_cast<uint8_t *>(buffer) + offset, RowAddress(x, y), static_cast<size_t>(bytes));
  return bytes;
}

bool ClipDraw(TRect &dest, TPoint &sourcePos, TSize destSize, TSize sourceSize) {
  int64_t dl = dest.Left, dt = dest.Top, dr = dest.Right, db = dest.Bottom;
  int64_t sx = sourcePos.X, sy = sourcePos.Y;
  // Moves a low edge and its source coordinate by the same amount, the larger deficit: dest Left
  // −5 with source X 2 gives shift 5, so Left 0 and X 7.
  auto clipLow = [](int64_t &d, int64_t &s, int64_t dMin, int64_t sMin) {
    int64_t shift = std::max(dMin - d, sMin - s);
    if (shift > 0) {
      d += shift;
      s += shift;
    }
  };
  clipLow(dl, sx, 0, 0);
  clipLow(dt, sy, 0, 0);
  // Right is bounded by the destination width and by the source columns left after sx; sums are in
  // int64 so int32 extremes cannot wrap.
  dr = std::min<int64_t>({dr, destSize.Width, dl + (sourceSize.Width - sx)});
  db = std::min<int64_t>({db, destSize.Height, dt + (sourceSize.Height - sy)});
  if (dr <= dl || db <= dt) return false;
  dest = {static_cast<int32_t>(dl), static_cast<int32_t>(dt), static_cast<int32_t>(dr),
          static_cast<int32_t>(db)};
  sourcePos = {static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
  return true;
}

void TDirectBitmap::Draw(const TRect &destRect, const TBitmap &source, TPoint sourcePos) {
  int bpp = BytesPerPixel();
  KEL_ASSERT(bpp >= 1 && bpp <= 4);
  TRect dest = destRect;
  if (!ClipDraw(dest, sourcePos, Size(), source.Size())) return;
  const int64_t w = dest.Width();
  // Same format: rows are read straight into the destination with no conversion buffer.
  if (source.PixelFormat() == fPixelFormat) {
    for (int32_t y = dest.Top; y < dest.Bottom; ++y)
      source.GetPixels(RowAddress(dest.Left, y), w * bpp, w, sourcePos.Y + (y - dest.Top), sourcePos.X, 0);
    return;
  }
  // Different formats: each row is read into temp in the source format and then converted into
  // place; the converter is looked up as (destination, source).
  const TPixelConverter *conv = FindConverter(fPixelFormat, source.PixelFormat());
  std::vector<uint8_t> temp(static_cast<size_t>(w * source.BytesPerPixel()));
  for (int32_t y = dest.Top; y < dest.Bottom; ++y) {
    source.GetPixels(temp.data(), static_cast<int64_t>(temp.size()), w, sourcePos.Y + (y - dest.Top),
                     sourcePos.X, 0);
    conv->Convert(RowAddress(dest.Left, y), temp.data(), w);
  }
}

void TDirectBitmap::FillRect(const TRect &rect, uint32_t color) {
  // Clipped to the bitmap only, so a rectangle partly outside fills its inside part.
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, fWidth),
          std::min(rect.Bottom, fHeight)};
  if (r.Empty()) return;
  const int bpp = BytesPerPixel();
  uint8_t pixel[16] = {};
  if (bpp == 4 || bpp == 3) {
    // Colour bytes are laid out in memory order, blue first; a 3-byte format drops the alpha byte.
    for (int i = 0; i < bpp; ++i) pixel[i] = static_cast<uint8_t>(color >> (8 * i));
  } else if (bpp == 1) {
    // One-byte formats get the truncated mean of red, green and blue, so pure red 0x00FF0000 gives
    // 255/3 = 85.
    pixel[0] = static_cast<uint8_t>(((color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF)) / 3);
  } else if (bpp == 2) {
    // Through the converter, so the 16-bit layout matches what the format's name says.
    FindConverter(fPixelFormat, pf::A8R8G8B8())->Convert(pixel, &color, 1);
  } else {
    KEL_ASSERT(bpp <= 16);
    FindConverter(fPixelFormat, pf::A8R8G8B8())->Convert(pixel, &color, 1);
  }
  // The first row by doubling what it already holds, the others copied from it: a few
  // block copies instead of one small copy per pixel.
  const size_t rowBytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(bpp);
  uint8_t *first = RowAddress(r.Left, r.Top);
  std::memcpy(first, pixel, static_cast<size_t>(bpp));
  // Doubling within the row: with bpp 3 and a 10-pixel (30-byte) row it copies 3, 6 and 12 bytes,
  // then the remaining 6.
  for (size_t done = static_cast<size_t>(bpp); done < rowBytes; done *= 2)
    std::memcpy(first + done, first, std::min(done, rowBytes - done));
  for (int32_t y = r.Top + 1; y < r.Bottom; ++y) std::memcpy(RowAddress(r.Left, y), first, rowBytes);
}

namespace {
std::mutex gFactoryLock;
TBitmapFactory gFactory;
} // namespace

std::unique_ptr<TBitmap> CreateBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format,
                                      const TProgressHook &progress, const TBitmap *source,
                                      TBitmapClass wanted) {
  // The factory is copied under the lock and called outside it, so a factory may itself call
  // CreateBitmap or SetBitmapFactory. A replacement made meanwhile cannot destroy it mid-call.
  // With none installed, the standard factory is used.
  TBitmapFactory factory;
  {
    std::lock_guard lock(gFactoryLock);
    factory = gFactory;
  }
  if (factory) return factory(width, height, format, progress, source, wanted);
  return StandardBitmapFactory(width, height, format, progress, source, wanted);
}

TBitmapFactory SetBitmapFactory(TBitmapFactory factory) {
  std::lock_guard lock(gFactoryLock);
  // The previous factory leaves through the return value, so it is destroyed by the caller after
  // the lock is released.
  std::swap(gFactory, factory);
  return factory;
}

uint32_t ColorMean(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  // Per byte, alpha included, rounding down: 0x01 and 0x02 average to 0x01.
  for (int i = 0; i < 32; i += 8) r |= ((((a >> i) & 0xFF) + ((b >> i) & 0xFF)) >> 1) << i;
  return r;
}

uint32_t ColorLerp(uint32_t a, uint32_t b, int32_t t) {
  uint32_t r = 0;
  for (int i = 0; i < 32; i += 8) {
    int32_t ca = (a >> i) & 0xFF, cb = (b >> i) & 0xFF;
    // Truncation towards zero means a=255, b=0, t=1 stays 255; t outside 0..256 still gives a
    // channel clamped to 0..255.
    int32_t v = ca + (t * (cb - ca)) / 256;
    r |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << i;
  }
  return r;
}

bool ColorSame(uint32_t a, uint32_t b, bool transparentEqual) {
  // Only the alpha bytes are tested, so with transparentEqual 0x00FF0000 equals 0x00000000.
  if (transparentEqual && (a >> 24) == 0 && (b >> 24) == 0) return true;
  return a == b;
}

} // namespace kel
