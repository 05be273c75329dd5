// Vector text: texts of several lines as positioned glyph outlines, read from the show's
// "VectTxt2: " entries or outlined with the system's fonts, and their layout.
//
// A text's glyph shapes live in the font cache (glyph_cache.h); a vector text only holds
// where each glyph goes. Vector texts are built per text picture, used by one thread and
// freed after rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vector/glyph_cache.h"

namespace kel {

enum : uint8_t {
  kFontBold = 1,
  kFontItalic = 2,
  kFontUnderline = 4,
  kFontStrikeOut = 8,
};

inline constexpr char16_t kDefaultFontName[] = u"Arial";
inline constexpr char16_t kTextEntryPrefix[] = u"VectTxt2: ";
// Entries larger than this are refused unread.
inline constexpr int64_t kMaxTextEntryBytes = int64_t{16} << 20;

// A text object's text settings.
struct TTextParams {
  UString FontName = kDefaultFontName;
  uint8_t FontStyle = 0;
  uint8_t TextAlign = 1; // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0; // per cent
  uint32_t TextColor = 0xFFFFFFFFu;
  double Scale = 1.0;
};

// What the outliner needs.
struct TFontParams {
  UString Name = kDefaultFontName;
  float Size = 72;
  uint8_t Style = 0;
};

struct TFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  float UnderlinePosition = 0;
  float UnderlineSize = 0;
  float StrikeoutPosition = 0;
  float StrikeoutSize = 0;
  friend bool operator==(const TFontMetrics &, const TFontMetrics &) = default;
};

struct TLineMetrics {
  int32_t LeftInk = 0;   // smallest ink left edge minus the line's start
  int32_t InkWidth = 0;
  int32_t Trailing = 0;  // line end minus the largest ink right edge
  int32_t Advance = 0;   // line end minus line start
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;
  friend bool operator==(const TLineMetrics &, const TLineMetrics &) = default;
};

// "Bold", "Italic", "Underline", "StrikeOut" of the style bits, joined by ",".
UString StyleWords(uint8_t style);
// The bits of such words (unknown words are ignored).
uint8_t ParseStyleWords(UStringView words);
// "<font name>:<style words>".
UString GlyphKey(UStringView fontName, uint8_t style);
// "VectTxt2: <font>:<style words>:" + the lines in double quotes joined by "^&".
UString TextEntryName(UStringView fontName, uint8_t style, const std::vector<UString> &lines);
// The lines quoted and joined as in the entry name.
UString QuoteLines(const std::vector<UString> &lines);

class TVectorText {
public:
  virtual ~TVectorText() = default;

  virtual TLineMetrics GetLineMetrics(int32_t line) const;
  virtual int32_t GetGlyphCount(int32_t line) const = 0;
  // The glyph's outline in outline units relative to its origin; empty when unknown.
  virtual TPath GetGlyphPath(int32_t line, int32_t glyph) const = 0;
  // False when the glyph's shape is unknown (it then counts for nothing in the metrics).
  virtual bool GetGlyphInfo(int32_t line, int32_t glyph, TGlyphInfo &info) const = 0;

  int32_t LineCount() const { return fLineCount; }
  const TFontMetrics &Metrics() const { return fMetrics; }

protected:
  int32_t fLineCount = 0;
  TFontMetrics fMetrics;
};

struct TGlyphPointer {
  UString Key;
  int32_t Index = 0;
  float Size = 0;
  int32_t X = 0;
  friend bool operator==(const TGlyphPointer &, const TGlyphPointer &) = default;
};

struct TGlyphLine {
  std::vector<TGlyphPointer> Glyphs;
  friend bool operator==(const TGlyphLine &, const TGlyphLine &) = default;
};

// A vector text over stored or cached glyphs.
class TCachedVectorText : public TVectorText {
public:
  // Glyph shapes come from `fonts` (the process-wide cache by default).
  explicit TCachedVectorText(const TFontCache *fonts = nullptr);
  TCachedVectorText(TFontMetrics metrics, std::vector<TGlyphLine> lines, const TFontCache *fonts = nullptr);

  int32_t GetGlyphCount(int32_t line) const override;
  TPath GetGlyphPath(int32_t line, int32_t glyph) const override;
  bool GetGlyphInfo(int32_t line, int32_t glyph, TGlyphInfo &info) const override;

  const std::vector<TGlyphLine> &Lines() const { return fLines; }
  const TFontCache &Fonts() const { return *fFonts; }

  // The text entry format.
  std::vector<uint8_t> Serialize() const;
  void Write(TStream &stream) const;
  // nullptr when the bytes are damaged (counts beyond the bytes left).
  static std::unique_ptr<TCachedVectorText> Read(const uint8_t *data, size_t size,
                                                 const TFontCache *fonts = nullptr);

private:
  const TGlyphData *Find(int32_t line, int32_t glyph, float &ratio) const;

  std::vector<TGlyphLine> fLines;
  const TFontCache *fFonts;
};

// Reads a text entry; for every glyph key met, `ensure` is asked to load its glyph cache.
// nullptr when the entry is damaged.
using TEnsureGlyphCache = std::function<void(const UString &key)>;
std::unique_ptr<TCachedVectorText> LoadVectorText(TStream &stream, const TEnsureGlyphCache &ensure,
                                                  const TFontCache *fonts = nullptr);

// ---- Layout ----

struct TFRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TTextLayout {
  double Scale = 1;
  double Width = 0;        // widest line, ceil(advance · s)
  double TotalHeight = 0;  // last origin + s · (A + D)
  double LeftOverhang = 0, RightOverhang = 0, Top = 0, Bottom = 0;
  std::vector<double> Origins;       // y of each line
  std::vector<TFRect> Rects;         // each line's rectangle, relative to its origin
  std::vector<TLineMetrics> Metrics;
  // The size MeasureText reports.
  double MeasuredWidth() const;
  double MeasuredHeight(const TFontMetrics &font) const;
  // The bitmap size of a rendering.
  int32_t BitmapWidth() const;
  int32_t BitmapHeight(const TFontMetrics &font) const;
  // x of a line's origin aligned against the widest line (0 left, 1 centre, 2 right).
  double AlignX(size_t line, double x, uint8_t align) const;
};

TTextLayout LayoutText(const TVectorText &text, float lineSpacing, double scale);

struct TTextExtent {
  double Width = 0, Height = 0;
};
TTextExtent MeasureText(const TVectorText &text, float lineSpacing, double scale);

} // namespace kel
