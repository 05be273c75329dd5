// The pictures a show's slides ask for by name that are no files: button faces
// ("Button: "), shadows ("Shadow: "), rendered texts ("Text: "), the text placeholder
// ("TextWithSize:") and masks ("Mask: ", "PresetedMask:", mask_pictures.h). One per slide host; it hangs a picture provider on the show's file
// source, so the shared picture cache obtains these names from the producers here and
// keeps them like any other picture.
//
// The provider may be asked from any thread that loads pictures. Each producer has its own
// lock: a shadow asks for the picture that casts it (a text, a face) while its lock is
// held, and the picture cache holds that picture's lock while it asks the text or button
// producer, so one lock for all could deadlock two loading threads. Shadows are never cast
// by shadows, which keeps the order of the locks one way.
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "show/file_accessor.h"
#include "vector/button_producer.h"
#include "vector/shadow.h"
#include "vector/text_producer.h"
#include "vector/vector_text.h"

namespace kel {

inline constexpr char16_t kTextWithSizePrefix[] = u"TextWithSize:";
inline constexpr char16_t kSlideBgPrefix[] = u"SlideBg: ";
// "SlideEffectBuffer<n>, <width>, <height>": what a custom transition's placeholder for
// slide n (1 the outgoing, 2 the incoming) shows until a slide's render is attached.
inline constexpr char16_t kEffectBufferPrefix[] = u"SlideEffectBuffer";
// Placeholder pictures larger than this per side are not made.
inline constexpr int32_t kMaxTextWithSize = 16384;

// "TextWithSize:<width>:<height>:<text>".
UString TextWithSizeName(int32_t width, int32_t height, UStringView text);
// The grey placeholder with "Text Zaglushka"; nullptr for a name that is not one, a size
// below 1 pixel or above the limit (the picture cache then shows its own placeholder).
TRef<TImage> MakeTextWithSize(UStringView name, TFontCache *fonts = nullptr);

// A transparent picture of the placeholder's size; nullptr for another number than 1 or 2
// or a size outside 1…kMaxTextWithSize.
TRef<TImage> MakeEffectBufferPicture(UStringView name);

class TNamedPictures {
public:
  // `accessor` must outlive this object. `pathToButtons`: section "main"'s PathToButtons.
  TNamedPictures(TFileAccessor *accessor, UString pathToButtons, TAbortHook abort = {});
  ~TNamedPictures();
  TNamedPictures(const TNamedPictures &) = delete;
  TNamedPictures &operator=(const TNamedPictures &) = delete;

  // The picture for a name with one of the prefixes; nullptr for other names.
  TRef<TImage> Produce(UStringView name);
  // Any picture of the show by name (named ones included), through the shared cache.
  TRef<TImage> Picture(UStringView name);
  TPictureLookup Lookup() {
    return [this](UStringView name) { return Picture(name); };
  }

  // The vector text of lines: the show's stored entry, else outlined with system fonts.
  std::unique_ptr<TCachedVectorText> VectorText(UStringView fontName, uint8_t style, const std::vector<UString> &lines);
  // The loaded producer of a theme, else of "aqua", else nullptr.
  TButtonProducer *Theme(UStringView theme);

  // Glyph shapes go here (the process-wide cache when nullptr).
  TFontCache *Fonts = nullptr;
  TFileAccessor *Accessor() const { return fAccessor; }

private:
  TButtonProducer *LoadTheme(const UString &theme);

  TFileAccessor *fAccessor;
  UString fPathToButtons;
  TAbortHook fAbort;
  std::recursive_mutex fTextLock, fShadowLock, fButtonLock;
  TTextProducer fText;
  TShadowGenerator fShadows;
  TButtonProducerHost fButtons;
  std::set<UString> fThemesTried;
  std::unique_ptr<TCallbackHandle> fProvider;
};

} // namespace kel
