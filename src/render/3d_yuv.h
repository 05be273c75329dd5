// A video target: the planes a video source writes each frame (Y full size, U and V of
// ceil(w/2) × ceil(h/2), or one RGBA or one grey plane), padded so filtering at the right
// and bottom edges reads real pixels.
//
// Threads: a video thread locks and unlocks the planes of a target while the drawing
// thread does not draw that target (its owner hands targets over); the drawing thread
// draws them and uploads what was written.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "render/3d_screen.h"

namespace kel {

class T3DYUV;

class TVideoPlaneTexture : public TCustomTexture {
public:
  TVideoPlaneTexture(T3DScreen &screen, T3DYUV &owner, TTextureKind kind, int width, int height,
                     int paddedWidth, int paddedHeight, int bytesPerPixel);
  int PlaneWidth() const { return fPlaneWidth; }
  int PlaneHeight() const { return fPlaneHeight; }
  int BytesPerPixel() const { return fBpp; }
  uint8_t *Pixels() { return fPixels.data(); }
  int Pitch() const { return Width() * fBpp; }
  void OnDeviceLost() override;
  // Copies the last written column and row into the padding.
  void ReplicateEdges();
  // Drawing thread: sends the written pixels to the device when they changed.
  void Upload();
  // Written since the last upload.
  bool Dirty = false;

protected:
  void Fill(T3DTexture &texture) override;

private:
  T3DYUV &fOwner;
  int fPlaneWidth, fPlaneHeight, fBpp;
  std::vector<uint8_t> fPixels;
};

class T3DYUV {
public:
  enum : int { kPlaneY = 0, kPlaneU = 1, kPlaneV = 2, kPlaneGrey = 3, kPlaneRGBA = 4 };
  // shaderLevel ≥ 1 with no flag: Y, U, V planes; rgba: one RGBA plane; greyOnly: one
  // single-channel plane; no shaders and no flag: one grey plane.
  T3DYUV(T3DScreen &screen, int width, int height, bool greyOnly, bool rgba, int shaderLevel);
  ~T3DYUV();

  static int PaddedSize(int size) { return std::min(size + 8, NextPowerOfTwo(size)); }

  // The writing thread (see above). nullptr for a plane the target does not have.
  uint8_t *Lock(int plane, int &pitch);
  void Unlock(int plane);
  TVideoPlaneTexture *Plane(int plane) const;
  bool HasYUV() const { return fPlanes[kPlaneY] != nullptr; }

  const int Width, Height;
  const bool GreyOnly, Rgba;
  int UsageCount = 0;
  // Set when the device dropped the planes: the video source writes them again. (The
  // drawing thread sets it, the writing thread clears it.)
  std::atomic<bool> ContentsLost{false};
  // Drawing thread, under DeviceMutex(): the planes' contents were just lost.
  std::function<void()> OnContentsLost;
  // Under DeviceMutex(), from whoever frees the target (its drawer too, when the drawer
  // goes first): whoever writes into it must stop.
  std::function<void()> OnRelease;

private:
  std::unique_ptr<TVideoPlaneTexture> fPlanes[5];
};

} // namespace kel
