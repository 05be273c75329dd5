/*
 * Builds the style, glyph-key and entry-name strings, turns stored glyph pointers into scaled
 * glyph shapes and metrics, reads and writes the text entry bytes, and lays out lines for
 * measuring and bitmap sizing. A TCachedVectorText holds only pointers (key, index, size, x); Find
 * looks each shape up in the font cache and derives a size ratio that GetGlyphPath and
 * GetGlyphInfo apply. LoadVectorText reads the bytes, parses them with Read, then asks `ensure` to
 * load the caches its keys name. LayoutText calls GetLineMetrics per line, which calls
 * GetGlyphInfo per glyph, and its layout feeds MeasureText and the bitmap sizes.
 */
#include "vector/vector_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel {

namespace {

// Index i is style bit 1 << i, matching kFontBold 1, kFontItalic 2, kFontUnderline 4 and
// kFontStrikeOut 8; StyleWords and ParseStyleWords share this table, so the words round-trip.
constexpr const char16_t *kStyleWords[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};

// Smallest stored glyph pointer: X, size, index, key length.
constexpr size_t kMinPointerBytes = 4 + 4 + 2 + 4;

// Rounds to nearest and clamps to ±1e9 before the cast, so no ratio can overflow int32; ratio 1
// returns v untouched. Example: v 7 at ratio 1.5 is 10.5, which rounds to 10 under the default
// round-half-even mode.
int32_t ScaleInt(int32_t v, float ratio) {
  if (ratio == 1.0f) return v;
  double d = std::nearbyint(static_cast<double>(v) * ratio);
  return static_cast<int32_t>(std::clamp(d, -1e9, 1e9));
}

} // namespace

// Only bits 0 to 3 are read, so higher bits are dropped. Example: style 5 gives "Bold,Underline";
// style 0 gives an empty string.
UString StyleWords(uint8_t style) {
  UString out;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(style & (1 << bit))) continue;
    if (!out.empty()) out += u',';
    out += kStyleWords[bit];
  }
  return out;
}

// Splits on commas and compares each piece exactly, case included. `start <= size` also visits the
// empty piece after a final comma, and start then passes the end. Example: "Italic,StrikeOut"
// gives 2 | 8 = 10; an empty view gives 0.
uint8_t ParseStyleWords(UStringView words) {
  uint8_t style = 0;
  size_t start = 0;
  while (start <= words.size()) {
    size_t end = words.find(u',', start);
    if (end == UStringView::npos) end = words.size();
    UStringView word = words.substr(start, end - start);
    for (int bit = 0; bit < 4; ++bit)
      if (word == kStyleWords[bit]) style |= static_cast<uint8_t>(1 << bit);
    start = end + 1;
  }
  return style;
}

// Example: ("Arial", 1) gives "Arial:Bold"; style 0 gives "Arial:" with the colon kept.
UString GlyphKey(UStringView fontName, uint8_t style) {
  return UString(fontName) + u':' + StyleWords(style);
}

// Example: {"A", "B"} gives "A" and "B" each in double quotes, joined by ^&; an empty vector gives
// an empty string.
UString QuoteLines(const std::vector<UString> &lines) {
  UString out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += u"^&";
    out += u'"';
    out += lines[i];
    out += u'"';
  }
  return out;
}

UString TextEntryName(UStringView fontName, uint8_t style, const std::vector<UString> &lines) {
  return UString(kTextEntryPrefix) + GlyphKey(fontName, style) + u':' + QuoteLines(lines);
}

// Works in 64 bits so x + A + B + C cannot overflow. Start and end are the smallest origin and the
// largest x + A + B + C; the ink edges come from a and b. Example: glyphs (x 0, A 2, B 10, C 3)
// and (x 15, A 1, B 8, C 2) give LeftInk 2, InkWidth 22, Trailing 2, Advance 26.
TLineMetrics TVectorText::GetLineMetrics(int32_t line) const {
  TLineMetrics m;
  int64_t start = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
  int64_t inkLeft = start, inkRight = end;
  int32_t ascent = 0, descent = 0;
  bool any = false;
  const int32_t n = GetGlyphCount(line);
  for (int32_t g = 0; g < n; ++g) {
    TGlyphInfo info;
    if (!GetGlyphInfo(line, g, info)) continue;
    int64_t x = info.X, a = x + info.A, b = a + info.B, c = b + info.C;
    start = std::min(start, x);
    end = std::max(end, c);
    inkLeft = std::min(inkLeft, a);
    inkRight = std::max(inkRight, b);
    // The first known glyph sets ascent and descent outright instead of taking a max with 0, so
    // negative values survive.
    ascent = any ? std::max(ascent, info.Ascent) : info.Ascent;
    descent = any ? std::max(descent, info.Descent) : info.Descent;
    any = true;
  }
  // A line with no known glyph keeps zero widths and takes the font's ascent and descent.
  if (!any) {
    m.Ascent = fMetrics.Ascent;
    m.Descent = fMetrics.Descent;
  } else {
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    m.LeftInk = clamp32(inkLeft - start);
    m.InkWidth = clamp32(inkRight - inkLeft);
    m.Trailing = clamp32(end - inkRight);
    m.Advance = clamp32(end - start);
    m.Ascent = ascent;
    m.Descent = descent;
  }
  m.Height = static_cast<int32_t>(std::clamp<int64_t>(int64_t{m.Ascent} + m.Descent, INT32_MIN, INT32_MAX));
  return m;
}

TCachedVectorText::TCachedVectorText(const TFontCache *fonts)
    : fFonts(fonts ? fonts : &TFontCache::Instance()) {}

TCachedVectorText::TCachedVectorText(TFontMetrics metrics, std::vector<TGlyphLine> lines,
                                     const TFontCache *fonts)
    : fLines(std::move(lines)), fFonts(fonts ? fonts : &TFontCache::Instance()) {
  fMetrics = metrics;
  fLineCount = static_cast<int32_t>(fLines.size());
}

int32_t TCachedVectorText::GetGlyphCount(int32_t line) const {
  if (line < 0 || line >= fLineCount) return 0;
  return static_cast<int32_t>(fLines[static_cast<size_t>(line)].Glyphs.size());
}

// Returns nullptr for a glyph out of range (a bad line has count 0), a key with no cache or an
// index missing from it; ratio is then left untouched. Ratio is pointer size over stored size,
// e.g. 36 over 72 gives 0.5, and falls back to 1 when either is not positive and finite.
const TGlyphData *TCachedVectorText::Find(int32_t line, int32_t glyph, float &ratio) const {
  if (glyph < 0 || glyph >= GetGlyphCount(line)) return nullptr;
  const TGlyphPointer &p = fLines[static_cast<size_t>(line)].Glyphs[static_cast<size_t>(glyph)];
  const TGlyphCache *cache = fFonts->Find(p.Key);
  const TGlyphData *data = cache ? cache->Find(p.Index) : nullptr;
  if (!data) return nullptr;
  float stored = data->Info.ID.Size;
  ratio = (stored > 0 && std::isfinite(stored) && std::isfinite(p.Size) && p.Size > 0) ? p.Size / stored : 1.0f;
  return data;
}

TPath TCachedVectorText::GetGlyphPath(int32_t line, int32_t glyph) const {
  float ratio = 1;
  const TGlyphData *data = Find(line, glyph, ratio);
  if (!data) return {};
  // A copy, so the cached outline is never scaled in place.
  TPath path = data->Path;
  if (ratio != 1.0f)
    for (auto &pt : path.Points) {
      pt.X *= ratio;
      pt.Y *= ratio;
    }
  return path;
}

bool TCachedVectorText::GetGlyphInfo(int32_t line, int32_t glyph, TGlyphInfo &info) const {
  float ratio = 1;
  const TGlyphData *data = Find(line, glyph, ratio);
  if (!data) return false;
  const TGlyphPointer &p = fLines[static_cast<size_t>(line)].Glyphs[static_cast<size_t>(glyph)];
  info = data->Info;
  info.ID.Size = p.Size;
  // The advance is scaled as a whole so that the parts still add up to it.
  const int32_t advance = ScaleInt(info.Advance(), ratio);
  info.A = ScaleInt(info.A, ratio);
  info.B = ScaleInt(info.B, ratio);
  // C is what remains of the scaled advance. Example: A 1, B 1, an advance of 3, ratio 0.5: the
  // advance rounds to 2 and A and B to 0 each, so C is 2, while the parts rounded alone would give
  // a total of 0.
  info.C = static_cast<int32_t>(std::clamp<int64_t>(int64_t{advance} - info.A - info.B, INT32_MIN, INT32_MAX));
  info.Ascent = ScaleInt(info.Ascent, ratio);
  info.Descent = ScaleInt(info.Descent, ratio);
  // X is the pointer's stored position, not multiplied by the ratio.
  info.X = p.X;
  return true;
}

// Field order here must match Read: line count, ascent, descent, four floats, then per line a
// glyph count and per glyph X, size, a 16-bit index and the key.
std::vector<uint8_t> TCachedVectorText::Serialize() const {
  TByteWriter w;
  w.Int32(fLineCount);
  w.Int32(fMetrics.Ascent);
  w.Int32(fMetrics.Descent);
  w.Single(fMetrics.UnderlinePosition);
  w.Single(fMetrics.UnderlineSize);
  w.Single(fMetrics.StrikeoutPosition);
  w.Single(fMetrics.StrikeoutSize);
  for (const auto &line : fLines) {
    w.Int32(static_cast<int32_t>(line.Glyphs.size()));
    for (const auto &g : line.Glyphs) {
      w.Int32(g.X);
      w.Single(g.Size);
      w.UInt16(static_cast<uint16_t>(g.Index));
      w.String(g.Key);
    }
  }
  return std::move(w.Bytes());
}

void TCachedVectorText::Write(TStream &stream) const {
  auto bytes = Serialize();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::unique_ptr<TCachedVectorText> TCachedVectorText::Read(const uint8_t *data, size_t size,
                                                           const TFontCache *fonts) {
  TByteReader r(data, size);
  int32_t n = r.Int32();
  TFontMetrics m;
  m.Ascent = r.Int32();
  m.Descent = r.Int32();
  m.UnderlinePosition = r.Single();
  m.UnderlineSize = r.Single();
  m.StrikeoutPosition = r.Single();
  m.StrikeoutSize = r.Single();
  // Every line holds at least its glyph count.
  if (r.Failed() || n < 0 || static_cast<uint64_t>(n) * 4 > r.Left()) return nullptr;
  std::vector<TGlyphLine> lines(static_cast<size_t>(n));
  for (auto &line : lines) {
    // Count is given the 14-byte smallest pointer, so a glyph count the bytes left could not hold
    // is refused before the resize.
    int32_t m2 = r.Count(kMinPointerBytes);
    if (r.Failed()) return nullptr;
    line.Glyphs.resize(static_cast<size_t>(m2));
    for (auto &g : line.Glyphs) {
      g.X = r.Int32();
      g.Size = r.Single();
      g.Index = r.UInt16();
      g.Key = r.String();
      // Checked per glyph, so truncated bytes stop at the first damaged field.
      if (r.Failed()) return nullptr;
    }
  }
  return std::make_unique<TCachedVectorText>(m, std::move(lines), fonts);
}

// Entries over kMaxTextEntryBytes are refused by ReadEntryBytes. `ensure` is skipped only when a
// key equals the one just before it: keys A, A, B, A call it three times. `last` points into the
// text's own lines, which live as long as `text`.
std::unique_ptr<TCachedVectorText> LoadVectorText(TStream &stream, const TEnsureGlyphCache &ensure,
                                                  const TFontCache *fonts) {
  std::vector<uint8_t> bytes;
  if (!ReadEntryBytes(stream, kMaxTextEntryBytes, bytes)) return nullptr;
  auto text = TCachedVectorText::Read(bytes.data(), bytes.size(), fonts);
  if (text && ensure) {
    const UString *last = nullptr;
    for (const auto &line : text->Lines())
      for (const auto &g : line.Glyphs) {
        if (last && *last == g.Key) continue;
        ensure(g.Key);
        last = &g.Key;
      }
  }
  return text;
}

// ---- Layout ----

TTextLayout LayoutText(const TVectorText &text, float lineSpacing, double scale) {
  // Line i sits at origin y, stepping by s·(ascent + descent)·(1 + lineSpacing / 200). Example:
  // ascent 60, descent 15, scale 1, lineSpacing 20: steps of 82.5, origins 0, 82.5, 165,
  // TotalHeight 240. Each rect runs from floor(−ascent·s) to ceil(descent·s), ceil(advance·s)
  // wide.
  TTextLayout l;
  const double s = scale;
  l.Scale = s;
  const TFontMetrics &f = text.Metrics();
  const double lineHeight = s * (double(f.Ascent) + f.Descent);
  const int32_t n = text.LineCount();
  double y = 0;
  for (int32_t i = 0; i < n; ++i) {
    TLineMetrics m = text.GetLineMetrics(i);
    l.Metrics.push_back(m);
    // Stored metrics may hold any 32-bit value: negated as doubles, INT32_MIN too.
    TFRect r{0, std::floor(-double(f.Ascent) * s), std::ceil(m.Advance * s), std::ceil(f.Descent * s)};
    l.Rects.push_back(r);
    if (i > 0) y += lineHeight * (1 + lineSpacing / 200.0);
    l.Origins.push_back(y);
    l.Width = std::max(l.Width, r.Right);
    // Negated LeftInk and Trailing, so only ink past a line's start or end counts; the 0 start
    // keeps overhangs non-negative.
    l.LeftOverhang = std::max(l.LeftOverhang, s * -double(m.LeftInk));
    l.RightOverhang = std::max(l.RightOverhang, s * -double(m.Trailing));
    l.Top = std::max(l.Top, s * m.Ascent);
    l.Bottom = std::max(l.Bottom, s * m.Descent);
  }
  // With no lines the height is one line height.
  l.TotalHeight = (n > 0 ? y : 0) + lineHeight;
  return l;
}

double TTextLayout::MeasuredWidth() const { return std::max(1.0, Width); }

// Swaps the font's ascent and descent inside TotalHeight for the largest line ascent and descent.
// Example: TotalHeight 240, Top 62, Bottom 16, font 60 + 15: 243. Never below 1.
double TTextLayout::MeasuredHeight(const TFontMetrics &font) const {
  return std::max(1.0, TotalHeight + Top + Bottom - Scale * (double(font.Ascent) + font.Descent));
}

int32_t TTextLayout::BitmapWidth() const {
  // Overhangs rounded up, the width rounded, plus a 2-pixel margin. Example: Width 100.2,
  // LeftOverhang 1.5, RightOverhang 0: 2 + 100 + 0 + 2 = 104.
  double w = std::ceil(LeftOverhang) + std::nearbyint(Width) + std::ceil(RightOverhang) + 2;
  return static_cast<int32_t>(std::clamp(w, 1.0, 1e9));
}

int32_t TTextLayout::BitmapHeight(const TFontMetrics &font) const {
  // Only ascent or descent beyond the font's adds height, and a smaller one subtracts. Example:
  // Top 62 over ascent 60 adds 2, TotalHeight 240, Bottom 16 over descent 15 adds 1, plus 2: 245.
  double h = std::ceil(Top - Scale * font.Ascent) + std::nearbyint(TotalHeight) +
             std::ceil(Bottom - Scale * font.Descent) + 2;
  return static_cast<int32_t>(std::clamp(h, 1.0, 1e9));
}

// Example: rounded width 100 and a line rect 0 to 60 at x 0: centre gives 50 − 30 = 20, right
// gives 40; 0 and every other value return x.
double TTextLayout::AlignX(size_t line, double x, uint8_t align) const {
  const double w = std::nearbyint(Width);
  const TFRect &r = Rects[line];
  switch (align) {
  case 1:
    return w / 2 + x - (r.Right + r.Left) / 2;
  case 2:
    return w + x - r.Right;
  default:
    return x;
  }
}

TTextExtent MeasureText(const TVectorText &text, float lineSpacing, double scale) {
  TTextLayout l = LayoutText(text, lineSpacing, scale);
  return {l.MeasuredWidth(), l.MeasuredHeight(text.Metrics())};
}

} // namespace kel
