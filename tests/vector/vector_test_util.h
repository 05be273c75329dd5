// Synthetic fonts and texts written in code, so that text tests do not depend on the
// fonts installed.
#pragma once

#include "vector/glyph_cache.h"
#include "vector/vector_text.h"

namespace kel::test {

// Glyph indices of the synthetic font: a tall box, a short box with a descender, a space,
// and a round glyph drawn with curves. Ascent 20, descent 6 for the font.
enum : int32_t { kGlyphTall = 1, kGlyphLow = 2, kGlyphSpace = 3, kGlyphRound = 4 };
inline constexpr int32_t kSynthAscent = 20, kSynthDescent = 6;

inline TGlyphData MakeGlyph(const UString &key, int32_t index, float size, int32_t a, int32_t b,
                            int32_t c, int32_t ascent, int32_t descent) {
  TGlyphData g;
  g.Info.ID = {key, index, size};
  g.Info.A = a;
  g.Info.B = b;
  g.Info.C = c;
  g.Info.Ascent = ascent;
  g.Info.Descent = descent;
  if (b > 0) g.Path.AddRect(float(a), float(-ascent), float(a + b), float(descent));
  return g;
}

inline TGlyphCache SyntheticFont(const UString &key, float size) {
  TGlyphCache cache(key);
  cache.Add(MakeGlyph(key, kGlyphTall, size, 2, 10, 2, 20, 0));
  cache.Add(MakeGlyph(key, kGlyphLow, size, 1, 6, 1, 10, 5));
  cache.Add(MakeGlyph(key, kGlyphSpace, size, 0, 0, 8, 0, 0));
  TGlyphData round = MakeGlyph(key, kGlyphRound, size, -1, 12, 3, 12, 0);
  round.Path = {};
  round.Path.MoveTo(-1, -6);
  round.Path.Add(-1, -12, kPathQuadratic);
  round.Path.Add(5, -12, kPathQuadratic);
  round.Path.Add(11, -12, kPathCubic);
  round.Path.Add(11, 0, kPathCubic);
  round.Path.Add(5, 0, kPathCubic);
  round.Path.LineTo(-1, 0);
  cache.Add(std::move(round));
  return cache;
}

inline TFontMetrics SyntheticMetrics() {
  TFontMetrics m;
  m.Ascent = kSynthAscent;
  m.Descent = kSynthDescent;
  m.UnderlinePosition = -2;
  m.UnderlineSize = 1;
  m.StrikeoutPosition = 8;
  m.StrikeoutSize = 1;
  return m;
}

// A line of glyphs set one after another by their advances.
inline TGlyphLine MakeLine(const TGlyphCache &font, const std::vector<int32_t> &indices, float size,
                           int32_t x = 0) {
  TGlyphLine line;
  for (int32_t i : indices) {
    line.Glyphs.push_back({font.Key(), i, size, x});
    if (const TGlyphData *g = font.Find(i)) x += g->Info.Advance();
  }
  return line;
}

} // namespace kel::test
