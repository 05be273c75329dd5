/*
 * Turns an object's shadow settings into TShadowParams, places the generated shadow picture as a
 * quad in 3D and hands its textures to the 3D drawer. TObjectShadow keeps one TShadow per object,
 * keyed by the params and the casting picture's store, and rebuilds it when either changes.
 * DrawShadow uses ShadowQuad to turn what TShadow::Place returns into a centre and half edges for
 * T3DDrawer::DrawImage. PrepareShadow and ReleaseShadow pass the shadow picture to the drawer's
 * PrepareImage and ReleaseImage.
 */
#include "model/shadow_draw.h"

#include <algorithm>
#include <cmath>

#include "model/kel_object.h"

namespace kel {

namespace {
TShadowVec ToShadow(TVec3 v) { return {v.x, v.y, v.z}; }
TVec3 ToModel(const TShadowVec &v) {
  return {static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Z)};
}
TPoint3 Point(TVec3 v) { return {v.x, v.y, v.z}; }
} // namespace

TShadowParams ObjectShadowParams(const TKelObject &o) {
  TShadowParams p;
  // Non-finite size and opacity fall back to fixed defaults; finite ones are clamped to 0…10000
  // and 0…100.
  p.ShadowSize = std::isfinite(o.ShadowSize) ? static_cast<float>(std::clamp(o.ShadowSize, 0.0, 10000.0)) : 16;
  // The colour is stored in B, G, R order.
  p.ShadowColor[0] = o.ShadowColor.b;
  p.ShadowColor[1] = o.ShadowColor.g;
  p.ShadowColor[2] = o.ShadowColor.r;
  p.ShadowOpacity = std::isfinite(o.ShadowOpacity) ? static_cast<float>(std::clamp(o.ShadowOpacity, 0.0, 100.0)) : 59;
  // Curves beyond the table keep no earlier curve here: they read as the linear one.
  p.ShadowSpreadIndex = o.ShadowSpreadIndex >= 0 && o.ShadowSpreadIndex <= 9 ? o.ShadowSpreadIndex : 0;
  p.Shadow3D = o.Shadow3D;
  return p;
}

void SetBorderedArea(TShadowParams &p, const TRect &area, int32_t border, uint32_t borderColor) {
  p.SourceRect = area;
  p.Margin = {border, border};
  // Only the border colour's alpha is kept: 0x80FF0000 gives 128.
  p.BorderAlpha = static_cast<int32_t>(borderColor >> 24);
}

bool ShadowQuad(const TShadow &shadow, TVec3 origin, float opacity, float angleDegrees, float distance, TVec3 xAxis,
                TVec3 yAxis, TVec3 offset, TVec3 &centre, TVec3 &ex, TVec3 &ey) {
  const TImage *picture = shadow.Picture().Get();
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return false;
  TShadowDraw d = shadow.Place(ToShadow(origin), opacity, angleDegrees, distance, ToShadow(xAxis), ToShadow(yAxis),
                               ToShadow(offset));
  if (!d.Visible) return false;
  // Shadow pixel (px, py) lands at origin + (px + offset.x)·X + (py + offset.y)·Y.
  const TShadowVec topLeft = d.Origin + d.XAxis * d.Offset.X + d.YAxis * d.Offset.Y;
  const double hw = picture->Width() / 2.0, hh = picture->Height() / 2.0;
  centre = ToModel(topLeft + d.XAxis * hw + d.YAxis * hh);
  ex = ToModel(d.XAxis * hw);
  ey = ToModel(d.YAxis * hh);
  // A non-finite centre answers false, so nothing is drawn.
  return std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z);
}

void DrawShadow(T3DDrawer &drawer, const TShadow &shadow, TVec3 origin, float opacity, float angleDegrees,
                float distance, TVec3 xAxis, TVec3 yAxis, TVec3 offset) {
  TVec3 centre, ex, ey;
  if (!ShadowQuad(shadow, origin, opacity, angleDegrees, distance, xAxis, yAxis, offset, centre, ex, ey)) return;
  TImageDrawParams params; // the defaults: the shadow's own colour and alpha
  params.Opacity = opacity;
  drawer.DrawImage(*shadow.Picture(), Point(centre), Point(ex), Point(ey), params);
}

void PrepareShadow(T3DDrawer &drawer, const TShadow &shadow) {
  if (shadow.Picture()) drawer.PrepareImage(*shadow.Picture(), 0);
}

void ReleaseShadow(T3DDrawer &drawer, const TShadow &shadow) {
  if (shadow.Picture()) drawer.ReleaseImage(*shadow.Picture());
}

TShadow *TObjectShadow::ForPicture(const TShadowParams &params, const TImage *picture, UStringView pictureName,
                                   float sizeFactor, const TPictureLookup &store) {
  // The picture is identified by its store, so another image object over the same store keeps the
  // shadow.
  const void *source = picture ? static_cast<const void *>(picture->Store()) : nullptr;
  if (fShadow && fSource == source && fShadow->Matches(params)) return fShadow.get();
  // A negative or non-finite size factor becomes 0.
  if (!std::isfinite(sizeFactor) || sizeFactor < 0) sizeFactor = 0;
  fShadow = MakePictureShadow(picture, pictureName, store, sizeFactor, params);
  fSource = source;
  return fShadow.get();
}

TShadow *TObjectShadow::ForShape(const TShadowParams &params, const TPictureLookup &store) {
  if (params.SourceRect.Left != 0 || params.SourceRect.Top != 0 || params.SourceRect.Width() <= 0 ||
      params.SourceRect.Height() <= 0)
    return nullptr; // a shape has its area from 0, 0: anything else casts nothing
  // A null fSource marks the cached shadow as a shape's.
  if (fShadow && fSource == nullptr && fShadow->Matches(params)) return fShadow.get();
  fShadow = MakeShapeShadow(store, params);
  fSource = nullptr;
  return fShadow.get();
}

void TObjectShadow::Prepare(TDeviceDrawer &drawer) {
  // Only a T3DDrawer gets the textures; any other drawer is left as it is.
  if (auto *d = dynamic_cast<T3DDrawer *>(&drawer); d && fShadow) PrepareShadow(*d, *fShadow);
}

} // namespace kel
