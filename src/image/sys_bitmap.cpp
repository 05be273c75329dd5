/*
 * TSysBitmap keeps one pointer per scan line, and every operation here works through those
 * pointers. GetPixels copies a checked span out, Draw copies or converts rows from another bitmap,
 * and FillRect tiles one converted colour. TCropBitmap points its rows into a sub-rectangle of
 * another bitmap's memory without copying, and TSysDirectWrapper exposes a TDirectBitmap's scan
 * lines. StandardBitmapFactory picks the class to create and can draw a source into the new
 * bitmap.
 */
#include "image/sys_bitmap.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "image/row_pixels.h"

namespace kel {

TSysBitmap::TSysBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format, TScanLines rows)
    : TBitmap(width, height, format), fRows(std::move(rows)) {
  KEL_ASSERT(width >= 0);
  KEL_ASSERT(format != nullptr);
  KEL_ASSERT(height >= 0 && fRows.size() == static_cast<size_t>(height));
}

int64_t TSysBitmap::GetPixels(void *buffer, int64_t bufferLength, int64_t count, int32_t y,
                              int32_t x, int64_t offset) const {
  const int64_t bytes = CheckedRowBytes(*this, bufferLength, count, y, x, offset);
  // A zero byte count from the checks copies nothing; memmove tolerates a buffer that overlaps the
  // bitmap's own rows.
  if (bytes > 0)
    std::memmove(static_cast<uint8_t *>(buffer) + offset, fRows[static_cast<size_t>(y)] + int64_t{x} * BytesPerPixel(),
                 static_cast<size_t>(bytes));
  return bytes;
}

namespace {
// Expects four bytes per pixel with alpha in byte 3, and turns each colour byte into c × a / 256
// rounded down, so 200 with alpha 128 gives 100. Opaque pixels are skipped, since the shift would
// turn 255 into 254.
void PremultiplyRow(uint8_t *p, int64_t count) {
  for (int64_t i = 0; i < count; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    p[0] = static_cast<uint8_t>((p[0] * a) >> 8);
    p[1] = static_cast<uint8_t>((p[1] * a) >> 8);
    p[2] = static_cast<uint8_t>((p[2] * a) >> 8);
  }
}
} // namespace

void TSysBitmap::Draw(const TRect &destRect, const TBitmap &source, TPoint sourcePos, bool premultiply) {
  TRect dest = destRect;
  if (!ClipDraw(dest, sourcePos, Size(), source.Size())) return;
  const int64_t w = dest.Width();
  const int bpp = BytesPerPixel();
  const bool same = source.PixelFormat() == fPixelFormat;
  const bool premul = premultiply && fPixelFormat == pf::A8R8G8B8();
  const TPixelConverter *conv = same ? nullptr : FindConverter(fPixelFormat, source.PixelFormat());
  std::vector<uint8_t> temp(same ? 0 : static_cast<size_t>(w * source.BytesPerPixel()));
  const TSysBitmap *sysSource = AsSysBitmap(&source);
  const int32_t h = dest.Height();
  for (int32_t i = 0; i < h; ++i) {
    // A false from the progress hook stops after the rows already drawn, but the final 1.0 report
    // below is still made.
    if (!CallProgress(fProgress, static_cast<float>(i) / static_cast<float>(h))) break;
    uint8_t *row = fRows[static_cast<size_t>(dest.Top + i)] + int64_t{dest.Left} * bpp;
    const int32_t sy = sourcePos.Y + i;
    if (same) {
      if (sysSource)
        std::memmove(row, sysSource->fRows[static_cast<size_t>(sy)] + int64_t{sourcePos.X} * bpp,
                     static_cast<size_t>(w * bpp));
      else
        source.GetPixels(row, w * bpp, w, sy, sourcePos.X, 0);
    } else {
      source.GetPixels(temp.data(), static_cast<int64_t>(temp.size()), w, sy, sourcePos.X, 0);
      conv->Convert(row, temp.data(), w);
    }
    // Premultiplying runs on the destination row after the copy or conversion, and only when this
    // bitmap is A8R8G8B8.
    if (premul) PremultiplyRow(row, w);
  }
  CallProgress(fProgress, 1.0f);
}

void TSysBitmap::FillRect(const TRect &rect, uint32_t color) {
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, fWidth),
          std::min(rect.Bottom, fHeight)};
  if (r.Empty()) return;
  const int bpp = BytesPerPixel();
  // One converted pixel, doubled into a pattern of up to 3072 bytes, copied in pieces.
  std::vector<uint8_t> pattern(std::max<size_t>(static_cast<size_t>(bpp), 3072 / bpp * bpp));
  // color is read as one A8R8G8B8 pixel and converted to this format. The pattern size is a
  // multiple of bpp (3072 bytes for 2, 3 or 4 bytes per pixel), so every copied piece ends on a
  // pixel boundary.
  FindConverter(fPixelFormat, pf::A8R8G8B8())->Convert(pattern.data(), &color, 1);
  size_t filled = static_cast<size_t>(bpp);
  while (filled < pattern.size()) {
    // Each step copies the filled prefix onto the following bytes, doubling 4 to 8 to 16 and so
    // on, with the last copy cut to what remains.
    size_t n = std::min(filled, pattern.size() - filled);
    std::memcpy(pattern.data() + filled, pattern.data(), n);
    filled += n;
  }
  const size_t rowBytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(bpp);
  const int32_t h = r.Height();
  for (int32_t i = 0; i < h; ++i) {
    if (!CallProgress(fProgress, static_cast<float>(i) / static_cast<float>(h))) break;
    uint8_t *row = fRows[static_cast<size_t>(r.Top + i)] + int64_t{r.Left} * bpp;
    for (size_t done = 0; done < rowBytes;) {
      size_t n = std::min(pattern.size(), rowBytes - done);
      std::memcpy(row + done, pattern.data(), n);
      done += n;
    }
  }
  CallProgress(fProgress, 1.0f);
}

namespace {
TScanLines CropRows(const TSysBitmap &source, TRect &rect) {
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, source.Width()),
          std::min(rect.Bottom, source.Height())};
  // The rectangle is clipped to the source first; an empty result fails the assertion, and
  // otherwise the clipped rectangle is written back to the caller.
  KEL_ASSERT_MSG(!r.Empty(), "TCropBitmap.Create - Bitmap is Empty");
  rect = r;
  TScanLines rows(static_cast<size_t>(r.Height()));
  for (int32_t i = 0; i < r.Height(); ++i)
    rows[static_cast<size_t>(i)] = source.ScanLine(r.Top + i) + int64_t{r.Left} * source.BytesPerPixel();
  return rows;
}

TRect Clipped(const TSysBitmap &source, TRect rect) {
  CropRows(source, rect);
  return rect;
}
} // namespace

// Width and height come from Clipped, which runs CropRows on a copy of rect, so the size and the
// row pointers describe the same clipped rectangle without copying any pixels.
TCropBitmap::TCropBitmap(const TSysBitmap &source, const TRect &rect, std::shared_ptr<void> owner)
    : TRefBitmap(Clipped(source, rect).Width(), Clipped(source, rect).Height(), source.PixelFormat(),
                 [&] {
                   TRect r = rect;
                   return CropRows(source, r);
                 }(),
                 std::move(owner)) {}

TCropBitmap::TCropBitmap(std::unique_ptr<TSysBitmap> source, const TRect &rect)
    : TCropBitmap(*source, rect, std::shared_ptr<TSysBitmap>(source.get())) {
  // The shared pointer now deletes the source, so the unique pointer gives it up without deleting
  // it.
  source.release(); // now held by the shared owner
}

namespace {
TDirectBitmap *CheckWrapped(TDirectBitmap *bitmap) {
  KEL_ASSERT_MSG(bitmap != nullptr, "TSysDirectWrapper.Create - Bitmap not Assigned");
  KEL_ASSERT_MSG(bitmap->Width() > 0 && bitmap->Height() > 0, "TSysDirectWrapper.Create - Bitmap is Empty");
  return bitmap;
}
TScanLines DirectRows(TDirectBitmap *bitmap) {
  TScanLines rows(static_cast<size_t>(bitmap->Height()));
  for (int32_t y = 0; y < bitmap->Height(); ++y) rows[static_cast<size_t>(y)] = bitmap->ScanLine(y);
  return rows;
}
} // namespace

// Each base argument passes through CheckWrapped first, so the null and empty checks run before
// any member of the wrapped bitmap is read.
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap *borrowed)
    : TSysBitmap(CheckWrapped(borrowed)->Width(), CheckWrapped(borrowed)->Height(),
                 CheckWrapped(borrowed)->PixelFormat(), DirectRows(CheckWrapped(borrowed))),
      fBitmap(borrowed) {}

TSysDirectWrapper::TSysDirectWrapper(std::unique_ptr<TDirectBitmap> owned)
    : TSysDirectWrapper(owned.get()) {
  fOwned = std::move(owned);
}

std::unique_ptr<TSysBitmap> CreateSysBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format) {
  return std::make_unique<TSysDirectWrapper>(std::make_unique<TDirectBitmap>(width, height, format));
}

TSysBitmap *AsSysBitmap(TBitmap *bitmap) {
  return bitmap && InheritsFrom(bitmap->BitmapClass(), TBitmapClass::SysBitmap)
             ? static_cast<TSysBitmap *>(bitmap)
             : nullptr;
}
const TSysBitmap *AsSysBitmap(const TBitmap *bitmap) {
  return AsSysBitmap(const_cast<TBitmap *>(bitmap));
}

std::unique_ptr<TBitmap> StandardBitmapFactory(int32_t width, int32_t height,
                                               const TCommonPixelFormat *format,
                                               const TProgressHook &progress, const TBitmap *source,
                                               TBitmapClass wanted) {
  std::unique_ptr<TBitmap> result;
  // SysDirectWrapper is checked before DirectBitmap, so a wanted class that passes both checks
  // gets the wrapped bitmap, and one that passes neither gives nullptr.
  if (wanted == TBitmapClass::None || InheritsFrom(TBitmapClass::SysDirectWrapper, wanted)) {
    result = CreateSysBitmap(width, height, format);
  } else if (InheritsFrom(TBitmapClass::DirectBitmap, wanted)) {
    result = std::make_unique<TDirectBitmap>(width, height, format);
  } else {
    return nullptr;
  }
  result->SetProgress(progress);
  // The progress hook is set before drawing, so copying the source reports through it.
  if (source) result->Draw({0, 0, source->Width(), source->Height()}, *source, {0, 0});
  return result;
}

} // namespace kel
