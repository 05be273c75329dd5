/*
 * Tests the helper that paints paths into a fresh A8R8G8B8 bitmap between BeginPaint and EndPaint.
 * Colour, gradient, transform, clip and pen width are set before painting, and AddPath turns
 * coverage into alpha. Calls made out of order raise assertions with fixed texts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "vector/raster_helper.h"

namespace kel {
namespace {

uint32_t Pixel(const TDirectBitmap &b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.RowAddress(x, y), 4);
  return p;
}

// Runs f and returns the text of the EAssertion it throws, or no error, so the exact message can
// be compared.
std::string ErrorText(const std::function<void()> &f) {
  try {
    f();
  } catch (const EAssertion &e) {
    return e.Text();
  }
  return "no error";
}

TEST(RasterHelper, PaintErrors) {
  TRasterHelper h;
  EXPECT_EQ(ErrorText([&] { h.BeginPaint(0, 10); }), "TRasterHelper.BeginPaint: W or H = 0");
  // A negative size gives the same message as a zero one.
  EXPECT_EQ(ErrorText([&] { h.BeginPaint(10, -1); }), "TRasterHelper.BeginPaint: W or H = 0");
  EXPECT_EQ(ErrorText([&] { h.EndPaint(); }), "No Previous Call of TRasterHelper.BeginPaint");
  EXPECT_EQ(ErrorText([&] { h.AddPath(TPath{}); }), "No Previous Call of TRasterHelper.BeginPaint");
  h.BeginPaint(4, 4);
  // A second BeginPaint fails without closing or replacing the bitmap already open.
  EXPECT_EQ(ErrorText([&] { h.BeginPaint(4, 4); }), "Previous TRasterHelper.BeginPaint not Closed");
  EXPECT_TRUE(h.Painting()); // the open bitmap is left as it was
  EXPECT_TRUE(h.EndPaint());
  EXPECT_FALSE(h.Painting());
}

TEST(RasterHelper, CoverageBecomesAlpha) {
  TRasterHelper h;
  h.SetColor(ColorRGBA(10, 20, 30, 255));
  h.BeginPaint(4, 4);
  TPath p;
  p.AddRect(0.5f, 0.5f, 1.5f, 1.5f); // four pixels of coverage 64
  p.AddRect(2, 2, 4, 4);             // full coverage, drawn as it is
  h.AddPath(p);
  auto b = h.EndPaint();
  ASSERT_EQ(b->PixelFormat(), pf::A8R8G8B8());
  EXPECT_EQ(Pixel(*b, 0, 0), ColorRGBA(10, 20, 30, 63)); // 255 × 64 >> 8
  EXPECT_EQ(Pixel(*b, 1, 1), ColorRGBA(10, 20, 30, 63));
  EXPECT_EQ(Pixel(*b, 3, 3), ColorRGBA(10, 20, 30, 255));
  EXPECT_EQ(Pixel(*b, 3, 0), ColorRGBA(10, 20, 30, 0)); // background: the colour at alpha 0
}

TEST(RasterHelper, TransformBackgroundClipAndGradient) {
  TRasterHelper h;
  h.SetColor(ColorRGBA(255, 0, 0, 255));
  // Scales by 2 in x and y, then shifts by 1 in x, so x becomes 2x + 1.
  h.SetTransform(TTransform3::ScaleTranslate(2, 2, 1, 0));
  // Pixels at x ≥ 4 keep the background, whatever the path covers.
  h.SetClipSize(4, 100);
  h.BeginPaint(8, 2, ColorRGBA(0, 0, 255, 255));
  TPath p;
  p.AddRect(0, 0, 3, 1); // mapped to (1, 0) .. (7, 2), clipped at x = 4
  h.AddPath(p);
  auto b = h.EndPaint();
  EXPECT_EQ(Pixel(*b, 0, 0), ColorRGBA(0, 0, 255, 255));
  EXPECT_EQ(Pixel(*b, 1, 1), ColorRGBA(255, 0, 0, 255));
  EXPECT_EQ(Pixel(*b, 3, 0), ColorRGBA(255, 0, 0, 255));
  EXPECT_EQ(Pixel(*b, 4, 0), ColorRGBA(0, 0, 255, 255));

  h.ResetTransform();
  // INT32_MAX in both directions lifts the clip set above for the gradient paint.
  h.SetClipSize(INT32_MAX, INT32_MAX);
  h.SetGradient(0, 0, ColorRGBA(0, 0, 0, 255), 8, 0, ColorRGBA(255, 255, 255, 255));
  h.BeginPaint(8, 1);
  TPath all;
  all.AddRect(0, 0, 8, 1);
  h.AddPath(all);
  auto g = h.EndPaint();
  int last = -1;
  for (int x = 0; x < 8; ++x) {
    // Only the lowest byte is checked, and it must rise at every step from black at x = 0 towards
    // white at x = 8.
    int v = Pixel(*g, x, 0) & 0xFF;
    EXPECT_GT(v, last);
    last = v;
  }
}

TEST(RasterHelper, PenStrokes) {
  TRasterHelper h;
  h.SetPenWidth(2);
  h.BeginPaint(10, 10);
  TPath line;
  line.MoveTo(1, 5);
  line.LineTo(9, 5);
  h.AddPath(line);
  auto b = h.EndPaint();
  // A 2-wide pen on y = 5 covers y 4 to 6, so rows 4 and 5 are fully opaque. Row 2 stays clear,
  // and so does column 0, which lies before the line starts.
  EXPECT_EQ(Pixel(*b, 5, 4) >> 24, 255u);
  EXPECT_EQ(Pixel(*b, 5, 5) >> 24, 255u);
  EXPECT_EQ(Pixel(*b, 5, 2) >> 24, 0u);
  EXPECT_EQ(Pixel(*b, 0, 5) >> 24, 0u);
}

TEST(RasterHelper, NamedImage) {
  auto bitmap = std::make_unique<TDirectBitmap>(3, 2, pf::A8R8G8B8());
  // Wrapping keeps the bitmap's size and uses the given name as the image's file name.
  TRef<TImage> image = WrapBitmapAsImage(std::move(bitmap), u"Text: x");
  EXPECT_EQ(image->Params().FileName, u"Text: x");
  EXPECT_EQ(image->Width(), 3);
  ASSERT_NE(image->GetMipLevel(0, pf::A8R8G8B8()), nullptr);
}

} // namespace
} // namespace kel
