// The drawer's part of the transitions: rendering a slide into a pooled target and drawing
// triangle lists textured from it. The geometry itself is computed above the drawer.
#include <algorithm>
#include <cmath>
#include <array>
#include <span>
#include <utility>

#include "render/3d_drawer.h"

namespace kel {

// Takes a target from fFullPool, binds it, clears around fArea and draws the item into it. On
// success the target is out of the pool until someone hands it back. It returns null, with the
// pool unchanged, when the screen cannot draw or the target gets no device texture.
TRenderTargetTexture *T3DDrawer::RenderItemToTarget(TDrawItem &item) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return nullptr;
  TRenderTargetTexture *target = fFullPool.Take();
  if (!target) return nullptr;
  if (!target->GetTexture()) {
    fFullPool.Return(target);
    return nullptr;
  }
  // The viewport and projection are saved before the push, because TRestore puts exactly these
  // values back.
  const TRect viewport = fScreen.Viewport();
  const TProjection projection = fScreen.Projection();
  // The destructor runs whether the block ends normally or by an exception. Either way the target
  // is popped and the viewport, projection and blend are reset, so Draw cannot leave the screen
  // bound to the target.
  struct TRestore {
    T3DScreen &Screen;
    TRect Viewport;
    TProjection Projection;
    ~TRestore() {
      Screen.PopRenderTarget();
      Screen.SetViewport(Viewport);
      Screen.SetProjection(Projection);
      Screen.SetBlend(TBlendMode::Normal);
    }
  };
  // The push comes before TRestore is built, so each push is matched by the pop in its destructor.
  fScreen.PushRenderTarget(target);
  {
    TRestore restore{fScreen, viewport, projection};
    // Transparent black: the target holds premultiplied colour, so drawing it back with
    // the premultiplied blend mixes exactly and nothing of the clear colour shows. Only the
    // drawing area is read back (filtering reaches a pixel beyond it), so only that much
    // is cleared.
    const TRect clear = {std::max(0, fArea.Left - 2), std::max(0, fArea.Top - 2),
                         std::min(target->Width(), fArea.Right + 2), std::min(target->Height(), fArea.Bottom + 2)};
    // The clear rectangle grows fArea by two pixels on each side and is clipped to the target. For
    // example, fArea {10, 20, 110, 70} clears {8, 18, 112, 72}. If fArea lies wholly outside the
    // target, the clipped rectangle is empty, and the whole target is cleared instead.
    fScreen.SetViewport(clear.Empty() ? TRect{0, 0, target->Width(), target->Height()} : clear);
    fScreen.Clear(0);
    RestoreBackBuffer();
    fScreen.SetBlend(TBlendMode::Normal);
    try {
      item.Draw(*this);
    } catch (...) {
      fFullPool.Return(target);
      throw;
    }
  }
  return target;
}

// Caches one rendered target per item and variant in fKept, and reuses its pixels while nothing
// that affects them has changed. Items that cannot report changes are rendered fresh on every
// call. A target returned from here stays owned by fKept until ReleaseKept or a re-render gives it
// back.
TRenderTargetTexture *T3DDrawer::RenderItemKept(TDrawItem &item, int variant) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!item.TellsChanges()) return RenderItemToTarget(item);
  // The key gathers every input that shapes the pixels besides the item itself: area, viewport,
  // clip, camera shift, logical size and variant. A change in any of them forces a re-render.
  const TKeptKey key{fArea, fScreen.Viewport(), ClipRect, CameraShiftX, CameraShiftY, fLogicalW, fLogicalH, variant};
  auto kept = std::find_if(fKept.begin(), fKept.end(),
                           [&](const TKept &k) { return k.Item == &item && k.Key.Variant == variant; });
  if (kept != fKept.end()) {
    // Only last frame's pixels are trusted: an item reports changes since its last draw,
    // and it may have been drawn elsewhere since an older frame.
    const bool fresh = kept->Frame + 1 == fFrameNumber || kept->Frame == fFrameNumber;
    if (fresh && kept->Key == key && kept->Target->HasDeviceTexture() && !kept->Target->ContentsLost &&
        item.SameAsLastDraw() && fScreen.CanDraw()) {
      // Restamping keeps the entry fresh for the next frame and shields it from
      // ReleaseKept(false).
      kept->Frame = fFrameNumber;
      return kept->Target;
    }
    // Any failed check drops the entry and returns its target, so there is at most one entry per
    // item and variant when the new one is pushed.
    fFullPool.Return(kept->Target);
    fKept.erase(kept);
  }
  TRenderTargetTexture *target = RenderItemToTarget(item);
  // Only a successful render is kept. A null result leaves no entry behind.
  if (target) fKept.push_back({&item, target, key, fFrameNumber});
  return target;
}

// With all false, entries used in the current frame survive and older ones go back to the pool.
// With all true, every kept target is returned.
void T3DDrawer::ReleaseKept(bool all) {
  std::erase_if(fKept, [&](const TKept &k) {
    if (!all && k.Frame == fFrameNumber) return false;
    fFullPool.Return(k.Target);
    return true;
  });
}

// A target still held by fKept is left alone, so handing back a cached result does not put it into
// the pool while the cache still uses it. Null is ignored.
void T3DDrawer::ReturnTarget(TRenderTargetTexture *target) {
  std::lock_guard lock(DeviceMutex());
  if (!target) return;
  for (const TKept &k : fKept)
    if (k.Target == target) return;
  fFullPool.Return(target);
}

// Draws triangles given in device pixels, textured from source, with the premultiplied blend. The
// triangles are drawn into fArea with a camera over its centre, and the union of the pixels they
// can touch is added to fDirty.
void T3DDrawer::DrawEffectTriangles(TCustomTexture *source, const TEffectVertex *v, size_t count,
                                    bool smooth, const TRect &clampSource) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw() || !v || count < 3 || fArea.Empty()) return;
  const TRect viewport = fScreen.Viewport();
  const TProjection projection = fScreen.Projection();
  const float w = static_cast<float>(fArea.Width()), h = static_cast<float>(fArea.Height());
  // Device pixels of the drawing area as logical units; the camera over its centre.
  fScreen.SetViewportAndProjection(fArea.Left, fArea.Top, fArea.Width(), fArea.Height(), w, h);
  const float ox = static_cast<float>(fArea.Left), oy = static_cast<float>(fArea.Top);
  // The projection set above has Distance h. Clamping Z to −0.9·h keeps Z + Distance at 0.1·h or
  // more, so no vertex reaches the camera plane.
  const float nearest = -0.9f * h;
  // Sizes of at least 1 keep the division below finite. With no source, the coordinates pass
  // through unscaled.
  float tw = 1, th = 1;
  if (source) {
    tw = static_cast<float>(std::max(1, source->Width()));
    th = static_cast<float>(std::max(1, source->Height()));
  }
  const bool clamp = !clampSource.Empty();
  // Clamping to half a texel inside clampSource keeps filtered samples from reaching past it. For
  // example, a rectangle from 0 to 100 allows SrcX from 0.5 to 99.5. The min/max calls below keep
  // the bounds ordered even for a one-texel-wide rectangle.
  const float cl = clampSource.Left + 0.5f, cr = clampSource.Right - 0.5f;
  const float ct = clampSource.Top + 0.5f, cb = clampSource.Bottom - 0.5f;
  fEffectVertices.clear();
  // Only whole triangles are drawn, so one or two trailing vertices are ignored.
  fEffectVertices.reserve(count - count % 3);
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (size_t i = 0; i + 3 <= count; i += 3) {
    bool finite = true;
    for (size_t k = i; k < i + 3; ++k)
      finite = finite && std::isfinite(v[k].X) && std::isfinite(v[k].Y) && std::isfinite(v[k].Z) &&
               std::isfinite(v[k].SrcX) && std::isfinite(v[k].SrcY);
    // One non-finite value anywhere drops the whole triangle, so the drawn list stays a multiple
    // of three.
    if (!finite) continue;
    for (size_t k = i; k < i + 3; ++k) {
      float sx = v[k].SrcX, sy = v[k].SrcY;
      if (clamp) {
        sx = std::clamp(sx, std::min(cl, cr), std::max(cl, cr));
        sy = std::clamp(sy, std::min(ct, cb), std::max(ct, cb));
      }
      const float x = v[k].X - ox, y = v[k].Y - oy, z = std::max(v[k].Z, nearest);
      fEffectVertices.push_back({x, y, z, v[k].Color, sx / tw, sy / th, 0, 0});
      // At Z = 0 the projection scale is 1, so the vertex lands where its X and Y say. A vertex
      // off the plane may project anywhere, so it marks the whole fArea dirty.
      if (z == 0) {
        minX = std::min(minX, v[k].X);
        maxX = std::max(maxX, v[k].X);
        minY = std::min(minY, v[k].Y);
        maxY = std::max(maxY, v[k].Y);
      } else {
        minX = std::min(minX, static_cast<float>(fArea.Left));
        maxX = std::max(maxX, static_cast<float>(fArea.Right));
        minY = std::min(minY, static_cast<float>(fArea.Top));
        maxY = std::max(maxY, static_cast<float>(fArea.Bottom));
      }
    }
  }
  if (!fEffectVertices.empty()) {
    fScreen.SetShader(nullptr);
    fScreen.SetTexture(0, source, smooth);
    fScreen.SetTexture(1, nullptr, false);
    fScreen.SetBlend(TBlendMode::Premultiplied);
    // The renderer takes an int count: draw in bounded batches.
    const size_t batch = 3 * 100000;
    for (size_t i = 0; i < fEffectVertices.size(); i += batch)
      fScreen.DrawTriangles(fEffectVertices.data() + i,
                            static_cast<int>(std::min(batch, fEffectVertices.size() - i)));
    fScreen.SetTexture(0, nullptr, false);
    fScreen.SetBlend(TBlendMode::Normal);
    // Floor and ceil round the bounds outward so partly covered pixels count. Clipping to
    // DeviceRect keeps fDirty on the device.
    const TRect d = {static_cast<int>(std::floor(std::max(minX, static_cast<float>(DeviceRect.Left)))),
                     static_cast<int>(std::floor(std::max(minY, static_cast<float>(DeviceRect.Top)))),
                     static_cast<int>(std::ceil(std::min(maxX, static_cast<float>(DeviceRect.Right)))),
                     static_cast<int>(std::ceil(std::min(maxY, static_cast<float>(DeviceRect.Bottom))))};
    if (!d.Empty())
      fDirty = fDirty.Empty() ? d
                              : TRect{std::min(fDirty.Left, d.Left), std::min(fDirty.Top, d.Top),
                                      std::max(fDirty.Right, d.Right), std::max(fDirty.Bottom, d.Bottom)};
  }
  fScreen.SetViewport(viewport);
  fScreen.SetProjection(projection);
}

// Draws the mix of bottom and top inside rect, and bottom alone in the rest of around. It returns
// false with nothing drawn when the screen cannot draw, a shader is missing, bottom is null, rect
// is empty or opacity is not finite.
bool T3DDrawer::DrawLayerMix(TCustomTexture *bottom, TCustomTexture *top, float opacity, const TRect &rect,
                             const TRect &around) {
  std::lock_guard lock(DeviceMutex());
  Check();
  // Over a back buffer that holds nothing but opaque black (the window's every frame) the
  // pass replaces the pixels: blending would read every one of them back to add nothing.
  // Decided once for all the pieces: they do not overlap, so each still lands on black.
  const bool overBlack = fScreen.PlainBackBuffer() == std::optional<uint32_t>(0xFF000000u);
  TShader *copy = FindShader(overBlack ? "layer_copy_over_black" : "layer_copy");
  // Without top, the shader for rect is the copy shader, so rect just shows bottom.
  TShader *mix = top ? FindShader(overBlack ? "layer_mix_over_black" : "layer_mix") : copy;
  if (!fScreen.CanDraw() || !mix || !copy || !bottom || rect.Empty() || !std::isfinite(opacity)) return false;
  // The pieces: `rect` mixed, then the bands of `around` above and below it and the parts
  // beside it, `bottom` alone.
  std::array<std::pair<TRect, TCustomTexture *>, 5> all{};
  size_t count = 0;
  all[count++] = {rect, top};
  if (!around.Empty()) {
    const TRect o = around;
    // For example, around {0,0,100,100} and rect {20,30,80,60} give t=30, b=60, l=20, r=80. The
    // bands are then {0,0,100,30} and {0,60,100,100}, and the sides are {0,30,20,60} and
    // {80,30,100,60}. A rect outside around clamps to an empty middle, so the bands cover around
    // without overlap.
    const int t = std::clamp(rect.Top, o.Top, o.Bottom), b = std::clamp(rect.Bottom, t, o.Bottom);
    const int l = std::clamp(rect.Left, o.Left, o.Right), r = std::clamp(rect.Right, l, o.Right);
    for (const TRect &p : {TRect{o.Left, o.Top, o.Right, t}, TRect{o.Left, b, o.Right, o.Bottom},
                           TRect{o.Left, t, l, b}, TRect{r, t, o.Right, b}})
      if (!p.Empty()) all[count++] = {p, nullptr};
  }
  const std::span pieces(all.data(), count);
  const TRect viewport = fScreen.Viewport();
  const TProjection projection = fScreen.Projection();
  // Constant 0 carries the opacity, clamped to 0…1. The same value is sent for every piece.
  const float c0[4] = {std::clamp(opacity, 0.0f, 1.0f), 0, 0, 0};
  fScreen.SetBlend(overBlack ? TBlendMode::Replace : TBlendMode::Premultiplied);
  fScreen.SetTexture(0, bottom, false);
  for (const auto &[piece, over] : pieces) {
    const float w = static_cast<float>(piece.Width()), h = static_cast<float>(piece.Height());
    fScreen.SetViewportAndProjection(piece.Left, piece.Top, piece.Width(), piece.Height(), w, h);
    const TRect &area = piece;  // clang 14 cannot capture a structured binding
    // Dividing the piece's device rectangle by the texture size samples each texture at the same
    // device pixels. For example, left 512 in a 2048-wide texture gives u = 0.25.
    auto uv = [&](TCustomTexture *t) {
      const float tw = static_cast<float>(std::max(1, t->Width())), th = static_cast<float>(std::max(1, t->Height()));
      return TFloatRect{area.Left / tw, area.Top / th, area.Right / tw, area.Bottom / th};
    };
    const TFloatRect a = uv(bottom), b = uv(over ? over : bottom);
    const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
    const float ua[4] = {a.Left, a.Right, a.Right, a.Left}, va[4] = {a.Top, a.Top, a.Bottom, a.Bottom};
    const float ub[4] = {b.Left, b.Right, b.Right, b.Left}, vb[4] = {b.Top, b.Top, b.Bottom, b.Bottom};
    std::array<TVertex3D, 4> q;
    for (int i = 0; i < 4; ++i) q[i] = {xs[i], ys[i], 0, 0xFFFFFFFF, ua[i], va[i], ub[i], vb[i]};
    fScreen.SetShader(over ? mix : copy);
    fScreen.SetShaderConstants(0, c0, 1);
    // Pieces outside rect bind nothing on stage 1 and use the copy shader.
    fScreen.SetTexture(1, over, false);
    fScreen.DrawQuad(q);
    const TRect d = {std::max(piece.Left, DeviceRect.Left), std::max(piece.Top, DeviceRect.Top),
                     std::min(piece.Right, DeviceRect.Right), std::min(piece.Bottom, DeviceRect.Bottom)};
    if (!d.Empty())
      fDirty = fDirty.Empty() ? d
                              : TRect{std::min(fDirty.Left, d.Left), std::min(fDirty.Top, d.Top),
                                      std::max(fDirty.Right, d.Right), std::max(fDirty.Bottom, d.Bottom)};
  }
  // Unbinding both textures and the shader and restoring the normal blend, viewport and projection
  // leaves the screen as the next caller expects.
  fScreen.SetTexture(1, nullptr, false);
  fScreen.SetTexture(0, nullptr, false);
  fScreen.SetShader(nullptr);
  fScreen.SetBlend(TBlendMode::Normal);
  fScreen.SetViewport(viewport);
  fScreen.SetProjection(projection);
  return true;
}

} // namespace kel
