/*
 * Produces the pictures that exist only by name and hands them to the show's picture cache. The
 * constructor registers each prefix as an exact-name prefix on the accessor's source and hooks
 * Produce up as a picture provider. Produce sorts names by prefix to masks, button faces, shadows,
 * rendered texts, the text placeholder and effect buffers, each producer under its own recursive
 * lock. Picture goes back through the accessor, so sources that a mask, shadow or button needs are
 * loaded and cached like any picture. This can re-enter Produce on the same thread, which the
 * recursive locks allow.
 */
#include "model/named_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/text_fields.h"
#include "image/pixel_format.h"
#include "model/mask_pictures.h"
#include "vector/font_outliner.h"
#include "vector/raster_helper.h"

namespace kel {

namespace {

// A side of a "TextWithSize: " name: the whole field is the number.
bool ParseDimension(UStringView s, int64_t &out) { return ReadDecimal(s, out, TNumberMatch::Whole); }

// Source-over with the source's alpha, rounded to nearest; the result is opaque. Example: dst 170,
// src 100, a = 128 gives (12800 + 21590 + 127) / 255 = 135.
uint32_t Over(uint32_t dst, uint32_t src) {
  const uint32_t a = src >> 24;
  if (a == 0) return dst;
  auto ch = [&](int s) {
    const uint32_t d = (dst >> s) & 0xFF, c = (src >> s) & 0xFF;
    return ((c * a + d * (255 - a) + 127) / 255) << s;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

} // namespace

UString TextWithSizeName(int32_t width, int32_t height, UStringView text) {
  return UString(kTextWithSizePrefix) + FromUtf8(std::to_string(width)) + u":" + FromUtf8(std::to_string(height)) +
         u":" + UString(text);
}

TRef<TImage> MakeTextWithSize(UStringView name, TFontCache *fonts) {
  if (!name.starts_with(kTextWithSizePrefix)) return nullptr;
  UStringView rest = name.substr(std::char_traits<char16_t>::length(kTextWithSizePrefix));
  // "TextWithSize:640:480:Hello" gives w = 640 and h = 480. Without a second colon, the height is
  // the whole rest of the name, and the text after it is never read.
  size_t a = rest.find(u':');
  size_t b = a == UStringView::npos ? a : rest.find(u':', a + 1);
  // 64-bit so that oversized numbers reach the limit check instead of wrapping.
  int64_t w = 0, h = 0;
  if (a == UStringView::npos || !ParseDimension(rest.substr(0, a), w) ||
      !ParseDimension(rest.substr(a + 1, b == UStringView::npos ? UStringView::npos : b - a - 1), h))
    return nullptr;
  // A size nobody can see or nobody can hold: the cache's placeholder says what is wrong.
  if (w < 1 || h < 1 || w > kMaxTextWithSize || h > kMaxTextWithSize || !PictureSizeAllowed(w, h, 4)) {
    // The values can exceed int32 here, so they are clamped only for the log.
    KelLog("TextWithSize: unusable size ", static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)), " x ",
           static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX)));
    return nullptr;
  }
  const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  constexpr uint32_t kLight = 0xFFAAAAAAu, kDark = 0xFF646464u;
  auto bitmap = std::make_unique<TDirectBitmap>(W, H, pf::A8R8G8B8());
  bitmap->FillRect({0, 0, W, H}, kLight);
  // The frame is a one-pixel line inset by 2% of the height: H = 480 gives d = lrint(9.6) = 10. It
  // is skipped when the inset leaves nothing.
  const int32_t d = static_cast<int32_t>(std::lrint(0.02 * H));
  if (W - 2 * d > 0 && H - 2 * d > 0) {
    bitmap->FillRect({d, d, W - d, d + 1}, kDark);
    bitmap->FillRect({d, H - d - 1, W - d, H - d}, kDark);
    bitmap->FillRect({d, d, d + 1, H - d}, kDark);
    bitmap->FillRect({W - d - 1, d, W - d, H - d}, kDark);
  }
  const std::vector<UString> lines = {u"Text Zaglushka"};
  auto text = OutlineText(TFontParams{}, lines, fonts);
  TTextProducer producer;
  TTextExtent extent = producer.Measure(*text, 1.0);
  // Fits the text into 90% of the width and 20% of the height, the max against 1 guarding an empty
  // extent. Example: 640 × 480 and an extent of 200 × 40 give min(2.88, 2.4) = 2.4.
  double scale = std::min(0.9 * W / std::max(extent.Width, 1.0), 0.2 * H / std::max(extent.Height, 1.0));
  if (scale > 0 && std::isfinite(scale)) {
    if (auto glyphs = producer.RenderBitmap(*text, kDark, ColorSetAlpha(kDark, 0), 0, 0, false, false, scale)) {
      // Centred; the offsets go negative when the glyphs are larger than the picture, hence the
      // bounds checks below.
      const int32_t x0 = (W - glyphs->Width()) / 2, y0 = (H - glyphs->Height()) / 2;
      for (int32_t y = 0; y < glyphs->Height(); ++y) {
        if (y + y0 < 0 || y + y0 >= H) continue;
        for (int32_t x = 0; x < glyphs->Width(); ++x) {
          if (x + x0 < 0 || x + x0 >= W) continue;
          uint32_t s, t;
          // Pixels are copied as 4-byte words through memcpy instead of read in place.
          std::memcpy(&s, glyphs->RowAddress(x, y), 4);
          std::memcpy(&t, bitmap->RowAddress(x + x0, y + y0), 4);
          t = Over(t, s);
          std::memcpy(bitmap->RowAddress(x + x0, y + y0), &t, 4);
        }
      }
    }
  }
  return WrapBitmapAsImage(std::move(bitmap), name);
}

TRef<TImage> MakeEffectBufferPicture(UStringView name) {
  if (!name.starts_with(kEffectBufferPrefix)) return nullptr;
  UStringView rest = name.substr(std::char_traits<char16_t>::length(kEffectBufferPrefix));
  int64_t values[3] = {0, 0, 0};
  // Exactly three numbers separated by commas: the first two must be followed by a comma and the
  // third must not. "SlideEffectBuffer1, 800, 600" gives 1, 800, 600. Leading spaces are skipped,
  // but the whole of the rest must be the number.
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(u',');
    if ((comma == UStringView::npos) != (i == 2)) return nullptr;
    UStringView piece = rest.substr(0, comma);
    while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
    if (!ParseDimension(piece, values[i])) return nullptr;
    rest = comma == UStringView::npos ? UStringView{} : rest.substr(comma + 1);
  }
  if (values[0] != 1 && values[0] != 2) return nullptr; // only the two slides have buffers
  const int64_t w = values[1], h = values[2];
  if (w < 1 || h < 1 || w > kMaxTextWithSize || h > kMaxTextWithSize || !PictureSizeAllowed(w, h, 4)) return nullptr;
  auto bitmap = std::make_unique<TDirectBitmap>(static_cast<int32_t>(w), static_cast<int32_t>(h), pf::A8R8G8B8());
  // 0 clears every channel, alpha included, so the picture is fully transparent.
  bitmap->FillRect({0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, 0);
  return WrapBitmapAsImage(std::move(bitmap), name);
}

// The button host's lambda reads fPathToButtons when it is called, so each button piece is fetched
// as PathToButtons plus the piece through Picture and the cache.
TNamedPictures::TNamedPictures(TFileAccessor *accessor, UString pathToButtons, TAbortHook abort)
    : fAccessor(accessor), fPathToButtons(std::move(pathToButtons)), fAbort(abort),
      fButtons([this](UStringView piece) { return Picture(fPathToButtons + UString(piece)); }, abort) {
  fText.Abort = abort;
  fShadows.Abort = abort;
  // Without an accessor nothing is registered, and Picture calls Produce directly.
  if (!fAccessor) return;
  for (const char16_t *prefix : {kButtonPrefix, kShadowPrefix, kTextPicturePrefix, kTextWithSizePrefix, kEffectBufferPrefix})
    fAccessor->Source()->AddExactNamePrefix(prefix);
  fProvider = fAccessor->Source()->AddPictureProvider([this](UStringView name) -> TImage * {
    TRef<TImage> picture = Produce(name);
    return picture.Detach(); // the cache takes it over
  });
}

TNamedPictures::~TNamedPictures() { fProvider.reset(); }

TRef<TImage> TNamedPictures::Picture(UStringView name) {
  if (!fAccessor) return Produce(name);
  return fAccessor->LoadPicture(name);
}

// The first letters are those of the handled prefixes (Button, Shadow, Text, TextWithSize, Mask,
// PresetedMask, SlideEffectBuffer), a cheap filter before the prefix tests.
TRef<TImage> TNamedPictures::Produce(UStringView name) {
  // Every picture of the show passes here first: other names leave at once.
  if (name.empty() || !(name[0] == u'B' || name[0] == u'S' || name[0] == u'T' || name[0] == u'M' || name[0] == u'P'))
    return nullptr;
  try {
    // The mask's source goes through Picture, so it is cached like any picture and may itself be a
    // named one.
    if (name.starts_with(kMaskPrefix)) return MakeMaskPicture(name, [this](UStringView source) { return Picture(source); });
    if (name.starts_with(kPresetedMaskPrefix)) return MakePresetedMaskPicture(name, fAbort);
    if (name.starts_with(kButtonPrefix)) {
      auto face = TButtonFaceName::Parse(name);
      if (!face) return nullptr;
      // The lock covers LoadTheme and MakeNamed together because both use fThemesTried and the
      // shared producers.
      std::lock_guard lock(fButtonLock);
      // Themes are loaded by their buttons; a name that comes first loads it here.
      if (!LoadTheme(face->Theme)) return nullptr;
      return fButtons.MakeNamed(name);
    }
    if (name.starts_with(kShadowPrefix)) {
      std::lock_guard lock(fShadowLock);
      return fShadows.ProduceNamed(name, [this](UStringView source) -> TRef<TImage> {
        // Only objects' pictures cast shadows; a shadow name as the source is refused.
        if (source.starts_with(kShadowPrefix)) return nullptr;
        return Picture(source);
      });
    }
    if (name.starts_with(kTextPicturePrefix)) {
      std::lock_guard lock(fTextLock);
      TEntryOpener opener;
      // Without an accessor the opener stays empty.
      if (fAccessor) opener = [this](UStringView entry) { return fAccessor->Open(entry); };
      return MakeTextPicture(name, opener, fText, Fonts);
    }
    if (name.starts_with(kTextWithSizePrefix)) return MakeTextWithSize(name, Fonts);
    if (name.starts_with(kEffectBufferPrefix)) return MakeEffectBufferPicture(name);
  } catch (const std::exception &e) {
    KelLog("Named picture error: ", UString(name), ": ", e.what());
  }
  return nullptr;
}

std::unique_ptr<TCachedVectorText> TNamedPictures::VectorText(UStringView fontName, uint8_t style,
                                                               const std::vector<UString> &lines) {
  std::lock_guard lock(fTextLock);
  // Without Fonts, the process-wide cache is used.
  TFontCache &cache = Fonts ? *Fonts : TFontCache::Instance();
  std::unique_ptr<TCachedVectorText> text;
  if (fAccessor) {
    auto opener = [this](UStringView entry) { return fAccessor->Open(entry); };
    // The show's stored entry is tried first; each glyph key it uses is made ready in the font
    // cache through the same opener. When nothing is loaded, the lines are outlined with the named
    // font and style.
    if (auto entry = fAccessor->Open(TextEntryName(fontName, style, lines)))
      text = LoadVectorText(*entry, [&](const UString &key) { cache.EnsureGlyphCache(key, opener); }, &cache);
  }
  if (!text) {
    TFontParams params;
    params.Name = UString(fontName);
    params.Style = style;
    text = OutlineText(params, lines, &cache);
  }
  return text;
}

// Caller holds fButtonLock. Each theme is tried at most once: a failed load is remembered in
// fThemesTried and answers nullptr from then on.
TButtonProducer *TNamedPictures::LoadTheme(const UString &theme) {
  TButtonProducer &producer = fButtons.ProducerFor(theme);
  if (producer.Loaded() || !fAccessor || fThemesTried.count(theme)) return producer.Loaded() ? &producer : nullptr;
  fThemesTried.insert(theme);
  if (auto stream = fAccessor->Open(fPathToButtons + theme + u"\\btn.ini")) producer.Load(stream.get());
  return producer.Loaded() ? &producer : nullptr;
}

TButtonProducer *TNamedPictures::Theme(UStringView theme) {
  std::lock_guard lock(fButtonLock);
  if (TButtonProducer *p = LoadTheme(UString(theme))) return p;
  // Falls back to "aqua", and to nullptr if that does not load either.
  return LoadTheme(u"aqua");
}

} // namespace kel
