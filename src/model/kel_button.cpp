/*
 * Reads a button's keys, looks up its theme producer through the host, and scales the first text
 * child to the theme before any face exists. LoadImage then measures that text, asks for a face
 * width, and fetches three face pictures (normal, hover, pressed) from the host under names built
 * from the theme, the width and the colour shifts. SetLookState switches which of them is shown.
 * ReadKeys must run before LoadImage: it sets fProducer and TextChild and resets fFaceWidth, and
 * together these decide whether the faces are fetched again.
 */
#include "model/kel_button.h"

#include <cmath>

#include "core/log.h"
#include "model/named_pictures.h"
#include "vector/button_producer.h"

namespace kel {

namespace {
// Falls back to the default for NaN or infinity and limits finite values to ±1e6, so later sums
// such as the division by 100 in GetImageOpacity stay finite.
double Percent(const TCommonIniSection &s, UStringView key, double def) {
  double v = s.ReadFloat(key, def);
  return std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : def;
}
} // namespace

void TKelButton::ReadKeys(const TCommonIniSection &s) {
  Theme = s.ReadString(u"Theme");
  BtnOpacity = Percent(s, u"BtnOpacity", 100);
  TxtOpacity = Percent(s, u"TxtOpacity", 100);
  Hue = s.ReadInteger(u"Hue", 0);
  Saturation = s.ReadInteger(u"Saturation", 0);
  Lightness = s.ReadInteger(u"Lightness", 0);
  TKelSlideHost *host = GetHost();
  // Loaded before the children: the text child takes its colour from the theme.
  fProducer = host && host->Named ? host->Named->Theme(Theme) : nullptr;
  // When no theme is found, ThemeSize keeps whatever value it had.
  if (fProducer) {
    TSize size = fProducer->ThemeSize();
    ThemeSize = {size.Width, size.Height};
  }
  TKelImage::ReadKeys(s); // the picture keys, then the common ones with the children
  // Only the first child is looked at. If it is not a text, TextChild is nullptr and there is no
  // text to size the face by.
  TextChild = Children.empty() ? nullptr : dynamic_cast<TKelText *>(Children.front().get());
  double minWidth = 0;
  if (fProducer) {
    // A button without a face yet takes the theme's margins: the text shrinks by its offset.
    minWidth = fProducer->BtnMinWidth();
    // Producer values above 2 are capped at 2 (Default), so the cast stays inside TFiltering.
    Filtering = static_cast<TFiltering>(std::min<uint8_t>(fProducer->Filtering(), 2));
    if (TextChild) {
      // A theme offset of 20 gives every text key frame a scale of 80 per cent, never less than
      // kMinScale.
      const float scale = static_cast<float>(100 - fProducer->BtnOffset());
      const size_t frames = TextChild->KeyPoints.Count();
      if (frames > 1) KelLog("Button text with ", static_cast<int32_t>(frames), " key frames: all take the theme's scale");
      for (size_t i = 0; i < frames; ++i) {
        TKeyValues v = TextChild->KeyPoints[i]->Values();
        v.ScaleX = v.ScaleY = std::max(scale, kMinScale);
        TextChild->KeyPoints[i]->SetValues(v);
      }
      // A text with no key frames carries the scale in its current values instead.
      if (frames == 0) TextChild->KeyPoints.Current().ScaleX = TextChild->KeyPoints.Current().ScaleY = std::max(scale, kMinScale);
    }
  }
  // With a theme the default is the theme's minimum width, without one it is 0; a key in the file
  // overrides both.
  BtnMinWidth = Percent(s, u"BtnMinWidth", minWidth);
  BtnOffsetX = Percent(s, u"BtnOffsetX", 100);
  MipLodBias = 0;
  // A width of 0 makes the next LoadImage fetch faces again, because FaceWidth returns at least 1
  // whenever a theme is loaded.
  fFaceWidth = 0;
}

int32_t TKelButton::FaceWidth() {
  if (!fProducer || ThemeSize.h <= 0) return 0;
  double tw = 0, th = 0, x = 100;
  bool keyFrame = false;
  // The text is measured only when it has no measured height yet. A text that still measures
  // nothing leaves the width and height at 0 and the scale at 100.
  if (TextChild && (TextChild->MeasuredHeight() > 0 || TextChild->Measure())) {
    tw = TextChild->MeasuredWidth();
    th = TextChild->MeasuredHeight();
    keyFrame = TextChild->KeyPoints.Count() > 0;
    // Only the first key frame's ScaleX is passed. ReadKeys gives every frame the same scale.
    if (keyFrame) x = TextChild->KeyPoints[0]->Values().ScaleX;
  }
  int32_t w = ButtonFaceWidth(ThemeSize.h, BtnMinWidth, BtnOffsetX, keyFrame, x, tw, th);
  // A face as wide as nobody can hold is no face.
  return std::clamp(w, 1, 16384);
}

UString TKelButton::FaceName(uint8_t look) const {
  TButtonFaceName n;
  n.Theme = fProducer ? fProducer->Theme() : Theme;
  n.Look = look;
  n.Width = fFaceWidth;
  n.Hue = Hue;
  n.Saturation = Saturation;
  n.Lightness = Lightness;
  return n.Format();
}

void TKelButton::LoadImage() {
  TKelSlideHost *host = GetHost();
  if (!host || !fProducer) return;
  int32_t width = FaceWidth();
  // Faces are fetched again only when the width changed or the normal face is missing; otherwise
  // the cached three stay.
  if (width != fFaceWidth || !fFaces[0]) {
    // A new width asks for new faces; the old ones show until the new ones are made.
    fFaceWidth = width;
    for (uint8_t look = 0; look < 3; ++look) fFaces[look] = host->Picture(FaceName(look));
    fImage = nullptr;
  }
  // SetPicture ignores a null face, so a face the host could not supply leaves the earlier picture
  // on show.
  if (!fImage || fImage.Get() != fFaces[LookState].Get()) SetPicture(fFaces[LookState], FaceName(LookState));
}

void TKelButton::ComputeGeometry() {
  const TImage *picture = Picture();
  if (!picture) return;
  // A face is drawn whole: the source is the full picture and Size is the picture's own size, with
  // no border or sprite cells.
  fGeometry = {};
  fGeometry.Source = {0, 0, static_cast<float>(picture->Width()), static_cast<float>(picture->Height())};
  Size = {picture->Width(), picture->Height()};
  fGeometry.Width = Size.w;
  fGeometry.Height = Size.h;
  fGeometry.DrawnWidth = static_cast<float>(Size.w);
  fGeometry.DrawnHeight = static_cast<float>(Size.h);
}

// BtnOpacity scales the object's opacity: 50 per cent of an object at 80 gives 40.
float TKelButton::GetImageOpacity() const { return static_cast<float>(GetOpacity() * BtnOpacity / 100); }

void TKelButton::SetLookState(uint8_t look) {
  // Any look beyond pressed falls back to normal.
  if (look > kLookPressed) look = kLookNormal;
  if (look == LookState) return;
  LookState = look;
  // While that face has not been fetched, only LookState changes; LoadImage sets the matching face
  // later.
  if (fFaces[look]) SetPicture(fFaces[look], FaceName(look));
  MarkChanged();
}

void TKelButton::PrepareResources(TDeviceDrawer &drawer) {
  // Faces are fetched first, so all three looks are prepared at the current mip level, not only
  // the one on show.
  LoadImage();
  if (auto *d = dynamic_cast<T3DDrawer *>(&drawer))
    for (auto &face : fFaces)
      if (face) d->PrepareImage(*face, MipLevel());
  TKelImage::PrepareResources(drawer);
}

TKelImage::TShadowSetup TKelButton::ShadowSetup(const TImage &picture, int level) const {
  TShadowSetup s = WholePictureShadow(picture, level);
  const int32_t lh = s.Params.SourceRect.Bottom;
  // The blur factor follows the face height at the shadow's level: a face 40 pixels high gives 40
  // / 400 × 1.1 = 0.11. The distance reference is three times the button's height.
  s.SizeFactor = static_cast<float>(lh / 400.0 * 1.1);
  s.SizeRef = static_cast<float>(3.0 * Size.h);
  return s;
}

} // namespace kel
