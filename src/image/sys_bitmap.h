// Row-pointer bitmaps: rows may lie anywhere (a locked texture, a decoder's buffer,
// another bitmap's rows), need not be contiguous or equally spaced, and are not owned.
// Views over other bitmaps derive from TSysBitmap.
#pragma once

#include <memory>
#include <vector>

#include "image/bitmap.h"

namespace kel {

using TScanLines = std::vector<uint8_t *>;

class TSysBitmap : public TBitmap {
public:
  // Asserts width ≥ 0 and exactly `height` rows.
  TSysBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format, TScanLines rows);

  TBitmapClass BitmapClass() const override { return TBitmapClass::SysBitmap; }
  int64_t GetPixels(void *buffer, int64_t bufferLength, int64_t count, int32_t y, int32_t x,
                    int64_t offset) const override;
  void Draw(const TRect &dest, const TBitmap &source, TPoint sourcePos) override {
    Draw(dest, source, sourcePos, false);
  }
  // With premultiply and an "A8R8G8B8" destination every written row is premultiplied.
  // Calls the progress hook before each row and with 1.0 at the end; false stops.
  void Draw(const TRect &dest, const TBitmap &source, TPoint sourcePos, bool premultiply);
  void FillRect(const TRect &rect, uint32_t color) override;
  uint8_t *ScanLine(int32_t y) const override { return fRows[static_cast<size_t>(y)]; }
  const TScanLines &ScanLines() const { return fRows; }

protected:
  TScanLines fRows;
};

// A row-pointer bitmap that may own the object its rows point into.
class TRefBitmap : public TSysBitmap {
public:
  // `owner` (may be empty) is released with the bitmap.
  TRefBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format, TScanLines rows,
             std::shared_ptr<void> owner)
      : TSysBitmap(width, height, format, std::move(rows)), fOwner(std::move(owner)) {}
  TBitmapClass BitmapClass() const override { return TBitmapClass::RefBitmap; }

protected:
  std::shared_ptr<void> fOwner;
};

// A view of a rectangle of another row-pointer bitmap (intersected with its bounds).
class TCropBitmap : public TRefBitmap {
public:
  // Fails "TCropBitmap.Create - Bitmap is Empty" when nothing of the rectangle is inside.
  TCropBitmap(const TSysBitmap &source, const TRect &rect, std::shared_ptr<void> owner = {});
  // Takes the source over: it is freed with the view.
  TCropBitmap(std::unique_ptr<TSysBitmap> source, const TRect &rect);
  TBitmapClass BitmapClass() const override { return TBitmapClass::CropBitmap; }
};

// A row-pointer view of a TDirectBitmap, owning it or not.
class TSysDirectWrapper : public TSysBitmap {
public:
  // Fails "TSysDirectWrapper.Create - Bitmap not Assigned" / "... - Bitmap is Empty".
  TSysDirectWrapper(std::unique_ptr<TDirectBitmap> owned);
  explicit TSysDirectWrapper(TDirectBitmap *borrowed);
  TBitmapClass BitmapClass() const override { return TBitmapClass::SysDirectWrapper; }
  TDirectBitmap *Wrapped() const { return fBitmap; }

private:
  TDirectBitmap *fBitmap;
  std::unique_ptr<TDirectBitmap> fOwned;
};

// A new "TSysBitmap-compatible" bitmap (an owning TSysDirectWrapper) of the given size.
std::unique_ptr<TSysBitmap> CreateSysBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format);
inline std::unique_ptr<TSysBitmap> CreateSysBitmap(TSize size, const TCommonPixelFormat *format) {
  return CreateSysBitmap(size.Width, size.Height, format);
}
// Downcast helper: the bitmap as a TSysBitmap, or nullptr.
TSysBitmap *AsSysBitmap(TBitmap *bitmap);
const TSysBitmap *AsSysBitmap(const TBitmap *bitmap);

} // namespace kel
