// Pictures on slides: a picture of the show on the object's quad, loaded at the mip level
// its largest size on the screen needs; with a border, a crop and an aspect cut, or as a
// sprite sheet whose cells play as an animation; with a drop shadow behind it. Texts and
// buttons are pictures too (kel_text.h, kel_button.h).
#pragma once

#include "image/bitmap_store.h"
#include "model/image_geometry.h"
#include "model/kel_object.h"
#include "model/shadow_draw.h"
#include "render/3d_drawer.h"

namespace kel {

enum class TFiltering : uint8_t { Nearest = 0, Bilinear = 1, Default = 2 };

// `ImageIndex` when the key is missing.
inline constexpr int32_t kImageIndexNone = -2147483647;

class TKelImage : public TKelObject {
public:
  using TKelObject::TKelObject;
  bool Antialiased = true;
  TFiltering Filtering = TFiltering::Default;
  UString ImageName;
  float MipLodBias = 0;
  int32_t EffectBufferIndex = 0;
  TBorderParams Border;
  TImageAnimationParams Animation;
  int32_t ImageIndex = kImageIndexNone;

  void ReadKeys(const TCommonIniSection &section) override;
  void Update(bool recursive) override;
  bool IsChanged() const override;
  void Commit(bool recursive) override;
  void PrepareResources(TDeviceDrawer &drawer) override;
  void ReleaseResources() override;
  void DrawSelf(TDeviceDrawer &drawer) override;

  // Loads the picture once (a placeholder when it cannot be shown); Size follows it.
  virtual void LoadImage();
  virtual TImageDrawParams GetDrawParams() const;
  // The opacity the picture is drawn with (per cent).
  virtual float GetImageOpacity() const { return GetOpacity(); }

  // Whether this picture, drawn now, hides every point of the parallelogram `area` (world
  // corners top-left, top-right, bottom-right, bottom-left, in its plane) under pixels of
  // its own at full strength: a plain picture with full alpha in every pixel, at full opacity,
  // unblurred, with nothing attached. False whenever that is not certain.
  bool CoversOpaquely(const std::array<TVec3, 4> &area) const;

  // The picture shown: the current one, or the previous one until the current is loaded.
  TImage *Picture() const { return fImage ? fImage.Get() : fPrevious.Get(); }
  // The level the needed on-screen size asks for (always 0 for sprite sheets).
  virtual int MipLevel() const;
  const TImageGeometry &Geometry() const { return fGeometry; }
  // The frame of a sprite sheet at the present time (0 for other pictures).
  int32_t AnimationFrame() const;
  // The picture rectangle drawn now: the animation cell, or the visible area.
  TFloatBox SourceRect() const;
  TObjectShadow &Shadow() { return fShadow; }

protected:
  // The picture keys alone (texts and buttons read theirs around them).
  void ReadPictureKeys(const TCommonIniSection &section);
  // Sets the picture in use; the previous one goes once the new one is there.
  void SetPicture(TRef<TImage> picture, UString name);
  // Size and source rectangle from the picture and the border and animation settings.
  virtual void ComputeGeometry();
  // The casting area of the shadow at `level`, its blur size factor, its distance
  // reference and how many object pixels one picture pixel covers.
  struct TShadowSetup {
    TShadowParams Params;
    float SizeFactor = 0, SizeRef = 0;
    float AxisScaleX = 1, AxisScaleY = 1;
  };
  virtual TShadowSetup ShadowSetup(const TImage &picture, int level) const;
  // What every kind starts from: the object's shadow keys at `level`, cast by the whole
  // picture at that level.
  TShadowSetup WholePictureShadow(const TImage &picture, int level) const;
  TShadow *EnsureShadow();
  void DrawOwnShadow(T3DDrawer &drawer);
  // The quad of the object's local rectangle (x0, y0)–(x1, y1) as centre and half edges.
  void LocalQuad(float x0, float y0, float x1, float y1, TPoint3 &centre, TPoint3 &ex, TPoint3 &ey) const;

  TRef<TImage> fImage, fPrevious;
  UString fPictureName; // the name the picture was loaded under
  bool fLoadTried = false;
  TImageGeometry fGeometry;
  int32_t fDrawnFrame = -1;
  TObjectShadow fShadow;
};

} // namespace kel
