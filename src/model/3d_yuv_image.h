// T3DYUVImage: a drawer's video target seen as the picture a video source writes. The
// decoding thread writes planes under a lock of the picture's own, never the device mutex:
// the drawing thread holds that for a whole frame and may wait in it for a frame to be
// decoded. The frame pool never hands out a picture being written, so writing and drawing
// never meet. When the drawer frees the target first (it is closing), writes are refused
// from then on.
#pragma once

#include <atomic>
#include <mutex>

#include "render/3d_drawer.h"
#include "video/frame_source.h"

namespace kel {

class T3DYUVImage : public TYUVImage {
public:
  // A new target of the drawer (grey only for masks, RGBA for RGB clips); nullptr when the
  // drawer cannot make one (a size beyond its texture limit). Drawing thread.
  static std::unique_ptr<T3DYUVImage> Create(T3DDrawer &drawer, int32_t width, int32_t height, bool greyOnly, bool rgba);
  // Frees the target with its drawer (any thread).
  ~T3DYUVImage() override;

  uint8_t *LockPlane(int plane, int &pitch) override;
  void UnlockPlane(int plane) override;
  bool ContentsLost() const override { return fLost.load(); }
  void ClearContentsLost() override { fLost = false; }

  // Drawing thread: the target to draw; nullptr once the drawer freed it.
  T3DYUV *Target() const { return fTarget.load(); }

private:
  T3DYUVImage(T3DDrawer &drawer, T3DYUV &target, bool greyTexture);
  std::mutex fWriteLock; // held while a plane is written, and to let go of the target
  T3DDrawer *fDrawer;
  std::atomic<T3DYUV *> fTarget;
  std::atomic<bool> fLost{false};
};

} // namespace kel
