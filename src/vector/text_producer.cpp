/*
 * Renders vector text into 32-bit bitmaps and turns "Text: " names into pictures. RenderBitmap
 * lays the text out with the producer's LineSpacing and TextAlign, fills each glyph path and any
 * underline or strike-out bar through fHelper between BeginPaint and EndPaint, and records each
 * line's rectangle in fLineRects. It can then put a background under partly covered pixels.
 * RenderText wraps the bitmap as a named image that carries those rectangles. TTextPictureName
 * writes and reads the name's colon-separated fields, and MakeTextPicture loads stored vector text
 * through an entry opener or outlines the name's lines, sets the producer's spacing and alignment,
 * and renders.
 */
#include "vector/text_producer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/text_fields.h"
#include "vector/font_outliner.h"

namespace kel {

// Counts the pixels of the bitmap RenderBitmap would make at this scale, from the layout alone. A
// scale that is not positive and finite gives 0, and a negative side counts as 0. The product is
// taken in 64 bits.
int64_t TTextProducer::RenderPixels(const TVectorText &text, double scale) const {
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  const TTextLayout layout = LayoutText(text, LineSpacing, scale);
  return int64_t{std::max(layout.BitmapWidth(), 0)} * std::max(layout.BitmapHeight(text.Metrics()), 0);
}

std::unique_ptr<TDirectBitmap> TTextProducer::RenderBitmap(const TVectorText &text, uint32_t color,
                                                           uint32_t background, float offsetX, float offsetY,
                                                           bool underline, bool strikeOut, double scale) {
  // Cleared first, so a failed render leaves no rectangles from an earlier text.
  fLineRects.clear();
  if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
  const double s = scale;
  const TFontMetrics &font = text.Metrics();
  TTextLayout layout = LayoutText(text, LineSpacing, s);
  const int32_t w = layout.BitmapWidth(), h = layout.BitmapHeight(font);
  // Checked at 4 bytes per pixel; a bitmap that is too large is logged and gives nullptr.
  if (!PictureSizeAllowed(w, h, 4)) {
    KelLog("TTextProducer: text bitmap too large ", w, " x ", h);
    return nullptr;
  }
  // Painting starts from the text colour at alpha 0.
  const uint32_t clear = ColorSetAlpha(color, 0);
  fHelper.SetColor(color);
  fHelper.ClearGradient();
  fHelper.SetPenWidth(0);
  fHelper.SetPointMapping({});
  fHelper.BeginPaint(w, h, clear);
  const double left = layout.LeftOverhang, top = layout.Top;
  for (int32_t i = 0; i < text.LineCount(); ++i) {
    const size_t li = static_cast<size_t>(i);
    // Each line is shifted one pixel right and down, plus the caller's offset; x also follows
    // TextAlign.
    const double x = layout.AlignX(li, offsetX + 1.0, TextAlign);
    const double y = layout.Origins[li] + offsetY + 1.0;
    const TFRect &r = layout.Rects[li];
    // Line rectangles are stored in bitmap pixels, moved down by the scaled ascent.
    fLineRects.push_back({r.Left + x, r.Top + y + s * font.Ascent, r.Right + x, r.Bottom + y + s * font.Ascent});
    // Maps glyph units to bitmap pixels: scaled by s, with the glyph's x origin at x + left
    // overhang + s × glyphX and the line at y + top.
    auto mapAt = [&](double glyphX) {
      fHelper.SetTransform(TTransform3::ScaleTranslate(static_cast<float>(s), static_cast<float>(s),
                                                       static_cast<float>(x + left + s * glyphX),
                                                       static_cast<float>(y + top)));
    };
    const int32_t n = text.GetGlyphCount(i);
    for (int32_t g = 0; g < n; ++g) {
      TGlyphInfo info;
      // A glyph whose info cannot be read is skipped.
      if (!text.GetGlyphInfo(i, g, info)) continue;
      mapAt(info.X);
      fHelper.AddPath(text.GetGlyphPath(i, g), false);
    }
    const TLineMetrics &m = layout.Metrics[li];
    auto bar = [&](float position, float size) {
      TPath p;
      // The bar spans the line's ink width plus its trailing space and runs from -position to size
      // - position in glyph units: position 2 and size 1 give y from -2 to -1.
      p.AddRect(0, -position, static_cast<float>(int64_t{m.InkWidth} + m.Trailing), size - position);
      mapAt(0);
      fHelper.AddPath(p, false);
    };
    if (underline) bar(font.UnderlinePosition, font.UnderlineSize);
    if (strikeOut) bar(font.StrikeoutPosition, font.StrikeoutSize);
    // A stop ends drawing after the current line; the bitmap made so far is still returned.
    if (Abort && Abort()) break;
  }
  fHelper.ResetTransform();
  std::unique_ptr<TDirectBitmap> bitmap = fHelper.EndPaint();
  // Runs only when the background differs from the clear colour. Opaque pixels stay, empty ones
  // become the background, and partly covered ones become the text colour at their alpha, blended
  // over the background. MakeTextPicture passes the clear colour, so it skips this pass.
  if (background != clear) {
    for (int32_t y = 0; y < h; ++y) {
      auto *row = reinterpret_cast<uint32_t *>(bitmap->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, row + x, 4);
        const uint32_t a = p >> 24;
        if (a == 255) continue;
        p = a == 0 ? background : BlendOver(background, ColorSetAlpha(color, static_cast<uint8_t>(a)));
        std::memcpy(row + x, &p, 4);
      }
      if (Abort && Abort()) break;
    }
  }
  return bitmap;
}

TRef<TImage> TTextProducer::RenderText(const TVectorText &text, uint32_t color, uint32_t background,
                                       UStringView name, float offsetX, float offsetY, bool underline,
                                       bool strikeOut, double scale) {
  auto bitmap = RenderBitmap(text, color, background, offsetX, offsetY, underline, strikeOut, scale);
  if (!bitmap) return nullptr;
  TRef<TImage> image = WrapBitmapAsImage(std::move(bitmap), name);
  auto rects = std::make_unique<TTextLineRects>();
  // The line rectangles are copied, so later renders by this producer do not change them.
  rects->Rects = fLineRects;
  image->Attached().Add(std::move(rects));
  return image;
}

TRef<TImage> RenderPlainText(const std::vector<UString> &lines, uint32_t color, uint32_t background,
                             double scale, UStringView name, TFontCache *fonts) {
  // Uses default font params and a fresh producer, so LineSpacing and TextAlign take the
  // producer's defaults.
  auto text = OutlineText(TFontParams{}, lines, fonts);
  TTextProducer producer;
  return producer.RenderText(*text, color, background, name, 0, 0, false, false, scale);
}

// ---- "Text: " names ----

namespace {

// std::to_chars writes the shortest form that reads back to the same double, so a formatted name
// parses to the same numbers.
UString FormatNumber(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return FromUtf8(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Fields of a text picture name: the number a field starts with, else 0.
double ParseNumber(UStringView s) {
  double v = 0;
  return ReadDecimal(s, v, TNumberMatch::Prefix) ? v : 0;
}

// Like ParseNumber, for integers.
int64_t ParseInt(UStringView s) {
  int64_t v = 0;
  return ReadDecimal(s, v, TNumberMatch::Prefix) ? v : 0;
}

} // namespace

// Drops one leading and one trailing quote, then splits at the quote-caret-ampersand-quote
// separators: the text "ab"^&"cd" gives ab and cd.
std::vector<UString> SplitQuotedLines(UStringView quoted) {
  std::vector<UString> lines;
  if (!quoted.empty() && quoted.front() == u'"') quoted.remove_prefix(1);
  if (!quoted.empty() && quoted.back() == u'"') quoted.remove_suffix(1);
  for (UStringView line : SplitAt(quoted, u"\"^&\"")) lines.emplace_back(line);
  return lines;
}

// Field order: font name, scale, X and Y offsets, style words, alignment, line spacing, the four
// colour bytes lowest first, then the quoted lines; Parse reads them back in this order. Colour
// 0xFF102030 is written as 48:32:16:255.
UString TTextPictureName::Format() const {
  UString n = kTextPicturePrefix;
  n += FontName + u':' + FormatNumber(Scale) + u':' + FormatNumber(OffsetX) + u':' + FormatNumber(OffsetY) + u':';
  n += StyleWords(Style) + u':' + FormatNumber(Align) + u':' + FormatNumber(LineSpacing);
  for (int i = 0; i < 32; i += 8) n += u':' + FormatNumber((Color >> i) & 0xFF);
  n += u':' + QuoteLines(Lines);
  return n;
}

// All 11 fields must be present, else there is no result. Alignment is clamped to 0..2, line
// spacing to ±100 000 and each colour byte to 0..255. What follows the fields holds the quoted
// lines.
std::optional<TTextPictureName> TTextPictureName::Parse(UStringView name) {
  const UStringView prefix = kTextPicturePrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const std::vector<UStringView> f = TakeLeadingFields(name, u':', 11);
  if (f.size() < 11) return std::nullopt;
  TTextPictureName t;
  t.FontName = UString(f[0]);
  t.Scale = ParseNumber(f[1]);
  t.OffsetX = ParseNumber(f[2]);
  t.OffsetY = ParseNumber(f[3]);
  t.Style = ParseStyleWords(f[4]);
  t.Align = static_cast<uint8_t>(std::clamp<int64_t>(ParseInt(f[5]), 0, 2));
  t.LineSpacing = static_cast<int32_t>(std::clamp<int64_t>(ParseInt(f[6]), -100000, 100000));
  t.Color = 0;
  for (int i = 0; i < 4; ++i)
    t.Color |= static_cast<uint32_t>(std::clamp<int64_t>(ParseInt(f[7 + static_cast<size_t>(i)]), 0, 255)) << (8 * i);
  t.Lines = SplitQuotedLines(name);
  return t;
}

TRef<TImage> MakeTextPicture(UStringView name, const TEntryOpener &opener, TTextProducer &producer,
                             TFontCache *fonts) {
  auto parsed = TTextPictureName::Parse(name);
  if (!parsed) return nullptr;
  // The given cache, else the shared instance.
  TFontCache &cache = fonts ? *fonts : TFontCache::Instance();
  std::unique_ptr<TCachedVectorText> text;
  if (opener) {
    std::unique_ptr<TStream> entry;
    // An opener that throws counts as no stored entry.
    try {
      entry = opener(parsed->EntryName());
    } catch (const std::exception &) {
      entry.reset();
    }
    // Fonts named in the stored text get their glyph caches filled through the same opener.
    if (entry)
      text = LoadVectorText(*entry, [&](const UString &key) { cache.EnsureGlyphCache(key, opener); }, &cache);
  }
  // Without an opener, an entry or a loaded text, the name's own lines are outlined in its font
  // and style.
  if (!text) {
    TFontParams params;
    params.Name = parsed->FontName;
    params.Style = parsed->Style;
    text = OutlineText(params, parsed->Lines, &cache);
  }
  // Set on the shared producer, these values stay for its later renders.
  producer.LineSpacing = static_cast<float>(parsed->LineSpacing);
  producer.TextAlign = parsed->Align;
  // The background is the clear colour, so no background is drawn; the style bits pick underline
  // and strike-out.
  return producer.RenderText(*text, parsed->Color, ColorSetAlpha(parsed->Color, 0), name,
                             static_cast<float>(parsed->OffsetX), static_cast<float>(parsed->OffsetY),
                             parsed->Style & kFontUnderline, parsed->Style & kFontStrikeOut, parsed->Scale);
}

} // namespace kel
