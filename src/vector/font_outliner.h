// Outlining with the system's fonts (FreeType over fontconfig): font metrics, the glyph
// layout of a line with font substitution, and unhinted glyph outlines.
//
// One process-wide outliner; every call takes its lock, so any thread may call, one at a
// time. Faces stay open for the life of the process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vector/glyph_cache.h"
#include "vector/vector_text.h"

namespace kel {

// Longer face names cannot name a font; they are treated as unknown fonts.
inline constexpr size_t kMaxFontNameLength = 31;

// The em height in pixels of a font of `size` points at 96 dpi: round(96 × size / 72).
int32_t FontEmHeight(float size);

struct TLaidGlyph {
  UString Key;
  int32_t Index = 0;
  int32_t X = 0;
};

class TFontOutliner {
public:
  static TFontOutliner &Instance();
  ~TFontOutliner();

  // The name the outliner uses for a requested font: the name itself when the system has
  // a scalable TrueType or OpenType face for it (directly or by a metric-compatible
  // alias), else the default font name.
  UString ResolveName(UStringView name, uint8_t style);
  // Font metrics of the font in pixels of its em height.
  TFontMetrics Metrics(const TFontParams &params);
  // The glyphs of one line with their keys (the font actually used) and origins; glyphs
  // not yet in `cache` are outlined and added to it.
  std::vector<TLaidGlyph> LayoutLine(const TFontParams &params, UStringView line, TFontCache &cache);
  // One glyph's outline and ABC widths; false when the key names no usable font (the
  // glyph then has an empty path and no width).
  bool OutlineGlyph(UStringView key, int32_t index, float size, TGlyphData &out);

private:
  struct TFace;
  TFontOutliner();
  TFace *FindFace(UStringView name, uint8_t style);
  TFace *OpenFace(const std::string &file, int index, const UString &keyName, uint8_t style,
                  bool synthBold, bool synthItalic);
  TFace *FallbackFace(char32_t cp, uint8_t style);
  void SetSize(TFace &face, float size);

  std::recursive_mutex fLock;
  struct TState;
  std::unique_ptr<TState> fState;
};

// Outlines the lines with the system's fonts, adding every new glyph to `fonts` (the
// process-wide cache by default). Its serialisation is the text entry of those lines.
std::unique_ptr<TCachedVectorText> OutlineText(const TFontParams &params, const std::vector<UString> &lines,
                                               TFontCache *fonts = nullptr);

} // namespace kel
