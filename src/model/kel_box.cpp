/*
 * Reads a coloured box's size, fill mode, colours and alphas from its section and turns them into
 * the 3D drawer's box record, which DrawSelf draws as one quad over the object's corners. An
 * optional drop shadow comes from fShadow. PrepareResources asks for it ahead of drawing, DrawSelf
 * asks again when it draws, and ReleaseResources frees it. The same file holds the factory that
 * maps a lower-case type word to a new object of a built-in kind, or to nullptr for any other
 * word.
 */
#include "model/kel_box.h"

#include <cmath>

#include "model/kel_button.h"
#include "model/kel_image.h"
#include "model/kel_text.h"

namespace kel {

// Any value outside the five enumerators falls through the switch to 8, the same kind as Solid.
int GradientKind(TFillMode mode) {
  switch (mode) {
  case TFillMode::Solid: return 8;
  case TFillMode::HGradient: return 6;
  case TFillMode::VGradient: return 5;
  case TFillMode::TLBRGradient: return 0;
  case TFillMode::TRBLGradient: return 1;
  }
  return 8;
}

void TKelBox::ReadKeys(const TCommonIniSection &s) {
  TIniPoint size = s.ReadPoint(u"Size", {0, 0});
  // Negative sizes become 0, so DrawSelf and EnsureShadow skip such a box instead of drawing a
  // flipped one.
  Size = {std::max(size.x, 0), std::max(size.y, 0)};
  // The list order matches the enum values 0 to 4, so the position of the choice casts straight to
  // TFillMode.
  FillMode = static_cast<TFillMode>(
      s.ReadChoice(u"FillMode", {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient", u"TRBLGradient"}, 0));
  TIniColor c1 = s.ReadColor(u"Color1", TIniColor{0, 0, 0, 255});
  TIniColor c2 = s.ReadColor(u"Color2", TIniColor{0, 0, 0, 255});
  Color1 = {c1.b, c1.g, c1.r};
  Color2 = {c2.b, c2.g, c2.r};
  // Out-of-range values such as 300 or -5 become 255 or 0 before the narrowing cast, so they
  // cannot wrap around.
  Alpha1 = static_cast<uint8_t>(std::clamp(s.ReadInteger(u"Alpha1", 255), 0, 255));
  Alpha2 = static_cast<uint8_t>(std::clamp(s.ReadInteger(u"Alpha2", 255), 0, 255));
  Antialiased = s.ReadBool(u"Antialiased", false);
  TKelObject::ReadKeys(s);
}

TBoxParams TKelBox::DrawParams() const {
  TBoxParams box;
  box.Edges = {Antialiased, Antialiased, Antialiased, Antialiased};
  box.Gradient = GradientKind(FillMode);
  box.Color1 = Argb(Color1, Alpha1);
  // A solid box gets the same colour at both ends, so whatever Color2 and Alpha2 hold cannot show.
  box.Color2 = FillMode == TFillMode::Solid ? box.Color1 : Argb(Color2, Alpha2);
  box.Opacity = GetOpacity();
  return box;
}

TShadow *TKelBox::EnsureShadow() {
  TKelSlideHost *host = GetHost();
  // There is no shadow for a box with shadows off, with no host to supply pictures, or with zero
  // area.
  if (!ShadowEnable || !host || Size.w <= 0 || Size.h <= 0) return nullptr;
  TShadowParams p = ObjectShadowParams(*this);
  p.SourceRect = {0, 0, Size.w, Size.h};
  p.Alpha1 = Alpha1;
  p.Alpha2 = FillMode == TFillMode::Solid ? Alpha1 : Alpha2;
  p.FillKind = static_cast<uint8_t>(GradientKind(FillMode));
  return fShadow.ForShape(p, [host](UStringView name) { return host->Picture(name); });
}

void TKelBox::PrepareResources(TDeviceDrawer &drawer) {
  if (EnsureShadow()) fShadow.Prepare(drawer);
  TKelObject::PrepareResources(drawer);
}

void TKelBox::ReleaseResources() {
  fShadow.Release();
  TKelObject::ReleaseResources();
}

void TKelBox::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  if (!drawer3d || !ShowsItself() || Size.w <= 0 || Size.h <= 0) return;
  auto c = Corners();
  if (TShadow *shadow = ShadowEnable ? EnsureShadow() : nullptr) {
    // A shape's shadow is normalised: it is placed along the box's whole edges.
    // The distance is measured against the shadow's own (normalised) area.
    const TRect &area = shadow->Params().SourceRect;
    // SizeRef is the geometric mean of the area's sides: a 300 by 75 box gives sqrt(22500) = 150.
    shadow->SizeRef = static_cast<float>(std::sqrt(double(area.Width()) * area.Height()));
    DrawShadow(*drawer3d, *shadow, c[0], GetOpacity(), static_cast<float>(ShadowAngle), ShadowDistance, c[1] - c[0],
               c[3] - c[0]);
  }
  // From the top-left corner along the top and left edges, as centre and half edges.
  TVec3 centre = (c[0] + c[2]) * 0.5f, ex = (c[1] - c[0]) * 0.5f, ey = (c[3] - c[0]) * 0.5f;
  // c[2] is the bottom-right corner, so the midpoint of c[0] and c[2] is the centre. For an
  // unscaled, unrotated 200 by 100 box, the half edges are (100,0,0) and (0,50,0).
  drawer3d->DrawBox({centre.x, centre.y, centre.z}, {ex.x, ex.y, ex.z}, {ey.x, ey.y, ey.z}, DrawParams());
}

// The guid is not looked at. A word that matches no kind returns nullptr, which LoadChildren takes
// as a block to skip.
std::unique_ptr<TKelObject> BuiltInObjectFactory(UStringView word, TKelObject *parent, UStringView) {
  if (word == u"image" || word == u"mainimage") return std::make_unique<TKelImage>(parent);
  if (word == u"box") return std::make_unique<TKelBox>(parent);
  if (word == u"frame") return std::make_unique<TKelFrame>(parent);
  if (word == u"text" || word == u"textcomment") {
    auto text = std::make_unique<TKelText>(parent);
    // Both words make a TKelText; only this flag tells them apart.
    text->IsComment = word == u"textcomment";
    return text;
  }
  if (word == u"button") return std::make_unique<TKelButton>(parent);
  return nullptr;
}

} // namespace kel
