// Video as numbered frames: the facts of a clip (TVideoParams), the picture a frame is
// copied into (TYUVImage, made by whoever draws it), and the frame source that positions a
// decoder on a frame index and copies its planes (TFrameSource; OpenVideo makes the one
// over the media library).
//
// A frame source is used by one thread at a time (the clip's decoding thread). Bad input
// never throws: a file that cannot be played gives no source, a frame that cannot be
// decoded gives false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TBitmap;

// What a clip is. A source is only made for a clip with a usable size, a frame rate that
// is finite and above 0, and at least one frame.
struct TVideoParams {
  int32_t Width = 0, Height = 0;
  uint8_t AspectClass = 0; // 0 unknown, 1 = 4:3, 2 = 16:9
  bool Interlaced = false;
  bool BottomFieldFirst = false;
  double FramesPerSecond = 0;
  bool SpecialPixelFormat = false; // frames come as RGB(A): drawn from an RGBA picture
  int32_t FrameCount = 0;
  UString CodecName; // "MPEG2", "MPEG4", "H264", "XVID" or "OTHER"

  // frame count / frames per second × 1000; 0 for a clip that is not playable.
  double LengthMs() const;
  bool Playable() const;
};

// The picture a frame is copied into: Y at full size and U, V at ceil(w/2) × ceil(h/2), or
// one grey plane (a mask, or a device without shaders), or one RGBA plane (4 bytes a pixel:
// B, G, R, A). Locks and unlocks may come from the decoding thread; the image serialises
// them with its drawing itself.
class TYUVImage {
public:
  enum : int { kPlaneY = 0, kPlaneU = 1, kPlaneV = 2, kPlaneGrey = 3, kPlaneRGBA = 4 };

  TYUVImage(int32_t width, int32_t height, bool greyTexture, bool rgba, bool greyOnly)
      : Width(width), Height(height), GreyTexture(greyTexture), Rgba(rgba), GreyOnly(greyOnly) {}
  virtual ~TYUVImage() = default;
  TYUVImage(const TYUVImage &) = delete;
  TYUVImage &operator=(const TYUVImage &) = delete;

  const int32_t Width, Height;
  // One grey plane (plane 3) because the device draws no YUV; one RGBA plane (plane 4); one
  // grey plane for a mask (plane 3, Y unchanged).
  const bool GreyTexture, Rgba, GreyOnly;

  // The rows of a plane (pitch in bytes) for writing; nullptr when the image has no such
  // plane or can no longer be written. Every successful lock is followed by its unlock.
  virtual uint8_t *LockPlane(int plane, int &pitch) = 0;
  virtual void UnlockPlane(int plane) = 0;
  // After all planes of a frame are written.
  virtual void Finish() {}
  // True when the drawing side lost what was written (the frame must be written again).
  // Cheap and lock-free: the extractor asks it under its monitor.
  virtual bool ContentsLost() const { return false; }
  virtual void ClearContentsLost() {}
  // Called by the drawing side when the contents were lost.
  std::function<void(TYUVImage &)> OnInvalidate;
};

// A picture in memory: for tests and tools that look at frames without a drawer.
class TMemoryYUVImage : public TYUVImage {
public:
  TMemoryYUVImage(int32_t width, int32_t height, bool greyTexture = false, bool rgba = false, bool greyOnly = false);
  uint8_t *LockPlane(int plane, int &pitch) override;
  void UnlockPlane(int plane) override;
  void Finish() override { ++Finished; }
  const std::vector<uint8_t> &Plane(int plane) const { return fPlanes[plane]; }
  int Pitch(int plane) const { return fPitch[plane]; }
  int PlaneWidth(int plane) const;
  int PlaneHeight(int plane) const;
  // The byte at (x, y) of a plane.
  uint8_t At(int plane, int x, int y) const { return fPlanes[plane][static_cast<size_t>(y) * fPitch[plane] + x]; }
  int Finished = 0;
  int Locked = 0;

private:
  std::vector<uint8_t> fPlanes[5];
  int fPitch[5] = {};
};

class TFrameSource {
public:
  virtual ~TFrameSource() = default;
  const TVideoParams &Params() const { return fParams; }
  // Decodes frame `index` (0 … FrameCount − 1; later ones show the last frame the file
  // has) and copies it into the image by the image's kind. False when it cannot be decoded.
  virtual bool GetFrame(int32_t index, TYUVImage &image) = 0;
  // The frame as RGB into a bitmap of the clip's size (3 or 4 bytes a pixel).
  virtual bool GetFrameRGB(int32_t index, TBitmap &bitmap) = 0;

protected:
  TVideoParams fParams;
};

// The frame source over the media library for a stream (owned by the source, or dropped
// when the file cannot be played). `name` is for the log and the format guess. Nullptr for
// anything without a playable video stream. Any thread.
std::unique_ptr<TFrameSource> OpenVideo(std::unique_ptr<TStream> stream, UStringView name);

// The frame of a clip time (ms) for a clip: round(ms × fps / 1000), not below 0; at or past
// the frame count the last frame, or index mod count when looping. −1 for a clip that is
// not playable. Safe for any time, NaN and infinities included (NaN is frame 0).
int32_t FrameIndexOf(const TVideoParams &params, double ms, bool loop);
// The clip times a frame stands for: (i − 0.5) × 1000 / fps … (i + 0.5) × 1000 / fps.
void FrameSpanOf(const TVideoParams &params, int32_t index, double &startMs, double &endMs);

} // namespace kel
