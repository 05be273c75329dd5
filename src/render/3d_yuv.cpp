#include "render/3d_yuv.h"

#include <cstring>

#include "core/exceptions.h"

namespace kel {

TVideoPlaneTexture::TVideoPlaneTexture(T3DScreen &screen, T3DYUV &owner, TTextureKind kind,
                                       int width, int height, int paddedWidth, int paddedHeight,
                                       int bytesPerPixel)
    : TCustomTexture(screen, kind, paddedWidth, paddedHeight), fOwner(owner), fPlaneWidth(width),
      fPlaneHeight(height), fBpp(bytesPerPixel),
      fPixels(static_cast<size_t>(paddedWidth) * paddedHeight * bytesPerPixel, 0) {}

void TVideoPlaneTexture::OnDeviceLost() {
  TCustomTexture::OnDeviceLost();
  const bool first = !fOwner.ContentsLost.exchange(true);
  if (first && fOwner.OnContentsLost) fOwner.OnContentsLost();
}

void TVideoPlaneTexture::ReplicateEdges() {
  const int w = Width(), h = Height(), pw = fPlaneWidth, ph = fPlaneHeight;
  if (pw <= 0 || ph <= 0) return;
  for (int y = 0; y < ph; ++y) {
    uint8_t *row = &fPixels[static_cast<size_t>(y) * Pitch()];
    const uint8_t *last = row + static_cast<size_t>(pw - 1) * fBpp;
    for (int x = pw; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * fBpp, last, fBpp);
  }
  const uint8_t *lastRow = &fPixels[static_cast<size_t>(ph - 1) * Pitch()];
  for (int y = ph; y < h; ++y) std::memcpy(&fPixels[static_cast<size_t>(y) * Pitch()], lastRow, Pitch());
}

void TVideoPlaneTexture::Upload() {
  if (!Dirty && HasDeviceTexture()) return;
  const bool fresh = !HasDeviceTexture();
  if (!GetTexture()) return;
  // Kinds 0 and 3 are filled when made; grey planes are not.
  if (!fresh || Kind() == TTextureKind::Grey) Refill();
  Dirty = false;
}

void TVideoPlaneTexture::Fill(T3DTexture &texture) {
  texture.Upload(fPixels.data(), static_cast<size_t>(Pitch()), 0, 0, Width(), Height());
}

T3DYUV::T3DYUV(T3DScreen &screen, int width, int height, bool greyOnly, bool rgba, int shaderLevel)
    : Width(width), Height(height), GreyOnly(greyOnly), Rgba(rgba) {
  KEL_ASSERT(width > 0 && height > 0);
  auto plane = [&](TTextureKind kind, int w, int h, int bpp) {
    return std::make_unique<TVideoPlaneTexture>(screen, *this, kind, w, h, PaddedSize(w),
                                                PaddedSize(h), bpp);
  };
  if (rgba) {
    fPlanes[kPlaneRGBA] = plane(TTextureKind::Managed, width, height, 4);
  } else if (greyOnly || shaderLevel < 1) {
    fPlanes[kPlaneGrey] = plane(TTextureKind::Grey, width, height, 1);
  } else {
    fPlanes[kPlaneY] = plane(TTextureKind::VideoPlane, width, height, 1);
    // Chroma of an odd size keeps its last column and row: ceil(w/2) × ceil(h/2).
    fPlanes[kPlaneU] = plane(TTextureKind::VideoPlane, (width + 1) / 2, (height + 1) / 2, 1);
    fPlanes[kPlaneV] = plane(TTextureKind::VideoPlane, (width + 1) / 2, (height + 1) / 2, 1);
  }
}

T3DYUV::~T3DYUV() {
  // Whoever writes into the target lets go first (it waits for a plane being written).
  if (OnRelease) OnRelease();
  // A plane still locked would be written after it is gone.
  if (UsageCount != 0) DebugOutput("T3DYUV released while a plane is locked");
}

TVideoPlaneTexture *T3DYUV::Plane(int plane) const {
  return plane >= 0 && plane < 5 ? fPlanes[plane].get() : nullptr;
}

uint8_t *T3DYUV::Lock(int plane, int &pitch) {
  TVideoPlaneTexture *p = Plane(plane);
  if (!p) return nullptr;
  ++UsageCount;
  pitch = p->Pitch();
  return p->Pixels();
}

void T3DYUV::Unlock(int plane) {
  TVideoPlaneTexture *p = Plane(plane);
  if (!p) return;
  KEL_ASSERT(UsageCount > 0);
  p->ReplicateEdges();
  --UsageCount;
  // The upload waits for the drawing thread: this may be the video thread, which has no
  // GL context.
  p->Dirty = true;
  ContentsLost = false;
}

} // namespace kel
