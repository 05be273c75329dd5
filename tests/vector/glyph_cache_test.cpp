/*
 * Tests the binary form of a glyph cache and the font cache that loads such caches by key.
 * Serialize writes a glyph count and then one record per glyph, and Read rejects the whole buffer
 * on any damage or a key mismatch. The font cache opens each key's entry through a caller's opener
 * at most once, and drops all caches when the show identity changes.
 */
#include <gtest/gtest.h>

#include "vector/glyph_cache.h"
#include "vector/vector_text.h"
#include "vector_test_util.h"

namespace kel {
namespace {

using test::SyntheticFont;

TEST(GlyphCache, RoundTripByteForByte) {
  TGlyphCache cache = SyntheticFont(u"Arial:Bold", 72);
  auto bytes = cache.Serialize();
  auto back = TGlyphCache::Read(bytes.data(), bytes.size(), u"Arial:Bold");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), cache.Count());
  for (size_t i = 0; i < cache.Count(); ++i) EXPECT_EQ(back->Glyph(i), cache.Glyph(i));
  // Serializing the cache that was read back gives identical bytes, so nothing is lost or
  // normalised in the round trip.
  EXPECT_EQ(back->Serialize(), bytes);
  // The layout of one glyph, field by field: count, key, index, A B C, ascent, descent,
  // size, point count, points.
  TGlyphCache one(u"K:");
  TGlyphData g;
  g.Info.ID = {u"K:", 7, 12.5f};
  g.Info.A = 1;
  g.Info.B = 2;
  g.Info.C = 3;
  g.Info.Ascent = 4;
  g.Info.Descent = 5;
  g.Path.MoveTo(1.5f, -2);
  one.Add(g);
  TByteWriter w;
  w.Int32(1);
  w.String(u"K:");
  w.UInt16(7);
  for (int v : {1, 2, 3, 4, 5}) w.Int32(v);
  w.Single(12.5f);
  // A point count of 1, then the point as x, y and a kind word, 0 for this MoveTo.
  w.Int32(1);
  w.Single(1.5f);
  w.Single(-2);
  w.Int32(0);
  EXPECT_EQ(one.Serialize(), w.Bytes());
}

TEST(GlyphCache, DamagedEntriesCountAsMissing) {
  auto good = SyntheticFont(u"F:", 10).Serialize();
  // The offsets assume little-endian fields: byte 3 is the top byte of the glyph count, byte 7 the
  // top byte of the key length and byte 8 the key's first character.
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"truncated", [](auto &b) { b.resize(b.size() - 1); }},
      {"huge glyph count", [](auto &b) { b[3] = 0x7F; }},
      {"negative glyph count", [](auto &b) { b[3] = 0x80; }},
      {"huge key length", [](auto &b) { b[7] = 0x40; }},
      {"other key", [](auto &b) { b[8] = 'G'; }},
      {"empty", [](auto &b) { b.clear(); }},
  };
  for (const auto &c : cases) {
    auto bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(TGlyphCache::Read(bytes.data(), bytes.size(), u"F:")) << c.what;
  }
  // A point count beyond the bytes left, and an unknown point kind.
  TGlyphCache one(u"F:");
  TGlyphData g;
  g.Info.ID = {u"F:", 1, 10};
  g.Path.MoveTo(0, 0);
  one.Add(g);
  auto bytes = one.Serialize();
  // Offset of the point count: glyph count 4, key length 4, two UTF-16 units 4, index 2, five ints
  // 20 and size 4, giving 38.
  const size_t countAt = 4 + 4 + 4 + 2 + 5 * 4 + 4;
  auto big = bytes;
  // Setting byte 40 raises the count to about a million points, far more than the bytes left.
  big[countAt + 2] = 0x10;
  EXPECT_FALSE(TGlyphCache::Read(big.data(), big.size(), u"F:"));
  auto kind = bytes;
  // The last four bytes are the point's kind, and 5 is not a known kind.
  kind[bytes.size() - 4] = 5;
  EXPECT_FALSE(TGlyphCache::Read(kind.data(), kind.size(), u"F:"));
  // The undamaged buffer still reads, so each failure above comes from its own damage.
  EXPECT_TRUE(TGlyphCache::Read(bytes.data(), bytes.size(), u"F:"));
}

TEST(FontCache, EnsureAndShowIdentity) {
  TFontCache fonts;
  std::vector<UString> asked;
  auto bytes = SyntheticFont(u"Arial:", 72).Serialize();
  // Records every name asked for; Bad: gets two bytes that cannot form a cache.
  TEntryOpener opener = [&](UStringView name) -> std::unique_ptr<TStream> {
    asked.emplace_back(name);
    if (name == u"VectTextCache: Arial:") return std::make_unique<TMemoryStream>(bytes);
    if (name == u"VectTextCache: Bad:") return std::make_unique<TMemoryStream>(std::string("xx"));
    return nullptr;
  };
  fonts.EnsureGlyphCache(u"Arial:", opener);
  fonts.EnsureGlyphCache(u"Arial:", opener); // loaded once
  fonts.EnsureGlyphCache(u"Missing:", opener);
  fonts.EnsureGlyphCache(u"Bad:", opener);
  // Arial: is asked for once despite two calls; the failing keys are asked for as well but not
  // stored.
  EXPECT_EQ(asked, (std::vector<UString>{u"VectTextCache: Arial:", u"VectTextCache: Missing:",
                                         u"VectTextCache: Bad:"}));
  ASSERT_TRUE(fonts.Find(u"Arial:"));
  EXPECT_FALSE(fonts.Find(u"Missing:"));
  EXPECT_FALSE(fonts.Find(u"Bad:"));
  // The cache starts under a different identity, so this call empties it.
  fonts.SetShowIdentity(u"show-1"); // another identity empties the cache
  EXPECT_EQ(fonts.Count(), 0u);
  fonts.EnsureGlyphCache(u"Arial:", opener);
  fonts.SetShowIdentity(u"show-1"); // the same identity keeps it
  EXPECT_EQ(fonts.Count(), 1u);
}

TEST(FontCache, ShowIdentityEntry) {
  TByteWriter w;
  w.String(u"{1234-ABCD}");
  TMemoryStream good(w.Bytes());
  EXPECT_EQ(ReadShowIdentity(good), u"{1234-ABCD}");
  auto cut = w.Bytes();
  cut.pop_back();
  TMemoryStream bad(cut);
  // A truncated string reads as an empty identity rather than throwing.
  EXPECT_EQ(ReadShowIdentity(bad), u"");
}

} // namespace
} // namespace kel
