/*
 * Copies a rectangle of an A8R8G8B8 picture into an owned bitmap and draws it as nine cells into
 * any destination rectangle. Split turns the four margins into inner boundaries for both the
 * source and the destination. Draw pairs each source cell with the destination cell in the same
 * position. It then blends the cell directly or stretched, or fills it flat when the constructor
 * found the centre to be one colour.
 */
#include "ui/nine_patch.h"

#include <algorithm>
#include <cstring>

#include "image/sys_bitmap_utils.h"
#include "ui/nav_blend.h"

namespace kel {

namespace {
constexpr int64_t kMaxStretchPixels = int64_t{1} << 24;
} // namespace

// After clipping, rows are copied with memcpy at 4 bytes per pixel; a source in any other pixel
// format gives nullptr.
std::unique_ptr<TSysBitmap> CopyRect(const TSysBitmap &picture, const TRect &rect) {
  const TRect r = ClipToBitmap(rect, picture);
  if (r.Empty() || picture.PixelFormat() != pf::A8R8G8B8()) return nullptr;
  auto copy = CreateSysBitmap(r.Width(), r.Height(), pf::A8R8G8B8());
  for (int32_t y = 0; y < r.Height(); ++y)
    std::memcpy(copy->ScanLine(y), picture.ScanLine(r.Top + y) + int64_t{r.Left} * 4, static_cast<size_t>(r.Width()) * 4);
  return copy;
}

TNinePatch::TNinePatch(const TSysBitmap &picture, const TRect &sourceRect, int32_t left, int32_t top, int32_t right,
                       int32_t bottom)
    : fBitmap(CopyRect(picture, sourceRect)), fLeft(std::max(left, 0)), fTop(std::max(top, 0)),
      fRight(std::max(right, 0)), fBottom(std::max(bottom, 0)) {
  if (!fBitmap) return;
  int32_t x0, x1, y0, y1;
  Split(0, Width(), fLeft, fRight, x0, x1);
  Split(0, Height(), fTop, fBottom, y0, y1);
  // The centre counts as one colour only if it has pixels and each is bitwise equal to its first,
  // alpha included; otherwise Draw stretches it like the other cells.
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t first;
  std::memcpy(&first, fBitmap->ScanLine(y0) + int64_t{x0} * 4, 4);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t *p = fBitmap->ScanLine(y) + int64_t{x0} * 4;
    for (int32_t x = x0; x < x1; ++x, p += 4)
      if (std::memcmp(p, &first, 4) != 0) return;
  }
  fOneColor = true;
  fCentreColor = first;
}

// Worked in int64_t so that lo + a and hi − b cannot overflow. Crossing margins meet in the
// middle: lo 0, hi 10, a 6, b 6 gives p 6, q 4 and mid 5, so both boundaries are 5 and the centre
// is empty.
void TNinePatch::Split(int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t &first, int32_t &second) {
  const int64_t p = int64_t{lo} + a, q = int64_t{hi} - b;
  if (p <= q) {
    first = static_cast<int32_t>(p);
    second = static_cast<int32_t>(q);
    return;
  }
  const int32_t mid = static_cast<int32_t>(std::clamp<int64_t>((p + q) / 2, lo, hi));
  first = static_cast<int32_t>(std::min<int64_t>(p, mid));
  second = static_cast<int32_t>(std::max<int64_t>(q, mid));
}

void TNinePatch::Draw(TSysBitmap &dest, const TRect &rect) const {
  if (!fBitmap || rect.Empty() || dest.PixelFormat() != pf::A8R8G8B8()) return;
  int32_t sx[4] = {0, 0, 0, Width()}, sy[4] = {0, 0, 0, Height()};
  int32_t dx[4] = {rect.Left, 0, 0, rect.Right}, dy[4] = {rect.Top, 0, 0, rect.Bottom};
  Split(0, Width(), fLeft, fRight, sx[1], sx[2]);
  Split(0, Height(), fTop, fBottom, sy[1], sy[2]);
  Split(rect.Left, rect.Right, fLeft, fRight, dx[1], dx[2]);
  Split(rect.Top, rect.Bottom, fTop, fBottom, dy[1], dy[2]);
  // Cells lying wholly off the destination bitmap are skipped before any drawing work.
  const TRect inside{0, 0, dest.Width(), dest.Height()};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const TRect d{dx[i], dy[j], dx[i + 1], dy[j + 1]};
      const TRect s{sx[i], sy[j], sx[i + 1], sy[j + 1]};
      if (d.Empty() || s.Empty() || Intersect(d, inside).Empty()) continue;
      if (i == 1 && j == 1 && fOneColor) {
        // An opaque colour (alpha byte 255) is written with FillRect; any other alpha is blended
        // over each destination pixel.
        if ((fCentreColor >> 24) == 255) {
          dest.FillRect(Intersect(d, inside), fCentreColor);
        } else {
          const TRect r = Intersect(d, inside);
          for (int32_t y = r.Top; y < r.Bottom; ++y) {
            uint8_t *p = dest.ScanLine(y) + int64_t{r.Left} * 4;
            for (int32_t x = r.Left; x < r.Right; ++x, p += 4) {
              uint32_t v;
              std::memcpy(&v, p, 4);
              v = BlendOver(v, fCentreColor);
              std::memcpy(p, &v, 4);
            }
          }
        }
        continue;
      }
      // Cells are blended straight from the picture, stretched or not, without a copy.
      if (d.Width() == s.Width() && d.Height() == s.Height()) {
        BlendBitmap(dest, *fBitmap, s, {d.Left, d.Top});
        continue;
      }
      // A cell beyond any screen is not drawn (the callers' sizes are bounded well below).
      if (int64_t{d.Width()} * d.Height() > kMaxStretchPixels) continue;
      // Only the part of the stretched cell that falls on the picture is worked out.
      StretchBlendBilinear(*fBitmap, s, dest, d);
    }
  }
}

} // namespace kel
