/*
 * Implements the conversion between clip time and frame index for a TVideoParams, an in-memory
 * TYUVImage whose planes follow the image's kind, and OpenVideo, which hands a stream to
 * TClipVideoSource::Create.
 */
#include "video/frame_source.h"

#include <algorithm>
#include <cmath>

#include "video/clip_video_source.h"

namespace kel {

bool TVideoParams::Playable() const {
  return Width > 0 && Height > 0 && std::isfinite(FramesPerSecond) && FramesPerSecond > 0 && FrameCount > 0;
}

double TVideoParams::LengthMs() const { return Playable() ? FrameCount / FramesPerSecond * 1000 : 0; }

int32_t FrameIndexOf(const TVideoParams &params, double ms, bool loop) {
  if (!params.Playable()) return -1;
  const double count = params.FrameCount;
  // nearbyint uses the current rounding mode, by default half to even: 20 ms at 25 fps gives 0.5,
  // which rounds to frame 0.
  double x = std::nearbyint(ms * params.FramesPerSecond / 1000);
  // Comparisons with NaN are false, so NaN lands here as frame 0.
  if (!(x >= 0)) return 0; // before the start, and NaN
  if (x < count) return static_cast<int32_t>(x);
  // Infinity cannot be reduced by fmod; otherwise 250 with 100 frames loops to 50.
  if (!loop || !std::isfinite(x)) return params.FrameCount - 1;
  return static_cast<int32_t>(std::fmod(x, count));
}

void FrameSpanOf(const TVideoParams &params, int32_t index, double &startMs, double &endMs) {
  if (!params.Playable()) {
    startMs = endMs = 0;
    return;
  }
  // Frames are centred on their time: frame 2 at 25 fps spans 60 to 100 ms.
  startMs = (index - 0.5) * 1000 / params.FramesPerSecond;
  endMs = (index + 0.5) * 1000 / params.FramesPerSecond;
}

// ---- TMemoryYUVImage ----

TMemoryYUVImage::TMemoryYUVImage(int32_t width, int32_t height, bool greyTexture, bool rgba, bool greyOnly)
    : TYUVImage(std::max(width, 1), std::max(height, 1), greyTexture, rgba, greyOnly) {
  // Rows are packed with no padding (pitch is width × bytes per pixel), and every plane starts
  // zero-filled.
  auto make = [&](int plane, int w, int h, int bpp) {
    fPitch[plane] = w * bpp;
    fPlanes[plane].assign(static_cast<size_t>(fPitch[plane]) * h, 0);
  };
  if (Rgba) {
    make(kPlaneRGBA, Width, Height, 4);
  } else if (GreyOnly || GreyTexture) {
    make(kPlaneGrey, Width, Height, 1);
  } else {
    make(kPlaneY, Width, Height, 1);
    // Chroma sizes round up, so a width of 5 gives chroma rows of 3 bytes.
    make(kPlaneU, (Width + 1) / 2, (Height + 1) / 2, 1);
    make(kPlaneV, (Width + 1) / 2, (Height + 1) / 2, 1);
  }
}

int TMemoryYUVImage::PlaneWidth(int plane) const {
  return plane == kPlaneU || plane == kPlaneV ? (Width + 1) / 2 : Width;
}

int TMemoryYUVImage::PlaneHeight(int plane) const {
  return plane == kPlaneU || plane == kPlaneV ? (Height + 1) / 2 : Height;
}

uint8_t *TMemoryYUVImage::LockPlane(int plane, int &pitch) {
  // Only the planes allocated for this image's kind can be locked; Locked counts the locks that
  // are still open.
  if (plane < 0 || plane > 4 || fPlanes[plane].empty()) return nullptr;
  ++Locked;
  pitch = fPitch[plane];
  return fPlanes[plane].data();
}

void TMemoryYUVImage::UnlockPlane(int plane) {
  if (plane >= 0 && plane <= 4 && !fPlanes[plane].empty()) --Locked;
}

// ---- opening ----

std::unique_ptr<TFrameSource> OpenVideo(std::unique_ptr<TStream> stream, UStringView name) {
  if (!stream) return nullptr;
  return TClipVideoSource::Create(std::move(stream), name);
}

} // namespace kel
