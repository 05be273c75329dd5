// Buttons on slides: a face made from a button theme (three looks: normal, hover,
// pressed) as wide as its text child needs, with the text child on top.
#pragma once

#include <array>

#include "model/kel_text.h"

namespace kel {

class TButtonProducer;

class TKelButton : public TKelImage {
public:
  using TKelImage::TKelImage;
  UString Theme;
  double BtnOpacity = 100, TxtOpacity = 100;
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  double BtnMinWidth = 0, BtnOffsetX = 100;
  TIntSize ThemeSize; // the theme's default size
  uint8_t LookState = kLookNormal;
  TKelText *TextChild = nullptr; // the first child, when it is a text

  void ReadKeys(const TCommonIniSection &section) override;
  void LoadImage() override;
  float GetImageOpacity() const override;
  bool HasLook() const override { return true; }
  void SetLookState(uint8_t look) override;
  void PrepareResources(TDeviceDrawer &drawer) override;

  // The loaded theme (the named one, else "aqua"), or nullptr: then the button has no face.
  TButtonProducer *Producer() const { return fProducer; }
  // The three faces (normal, hover, pressed); empty before they are made.
  const std::array<TRef<TImage>, 3> &Faces() const { return fFaces; }
  // The face width the text asks for.
  int32_t FaceWidth();
  // The face name of a look at the present width.
  UString FaceName(uint8_t look) const;

protected:
  void ComputeGeometry() override;
  TShadowSetup ShadowSetup(const TImage &picture, int level) const override;

private:
  TButtonProducer *fProducer = nullptr;
  std::array<TRef<TImage>, 3> fFaces;
  int32_t fFaceWidth = 0;
};

} // namespace kel
