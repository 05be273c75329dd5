/*
 * Loads a mask picture under the mask prefix plus ImageName, forces hard edges and a still picture
 * after the picture keys are read, and multiplies its opacity by that of its parent when the
 * parent is a viewport.
 */
#include "model/kel_mask.h"

#include "model/kel_view_port.h"
#include "model/mask_pictures.h"

namespace kel {

TKelMask::TKelMask(TKelObject *parent) : TKelImage(parent) {
  Antialiased = false;
  Filtering = TFiltering::Default;
}

void TKelMask::ReadKeys(const TCommonIniSection &s) {
  TKelImage::ReadKeys(s);
  // A mask is one still picture with hard edges.
  Antialiased = false;
  Animation = TImageAnimationParams{};
}

void TKelMask::LoadImage() {
  if (fLoadTried) return;
  fLoadTried = true;
  TKelSlideHost *host = GetHost();
  if (!host || ImageName.empty()) {
    fPrevious = nullptr;
    return;
  }
  const UString name = UString(kMaskPrefix) + ImageName;
  TRef<TImage> picture = host->Picture(name);
  if (!picture) {
    fPrevious = nullptr;
    return;
  }
  SetPicture(std::move(picture), name);
}

float TKelMask::GetImageOpacity() const {
  const float own = GetOpacity();
  // A viewport at 50 and a mask at 80 give 40.
  if (const auto *viewport = dynamic_cast<const TKelViewPort *>(Parent)) return own * viewport->GetOpacity() / 100;
  return own;
}

} // namespace kel
