// Pictures on slides: a picture of the show shown on the object's quad, loaded at the mip
// level its largest size on the screen needs.
#pragma once

#include "image/bitmap_store.h"
#include "model/kel_object.h"
#include "render/3d_drawer.h"

namespace kel {

enum class TFiltering : uint8_t { Nearest = 0, Bilinear = 1, Default = 2 };

class TKelImage : public TKelObject {
public:
  using TKelObject::TKelObject;
  bool Antialiased = true;
  TFiltering Filtering = TFiltering::Default;
  UString ImageName;
  float MipLodBias = 0;

  void ReadKeys(const TCommonIniSection &section) override;
  void Update(bool recursive) override;
  void PrepareResources(TDeviceDrawer &drawer) override;
  void DrawSelf(TDeviceDrawer &drawer) override;

  // Loads the picture once (a placeholder when it cannot be shown); Size becomes its size.
  void LoadImage();
  TImage *Picture() const { return fImage.Get(); }
  // The level the needed on-screen size asks for.
  int MipLevel() const;
  TImageDrawParams GetDrawParams() const;

private:
  TRef<TImage> fImage;
  bool fLoadTried = false;
};

} // namespace kel
