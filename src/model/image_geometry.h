// What part of a picture an object shows and how large it is: border, crop and aspect cut
// of plain pictures, the cells of sprite sheets and which cell shows when.
//
// Pure functions over the keys' values: the picture object calls them after loading and
// whenever the settings change; the tests call them directly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "text/ini_file.h"

namespace kel {

struct TBorderParams {
  bool EnableBorder = false, EnableCrop = false, EnableAspect = false;
  float BorderWidth = 3.4f;          // per cent of the visible height
  uint32_t BorderColor = 0xFFFFFFFFu; // 0xAARRGGBB
  std::array<float, 4> CropRect{};   // left, top, right, bottom, per cent
  std::array<float, 2> CropX{};      // left and right per cent of the width; -1, -1: four-number form
  std::array<float, 4> AspectParams{}; // ratio, zoom per cent, offsets x and y per cent
};

inline constexpr int32_t kMaxAnimIntervals = 4096;
// More cells per side than any picture has pixels are not a sheet anyone made.
inline constexpr int32_t kMaxAnimGrid = 65536;

struct TImageAnimationParams {
  int32_t Columns = 1, Rows = 1, Count = 1;
  std::vector<int32_t> Intervals; // ms per frame; missing frames repeat the last value
  int32_t RepCount = 0;           // 0: forever
  double Offset = 0;              // ms
  bool CountGiven = false;        // AnimCount was above 0 (else the picture may describe itself)

  bool IsSprite() const { return Columns > 1 || Rows > 1; }
  int32_t FrameCount() const;
  // Frame i's duration; 100 ms each when the list gives no usable time at all.
  int32_t Duration(int32_t frame) const;
  // The frame shown at object time x (ms since the slide's start, before Offset).
  int32_t FrameAt(double x) const;
};

// Reads the border keys ("BorderWidth", "BorderColor", "CropRect", "AspectParams" and the
// three switches). Values that cannot be used take their defaults.
TBorderParams ReadBorderParams(const TCommonIniSection &section);
// Reads "AnimColumns", "AnimRows", "AnimCount", "AnimInterval", "AnimRepCount",
// "AnimOffset". Columns, rows and count below 1 are 1.
TImageAnimationParams ReadAnimationParams(const TCommonIniSection &section);
// "100,200" → {100, 200}; unreadable items are skipped, negative ones are 0.
std::vector<int32_t> ParseIntervals(UStringView text);

struct TFloatBox {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  bool operator==(const TFloatBox &) const = default;
};

struct TImageGeometry {
  TFloatBox Source;          // the visible part of the picture (picture pixels, level 0)
  float Border = 0;          // border width in pixels (0 without a border)
  float DrawnWidth = 0, DrawnHeight = 0; // visible size plus the border on both sides
  int32_t Width = 0, Height = 0;         // the object's Size: the drawn size rounded up
};

// The geometry of a plain picture of W × H (no sprite sheet).
TImageGeometry PictureGeometry(int32_t pictureWidth, int32_t pictureHeight, const TBorderParams &border);
// The geometry of a sprite sheet: one cell, no border, crop or cut.
TImageGeometry SpriteGeometry(int32_t pictureWidth, int32_t pictureHeight, const TImageAnimationParams &anim);
// The picture rectangle of a frame's cell.
TFloatBox SpriteCell(int32_t pictureWidth, int32_t pictureHeight, const TImageAnimationParams &anim, int32_t frame);

} // namespace kel
