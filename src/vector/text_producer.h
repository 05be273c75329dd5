// Rendering vector texts into pictures, and the "Text: " picture names of slide texts.
//
// A text producer is owned by its slide host and reused; it renders on the thread that
// asks. Bitmaps beyond the picture limits are not made: the rendering gives nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "image/bitmap_store.h"
#include "vector/raster_helper.h"
#include "vector/vector_text.h"

namespace kel {

// Asked during long work; true stops it (what was made so far is used).
using TAbortHook = std::function<bool()>;

// The line rectangles of a rendered text, in bitmap pixels, attached to its picture.
class TTextLineRects : public TAttachedObject {
public:
  std::vector<TFRect> Rects;
};

class TTextProducer {
public:
  float LineSpacing = 0;
  uint8_t TextAlign = 1;
  TAbortHook Abort;

  TTextExtent Measure(const TVectorText &text, double scale) const {
    return MeasureText(text, LineSpacing, scale);
  }
  // The pixels (width × height) of the bitmap RenderBitmap makes at this scale, worked out
  // without drawing.
  int64_t RenderPixels(const TVectorText &text, double scale) const;
  // The text in `color` (alpha = coverage × the colour's alpha) on `background`; a
  // background equal to the text colour with alpha 0 leaves the rest transparent.
  // nullptr when the bitmap would exceed the picture limits.
  std::unique_ptr<TDirectBitmap> RenderBitmap(const TVectorText &text, uint32_t color, uint32_t background,
                                              float offsetX, float offsetY, bool underline, bool strikeOut,
                                              double scale);
  // The same as a named picture carrying its line rectangles.
  TRef<TImage> RenderText(const TVectorText &text, uint32_t color, uint32_t background, UStringView name,
                          float offsetX, float offsetY, bool underline, bool strikeOut, double scale);
  // The line rectangles of the last rendering.
  const std::vector<TFRect> &LineRects() const { return fLineRects; }

private:
  TRasterHelper fHelper;
  std::vector<TFRect> fLineRects;
};

// Lines in the default text parameters (Arial 72, centred), outlined with the system's
// fonts: the error and placeholder pictures.
TRef<TImage> RenderPlainText(const std::vector<UString> &lines, uint32_t color, uint32_t background,
                             double scale, UStringView name, TFontCache *fonts = nullptr);

// ---- "Text: " names ----

inline constexpr char16_t kTextPicturePrefix[] = u"Text: ";

// The twelve fields of a text picture name.
struct TTextPictureName {
  UString FontName = kDefaultFontName;
  double Scale = 1;
  double OffsetX = 0, OffsetY = 0;
  uint8_t Style = 0;
  uint8_t Align = 1;
  int32_t LineSpacing = 0;
  uint32_t Color = 0xFFFFFFFFu; // blue, green, red, alpha bytes
  std::vector<UString> Lines;

  UString Format() const;
  // nullptr-like empty optional when the name is not a text picture name.
  static std::optional<TTextPictureName> Parse(UStringView name);
  UString EntryName() const { return TextEntryName(FontName, Style, Lines); }
  friend bool operator==(const TTextPictureName &, const TTextPictureName &) = default;
};

// Splits quoted lines joined by "^&" (a missing quote at either end is tolerated).
std::vector<UString> SplitQuotedLines(UStringView quoted);

// Answers a "Text: " name: the stored text entry through `opener` (its glyph caches
// loaded into `fonts`), else the lines outlined with the system's fonts; rendered on a
// transparent background. Nothing when the name is not a text picture name.
TRef<TImage> MakeTextPicture(UStringView name, const TEntryOpener &opener, TTextProducer &producer,
                             TFontCache *fonts = nullptr);

} // namespace kel
