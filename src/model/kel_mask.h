// Picture masks: a picture of the show used as a viewport's mask through its "Mask: "
// picture (coverage as white with an alpha), drawn without antialiasing or animation.
#pragma once

#include "model/kel_image.h"

namespace kel {

class TKelMask : public TKelImage {
public:
  explicit TKelMask(TKelObject *parent);
  void ReadKeys(const TCommonIniSection &section) override;
  // Loads "Mask: " + ImageName; Size follows that picture.
  void LoadImage() override;
  // The own opacity, times the viewport's (per cent) when the parent is a viewport.
  float GetImageOpacity() const override;
};

} // namespace kel
