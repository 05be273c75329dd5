/*
 * Draws a viewport in two passes. At the top level Draw collects the mask children, and DrawSelf
 * turns them into mask records for the 3D drawer's stacked draw. That draw calls Draw again with
 * Nesting raised, so the second call draws only the content children. A picture mask gives its
 * image inside the border, a video mask its held frame cut to VisibleRect, and a video that cannot
 * play its error picture over the whole Size.
 */
#include "model/kel_view_port.h"

#include <mutex>

#include "core/log.h"
#include "model/kel_mask.h"
#include "model/kel_video.h"

namespace kel {

TKelViewPort::TKelViewPort(TKelObject *parent) : TKelObject(parent) { Size = {1, 1}; }

void TKelViewPort::ReadKeys(const TCommonIniSection &s) {
  const TIniPoint size = s.ReadPoint(u"Size", {Size.w, Size.h});
  // A negative width or height read from the show becomes 0, so (-5, 20) gives (0, 20).
  Size = {std::max(size.x, 0), std::max(size.y, 0)};
  TKelObject::ReadKeys(s);
}

bool TKelViewPort::IsMask(const TKelObject &o) {
  return dynamic_cast<const TKelMask *>(&o) || dynamic_cast<const TKelVideoMask *>(&o);
}

void TKelViewPort::Draw(TDeviceDrawer &drawer) {
  if (SubtreeHidden) return;
  // Rebuilt on every draw, so MaskRecords and DrawSelf see the children as they are now.
  Masks.clear();
  for (auto &c : Children)
    if (IsMask(*c)) Masks.push_back(c.get());
  if (Nesting == 0) {
    // An error from the outer draw is logged and not passed on, so the viewport still commits
    // below.
    try {
      DrawSelf(drawer);
    } catch (const std::exception &e) {
      KelLog("Object draw error: ", Name, ": ", e.what());
    }
  } else {
    for (auto &c : Children)
      if (!IsMask(*c)) drawer.DrawItem(*c);
  }
  Commit(false);
}

namespace {

TPoint3 P(TVec3 v) { return {v.x, v.y, v.z}; }

} // namespace

std::vector<TMaskRecord> TKelViewPort::MaskRecords(TDeviceDrawer &drawer) {
  std::vector<TMaskRecord> records;
  const float opacity = GetOpacity();
  for (TKelObject *m : Masks) {
    const bool shown = m->ShowsItself() && m->GetOpacity() > 0;
    TMaskRecord r;
    if (auto *picture = dynamic_cast<TKelMask *>(m)) {
      picture->LoadImage();
      TImage *image = picture->Picture();
      if (!image) continue;
      const TImageGeometry &g = picture->Geometry();
      // The border is cut off on both sides: a drawn 100 by 50 picture with border 5 gives a 90 by
      // 40 record whose origin moves 5 inward on each axis.
      const float b = g.Border, w = g.DrawnWidth - 2 * b, h = g.DrawnHeight - 2 * b;
      r.Picture = &T3DDrawer::RenderImageOf(*image);
      r.Params = picture->GetDrawParams();
      if (!shown) r.Params.Opacity = 0;
      r.Origin = P(m->Frame.Apply(m->PivotX + b, m->PivotY + b));
      r.EdgeX = P(m->Frame.AxisX * w);
      r.EdgeY = P(m->Frame.AxisY * h);
      r.Width = w;
      r.Height = h;
    } else if (auto *video = dynamic_cast<TKelVideoMask *>(m)) {
      if (video->Extractor && video->Extractor->Params) {
        // The frame stays held until AfterDrawn. Without a frame or a target, the mask gives no
        // record and is not committed.
        if (!video->HoldFrame(drawer, 60)) continue;
        T3DYUV *target = video->HeldTarget();
        if (!target) continue;
        const float w = static_cast<float>(video->VisibleRect.Width() * video->AspectFactor);
        const float h = video->VisibleRect.Height();
        r.Video = target;
        // Both opacities are in percent: a viewport at 80 and a video at 50 give 40.
        r.VideoParams.Opacity = shown ? opacity * video->GetOpacity() / 100 : 0;
        r.VideoParams.Deinterlace = 0;
        r.VideoParams.ChromaTolerance = video->ChromaDelta > 0 ? video->ChromaDelta : 0;
        r.VideoParams.KeyU = video->Chromakey[1];
        r.VideoParams.KeyV = video->Chromakey[2];
        r.VideoParams.InvertMask = video->Invert;
        r.VideoParams.HasSource = true;
        r.VideoParams.Source = {video->VisibleRect.Left, video->VisibleRect.Top, video->VisibleRect.Right,
                                video->VisibleRect.Bottom};
        r.Origin = P(m->Frame.Apply(m->PivotX + video->BorderOffsetX, m->PivotY + video->BorderOffsetY));
        r.EdgeX = P(m->Frame.AxisX * w);
        r.EdgeY = P(m->Frame.AxisY * h);
        r.Width = w;
        r.Height = h;
      } else if (video->ErrorPicture) {
        r.Picture = &T3DDrawer::RenderImageOf(*video->ErrorPicture);
        if (!shown) r.Params.Opacity = 0;
        r.Origin = P(m->Frame.Apply(m->PivotX, m->PivotY));
        r.EdgeX = P(m->Frame.AxisX * static_cast<float>(m->Size.w));
        r.EdgeY = P(m->Frame.AxisY * static_cast<float>(m->Size.h));
        r.Width = static_cast<float>(m->Size.w);
        r.Height = static_cast<float>(m->Size.h);
      } else {
        continue;
      }
    } else {
      continue;
    }
    m->Commit(false);
    records.push_back(r);
  }
  return records;
}

void TKelViewPort::DrawSelf(TDeviceDrawer &drawer) {
  auto *drawer3d = dynamic_cast<T3DDrawer *>(&drawer);
  bool anyMask = false;
  for (TKelObject *m : Masks) anyMask = anyMask || (m->ShowsItself() && m->GetOpacity() > 0);
  // The negated comparison also treats a NaN opacity as not shown. Every child is still committed,
  // with true, though nothing is drawn.
  if (!drawer3d || !ShowsItself() || !(GetOpacity() > 0) || !anyMask) {
    // Nothing shows, not even the content.
    for (auto &c : Children) c->Commit(true);
    return;
  }
  std::vector<TMaskRecord> records = MaskRecords(drawer);
  if (records.empty()) {
    for (auto &c : Children) c->Commit(true);
    return;
  }
  // Raised so that the stacked draw's call back into Draw takes the nested branch instead of
  // entering DrawSelf again. It is lowered on the throwing path too, so a failed draw does not
  // leave later frames nested.
  ++Nesting;
  try {
    drawer3d->DrawStacked(*this, records);
  } catch (...) {
    --Nesting;
    throw;
  }
  --Nesting;
}

void InstallViewPortObjectKinds() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The new factory captures this shared pointer, which is filled with the previous factory once
    // SetObjectFactory returns it. Other words go on to that factory, or give nullptr when it is
    // empty, and call_once keeps repeated installs from adding a second layer.
    auto previous = std::make_shared<TKelObjectFactory>();
    *previous = SetObjectFactory([previous](UStringView word, TKelObject *parent, UStringView guid)
                                     -> std::unique_ptr<TKelObject> {
      if (word == u"viewport") return std::make_unique<TKelViewPort>(parent);
      if (word == u"mask") return std::make_unique<TKelMask>(parent);
      if (word == u"videomask") return std::make_unique<TKelVideoMask>(parent);
      return *previous ? (*previous)(word, parent, guid) : nullptr;
    });
  });
}

} // namespace kel
