#include <gtest/gtest.h>

#include <cmath>

#include "core/exceptions.h"
#include "ui/bmp_cache.h"
#include "ui/custom_nav_bar.h"
#include "ui/nav_blend.h"
#include "ui/nine_patch.h"
#include "nav_fixtures.h"

namespace kel {
namespace {

using test::PixelAt;
using test::Solid;

// The table blend computed the long way, for comparison.
uint32_t Reference(uint32_t d, uint32_t s) {
  const int sa = s >> 24, da = d >> 24;
  if (sa == 0) return d;
  if (sa == 255 || da == 0) return s;
  const int f = 255 - (255 - sa) * (255 - da) / 255;
  const int k = da * (255 - sa) / 255;
  int64_t r = std::lrint(1048576.0 / f);
  if (r == 4112) r = 4113;
  uint32_t out = uint32_t(f) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const int64_t c = ((k * int64_t((d >> shift) & 255) + sa * int64_t((s >> shift) & 255)) * r) >> 20;
    out |= uint32_t(std::min<int64_t>(c, 255)) << shift;
  }
  return out;
}

TEST(NavBlend, TableBlendPixels) {
  struct Case {
    uint32_t d, s;
  } cases[] = {
      {0xFF123456u, 0x00FFFFFFu}, // a transparent source leaves the pixel
      {0xFF123456u, 0xFF654321u}, // an opaque one replaces it
      {0x00123456u, 0x80654321u}, // so does any source over nothing
      {0xFF000000u, 0x80FFFFFFu},
      {0x80FF0000u, 0x8000FF00u},
      {0x40102030u, 0xC0405060u},
      {0xFFFFFFFFu, 0x01FFFFFFu},
  };
  for (const Case &c : cases) EXPECT_EQ(TableBlendPixel(c.d, c.s), Reference(c.d, c.s)) << std::hex << c.d << " " << c.s;
  // White over opaque white stays white: 2^20 / 255 is taken as 4113, not 4112.
  EXPECT_EQ(TableBlendPixel(0xFFFFFFFFu, 0x01FFFFFFu), 0xFFFFFFFFu);
  for (uint32_t d = 0; d < 256; d += 15)
    for (uint32_t s = 1; s < 256; s += 17)
      ASSERT_EQ(TableBlendPixel((d << 24) | 0x336699u, (s << 24) | 0xCC9933u),
                Reference((d << 24) | 0x336699u, (s << 24) | 0xCC9933u));
}

TEST(NavBlend, ClippedBlendsAndTiles) {
  auto dest = Solid(8, 4, 0xFF000000u);
  auto src = test::Stripes(2, 4, {test::kRed, test::kGreen});
  // Partly outside on every side: only the overlap changes.
  TableBlend(*dest, {-1, -2}, *src, {0, 0, 4, 4});
  EXPECT_EQ(PixelAt(*dest, 0, 0), test::kRed);
  EXPECT_EQ(PixelAt(*dest, 1, 1), test::kGreen);
  EXPECT_EQ(PixelAt(*dest, 1, 2), 0xFF000000u);
  EXPECT_EQ(PixelAt(*dest, 3, 0), 0xFF000000u);
  // Limited to a clip rectangle.
  TableBlend(*dest, {4, 0}, *src, {0, 0, 4, 4}, {5, 0, 6, 4});
  EXPECT_EQ(PixelAt(*dest, 4, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(*dest, 5, 0), test::kRed);
  EXPECT_EQ(PixelAt(*dest, 6, 0), 0xFF000000u);
  // Tiles repeat from the area's corner; a source without pixels fills nothing (and ends).
  auto tiles = Solid(8, 4, 0);
  TileCopy(*tiles, {1, 0, 8, 4}, *src, {1, 0, 4, 4}, {0, 0, 8, 4});
  std::vector<uint32_t> row;
  for (int x = 0; x < 8; ++x) row.push_back(PixelAt(*tiles, x, 0));
  EXPECT_EQ(row, (std::vector<uint32_t>{0, test::kRed, test::kGreen, test::kGreen, test::kRed, test::kGreen,
                                        test::kGreen, test::kRed}));
  auto untouched = Solid(8, 4, 0x12345678u);
  TileCopy(*untouched, {0, 0, 8, 4}, *src, {2, 0, 2, 4}, {0, 0, 8, 4});
  TileCopy(*untouched, {0, 0, 8, 4}, *src, {9, 0, 12, 4}, {0, 0, 8, 4});
  TileCopy(*untouched, {0, 0, 8, 4}, *src, {3, 3, 1, 1}, {0, 0, 8, 4});
  EXPECT_EQ(PixelAt(*untouched, 3, 2), 0x12345678u);
}

TEST(NinePatch, SplitKeepsMarginsOrMeetsInTheMiddle) {
  struct Case {
    int32_t lo, hi, a, b, first, second;
  } cases[] = {
      {0, 10, 2, 3, 2, 7},
      {5, 15, 0, 0, 5, 15},
      {0, 10, 6, 6, 5, 5},   // crossing: both the middle
      {0, 10, 12, 0, 10, 10}, // the middle clamped to the range
      {0, 0, 2, 2, 0, 0},
      {0, 3, 2, 2, 1, 1},
  };
  for (const Case &c : cases) {
    int32_t f = -1, s = -1;
    TNinePatch::Split(c.lo, c.hi, c.a, c.b, f, s);
    EXPECT_EQ(f, c.first) << c.lo << " " << c.hi << " " << c.a << " " << c.b;
    EXPECT_EQ(s, c.second) << c.lo << " " << c.hi << " " << c.a << " " << c.b;
  }
}

TEST(NinePatch, CornersStayEdgesStretch) {
  // 6 × 6: 2-pixel corners in four colours, the rest grey.
  auto p = Solid(6, 6, test::kGrey);
  p->FillRect({0, 0, 2, 2}, test::kRed);
  p->FillRect({4, 0, 6, 2}, test::kGreen);
  p->FillRect({0, 4, 2, 6}, test::kBlue);
  p->FillRect({4, 4, 6, 6}, test::kWhite);
  TNinePatch patch(*p, {0, 0, 6, 6}, 2, 2, 2, 2);
  EXPECT_TRUE(patch.OneColorCentre());
  auto dest = Solid(20, 12, 0);
  patch.Draw(*dest, {3, 2, 17, 12});
  EXPECT_EQ(PixelAt(*dest, 3, 2), test::kRed);
  EXPECT_EQ(PixelAt(*dest, 4, 3), test::kRed);
  EXPECT_EQ(PixelAt(*dest, 16, 2), test::kGreen);
  EXPECT_EQ(PixelAt(*dest, 3, 11), test::kBlue);
  EXPECT_EQ(PixelAt(*dest, 16, 11), test::kWhite);
  EXPECT_EQ(PixelAt(*dest, 10, 7), test::kGrey);
  EXPECT_EQ(PixelAt(*dest, 2, 2), 0u);  // outside the rectangle
  EXPECT_EQ(PixelAt(*dest, 17, 7), 0u);
  // A rectangle smaller than the margins, or of no size, or far away: no fault.
  patch.Draw(*dest, {0, 0, 3, 1});
  patch.Draw(*dest, {5, 5, 5, 9});
  patch.Draw(*dest, {-100000, -100000, -99990, -99990});
  EXPECT_EQ(PixelAt(*dest, 3, 2), test::kRed);
  TNinePatch none(*p, {7, 7, 9, 9}, 0, 0, 0, 0);
  EXPECT_TRUE(none.Empty());
}

// A patch drawn partly off the picture leaves the same pixels on it as when drawn on a
// larger picture that holds the whole rectangle, cropped: with a centre of one colour and
// with a stretched, half-transparent one, for rectangles over each edge and corner.
TEST(NinePatch, PartlyOffThePictureIsTheCropOfTheWholeDrawing) {
  auto one = Solid(6, 6, test::kGrey);
  one->FillRect({0, 0, 2, 2}, test::kRed);
  one->FillRect({4, 4, 6, 6}, test::kBlue);
  auto stretched = Solid(9, 7, 0);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x)
      stretched->FillRect({x, y, x + 1, y + 1}, (x % 3 ? 0xFF000000u : 0x80000000u) | static_cast<uint32_t>(x * 0x1C0000 + y * 0x2400 + 0x40));
  const TNinePatch patches[] = {TNinePatch(*one, {0, 0, 6, 6}, 2, 2, 2, 2), TNinePatch(*stretched, {0, 0, 9, 7}, 2, 1, 2, 1)};
  const TRect rects[] = {{-30, -4, 12, 9}, {15, 3, 70, 40}, {-8, 6, 25, 300}, {-50, -50, 80, 80}, {4, -20, 9, 2}};
  const int32_t margin = 100;
  for (const TNinePatch &patch : patches)
    for (const TRect &r : rects) {
      SCOPED_TRACE(r.Left);
      auto dest = Solid(20, 12, 0x40102030u);
      patch.Draw(*dest, r);
      auto whole = Solid(20 + 2 * margin, 12 + 2 * margin, 0x40102030u);
      patch.Draw(*whole, {r.Left + margin, r.Top + margin, r.Right + margin, r.Bottom + margin});
      for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(*dest, x, y), PixelAt(*whole, x + margin, y + margin)) << x << "," << y;
    }
}

TEST(BmpCache, LoadsOnceAndMakesGreyCopiesOnce) {
  test::TPictureShelf shelf;
  shelf.pictures[u"Pic.png"] = test::Stripes(2, 2, {0xFF306090u, 0x80FF0000u});
  TBmpCache cache(shelf.Loader());
  const TSysBitmap *a = cache.Get(u"Pic.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.Get(u"pic.PNG"), a); // names without regard to case
  EXPECT_EQ(cache.Get(u"missing.png"), nullptr);
  EXPECT_EQ(cache.Get(u"MISSING.png"), nullptr);
  EXPECT_EQ(cache.Loads(), 2);
  TNavImage plain = cache.Use(u"pic.png", {1, 0, 3, 2});
  EXPECT_EQ(plain.Picture, a);
  EXPECT_EQ(plain.Source, (TRect{1, 0, 3, 2}));
  TNavImage grey = cache.Use(u"pic.png", {1, 0, 3, 2}, true);
  ASSERT_NE(grey.Picture, nullptr);
  EXPECT_EQ(grey.Source, (TRect{0, 0, 2, 2}));
  EXPECT_EQ(PixelAt(*grey.Picture, 0, 0), 0xFF606060u); // (0x30 + 0x60 + 0x90) / 3
  EXPECT_EQ(PixelAt(*grey.Picture, 1, 0), 0x80555555u);
  TNavImage disabled = cache.Use(u"pic.png", {1, 0, 3, 2}, true, true);
  EXPECT_EQ(PixelAt(*disabled.Picture, 1, 0), 0x20555555u); // alpha divided by 4
  EXPECT_EQ(cache.Use(u"PIC.png", {1, 0, 3, 2}, true).Picture, grey.Picture); // made once
  // Rectangles whose numbers run together the same are different copies.
  EXPECT_NE(cache.Use(u"pic.png", {1, 1, 2, 3}, true).Picture, cache.Use(u"pic.png", {11, 2, 3, 3}, true).Picture);
  EXPECT_EQ(cache.Loads(), 2);
}

TEST(NavSkin, FourValueFields) {
  struct Case {
    const char16_t *text;
    TRect rect;
  } cases[] = {
      {u"0,0,20,20", {0, 0, 20, 20}},
      {u" 5 , 6 ,7, 8", {5, 6, 12, 14}},
      {u"1,2,x,4", {1, 2, 1, 6}},
      {u"1,2,-3,4", {1, 2, 1, 6}}, // no negative sizes
      {u"\"1,2\",3,4,5", {0, 3, 4, 8}},
  };
  for (const Case &c : cases) EXPECT_EQ(ReadBounds(c.text), c.rect) << ToUtf8(c.text);
  for (const char16_t *bad : {u"1,2,3", u"", u"1,2,3,4,5"}) {
    try {
      ReadBounds(bad);
      ADD_FAILURE() << ToUtf8(bad);
    } catch (const EAssertion &e) {
      EXPECT_EQ(std::string(e.Text()).rfind("Bounds should contains 4 values. For example: "
                                            "BtnTextureNormalBounds=0,0,20,20. But KEL found only ", 0), 0u);
    }
  }
}

} // namespace
} // namespace kel
