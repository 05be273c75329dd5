#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "vector/shadow.h"

namespace kel {
namespace {

uint8_t AlphaAt(const TBitmap &b, int x, int y) { return b.ScanLine(y)[4 * x + 3]; }

TShadowParams BoxParams(int w, int h) {
  TShadowParams p;
  p.SourceRect = {0, 0, w, h};
  p.ShadowOpacity = 100;
  p.ShadowSize = 4;
  return p;
}

// An image store: named pictures, and "Shadow: " names answered by a generator.
class ShadowStore : public ::testing::Test {
protected:
  TPictureLookup Lookup() {
    return [this](UStringView name) -> TRef<TImage> {
      auto it = fPictures.find(UString(name));
      if (it != fPictures.end()) return it->second;
      if (name.substr(0, 8) == u"Shadow: ") {
        ++fProduced;
        TRef<TImage> image = fGenerator.ProduceNamed(name, Lookup());
        if (image) fPictures[UString(name)] = image;
        return image;
      }
      return nullptr;
    };
  }
  TRef<TImage> Produce(const TShadowParams &p) { return fGenerator.Produce(p, Lookup()); }
  static TBitmap *Level0(const TRef<TImage> &image) { return image->GetMipLevel(0, pf::A8R8G8B8()); }

  std::map<UString, TRef<TImage>> fPictures;
  TShadowGenerator fGenerator;
  int fProduced = 0;
};

TEST(ShadowNames, FormatAndParse) {
  TShadowParams p;
  p.SourceRect = {1, 2, 300, -4};
  p.Margin = {5, 6};
  p.BorderAlpha = 7;
  p.ShadowSize = 2.5f;
  p.ShadowSpreadIndex = 3;
  p.FillKind = 6;
  p.Alpha1 = 10;
  p.Alpha2 = 20;
  p.ShadowColor[0] = 30;
  p.ShadowColor[1] = 40;
  p.ShadowColor[2] = 50;
  p.ShadowOpacity = 33.333f;
  p.MipLevel = 2;
  p.SourceName = u"C:\\pics\\a:b.png";
  UString name = ShadowName(p);
  EXPECT_EQ(name, u"Shadow: 1:2:300:-4:5:6:7:2.5:3:6:10:20:30:40:50:33.33:2:C:\\pics\\a:b.png");
  TShadowParams back;
  ASSERT_TRUE(ParseShadowName(name, back));
  EXPECT_TRUE(back.SameShape(p) || back.ShadowOpacity != p.ShadowOpacity);
  EXPECT_EQ(back.SourceName, p.SourceName);
  EXPECT_FLOAT_EQ(back.ShadowOpacity, 33.33f);
  // Whole numbers lose their point; sizes keep up to 16 decimals.
  p.ShadowSize = 3;
  p.ShadowOpacity = 59;
  EXPECT_NE(ShadowName(p).find(u":3:3:6:"), UString::npos);
  EXPECT_NE(ShadowName(p).find(u":59:2:"), UString::npos);
  p.ShadowSize = 0.1f;
  EXPECT_NE(ShadowName(p).find(u":0.1000000014901161:"), UString::npos);
  // Unreadable fields: 0, but BorderAlpha 255 and FillKind 8.
  TShadowParams junk;
  ASSERT_TRUE(ParseShadowName(u"Shadow: a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:N\\A", junk));
  EXPECT_EQ(junk.SourceRect, (TRect{0, 0, 0, 0}));
  EXPECT_EQ(junk.BorderAlpha, 255);
  EXPECT_EQ(junk.FillKind, 8);
  EXPECT_EQ(junk.ShadowSize, 0);
  EXPECT_EQ(junk.SourceName, u"N\\A");
  ASSERT_TRUE(ParseShadowName(u"Shadow: 1:2", junk)); // short names keep their defaults
  EXPECT_EQ(junk.SourceRect.Top, 2);
  EXPECT_FALSE(ParseShadowName(u"Button: x", junk));
}

TEST(ShadowNames, Reduction) {
  struct Case {
    int64_t w, h, ew, eh;
    int32_t factor;
  } cases[] = {
      {3000, 2000, 750, 500, 4}, {800, 875, 800, 875, 1}, {837, 837, 418, 418, 2},
      {20000, 10, 10000, 5, 2},  {1, 1, 1, 1, 1},         {40000, 3, 10000, 0, 4},
  };
  for (const auto &c : cases) {
    int64_t w = c.w, h = c.h;
    int32_t a = 0;
    ReduceShadowSize(w, h, a);
    EXPECT_EQ(w, c.ew);
    EXPECT_EQ(h, c.eh);
    EXPECT_EQ(a, c.factor);
  }
}

TEST(ShadowCurves, TablesAndStrings) {
  TCurvesData c;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c.Lookup(i), i);
  c.SetIndex(1); // Cone
  EXPECT_EQ(c.Name(), "Cone");
  EXPECT_EQ(c.Lookup(0), 0);
  EXPECT_EQ(c.Lookup(128), 255);
  EXPECT_EQ(c.Lookup(255), 0);
  EXPECT_GT(c.Lookup(64), 100); // the spline rises through the middle point
  c.SetIndex(42); // outside the table: the curve stays
  EXPECT_EQ(c.Name(), "Cone");
  c.SetIndex(3); // Cove - Deep: flat below its first point and from its last on
  EXPECT_EQ(c.Lookup(0), 63);
  EXPECT_EQ(c.Lookup(200), 255);
  for (int i = 0; i < TCurvesData::kCurveCount; ++i) {
    c.SetIndex(i);
    EXPECT_EQ(c.Index(), i);
  }
  // Damaged curve strings leave the identity.
  auto good = TCurvesData::CurveBytes(1);
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"one point", [](auto &b) { b[4 + 4 + 1] = 1; }},
      {"256 points", [](auto &b) { b[4 + 4] = 1, b[4 + 4 + 1] = 0; }},
      {"first x beyond 255", [](auto &b) { b[4 + 4 + 2] = 1; }},
      {"truncated", [](auto &b) { b.pop_back(); }},
      {"name too long", [](auto &b) { b[3] = 0x7F; }},
  };
  for (const auto &k : cases) {
    auto b = good;
    k.damage(b);
    EXPECT_FALSE(c.LoadCurve(b)) << k.what;
    EXPECT_EQ(c.Lookup(100), 100) << k.what;
  }
  EXPECT_TRUE(c.LoadCurve(good));
}

TEST(ShadowCurves, OutputCurve) {
  TCurvesData linear;
  auto out = OutputCurve(linear);
  ASSERT_EQ(out.size(), 4096u);
  for (int i : {0, 100, 2048, 4000, 4094}) EXPECT_NEAR(out[static_cast<size_t>(i)], i * 255 / 4095, 1) << i;
  // Full coverage stays full (the interpolation has no upper neighbour there).
  EXPECT_EQ(out[4095], 255);
  TCurvesData cone;
  cone.SetIndex(1);
  auto c = OutputCurve(cone);
  EXPECT_EQ(c[4095], 0);
  EXPECT_EQ(c[2056], 255);
}

TEST(ShadowCanvas, PlainShapeFills) {
  auto canvas = CreateSysBitmap(10, 6, pf::A8R8G8B8());
  struct Case {
    uint8_t kind;
    int x, y, alpha;
  } cases[] = {
      {6, 0, 0, 255}, {6, 5, 3, 255 - 5 * 255 / 10}, {6, 9, 0, 255 - 9 * 255 / 10},
      {7, 9, 0, 255}, {5, 0, 5, 255 - 5 * 255 / 6},  {4, 0, 5, 255},
      {0, 0, 0, 255}, {0, 9, 5, 255 - 255 * 14 / 16}, {8, 7, 2, 255},
  };
  for (const auto &c : cases) {
    FillPlainShape(*canvas, c.kind, 255, 0, {});
    EXPECT_EQ(AlphaAt(*canvas, c.x, c.y), c.alpha) << int(c.kind) << " " << c.x << "," << c.y;
    EXPECT_EQ(canvas->ScanLine(c.y)[4 * c.x], 0); // black
  }
  // Rows are filled from the bottom up; a stop after the first row leaves the rest.
  auto part = CreateSysBitmap(4, 4, pf::A8R8G8B8());
  FillPlainShape(*part, 8, 200, 200, [] { return true; });
  EXPECT_EQ(AlphaAt(*part, 0, 3), 200);
  EXPECT_EQ(AlphaAt(*part, 0, 2), 0);
}

TEST_F(ShadowStore, OpacityColourAndBlur) {
  struct Case {
    float opacity;
    uint8_t alpha;
  } cases[] = {{100, 255}, {59, 150}, {20, 51}, {0, 0}, {250, 255}};
  for (const auto &c : cases) {
    TShadowParams p = BoxParams(40, 30);
    p.ShadowOpacity = c.opacity;
    p.ShadowColor[2] = 200; // red
    TRef<TImage> s = Produce(p);
    ASSERT_TRUE(s);
    TBitmap *b = Level0(s);
    const int m = TDropShadow::MarginFor(4);
    EXPECT_EQ(b->Width(), 40 + 2 * m);
    EXPECT_EQ(b->Height(), 30 + 2 * m);
    EXPECT_EQ(AlphaAt(*b, b->Width() / 2, b->Height() / 2), c.alpha) << c.opacity;
    EXPECT_EQ(b->ScanLine(b->Height() / 2)[4 * (b->Width() / 2) + 2], 200);
    EXPECT_EQ(AlphaAt(*b, 0, 0), 0);
    EXPECT_EQ(s->Params().FileName, ShadowName(p));
  }
}

TEST_F(ShadowStore, SizeZeroStillBlurs) {
  TShadowParams p = BoxParams(20, 20);
  p.ShadowSize = 0;
  TRef<TImage> s = Produce(p);
  ASSERT_TRUE(s);
  TBitmap *b = Level0(s);
  EXPECT_EQ(TDropShadow::MarginFor(0), 3);
  ASSERT_EQ(b->Width(), 26);
  EXPECT_EQ(AlphaAt(*b, 13, 13), 255);
  // The edge is soft: between the inside and the outside there are partial values.
  int partial = 0;
  for (int x = 0; x < 26; ++x) {
    uint8_t a = AlphaAt(*b, x, 13);
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_GE(partial, 2);
}

TEST_F(ShadowStore, ConeMakesARing) {
  TShadowParams p = BoxParams(60, 60);
  p.ShadowSize = 8;
  p.ShadowSpreadIndex = 1;
  TRef<TImage> s = Produce(p);
  ASSERT_TRUE(s);
  TBitmap *b = Level0(s);
  const int mid = b->Height() / 2;
  EXPECT_LT(AlphaAt(*b, b->Width() / 2, mid), 10); // the full inside turns clear
  int darkest = 0, at = 0;
  for (int x = 0; x < b->Width() / 2; ++x)
    if (AlphaAt(*b, x, mid) > darkest) darkest = AlphaAt(*b, x, mid), at = x;
  EXPECT_GT(darkest, 200);
  const int edge = TDropShadow::MarginFor(8); // where the box begins
  EXPECT_NEAR(at, edge, 4);
}

TEST_F(ShadowStore, BoxFills) {
  // 255 and 0 with FillKind 6: the shadow fades from left to right.
  TShadowParams p = BoxParams(100, 20);
  p.Alpha2 = 0;
  p.FillKind = 6;
  p.ShadowSize = 0;
  TRef<TImage> s = Produce(p);
  ASSERT_TRUE(s);
  TBitmap *b = Level0(s);
  const int y = b->Height() / 2;
  EXPECT_GT(AlphaAt(*b, 10, y), AlphaAt(*b, 50, y));
  EXPECT_GT(AlphaAt(*b, 50, y), AlphaAt(*b, 95, y));
  // With margins and alpha 255 the border takes BorderAlpha and the inside is opaque.
  TShadowParams m = BoxParams(40, 40);
  m.Margin = {10, 10};
  m.BorderAlpha = 0;
  m.ShadowSize = 0;
  TRef<TImage> ms = Produce(m);
  ASSERT_TRUE(ms);
  TBitmap *mb = Level0(ms);
  const int off = TDropShadow::MarginFor(0);
  EXPECT_EQ(AlphaAt(*mb, off + 2, off + 30), 0);
  EXPECT_EQ(AlphaAt(*mb, off + 30, off + 30), 255);
}

TEST_F(ShadowStore, PictureSourcesAndReduction) {
  // A 3000 × 2000 picture whose left half is opaque: reduced by 4 before blurring.
  auto big = std::make_unique<TDirectBitmap>(3000, 2000, pf::A8R8G8B8());
  big->FillRect({0, 0, 1500, 2000}, 0xFF00FF00u);
  fPictures[u"big.png"] = WrapBitmapAsImage(std::move(big), u"big.png");
  TShadowParams p = BoxParams(3000, 2000);
  p.ShadowSize = 8;
  p.MipLevel = 0;
  auto shadow = MakePictureShadow(fPictures[u"big.png"].Get(), u"big.png", Lookup(), 1.0f, p);
  ASSERT_TRUE(shadow && shadow->Picture());
  TBitmap *b = Level0(shadow->Picture());
  const int m = TDropShadow::MarginFor(8.0f / 4);
  EXPECT_EQ(b->Width(), 750 + 2 * m);
  EXPECT_EQ(b->Height(), 500 + 2 * m);
  EXPECT_EQ(AlphaAt(*b, m + 100, m + 250), 255);
  EXPECT_EQ(AlphaAt(*b, m + 600, m + 250), 0);
  // Drawn with axes four times longer per pixel.
  shadow->SizeRef = 0;
  TShadowDraw d = shadow->Place({0, 0, 0}, 1, 0, 0, {1, 0, 0}, {0, 1, 0}, {8, 0, 0});
  ASSERT_TRUE(d.Visible);
  EXPECT_DOUBLE_EQ(d.XAxis.X, 4);
  EXPECT_DOUBLE_EQ(d.YAxis.Y, 4);
  EXPECT_DOUBLE_EQ(d.Origin.X, -m * 4.0);
  EXPECT_DOUBLE_EQ(d.Offset.X, 2);
  EXPECT_FALSE(shadow->Place({}, 0, 0, 0, {1, 0, 0}, {0, 1, 0}, {}).Visible);
  // The same params reuse the shadow; another size does not.
  EXPECT_TRUE(shadow->Matches(p));
  TShadowParams q = p;
  q.ShadowSize = 9;
  EXPECT_FALSE(shadow->Matches(q));
  // A source that cannot be had, and a rectangle outside the picture.
  TShadowParams missing = p;
  missing.SourceName = u"nothing.png";
  EXPECT_FALSE(Produce(missing));
  TShadowParams outside = BoxParams(50, 50);
  outside.SourceRect = {5000, 5000, 5050, 5050};
  outside.SourceName = u"big.png";
  TRef<TImage> o = Produce(outside);
  ASSERT_TRUE(o);
  EXPECT_EQ(AlphaAt(*Level0(o), 30, 30), 0);
}

TEST_F(ShadowStore, ShapeShadowsAreNormalised) {
  TShadowParams p = BoxParams(800, 200);
  p.ShadowSize = 10;
  auto s = MakeShapeShadow(Lookup(), p);
  ASSERT_TRUE(s && s->Picture());
  EXPECT_TRUE(s->Normalised());
  EXPECT_EQ(s->Params().SourceRect, (TRect{0, 0, 400, 100})); // k = √(40000 / 160000)
  EXPECT_TRUE(s->Matches(p));
  EXPECT_EQ(fProduced, 1);
  // Placing: the object's whole edges are divided by the normalised size.
  s->SizeRef = 100;
  TShadowDraw d = s->Place({0, 0, 0}, 0.5f, 90, 10, {800, 0, 0}, {0, 200, 0}, {});
  EXPECT_NEAR(d.XAxis.X, 2, 1e-9);
  EXPECT_NEAR(d.YAxis.Y, 2, 1e-9);
  EXPECT_FLOAT_EQ(d.Opacity, 0.5f);
  // d = √(2 × 2) × 10 × 100 / 100 = 20, straight down in the world.
  const int m = static_cast<int>(s->Picture()->Width() - 400) / 2;
  EXPECT_NEAR(d.Origin.Y, 20 - m * 2.0, 1e-6);
}

} // namespace
} // namespace kel
