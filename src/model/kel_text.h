// Texts on slides: a picture rendered from vector text at the size the text will have on
// the screen ("Text: " pictures of the slide host), tinted with the colour of its look
// (normal, hover, pressed); or, rasterized, a stored picture of the text.
#pragma once

#include <vector>

#include "model/exif_reader.h"
#include "model/iptc_reader.h"
#include "model/kel_image.h"
#include "model/main_picture.h"
#include "model/text_macros.h"

namespace kel {

enum TLookState : uint8_t { kLookNormal = 0, kLookHover = 1, kLookPressed = 2 };

class TKelText : public TKelImage {
public:
  using TKelImage::TKelImage;
  std::vector<UString> SourceLines; // as the Text key gives them
  std::vector<UString> Lines;       // as displayed
  TBgr TextColor{255, 255, 255}, TextColorHover{255, 255, 255}, TextColorClick{255, 255, 255};
  UString FontName = u"Arial";
  uint8_t FontStyle = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
  uint8_t TextAlign = 1; // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0;
  bool Rasterize = false;
  UString RasterizedGUID;
  bool IsComment = false;
  float ShiftX = 0, ShiftY = 0;
  uint8_t LookState = kLookNormal;

  void ReadKeys(const TCommonIniSection &section) override;
  void Update(bool recursive) override;
  void LoadImage() override;
  TImageDrawParams GetDrawParams() const override;
  float GetImageOpacity() const override;
  int MipLevel() const override;
  bool HasLook() const override { return true; }
  void SetLookState(uint8_t look) override;

  // The text's extent at scale 1 in outline units (0 × 0 before it was measured).
  double MeasuredWidth() const { return fMeasuredW; }
  double MeasuredHeight() const { return fMeasuredH; }
  // The scale of the last rendering.
  double RenderScale() const { return fScale; }
  // The colour of a look.
  TBgr LookColor(uint8_t look) const;
  // Measures the displayed lines (the vector text is built for it); false without a host.
  bool Measure();
  // The first child of a button: takes its defaults from the button's theme.
  bool IsButtonText() const;
  // Splits a Text value: one pair of surrounding quotes goes, "^&" separates lines and an
  // empty text is one blank line.
  static std::vector<UString> SplitText(UStringView value);

  // ---- text macros ----
  // The value of one macro word for this text (the parser's provider): the slide's
  // position and count, the main picture's size, name and metadata; empty when unknown.
  UString MacroValue(UStringView macro);
  // Expands the source lines again when what their macros show may have changed (the main
  // picture appeared, was loaded or its video size became known). True when the displayed
  // lines changed; the text's picture is then built anew.
  bool RefreshMacros();
  // How often the source lines were expanded (tests).
  int ExpansionCount() const { return fExpansions; }

protected:
  bool DefaultShadowEnable() const override { return !IsButtonText(); }
  bool DefaultTranspForClick() const override { return IsButtonText(); }
  void ComputeGeometry() override;
  TShadowSetup ShadowSetup(const TImage &picture, int level) const override;
  // The displayed lines from the source lines, macros expanded.
  void ExpandLines();
  // The scale the picture is rendered at (halved while it would be too large).
  double WantedScale() const;
  // The keys or lines changed since the picture's name was made (an expansion that
  // changes the lines sets it).
  bool fNameStale = true;

private:
  // What an expansion depended on: a change asks for another.
  struct TMacroFacts {
    int32_t Position = -1, Count = 0;
    TKelObject *Main = nullptr;
    UString Name;
    TSize Size;
    bool operator==(const TMacroFacts &) const = default;
  };
  TMacroFacts CurrentFacts(TMainPictureFacts &picture);
  // Reads the main picture's EXIF and IPTC fields once per expansion.
  void ReadMetadata();

  TMTParser fParser{[this](TMTParser &, UStringView macro) { return MacroValue(macro); }};
  TExif fExif;
  TIPTCData fIptc;
  TMainPictureFacts fPicture;
  TMacroFacts fExpandedFacts;
  bool fHasMacros = false, fMetadataRead = false;
  int fExpansions = 0;
  double fMeasuredW = 0, fMeasuredH = 0, fPreviousH = 0;
  double fScale = 0;
  bool fMeasured = false;
  bool fBlackBox = false; // Size came from BlackBoxSize
};

} // namespace kel
