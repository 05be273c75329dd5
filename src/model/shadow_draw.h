// Drop shadows of slide objects on the 3D drawer: the shadow pictures come from the vector
// folder's generator (by "Shadow: " names through the image store); this side places them
// behind the object, keeps their textures ready and lets them go.
//
// Drawing thread only (like every drawer call); making a shadow may run on the loader
// thread as part of preparing a slide.
#pragma once

#include <memory>

#include "model/frame3d.h"
#include "render/3d_drawer.h"
#include "vector/shadow.h"

namespace kel {

class TKelObject;

// The shadow keys of an object (size, colour, opacity, spread curve, 3D); the kind fills
// in the casting area.
TShadowParams ObjectShadowParams(const TKelObject &object);
// The casting area of a picture framed by a border: `area`, with `border` pixels around it
// in `borderColor` (0xAARRGGBB), whose alpha the shadow under the border takes.
void SetBorderedArea(TShadowParams &params, const TRect &area, int32_t border, uint32_t borderColor);

// TShadow.Draw: the picture placed at `origin` (the object's top-left corner in world
// space) with the object's per-pixel axes (whole edges for a normalised shadow), moved by
// the distance along the angle, and drawn at `opacity` (per cent). Nothing when the
// opacity is 0 or less or the shadow has no picture.
void DrawShadow(T3DDrawer &drawer, const TShadow &shadow, TVec3 origin, float opacity, float angleDegrees,
                float distance, TVec3 xAxis, TVec3 yAxis, TVec3 offset = {});
// Where DrawShadow puts the shadow picture: its centre and half edges (false: nothing).
bool ShadowQuad(const TShadow &shadow, TVec3 origin, float opacity, float angleDegrees, float distance, TVec3 xAxis,
                TVec3 yAxis, TVec3 offset, TVec3 &centre, TVec3 &ex, TVec3 &ey);
// TShadow.Prepare / TShadow.Release: the picture's textures.
void PrepareShadow(T3DDrawer &drawer, const TShadow &shadow);
void ReleaseShadow(T3DDrawer &drawer, const TShadow &shadow);

// The shadow an object keeps: reused while its params match and its casting picture is the
// same, made anew otherwise.
class TObjectShadow {
public:
  // A picture's shadow (pictures, texts, buttons).
  TShadow *ForPicture(const TShadowParams &params, const TImage *picture, UStringView pictureName, float sizeFactor,
                      const TPictureLookup &store);
  // A plain shape's shadow (boxes).
  TShadow *ForShape(const TShadowParams &params, const TPictureLookup &store);
  TShadow *Get() const { return fShadow.get(); }
  void Prepare(TDeviceDrawer &drawer);
  // Drops the shadow and with it the last use of its picture's textures.
  void Release() { fShadow.reset(); }

private:
  std::unique_ptr<TShadow> fShadow;
  const void *fSource = nullptr; // the casting picture's store
};

} // namespace kel
