// The pictures masks are made of, produced by name like other named pictures:
// "Mask: <picture>" — a picture of the show turned into coverage (white with an alpha), and
// "PresetedMask:<width>:<height>:<kind>:<softness>:<size>" — a generated soft-edged
// rounded rectangle (kind 0) or ellipse (kind 1) as a grey picture.
//
// Pure functions over bitmaps; any thread. Bad names and sizes take their defaults.
#pragma once

#include <functional>
#include <memory>

#include "image/bitmap.h"
#include "image/bitmap_store.h"
#include "core/utf.h"

namespace kel {

inline constexpr char16_t kMaskPrefix[] = u"Mask: ";
inline constexpr char16_t kPresetedMaskPrefix[] = u"PresetedMask:";
// A generated mask's side when the name gives none that can be used, and the largest made.
inline constexpr int32_t kDefaultPresetedMaskSide = 512;
inline constexpr int32_t kMaxPresetedMaskSide = 4096;

struct TPresetedMask {
  int32_t Width = kDefaultPresetedMaskSide, Height = kDefaultPresetedMaskSide;
  int32_t Kind = 0;    // 0 rounded rectangle, 1 ellipse
  float Softness = 0;  // per cent
  float Size = 0;      // per cent (the corner radius of kind 0)
};

// The fields after the prefix: blanks before a field are skipped; a width or height that is
// not an integer, or not above 0, is 512 and one above 4096 is 4096; a kind other than 0
// or 1 is 0; a softness or size that is not a number is 0; missing fields are 0. False
// when the name does not start with the prefix.
bool ParsePresetedMask(UStringView name, TPresetedMask &out);
// "PresetedMask:" and the fields; softness and size with up to 16 decimals, without
// trailing zeros or a bare point.
UString PresetedMaskName(const TPresetedMask &mask);
// The grey value of distance d against radius r with a soft band φ: 255 inside r − φ, 0
// beyond r, graded by a smooth step between. A band of no width is a hard edge (a distance
// exactly at the radius counts as inside).
uint8_t MaskGrey(float d, float r, float phi);
// The generated picture ("R8G8B8", grey). `aborted` is asked after each row; rows not made
// when it answers true stay black.
std::unique_ptr<TBitmap> MakePresetedMaskBitmap(const TPresetedMask &mask, const std::function<bool()> &aborted = {});
// A picture as a mask ("A8R8G8B8"): an opaque picture's alpha becomes its brightness (at
// least 1) and its colour white when it is grey, else the colour divided by that alpha; a
// two-level alpha with one opaque colour becomes white; any other alpha stays as it is.
// Other pixel formats are converted first.
std::unique_ptr<TBitmap> MaskBitmapOf(const TBitmap &picture);

// The named pictures: nullptr for names without the prefix or a picture that is missing.
using TMaskPictureLookup = std::function<TRef<TImage>(UStringView name)>;
TRef<TImage> MakeMaskPicture(UStringView name, const TMaskPictureLookup &lookup);
TRef<TImage> MakePresetedMaskPicture(UStringView name, const std::function<bool()> &aborted = {});

} // namespace kel
