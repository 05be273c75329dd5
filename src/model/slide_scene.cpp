// The slide's services beyond its tree: the host's pictures, picture backgrounds and the
// pointer.
#include <cmath>

#include "core/log.h"
#include "model/kel_object.h"
#include "model/named_pictures.h"
#include "render/3d_drawer.h"
#include "show/file_accessor.h"

namespace kel {

// ---- The host ----

TRef<TImage> TKelSlideHost::Picture(UStringView name) const {
  if (Accessor) return Accessor->LoadPicture(name);
  return Named ? Named->Produce(name) : nullptr;
}

void TKelSlideHost::InstallNamedPictures() {
  if (Named || !Accessor) return;
  TKelSlideHost *self = this;
  Named = std::make_shared<TNamedPictures>(Accessor, PathToButtons, [self] { return self->IsAborted(); });
}

TKelActionInfo TKelSlideHost::Parse(UStringView action) const {
  if (ParseAction) return ParseAction(action);
  TKelActionInfo info;
  info.Text = UString(action);
  return info;
}

// ---- Pointer ----

TKelObject *TKelSlide::PointerEvent(int32_t shift, float x, float y, TPointerKind kind, int32_t button,
                                    TKelActionInfo &action) {
  ForEach([](TKelObject &o) {
    if (o.HasLook()) o.SetLookState(0);
  });
  action = {};
  if (!HitTestEnabled || !(shift == 0 || shift == kShiftButtonHeld)) return nullptr;
  if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
  float u = 0, v = 0;
  // Only what is drawn takes clicks: objects outside their lifetime or hidden by their
  // face rules are not under the pointer.
  TKelObject *found = FindAt(x, y, [this](TKelObject &o) {
    return &o != this && !o.TranspForClick && o.ShowsItself();
  }, u, v);
  if (!found) {
    if (kind == TPointerKind::Release && button == 1) ForEach([](TKelObject &o) { o.SetPressed(false); });
    return nullptr;
  }
  TKelActionInfo parsed = GetHost() ? GetHost()->Parse(found->Action) : TKelActionInfo{};
  if (found->HasLook() && !parsed.Empty()) {
    switch (kind) {
    case TPointerKind::Move: found->SetLookState((shift & kShiftButtonHeld) ? 2 : 1); break;
    case TPointerKind::Press:
      if (button == 1) {
        found->SetLookState(2);
        found->SetPressed(true);
      }
      break;
    case TPointerKind::Release:
      if (button == 1) {
        found->SetLookState(1);
        if (found->Pressed) action = parsed;
        found->SetPressed(false);
      }
      break;
    }
  } else if (kind == TPointerKind::Release) {
    found->SetPressed(true);
  }
  if (kind == TPointerKind::Release && button == 1)
    // A press that ended elsewhere is over: a later release there must not click.
    ForEach([found](TKelObject &o) {
      if (&o != found && o.HasLook()) o.SetPressed(false);
    });
  return found;
}

// ---- Picture backgrounds ----

const TKelSlide::TBackgroundPicture *TKelSlide::BackgroundPicture(const TBackgroundLayer &layer) {
  if (!Host || layer.Picture.empty() || Size.w <= 0 || Size.h <= 0) return nullptr;
  float percent = layer.PictureSize;
  // No size or an unreadable one: the picture at its full width or height.
  if (!(percent > 0) || !std::isfinite(percent)) percent = 100;
  percent = std::clamp(percent, 1.0f, 10000.0f);
  UString cacheName = UString(kSlideBgPrefix) + FromUtf8(std::to_string(percent)) + u":" + layer.Picture;
  for (const auto &b : fBackgrounds)
    if (b.Name == cacheName) return &b;
  TRef<TImage> picture = Host->Picture(layer.Picture);
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return nullptr;
  const double pw = picture->Width(), ph = picture->Height();
  double shownW, shownH;
  if (double(Size.w) / Size.h > pw / ph) {
    shownW = percent / 100.0 * Size.w;
    shownH = shownW * ph / pw;
  } else {
    shownH = percent / 100.0 * Size.h;
    shownW = shownH * pw / ph;
  }
  // Halved (rounding up) while both sides stay at least twice the shown size: the store's
  // mip levels are exactly these halvings.
  int level = 0;
  int64_t w = picture->Width(), h = picture->Height();
  while (level < kMaxMipLevel && w >= 2 * shownW && h >= 2 * shownH) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++level;
  }
  if (fBackgrounds.size() >= 2) fBackgrounds.erase(fBackgrounds.begin()); // the older goes
  fBackgrounds.push_back({std::move(cacheName), std::move(picture), level});
  return &fBackgrounds.back();
}

void TKelSlide::DrawBackgroundPicture(T3DDrawer &drawer, const TBackgroundLayer &layer, int alpha) {
  const TBackgroundPicture *bg = BackgroundPicture(layer);
  if (!bg) return;
  float percent = layer.PictureSize;
  if (!(percent > 0) || !std::isfinite(percent)) percent = 100;
  percent = std::clamp(percent, 1.0f, 10000.0f);
  const double pw = bg->Picture->Width(), ph = bg->Picture->Height();
  const double sw = Size.w, sh = Size.h;
  double tw, th;
  if (sw / sh > pw / ph) {
    tw = percent / 100.0 * sw;
    th = tw * ph / pw;
  } else {
    th = percent / 100.0 * sh;
    tw = th * pw / ph;
  }
  // A grid centred on the slide; tiles at its edges show only their part on the slide.
  const int kx = static_cast<int>(std::ceil(std::max(0.0, (sw - tw) / 2) / tw));
  const int ky = static_cast<int>(std::ceil(std::max(0.0, (sh - th) / 2) / th));
  TImageDrawParams params;
  params.Opacity = alpha * 100.0 / 255.0;
  params.MipLevel = bg->Level;
  params.HasSource = true;
  params.Opaque = T3DDrawer::IsOpaque(*bg->Picture, bg->Level);
  for (int j = -ky; j <= ky; ++j)
    for (int i = -kx; i <= kx; ++i) {
      const double x0 = sw / 2 - tw / 2 + i * tw, y0 = sh / 2 - th / 2 + j * th;
      const double l = std::max(x0, 0.0), t = std::max(y0, 0.0);
      const double r = std::min(x0 + tw, sw), b = std::min(y0 + th, sh);
      if (r <= l || b <= t) continue;
      params.Source = {static_cast<float>((l - x0) / tw * pw), static_cast<float>((t - y0) / th * ph),
                       static_cast<float>((r - x0) / tw * pw), static_cast<float>((b - y0) / th * ph)};
      TVec3 a = Frame.Apply(PivotX + float(l), PivotY + float(t));
      TVec3 hx = (Frame.Apply(PivotX + float(r), PivotY + float(t)) - a) * 0.5f;
      TVec3 hy = (Frame.Apply(PivotX + float(l), PivotY + float(b)) - a) * 0.5f;
      TVec3 c = a + hx + hy;
      drawer.DrawImage(*bg->Picture, {c.x, c.y, c.z}, {hx.x, hx.y, hx.z}, {hy.x, hy.y, hy.z}, params);
    }
}

} // namespace kel
