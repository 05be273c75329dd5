// Coloured boxes (solid or with a gradient) and the frame kind, and the object factory
// that knows the built-in kinds.
#pragma once

#include "model/kel_object.h"
#include "model/shadow_draw.h"
#include "render/3d_drawer.h"

namespace kel {

enum class TFillMode : uint8_t { Solid = 0, HGradient = 1, VGradient = 2, TLBRGradient = 3, TRBLGradient = 4 };

class TKelBox : public TKelObject {
public:
  using TKelObject::TKelObject;
  TFillMode FillMode = TFillMode::Solid;
  TBgr Color1, Color2;
  uint8_t Alpha1 = 255, Alpha2 = 255;
  bool Antialiased = false;

  void ReadKeys(const TCommonIniSection &section) override;
  void DrawSelf(TDeviceDrawer &drawer) override;
  void PrepareResources(TDeviceDrawer &drawer) override;
  void ReleaseResources() override;
  // The drawer's record for the box at its present opacity.
  TBoxParams DrawParams() const;
  // The box's shadow (a plain shape of the box's size and gradient), made on first use.
  TShadow *EnsureShadow();

private:
  TObjectShadow fShadow;
};

class TKelFrame : public TKelBox {
public:
  using TKelBox::TKelBox;
};

// The drawer's gradient kind of a fill mode: Solid 8, HGradient 6, VGradient 5,
// TLBRGradient 0, TRBLGradient 1.
int GradientKind(TFillMode mode);
// A colour in memory order with an alpha, as the drawer takes it (0xAARRGGBB).
inline uint32_t Argb(TBgr c, uint8_t alpha) {
  return (uint32_t{alpha} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

// The factory of the built-in kinds: "image", "mainimage", "box", "frame", "text",
// "textcomment" and "button".
std::unique_ptr<TKelObject> BuiltInObjectFactory(UStringView typeWord, TKelObject *parent, UStringView guid);

} // namespace kel
