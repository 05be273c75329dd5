/*
 * Wraps a drawer's YUV target as a TYUVImage that a decoding thread writes plane by plane.
 * Creation and destruction take the device mutex. Writes take only fWriteLock, from LockPlane to
 * UnlockPlane, and the drawer's release hook takes the same lock, so a release waits out a write
 * in progress and later writes find no target.
 */
#include "model/3d_yuv_image.h"

namespace kel {

std::unique_ptr<T3DYUVImage> T3DYUVImage::Create(T3DDrawer &drawer, int32_t width, int32_t height, bool greyOnly,
                                                 bool rgba) {
  std::lock_guard lock(DeviceMutex());
  T3DYUV *target = drawer.CreateYUV(width, height, greyOnly, rgba);
  if (!target) return nullptr;
  // Only colour, non-RGBA requests whose target reports no YUV support are marked as a grey
  // texture.
  const bool greyTexture = !greyOnly && !rgba && !target->HasYUV();
  return std::unique_ptr<T3DYUVImage>(new T3DYUVImage(drawer, *target, greyTexture));
}

T3DYUVImage::T3DYUVImage(T3DDrawer &drawer, T3DYUV &target, bool greyTexture)
    : TYUVImage(target.Width, target.Height, greyTexture, target.Rgba, target.GreyOnly), fDrawer(&drawer),
      fTarget(&target) {
  // Both hooks run under the device mutex, on the thread that frees the target or loses
  // the device.
  target.OnRelease = [this] {
    std::lock_guard lock(fWriteLock);
    fTarget = nullptr;
    fDrawer = nullptr;
  };
  target.OnContentsLost = [this] {
    fLost = true;
    if (OnInvalidate) OnInvalidate(*this);
  };
}

T3DYUVImage::~T3DYUVImage() {
  std::lock_guard device(DeviceMutex());
  T3DYUV *target = nullptr;
  T3DDrawer *drawer = nullptr;
  {
    std::lock_guard lock(fWriteLock);
    target = fTarget.exchange(nullptr);
    drawer = std::exchange(fDrawer, nullptr);
  }
  if (!target || !drawer) return;
  // The hooks are cleared before ReleaseYUV, so releasing cannot call back into this object as it
  // is destroyed.
  target->OnRelease = nullptr;
  target->OnContentsLost = nullptr;
  drawer->ReleaseYUV(target);
}

uint8_t *T3DYUVImage::LockPlane(int plane, int &pitch) {
  fWriteLock.lock();
  T3DYUV *target = fTarget.load();
  uint8_t *rows = target ? target->Lock(plane, pitch) : nullptr;
  // A null result lets go of the lock here, so only a successful lock leaves fWriteLock held for
  // UnlockPlane.
  if (!rows) fWriteLock.unlock();
  return rows; // the lock stays held until UnlockPlane
}

void T3DYUVImage::UnlockPlane(int plane) {
  if (T3DYUV *target = fTarget.load()) target->Unlock(plane);
  fWriteLock.unlock();
}

} // namespace kel
