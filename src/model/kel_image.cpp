#include "model/kel_image.h"

#include <cmath>

#include "model/kel_box.h"
#include "show/file_accessor.h"

namespace kel {

void TKelImage::ReadKeys(const TCommonIniSection &s) {
  Antialiased = s.ReadBool(u"Antialiased", true);
  Filtering = static_cast<TFiltering>(s.ReadChoiceAnyCase(u"Filtering", {u"Nearest", u"Bilinear", u"Default"}, 2));
  UString name = s.ReadString(u"ImageName");
  if (name != ImageName) {
    fImage = nullptr; // another picture: the old one goes
    fLoadTried = false;
  }
  ImageName = std::move(name);
  MipLodBias = static_cast<float>(s.ReadFloat(u"MipLodBias", 0));
  TKelObject::ReadKeys(s);
}

void TKelImage::LoadImage() {
  if (fLoadTried) return;
  fLoadTried = true;
  TKelSlideHost *host = GetHost();
  if (!host || !host->Accessor || ImageName.empty()) return;
  fImage = host->Accessor->LoadPicture(ImageName);
  if (fImage) Size = {fImage->Width(), fImage->Height()};
}

void TKelImage::Update(bool recursive) {
  LoadImage();
  TKelObject::Update(recursive);
}

int TKelImage::MipLevel() const {
  if (!fImage || fImage->Width() < 1 || fImage->Height() < 1) return 0;
  TKelSlideHost *host = GetHost();
  float factor = host ? host->ResolutionFactor : 1.3333f;
  TSize shown{std::max(1, static_cast<int32_t>(std::lrint(factor * NeedWidth))),
              std::max(1, static_cast<int32_t>(std::lrint(factor * NeedHeight)))};
  return MipLevelForSize({fImage->Width(), fImage->Height()}, shown);
}

TImageDrawParams TKelImage::GetDrawParams() const {
  TImageDrawParams p;
  p.Antialias = Antialiased;
  p.Opacity = GetOpacity();
  p.Smooth = Filtering != TFiltering::Nearest;
  p.MipLevel = MipLevel();
  const TKeyValues &v = KeyPoints.Current();
  if (!v.NoColorisation && v.ColorisationAmount > 0) {
    p.UseTint = true;
    p.Tint = Argb(v.ColorisationColor, 255);
    p.ColorCorrection = v.ColorisationAmount;
  }
  return p;
}

void TKelImage::PrepareResources(TDeviceDrawer &drawer) {
  LoadImage();
  if (auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer); drawer3d && fImage) drawer3d->PrepareImage(*fImage, MipLevel());
  TKelObject::PrepareResources(drawer);
}

void TKelImage::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  LoadImage();
  if (!drawer3d || !fImage || !ShowsItself() || Size.w <= 0 || Size.h <= 0) return;
  auto c = Corners();
  TVec3 centre = (c[0] + c[2]) * 0.5f, ex = (c[1] - c[0]) * 0.5f, ey = (c[3] - c[0]) * 0.5f;
  drawer3d->DrawImage(*fImage, {centre.x, centre.y, centre.z}, {ex.x, ex.y, ex.z}, {ey.x, ey.y, ey.z},
                      GetDrawParams());
}

} // namespace kel
