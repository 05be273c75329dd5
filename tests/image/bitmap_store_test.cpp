#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/exceptions.h"
#include "image/bitmap_store.h"
#include "image/resample.h"
#include "image/sys_bitmap_store.h"
#include "image/sys_bitmap_utils.h"
#include "image_fixtures.h"

namespace kel {
namespace {

using test::PixelAt;

// A store that counts how often each level is produced by the loader.
class TCountingStore : public TSysBitmapStore {
public:
  TCountingStore(TSize size, const TGetPostHook &hook = {}, int directLevels = 1)
      : TSysBitmapStore(u"counting", hook, pf::R8G8B8(), size), fDirect(directLevels), fSize(size) {}
  int Loads[8] = {};

protected:
  TProducedLevel LoadLevel(int level) override {
    if (level >= fDirect) return {};
    ++Loads[level];
    TSize s = MipLevelSize(fSize, level); // as decoded, before any orientation
    auto b = CreateSysBitmap(s, pf::R8G8B8());
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x) {
        uint8_t *p = b->ScanLine(y) + x * 3;
        p[0] = static_cast<uint8_t>(x * 10 + level);
        p[1] = static_cast<uint8_t>(y * 10);
        p[2] = 7;
      }
    return {b.release(), level, true};
  }

private:
  int fDirect;
  TSize fSize;
};

TEST(BitmapStore, LevelsAreProducedOnceAndCached) {
  auto store = MakeRef<TCountingStore>(TSize{40, 30});
  TBitmap *level2 = store->GetMipLevel(2);
  EXPECT_EQ(level2->Size(), (TSize{10, 8}));
  EXPECT_EQ(store->CachedCount(1), 1u) << "level 1 is built on the way";
  EXPECT_EQ(store->CachedCount(2), 1u);
  EXPECT_EQ(store->GetMipLevel(2), level2);
  EXPECT_EQ(store->Loads[0], 1);

  // Level 0 asked as "A8R8G8B8" twice and "R8G8B8": the decoded bitmap already is
  // "R8G8B8", so one copy is added.
  TBitmap *argb = store->GetMipLevel(0, pf::A8R8G8B8());
  EXPECT_EQ(store->GetMipLevel(0, pf::A8R8G8B8()), argb);
  TBitmap *rgb = store->GetMipLevel(0, pf::R8G8B8());
  EXPECT_EQ(argb->PixelFormat(), pf::A8R8G8B8());
  EXPECT_EQ(PixelAt(*argb, 3, 2), PixelAt(*rgb, 3, 2));
  EXPECT_EQ(store->CachedCount(0), 2u);
  TBitmap *direct = store->GetMipLevel(0, pf::R8G8B8(), TBitmapClass::DirectBitmap);
  EXPECT_EQ(direct->BitmapClass(), TBitmapClass::DirectBitmap);
  EXPECT_EQ(store->CachedCount(0), 3u);
  EXPECT_EQ(store->Loads[0], 1);

  auto tiny = MakeRef<TCountingStore>(TSize{1, 1});
  EXPECT_EQ(tiny->GetMipLevel(3)->Size(), (TSize{1, 1}));

  try {
    store->GetMipLevel(-1);
    FAIL();
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "TSysBitmapStore.GetMipLevel - Index<0");
  }
}

TEST(BitmapStore, ConcurrentRequestsProduceALevelOnce) {
  auto store = MakeRef<TCountingStore>(TSize{300, 200});
  std::vector<std::thread> threads;
  std::vector<TBitmap *> got(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { got[static_cast<size_t>(i)] = store->GetMipLevel(3, pf::A8R8G8B8()); });
  for (auto &t : threads) t.join();
  for (TBitmap *b : got) EXPECT_EQ(b, got[0]);
  EXPECT_EQ(store->Loads[0], 1);
  EXPECT_EQ(store->CachedCount(3), 2u) << "the halved level and its one copy";
}

TEST(BitmapStore, ImagesShareTheirStore) {
  auto store = MakeRef<TCountingStore>(TSize{8, 8});
  TRef<TImage> a = MakeRef<TImage>(store);
  TRef<TImage> b = a->Clone();
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(store->RefCount(), 3);
  EXPECT_EQ(a->Width(), 8);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(store->RefCount(), 1);
}

TEST(MipLevel, ForDisplayedSize) {
  struct TCase {
    TSize Full, Shown;
    int Level;
  } cases[] = {
      {{1000, 750}, {400, 300}, 1}, {{800, 600}, {400, 300}, 0}, {{100, 100}, {100, 100}, 0},
      {{100, 100}, {49, 49}, 1},    {{100, 100}, {50, 50}, 0},   {{1, 1}, {1, 1}, 0},
      {{4000, 3000}, {1, 1}, 11},   {{100, 10}, {10, 10}, 0},    {{6000, 4000}, {1920, 1080}, 1},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(MipLevelForSize(c.Full, c.Shown), c.Level) << c.Full.Width << "x" << c.Full.Height << " at "
                                                         << c.Shown.Width << "x" << c.Shown.Height;
  EXPECT_THROW(MipLevelForSize({0, 5}, {1, 1}), EAssertion);
}

// The halving filter written out the slow way.
uint8_t ReferenceHalf(const TSysBitmap &s, int x, int y, int k) {
  static const int w[3] = {1, 2, 1};
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int sx = std::clamp(2 * x + dx, 0, s.Width() - 1), sy = std::clamp(2 * y + dy, 0, s.Height() - 1);
      sum += w[dx + 1] * w[dy + 1] * s.ScanLine(sy)[sx * s.BytesPerPixel() + k];
    }
  return static_cast<uint8_t>(sum / 16);
}

TEST(HalvingFilter, MatchesTheKernelEverywhere) {
  for (const TCommonPixelFormat *f : {pf::R8G8B8(), pf::A8R8G8B8()})
    for (TSize size : {TSize{1, 1}, TSize{2, 3}, TSize{7, 5}, TSize{64, 33}, TSize{131, 9}, TSize{12, 2}}) {
      auto src = CreateSysBitmap(size, f);
      uint32_t seed = 12345;
      for (int y = 0; y < size.Height; ++y)
        for (int i = 0; i < size.Width * f->BytesPerPixel(); ++i) {
          seed = seed * 1103515245 + 12345;
          src->ScanLine(y)[i] = static_cast<uint8_t>(seed >> 16);
        }
      auto dst = CreateSysBitmap((size.Width + 1) / 2, (size.Height + 1) / 2, f);
      HalveBitmap(*src, *dst);
      for (int y = 0; y < dst->Height(); ++y)
        for (int x = 0; x < dst->Width(); ++x)
          for (int k = 0; k < f->BytesPerPixel(); ++k)
            ASSERT_EQ(dst->ScanLine(y)[x * f->BytesPerPixel() + k], ReferenceHalf(*src, x, y, k))
                << f->Name() << " " << size.Width << "x" << size.Height << " at " << x << "," << y << "," << k;
    }
}

TEST(Orientation, HooksRotateEveryDeliveredLevel) {
  // A 4 × 2 picture: orientation 6 gives 2 × 4 with the former bottom-left pixel on top.
  auto src = std::make_unique<TDirectBitmap>(4, 2, pf::R8G8B8());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src->RowAddress(x, y)[0] = static_cast<uint8_t>(y * 4 + x);
  struct TCase {
    int Code;
    TSize Size;
    std::vector<uint8_t> Blue; // row order
  } cases[] = {
      {3, {4, 2}, {7, 6, 5, 4, 3, 2, 1, 0}},
      {6, {2, 4}, {4, 0, 5, 1, 6, 2, 7, 3}},
      {8, {2, 4}, {3, 7, 2, 6, 1, 5, 0, 4}},
      {1, {4, 2}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Code);
    auto copy = std::make_unique<TDirectBitmap>(4, 2, pf::R8G8B8());
    copy->Draw({0, 0, 4, 2}, *src, {0, 0});
    auto store = MakeRef<TWrapperBitmapStore>(u"x", OrientationQuery(c.Code), std::move(copy));
    EXPECT_EQ(store->Params().Size, c.Size);
    TBitmap *level0 = store->GetMipLevel(0);
    ASSERT_EQ(level0->Size(), c.Size);
    std::vector<uint8_t> blue;
    for (int y = 0; y < c.Size.Height; ++y)
      for (int x = 0; x < c.Size.Width; ++x) blue.push_back(static_cast<uint8_t>(PixelAt(*level0, x, y)));
    EXPECT_EQ(blue, c.Blue);
  }
  // A loader that delivers levels 0–2 itself: each is rotated, and so the halved ones.
  auto store = MakeRef<TCountingStore>(TSize{40, 20}, OrientationQuery(6), 3);
  EXPECT_EQ(store->Params().Size, (TSize{20, 40}));
  for (int level = 0; level < 5; ++level) {
    TBitmap *b = store->GetMipLevel(level);
    EXPECT_EQ(b->Size(), MipLevelSize({20, 40}, level)) << level;
  }
  // Level 1 delivered at 20 × 10 and rotated: its top-left came from the bottom-left.
  TBitmap *l1 = store->GetMipLevel(1);
  EXPECT_EQ(PixelAt(*l1, 0, 0), ColorRGBA(7, 90, 1, 255));
}

TEST(Resample, KernelsOutputAndLimits) {
  auto flat = CreateSysBitmap(16, 12, pf::Y8());
  flat->FillRect({0, 0, 16, 12}, ColorRGBA(0, 0, 0, 200)); // the converter puts alpha into Y
  EXPECT_EQ(PixelAt(*flat, 3, 3) & 0xFF, 200u);
  // Weights are not renormalised, so only a kernel whose taps sum to 1 keeps a flat picture
  // flat; triangle at scale 1 does exactly that.
  auto same = CreateSysBitmap(16, 12, pf::Y8());
  Resample(*flat, *same, FindResampleFilter("Triangle")->Kernel, {}, 1.0, 1.0);
  EXPECT_EQ(PixelAt(*same, 5, 5) & 0xFF, 200u);
  // An output curve maps the result.
  std::vector<uint8_t> curve(4096);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<uint8_t>(255 - i / 16);
  Resample(*flat, *same, FindResampleFilter("Triangle")->Kernel, curve, 1.0, 1.0);
  // 200 → round(200 × 256.96078) = 51392 → curve index round(51392 × 4095 / 65535) = 3211.
  EXPECT_EQ(PixelAt(*same, 5, 5) & 0xFF, 255u - 3211u / 16u);
  // Every kernel: downscaling and upscaling stay inside the picture and near the level.
  for (const TResampleFilter &f : ResampleFilters()) {
    SCOPED_TRACE(f.Name);
    auto small = CreateSysBitmap(5, 4, pf::Y8());
    Resample(*flat, *small, f.Kernel, {}, 0.3, f.Support);
    EXPECT_NEAR(static_cast<int>(PixelAt(*small, 2, 2) & 0xFF), 200, 40);
    // A 2-pixel source with a wide kernel mirrors far outside: indices must stay inside.
    auto narrow = CreateSysBitmap(2, 2, pf::Y8());
    narrow->FillRect({0, 0, 2, 2}, 0xFF000000u);
    auto big = CreateSysBitmap(9, 9, pf::Y8());
    Resample(*narrow, *big, f.Kernel, {}, 4.0, f.Support);
    Resample(*narrow, *big, f.Kernel, {}, 0.1, f.Support);
  }
  EXPECT_EQ(FindResampleFilter("Gauss"), nullptr);
  auto line = CreateSysBitmap(1, 10, pf::Y8());
  try {
    Resample(*line, *same, FindResampleFilter("Box")->Kernel, {}, 1.0, 0.5);
    FAIL();
  } catch (const EResampleError &e) {
    EXPECT_STREQ(e.what(), "Source bitmap too small");
  }
  int rows = 0;
  Resample(*flat, *same, FindResampleFilter("Box")->Kernel, {}, 1.0, 0.5, [&] { return ++rows < 3; });
  EXPECT_EQ(rows, 3);
}

// A picture of repeated and many different colours (more than 256, with every alpha)
// adjusted at once gives each pixel what it gets when adjusted alone; pixels outside the
// rectangle keep theirs.
TEST(PixelOps, HslOfAPictureIsHslOfEachPixel) {
  const int w = 40, h = 30;
  auto picture = CreateSysBitmap(w, h, pf::A8R8G8B8());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t k = static_cast<uint32_t>(x < 8 ? y % 3 : x * 37 + y * 1013);
      picture->FillRect({x, y, x + 1, y + 1}, ColorRGBA(k * 53 % 256, k * 101 % 256, k * 7 % 256, (x + y) * 9 % 256));
    }
  const struct {
    int hue, saturation, lightness;
  } cases[] = {{30, 0, 0}, {-200, 40, -10}, {0, -100, 25}, {359, 100, 100}};
  const TRect rect{3, 2, 37, 29};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hue);
    auto adjusted = CreateSysBitmap(w, h, pf::A8R8G8B8());
    adjusted->Draw({0, 0, w, h}, *picture, {0, 0});
    AdjustHSL(*adjusted, rect, c.hue, c.saturation, c.lightness);
    auto one = CreateSysBitmap(1, 1, pf::A8R8G8B8());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        one->Draw({0, 0, 1, 1}, *picture, {x, y});
        const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
        if (inside) AdjustHSL(*one, {0, 0, 1, 1}, c.hue, c.saturation, c.lightness);
        ASSERT_EQ(PixelAt(*adjusted, x, y), PixelAt(*one, 0, 0)) << x << "," << y;
      }
  }
}

// Stretching into a rectangle partly off the picture gives the picture the pixels it gets
// from stretching into a larger picture that holds the whole rectangle.
TEST(PixelOps, StretchPartlyOffThePictureIsTheCrop) {
  auto source = CreateSysBitmap(7, 5, pf::A8R8G8B8());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) source->FillRect({x, y, x + 1, y + 1}, ColorRGBA(x * 40, y * 60, 200 - x * y * 5, 255 - x * 30));
  const TRect rects[] = {{-13, -2, 9, 8}, {5, 4, 40, 30}, {-100, 3, 200, 4}, {2, -70, 3, 90}, {11, 0, 20, 6}};
  const int32_t margin = 200;
  for (const TRect &r : rects) {
    SCOPED_TRACE(r.Left);
    auto dest = CreateSysBitmap(10, 6, pf::A8R8G8B8());
    dest->FillRect({0, 0, 10, 6}, 0x12345678u);
    StretchBilinear(*source, {1, 0, 7, 5}, *dest, r);
    auto whole = CreateSysBitmap(10 + 2 * margin, 6 + 2 * margin, pf::A8R8G8B8());
    whole->FillRect({0, 0, whole->Width(), whole->Height()}, 0x12345678u);
    StretchBilinear(*source, {1, 0, 7, 5}, *whole, {r.Left + margin, r.Top + margin, r.Right + margin, r.Bottom + margin});
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(PixelAt(*dest, x, y), PixelAt(*whole, x + margin, y + margin)) << x << "," << y;
  }
}

// Every stretched pixel, in both pixel sizes, is the corner-aligned bilinear mix of its four
// source pixels in 16-bit fixed point (columns first), whatever part of the rectangles
// lies off either picture; pixels outside the rectangle stay as they were, and a pixel
// that comes out fully transparent takes the given colour.
TEST(PixelOps, StretchIsTheBilinearMixOfFourPixels) {
  const TPixelFormat *const formats[] = {pf::A8R8G8B8(), pf::R8G8B8()};
  const TRect sourceRects[] = {{0, 0, 7, 5}, {1, 1, 6, 4}, {2, 0, 3, 5}, {-2, -1, 3, 9}};
  const TRect destRects[] = {{0, 0, 10, 6}, {-3, 2, 4, 5}, {2, -1, 12, 9}, {0, 0, 1, 1}, {3, 2, 4, 9}, {1, 1, 4, 3}};
  const uint32_t transparent = 0x00ABCDEFu;
  for (const TPixelFormat *format : formats) {
    auto source = CreateSysBitmap(7, 5, format);
    const int bpp = source->BytesPerPixel();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        for (int k = 0; k < bpp; ++k)
          source->ScanLine(y)[x * bpp + k] = static_cast<uint8_t>(k == 3 && x == 3 ? 0 : x * 37 + y * 53 + k * 71);
    for (const TRect &s : sourceRects)
      for (const TRect &d : destRects) {
        SCOPED_TRACE(testing::Message() << bpp << " bytes " << s.Left << "," << s.Top << "," << s.Right << " -> " << d.Left
                                        << "," << d.Top << "," << d.Right << "," << d.Bottom);
        auto dest = CreateSysBitmap(10, 6, format);
        for (int y = 0; y < 6; ++y) std::memset(dest->ScanLine(y), 0x5A, static_cast<size_t>(10 * bpp));
        StretchBilinear(*source, s, *dest, d, transparent);
        const TRect sr{std::max(s.Left, 0), std::max(s.Top, 0), std::min(s.Right, 7), std::min(s.Bottom, 5)};
        // Where destination index i of n falls between source pixels lo..hi-1, and the
        // weight of the second of the two.
        auto place = [](int i, int sourceCount, int n, int lo, int hi, int &p0, int &p1, uint64_t &f) {
          const double pos = n == 1 ? 0.0 : static_cast<double>(i) * (sourceCount - 1) / (n - 1);
          p0 = std::clamp(lo + static_cast<int>(std::floor(pos)), lo, hi - 1);
          p1 = std::clamp(p0 + 1, lo, hi - 1);
          f = static_cast<uint64_t>(std::clamp(std::nearbyint((pos - std::floor(pos)) * 65536.0 - 0.5), 0.0, 65536.0));
        };
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 10; ++x) {
            uint8_t want[4] = {0x5A, 0x5A, 0x5A, 0x5A};
            if (x >= d.Left && x < d.Right && y >= d.Top && y < d.Bottom) {
              int c0, c1, r0, r1;
              uint64_t fx, fy;
              place(x - d.Left, s.Width(), d.Width(), sr.Left, sr.Right, c0, c1, fx);
              place(y - d.Top, s.Height(), d.Height(), sr.Top, sr.Bottom, r0, r1, fy);
              auto at = [&](int px, int py, int k) { return uint64_t{source->ScanLine(py)[px * bpp + k]}; };
              for (int k = 0; k < bpp; ++k) {
                const uint64_t top = (at(c0, r0, k) * (65536 - fx) + at(c1, r0, k) * fx) >> 16;
                const uint64_t bottom = (at(c0, r1, k) * (65536 - fx) + at(c1, r1, k) * fx) >> 16;
                want[k] = static_cast<uint8_t>((top * (65536 - fy) + bottom * fy) >> 16);
              }
              if (bpp == 4 && want[3] == 0) std::memcpy(want, &transparent, 4);
            }
            for (int k = 0; k < bpp; ++k)
              ASSERT_EQ(dest->ScanLine(y)[x * bpp + k], want[k]) << x << "," << y << " channel " << k;
          }
      }
  }
}

// Blending a rectangle of a picture, stretched or not, gives what blending a copy of it
// gives, wherever it lands.
TEST(PixelOps, BlendingARectangleIsBlendingItsCopy) {
  auto source = CreateSysBitmap(7, 5, pf::A8R8G8B8());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      source->FillRect({x, y, x + 1, y + 1}, ColorRGBA(x * 40, y * 60, 200 - x * y * 5, (x * 97 + y * 31) % 256));
  auto start = [] {
    auto b = CreateSysBitmap(10, 6, pf::A8R8G8B8());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) b->FillRect({x, y, x + 1, y + 1}, ColorRGBA(9 * x, 250 - 20 * y, 77, (x * 53 + y * 17) % 256));
    return b;
  };
  const TRect sourceRects[] = {{0, 0, 7, 5}, {1, 1, 6, 4}, {-2, -1, 3, 9}};
  const TRect destRects[] = {{0, 0, 6, 4}, {-3, 2, 4, 5}, {2, -1, 12, 9}, {8, 4, 20, 9}, {0, 0, 1, 1}};
  for (const TRect &s : sourceRects)
    for (const TRect &d : destRects) {
      SCOPED_TRACE(testing::Message() << s.Left << "," << s.Top << " -> " << d.Left << "," << d.Top << "," << d.Right);
      // Straight: the rectangle at the corner of d.
      auto direct = start(), viaCopy = start();
      BlendBitmap(*direct, *source, s, {d.Left, d.Top});
      const TRect inside{std::max(s.Left, 0), std::max(s.Top, 0), std::min(s.Right, 7), std::min(s.Bottom, 5)};
      auto copy = CreateSysBitmap(inside.Width(), inside.Height(), pf::A8R8G8B8());
      copy->Draw({0, 0, inside.Width(), inside.Height()}, *source, {inside.Left, inside.Top});
      BlendBitmap(*viaCopy, *copy, {d.Left + inside.Left - s.Left, d.Top + inside.Top - s.Top});
      // Stretched onto d.
      auto fused = start(), viaStretch = start();
      StretchBlendBilinear(*source, inside, *fused, d);
      auto stretched = CreateSysBitmap(d.Width(), d.Height(), pf::A8R8G8B8());
      StretchBilinear(*source, inside, *stretched, {0, 0, d.Width(), d.Height()});
      BlendBitmap(*viaStretch, *stretched, {d.Left, d.Top});
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) {
          ASSERT_EQ(PixelAt(*direct, x, y), PixelAt(*viaCopy, x, y)) << x << "," << y;
          ASSERT_EQ(PixelAt(*fused, x, y), PixelAt(*viaStretch, x, y)) << x << "," << y;
        }
    }
}

TEST(PixelOps, StretchScaleHslAndAlpha) {
  // Corner-aligned stretch of a 2-pixel ramp onto 5 pixels: 0, 64, 128, 191, 255 (± rounding).
  auto ramp = CreateSysBitmap(2, 1, pf::R8G8B8());
  ramp->ScanLine(0)[0] = 0;
  ramp->ScanLine(0)[3] = 255;
  auto wide = CreateSysBitmap(5, 1, pf::R8G8B8());
  StretchBilinear(*ramp, {0, 0, 2, 1}, *wide, {0, 0, 5, 1});
  std::vector<int> blues;
  for (int x = 0; x < 5; ++x) blues.push_back(static_cast<int>(PixelAt(*wide, x, 0) & 0xFF));
  EXPECT_EQ(blues, (std::vector<int>{0, 63, 127, 191, 255}));
  auto scaled = CreateSysBitmap(4, 1, pf::R8G8B8());
  ScaleBilinear(*wide, *scaled);
  // Centres start half a pixel in: the last one falls between 191 and 255.
  EXPECT_EQ(PixelAt(*scaled, 3, 0) & 0xFF, (191u + 255u) / 2);

  // HSL: no change for zeros; a hue turn of 120° takes red to green; lightness +100 % to white.
  auto px = CreateSysBitmap(1, 1, pf::A8R8G8B8());
  px->FillRect({0, 0, 1, 1}, ColorRGBA(255, 0, 0, 77));
  AdjustHSL(*px, {0, 0, 1, 1}, 0, 0, 0);
  EXPECT_EQ(PixelAt(*px, 0, 0), ColorRGBA(255, 0, 0, 77));
  AdjustHSL(*px, {0, 0, 1, 1}, 120, 0, 0);
  uint32_t c = PixelAt(*px, 0, 0);
  EXPECT_LE(c >> 16 & 0xFF, 8u);
  EXPECT_GE(c >> 8 & 0xFF, 247u);
  EXPECT_EQ(c >> 24, 77u);
  AdjustHSL(*px, {0, 0, 1, 1}, 0, 0, 100);
  EXPECT_EQ(PixelAt(*px, 0, 0), ColorRGBA(255, 255, 255, 77));

  // Alpha from brightness: grey pictures turn white, colours are divided by the alpha.
  auto grey = CreateSysBitmap(2, 1, pf::R8G8B8());
  grey->FillRect({0, 0, 2, 1}, ColorRGB(60, 60, 60));
  auto mask = CreateSysBitmap(2, 1, pf::A8R8G8B8());
  AlphaFromBrightness(*grey, *mask);
  EXPECT_EQ(PixelAt(*mask, 0, 0), ColorRGBA(255, 255, 255, 60));
  grey->FillRect({1, 0, 2, 1}, ColorRGB(100, 50, 0));
  AlphaFromBrightness(*grey, *mask);
  EXPECT_EQ(PixelAt(*mask, 1, 0), ColorRGBA(255, 127, 0, 100));
  EXPECT_FALSE(AlphaIsBinary(*mask));
  SetAlpha(*mask, {0, 0, 2, 1}, 255);
  EXPECT_TRUE(AlphaIsUniform(*mask));
  EXPECT_FALSE(VisibleSameColor(*mask));
  SetColorsWhite(*mask);
  EXPECT_TRUE(VisibleSameColor(*mask));

  auto base = CreateSysBitmap(2, 2, pf::R8G8B8());
  auto over = CreateSysBitmap(1, 1, pf::A8R8G8B8());
  over->FillRect({0, 0, 1, 1}, ColorRGBA(255, 0, 0, 128));
  BlendBitmap(*base, *over, {1, 1});
  EXPECT_EQ(PixelAt(*base, 1, 1), ColorRGBA(127, 0, 0, 255));
  EXPECT_EQ(PixelAt(*base, 0, 0), ColorRGBA(0, 0, 0, 255));
}

} // namespace
} // namespace kel
