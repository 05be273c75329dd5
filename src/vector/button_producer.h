// Button faces: nine-slice pictures assembled from a button theme ("btn.ini" and its piece
// pictures), one per look (normal, hover, pressed), width and colour adjustment. Faces are
// pictures named "Button: <theme>:<look>:<width>:<hue>:<saturation>:<lightness>".
//
// Producers belong to their slide host and run on the thread that loads slides. The piece
// cache is process-wide and locked.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/stream.h"
#include "image/bitmap_store.h"
#include "vector/text_producer.h"

namespace kel {

inline constexpr char16_t kButtonPrefix[] = u"Button: ";

struct TBtnIniString {
  UString FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TBtnIniString &, const TBtnIniString &) = default;
};

// Pieces of a look, in the order of the description's keys.
enum TBtnPiece : int {
  kBtnLeftTop, kBtnTop, kBtnRightTop, kBtnRight, kBtnRightBottom, kBtnBottom, kBtnLeftBottom, kBtnLeft, kBtnCenter,
  kBtnPieceCount
};

// Loads a piece picture by its name (theme + "\" + file); nullptr when there is none.
using TPieceLoader = std::function<TRef<TImage>(UStringView name)>;

// Piece pictures by name, kept for the rest of the run (a missing one too).
class THashBitmaps {
public:
  static THashBitmaps &Instance();
  THashBitmaps() { fPictures.reserve(200); }
  TRef<TImage> Get(UStringView name, const TPieceLoader &loader);
  void Clear();

private:
  std::mutex fLock;
  std::unordered_map<UString, TRef<TImage>> fPictures;
};

struct TButtonFaceName {
  UString Theme;
  int32_t Look = 0, Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
  UString Format() const;
  // Empty when the name does not begin with the prefix; unreadable numbers are 0.
  static std::optional<TButtonFaceName> Parse(UStringView name);
  friend bool operator==(const TButtonFaceName &, const TButtonFaceName &) = default;
};

// The face width of a button with a text child (text measured w × h, the text child's
// first key frame scale x when it has one), for a theme face height H.
int32_t ButtonFaceWidth(int32_t themeHeight, double btnMinWidth, double btnOffsetX, bool textHasKeyFrame,
                        double textScaleX, double textWidth, double textHeight);

class TButtonProducer {
public:
  // `pieces` nullptr: the process-wide piece cache.
  TButtonProducer(UString theme, TPieceLoader loader, TAbortHook abort = {}, THashBitmaps *pieces = nullptr);

  // Parses the description; "Assertion failure" for a description passed as nothing.
  void Load(TStream *stream);
  bool Loaded() const { return fLoaded; }

  // The face, or the error picture "Incorrect Image: <file>" when a piece is missing or
  // not of the theme's size; nullptr for a width or theme height that cannot make a picture.
  TRef<TImage> MakeFace(int32_t look, int32_t width, int32_t hue, int32_t saturation, int32_t lightness);

  const UString &Theme() const { return fTheme; }
  // Look 0..2; other looks have empty entries.
  const TBtnIniString &Entry(int32_t look, int piece) const;
  TSize ThemeSize() const { return fSize; }
  uint32_t TextColor() const { return fTextColor; }
  double BtnOffset() const { return fBtnOffset; }
  double BtnMinWidth() const { return fBtnMinWidth; }
  uint8_t Filtering() const { return fFiltering; }
  // Shown on the error pictures; the tests ask for system fonts through it.
  TFontCache *Fonts = nullptr;

private:
  TRef<TImage> ErrorPicture(const UString &text, const UString &name);

  UString fTheme;
  std::array<TBtnIniString, 27> fEntries;
  uint32_t fTextColor = 0xFF000000u;
  double fBtnOffset = 0, fBtnMinWidth = 0;
  uint8_t fFiltering = 2;
  TSize fSize;
  bool fLoaded = false;
  TPieceLoader fLoader;
  TAbortHook fAbort;
  THashBitmaps *fPieces;
};

class TButtonProducerHost {
public:
  TButtonProducerHost(TPieceLoader loader, TAbortHook abort = {}, THashBitmaps *pieces = nullptr)
      : fLoader(std::move(loader)), fAbort(std::move(abort)), fPieces(pieces) {}
  // The producer of the theme (exact name), created unloaded when there is none.
  TButtonProducer &ProducerFor(UStringView theme);
  // Answers a "Button: " name: nothing when the theme's producer is not loaded.
  TRef<TImage> MakeNamed(UStringView name);

private:
  TPieceLoader fLoader;
  TAbortHook fAbort;
  THashBitmaps *fPieces;
  std::map<UString, std::unique_ptr<TButtonProducer>, std::less<>> fProducers;
};

} // namespace kel
