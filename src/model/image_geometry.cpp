/*
 * Turns the picture objects' ini keys into parameters and computes what part of a picture shows
 * and at what size. ReadBorderParams and ReadAnimationParams replace unusable values, so the
 * geometry functions can assume finite numbers and a grid of at least 1 × 1. A plain picture is
 * first cut to an aspect ratio, then takes its border, then its crop. A sprite sheet instead shows
 * one grid cell, and FrameAt maps object time to the frame whose cell SpriteCell returns.
 */
#include "model/image_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/text_fields.h"

namespace kel {

namespace {

// NaN and infinities become the default.
float Finite(double v, float def = 0) { return std::isfinite(v) ? static_cast<float>(v) : def; }

} // namespace

TBorderParams ReadBorderParams(const TCommonIniSection &s) {
  TBorderParams b;
  b.EnableBorder = s.ReadBool(u"EnableBorder", false);
  b.EnableCrop = s.ReadBool(u"EnableCrop", false);
  b.EnableAspect = s.ReadBool(u"EnableAspect", false);
  double width = s.ReadFloat(u"BorderWidth", 3.4);
  // A negative or unreadable width cannot draw a border: the default stands in.
  b.BorderWidth = std::isfinite(width) && width >= 0 ? static_cast<float>(std::min(width, 1000.0)) : 3.4f;
  TIniColor c = s.ReadColorAlpha(u"BorderColor", TIniColor{255, 255, 255, 255});
  // Packs the colour as 0xAARRGGBB.
  b.BorderColor = (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  TIniRect rect;
  TIniFloatPoint pair;
  s.ReadRect(u"CropRect", rect, pair, TIniRect{}, TIniFloatPoint{});
  b.CropRect = {Finite(rect.left), Finite(rect.top), Finite(rect.right), Finite(rect.bottom)};
  // A non-finite left or right value becomes -1, which PictureGeometry reads as the four-number
  // crop form.
  b.CropX = {Finite(pair.x, -1), Finite(pair.y, -1)};
  double a[4] = {0, 0, 0, 0};
  // Unless exactly four numbers are read, the params stay zero. PictureGeometry reads zeros as the
  // picture's own ratio, 100 % zoom and no offset.
  if (s.ReadFloatList(u"AspectParams", a, 4) == 4)
    b.AspectParams = {Finite(a[0]), Finite(a[1]), Finite(a[2]), Finite(a[3])};
  return b;
}

std::vector<int32_t> ParseIntervals(UStringView text) {
  std::vector<int32_t> out;
  for (UStringView item : SplitAt(text, u",")) {
    // Items beyond kMaxAnimIntervals are ignored.
    if (out.size() >= static_cast<size_t>(kMaxAnimIntervals)) break;
    while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
    int32_t v = 0;
    // Blank items and items ParseInteger rejects are skipped. For example, "100, -5, , 200" gives
    // {100, 0, 200}.
    if (!item.empty() && iniparse::ParseInteger(item, v)) out.push_back(std::max(v, 0));
  }
  return out;
}

TImageAnimationParams ReadAnimationParams(const TCommonIniSection &s) {
  TImageAnimationParams a;
  // A grid of no columns or rows has no cells: such a sheet is one plain picture.
  a.Columns = std::clamp(s.ReadInteger(u"AnimColumns", 1), 1, kMaxAnimGrid);
  a.Rows = std::clamp(s.ReadInteger(u"AnimRows", 1), 1, kMaxAnimGrid);
  // A negative repeat count becomes 0, which means forever.
  a.RepCount = std::max(s.ReadInteger(u"AnimRepCount", 0), 0);
  a.Offset = s.ReadFloat(u"AnimOffset", 0);
  if (!std::isfinite(a.Offset)) a.Offset = 0;
  int32_t count = s.ReadInteger(u"AnimCount", 0);
  a.CountGiven = count > 0;
  a.Count = std::max(count, 1);
  a.Intervals = ParseIntervals(s.ReadString(u"AnimInterval"));
  return a;
}

// The cell count is computed in 64 bits, since 65536 × 65536 would overflow 32. For example, 4
// columns, 3 rows and Count 20 give 12 frames.
int32_t TImageAnimationParams::FrameCount() const {
  int64_t cells = int64_t{std::max(Columns, 1)} * std::max(Rows, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(Count, cells), 1, INT32_MAX));
}

namespace {
// Frame i's duration given whether the list has any time at all.
int32_t DurationOf(const std::vector<int32_t> &intervals, bool anyTime, int32_t frame) {
  // No interval at all, or only zeros, would never advance (or spin): 100 ms per frame.
  if (!anyTime) return 100;
  // anyTime guarantees a non-empty list here. Frames past its end take the last value: with {100,
  // 200}, frame 5 lasts 200.
  size_t i = std::min(static_cast<size_t>(std::max(frame, 0)), intervals.size() - 1);
  return intervals[i];
}
bool AnyTime(const std::vector<int32_t> &intervals) {
  return std::any_of(intervals.begin(), intervals.end(), [](int32_t v) { return v > 0; });
}
} // namespace

int32_t TImageAnimationParams::Duration(int32_t frame) const { return DurationOf(Intervals, AnyTime(Intervals), frame); }

int32_t TImageAnimationParams::FrameAt(double x) const {
  const int32_t n = FrameCount();
  x -= Offset;
  // Times before Offset, and NaN, show frame 0.
  if (n <= 1 || !(x > 0)) return 0;
  const bool anyTime = AnyTime(Intervals);
  auto duration = [&](int32_t f) { return DurationOf(Intervals, anyTime, f); };
  // Frames past the listed intervals all last as long as the last one: the walk covers the
  // listed ones and counts the rest, so a sheet of a million frames costs no more.
  const int32_t listed = std::min<int32_t>(n, static_cast<int32_t>(std::max<size_t>(Intervals.size(), 1)));
  // listed is at least 1, even for an empty list.
  const double tail = duration(n - 1);
  double head = 0;
  for (int32_t f = 0; f < listed; ++f) head += duration(f);
  // With {100, 200} and 4 frames, total = 100 + 200 + 200·2 = 700.
  const double total = head + tail * (n - listed);
  if (!(total > 0) || !std::isfinite(total)) return 0;
  const double passes = std::floor(x / total);
  // After RepCount full passes the last frame stays. With RepCount 2 and a total of 700, x = 1400
  // gives frame 3.
  if (RepCount > 0 && passes >= RepCount) return n - 1;
  const double within = x - passes * total;
  double sum = 0;
  for (int32_t f = 0; f < listed; ++f) {
    sum += duration(f);
    // At x = 850, within is 150. The sum first exceeds it at 300, so the result is frame 1.
    if (sum > within) return f;
  }
  if (!(tail > 0)) return n - 1;
  // At x = 550 the listed frames end at 300, and floor(250/200) = 1 gives frame 3.
  const double rest = std::floor((within - sum) / tail);
  return static_cast<int32_t>(std::min<double>(listed + rest, n - 1));
}

TImageGeometry PictureGeometry(int32_t W, int32_t H, const TBorderParams &b) {
  TImageGeometry g;
  if (W <= 0 || H <= 0) return g;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  TFloatBox area{0, 0, fw, fh};
  if (b.EnableAspect) {
    const float r = fw / fh;
    float a = b.AspectParams[0];
    // For example, a square ratio on 800 × 600 gives 600 × 600. At zoom 50 that is 300 × 300, and
    // an x offset of 100 puts its left edge at 250 + 250 = 500, flush right.
    if (!(a > 0.001f)) a = r;
    float w = fw, h = fh;
    if (a > r)
      h = fw / a;
    else
      w = a * fh;
    float z = b.AspectParams[1];
    if (!(z >= 0.001f && z <= 100)) z = 100;
    w = w * z / 100;
    h = h * z / 100;
    float ox = b.AspectParams[2], oy = b.AspectParams[3];
    if (!(ox >= -100 && ox <= 100)) ox = 0;
    if (!(oy >= -100 && oy <= 100)) oy = 0;
    const float left = (fw - w) / 2 + ox / 100 * (fw - w) / 2;
    const float top = (fh - h) / 2 + oy / 100 * (fh - h) / 2;
    area = {left, top, left + w, top + h};
  }
  const float visW = area.Width(), visH = area.Height();
  // The border is measured on the visible height: 3.4 % of 600 is 20.4 pixels.
  g.Border = b.EnableBorder ? b.BorderWidth / 100 * visH : 0;
  if (b.EnableCrop) {
    area.Top += b.CropRect[1] / 100 * visH;
    area.Bottom -= b.CropRect[3] / 100 * visH;
    // The two-number form crops left and right by per cent of the width. The four-number form
    // measures all four edges on the height.
    if (b.CropX[0] >= 0 && b.CropX[1] >= 0) {
      area.Left += b.CropX[0] / 100 * visW;
      area.Right -= b.CropX[1] / 100 * visW;
    } else {
      area.Left += b.CropRect[0] / 100 * visH;
      area.Right -= b.CropRect[2] / 100 * visH;
    }
  }
  area = {std::max(area.Left, 0.0f), std::max(area.Top, 0.0f), std::min(area.Right, fw), std::min(area.Bottom, fh)};
  // Nothing left (a crop larger than the picture, inverted edges): the whole picture.
  if (!(area.Width() > 0 && area.Height() > 0)) area = {0, 0, fw, fh};
  g.Source = area;
  g.DrawnWidth = area.Width() + 2 * g.Border;
  g.DrawnHeight = area.Height() + 2 * g.Border;
  // An 800-wide source with a 20.4 border draws 840.8 wide, so Width is 841.
  g.Width = static_cast<int32_t>(std::ceil(g.DrawnWidth));
  g.Height = static_cast<int32_t>(std::ceil(g.DrawnHeight));
  return g;
}

TImageGeometry SpriteGeometry(int32_t W, int32_t H, const TImageAnimationParams &anim) {
  TImageGeometry g;
  if (W <= 0 || H <= 0) return g;
  // The size is one cell rounded to the nearest pixel: 1000 / 3 columns gives 333. Source is frame
  // 0's exact cell.
  g.Source = SpriteCell(W, H, anim, 0);
  g.Width = static_cast<int32_t>(std::lrint(static_cast<double>(W) / std::max(anim.Columns, 1)));
  g.Height = static_cast<int32_t>(std::lrint(static_cast<double>(H) / std::max(anim.Rows, 1)));
  g.DrawnWidth = static_cast<float>(g.Width);
  g.DrawnHeight = static_cast<float>(g.Height);
  return g;
}

TFloatBox SpriteCell(int32_t W, int32_t H, const TImageAnimationParams &anim, int32_t frame) {
  const int32_t cols = std::max(anim.Columns, 1), rows = std::max(anim.Rows, 1);
  const float cw = static_cast<float>(W) / cols, ch = static_cast<float>(H) / rows;
  // Frames are clamped into range and laid out row by row. With 4 columns, frame 5 is row 1,
  // column 1.
  frame = std::clamp(frame, 0, anim.FrameCount() - 1);
  const int32_t row = frame / cols, col = frame % cols;
  return {col * cw, row * ch, (col + 1) * cw, (row + 1) * ch};
}

} // namespace kel
