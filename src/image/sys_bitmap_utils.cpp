/*
 * Pixel operations on row-pointer bitmaps in R8G8B8 or A8R8G8B8 layout: 2:1 halving with a 1-2-1
 * filter, bilinear scaling and stretching, rotations and flips, alpha tests and edits, alpha
 * blending, and an HSL adjustment. Pixels are reached only through ScanLine, so rows need not be
 * contiguous. Byte 0 of a pixel is handled as blue, then green, red and alpha. Most row loops
 * report their fraction through CallProgress before each row and 1.0 at the end, and return early
 * on false, leaving the destination partly written.
 */
#include "image/sys_bitmap_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

namespace {

// Formats are compared as pointers to the two format objects, so only these exact objects match.
bool Is24or32(const TBitmap &b) {
  return b.PixelFormat() == pf::R8G8B8() || b.PixelFormat() == pf::A8R8G8B8();
}

// memcpy reads a 32-bit word from any byte address, so pixels inside row buffers need no
// alignment.
uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Vertical 1-2-1 sums of three rows, per byte.
void VerticalSums(const uint8_t *__restrict r0, const uint8_t *__restrict r1, const uint8_t *__restrict r2,
                  uint16_t *__restrict out, size_t n) {
  // The largest sum is 4×255 = 1020, which fits 16 bits; with the horizontal 1-2-1 the total
  // weight is 16, hence the later >> 4.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(r0[i] + 2 * r1[i] + r2[i]);
}

// Horizontal 1-2-1 of the vertical sums at the even pixels, ÷ 16, for dest pixels
// [x0, x1) whose neighbours lie inside the row.
template <int Bpp>
void HorizontalInterior(const uint16_t *__restrict v, uint8_t *__restrict d, int32_t x0, int32_t x1) {
  // Reads sums at source pixels 2x−1 and 2x+1, so callers pass only x ≥ 1 with 2x+1 inside the
  // source row.
  for (int32_t x = x0; x < x1; ++x) {
    const uint16_t *c = v + static_cast<size_t>(2 * x) * Bpp;
    uint8_t *o = d + static_cast<size_t>(x) * Bpp;
    for (int k = 0; k < Bpp; ++k) o[k] = static_cast<uint8_t>((c[k - Bpp] + 2 * c[k] + c[k + Bpp]) >> 4);
  }
}

#if defined(__SSE2__)
// Four 32-bit pixels at a time: the 1-2-1 taps of two destination pixels are gathered
// from three unaligned loads of the vertical sums (one 64-bit lane is one pixel).
template <>
void HorizontalInterior<4>(const uint16_t *__restrict v, uint8_t *__restrict d, int32_t x0, int32_t x1) {
  int32_t x = x0;
  auto two = [v](int32_t x) {
    const uint16_t *p = v + static_cast<size_t>(2 * x - 1) * 4; // source pixel 2x − 1
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));      // P(2x−1), P(2x)
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));  // P(2x+1), P(2x+2)
    const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)); // P(2x+3), P(2x+4)
    // For destination pixels x and x+1: left holds P(2x−1) and P(2x+1), centre holds P(2x) and
    // P(2x+2), right holds P(2x+1) and P(2x+3).
    const __m128i left = _mm_unpacklo_epi64(q0, q1), centre = _mm_unpackhi_epi64(q0, q1);
    const __m128i right = _mm_unpacklo_epi64(q1, q2);
    // Each 16-bit lane peaks at 4×1020 = 4080, so the adds cannot overflow.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(centre, centre));
    return _mm_srli_epi16(sum, 4);
  };
  // The loads of a block of four reach source pixel 2(x + 2) + 4 = 2x + 8; interior
  // pixels satisfy 2x + 1 < source width, so x + 4 < x1 keeps that inside the row.
  for (; x + 5 <= x1; x += 4) {
    // packus saturates to 0–255 and joins the two pairs into four 32-bit destination pixels, one
    // 16-byte store.
    const __m128i packed = _mm_packus_epi16(two(x), two(x + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + static_cast<size_t>(x) * 4), packed);
  }
  // Scalar tail for the pixels left over after the blocks of four, computed the same way as the
  // generic template.
  for (; x < x1; ++x) {
    const uint16_t *c = v + static_cast<size_t>(2 * x) * 4;
    uint8_t *o = d + static_cast<size_t>(x) * 4;
    for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>((c[k - 4] + 2 * c[k] + c[k + 4]) >> 4);
  }
}
#endif

template <int Bpp>
void HalveRow(const uint16_t *v, uint8_t *d, int32_t srcW, int32_t dstW) {
  auto edge = [&](int32_t x) {
    // Taps are clamped into the row; x = 0 uses pixels 0, 0, 1 (3·P0 + P1), and with srcW = 5 the
    // last pixel x = 2 uses 3, 4, 4.
    int32_t l = std::max(2 * x - 1, 0), m = std::min(2 * x, srcW - 1), r = std::min(2 * x + 1, srcW - 1);
    for (int k = 0; k < Bpp; ++k)
      d[static_cast<size_t>(x) * Bpp + k] = static_cast<uint8_t>(
          (v[static_cast<size_t>(l) * Bpp + k] + 2 * v[static_cast<size_t>(m) * Bpp + k] +
           v[static_cast<size_t>(r) * Bpp + k]) >> 4);
  };
  // Interior: 1 ≤ x and 2x + 1 ≤ srcW − 1.
  const int32_t interiorEnd = std::min(dstW, srcW / 2);
  // With srcW = 5, dstW = 3 and interiorEnd = 2, x = 1 takes the interior path and x = 2 the edge
  // path; with srcW = 6 both x = 1 and x = 2 are interior.
  edge(0);
  if (interiorEnd > 1) HorizontalInterior<Bpp>(v, d, 1, interiorEnd);
  // Starting at least at 1 keeps pixel 0 from being written twice when interiorEnd ≤ 1, as for a
  // source 1 or 2 pixels wide.
  for (int32_t x = std::max(interiorEnd, 1); x < dstW; ++x) edge(x);
}

} // namespace

void HalveBitmap(const TSysBitmap &source, TSysBitmap &dest) {
  KEL_ASSERT(Is24or32(source) && source.PixelFormat() == dest.PixelFormat());
  const int32_t sw = source.Width(), sh = source.Height();
  // Only the overlap of dest and the halved size is written; extra dest pixels keep their
  // contents.
  const int32_t dw = std::min(dest.Width(), (sw + 1) / 2), dh = std::min(dest.Height(), (sh + 1) / 2);
  if (dw <= 0 || dh <= 0) return;
  const int bpp = source.BytesPerPixel();
  // One row of vertical sums, sized for the full source width, is reused for every destination
  // row.
  std::vector<uint16_t> sums(static_cast<size_t>(sw) * static_cast<size_t>(bpp));
  for (int32_t y = 0; y < dh; ++y) {
    if (!CallProgress(dest.Progress(), static_cast<float>(y) / static_cast<float>(dh))) return;
    // Source rows 2y−1, 2y and 2y+1 are clamped at both ends; with sh = 3, row y = 1 reads rows 1,
    // 2, 2.
    const uint8_t *r0 = source.ScanLine(std::max(2 * y - 1, 0));
    const uint8_t *r1 = source.ScanLine(std::min(2 * y, sh - 1));
    const uint8_t *r2 = source.ScanLine(std::min(2 * y + 1, sh - 1));
    VerticalSums(r0, r1, r2, sums.data(), sums.size());
    if (bpp == 4)
      HalveRow<4>(sums.data(), dest.ScanLine(y), sw, dw);
    else
      HalveRow<3>(sums.data(), dest.ScanLine(y), sw, dw);
  }
  CallProgress(dest.Progress(), 1.0f);
}

void ScaleBilinear(const TSysBitmap &source, TSysBitmap &dest) {
  KEL_ASSERT(Is24or32(source) && source.PixelFormat() == dest.PixelFormat());
  const int32_t sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const int bpp = source.BytesPerPixel();
  // 16.16 fixed-point step: with sw = 3 and dw = 2 the step is 65536, so x = 0 samples halfway
  // between columns 0 and 1 and x = 1 halfway between 1 and 2.
  const int64_t stepX = (int64_t{sw - 1} * 65536) / dw, stepY = (int64_t{sh - 1} * 65536) / dh;
  std::vector<int32_t> x0(static_cast<size_t>(dw)), x1(static_cast<size_t>(dw));
  std::vector<uint32_t> fx(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x) {
    int64_t p = 0x8000 + x * stepX;
    x0[static_cast<size_t>(x)] = std::min<int32_t>(static_cast<int32_t>(p >> 16), sw - 1);
    // x1 is clamped, so the last column blends a pixel with itself.
    x1[static_cast<size_t>(x)] = std::min(x0[static_cast<size_t>(x)] + 1, sw - 1);
    fx[static_cast<size_t>(x)] = static_cast<uint32_t>(p & 0xFFFF);
  }
  for (int32_t y = 0; y < dh; ++y) {
    if (!CallProgress(dest.Progress(), static_cast<float>(y) / static_cast<float>(dh))) return;
    int64_t p = 0x8000 + y * stepY;
    int32_t y0 = std::min<int32_t>(static_cast<int32_t>(p >> 16), sh - 1), y1 = std::min(y0 + 1, sh - 1);
    uint64_t fy = static_cast<uint64_t>(p & 0xFFFF);
    const uint8_t *ra = source.ScanLine(y0), *rb = source.ScanLine(y1);
    uint8_t *out = dest.ScanLine(y);
    for (int32_t x = 0; x < dw; ++x) {
      const uint64_t f = fx[static_cast<size_t>(x)];
      const uint8_t *a0 = ra + x0[static_cast<size_t>(x)] * bpp, *a1 = ra + x1[static_cast<size_t>(x)] * bpp;
      const uint8_t *b0 = rb + x0[static_cast<size_t>(x)] * bpp, *b1 = rb + x1[static_cast<size_t>(x)] * bpp;
      for (int k = 0; k < bpp; ++k) {
        // The horizontal and vertical weights each sum to 65536, so the final value is at most
        // 255·2^32 and the >> 32 brings it back to 0–255.
        uint64_t top = a0[k] * (65536 - f) + a1[k] * f;
        uint64_t bottom = b0[k] * (65536 - f) + b1[k] * f;
        out[x * bpp + k] = static_cast<uint8_t>((top * (65536 - fy) + bottom * fy) >> 32);
      }
    }
  }
  CallProgress(dest.Progress(), 1.0f);
}

void Rotate180InPlace(TSysBitmap &bitmap) {
  KEL_ASSERT(Is24or32(bitmap));
  const int bpp = bitmap.BytesPerPixel();
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  uint8_t tmp[4];
  // Swaps pixel x of row a with pixel w−1−x of row b, rotating the pair of rows i and h−1−i in one
  // pass.
  auto reverseInto = [&](uint8_t *a, uint8_t *b) { // swap a[x] with b[w-1-x]
    for (int32_t x = 0; x < w; ++x) {
      uint8_t *p = a + x * bpp, *q = b + (w - 1 - x) * bpp;
      std::memcpy(tmp, p, bpp);
      std::memcpy(p, q, bpp);
      std::memcpy(q, tmp, bpp);
    }
  };
  for (int32_t i = 0; i < h / 2; ++i) reverseInto(bitmap.ScanLine(i), bitmap.ScanLine(h - 1 - i));
  // An odd height leaves a middle row, which is reversed only up to w/2 so each pair swaps once
  // and the centre pixel stays.
  if (h % 2) {
    uint8_t *row = bitmap.ScanLine(h / 2);
    for (int32_t x = 0; x < w / 2; ++x) {
      uint8_t *p = row + x * bpp, *q = row + (w - 1 - x) * bpp;
      std::memcpy(tmp, p, bpp);
      std::memcpy(p, q, bpp);
      std::memcpy(q, tmp, bpp);
    }
  }
}

void Rotate90(const TSysBitmap &source, TSysBitmap &dest, bool clockwise) {
  KEL_ASSERT(Is24or32(source) && source.PixelFormat() == dest.PixelFormat());
  const int32_t w = source.Width(), h = source.Height();
  KEL_ASSERT(dest.Width() == h && dest.Height() == w);
  const int bpp = source.BytesPerPixel();
  // Dest row y is a source column: clockwise takes column y from bottom to top, counter-clockwise
  // column w−1−y from top to bottom; a 2×1 row A B becomes the column A over B clockwise.
  for (int32_t y = 0; y < w; ++y) {
    uint8_t *out = dest.ScanLine(y);
    for (int32_t x = 0; x < h; ++x) {
      const uint8_t *p = clockwise ? source.ScanLine(h - 1 - x) + y * bpp : source.ScanLine(x) + (w - 1 - y) * bpp;
      std::memcpy(out + x * bpp, p, bpp);
    }
  }
}

void FlipHorizontal(TSysBitmap &bitmap) {
  KEL_ASSERT(Is24or32(bitmap));
  const int bpp = bitmap.BytesPerPixel();
  uint8_t tmp[4];
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t *row = bitmap.ScanLine(y);
    // The indices stop when they meet, so the middle pixel of an odd width is left alone.
    for (int32_t x = 0, r = bitmap.Width() - 1; x < r; ++x, --r) {
      std::memcpy(tmp, row + x * bpp, bpp);
      std::memcpy(row + x * bpp, row + r * bpp, bpp);
      std::memcpy(row + r * bpp, tmp, bpp);
    }
  }
}

void FlipVertical(TSysBitmap &bitmap) {
  KEL_ASSERT(Is24or32(bitmap));
  const size_t n = static_cast<size_t>(bitmap.Width()) * bitmap.BytesPerPixel();
  std::vector<uint8_t> tmp(n);
  // Whole rows are swapped through one temporary row of width × bytes-per-pixel bytes.
  for (int32_t a = 0, b = bitmap.Height() - 1; a < b; ++a, --b) {
    std::memcpy(tmp.data(), bitmap.ScanLine(a), n);
    std::memcpy(bitmap.ScanLine(a), bitmap.ScanLine(b), n);
    std::memcpy(bitmap.ScanLine(b), tmp.data(), n);
  }
}

void SetAlpha(TSysBitmap &bitmap, const TRect &rect, uint8_t alpha) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  // The rectangle is clipped to the bitmap; one wholly outside or inverted is empty and nothing
  // changes.
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, bitmap.Width()),
          std::min(rect.Bottom, bitmap.Height())};
  if (r.Empty()) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    // Progress counts the rows of the clipped rectangle.
    if (!CallProgress(bitmap.Progress(), static_cast<float>(y - r.Top) / r.Height())) return;
    uint8_t *row = bitmap.ScanLine(y);
    for (int32_t x = r.Left; x < r.Right; ++x) row[x * 4 + 3] = alpha;
  }
  CallProgress(bitmap.Progress(), 1.0f);
}

// Only bytes 0–2 are compared and alpha is ignored; an empty bitmap counts as grey.
bool IsGrey(const TSysBitmap &bitmap) {
  KEL_ASSERT(Is24or32(bitmap));
  const int bpp = bitmap.BytesPerPixel();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t *p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += bpp)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

void AlphaFromBrightness(const TSysBitmap &source, TSysBitmap &dest) {
  KEL_ASSERT(Is24or32(source) && dest.PixelFormat() == pf::A8R8G8B8());
  KEL_ASSERT(source.Width() == dest.Width() && source.Height() == dest.Height());
  const bool grey = IsGrey(source);
  const int bpp = source.BytesPerPixel();
  for (int32_t y = 0; y < source.Height(); ++y) {
    if (!CallProgress(dest.Progress(), static_cast<float>(y) / source.Height())) return;
    const uint8_t *s = source.ScanLine(y);
    uint8_t *d = dest.ScanLine(y);
    for (int32_t x = 0; x < source.Width(); ++x, s += bpp, d += 4) {
      uint8_t b = s[0], g = s[1], r = s[2];
      // Alpha becomes the brightest channel, at least 1, and the colour is divided by it: (b, g,
      // r) = (40, 80, 160) gives alpha 160 and colour (63, 127, 255); black gives alpha 1 and
      // colour 0.
      int a = std::max({int{r}, int{g}, int{b}, 1});
      // For a grey source every colour is white, so the brightness is carried by alpha alone.
      if (grey) {
        d[0] = d[1] = d[2] = 255;
      } else {
        d[0] = static_cast<uint8_t>(b * 255 / a);
        d[1] = static_cast<uint8_t>(g * 255 / a);
        d[2] = static_cast<uint8_t>(r * 255 / a);
      }
      d[3] = static_cast<uint8_t>(a);
    }
  }
  CallProgress(dest.Progress(), 1.0f);
}

// True for an empty bitmap; any alpha other than 0 or 255 gives false.
bool AlphaIsBinary(const TSysBitmap &bitmap) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t *p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x)
      if (p[x * 4 + 3] != 0 && p[x * 4 + 3] != 255) return false;
  }
  return true;
}

bool AlphaIsUniform(const TSysBitmap &bitmap) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  // An empty bitmap counts as uniform; the first alpha must be 0 or 255, so an evenly
  // half-transparent bitmap gives false.
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return true;
  const uint8_t first = bitmap.ScanLine(0)[3];
  if (first != 0 && first != 255) return false;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t *p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x)
      if (p[x * 4 + 3] != first) return false;
  }
  return true;
}

bool VisibleSameColor(const TSysBitmap &bitmap) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  bool seen = false;
  uint32_t color = 0;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t *p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      uint32_t c = Load32(p + x * 4);
      // Pixels with alpha 0 are skipped; each visible pixel's ColorNoAlpha is compared with the
      // first one's, and a bitmap with no visible pixel gives true.
      if ((c >> 24) == 0) continue;
      if (!seen) {
        color = ColorNoAlpha(c);
        seen = true;
      } else if (ColorNoAlpha(c) != color) {
        return false;
      }
    }
  }
  return true;
}

void SetColorsWhite(TSysBitmap &bitmap) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    if (!CallProgress(bitmap.Progress(), static_cast<float>(y) / bitmap.Height())) return;
    uint8_t *p = bitmap.ScanLine(y);
    // Sets the three colour bytes to 255 and leaves alpha unchanged.
    for (int32_t x = 0; x < bitmap.Width(); ++x) p[x * 4] = p[x * 4 + 1] = p[x * 4 + 2] = 255;
  }
  CallProgress(bitmap.Progress(), 1.0f);
}

void MakeGreyscale(TSysBitmap &bitmap, bool quarterAlpha) {
  KEL_ASSERT(Is24or32(bitmap));
  const int bpp = bitmap.BytesPerPixel();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    if (!CallProgress(bitmap.Progress(), static_cast<float>(y) / bitmap.Height())) return;
    uint8_t *p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += bpp) {
      // Plain truncating average of the three bytes: (10, 20, 31) gives 20. Alpha is quartered
      // only in 32-bit bitmaps.
      p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      if (quarterAlpha && bpp == 4) p[3] = static_cast<uint8_t>(p[3] / 4);
    }
  }
  CallProgress(bitmap.Progress(), 1.0f);
}

void BlendBitmap(TSysBitmap &dest, const TSysBitmap &source, TPoint at) {
  BlendBitmap(dest, source, {0, 0, source.Width(), source.Height()}, at);
}

void BlendBitmap(TSysBitmap &dest, const TSysBitmap &source, const TRect &sourceRect, TPoint at) {
  KEL_ASSERT(source.PixelFormat() == pf::A8R8G8B8() && Is24or32(dest));
  const TRect inside{std::max(sourceRect.Left, 0), std::max(sourceRect.Top, 0), std::min(sourceRect.Right, source.Width()),
                     std::min(sourceRect.Bottom, source.Height())};
  if (inside.Empty()) return;
  // Clipping the source's left or top edge moves the target by the same amount: sourceRect
  // starting at x = −3 drawn at x = 10 puts source column 0 at dest x 13.
  TRect r{at.X + (inside.Left - sourceRect.Left), at.Y + (inside.Top - sourceRect.Top), 0, 0};
  r.Right = r.Left + inside.Width();
  r.Bottom = r.Top + inside.Height();
  TPoint sp{inside.Left, inside.Top};
  // ClipDraw receives r and sp and may change them; on false nothing is drawn.
  if (!ClipDraw(r, sp, dest.Size(), source.Size())) return;
  const int bpp = dest.BytesPerPixel();
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    if (!CallProgress(dest.Progress(), static_cast<float>(y - r.Top) / r.Height())) return;
    const uint8_t *s = source.ScanLine(sp.Y + y - r.Top) + sp.X * 4;
    uint8_t *d = dest.ScanLine(y) + r.Left * bpp;
    for (int32_t x = 0; x < r.Width(); ++x, s += 4, d += bpp) {
      // A 24-bit destination pixel is packed as opaque for BlendOver, and only its three colour
      // bytes are written back.
      uint32_t dc = bpp == 4 ? Load32(d) : (d[0] | (d[1] << 8) | (uint32_t{d[2]} << 16) | 0xFF000000u);
      uint32_t out = BlendOver(dc, Load32(s));
      if (bpp == 4) {
        Store32(d, out);
      } else {
        d[0] = static_cast<uint8_t>(out);
        d[1] = static_cast<uint8_t>(out >> 8);
        d[2] = static_cast<uint8_t>(out >> 16);
      }
    }
  }
  CallProgress(dest.Progress(), 1.0f);
}

namespace {
// The bilinear stretch of StretchBilinear, each worked-out pixel handed to `put` with its
// place in the destination row. The pixel size is a constant, so each pixel costs its
// arithmetic and no loop over its channels.
template <int kBpp, class TPut>
void Stretch(const TSysBitmap &source, const TRect &sourceRect, TSysBitmap &dest, const TRect &destRect, TPut put) {
  TRect sr{std::max(sourceRect.Left, 0), std::max(sourceRect.Top, 0), std::min(sourceRect.Right, source.Width()),
           std::min(sourceRect.Bottom, source.Height())};
  if (sr.Empty() || destRect.Empty()) return;
  // The sample positions use the sizes of the unclipped sourceRect, while the indices are clamped
  // into the clipped sr.
  const int32_t sw = sourceRect.Width(), sh = sourceRect.Height(), dw = destRect.Width(), dh = destRect.Height();
  auto map = [](int32_t i, int32_t s, int32_t d, int32_t lo, int32_t hi, int32_t &p0, int32_t &p1, uint32_t &f) {
    // Endpoints line up: with s = 3 and d = 5, i = 1 maps to 0.5 and i = 3 to 1.5; a destination
    // one pixel wide samples position 0.
    double pos = d == 1 ? 0.0 : static_cast<double>(i) * (s - 1) / (d - 1);
    double ip = std::floor(pos);
    p0 = std::clamp(lo + static_cast<int32_t>(ip), lo, hi - 1);
    p1 = std::clamp(p0 + 1, lo, hi - 1);
    // The fraction becomes a weight from 0 to 65536; half a pixel gives about 32768.
    f = static_cast<uint32_t>(std::clamp(std::nearbyint((pos - ip) * 65536.0 - 0.5), 0.0, 65536.0));
  };
  // Only the columns and rows that land inside `dest` are worked out.
  auto inside = [](int32_t start, int32_t count, int32_t size, int32_t &first, int32_t &last) {
    // With destRect.Left = −2, dw = 10 and a dest 5 wide, first = 2 and last = 7, so columns 2–6
    // land on dest x 0–4.
    first = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{start}, 0, count));
    last = static_cast<int32_t>(std::clamp<int64_t>(int64_t{size} - start, first, count));
  };
  int32_t i0, i1, j0, j1;
  inside(destRect.Left, dw, dest.Width(), i0, i1);
  inside(destRect.Top, dh, dest.Height(), j0, j1);
  // Per column: the byte offsets of its two source pixels and their weights.
  struct TColumn {
    int64_t a, b;
    uint64_t wa, wb;
  };
  std::vector<TColumn> columns(static_cast<size_t>(i1 - i0));
  for (size_t n = 0; n < columns.size(); ++n) {
    int32_t p0, p1;
    uint32_t f;
    map(i0 + static_cast<int32_t>(n), sw, dw, sr.Left, sr.Right, p0, p1, f);
    // Byte offsets within a source row, with weights 65536−f and f that sum to 65536.
    columns[n] = {int64_t{p0} * kBpp, int64_t{p1} * kBpp, 65536u - uint64_t{f}, f};
  }
  for (int32_t j = j0; j < j1; ++j) {
    int32_t r0, r1;
    uint32_t fy;
    map(j, sh, dh, sr.Top, sr.Bottom, r0, r1, fy);
    const uint64_t wy = 65536u - uint64_t{fy};
    const uint8_t *ra = source.ScanLine(r0), *rb = source.ScanLine(r1);
    // out starts at the first column that lies inside dest, destRect.Left + i0.
    uint8_t *out = dest.ScanLine(destRect.Top + j) + (int64_t{destRect.Left} + i0) * kBpp;
    for (const TColumn &c : columns) {
      // The four source pixels, channel k in bits 8k.. of each (read whole where a pixel
      // is a word).
      uint32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
      if constexpr (kBpp == 4) {
        static_assert(std::endian::native == std::endian::little, "byte k of a pixel is bits 8k of its word");
        std::memcpy(&a0, ra + c.a, 4);
        std::memcpy(&a1, ra + c.b, 4);
        std::memcpy(&b0, rb + c.a, 4);
        std::memcpy(&b1, rb + c.b, 4);
      } else {
        a0 = ra[c.a] | ra[c.a + 1] << 8 | uint32_t{ra[c.a + 2]} << 16;
        a1 = ra[c.b] | ra[c.b + 1] << 8 | uint32_t{ra[c.b + 2]} << 16;
        b0 = rb[c.a] | rb[c.a + 1] << 8 | uint32_t{rb[c.a + 2]} << 16;
        b1 = rb[c.b] | rb[c.b + 1] << 8 | uint32_t{rb[c.b + 2]} << 16;
      }
      auto channel = [&](int shift) {
        const uint64_t top = (((a0 >> shift) & 0xFF) * c.wa + ((a1 >> shift) & 0xFF) * c.wb) >> 16;
        const uint64_t bottom = (((b0 >> shift) & 0xFF) * c.wa + ((b1 >> shift) & 0xFF) * c.wb) >> 16;
        // Each pass divides by 65536 (horizontal first, then vertical), so every channel stays
        // within 0–255, truncated twice.
        return static_cast<uint8_t>((top * wy + bottom * fy) >> 16);
      };
      // A 24-bit pixel gets a filler fourth byte, which its put never copies.
      uint8_t px[4] = {channel(0), channel(8), channel(16), kBpp == 4 ? channel(24) : uint8_t{0}};
      put(out, px);
      out += kBpp;
    }
  }
}
} // namespace

void StretchBilinear(const TSysBitmap &source, const TRect &sourceRect, TSysBitmap &dest,
                     const TRect &destRect, uint32_t transparentColor) {
  KEL_ASSERT(Is24or32(source) && source.PixelFormat() == dest.PixelFormat());
  if (source.BytesPerPixel() == 4) {
    Stretch<4>(source, sourceRect, dest, destRect, [transparentColor](uint8_t *out, uint8_t *px) {
      // A result with alpha 0 is replaced by transparentColor's four bytes in memory order.
      if (px[3] == 0) std::memcpy(px, &transparentColor, 4);
      std::memcpy(out, px, 4);
    });
  } else {
    Stretch<3>(source, sourceRect, dest, destRect, [](uint8_t *out, const uint8_t *px) { std::memcpy(out, px, 3); });
  }
}

void StretchBlendBilinear(const TSysBitmap &source, const TRect &sourceRect, TSysBitmap &dest, const TRect &destRect) {
  KEL_ASSERT(source.PixelFormat() == pf::A8R8G8B8() && dest.PixelFormat() == pf::A8R8G8B8());
  Stretch<4>(source, sourceRect, dest, destRect, [](uint8_t *out, const uint8_t *px) {
    uint32_t s, d;
    std::memcpy(&s, px, 4);
    // Alpha-0 results are skipped, so those destination pixels stay unchanged.
    if ((s >> 24) == 0) return; // blends to the destination itself
    std::memcpy(&d, out, 4);
    d = BlendOver(d, s);
    std::memcpy(out, &d, 4);
  });
}

// ---- HSL on 0–255 scales ----

namespace {
// The hue circle runs from 0 to 255, and 42.5 is one sixth of it: the channel rises from m1 to m2,
// holds m2 up to half the circle, falls until 170, then stays at m1.
double HueChannel(double m1, double m2, double h) {
  while (h < 0) h += 255.0;
  while (h >= 255.0) h -= 255.0;
  if (h < 42.5) return m1 + (m2 - m1) * h / 42.5;
  if (h < 127.5) return m2;
  if (h < 170.0) return m1 + (m2 - m1) * (170.0 - h) / 42.5;
  return m1;
}
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255.0), 0.0, 255.0)); }

// One pixel (blue, green, red) moved in hue, saturation and lightness, in steps of 1/256.
void AdjustPixelHSL(uint8_t *p, int dh, int ds, int dl) {
  const int b = p[0], g = p[1], rr = p[2];
  const int mx = std::max(rr, std::max(g, b)), mn = std::min(rr, std::min(g, b));
  double l = (mx + mn) / 2.0, s = 0, h = 0;
  if (mx != mn) {
    const double delta = mx - mn;
    // Saturation on a 0–255 scale; pure red (b, g, r) = (0, 0, 255) gives l = 127.5, s = 255 and h
    // = 0.
    s = l < 128 ? 255.0 * delta / (mx + mn) : 255.0 * delta / (511.0 - mx - mn);
    if (rr == mx)
      h = (g - b) / delta * 42.5;
    else if (g == mx)
      h = 85.0 + (b - rr) / delta * 42.5;
    else
      h = 170.0 + (rr - g) / delta * 42.5;
    if (h < 0) h += 255.0;
  }
  int H = static_cast<int>(std::nearbyint(h)), S = static_cast<int>(std::nearbyint(s)),
      L = static_cast<int>(std::nearbyint(l));
  // Hue wraps and stays non-negative: H = 10 with dh = −20 gives 246.
  H = ((H + dh) % 256 + 256) % 256;
  S = std::clamp(S + ds, 0, 255);
  L = std::clamp(L + dl, 0, 255);
  // With zero saturation the pixel is the grey of lightness L.
  if (S == 0) {
    p[0] = p[1] = p[2] = static_cast<uint8_t>(L);
    return;
  }
  // m1 and m2 bound the output channels on a 0–1 scale; red, green and blue read the hue curve at
  // H+85, H and H−85, one third of the circle apart.
  const double m2 = L >= 128 ? (L + S - L * S / 255.0) / 255.0 : L * (255.0 + S) / 65025.0;
  const double m1 = 2.0 * L / 255.0 - m2;
  p[2] = ToByte(HueChannel(m1, m2, H + 85.0));
  p[1] = ToByte(HueChannel(m1, m2, H));
  p[0] = ToByte(HueChannel(m1, m2, H - 85.0));
}
} // namespace

void AdjustHSL(TSysBitmap &bitmap, const TRect &rect, int hueDegrees, int saturationPercent,
               int lightnessPercent, const std::function<bool()> &keepGoing) {
  KEL_ASSERT(bitmap.PixelFormat() == pf::A8R8G8B8());
  // With all three changes zero the bitmap is left untouched.
  if (hueDegrees == 0 && saturationPercent == 0 && lightnessPercent == 0) return;
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, bitmap.Width()),
          std::min(rect.Bottom, bitmap.Height())};
  if (r.Empty()) return;
  // Steps of 1/256 that truncate toward zero: 90° gives 64, 50% gives 128, and 1° gives 0.
  const int dh = hueDegrees * 256 / 360, ds = saturationPercent * 256 / 100, dl = lightnessPercent * 256 / 100;
  // The result depends on the colour alone, and pictures repeat colours: the latest results
  // are kept by colour (a key above 0xFFFFFF marks an empty place).
  std::array<uint32_t, 256> knownColour, knownResult;
  // UINT32_MAX can never equal a 24-bit colour, so every slot starts empty.
  knownColour.fill(UINT32_MAX);
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t *p = bitmap.ScanLine(y) + r.Left * 4;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 4) {
      const uint32_t colour = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      // The top 8 bits of the multiplicative hash pick one of 256 slots; a colliding colour simply
      // overwrites that slot. The alpha byte is never read or changed.
      const size_t slot = (colour * 2654435761u) >> 24;
      if (knownColour[slot] == colour) {
        const uint32_t v = knownResult[slot];
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
        continue;
      }
      AdjustPixelHSL(p, dh, ds, dl);
      knownColour[slot] = colour;
      knownResult[slot] = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    // keepGoing is checked after each row; false leaves the rows done so far changed.
    if (keepGoing && !keepGoing()) return;
  }
}

} // namespace kel
