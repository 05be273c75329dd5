// Pixel operations on row-pointer bitmaps: the halving filter of the mip levels, bilinear
// scaling, rotation, alpha and colour tests and changes, blending. Each asserts the
// formats it accepts and calls the destination's progress hook per row (false stops).
#pragma once

#include "image/sys_bitmap.h"

namespace kel {

// dest = source halved: each pixel the 1 2 1 / 2 4 2 / 1 2 1 weighted mean (÷ 16) around
// source (2x, 2y), edges clamped. 24- or 32-bit, same format; dest must be
// ((W + 1) / 2) × ((H + 1) / 2) or smaller.
void HalveBitmap(const TSysBitmap &source, TSysBitmap &dest);

// Bilinear scale of the whole source onto the whole dest (24- or 32-bit, same format).
void ScaleBilinear(const TSysBitmap &source, TSysBitmap &dest);

// Rotations and flips of 24- and 32-bit bitmaps.
void Rotate180InPlace(TSysBitmap &bitmap);
// dest must be H × W: clockwise dest(x, y) = source(y, H−1−x); counter-clockwise
// dest(x, y) = source(W−1−y, x).
void Rotate90(const TSysBitmap &source, TSysBitmap &dest, bool clockwise);
void FlipHorizontal(TSysBitmap &bitmap);
void FlipVertical(TSysBitmap &bitmap);

// "A8R8G8B8": alpha of a rectangle := value.
void SetAlpha(TSysBitmap &bitmap, const TRect &rect, uint8_t alpha);
// Alpha from brightness: source "R8G8B8" or "A8R8G8B8", dest "A8R8G8B8" (may be the
// source). Alpha := max(R, G, B, 1); an all-grey picture becomes white, else each colour
// byte := c × 255 / alpha.
void AlphaFromBrightness(const TSysBitmap &source, TSysBitmap &dest);
bool AlphaIsBinary(const TSysBitmap &bitmap);        // only 0 and 255
bool AlphaIsUniform(const TSysBitmap &bitmap);       // all 0 or all 255
bool IsGrey(const TSysBitmap &bitmap);               // R = G = B everywhere (24 or 32 bit)
bool VisibleSameColor(const TSysBitmap &bitmap);     // all pixels with alpha > 0 one colour
void SetColorsWhite(TSysBitmap &bitmap);             // keeps alpha
void MakeGreyscale(TSysBitmap &bitmap, bool quarterAlpha);
// Blends an "A8R8G8B8" picture onto an "R8G8B8" or "A8R8G8B8" one at a position.
void BlendBitmap(TSysBitmap &dest, const TSysBitmap &source, TPoint at);
// The same for a rectangle of the source (clipped to it), its top left corner placed at `at`.
void BlendBitmap(TSysBitmap &dest, const TSysBitmap &source, const TRect &sourceRect, TPoint at);

// Corner-aligned bilinear stretch of a source rectangle onto a destination rectangle
// ("R8G8B8" or "A8R8G8B8", same format). In 32 bits a result of alpha 0 is written as
// `transparentColor`.
void StretchBilinear(const TSysBitmap &source, const TRect &sourceRect, TSysBitmap &dest,
                     const TRect &destRect, uint32_t transparentColor = 0);
// The same stretch ("A8R8G8B8" both) blended over what `dest` holds, as BlendBitmap would
// blend a stretched copy, without making the copy.
void StretchBlendBilinear(const TSysBitmap &source, const TRect &sourceRect, TSysBitmap &dest, const TRect &destRect);

// HSL adjustment of a rectangle of an "A8R8G8B8" bitmap: hue in degrees, saturation and
// lightness in per cent. `keepGoing` is asked after each row.
void AdjustHSL(TSysBitmap &bitmap, const TRect &rect, int hueDegrees, int saturationPercent,
               int lightnessPercent, const std::function<bool()> &keepGoing = {});

} // namespace kel
