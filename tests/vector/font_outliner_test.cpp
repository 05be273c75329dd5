#include <gtest/gtest.h>

#include <cmath>

#include "vector/font_outliner.h"
#include "vector/path_builder.h"

namespace kel {
namespace {

// Advances of Liberation Sans (Arial's metrics) in font units of its 2048-unit em.
struct TKnownAdvance {
  char16_t ch;
  int units;
};
constexpr TKnownAdvance kAdvances[] = {{u'A', 1366}, {u'a', 1139}, {u'i', 455},
                                       {u'm', 1706}, {u'W', 1933}, {u' ', 569}};

class FontOutliner : public ::testing::Test {
protected:
  void SetUp() override {
    if (TFontOutliner::Instance().ResolveName(u"Liberation Sans", 0) != u"Liberation Sans")
      GTEST_SKIP() << "fonts-liberation2 is not installed (scripts/setup.sh --tests)";
  }
  TFontCache fFonts;
};

TEST_F(FontOutliner, AdvanceWidthsAndMetrics) {
  for (float size : {72.0f, 12.0f}) {
    TFontCache fonts;
    TFontParams params{u"Arial", size, 0};
    const double em = FontEmHeight(size);
    EXPECT_EQ(em, std::nearbyint(96.0 * size / 72));
    for (const auto &k : kAdvances) {
      auto text = OutlineText(params, {UString(1, k.ch) + u"x"}, &fonts);
      ASSERT_EQ(text->GetGlyphCount(0), 2);
      TGlyphInfo first, second;
      ASSERT_TRUE(text->GetGlyphInfo(0, 0, first));
      ASSERT_TRUE(text->GetGlyphInfo(0, 1, second));
      EXPECT_EQ(first.Advance(), std::nearbyint(k.units * em / 2048)) << char(k.ch) << " at " << size;
      EXPECT_EQ(second.X, first.Advance());
      EXPECT_EQ(first.ID.Key, u"Arial:"); // the alias keeps the requested name
    }
    // Ascent and descent from the OS/2 table (win ascent 1854, descent 434).
    TFontMetrics m = TFontOutliner::Instance().Metrics(params);
    EXPECT_EQ(m.Ascent, std::nearbyint(1854 * em / 2048));
    EXPECT_EQ(m.Descent, std::nearbyint(434 * em / 2048));
    EXPECT_LT(m.UnderlinePosition, 0); // below the baseline
    EXPECT_GT(m.StrikeoutPosition, 0);
    EXPECT_GE(m.UnderlineSize, 1);
  }
}

TEST_F(FontOutliner, OutlinesFillTheirBlackBox) {
  auto text = OutlineText({u"Arial", 72, 0}, {u"HO"}, &fFonts);
  for (int g = 0; g < 2; ++g) {
    TGlyphInfo info;
    ASSERT_TRUE(text->GetGlyphInfo(0, g, info));
    TPath p = text->GetGlyphPath(0, g);
    ASSERT_FALSE(p.Empty());
    EXPECT_EQ(p.Points[0].Kind, kPathMove);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto &pt : p.Points) {
      minX = std::min(minX, pt.X);
      maxX = std::max(maxX, pt.X);
      minY = std::min(minY, pt.Y);
      maxY = std::max(maxY, pt.Y);
    }
    EXPECT_GE(minX, info.A - 0.01f);
    EXPECT_LE(maxX, info.A + info.B + 0.01f);
    EXPECT_NEAR(-minY, info.Ascent, 1.0f); // y grows downward: ink above the baseline
    EXPECT_LE(maxY, 1.0f);
  }
  // 'H' has cap height 1409 units; its outline spans that height.
  TPath h = text->GetGlyphPath(0, 0);
  float top = 0;
  for (const auto &pt : h.Points) top = std::min(top, pt.Y);
  EXPECT_NEAR(-top, 1409 * 96.0 / 2048, 0.5);
}

TEST_F(FontOutliner, NamesAndStyles) {
  struct Case {
    const char16_t *name;
    uint8_t style;
    const char16_t *key;
  } cases[] = {
      {u"Arial", kFontBold | kFontItalic, u"Arial:Bold,Italic"},
      {u"Times New Roman", kFontItalic | kFontStrikeOut, u"Times New Roman:Italic,StrikeOut"},
      {u"Courier New", 0, u"Courier New:"},
      {u"No Such Font Family At All", 0, u"Arial:"},
      {u"A font name far longer than thirty-one characters", kFontBold, u"Arial:Bold"},
      {u"", 0, u"Arial:"},
  };
  for (const auto &c : cases) {
    auto text = OutlineText({c.name, 20, c.style}, {u"Ab"}, &fFonts);
    ASSERT_EQ(text->GetGlyphCount(0), 2) << ToUtf8(c.name);
    EXPECT_EQ(text->Lines()[0].Glyphs[0].Key, c.key);
    EXPECT_NE(fFonts.Find(c.key), nullptr);
  }
  // Bold ink is wider than regular ink.
  auto regular = OutlineText({u"Arial", 72, 0}, {u"l"}, &fFonts);
  auto bold = OutlineText({u"Arial", 72, kFontBold}, {u"l"}, &fFonts);
  EXPECT_GT(bold->GetLineMetrics(0).InkWidth, regular->GetLineMetrics(0).InkWidth);
}

TEST_F(FontOutliner, EmptyLinesAndFallback) {
  auto text = OutlineText({u"Arial", 30, 0}, {u"", u"x", u""}, &fFonts);
  ASSERT_EQ(text->LineCount(), 3);
  EXPECT_EQ(text->GetGlyphCount(0), 0);
  TLineMetrics m = text->GetLineMetrics(0);
  EXPECT_EQ(m.Ascent, text->Metrics().Ascent);
  EXPECT_EQ(m.Descent, text->Metrics().Descent);
  // A character the face lacks comes from another face, named in its key, or stays the
  // missing-glyph box of the primary face; it never breaks the line.
  auto mixed = OutlineText({u"Arial", 30, 0}, {u"a\u2603b"}, &fFonts);
  ASSERT_EQ(mixed->GetGlyphCount(0), 3);
  TGlyphInfo a, b;
  ASSERT_TRUE(mixed->GetGlyphInfo(0, 0, a));
  ASSERT_TRUE(mixed->GetGlyphInfo(0, 2, b));
  EXPECT_GT(b.X, a.X + a.Advance() - 1);
  // The text entry of outlined text reads back into the same lines.
  auto bytes = mixed->Serialize();
  auto back = TCachedVectorText::Read(bytes.data(), bytes.size(), &fFonts);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Lines(), mixed->Lines());
}

} // namespace
} // namespace kel
