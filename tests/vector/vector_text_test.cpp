#include <gtest/gtest.h>

#include "vector/vector_text.h"
#include "vector_test_util.h"

namespace kel {
namespace {

using namespace test;

TEST(VectorTextNames, StyleWordsAndEntryNames) {
  struct Case {
    uint8_t style;
    const char16_t *words;
  } cases[] = {
      {0, u""},
      {kFontItalic | kFontStrikeOut, u"Italic,StrikeOut"},
      {kFontBold | kFontItalic, u"Bold,Italic"},
      {15, u"Bold,Italic,Underline,StrikeOut"},
      {kFontUnderline, u"Underline"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StyleWords(c.style), c.words);
    EXPECT_EQ(ParseStyleWords(c.words), c.style);
  }
  EXPECT_EQ(ParseStyleWords(u"bold,Strange,StrikeOut"), kFontStrikeOut); // words match exactly
  EXPECT_EQ(GlyphKey(u"Arial", kFontBold | kFontItalic), u"Arial:Bold,Italic");
  EXPECT_EQ(TextEntryName(u"Arial", kFontBold, {u"One", u"Two"}), u"VectTxt2: Arial:Bold:\"One\"^&\"Two\"");
  // No style: two colons in a row after the font name.
  EXPECT_EQ(TextEntryName(u"Arial", 0, {u"x"}), u"VectTxt2: Arial::\"x\"");
}

class VectorTextLayout : public ::testing::Test {
protected:
  void SetUp() override { fFont = &fFonts.Obtain(u"Synth:"); *fFont = SyntheticFont(u"Synth:", 72); }
  std::unique_ptr<TCachedVectorText> Text(std::vector<std::vector<int32_t>> lines, float size = 72) {
    std::vector<TGlyphLine> glyphLines;
    for (const auto &l : lines) glyphLines.push_back(MakeLine(*fFont, l, size));
    return std::make_unique<TCachedVectorText>(SyntheticMetrics(), std::move(glyphLines), &fFonts);
  }
  TFontCache fFonts;
  TGlyphCache *fFont = nullptr;
};

TEST_F(VectorTextLayout, TextEntryRoundTrip) {
  auto text = Text({{kGlyphTall, kGlyphLow}, {}, {kGlyphRound}});
  auto bytes = text->Serialize();
  std::vector<UString> ensured;
  TMemoryStream stream(bytes);
  auto back = LoadVectorText(stream, [&](const UString &key) { ensured.push_back(key); }, &fFonts);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Lines(), text->Lines());
  EXPECT_EQ(back->Metrics(), text->Metrics());
  EXPECT_EQ(back->Serialize(), bytes);
  EXPECT_FALSE(ensured.empty());
  for (const auto &k : ensured) EXPECT_EQ(k, u"Synth:");
  // The header: line count, ascent, descent and the four singles, then per line its count.
  TByteReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.Int32(), 3);
  EXPECT_EQ(r.Int32(), kSynthAscent);
  EXPECT_EQ(r.Int32(), kSynthDescent);
  EXPECT_EQ(r.Single(), -2.0f);
  EXPECT_EQ(r.Single(), 1.0f);
  EXPECT_EQ(r.Single(), 8.0f);
  EXPECT_EQ(r.Single(), 1.0f);
  EXPECT_EQ(r.Int32(), 2);
  EXPECT_EQ(r.Int32(), 0);     // X
  EXPECT_EQ(r.Single(), 72.0f); // size
  EXPECT_EQ(r.UInt16(), kGlyphTall);
  EXPECT_EQ(r.String(), u"Synth:");
  // Damaged copies are refused, not half read.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{30}, bytes.size() - 1}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(TCachedVectorText::Read(part.data(), part.size(), &fFonts)) << cut;
  }
  auto huge = bytes;
  huge[3] = 0x7F; // line count
  EXPECT_FALSE(TCachedVectorText::Read(huge.data(), huge.size(), &fFonts));
}

TEST_F(VectorTextLayout, LineMetrics) {
  // Tall: X 0, ink 2..12, end 14. Low: X 14, ink 15..21, end 22. Round: X 22, ink 21..33, end 36.
  auto text = Text({{kGlyphTall, kGlyphLow, kGlyphRound}, {}, {kGlyphSpace}});
  TLineMetrics m = text->GetLineMetrics(0);
  EXPECT_EQ(m, (TLineMetrics{2, 31, 3, 36, 20, 5, 25}));
  // An empty line has the font's ascent and descent and nothing else.
  EXPECT_EQ(text->GetLineMetrics(1), (TLineMetrics{0, 0, 0, 0, kSynthAscent, kSynthDescent, 26}));
  EXPECT_EQ(text->GetLineMetrics(2), (TLineMetrics{0, 0, 8, 8, 0, 0, 0}));
  // Glyphs used at twice the size they were outlined at.
  auto big = Text({{kGlyphTall}}, 144);
  EXPECT_EQ(big->GetLineMetrics(0), (TLineMetrics{4, 20, 4, 28, 40, 0, 40}));
  TPath p = big->GetGlyphPath(0, 0);
  ASSERT_EQ(p.Count(), 4);
  EXPECT_EQ(p.Points[0], (TPathPoint{4, -40, kPathMove}));
  // Glyphs whose cache is missing leave the metrics alone.
  fFonts.Clear();
  EXPECT_EQ(text->GetLineMetrics(0), (TLineMetrics{0, 0, 0, 0, kSynthAscent, kSynthDescent, 26}));
  EXPECT_TRUE(text->GetGlyphPath(0, 0).Empty());
}

TEST_F(VectorTextLayout, LineOriginsFollowLineSpacing) {
  auto text = Text({{kGlyphTall}, {kGlyphLow}, {kGlyphRound}});
  const double s = 0.5, h = s * (kSynthAscent + kSynthDescent);
  struct Case {
    float spacing;
    std::vector<double> origins;
  } cases[] = {
      {100, {0, 1.5 * h, 3 * h}},
      {0, {0, h, 2 * h}},
      {-50, {0, 0.75 * h, 1.5 * h}},
  };
  for (const auto &c : cases) {
    TTextLayout l = LayoutText(*text, c.spacing, s);
    ASSERT_EQ(l.Origins.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(l.Origins[i], c.origins[i]) << c.spacing;
    EXPECT_DOUBLE_EQ(l.TotalHeight, c.origins[2] + h);
  }
}

TEST_F(VectorTextLayout, MeasureAndAlign) {
  // Line 0: advance 36 with the round glyph overhanging by 1 on the left; line 1: one space.
  auto text = Text({{kGlyphRound, kGlyphTall}, {kGlyphSpace}});
  const double s = 2;
  TTextLayout l = LayoutText(*text, 0, s);
  EXPECT_DOUBLE_EQ(l.Width, 2 * 28.0);
  EXPECT_DOUBLE_EQ(l.LeftOverhang, 2.0); // −s × left ink offset (−1)
  EXPECT_DOUBLE_EQ(l.RightOverhang, 0.0);
  EXPECT_DOUBLE_EQ(l.Top, 40.0);
  EXPECT_DOUBLE_EQ(l.Bottom, 0.0);
  TTextExtent e = MeasureText(*text, 0, s);
  EXPECT_DOUBLE_EQ(e.Width, 56);
  // total 2 × 26 × 2 = 104, + top 40 + bottom 0 − 52
  EXPECT_DOUBLE_EQ(e.Height, 92);
  // Alignment of the short line (width 16) against the widest (56).
  EXPECT_DOUBLE_EQ(l.AlignX(1, 1, 0), 1);
  EXPECT_DOUBLE_EQ(l.AlignX(1, 1, 1), 28 + 1 - 8);
  EXPECT_DOUBLE_EQ(l.AlignX(1, 1, 2), 56 + 1 - 16);
  // An empty text still measures at least 1 × 1.
  auto none = Text({});
  TTextExtent z = MeasureText(*none, 0, 1);
  EXPECT_DOUBLE_EQ(z.Width, 1);
  EXPECT_GE(z.Height, 1);
}

// Font and glyph metrics read from a show may hold any 32-bit value, the lowest too: the
// layout negates them without overflow.
TEST_F(VectorTextLayout, ExtremeStoredMetricsLayOut) {
  constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX;
  fFont->Add(MakeGlyph(u"Synth:", 9, 72, kLow, 0, kLow, 0, 0));
  fFont->Add(MakeGlyph(u"Synth:", 10, 72, kHigh, 0, kHigh, 0, 0));
  fFont->Add(MakeGlyph(u"Synth:", 11, 72, 0, 0, kLow, 0, 0));
  struct Case {
    int32_t ascent, glyph;
    double top, leftOverhang, rightOverhang;
  } cases[] = {
      {kLow, 9, 2147483648.0, 2147483648.0, 0}, // the advance is kept in range: nothing trails
      {kHigh, 10, -2147483647.0, 0, 0},
      {kSynthAscent, 11, -kSynthAscent, 0, 2147483648.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ascent);
    TFontMetrics metrics = SyntheticMetrics();
    metrics.Ascent = c.ascent;
    std::vector<TGlyphLine> lines = {MakeLine(*fFont, {c.glyph}, 72)};
    TCachedVectorText text(metrics, std::move(lines), &fFonts);
    const TTextLayout l = LayoutText(text, 0, 1);
    ASSERT_EQ(l.Rects.size(), 1u);
    EXPECT_EQ(l.Rects[0].Top, c.top);
    EXPECT_EQ(l.LeftOverhang, c.leftOverhang);
    EXPECT_EQ(l.RightOverhang, c.rightOverhang);
    EXPECT_GE(MeasureText(text, 0, 1).Width, 1);
  }
}

} // namespace
} // namespace kel
