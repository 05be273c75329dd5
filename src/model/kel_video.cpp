/*
 * Plays a video on a slide, either from its own file or from a clip of the shared "tracks" list
 * found by GUID. ReadKeys binds the object to a shared extractor wrapper keyed by slide pass and
 * clip (or object) identity, then applies the file name, which builds the geometry or an error
 * picture. The playing values come from the clip under its lock when one is bound, otherwise from
 * the object. Each frame, UpdateMedia fills the pool, DrawSelf holds a frame through HoldFrame and
 * draws the shadow, border and video, and AfterDrawn gives the frame back. A muted mask kind and
 * the factory entry follow.
 */
#include "model/kel_video.h"

#include <cmath>
#include <mutex>

#include "core/log.h"
#include "model/3d_yuv_image.h"
#include "model/kel_box.h"
#include "model/kel_view_port.h"
#include "model/named_pictures.h"
#include "show/file_names.h"
#include "vector/font_outliner.h"
#include "vector/raster_helper.h"
#include "vector/text_producer.h"

namespace kel {

namespace {

UString IntText(int64_t v) { return FromUtf8(std::to_string(v)); }

constexpr char16_t kLoadFromDisk[] = u"LoadFromDisk:";

// Strips one leading "LoadFromDisk:" prefix; any other name is returned unchanged.
UString WithoutDiskPrefix(UStringView name) {
  const size_t n = std::char_traits<char16_t>::length(kLoadFromDisk);
  return UString(name.substr(0, n) == kLoadFromDisk ? name.substr(n) : name);
}

} // namespace

TKelVideo::TKelVideo(TKelObject *parent) : TKelObject(parent) {}

// The held frame and clip belong to the extractor, so they go back before the extractor is dropped
// last.
TKelVideo::~TKelVideo() {
  // A frame still held (a draw that never reached AfterDrawn) goes back with the wrapper.
  if (Held && Extractor) Extractor->ReleaseFrame();
  Held = {};
  ErrorPicture = nullptr;
  fShadow.Release();
  Clip = nullptr;
  Extractor.reset();
}

// ---- the playing values ----

double TKelVideo::Duration() const {
  // The clip's value is copied under ClipLock; a duration of 0 or less plays the file's whole
  // length.
  if (Clip && Extractor) {
    double d;
    {
      std::lock_guard lock(Extractor->ClipLock);
      d = Clip->Duration;
    }
    // A clip without a positive duration plays its whole file, as a video with a file of
    // its own does.
    return d > 0 ? d : Extractor->Length();
  }
  return fDuration;
}

double TKelVideo::StartKELTime() const {
  if (Clip && Extractor) {
    std::lock_guard lock(Extractor->ClipLock);
    return Clip->StartKELTime;
  }
  return fStartKELTime;
}

double TKelVideo::StartVideoTime() const {
  if (Clip && Extractor) {
    std::lock_guard lock(Extractor->ClipLock);
    return Clip->StartVideoTime;
  }
  return fStartVideoTime;
}

double TKelVideo::FPSMultiplier() const {
  if (Clip && Extractor) {
    std::lock_guard lock(Extractor->ClipLock);
    return Clip->FPSMultiplier;
  }
  return fFPSMultiplier;
}

// Without a clip there is no sync offset.
double TKelVideo::SyncTime() const {
  if (Clip && Extractor) {
    std::lock_guard lock(Extractor->ClipLock);
    return Clip->SyncTime;
  }
  return 0;
}

// Maps slide time x to video time. Before max(DeltaTime1, start) it gives the start frame. Then it
// plays from s at speed m and holds at s + d once d / m has passed. Example with start 1000, m 2,
// d 4000, s 500: x 2000 gives 2500, and x 5000 gives 4500. The result is clamped to the file
// length.
double TKelVideo::ClipTime(double x) const {
  double a = StartKELTime(), m = FPSMultiplier();
  const double d = Duration(), s = std::isfinite(StartVideoTime()) ? StartVideoTime() : 0;
  // A speed that is no number plays at normal speed; 0 holds the first frame (nothing is
  // divided by it).
  if (!std::isfinite(m)) m = 1;
  const double b = std::max(DeltaTime1, a);
  double r = s;
  if (x >= b) {
    // A clip counts its start from its own sync point rather than the slide's beginning.
    if (Clip) a -= OriginTime(TTimeOrigin::SlideBegin) - SyncTime();
    if (m == 0)
      r = s;
    else if (x <= a + d / m)
      r = s + m * (x - a);
    else
      r = s + d;
  }
  const double length = Extractor ? Extractor->Length() : 0;
  if (!std::isfinite(r)) r = s;
  // Without an extractor the length is 0, so every time becomes 0.
  return std::clamp(r, 0.0, std::max(length, 0.0));
}

double TKelVideo::SlideTime() const { return KeyPoints.CurrentTime() - OriginTime(TTimeOrigin::SlideBegin); }

// Returns 0 for no field choice, else field 1 or 2, picked by whether t falls in the first or
// second half of the held frame's span.
int TKelVideo::FieldSelection(double t) const {
  if (!Extractor || !Extractor->Params || HeldFrame < 0) return 0;
  double start = 0, end = 0;
  Extractor->FrameSpan(HeldFrame, start, end);
  const bool firstHalf = t < (start + end) / 2;
  switch (DeinterlaceType) {
  case TDeinterlaceType::Auto:
    if (!Extractor->Params->Interlaced) return 0;
    // E.g. bottom field first and the first half of the span give field 2.
    return firstHalf == Extractor->Params->BottomFieldFirst ? 2 : 1;
  case TDeinterlaceType::Wave: return 0;
  case TDeinterlaceType::BobEven: return firstHalf ? 1 : 2;
  case TDeinterlaceType::BobOdd: return firstHalf ? 2 : 1;
  }
  return 0;
}

// ---- geometry and the error picture ----

void TKelVideo::ComputeGeometry() {
  // Class 1 stretches the width to 4:3 and class 2 to 16:9: 720 × 576 at class 2 gives f = 576 ×
  // 1.777778 / 720 ≈ 1.4222, drawn 1024 wide. The border geometry is found on that stretched size,
  // and its source rect is divided back by f into video pixels.
  if (!Extractor || !Extractor->Params) return;
  const TVideoParams &p = *Extractor->Params;
  const double w = p.Width, h = p.Height;
  switch (p.AspectClass) {
  case 1: AspectFactor = h * 1.333333 / w; break;
  case 2: AspectFactor = h * 1.777778 / w; break;
  default: AspectFactor = 1; break;
  }
  // A zero or infinite factor, e.g. from a zero-sized frame, falls back to 1.
  if (!(AspectFactor > 0.001) || !std::isfinite(AspectFactor)) AspectFactor = 1;
  const double f = AspectFactor;
  // Clamped to 1 … INT32_MAX so the geometry is never given a zero or overflowing width.
  const int32_t stretched = static_cast<int32_t>(std::clamp(std::lrint(w * f), 1L, long{INT32_MAX}));
  const TImageGeometry g = PictureGeometry(stretched, p.Height, Border);
  TFloatBox v{static_cast<float>(g.Source.Left / f), g.Source.Top, static_cast<float>(g.Source.Right / f),
              g.Source.Bottom};
  v = {std::max(v.Left, 0.0f), std::max(v.Top, 0.0f), std::min(v.Right, static_cast<float>(w)),
       std::min(v.Bottom, static_cast<float>(h))};
  // An empty visible rect falls back to the whole frame.
  if (!(v.Width() > 0 && v.Height() > 0)) v = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  VisibleRect = v;
  const float b = g.Border;
  DrawnWidth = static_cast<float>(v.Width() * f) + 2 * b;
  DrawnHeight = v.Height() + 2 * b;
  Size = {static_cast<int32_t>(std::ceil(DrawnWidth)), static_cast<int32_t>(std::ceil(DrawnHeight))};
  BorderOffsetX = BorderOffsetY = b;
  MarkChanged();
}

// Without a slide or an image index only this object is recomputed. Otherwise every video on the
// slide with the same non-empty clip GUID or the same image index is recomputed too.
void TKelVideo::RecomputeSharedGeometry() {
  TKelSlide *slide = GetSlide();
  if (!slide || ImageIndex == kImageIndexNone) {
    ComputeGeometry();
    return;
  }
  slide->ForEach([&](TKelObject &o) {
    auto *v = dynamic_cast<TKelVideo *>(&o);
    if (!v) return;
    if (v == this || (!ClipGUID.empty() && v->ClipGUID == ClipGUID) || v->ImageIndex == ImageIndex) v->ComputeGeometry();
  });
}

// The headline is the load error when the file was opened but is not playable, otherwise "not
// found"; then the file's name, "Path:" and its folder.
std::vector<UString> TKelVideo::ErrorLines() const {
  const UString name = WithoutDiskPrefix(fFileName);
  const bool found = Extractor && Extractor->OpenState == TVideoOpenState::NotPlayable;
  return {found ? kVideoLoadError : kVideoNotFound, ExtractFileName(name), u"Path:",
          ExcludeTrailingBackslash(ExtractFilePath(name))};
}

// The old error picture is dropped first. A failure to outline or render is logged and leaves no
// picture, so DrawSelf draws nothing in its place.
void TKelVideo::MakeErrorPicture() {
  const std::vector<UString> lines = ErrorLines();
  const UString name = WithoutDiskPrefix(fFileName);
  TKelSlideHost *host = GetHost();
  TFontCache *fonts = host && host->Named ? host->Named->Fonts : nullptr;
  ErrorPicture = nullptr;
  try {
    auto text = OutlineText(TFontParams{}, lines, fonts);
    TTextProducer producer;
    auto bitmap = text ? producer.RenderBitmap(*text, 0xFFFFFF00u, 0xFF0000FFu, 0, 0, false, false, 0.25) : nullptr;
    // The name holds the headline and the file, so errors of different files get different
    // pictures.
    if (bitmap) ErrorPicture = WrapBitmapAsImage(std::move(bitmap), u"VideoError: " + lines[0] + name);
  } catch (const std::exception &e) {
    KelLog("Video error picture: ", e.what());
  }
  if (ErrorPicture) Size = {ErrorPicture->Width(), ErrorPicture->Height()};
  MarkChanged();
}

// The name is kept even without an extractor. Geometry of every video sharing the source is
// recomputed, and the duration restarts at the file's length.
void TKelVideo::ApplyFileName(UStringView name) {
  fFileName = UString(name);
  if (!Extractor) return;
  TKelSlideHost *host = GetHost();
  Extractor->SetFileName(name, host ? host->Accessor : nullptr);
  RecomputeSharedGeometry();
  fDuration = Extractor->Length();
  if (Extractor->OpenState == TVideoOpenState::Playable) {
    ErrorPicture = nullptr;
  } else {
    MakeErrorPicture();
  }
  MarkChanged();
}

// ---- setters ----

void TKelVideo::SetFileName(UStringView name) {
  // The bound clip and this object take the same name.
  if (Clip) Clip->SetFileName(name);
  ApplyFileName(name);
}

void TKelVideo::SetLoadFromDisk(bool value) {
  if (Clip) Clip->SetLoadFromDisk(value);
  fLoadFromDisk = value;
  if (Extractor) Extractor->LoadFromDisk = value;
  MarkChanged();
}

// The object's own value is kept as well as the clip's.
void TKelVideo::SetDuration(double ms) {
  if (Clip) {
    std::lock_guard lock(Extractor->ClipLock);
    Clip->SetDuration(ms);
  }
  fDuration = ms;
  MarkChanged();
}

void TKelVideo::SetStartVideoTime(double ms) {
  if (Clip) {
    std::lock_guard lock(Extractor->ClipLock);
    Clip->SetStartVideoTime(ms);
  }
  fStartVideoTime = ms;
  MarkChanged();
}

void TKelVideo::SetMute(bool value) {
  if (Clip) Clip->SetMute(value);
  Mute = value;
  MarkChanged();
}

void TKelVideo::SetAntialiasedBorder(bool value) {
  AntialiasedBorder = value;
  MarkChanged();
}

void TKelVideo::SetBorder(const TBorderParams &border) {
  Border = border;
  ComputeGeometry();
}

void TKelVideo::SetChroma(const std::array<float, 3> &key, float delta) {
  Chromakey = key;
  ChromaDelta = delta;
  MarkChanged();
}

// ---- keys ----

void TKelVideo::ReadKeys(const TCommonIniSection &s) {
  TKelSlideHost *host = GetHost();
  // The clip list and the main section come from the host; without them no clip is found.
  const TCommonIniSection *clipList = host && host->SectionByName ? host->SectionByName(u"tracks") : nullptr;
  const TCommonIniSection *main = host && host->SectionByName ? host->SectionByName(u"Main") : nullptr;
  ClipGUID = s.ReadString(u"ClipGUID");
  const TCommonIniSection *block = FindClipBlock(clipList, ClipGUID);
  if (!block) ClipGUID.clear(); // a GUID of no clip: the object plays its own file
  Mute = s.ReadBool(u"Mute", false);
  fStartKELTime = s.ReadFloat(u"StartKELTime", 0);
  fFPSMultiplier = s.ReadFloat(u"FPSMultiplier", 1);

  const TKelSlide *slide = GetSlide();
  // An object without a GUID of its own still gets a pool of its own.
  const UString own = !Guid.empty() ? Guid : u"#" + IntText(static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)));
  // E.g. pass 3 and clip "abc" give "3:abc", so each pass acquires its wrapper under a new key.
  const UString key = IntText(slide ? slide->Pass : 0) + u":" + (ClipGUID.empty() ? own : ClipGUID);
  // A held frame goes back to the old wrapper before it is replaced, and the old wrapper's clip is
  // dropped.
  if (!Extractor || Extractor->Key != key) {
    if (Held && Extractor) Extractor->ReleaseFrame();
    Held = {};
    Clip = nullptr;
    Extractor = TExtractorWrapper::Acquire(host, key);
  }
  Clip = block && Extractor ? Extractor->ClipFor(block, main) : nullptr;
  if (Extractor) Extractor->ClipGuid = ClipGUID;

  // The clip's file and disk flag are copied under the lock and applied after it is released.
  if (Clip) {
    bool fromDisk;
    UString file;
    {
      std::lock_guard lock(Extractor->ClipLock);
      fromDisk = Clip->LoadFromDisk;
      file = Clip->FileName;
    }
    Extractor->LoadFromDisk = fromDisk;
    fLoadFromDisk = fromDisk;
    ApplyFileName(file);
    // The object's own values are kept; the clip's are the ones played.
    fDuration = s.ReadFloat(u"Duration", fDuration);
    fStartVideoTime = s.ReadFloat(u"StartVideoTime", 0);
  } else {
    fLoadFromDisk = s.ReadBool(u"LoadFromDisk", false);
    if (Extractor) Extractor->LoadFromDisk = fLoadFromDisk;
    ApplyFileName(s.ReadString(u"FileName"));
    const double length = Extractor ? Extractor->Length() : 0;
    fDuration = s.ReadFloat(u"Duration", 0);
    // No duration, or one beyond the file, plays the whole file.
    if (!(fDuration > 0 && fDuration <= length)) fDuration = length;
    fStartVideoTime = s.ReadFloat(u"StartVideoTime", 0);
    // A negative, NaN or too-late start becomes 0.
    if (!(fStartVideoTime >= 0 && fStartVideoTime <= length)) fStartVideoTime = 0;
  }

  AntialiasedBorder = s.ReadBool(u"AntialiasedBorder", true);
  Border = ReadBorderParams(s);
  // Computed again because ApplyFileName ran before this Border was read.
  if (Extractor && Extractor->Params) ComputeGeometry();
  DeinterlaceType = static_cast<TDeinterlaceType>(
      s.ReadChoiceAnyCase(u"DeinterlaceType", {u"Auto", u"Wave", u"BobEven", u"BobOdd"}, 0));
  WaitForConvert = s.ReadBool(u"WaitForConvert", false);
  double key3[3] = {0, 0, 0};
  // All three values must be read and finite, otherwise the key colour is zero.
  if (s.ReadFloatList(u"Chromakey", key3, 3) == 3 && std::isfinite(key3[0]) && std::isfinite(key3[1]) &&
      std::isfinite(key3[2]))
    Chromakey = {static_cast<float>(key3[0]), static_cast<float>(key3[1]), static_cast<float>(key3[2])};
  else
    Chromakey = {0, 0, 0};
  const double delta = s.ReadFloat(u"ChromaDelta", 0);
  ChromaDelta = std::isfinite(delta) ? static_cast<float>(delta) : 0.0f;
  ImageIndex = s.ReadInteger(u"ImageIndex", kImageIndexNone);
  // The base keys are read last.
  TKelObject::ReadKeys(s);
}

// ---- the frame cycle ----

bool TKelVideo::SetTime(double t, bool recursive) {
  // The picture moves with time: redrawn every frame while the show runs.
  if (t != KeyPoints.CurrentTime()) MarkChanged();
  return TKelObject::SetTime(t, recursive);
}

// Only a 3D drawer with known video parameters fills the pool. A failed fill shows the error
// picture; otherwise the first frame is requested once, at the clip time for t.
void TKelVideo::UpdateMedia(TDeviceDrawer &drawer, double t) {
  if (auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer); drawer3d && Extractor && Extractor->Params) {
    if (!Extractor->FillPool(*drawer3d, GreyOnly())) {
      MakeErrorPicture();
    } else if (!Extractor->FirstRequestMade) {
      Extractor->RequestFrame(false, ClipTime(t));
    }
  }
  TKelObject::UpdateMedia(drawer, t);
}

bool TKelVideo::HoldFrame(TDeviceDrawer &drawer, double rate) {
  // A frame held at another time was never given back (a draw whose after-draw did not
  // reach this object): it goes back now, so the picture cannot stay on one frame.
  if (Held && KeyPoints.CurrentTime() != fHeldTime) {
    if (Extractor) Extractor->ReleaseFrame();
    Held = {};
  }
  // A second draw at the same time reuses the frame already held.
  if (Held) return true;
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  if (!drawer3d || !Extractor || !Extractor->Params) return false;
  if (!Extractor->FillPool(*drawer3d, GreyOnly())) {
    MakeErrorPicture();
    return false;
  }
  // Clip time of the current slide time, which is the frame that should be on screen.
  const double t = ClipTime(SlideTime());
  // A still (a render, a print) shows the exact frame; playing may show a near one.
  if (drawer.StillCapture) Extractor->RequestFrame(true, t);
  TVideoPoolEntry entry;
  if (!Extractor->TakeFrame(rate, t, entry)) return false;
  Held = entry;
  // The time, the frame taken and the frame wanted are kept for AfterDrawn to compare.
  fHeldTime = KeyPoints.CurrentTime();
  HeldFrame = entry.Frame;
  HeldWanted = Extractor->FrameIndex(t);
  return true;
}

// Only a YUV image gives a target; any other held picture is not drawn.
T3DYUV *TKelVideo::HeldTarget() const {
  auto *image = dynamic_cast<T3DYUVImage *>(Held.Image);
  return image ? image->Target() : nullptr;
}

TVideoDrawParams TKelVideo::VideoDrawParams(double clipTime, float opacity) const {
  TVideoDrawParams p;
  p.Opacity = opacity;
  p.Antialias = AntialiasedBorder;
  p.Deinterlace = FieldSelection(clipTime);
  const TKeyValues &v = KeyPoints.Current();
  if (!v.NoColorisation && v.ColorisationAmount > 0) {
    // The colour is passed with its alpha masked off, and the amount sets the desaturation.
    p.Tint = Argb(v.ColorisationColor, 0) & 0xFFFFFF;
    p.Desaturation = v.ColorisationAmount;
  }
  // The key colour as Y, U, V (0–1): U and V are keyed within ChromaDelta.
  p.ChromaTolerance = ChromaDelta > 0 ? ChromaDelta : 0;
  p.KeyU = Chromakey[1];
  p.KeyV = Chromakey[2];
  p.InvertMask = false;
  p.HasSource = true;
  // The source is the visible rect in video pixels.
  p.Source = {VisibleRect.Left, VisibleRect.Top, VisibleRect.Right, VisibleRect.Bottom};
  return p;
}

namespace {

// Maps three corners through the frame: (0, 0)–(100, 50) under an identity frame gives centre (50,
// 25), ex (50, 0) and ey (0, 25).
void Quad(const T3DFrame &frame, float x0, float y0, float x1, float y1, TPoint3 &centre, TPoint3 &ex, TPoint3 &ey) {
  const TVec3 a = frame.Apply(x0, y0), b = frame.Apply(x1, y0), d = frame.Apply(x0, y1);
  const TVec3 hx = (b - a) * 0.5f, hy = (d - a) * 0.5f, c = a + hx + hy;
  centre = {c.x, c.y, c.z};
  ex = {hx.x, hx.y, hx.z};
  ey = {hy.x, hy.y, hy.z};
}

} // namespace

// The picture starts inside the border and is stretched by the aspect factor.
void TKelVideo::VideoQuad(TPoint3 &centre, TPoint3 &ex, TPoint3 &ey) const {
  const float x0 = PivotX + BorderOffsetX, y0 = PivotY + BorderOffsetY;
  const float w = static_cast<float>(VisibleRect.Width() * AspectFactor), h = VisibleRect.Height();
  Quad(Frame, x0, y0, x0 + w, y0 + h, centre, ex, ey);
}

// The shadow is drawn first. Without video parameters the error picture is drawn instead;
// otherwise the border strips and then the held frame are drawn.
void TKelVideo::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  if (!drawer3d || !ShowsItself()) return;
  const float opacity = GetOpacity();
  if (ShadowEnable && Size.w >= 1 && Size.h >= 1) {
    if (TKelSlideHost *host = GetHost()) {
      // The drawn box casts it: the picture inside, the border around it as see-through as
      // its colour (an error picture has no border).
      TShadowParams p = ObjectShadowParams(*this);
      // The border width counts only when video parameters exist.
      const int32_t b = Extractor && Extractor->Params ? static_cast<int32_t>(std::lrint(BorderOffsetX)) : 0;
      SetBorderedArea(p, {0, 0, Size.w - 2 * b, Size.h - 2 * b}, b, Border.BorderColor);
      if (TShadow *shadow = fShadow.ForShape(p, [host](UStringView name) { return host->Picture(name); })) {
        // The shadow's reference size is the geometric mean of the sides: 400 × 100 gives 200.
        shadow->SizeRef = static_cast<float>(std::sqrt(double(Size.w) * Size.h));
        auto c = Corners();
        DrawShadow(*drawer3d, *shadow, c[0], opacity, static_cast<float>(ShadowAngle), ShadowDistance, c[1] - c[0],
                   c[3] - c[0]);
      }
    }
  }
  TPoint3 centre, ex, ey;
  if (!Extractor || !Extractor->Params) {
    if (ErrorPicture && Size.w > 0 && Size.h > 0) {
      Quad(Frame, PivotX, PivotY, PivotX + Size.w, PivotY + Size.h, centre, ex, ey);
      TImageDrawParams params;
      params.Opacity = opacity;
      drawer3d->DrawImage(*ErrorPicture, centre, ex, ey, params);
    }
    return;
  }
  // Without a frame nothing but the shadow is drawn this time.
  if (!HoldFrame(drawer, PlaybackRate)) return;
  T3DYUV *target = HeldTarget();
  if (!target) return;
  const double t = ClipTime(SlideTime());
  if (Border.EnableBorder && BorderOffsetX > 0) {
    TBoxParams box;
    box.Color1 = box.Color2 = Border.BorderColor;
    box.Opacity = opacity;
    box.Edges = {AntialiasedBorder, AntialiasedBorder, AntialiasedBorder, AntialiasedBorder};
    const float b = BorderOffsetX, x0 = PivotX, y0 = PivotY, x1 = PivotX + DrawnWidth, y1 = PivotY + DrawnHeight;
    // The side strips run only between the top and bottom strips, so no corner is covered twice.
    const float strips[4][4] = {{x0, y0, x1, y0 + b}, {x0, y0 + b, x0 + b, y1 - b}, {x1 - b, y0 + b, x1, y1 - b},
                                {x0, y1 - b, x1, y1}};
    for (const auto &r : strips) {
      Quad(Frame, r[0], r[1], r[2], r[3], centre, ex, ey);
      drawer3d->DrawBox(centre, ex, ey, box);
    }
  }
  VideoQuad(centre, ex, ey);
  drawer3d->DrawVideo(*target, centre, ex, ey, VideoDrawParams(t, opacity));
}

// The allowed gap is ceil(fps / rate) frames: 50 fps at 60 Hz gives 1, so a frame two or more away
// from the wanted one asks for another draw.
void TKelVideo::AfterDrawn(TDeviceDrawer &drawer) {
  if (Held) {
    // A picture far from the wanted frame (the decoder is behind): drawn again at once.
    if (Extractor && Extractor->Params && HeldFrame >= 0 && HeldWanted >= 0) {
      // A rate of 0 or less, or one that is not a number, counts as 60.
      const double rate = PlaybackRate > 0 && std::isfinite(PlaybackRate) ? PlaybackRate : 60;
      const double limit = std::ceil(Extractor->Params->FramesPerSecond / rate);
      if (std::abs(static_cast<double>(HeldFrame) - HeldWanted) > limit) MarkChanged();
    }
    if (Extractor) Extractor->ReleaseFrame();
    Held = {};
  }
  // -2 marks that no frame is held.
  HeldFrame = HeldWanted = -2;
  TKelObject::AfterDrawn(drawer);
}

void TKelVideo::ReleaseResources() {
  fShadow.Release();
  TKelObject::ReleaseResources();
}

// ---- video masks ----

TKelVideoMask::TKelVideoMask(TKelObject *parent) : TKelVideo(parent) {
  // A mask is muted and has no antialiased border.
  AntialiasedBorder = false;
  Mute = true;
}

void TKelVideoMask::ReadKeys(const TCommonIniSection &s) {
  // Set again after the base keys, so those keys cannot turn them back.
  TKelVideo::ReadKeys(s);
  AntialiasedBorder = false;
  Mute = true;
  Invert = s.ReadBool(u"Invert", false);
}

// ---- the factory ----

void InstallVideoObjectKinds() {
  InstallViewPortObjectKinds();
  static std::once_flag once;
  std::call_once(once, [] {
    // The previous factory is filled only after SetObjectFactory returns it, so the new one reads
    // it through this shared pointer and passes every other word on to it.
    auto previous = std::make_shared<TKelObjectFactory>();
    *previous = SetObjectFactory([previous](UStringView word, TKelObject *parent, UStringView guid)
                                     -> std::unique_ptr<TKelObject> {
      if (word == u"video" || word == u"mainvideo") return std::make_unique<TKelVideo>(parent);
      return *previous ? (*previous)(word, parent, guid) : nullptr;
    });
  });
}

} // namespace kel
