/*
 * Renders cached vector text built from a synthetic font into bitmaps and checks the bitmap size,
 * where glyphs land, stopping early, background and underline drawing, and the line rectangles the
 * producer records. It also checks text-picture names: formatting and parsing them, and building a
 * picture either from stored entries fetched through an opener or from system fonts when no entry
 * exists. The fixture makes one synthetic font in its own font cache before each test, and Text
 * lays out glyph ids against that font, so rendered sizes follow the synthetic metrics.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vector/font_outliner.h"
#include "vector/text_producer.h"
#include "vector_test_util.h"

namespace kel {
namespace {

using namespace test;

// Copies the four bytes of column x through memcpy instead of casting the row pointer, so no
// unaligned read happens; the tests treat bits 24..31 as alpha.
uint32_t Pixel(const TBitmap &b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

// Rows that hold any ink.
std::vector<int> InkRows(const TBitmap &b) {
  // Each row is pushed at most once, since the scan breaks at the first inked pixel, and rows come
  // in ascending order, so back() is the lowest inked row.
  std::vector<int> rows;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (Pixel(b, x, y) >> 24) {
        rows.push_back(y);
        break;
      }
  return rows;
}

class TextProducer : public ::testing::Test {
protected:
  // fFont already points into fFonts here, so assigning through it fills that cache's entry for
  // the name in place.
  void SetUp() override { *fFont = SyntheticFont(u"Synth:", 72); }
  // Each inner vector is one line of glyph ids, laid out at size 72; the text is handed &fFonts,
  // so it should not be used after the fixture is gone.
  std::unique_ptr<TCachedVectorText> Text(std::vector<std::vector<int32_t>> lines) {
    std::vector<TGlyphLine> gl;
    for (const auto &l : lines) gl.push_back(MakeLine(*fFont, l, 72));
    return std::make_unique<TCachedVectorText>(SyntheticMetrics(), std::move(gl), &fFonts);
  }
  TFontCache fFonts;
  // Relies on member order: fFonts is declared above, so it exists before Obtain is called on it.
  TGlyphCache *fFont = &fFonts.Obtain(u"Synth:");
  TTextProducer fProducer;
};

TEST_F(TextProducer, BitmapSizeAndGlyphPlacement) {
  // One tall glyph: ink 2..12 wide, 20 above the baseline.
  auto text = Text({{kGlyphTall}});
  auto b = fProducer.RenderBitmap(*text, ColorRGBA(255, 255, 255, 255), ColorRGBA(255, 255, 255, 0), 0, 0,
                                  false, false, 1);
  ASSERT_TRUE(b);
  // width: 0 + 14 + 0 + 2; height: ceil(20 − 20) + 26 + ceil(0 − 6) + 2
  EXPECT_EQ(b->Width(), 16);
  EXPECT_EQ(b->Height(), 22);
  // The glyph's box lands at (1 + 2, 1) .. (1 + 12, 1 + 20).
  EXPECT_EQ(Pixel(*b, 3, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(*b, 12, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(*b, 2, 1) >> 24, 0u);
  EXPECT_EQ(Pixel(*b, 13, 1) >> 24, 0u);
  EXPECT_EQ(Pixel(*b, 3, 21) >> 24, 0u);
  ASSERT_EQ(fProducer.LineRects().size(), 1u);
  EXPECT_DOUBLE_EQ(fProducer.LineRects()[0].Left, 1);
  EXPECT_DOUBLE_EQ(fProducer.LineRects()[0].Right, 15);
}

TEST_F(TextProducer, AbortAfterFirstLineAndEmptyLines) {
  auto text = Text({{kGlyphTall}, {}, {kGlyphTall}});
  auto full = fProducer.RenderBitmap(*text, 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, false, false, 1);
  int calls = 0;
  // The counter reaches 1 on the first call, so Abort answers true at once and rendering stops
  // after the first line; the bitmap keeps the full size, as the checks below show.
  fProducer.Abort = [&] { return ++calls >= 1; };
  auto first = fProducer.RenderBitmap(*text, 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, false, false, 1);
  // Cleared so later renders in this fixture are not cut short.
  fProducer.Abort = nullptr;
  ASSERT_TRUE(full && first);
  EXPECT_EQ(first->Width(), full->Width());
  EXPECT_EQ(first->Height(), full->Height());
  auto rowsFull = InkRows(*full), rowsFirst = InkRows(*first);
  ASSERT_FALSE(rowsFirst.empty());
  EXPECT_LT(rowsFirst.back(), 22);  // only the first line
  EXPECT_GT(rowsFull.back(), 40);   // the third line is 2 × 26 lower
  EXPECT_EQ(fProducer.LineRects().size(), 1u);
}

TEST_F(TextProducer, BackgroundAndUnderline) {
  auto text = Text({{kGlyphTall, kGlyphLow}});
  const uint32_t yellow = ColorRGBA(255, 255, 0, 255), blue = ColorRGBA(0, 0, 255, 255);
  // With the first flag set, the underline checked below is drawn; the background colour fills
  // every pixel, so all alpha values are 255.
  auto b = fProducer.RenderBitmap(*text, yellow, blue, 0, 0, true, false, 1);
  ASSERT_TRUE(b);
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) EXPECT_EQ(Pixel(*b, x, y) >> 24, 255u);
  EXPECT_EQ(Pixel(*b, 0, 0), blue);
  EXPECT_EQ(Pixel(*b, 5, 5), yellow);
  EXPECT_EQ(b->Height(), 0 + 26 + 5 - 6 + 2);
  // Underline: from 2 to 3 below the baseline (position −2, size 1) across the line.
  EXPECT_EQ(Pixel(*b, 13, 1 + 20 + 2), yellow);
  EXPECT_EQ(Pixel(*b, 13, 1 + 20 + 1), blue);
  EXPECT_EQ(Pixel(*b, 1, 1 + 20 + 2), yellow);
  EXPECT_EQ(Pixel(*b, 0, 1 + 20 + 2), blue);
  EXPECT_EQ(Pixel(*b, 22, 1 + 20 + 2), blue);
}

TEST_F(TextProducer, TextPictureNames) {
  TTextPictureName n;
  n.FontName = u"Arial";
  n.Scale = 0.375;
  n.OffsetX = 1.5;
  n.OffsetY = -2;
  n.Style = kFontItalic | kFontUnderline;
  n.Align = 2;
  n.LineSpacing = 50;
  n.Color = ColorRGBA(1, 2, 3, 4);
  n.Lines = {u"a:b", u"", u"x^y"};
  UString name = n.Format();
  EXPECT_EQ(name.substr(0, 6), u"Text: ");
  auto back = TTextPictureName::Parse(name);
  ASSERT_TRUE(back);
  // The round trip keeps every field, including the colons and carets inside lines, which the
  // entry name wraps in quotes and joins with ^&.
  EXPECT_EQ(*back, n);
  EXPECT_EQ(back->EntryName(), u"VectTxt2: Arial:Italic,Underline:\"a:b\"^&\"\"^&\"x^y\"");
  // Too few fields or another prefix give no name, but readable structure with unreadable values
  // still parses.
  EXPECT_FALSE(TTextPictureName::Parse(u"Text: Arial:1:2"));
  EXPECT_FALSE(TTextPictureName::Parse(u"Shadow: 1"));
  auto junk = TTextPictureName::Parse(u"Text: F:x:y:z:Nope:9:q:a:b:c:d:\"t\"");
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->Scale, 0);
  EXPECT_EQ(junk->Align, 2);
}

TEST_F(TextProducer, TextPictureFromStoredEntries) {
  // The show holds the text entry and the glyph cache of its font.
  auto stored = Text({{kGlyphTall, kGlyphLow}});
  auto textBytes = stored->Serialize();
  auto glyphBytes = fFont->Serialize();
  TTextPictureName n;
  n.FontName = u"Synth";
  n.Lines = {u"ab"};
  n.Color = ColorRGBA(0, 255, 0, 255);
  std::vector<UString> asked;
  // Records each entry asked for and answers only the text entry and its font's glyph cache;
  // anything else gets nullptr.
  TEntryOpener opener = [&](UStringView entry) -> std::unique_ptr<TStream> {
    asked.emplace_back(entry);
    if (entry == n.EntryName()) return std::make_unique<TMemoryStream>(textBytes);
    if (entry == u"VectTextCache: Synth:") return std::make_unique<TMemoryStream>(glyphBytes);
    return nullptr;
  };
  TFontCache fonts; // empty: the glyphs must come from the stored entry
  TRef<TImage> image = MakeTextPicture(n.Format(), opener, fProducer, &fonts);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().FileName, n.Format());
  // The text entry is asked for first, then the glyph cache of its font, named after the font with
  // a trailing colon.
  EXPECT_EQ(asked, (std::vector<UString>{n.EntryName(), u"VectTextCache: Synth:"}));
  TBitmap *b = image->GetMipLevel(0, pf::A8R8G8B8());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width(), 2 + 22);
  EXPECT_EQ(Pixel(*b, 5, 5), ColorRGBA(0, 255, 0, 255));
  ASSERT_TRUE(image->Attached().Find<TTextLineRects>());
  EXPECT_EQ(image->Attached().Find<TTextLineRects>()->Rects.size(), 1u);
}

TEST_F(TextProducer, SystemFontsWhenTheShowHasNoEntry) {
  TTextPictureName n;
  n.Lines = {u"Hello", u"World"};
  TFontCache fonts;
  TRef<TImage> image = MakeTextPicture(n.Format(), [](UStringView) { return nullptr; }, fProducer, &fonts);
  ASSERT_TRUE(image);
  TBitmap *b = image->GetMipLevel(0, pf::A8R8G8B8());
  ASSERT_TRUE(b);
  EXPECT_GT(b->Width(), 100);
  // Two lines of 87 + 20 pixels, trimmed to the ink above and below.
  EXPECT_GT(b->Height(), 107 + 60);
  EXPECT_GT(InkRows(*b).size(), 100u);
  // The placeholder: four lines in yellow on blue at a quarter scale.
  TRef<TImage> ph = RenderPlainText({u"Image not found:", u"a.jpg", u"Path:", u"C:\\show"},
                                    ColorRGBA(255, 255, 0, 255), ColorRGBA(0, 0, 255, 255), 0.25, u"ph", &fonts);
  ASSERT_TRUE(ph);
  TBitmap *pb = ph->GetMipLevel(0, pf::A8R8G8B8());
  EXPECT_EQ(Pixel(*pb, 0, 0), ColorRGBA(0, 0, 255, 255));
  EXPECT_GT(pb->Height(), 4 * 24);
  // An absurd scale gives no picture instead of an enormous bitmap.
  n.Scale = 1e9;
  // Fails before any entry is opened, which is why an empty opener is enough here.
  EXPECT_FALSE(MakeTextPicture(n.Format(), {}, fProducer, &fonts));
}

} // namespace
} // namespace kel
