/*
 * Tests the bitmap classes: clipped and bounds-checked pixel reads, clipped and format-converting
 * Draw with progress callbacks, premultiplied drawing, FillRect in five pixel formats, crop views,
 * the CreateBitmap factory and the colour helpers. Gradient fills a source with known values so
 * each read pixel can be traced back to its coordinates. AssertionText turns an EAssertion into
 * its message, so each failure case is checked by its exact text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "image/sys_bitmap.h"
#include "image_fixtures.h"

namespace kel {
namespace {

using test::PixelAt;

// A bitmap whose pixel (x, y) is B = x, G = y, R = 100, A = 200.
std::unique_ptr<TSysBitmap> Gradient(int w, int h) {
  // Each channel is cast to 8 bits, so coordinates of 256 or more wrap; every gradient here is far
  // smaller than that.
  auto b = CreateSysBitmap(w, h, pf::A8R8G8B8());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = ColorRGBA(100, static_cast<uint8_t>(y), static_cast<uint8_t>(x), 200);
      // The word is copied in host byte order; the checks below expect blue then green as the
      // first two bytes, matching ColorRGB(1, 2, 3) == 0x010203 with blue in the low byte.
      std::memcpy(b->ScanLine(y) + x * 4, &c, 4);
    }
  return b;
}

// Returns the message of a thrown EAssertion, or "no assertion" when f returns normally; any other
// exception escapes and fails the test.
std::string AssertionText(const std::function<void()> &f) {
  try {
    f();
  } catch (const EAssertion &e) {
    return e.Text();
  }
  return "no assertion";
}

TEST(Bitmap, GetPixelsClipsTheCountAndChecksBounds) {
  auto b = Gradient(5, 3);
  uint8_t buf[64] = {};
  EXPECT_EQ(b->GetPixels(buf, sizeof buf, 10, 1, 4, 0), 4); // X = Width − 1, count 10: one pixel
  // Pixel (4, 1) is stored as B = x = 4, G = y = 1.
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 1);
  // Y = 3 equals the height of 3, so the row lies outside the bitmap.
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buf, sizeof buf, 1, 3, 0, 0); }),
            "TSysDirectWrapper.GetPixels (X,Y) out of Bitmap.Size");
  // An offset of 65 lies beyond the 64-byte buffer.
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buf, sizeof buf, 1, 0, 0, 65); }),
            "TSysDirectWrapper.GetPixels - Offset out of Bounds");
  // Five 4-byte pixels need 20 bytes, but the buffer is given as only 8.
  EXPECT_EQ(AssertionText([&] { b->GetPixels(buf, 8, 5, 0, 0, 0); }),
            "TSysDirectWrapper.GetPixels - Not Enought Pixel Buffer Space");
  uint32_t words[4];
  // Reads two pixels starting at (3, 2) into words[1] and words[2]; words[1] is pixel (3, 2), so G
  // = 2 and B = 3.
  b->GetPixels32(words, 4, 2, 2, 3, 1);
  EXPECT_EQ(words[1], ColorRGBA(100, 2, 3, 200));
  // Unlike GetPixels, GetPixels32 does not clip the count: three pixels from x = 3 run past the
  // width of 5.
  EXPECT_EQ(AssertionText([&] { b->GetPixels32(words, 4, 3, 0, 3, 0); }),
            "TSysDirectWrapper.GetPixels32 out of Bitmap.Size");
  // Two words written from offset 3 would need five slots in a four-word buffer.
  EXPECT_EQ(AssertionText([&] { b->GetPixels32(words, 4, 2, 0, 0, 3); }),
            "TSysDirectWrapper.GetPixels32 - Out of Pixel Buffer Bounds");
  // GetPixels8 on this 32-bit bitmap fails with only the generic assertion text.
  EXPECT_EQ(AssertionText([&] { b->GetPixels8(buf, 4, 1, 0, 0, 0); }), "Assertion failure");
  TDirectBitmap d(2, 2, pf::R8G8B8());
  EXPECT_EQ(AssertionText([&] { d.GetPixels(buf, sizeof buf, 1, 0, -1, 0); }),
            "TDirectBitmap.GetPixels (X,Y) out of Bitmap.Size");
}

TEST(Bitmap, DrawClipsBothSidesAndConverts) {
  auto src = Gradient(20, 20);
  for (bool sys : {true, false}) {
    SCOPED_TRACE(sys ? "TSysBitmap" : "TDirectBitmap");
    std::unique_ptr<TBitmap> dst;
    if (sys)
      dst = CreateSysBitmap(30, 30, pf::R8G8B8());
    else
      dst = std::make_unique<TDirectBitmap>(30, 30, pf::R8G8B8());
    dst->FillRect({0, 0, 30, 30}, ColorRGB(1, 1, 1));
    // Source position (−10, −10): only the overlap is copied, the destination moves by 10.
    dst->Draw({0, 0, 20, 20}, *src, {-10, -10});
    // The destination is shifted by 10, so (9, 9) keeps the fill colour.
    EXPECT_EQ(PixelAt(*dst, 9, 9), ColorRGBA(1, 1, 1, 255));
    // Destination (10, 10) takes source (0, 0): R = 100, G = B = 0; alpha reads as 255 because
    // PixelAt fills it in for 3-byte formats.
    EXPECT_EQ(PixelAt(*dst, 10, 10), ColorRGBA(100, 0, 0, 255));
    // Destination (19, 15) maps to source (9, 5), giving G = 5 and B = 9.
    EXPECT_EQ(PixelAt(*dst, 19, 15), ColorRGBA(100, 5, 9, 255));
    // (20, 20) lies outside the destination rectangle, which ends at 20 exclusive.
    EXPECT_EQ(PixelAt(*dst, 20, 20), ColorRGBA(1, 1, 1, 255));
    // Destination off the left edge shifts the source instead.
    dst->Draw({-5, 25, 10, 30}, *src, {0, 0});
    // Destination x = −5 is clipped to 0, which reads source x = 5; destination y = 25 reads
    // source y = 0.
    EXPECT_EQ(PixelAt(*dst, 0, 25), ColorRGBA(100, 0, 5, 255));
    dst->Draw({40, 40, 50, 50}, *src, {0, 0}); // nothing overlaps: nothing happens
  }
}

TEST(Bitmap, DrawReportsProgressAndStops) {
  auto src = Gradient(4, 4);
  auto dst = CreateSysBitmap(4, 4, pf::A8R8G8B8());
  std::vector<float> calls;
  dst->SetProgress([&](float f) {
    calls.push_back(f);
    return false;
  });
  dst->Draw({0, 0, 4, 4}, *src, {0, 0});
  // A false return at the first report stops the copy before any row is written, yet a final 1.0
  // is still reported.
  EXPECT_EQ(calls, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(PixelAt(*dst, 0, 0), 0u); // untouched
  calls.clear();
  dst->SetProgress([&](float f) {
    calls.push_back(f);
    return true;
  });
  dst->Draw({0, 0, 4, 4}, *src, {0, 0});
  // With true returned, there is one report before each of the four rows (0, 0.25, 0.5, 0.75) and
  // a final 1.0.
  EXPECT_EQ(calls, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(Bitmap, DrawPremultipliesIntoTheWorkingFormat) {
  auto src = CreateSysBitmap(3, 1, pf::A8R8G8B8());
  const uint32_t in[3] = {ColorRGBA(255, 255, 255, 0), ColorRGBA(255, 100, 7, 255), ColorRGBA(255, 100, 7, 128)};
  std::memcpy(src->ScanLine(0), in, sizeof in);
  auto dst = CreateSysBitmap(3, 1, pf::A8R8G8B8());
  static_cast<TSysBitmap &>(*dst).Draw({0, 0, 3, 1}, *src, {0, 0}, true);
  // Alpha 0 clears the whole pixel.
  EXPECT_EQ(PixelAt(*dst, 0, 0), 0u);
  EXPECT_EQ(PixelAt(*dst, 1, 0), in[1]);
  // With alpha 128, each channel becomes c × 128 shr 8: 255 → 127, 100 → 50, 7 → 3; alpha stays
  // 128.
  EXPECT_EQ(PixelAt(*dst, 2, 0), ColorRGBA(127, 50, 3, 128));
}

TEST(Bitmap, FillRectWritesTheColourInEachFormat) {
  const uint32_t color = ColorRGBA(0xF0, 0x80, 0x10, 0x40); // R, G, B, A
  struct TCase {
    const char *Format;
    // Y8 differs between the two classes; 16-bit rows are little-endian: R5G6B5 packs 0x1E shl 11
    // | 0x20 shl 5 | 0x02 = 0xF402, stored as 02 F4.
    std::vector<uint8_t> Sys, Direct; // the row bitmap converts; the owning one has its own rules
  } cases[] = {
      {"A8R8G8B8", {0x10, 0x80, 0xF0, 0x40}, {0x10, 0x80, 0xF0, 0x40}},
      {"R8G8B8", {0x10, 0x80, 0xF0}, {0x10, 0x80, 0xF0}},
      {"Y8", {0x40}, {(0x10 + 0x80 + 0xF0) / 3}},
      {"R5G6B5", {0x02, 0xF4}, {0x02, 0xF4}},
      {"X1R5G5B5", {0x02, 0x7A}, {0x02, 0x7A}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Format);
    const TCommonPixelFormat *f = FindPixelFormat(c.Format);
    for (bool sys : {true, false}) {
      std::unique_ptr<TBitmap> b;
      if (sys)
        b = CreateSysBitmap(700, 3, f);
      else
        b = std::make_unique<TDirectBitmap>(700, 3, f);
      // The rectangle is clipped to x 0..700 and covers only row 1.
      b->FillRect({-5, 1, 2000, 2}, color);
      std::vector<uint8_t> row(700 * static_cast<size_t>(f->BytesPerPixel()));
      b->GetPixels(row.data(), static_cast<int64_t>(row.size()), 700, 1, 0, 0);
      for (int x : {0, 511, 699})
        EXPECT_EQ(std::vector<uint8_t>(row.begin() + x * f->BytesPerPixel(), row.begin() + (x + 1) * f->BytesPerPixel()),
                  sys ? c.Sys : c.Direct)
            << (sys ? "sys " : "direct ") << x;
      b->GetPixels(row.data(), static_cast<int64_t>(row.size()), 700, 0, 0, 0);
      // Only the first byte of row 0 is checked here; the full scan below covers every pixel.
      EXPECT_EQ(row[0], 0) << "row 0 is outside the rectangle";
      // Every pixel of a rectangle of several rows, and none beside it.
      const std::vector<uint8_t> zero(static_cast<size_t>(f->BytesPerPixel()), 0);
      // Clearing first makes the pixels beside the fill compare against zero.
      b->FillRect({0, 0, 700, 3}, 0);
      b->FillRect({3, 0, 650, 3}, color);
      for (int32_t y = 0; y < 3; ++y) {
        b->GetPixels(row.data(), static_cast<int64_t>(row.size()), 700, y, 0, 0);
        // ASSERT_EQ stops at the first bad pixel instead of reporting up to 2100 failures.
        for (int x = 0; x < 700; ++x)
          ASSERT_EQ(std::vector<uint8_t>(row.begin() + x * f->BytesPerPixel(), row.begin() + (x + 1) * f->BytesPerPixel()),
                    x >= 3 && x < 650 ? (sys ? c.Sys : c.Direct) : zero)
              << (sys ? "sys " : "direct ") << x << ", " << y;
      }
    }
  }
}

TEST(Bitmap, ViewsAndFactory) {
  auto src = Gradient(10, 8);
  TCropBitmap crop(*src, {6, 5, 20, 20});
  // The 20 × 20 rectangle is clipped to the 10 × 8 source: 10 − 6 = 4 by 8 − 5 = 3.
  EXPECT_EQ(crop.Size(), (TSize{4, 3}));
  EXPECT_EQ(PixelAt(crop, 0, 0), ColorRGBA(100, 5, 6, 200));
  // A rectangle starting at x = 10 on a source of width 10 leaves nothing to view.
  EXPECT_EQ(AssertionText([&] { TCropBitmap empty(*src, {10, 0, 12, 3}); }), "TCropBitmap.Create - Bitmap is Empty");
  EXPECT_EQ(AssertionText([&] { TSysDirectWrapper w(static_cast<TDirectBitmap *>(nullptr)); }),
            "TSysDirectWrapper.Create - Bitmap not Assigned");
  // A list of two scan lines is given for a bitmap of height 3.
  EXPECT_EQ(AssertionText([&] { TSysBitmap bad(2, 3, pf::A8(), TScanLines(2)); }), "Assertion failure");

  struct TFactoryCase {
    TBitmapClass Wanted;
    // The rows show that None, Bitmap and SysBitmap all yield a SysDirectWrapper, and that
    // CropBitmap makes nothing.
    TBitmapClass Made; // None: nothing made
  } cases[] = {
      {TBitmapClass::None, TBitmapClass::SysDirectWrapper},
      {TBitmapClass::Bitmap, TBitmapClass::SysDirectWrapper},
      {TBitmapClass::SysBitmap, TBitmapClass::SysDirectWrapper},
      {TBitmapClass::SysDirectWrapper, TBitmapClass::SysDirectWrapper},
      {TBitmapClass::DirectBitmap, TBitmapClass::DirectBitmap},
      {TBitmapClass::CropBitmap, TBitmapClass::None},
  };
  for (const TFactoryCase &c : cases) {
    auto made = CreateBitmap(10, 8, pf::R8G8B8(), {}, src.get(), c.Wanted);
    if (c.Made == TBitmapClass::None) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->BitmapClass(), c.Made);
    // The made bitmap holds the source's pixels: (7, 6) gives G = 6 and B = 7, and alpha reads as
    // 255 in R8G8B8.
    EXPECT_EQ(PixelAt(*made, 7, 6), ColorRGBA(100, 6, 7, 255));
    auto clone = made->Clone();
    EXPECT_EQ(clone->BitmapClass(), c.Made);
    EXPECT_EQ(PixelAt(*clone, 7, 6), ColorRGBA(100, 6, 7, 255));
  }
}

TEST(Bitmap, ColourFunctions) {
  EXPECT_EQ(ColorRGB(1, 2, 3), 0x010203u);
  EXPECT_EQ(ColorSetAlpha(0x11223344u, 0x99), 0x99223344u);
  EXPECT_EQ(ColorSwapRB(0x11223344u), 0x11443322u);
  // Each channel is averaged and rounded down: FF and 01 give 80, 00 and FF give 7F, 01 and 03
  // give 02.
  EXPECT_EQ(ColorMean(0xFF00FF01u, 0x01FF0003u), 0x807F7F02u);
  EXPECT_EQ(ColorLerp(0x000000FFu, 0x00000000u, 1), 0x000000FFu); // 255 + (1 × −255) / 256 → 255
  // 0 + 128 × 255 / 256 = 127.5, which gives 0x7F.
  EXPECT_EQ(ColorLerp(0x00000000u, 0x000000FFu, 128), 0x0000007Fu);
  EXPECT_TRUE(ColorSame(0x00123456u, 0x00654321u, true));
  EXPECT_FALSE(ColorSame(0x00123456u, 0x00654321u, false));
  // Only the alpha bytes differ, and ColorSameRGB ignores them.
  EXPECT_TRUE(ColorSameRGB(0x10123456u, 0xFF123456u));

  struct TBlend {
    uint32_t D, S, Out;
  } blends[] = {
      {0xFF102030u, 0x00FFFFFFu, 0xFF102030u}, // s = 0
      {0xFF102030u, 0xFFAABBCCu, 0xFFAABBCCu}, // s = 255
      {0x00102030u, 0x80AABBCCu, 0x80AABBCCu}, // d = 0
      // d = 255: c + (s × (S − c)) shr 8
      {0xFF000000u, 0x80FF0000u, 0xFF7F0000u},
      // otherwise: f = 128 + 128 − 64 = 192, g = 341; red: (341 × (128 × 0 + 128 × 255)) shr 16 = 169
      {0x80000000u, 0x80FF0000u, 0xC0A90000u},
  };
  for (const TBlend &b : blends) EXPECT_EQ(BlendOver(b.D, b.S), b.Out) << std::hex << b.D << " " << b.S;
}

} // namespace
} // namespace kel
