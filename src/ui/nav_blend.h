// The navigation bars' pixel work on "A8R8G8B8" bitmaps: the table blend (a source over a
// destination that may itself be transparent, through a 256 × 256 table built once for
// the process), plain copies and repeated fills, all clipped to both bitmaps and to an
// optional clip rectangle.
//
// Any thread; bitmaps are used by one thread at a time. Rectangles may lie anywhere: what
// is outside a bitmap is left out, empty rectangles do nothing.
#pragma once

#include <cstdint>

#include "image/sys_bitmap.h"

namespace kel {

// One pixel of the table blend: destination d, source s (blue, green, red, alpha bytes).
uint32_t TableBlendPixel(uint32_t d, uint32_t s);

// Blends the source rectangle of `source` (its size) with its top-left corner at `at`.
void TableBlend(TSysBitmap &dest, TPoint at, const TSysBitmap &source, const TRect &sourceRect);
// The same, limited to `clip` in the destination.
void TableBlend(TSysBitmap &dest, TPoint at, const TSysBitmap &source, const TRect &sourceRect, const TRect &clip);
// Fills `area` of the destination by repeating the source rectangle from the area's
// top-left corner (plain copy), limited to `clip`. A source rectangle without pixels
// fills nothing.
void TileCopy(TSysBitmap &dest, const TRect &area, const TSysBitmap &source, const TRect &sourceRect,
              const TRect &clip);
// Copies whole columns [left, right) from one bitmap of the same height into another.
void CopyColumns(TSysBitmap &dest, const TSysBitmap &source, int32_t left, int32_t right);

// The part of a rectangle inside a bitmap.
TRect ClipToBitmap(const TRect &r, const TBitmap &bitmap);
TRect Intersect(const TRect &a, const TRect &b);
// The smallest rectangle holding both (an empty one holds nothing).
TRect Union(const TRect &a, const TRect &b);

} // namespace kel
