/*
 * Loads a slide picture by name through the host, keeps the previous picture on show until the new
 * one arrives, and derives the object's size, source rectangle and mip level from it. ReadKeys
 * reads the keys. Update, PrepareResources and DrawSelf call LoadImage, which tries once per name
 * and hands the result to SetPicture; SetPicture recomputes the geometry. DrawSelf draws the
 * optional shadow, the border strips and the picture quad through the 3D drawer. A sprite sheet
 * picks its cell from the slide time, and IsChanged and Commit track which cell was drawn last.
 * CoversOpaquely lets the slide skip its background under a plain opaque picture.
 */
#include "model/kel_image.h"

#include <cmath>
#include <typeinfo>

#include "core/log.h"
#include "image/gif_reader.h"
#include "model/kel_box.h"
#include "model/named_pictures.h"
#include "show/file_accessor.h"

namespace kel {

void TKelImage::ReadPictureKeys(const TCommonIniSection &s) {
  Antialiased = s.ReadBool(u"Antialiased", true);
  // The choice is read regardless of case; 2 (Default) applies when the key is missing.
  Filtering = static_cast<TFiltering>(s.ReadChoiceAnyCase(u"Filtering", {u"Nearest", u"Bilinear", u"Default"}, 2));
  UString name = s.ReadString(u"ImageName");
  // Only a changed name resets the load. Reading the same name again keeps the loaded picture and
  // fLoadTried, so LoadImage does not fetch it again.
  if (name != ImageName) {
    // Another picture: the old one stays on show until the new one is loaded.
    if (fImage) fPrevious = std::move(fImage);
    fImage = nullptr;
    fLoadTried = false;
  }
  ImageName = std::move(name);
  MipLodBias = static_cast<float>(s.ReadFloat(u"MipLodBias", 0));
  EffectBufferIndex = s.ReadInteger(u"ReplaceWithEffectBuffer", 0);
  Border = ReadBorderParams(s);
  Animation = ReadAnimationParams(s);
  ImageIndex = s.ReadInteger(u"ImageIndex", kImageIndexNone);
  // The border and animation keys just read may change the geometry of a picture that is already
  // loaded.
  if (fImage) ComputeGeometry();
}

void TKelImage::ReadKeys(const TCommonIniSection &s) {
  ReadPictureKeys(s);
  TKelObject::ReadKeys(s);
}

void TKelImage::SetPicture(TRef<TImage> picture, UString name) {
  // A null picture is ignored, so whatever is shown stays.
  if (!picture) return;
  fImage = std::move(picture);
  fPictureName = std::move(name);
  fPrevious = nullptr;
  ComputeGeometry();
  MarkChanged();
}

void TKelImage::LoadImage() {
  // One attempt per name: a failed load is not retried until ReadPictureKeys sees a new name and
  // clears fLoadTried.
  if (fLoadTried) return;
  fLoadTried = true;
  TKelSlideHost *host = GetHost();
  UString name = ImageName;
  if (EffectBufferIndex != 0) {
    // The slide effect buffer stands in for the picture, at the show's design size. No
    // buffer answers that name yet: such an object shows nothing rather than the
    // "not found" placeholder.
    name = u"SlideEffectBuffer" + FromUtf8(std::to_string(EffectBufferIndex)) + u", " +
           FromUtf8(std::to_string(host ? host->DesignSize.w : 0)) + u", " +
           FromUtf8(std::to_string(host ? host->DesignSize.h : 0));
    if (!host || !host->EffectBuffers) {
      fPrevious = nullptr;
      return;
    }
  }
  // A missing host or an empty name also ends the attempt, with nothing on show.
  if (!host || name.empty()) {
    fPrevious = nullptr;
    return;
  }
  TRef<TImage> picture = host->Picture(name);
  if (!picture) {
    fPrevious = nullptr; // nothing came: the object shows nothing
    return;
  }
  // Counts given in the keys win over those the picture carries.
  if (!Animation.CountGiven) {
    // An animated picture loaded as a strip describes its own cells and times.
    if (auto *tiles = picture->Store()->Attached().Find<TTilesTag>(); tiles && tiles->FrameCount > 1) {
      Animation.Columns = std::clamp(tiles->FramesPerRow, 1, kMaxAnimGrid);
      // Rows are rounded up: 10 frames at 4 per row give (10 + 3) / 4 = 3 rows. Both counts stay
      // between 1 and kMaxAnimGrid.
      Animation.Rows = std::clamp((tiles->FrameCount + Animation.Columns - 1) / Animation.Columns, 1, kMaxAnimGrid);
      Animation.Count = tiles->FrameCount;
      Animation.Intervals = ParseIntervals(FromUtf8(tiles->Delays));
    }
  }
  SetPicture(std::move(picture), name);
}

void TKelImage::ComputeGeometry() {
  const TImage *picture = Picture();
  if (!picture) return;
  fGeometry = Animation.IsSprite() ? SpriteGeometry(picture->Width(), picture->Height(), Animation)
                                   : PictureGeometry(picture->Width(), picture->Height(), Border);
  // Size follows the geometry, so Update fits the object by its cell or visible area rather than
  // the raw picture.
  Size = {fGeometry.Width, fGeometry.Height};
}

void TKelImage::Update(bool recursive) {
  LoadImage();
  TKelObject::Update(recursive);
}

int32_t TKelImage::AnimationFrame() const {
  if (!Animation.IsSprite()) return 0;
  const TKelSlide *slide = GetSlide();
  // Time is measured from the slide's start, so a sheet plays from its first cell on each slide.
  double x = KeyPoints.CurrentTime() - (slide ? slide->Timing.Start : 0);
  return Animation.FrameAt(x);
}

bool TKelImage::IsChanged() const {
  // A sprite reports a change when the cell due now differs from the one drawn last, even if no
  // key value moved.
  if (Animation.IsSprite() && Picture() && AnimationFrame() != fDrawnFrame) return true;
  return TKelObject::IsChanged();
}

void TKelImage::Commit(bool recursive) {
  fDrawnFrame = AnimationFrame();
  TKelObject::Commit(recursive);
}

TFloatBox TKelImage::SourceRect() const {
  const TImage *picture = Picture();
  if (!picture) return {};
  // A sprite draws its current cell; other pictures draw the visible area stored in the geometry.
  if (Animation.IsSprite()) return SpriteCell(picture->Width(), picture->Height(), Animation, AnimationFrame());
  return fGeometry.Source;
}

int TKelImage::MipLevel() const {
  const TImage *picture = Picture();
  // A sheet's cells would bleed into each other at smaller levels.
  if (!picture || picture->Width() < 1 || picture->Height() < 1 || Animation.IsSprite()) return 0;
  TKelSlideHost *host = GetHost();
  // Without a host the factor is 1.3333.
  float factor = host ? host->ResolutionFactor : 1.3333f;
  auto side = [factor](float need) {
    // Each needed side is scaled by the factor, kept within 0 to 1e9, rounded and raised to at
    // least 1: a NeedWidth of 300 at 1.3333 gives 400.
    double v = std::lrint(std::clamp(static_cast<double>(factor) * need, 0.0, 1e9));
    return std::max(1, static_cast<int32_t>(v));
  };
  TSize shown{side(NeedWidth), side(NeedHeight)};
  return MipLevelForSize({picture->Width(), picture->Height()}, shown);
}

TImageDrawParams TKelImage::GetDrawParams() const {
  TImageDrawParams p;
  // Sprites are never antialiased, even when Antialiased is set.
  p.Antialias = Antialiased && !Animation.IsSprite();
  p.Opacity = GetImageOpacity();
  p.Smooth = Filtering != TFiltering::Nearest;
  p.MipLevel = MipLevel();
  TFloatBox src = SourceRect();
  p.HasSource = true;
  p.Source = {src.Left, src.Top, src.Right, src.Bottom};
  const TKeyValues &v = KeyPoints.Current();
  // Colorisation applies only when it is enabled and its amount is positive; its colour is given
  // full alpha.
  if (!v.NoColorisation && v.ColorisationAmount > 0) {
    p.UseTint = true;
    p.Tint = Argb(v.ColorisationColor, 255);
    p.ColorCorrection = v.ColorisationAmount;
  }
  return p;
}

TKelImage::TShadowSetup TKelImage::WholePictureShadow(const TImage &picture, int level) const {
  TShadowSetup s;
  s.Params = ObjectShadowParams(*this);
  s.Params.MipLevel = level;
  // Each level halves the sides: a 1024 by 512 picture at level 2 casts from 256 by 128.
  s.Params.SourceRect = {0, 0, picture.Width() >> level, picture.Height() >> level};
  return s;
}

TKelImage::TShadowSetup TKelImage::ShadowSetup(const TImage &picture, int level) const {
  TShadowSetup s = WholePictureShadow(picture, level);
  const int32_t lw = s.Params.SourceRect.Right, lh = s.Params.SourceRect.Bottom;
  if (Animation.IsSprite()) {
    s.Params.IsSprite = true;
    // A sprite's shadow covers one cell: 256 by 128 with 4 columns and 2 rows gives 64 by 64.
    s.Params.SourceRect = {0, 0, static_cast<int32_t>(std::lrint(double(lw) / Animation.Columns)),
                           static_cast<int32_t>(std::lrint(double(lh) / Animation.Rows))};
  } else {
    const TFloatBox &a = fGeometry.Source;
    // The geometry is in full-size pixels, so each coordinate is rounded and shifted down to the
    // shadow's level.
    auto shift = [level](float v) { return static_cast<int32_t>(std::lrint(v)) >> level; };
    SetBorderedArea(s.Params, {shift(a.Left), shift(a.Top), shift(a.Right), shift(a.Bottom)}, shift(fGeometry.Border),
                    Border.BorderColor);
  }
  // The blur factor is the geometric mean of the level's sides over 400, so a 400 by 400 area
  // gives 1. SizeRef uses the object's size instead.
  s.SizeFactor = static_cast<float>(std::sqrt(double(lw) * lh) / 400);
  s.SizeRef = static_cast<float>(std::sqrt(double(Size.w) * Size.h));
  return s;
}

TShadow *TKelImage::EnsureShadow() {
  TImage *picture = Picture();
  TKelSlideHost *host = GetHost();
  if (!ShadowEnable || !picture || !host) return nullptr;
  TShadowSetup s = ShadowSetup(*picture, MipLevel());
  // An empty casting area yields no shadow.
  if (s.Params.SourceRect.Width() <= 0 || s.Params.SourceRect.Height() <= 0) return nullptr;
  TPictureLookup store = [host](UStringView name) { return host->Picture(name); };
  return fShadow.ForPicture(s.Params, picture, fPictureName, s.SizeFactor, store);
}

void TKelImage::DrawOwnShadow(T3DDrawer &drawer) {
  TShadow *shadow = EnsureShadow();
  TImage *picture = Picture();
  if (!shadow || !picture) return;
  // EnsureShadow returns only the shadow, so the setup is built again here for SizeRef and the
  // axis scales.
  TShadowSetup s = ShadowSetup(*picture, MipLevel());
  shadow->SizeRef = s.SizeRef;
  DrawShadow(drawer, *shadow, Frame.Apply(PivotX, PivotY), GetImageOpacity(), static_cast<float>(ShadowAngle),
             ShadowDistance, Frame.AxisX * s.AxisScaleX, Frame.AxisY * s.AxisScaleY);
}

bool TKelImage::CoversOpaquely(const std::array<TVec3, 4> &area) const {
  // Kinds drawn otherwise (texts, buttons, masks) and pictures with objects of their own
  // (masks among them) are never taken for cover.
  if (typeid(*this) != typeid(TKelImage) || !Children.empty() || Animation.IsSprite()) return false;
  TImage *picture = Picture();
  // A picture without a pixel format is never counted as cover.
  if (!picture || !picture->PixelFormat()) return false;
  // Any opacity below 100, NaN included, rules it out, and so does a Number() away from zero.
  if (!ShowsItself() || Size.w <= 0 || Size.h <= 0 || !(GetImageOpacity() >= 100) || std::fabs(Number()) > 1e-5)
    return false;
  // Only the area inside the border counts; the border strips are not part of the picture's
  // pixels.
  const float b = fGeometry.Border, w = fGeometry.DrawnWidth - 2 * b, h = fGeometry.DrawnHeight - 2 * b;
  if (!(w > 0 && h > 0)) return false;
  TPoint3 c, ex, ey;
  LocalQuad(PivotX + b, PivotY + b, PivotX + b + w, PivotY + b + h, c, ex, ey);
  // In one plane parallel to the screen only: there the camera maps both alike.
  constexpr float kFlat = 1e-3f;
  if (std::fabs(ex.Z) > kFlat || std::fabs(ey.Z) > kFlat) return false;
  // det is the 2D cross product of the half edges. Near zero the quad has no area and cannot be
  // solved for s and t.
  const double det = static_cast<double>(ex.X) * ey.Y - static_cast<double>(ex.Y) * ey.X;
  if (!(std::fabs(det) > 1e-9)) return false;
  for (const TVec3 &p : area) {
    if (std::fabs(p.z - c.Z) > kFlat) return false;
    // p − c = s·ex + t·ey; inside while |s| and |t| stay within 1.
    const double dx = p.x - c.X, dy = p.y - c.Y;
    // Cramer's rule solves for s and t: the middle of the quad's right edge gives s = 1 and t = 0,
    // so it still counts as inside.
    const double s = (dx * ey.Y - dy * ey.X) / det, t = (ex.X * dy - ex.Y * dx) / det;
    if (!(std::fabs(s) <= 1 && std::fabs(t) <= 1)) return false;
  }
  // A format with alpha: the level drawn may still be opaque throughout (looked at once).
  return T3DDrawer::IsOpaque(*picture, MipLevel());
}

void TKelImage::LocalQuad(float x0, float y0, float x1, float y1, TPoint3 &centre, TPoint3 &ex, TPoint3 &ey) const {
  TVec3 a = Frame.Apply(x0, y0), b = Frame.Apply(x1, y0), d = Frame.Apply(x0, y1);
  // The centre is a plus half of each edge. Three corners are enough because the frame maps the
  // rectangle to a parallelogram.
  TVec3 c = (a + (b - a) * 0.5f) + (d - a) * 0.5f;
  TVec3 hx = (b - a) * 0.5f, hy = (d - a) * 0.5f;
  centre = {c.x, c.y, c.z};
  ex = {hx.x, hx.y, hx.z};
  ey = {hy.x, hy.y, hy.z};
}

void TKelImage::PrepareResources(TDeviceDrawer &drawer) {
  LoadImage();
  // Preparation needs a 3D drawer and a loaded picture; the children are prepared either way.
  if (auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer); drawer3d && Picture()) {
    drawer3d->PrepareImage(*Picture(), MipLevel());
    if (EnsureShadow()) fShadow.Prepare(drawer);
  }
  TKelObject::PrepareResources(drawer);
}

void TKelImage::ReleaseResources() {
  fShadow.Release();
  TKelObject::ReleaseResources();
}

void TKelImage::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  LoadImage();
  TImage *picture = Picture();
  if (!drawer3d || !picture || !ShowsItself() || Size.w <= 0 || Size.h <= 0) return;
  if (ShadowEnable) DrawOwnShadow(*drawer3d);
  // A sprite draws its whole Size with no border. Other pictures shrink by the border on each
  // side.
  const float b = Animation.IsSprite() ? 0 : fGeometry.Border;
  const float w = Animation.IsSprite() ? static_cast<float>(Size.w) : fGeometry.DrawnWidth - 2 * b;
  const float h = Animation.IsSprite() ? static_cast<float>(Size.h) : fGeometry.DrawnHeight - 2 * b;
  if (!(w > 0 && h > 0)) return;
  TPoint3 centre, ex, ey;
  if (b > 0) {
    // The frame around the visible area, as four strips so a see-through picture shows
    // what lies behind it rather than the border colour.
    TBoxParams box;
    box.Color1 = box.Color2 = Border.BorderColor;
    box.Opacity = GetImageOpacity();
    // With b = 10 and w = 100 the outer rectangle is 120 wide. The top and bottom strips span all
    // of it, and the side strips fill only the space between them, so no corner is drawn twice.
    const float x0 = PivotX, y0 = PivotY, x1 = PivotX + w + 2 * b, y1 = PivotY + h + 2 * b;
    const float strips[4][4] = {{x0, y0, x1, y0 + b}, {x0, y1 - b, x1, y1}, {x0, y0 + b, x0 + b, y1 - b},
                                {x1 - b, y0 + b, x1, y1 - b}};
    for (const auto &r : strips) {
      LocalQuad(r[0], r[1], r[2], r[3], centre, ex, ey);
      drawer3d->DrawBox(centre, ex, ey, box);
    }
  }
  LocalQuad(PivotX + b, PivotY + b, PivotX + b + w, PivotY + b + h, centre, ex, ey);
  TImageDrawParams params = GetDrawParams();
  // Texts, buttons and masks are pictures drawn otherwise.
  params.Opaque = typeid(*this) == typeid(TKelImage) && T3DDrawer::IsOpaque(*picture, params.MipLevel);
  drawer3d->DrawImage(*picture, centre, ex, ey, params);
}

} // namespace kel
