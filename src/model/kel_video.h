// Video clips on slides: TKelVideo shows the frame of a video file that belongs to the
// slide's time (start offsets, speed, duration, the clip list's sync time), with a border,
// crop and aspect cut like pictures, deinterlacing by fields, a chroma key and the key
// frames' colorisation; a file that cannot be played shows its error picture.
// TKelVideoMask is a video used as a mask of a viewport.
//
// Built on the loader thread; UpdateMedia, DrawSelf and AfterDrawn run on the drawing
// thread. Every value read from the show falls back to its default.
#pragma once

#include <array>
#include <memory>

#include "model/image_geometry.h"
#include "model/kel_image.h"
#include "model/shadow_draw.h"
#include "model/video_clip.h"

namespace kel {

enum class TDeinterlaceType : uint8_t { Auto = 0, Wave = 1, BobEven = 2, BobOdd = 3 };

// Texts of the error picture.
inline constexpr char16_t kVideoLoadError[] = u"Video load error:";
inline constexpr char16_t kVideoNotFound[] = u"Video not found:";

class TKelVideo : public TKelObject {
public:
  explicit TKelVideo(TKelObject *parent);
  ~TKelVideo() override;

  // ---- keys and state ----
  UString ClipGUID;
  TVideoClip2 *Clip = nullptr; // the wrapper's, while the object holds the wrapper
  bool Mute = false;
  std::shared_ptr<TExtractorWrapper> Extractor;
  TRef<TImage> ErrorPicture;
  double PlaybackRate = 60;
  bool AntialiasedBorder = true;
  TBorderParams Border;
  double AspectFactor = 1;
  float BorderOffsetX = 0, BorderOffsetY = 0;
  float DrawnWidth = 0, DrawnHeight = 0;
  TFloatBox VisibleRect; // in source pixels
  TDeinterlaceType DeinterlaceType = TDeinterlaceType::Auto;
  bool WaitForConvert = false;
  std::array<float, 3> Chromakey{};
  float ChromaDelta = 0;
  int32_t ImageIndex = kImageIndexNone;
  bool Invert = false; // video masks only
  // The frame held from DrawSelf to AfterDrawn.
  TVideoPoolEntry Held;
  int32_t HeldWanted = -2, HeldFrame = -2;

  // The playing values: the clip's when there is one, else the object's own.
  double Duration() const;
  double StartKELTime() const;
  double StartVideoTime() const;
  double FPSMultiplier() const;
  double SyncTime() const;

  // The clip time (ms) at slide time x (show time minus the slide's begin). Never NaN;
  // within 0 … the clip's length.
  double ClipTime(double x) const;
  // The field to show (0 none, 1 first, 2 second) of the held frame at clip time t.
  int FieldSelection(double t) const;
  // Recomputes AspectFactor, VisibleRect, the border and Size from the clip and the border
  // settings.
  void ComputeGeometry();

  // Setters (an editing program's); each marks the object changed. With a clip the first
  // five act on the clip, which writes itself back into the project text.
  void SetFileName(UStringView name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  void SetMute(bool value);
  void SetAntialiasedBorder(bool value);
  void SetBorder(const TBorderParams &border);
  void SetChroma(const std::array<float, 3> &key, float delta);

  // ---- slots ----
  void ReadKeys(const TCommonIniSection &section) override;
  bool SetTime(double t, bool recursive) override;
  void UpdateMedia(TDeviceDrawer &drawer, double t) override;
  void DrawSelf(TDeviceDrawer &drawer) override;
  void AfterDrawn(TDeviceDrawer &drawer) override;
  void ReleaseResources() override;

  // Grey-only pictures for masks.
  virtual bool GreyOnly() const { return false; }
  // The held picture's video target for the drawer (nullptr when none is held).
  T3DYUV *HeldTarget() const;
  // The frame to draw at clip time `t` into Held (waiting for the exact frame while the
  // drawer captures a still); false when there is none.
  bool HoldFrame(TDeviceDrawer &drawer, double rate);
  // The drawer's record for the held frame.
  TVideoDrawParams VideoDrawParams(double clipTime, float opacity) const;
  // The quad inside the border where VisibleRect is shown, as centre and half edges.
  void VideoQuad(TPoint3 &centre, TPoint3 &ex, TPoint3 &ey) const;
  // The error picture's four lines: the state's text, the file, "Path:", the folder.
  std::vector<UString> ErrorLines() const;
  // The slide-local time of the present key-frame time.
  double SlideTime() const;

protected:
  // The file name: open (through the wrapper), then geometry, duration and error picture.
  void ApplyFileName(UStringView name);
  void MakeErrorPicture();
  void RecomputeSharedGeometry();

  double fDuration = 10000, fStartKELTime = 0, fStartVideoTime = 0, fFPSMultiplier = 1;
  bool fLoadFromDisk = false;
  UString fFileName;
  double fHeldTime = 0; // the key-frame time the held frame was taken at
  TObjectShadow fShadow;
};

class TKelVideoMask : public TKelVideo {
public:
  explicit TKelVideoMask(TKelObject *parent);
  void ReadKeys(const TCommonIniSection &section) override;
  bool GreyOnly() const override { return true; }
};

// Installs the factory of "video" and "mainvideo" in front of the present one, after the
// viewport unit's ("viewport", "mask", "videomask", kel_view_port.h). Idempotent; any thread.
void InstallVideoObjectKinds();

} // namespace kel
