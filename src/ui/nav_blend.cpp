/*
 * Helpers for drawing into 32-bit ARGB bitmaps: rectangle intersection and union, alpha blending
 * through a lookup table, tiling, and column copies. The 256 × 256 table is built on first use
 * behind a function-local static and then shared. TableBlend and TileCopy first cut the source
 * rectangle to the source bitmap, then cut the target area to the destination and the clip, and
 * then work on raw scanlines four bytes per pixel.
 */
#include "ui/nav_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/exceptions.h"

namespace kel {

namespace {

// f is the "over" result alpha 255 − (255 − s)(255 − d)/255, k is the destination's weight d(255 −
// s)/255, and r is 2^20/f, so dividing by f becomes a multiply and a 20-bit shift. For d = s =
// 128: f = 192, k = 63, r = 5461.
struct TBlendEntry {
  uint8_t f, k; // out alpha, destination weight
  uint32_t r;   // 2^20 / f
};

// Indexed [destination alpha][source alpha]; built once for the process.
const std::vector<TBlendEntry> &BlendTable() {
  static const std::vector<TBlendEntry> table = [] {
    std::vector<TBlendEntry> t(256 * 256);
    for (int d = 0; d < 256; ++d) {
      for (int s = 0; s < 256; ++s) {
        TBlendEntry &e = t[static_cast<size_t>(d * 256 + s)];
        const int f = 255 - (255 - s) * (255 - d) / 255;
        e.f = static_cast<uint8_t>(f);
        e.k = static_cast<uint8_t>(d * (255 - s) / 255);
        // A zero f only arises for both alphas 0, which BlendPixel handles before reading the
        // table.
        uint32_t r = f > 0 ? static_cast<uint32_t>(std::lrint(1048576.0 / f)) : 0;
        // The one rounded reciprocal equal to 4112, that of f = 255, is raised by one.
        if (r == 4112) r = 4113;
        e.r = r;
      }
    }
    return t;
  }();
  return table;
}

bool IsArgb(const TBitmap &b) { return b.PixelFormat() == pf::A8R8G8B8(); }

} // namespace

// Inputs that do not overlap give Right below Left or Bottom below Top; the result is not
// normalised.
TRect Intersect(const TRect &a, const TRect &b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

TRect Union(const TRect &a, const TRect &b) {
  // An empty side is ignored, so a union started from an empty rectangle does not stretch to the
  // origin.
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

TRect ClipToBitmap(const TRect &r, const TBitmap &bitmap) { return Intersect(r, {0, 0, bitmap.Width(), bitmap.Height()}); }

namespace {
// TableBlendPixel over the table, which the loops look up once rather than per pixel.
[[gnu::always_inline]] inline uint32_t BlendPixel(const TBlendEntry *table, uint32_t d, uint32_t s) {
  const uint32_t sa = s >> 24, da = d >> 24;
  // A transparent source keeps the destination, and an opaque source or a transparent destination
  // gives the source unchanged.
  if (sa == 0) return d;
  if (sa == 255 || da == 0) return s;
  const TBlendEntry &e = table[da * 256 + sa];
  uint32_t out = uint32_t{e.f} << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint64_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
    // Each colour is (k·dc + sa·sc)/f, a weighted sum divided by the result alpha through r,
    // worked in 64 bits and capped at 255.
    const uint64_t c = ((e.k * dc + sa * sc) * e.r) >> 20;
    out |= static_cast<uint32_t>(std::min<uint64_t>(c, 255)) << shift;
  }
  return out;
}
} // namespace

uint32_t TableBlendPixel(uint32_t d, uint32_t s) { return BlendPixel(BlendTable().data(), d, s); }

void TableBlend(TSysBitmap &dest, TPoint at, const TSysBitmap &source, const TRect &sourceRect, const TRect &clip) {
  KEL_ASSERT(IsArgb(dest) && IsArgb(source));
  const TRect src = ClipToBitmap(sourceRect, source);
  if (src.Empty()) return;
  // Where the clipped source lands, then limited to the destination and the clip.
  const int64_t ox = int64_t{at.X} + (src.Left - sourceRect.Left), oy = int64_t{at.Y} + (src.Top - sourceRect.Top);
  const int64_t left = std::max<int64_t>({ox, 0, clip.Left}), top = std::max<int64_t>({oy, 0, clip.Top});
  const int64_t right = std::min<int64_t>({ox + src.Width(), dest.Width(), clip.Right});
  const int64_t bottom = std::min<int64_t>({oy + src.Height(), dest.Height(), clip.Bottom});
  if (left >= right || top >= bottom) return;
  const TBlendEntry *table = BlendTable().data();
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t *s = source.ScanLine(static_cast<int32_t>(src.Top + (y - oy))) + (src.Left + (left - ox)) * 4;
    uint8_t *d = dest.ScanLine(static_cast<int32_t>(y)) + left * 4;
    for (int64_t x = left; x < right; ++x, s += 4, d += 4) {
      uint32_t sv, dv;
      std::memcpy(&sv, s, 4);
      // Transparent source pixels are skipped before the destination is read.
      if ((sv >> 24) == 0) continue;
      std::memcpy(&dv, d, 4);
      dv = BlendPixel(table, dv, sv);
      std::memcpy(d, &dv, 4);
    }
  }
}

void TableBlend(TSysBitmap &dest, TPoint at, const TSysBitmap &source, const TRect &sourceRect) {
  TableBlend(dest, at, source, sourceRect, {0, 0, dest.Width(), dest.Height()});
}

void TileCopy(TSysBitmap &dest, const TRect &area, const TSysBitmap &source, const TRect &sourceRect,
              const TRect &clip) {
  KEL_ASSERT(IsArgb(dest) && IsArgb(source));
  const TRect src = ClipToBitmap(sourceRect, source);
  if (src.Empty()) return; // a source without pixels would repeat for ever
  // The destination area is cut by both the clip and the destination bitmap.
  const TRect out = Intersect(Intersect(area, clip), {0, 0, dest.Width(), dest.Height()});
  if (out.Empty()) return;
  const int64_t w = src.Width(), h = src.Height();
  for (int32_t y = out.Top; y < out.Bottom; ++y) {
    // Tiles are anchored at the area's top-left, not at the clip, so a partial repaint lines up
    // with a full one: with area.Left 10 and tiles 8 wide, x = 21 starts at column 3 of the tile.
    const uint8_t *row = source.ScanLine(static_cast<int32_t>(src.Top + (int64_t{y} - area.Top) % h));
    uint8_t *d = dest.ScanLine(y) + int64_t{out.Left} * 4;
    int64_t x = out.Left;
    while (x < out.Right) {
      const int64_t phase = (x - area.Left) % w;
      // Each copy runs to the end of the tile or of the row, whichever is nearer.
      const int64_t run = std::min<int64_t>(w - phase, out.Right - x);
      std::memcpy(d, row + (src.Left + phase) * 4, static_cast<size_t>(run * 4));
      d += run * 4;
      x += run;
    }
  }
}

void CopyColumns(TSysBitmap &dest, const TSysBitmap &source, int32_t left, int32_t right) {
  // Copies the same x range of every row the two bitmaps share; the range is cut to both widths,
  // and an empty range copies nothing.
  KEL_ASSERT(dest.PixelFormat() == source.PixelFormat());
  left = std::max(left, 0);
  right = std::min({right, dest.Width(), source.Width()});
  if (left >= right) return;
  const int32_t rows = std::min(dest.Height(), source.Height());
  const int bpp = dest.BytesPerPixel();
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(dest.ScanLine(y) + int64_t{left} * bpp, source.ScanLine(y) + int64_t{left} * bpp,
                static_cast<size_t>(right - left) * bpp);
}

} // namespace kel
