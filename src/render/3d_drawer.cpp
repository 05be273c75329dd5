/*
 * Draws pictures, boxes, video and frame effects through the 3D screen object fScreen, with most
 * calls holding the device mutex. Init and each BeginDraw derive the device rectangle, the drawing
 * area and the logical size, and size two pools of render targets, one at full and one at half
 * device size; BeginDraw also prepares images that other threads queued with QueuePrepare.
 * Pictures become tile sets kept in per-image texture stores, keyed by mip level and repeat counts
 * and built on first use. Blur, sharpening and stacked masks draw into pooled targets and
 * composite them back with shader passes. fDirty collects the device rectangle touched since the
 * frame began.
 */
#include "render/3d_drawer.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "render/bitmap_bridge.h"
#include "render/pixel_shaders.h"

namespace kel {

namespace {

// Clamps `a` to 0–255 and puts it in the top byte: WithAlpha(0x12345678, 300) gives 0xFF345678.
uint32_t WithAlpha(uint32_t c, int a) {
  return (c & 0x00FFFFFF) | (static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24);
}

// Averages each of the four bytes, alpha included, rounding down; a byte sum is at most 510, so no
// channel overflows into the next. Example: 0xFF000000 and 0x00FFFFFF give 0x7F7F7F7F.
uint32_t MeanColor(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
  return out;
}

// Alpha × opacity per cent (unchanged from 100 up).
uint32_t ScaleAlpha(uint32_t c, double opacity) {
  // A negative opacity gives alpha 0. Example: alpha 128 at opacity 50 gives lrint(64) = 64.
  if (opacity >= 100) return c;
  const double a = ChannelA(c) * std::max(0.0, opacity) / 100.0;
  return WithAlpha(c, static_cast<int>(std::lrint(a)));
}

// Scales every edge: 1 turns an integer rectangle into texel coordinates, 0.5 maps it onto the
// half-size targets.
TFloatRect Scaled(const TRect &r, float s) {
  return {r.Left * s, r.Top * s, r.Right * s, r.Bottom * s};
}

} // namespace

// Corner colours of a box (top-left, top-right, bottom-right, bottom-left).
std::array<uint32_t, 4> BoxCornerColors(const TBoxParams &box) {
  // Both colours are scaled by the opacity first. An unknown Gradient value fails even when the
  // device cannot draw, because DrawBox computes the colours before checking.
  const uint32_t c1 = ScaleAlpha(box.Color1, box.Opacity), c2 = ScaleAlpha(box.Color2, box.Opacity);
  std::array<uint32_t, 4> base;
  // 0–3 run from corner to corner (boxes name 0 top-left to bottom-right and 1 top-right to
  // bottom-left); 4–7 run from edge to edge (5 and 6 are the boxes' two straight kinds).
  if (box.Gradient >= 0 && box.Gradient <= 3)
    base = {c1, MeanColor(c1, c2), c2, MeanColor(c1, c2)};
  else if (box.Gradient >= 4 && box.Gradient <= 7)
    base = {c1, c1, c2, c2}; // colour 1 along the top edge, turned by the type
  else if (box.Gradient == 8)
    return {c1, c1, c1, c1};
  else
    KEL_FAIL("Assertion failure");
  // Rotating by Gradient & 3 moves each base colour that many corners clockwise. Example: Gradient
  // 5 gives turn 1, so TL = c2, TR = c1, BR = c1, BL = c2, which is colour 1 along the right edge;
  // Gradient 1 puts c1 top-right and c2 bottom-left.
  const int turn = box.Gradient & 3;
  std::array<uint32_t, 4> out;
  for (int i = 0; i < 4; ++i) out[(i + turn) & 3] = base[i];
  return out;
}

// Both pools and the texture pools are built from fScreen, so fScreen must be declared before
// them, because members are initialised in declaration order.
T3DDrawer::T3DDrawer(std::shared_ptr<T3DEngine> engine)
    : fScreen(std::move(engine)), fFullPool(fScreen), fHalfPool(fScreen),
      fTextures(std::make_unique<TTexturePools>(fScreen)) {}

// Each registered store is emptied and its fDrawer cleared before the list is dropped. YUV
// targets, shaders, the antialiaser, kept targets, both pools and the texture pools all go before
// fScreen releases the device, because they were made through it.
T3DDrawer::~T3DDrawer() {
  std::lock_guard lock(DeviceMutex());
  for (TTextureStore *s : fStores) {
    s->Clear();
    s->fDrawer = nullptr;
  }
  fStores.clear();
  fYUVs.clear();
  fShaders.clear();
  fAntialiaser.reset();
  ReleaseKept(true);
  fFullPool.SetSize(0, 0);
  fHalfPool.SetSize(0, 0);
  fTextures.reset();
  fScreen.ReleaseDevice();
}

// Every drawing entry point calls this first, so a draw before Init fails the assertion.
void T3DDrawer::Check() const { KEL_ASSERT(Initialised); }

// A shader is created only when none of that name exists yet, so a second Init adds no duplicates.
// Initialised is set before SetArea so the pools below can be sized from the fresh device
// rectangle.
void T3DDrawer::Init(TDrawDevice *device) {
  std::lock_guard lock(DeviceMutex());
  KelLog("T3DDrawer.Init");
  fDevice = device;
  fScreen.AssignDevice(device);
  for (const auto &s : PixelShaderSources())
    if (!FindShader(s.Name)) fShaders.push_back(std::make_unique<TShader>(fScreen, s.Name, s.Source));
  Initialised = true;
  SetArea();
  // Targets are used at device coordinates, so they cover the whole device.
  fFullPool.SetSize(DeviceRect.Width(), DeviceRect.Height());
  // Rounding up lets the half pool cover an odd size: 1921 × 1081 gives 961 × 541.
  fHalfPool.SetSize((DeviceRect.Width() + 1) / 2, (DeviceRect.Height() + 1) / 2);
}

// Releases kept targets and the device but leaves Initialised, the shaders and the pools as they
// are.
void T3DDrawer::Close() {
  std::lock_guard lock(DeviceMutex());
  KelLog("T3DDrawer.Close");
  ReleaseKept(true);
  fScreen.ReleaseDevice();
}

// Linear search; the first shader of that name wins, and nullptr means none, which callers then
// bind as the built-in shader.
TShader *T3DDrawer::FindShader(const std::string &name) {
  for (auto &s : fShaders)
    if (s->Name() == name) return s.get();
  return nullptr;
}

// Example: bounds of 1280 × 720, an empty LogicalViewport and LogicalWidth 1920 give fArea
// 0,0,1280,720, fLogicalW 1920 and fLogicalH 720, because LogicalHeight of 0 or less falls back to
// the area height.
void T3DDrawer::SetArea() {
  const TRect &b = fScreen.Bounds();
  DeviceRect = {0, 0, b.Width(), b.Height()};
  fArea = LogicalViewport.Empty() ? DeviceRect : LogicalViewport;
  fLogicalW = LogicalWidth > 0 ? static_cast<float>(LogicalWidth) : static_cast<float>(fArea.Width());
  fLogicalH = LogicalHeight > 0 ? static_cast<float>(LogicalHeight) : static_cast<float>(fArea.Height());
}

// Passes leave their own viewport and projection behind, so every pass and render-target draw ends
// by calling this.
void T3DDrawer::RestoreBackBuffer() {
  fScreen.SetViewportAndProjection(fArea.Left, fArea.Top, fArea.Width(), fArea.Height(), fLogicalW,
                                   fLogicalH);
}

// SetArea runs after BeginScene, so a new window size counts from this frame on. The frame number
// and the reset of fDirty happen even when the scene could not begin.
void T3DDrawer::BeginDraw() {
  std::lock_guard lock(DeviceMutex());
  Check();
  const bool ok = fScreen.BeginScene();
  SetArea();
  ++fFrameNumber;
  // Kept targets go back while they still fit the pool (a new size empties it).
  if (fFullPool.Width() != NextPowerOfTwo(std::max(1, DeviceRect.Width())) ||
      fFullPool.Height() != NextPowerOfTwo(std::max(1, DeviceRect.Height())))
    ReleaseKept(true);
  if (ok) {
    fFullPool.SetSize(DeviceRect.Width(), DeviceRect.Height());
    fHalfPool.SetSize((DeviceRect.Width() + 1) / 2, (DeviceRect.Height() + 1) / 2);
    RestoreBackBuffer();
    fScreen.SetBlend(TBlendMode::Normal);
    fScreen.SetClipRect(ClipRect);
    // The queue is swapped out under fQueueLock, so other threads can keep queueing while the
    // images are uploaded. Queued images are prepared only in a frame whose scene began; otherwise
    // they are dropped with the local vector.
    std::vector<std::pair<std::shared_ptr<TRenderImage>, int>> queue;
    {
      std::lock_guard q(fQueueLock);
      queue.swap(fQueue);
    }
    for (auto &[image, level] : queue) PrepareImage(*image, level);
  }
  fDirty = {};
  if (FrameCallback) FrameCallback(kFrameBegin, nullptr);
}

// Kept targets are released with `false` here, where BeginDraw and Close pass `true`.
void T3DDrawer::EndDraw() {
  std::lock_guard lock(DeviceMutex());
  Check();
  ReleaseKept(false);
  if (FrameCallback) FrameCallback(kFrameEnd, nullptr);
}

// While StillCapture is set, `false` is passed to the screen's Present.
bool T3DDrawer::Present() {
  std::lock_guard lock(DeviceMutex());
  Check();
  return fScreen.Present(!StillCapture);
}

bool T3DDrawer::IsReady() {
  std::lock_guard lock(DeviceMutex());
  return Initialised && fScreen.CanDraw();
}

// IsReady locks the mutex again, which the recursive mutex allows. 0 means ready and 1 means not.
int T3DDrawer::DeviceState() {
  std::lock_guard lock(DeviceMutex());
  return IsReady() ? 0 : 1;
}

void T3DDrawer::SetClipRect(const TRect &rect) {
  std::lock_guard lock(DeviceMutex());
  ClipRect = rect;
  fScreen.SetClipRect(rect);
}

// Negative sizes are stored as 0; CenteredArea then gives an empty rectangle at the area's centre.
void T3DDrawer::SetCenteredArea(int width, int height) {
  fCenteredWidth = std::max(0, width);
  fCenteredHeight = std::max(0, height);
}

// Example: fArea 0,0,1920,1080 with 1280 × 720 centred gives 320,180,1600,900. A centred size
// larger than the area starts before the area's edge.
TRect T3DDrawer::CenteredArea() const {
  const int l = fArea.Left + (fArea.Width() - fCenteredWidth) / 2;
  const int t = fArea.Top + (fArea.Height() - fCenteredHeight) / 2;
  return {l, t, l + fCenteredWidth, t + fCenteredHeight};
}

bool T3DDrawer::DrawItem(TDrawItem &item) {
  std::lock_guard lock(DeviceMutex());
  Check();
  return TDeviceDrawer::DrawItem(item);
}

// Number() selects the effect: above 0 blur, below 0 sharpen, near 0 plain. Items drawn while a
// pass runs, and sharpened ones while a sharpen target is open, are drawn plainly so effects never
// nest. Example: v = 5 with W = 1920 gives a blur radius of 9.6; v = −0.5 gives a sharpen amount
// of 9.6.
bool T3DDrawer::DrawInFrame(TDrawItem &item) {
  const double v = item.Number();
  if (fPassRunning || std::fabs(v) <= 1e-5 || (v < 0 && fSharpenTarget)) {
    item.Draw(*this);
    return true;
  }
  if (FrameCallback) FrameCallback(kFrameSharpness, &item);
  const double W = LogicalWidth > 0 ? LogicalWidth : CenteredArea().Width();
  if (v > 0) {
    // BlurItem marks the whole logical area dirty afterwards, so earlier rectangles of the frame
    // are dropped here.
    fDirty = {};
    BlurItem(item, v / 1000.0 * W);
  } else {
    BeginSharpen();
    item.Draw(*this);
    EndSharpen(0, -v / 100.0 * W);
  }
  return true;
}

void T3DDrawer::Clear(uint32_t color) {
  std::lock_guard lock(DeviceMutex());
  Check();
  fScreen.Clear(color);
}

void T3DDrawer::FillRect(const TRect &rect, uint32_t color) {
  std::lock_guard lock(DeviceMutex());
  Check();
  fScreen.FillRect(rect, color);
}

// Example: a 1920 × 1080 device with inner area 240,0,1680,1080 fills only the left strip 0–240
// and the right strip 1680–1920; the top and bottom strips are empty and skipped. An empty
// intersection with the clip falls back to the whole drawing area.
void T3DDrawer::FillBars(uint32_t color) {
  std::lock_guard lock(DeviceMutex());
  Check();
  // The bars lie around the drawing area, or around the clip rectangle (the slide) inside
  // it, and so outside the clip: it is lifted while they are filled.
  TRect inner = fArea;
  if (!ClipRect.Empty())
    inner = {std::max(inner.Left, ClipRect.Left), std::max(inner.Top, ClipRect.Top),
             std::min(inner.Right, ClipRect.Right), std::min(inner.Bottom, ClipRect.Bottom)};
  if (inner.Empty()) inner = fArea;
  fScreen.SetClipRect({});
  // `o` is the device grown by one pixel on each side; `clip` cuts every strip back to the device
  // before filling.
  const TRect o = {DeviceRect.Left - 1, DeviceRect.Top - 1, DeviceRect.Right + 1, DeviceRect.Bottom + 1};
  auto clip = [&](TRect r) {
    r.Left = std::max(r.Left, DeviceRect.Left);
    r.Top = std::max(r.Top, DeviceRect.Top);
    r.Right = std::min(r.Right, DeviceRect.Right);
    r.Bottom = std::min(r.Bottom, DeviceRect.Bottom);
    if (!r.Empty()) fScreen.FillRect(r, color);
  };
  clip({o.Left, o.Top, o.Right, inner.Top});
  clip({o.Left, inner.Bottom, o.Right, o.Bottom});
  clip({o.Left, inner.Top, inner.Left, inner.Bottom});
  clip({inner.Right, inner.Top, o.Right, inner.Bottom});
  // Puts back the clip lifted above, so drawing after the bars is clipped again.
  fScreen.SetClipRect(ClipRect);
}

// Takes the bounding box of the projected corners in device pixels, floored and ceiled, clamps it
// into DeviceRect and joins it with fDirty. Example: corners at x 10.3 to 20.7 give 10 to 21.
void T3DDrawer::AddDirty(const TPoint3 *corners, int count) {
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (int i = 0; i < count; ++i) {
    const TScreenPoint p = fScreen.ToDevice(fScreen.Project(corners[i]));
    minX = std::min(minX, p.X);
    minY = std::min(minY, p.Y);
    maxX = std::max(maxX, p.X);
    maxY = std::max(maxY, p.Y);
  }
  auto clampI = [](float v, int lo, int hi) {
    // NaN fails v == v and maps to the lower bound, so a degenerate projection gives an empty
    // rectangle, which is ignored.
    if (!(v == v)) return lo;
    return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  TRect r = {clampI(std::floor(minX), DeviceRect.Left, DeviceRect.Right),
             clampI(std::floor(minY), DeviceRect.Top, DeviceRect.Bottom),
             clampI(std::ceil(maxX), DeviceRect.Left, DeviceRect.Right),
             clampI(std::ceil(maxY), DeviceRect.Top, DeviceRect.Bottom)};
  if (r.Empty()) return;
  if (fDirty.Empty())
    fDirty = r;
  else
    fDirty = {std::min(fDirty.Left, r.Left), std::min(fDirty.Top, r.Top),
              std::max(fDirty.Right, r.Right), std::max(fDirty.Bottom, r.Bottom)};
}

// `ex` and `ey` are half-edge vectors; the corners run top-left, top-right, bottom-right,
// bottom-left, as do the colours and texture coordinates.
void T3DDrawer::Quad(TCustomTexture *t0, TCustomTexture *t1, TPoint3 centre, TPoint3 ex,
                     TPoint3 ey, const TFloatRect &uv0, const TFloatRect &uv1,
                     const std::array<uint32_t, 4> &colors, bool smooth) {
  const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
  AddDirty(c, 4);
  fScreen.SetTexture(0, t0, smooth);
  fScreen.SetTexture(1, t1, smooth);
  const float us[4] = {uv0.Left, uv0.Right, uv0.Right, uv0.Left};
  const float vs[4] = {uv0.Top, uv0.Top, uv0.Bottom, uv0.Bottom};
  const float us1[4] = {uv1.Left, uv1.Right, uv1.Right, uv1.Left};
  const float vs1[4] = {uv1.Top, uv1.Top, uv1.Bottom, uv1.Bottom};
  std::array<TVertex3D, 4> q;
  for (int i = 0; i < 4; ++i) q[i] = {c[i].X, c[i].Y, c[i].Z, colors[i], us[i], vs[i], us1[i], vs1[i]};
  fScreen.DrawQuad(q);
  // Clears stage 1 so a later single-texture draw does not sample the second texture left bound
  // from this one.
  fScreen.SetTexture(1, nullptr, false);
}

// `src` is in texels of t0, and `tw` and `th` are t0's size; the screen builds the grid of
// vertices that soften the quad's edges.
void T3DDrawer::SoftQuad(TCustomTexture *t0, TCustomTexture *t1, TPoint3 centre, TPoint3 ex,
                         TPoint3 ey, const TFloatRect &src, float tw, float th,
                         const TFloatRect &uv1, const std::array<uint32_t, 4> &colors,
                         bool smooth, bool replaceInside) {
  const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
  AddDirty(c, 4);
  // Texel (x, y) of t0 sits at origin + u·x + v·y.
  const TPoint3 u = ex * (2.0f / src.Width()), v = ey * (2.0f / src.Height());
  const TPoint3 origin = centre - ex - ey - u * src.Left - v * src.Top;
  std::vector<TVertex3D> q = fScreen.SoftQuadVertices(origin, u, v, {src.Left, src.Top, src.Right, src.Bottom},
                                                      {true, true, true, true}, colors, tw, th);
  if (t1) {
    // Where a vertex lies across `src`, as a fraction, and the same place in `uv1`.
    const float kx = uv1.Width() / src.Width(), ky = uv1.Height() / src.Height();
    for (TVertex3D &p : q) {
      p.U1 = uv1.Left + (p.U0 * tw - src.Left) * kx;
      p.V1 = uv1.Top + (p.V0 * th - src.Top) * ky;
    }
  }
  fScreen.SetTexture(0, t0, smooth);
  fScreen.SetTexture(1, t1, smooth);
  fScreen.DrawSoftGrid(q, replaceInside);
  fScreen.SetTexture(1, nullptr, false);
}

// ---- pictures

TTileSet *T3DDrawer::TextureSet(TRenderImage &image, const TImageDrawParams &params,
                                int level, std::shared_ptr<const TPixelBuffer> &pixels) {
  // A null mip level yields no set and draws nothing. Repeat counts are at least 1, and a repeated
  // size over 1 << 20 (1,048,576) pixels per side is refused: 4000 pixels repeated 300 times is
  // 1.2 million.
  pixels = image.GetMipLevel(level);
  if (!pixels) return nullptr; // a picture the store cannot produce draws nothing
  const int cx = std::max(1, params.RepeatX), cy = std::max(1, params.RepeatY);
  // A repeated picture larger than any device could show is refused, not tiled.
  if (int64_t{pixels->Width} * cx > (1 << 20) || int64_t{pixels->Height} * cy > (1 << 20))
    return nullptr;
  // Example key: level 2 repeated 3 × 1 gives "L2/3x1". Each distinct key builds and keeps its own
  // tile set in the store.
  std::string key = "L";
  key.append(std::to_string(level)).append("/").append(std::to_string(cx));
  key.append("x").append(std::to_string(cy));
  TTextureStore *store = nullptr;
  // The image's store for this drawer is found by its Drawer(); the last match wins, and a store
  // is added when none matches.
  for (auto &s : image.TextureStores)
    if (s->Drawer() == this) store = s.get();
  if (!store) {
    image.TextureStores.push_back(std::make_unique<TTextureStore>(*this));
    store = image.TextureStores.back().get();
  }
  TTextureWrapper *w = store->Find(key);
  if (!w) {
    auto set = std::make_unique<TTileSet>(*fTextures);
    set->SetPicture(pixels, params.Smooth, cx, cy, {0, 0, pixels->Width, pixels->Height});
    w = &store->Add(key, std::move(set));
  }
  return w->Textures.get();
}

// Builds and uploads level `mipLevel` (negative treated as 0) with default draw params.
// TexturesUploaded is set even when no set could be built.
void T3DDrawer::PrepareImage(TRenderImage &image, int mipLevel) {
  std::lock_guard lock(DeviceMutex());
  Check();
  std::shared_ptr<const TPixelBuffer> pixels;
  TImageDrawParams params;
  if (TTileSet *set = TextureSet(image, params, std::max(0, mipLevel), pixels)) set->Upload();
  image.TexturesUploaded = true;
}

// The first call attaches a TImageTextures to the image; later calls return the same Render.
TRenderImage &T3DDrawer::RenderImageOf(TImage &image) {
  if (auto *t = image.Attached().Find<TImageTextures>()) return t->Render;
  auto textures = std::make_unique<TImageTextures>(image);
  TRenderImage &render = textures->Render;
  image.Attached().Add(std::move(textures));
  return render;
}

// No pixel format gives false, and a format without alpha gives true without attaching any
// textures; otherwise the render image decides per level.
bool T3DDrawer::IsOpaque(TImage &image, int level) {
  if (!image.PixelFormat()) return false;
  return !image.PixelFormat()->HasAlpha() || RenderImageOf(image).Opaque(level);
}

void T3DDrawer::DrawImage(TImage &image, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                          const TImageDrawParams &params) {
  std::lock_guard lock(DeviceMutex());
  DrawImage(RenderImageOf(image), centre, ex, ey, params);
}

void T3DDrawer::PrepareImage(TImage &image, int mipLevel) {
  std::lock_guard lock(DeviceMutex());
  PrepareImage(RenderImageOf(image), mipLevel);
}

// `owned` holds the detached object while its stores are released and frees it at the end of the
// block.
void T3DDrawer::ReleaseImage(TImage &image) {
  std::lock_guard lock(DeviceMutex());
  if (auto *t = image.Attached().Find<TImageTextures>()) {
    auto owned = image.Attached().Remove(t);
    ReleaseImage(static_cast<TImageTextures *>(owned.get())->Render);
  }
}

// Any thread; only fQueueLock is taken, not the device mutex. Null images are ignored, and the
// queue is drained by the next BeginDraw whose scene begins.
void T3DDrawer::QueuePrepare(std::shared_ptr<TRenderImage> image, int mipLevel) {
  if (!image) return;
  std::lock_guard lock(fQueueLock);
  fQueue.emplace_back(std::move(image), mipLevel);
}

size_t T3DDrawer::QueuedPrepares() {
  std::lock_guard lock(fQueueLock);
  return fQueue.size();
}

// Clearing the stores drops the textures of every drawer that drew the image, not only this one's.
void T3DDrawer::ReleaseImage(TRenderImage &image) {
  std::lock_guard lock(DeviceMutex());
  image.TextureStores.clear();
  image.TexturesUploaded = false;
}

void T3DDrawer::DrawImage(TRenderImage &image, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                          const TImageDrawParams &params) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return;
  // The camera shift moves only the centre, never the edge vectors.
  centre = centre + TPoint3{CameraShiftX, CameraShiftY, 0};
  if (TCustomTexture *t = image.DirectTexture) {
    // A device texture of its own: white vertices of the given alpha.
    const uint32_t color = WithAlpha(0xFFFFFF, static_cast<int>(params.Opacity * 255.0 / 100.0));
    const float tw = static_cast<float>(t->Width()), th = static_cast<float>(t->Height());
    TFloatRect src = params.HasSource ? params.Source
                                      : TFloatRect{0, 0, static_cast<float>(image.Width()),
                                                   static_cast<float>(image.Height())};
    const TFloatRect &d = image.DirectSource;
    if (d.Width() > 0 && d.Height() > 0 && image.Width() > 0 && image.Height() > 0) {
      // The source is given in image pixels and mapped into DirectSource. Example: an image 100
      // wide with DirectSource 200–400 gives kx 2, so source 10–50 becomes 220–300.
      const float kx = d.Width() / image.Width(), ky = d.Height() / image.Height();
      src = {d.Left + src.Left * kx, d.Top + src.Top * ky, d.Left + src.Right * kx, d.Top + src.Bottom * ky};
    }
    if (params.Antialias) {
      SoftQuad(t, nullptr, centre, ex, ey, src, tw, th, {}, {color, color, color, color}, params.Smooth);
    } else {
      Quad(t, nullptr, centre, ex, ey,
           {src.Left / tw, src.Top / th, src.Right / tw, src.Bottom / th}, {},
           {color, color, color, color}, params.Smooth);
    }
    return;
  }
  // The clamp keeps 1 << level inside int. Example: level 2 gives scale 0.25, so a level-0 source
  // of 0–400 becomes 0–100 on that level, and the result is then clamped to the set's source size.
  const int level = std::clamp(params.MipLevel, 0, 30);
  std::shared_ptr<const TPixelBuffer> pixels;
  TTileSet *set = TextureSet(image, params, level, pixels);
  if (!set) return;
  const float scale = 1.0f / static_cast<float>(1 << level);
  TFloatRect src = params.HasSource
                       ? TFloatRect{params.Source.Left * scale, params.Source.Top * scale,
                                    params.Source.Right * scale, params.Source.Bottom * scale}
                       : TFloatRect{0, 0, static_cast<float>(set->SourceWidth()),
                                    static_cast<float>(set->SourceHeight())};
  src.Left = std::max(0.0f, src.Left);
  src.Top = std::max(0.0f, src.Top);
  src.Right = std::min(static_cast<float>(set->SourceWidth()), src.Right);
  src.Bottom = std::min(static_cast<float>(set->SourceHeight()), src.Bottom);
  if (src.Width() <= 0 || src.Height() <= 0) return;
  // This path rounds instead of truncating: opacity 50 gives lrint(127.5) = 128.
  set->Opacity = std::clamp(static_cast<int>(std::lrint(params.Opacity * 255.0 / 100.0)), 0, 255);
  set->Smooth = params.Smooth;
  set->Antialias = params.Antialias;
  set->UseTint = params.UseTint;
  set->Tint = params.Tint;
  // Under a shader of the caller's the alpha written is the shader's affair.
  set->Opaque = params.Opaque && fScreen.OpaqueMayReplace();
  const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
  AddDirty(c, 4);
  // A missing "color_correction" shader leaves the built-in shader bound and the correction value
  // unused. The value fills all four lanes of constant 0, and the built-in shader is restored
  // after the draw.
  TShader *cc = params.ColorCorrection > 0 ? FindShader("color_correction") : nullptr;
  if (cc) {
    const float c0[4] = {static_cast<float>(params.ColorCorrection),
                         static_cast<float>(params.ColorCorrection),
                         static_cast<float>(params.ColorCorrection),
                         static_cast<float>(params.ColorCorrection)};
    fScreen.SetShader(cc);
    fScreen.SetShaderConstants(0, c0, 1);
  }
  set->Draw(centre, ex, ey, src);
  if (cc) fScreen.SetShader(nullptr);
  image.TexturesUploaded = true;
}

// ---- boxes

void T3DDrawer::DrawBox(TPoint3 centre, TPoint3 ex, TPoint3 ey, const TBoxParams &box) {
  // The colours are computed before the CanDraw check, so an invalid Gradient fails even when
  // nothing could be drawn.
  std::lock_guard lock(DeviceMutex());
  Check();
  const std::array<uint32_t, 4> colors = BoxCornerColors(box);
  if (!fScreen.CanDraw()) return;
  centre = centre + TPoint3{CameraShiftX, CameraShiftY, 0};
  // An opaque box of the one colour the whole back buffer holds would change no pixel (a
  // slide's solid black under the window's black): it costs a screen fill for nothing.
  const bool oneColor = colors[1] == colors[0] && colors[2] == colors[0] && colors[3] == colors[0];
  if (oneColor && ChannelA(colors[0]) == 0xFF && fScreen.PlainBackBuffer() == std::optional<uint32_t>(colors[0])) {
    const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
    AddDirty(c, 4);
    return;
  }
  // The antialiaser is created lazily on the first box with any soft edge and kept for later
  // boxes.
  if (box.Edges[0] || box.Edges[1] || box.Edges[2] || box.Edges[3]) {
    if (!fAntialiaser) fAntialiaser = std::make_unique<TBoxAntialiaser>(fScreen);
    const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
    AddDirty(c, 4);
    fAntialiaser->Draw(fScreen, centre, ex, ey, box.Edges, colors);
  } else {
    // Opaque in every corner: the box replaces what lies under it (see TTileSet::Draw).
    const bool replace = fScreen.OpaqueMayReplace() &&
                         std::all_of(colors.begin(), colors.end(), [](uint32_t c) { return ChannelA(c) == 0xFF; });
    if (replace) fScreen.SetBlend(TBlendMode::Replace);
    // With no texture on either stage the quad shows only the corner colours.
    Quad(nullptr, nullptr, centre, ex, ey, {}, {}, colors, false);
    if (replace) fScreen.SetBlend(TBlendMode::Normal);
  }
}

// Top and bottom strips span the full width, and the side strips fit between them, so no corner is
// drawn twice. Example: o 0,0,100,50 and t 10 give sides 10–40 high. A thickness of half the
// height or more leaves the sides empty, and they are skipped.
void T3DDrawer::DrawFrame(const TFloatRect &o, float t, const TBoxParams &box) {
  auto strip = [&](float l, float tp, float r, float b) {
    if (r <= l || b <= tp) return;
    DrawBox({(l + r) / 2, (tp + b) / 2, 0}, {(r - l) / 2, 0, 0}, {0, (b - tp) / 2, 0}, box);
  };
  strip(o.Left, o.Top, o.Right, o.Top + t);
  strip(o.Left, o.Top + t, o.Left + t, o.Bottom - t);
  strip(o.Right - t, o.Top + t, o.Right, o.Bottom - t);
  strip(o.Left, o.Bottom - t, o.Right, o.Bottom);
}

void T3DDrawer::DrawSolidQuad(TPoint3 a, TPoint3 b, uint32_t color) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return;
  // `ex` takes only the X difference and `ey` both the Y and Z differences, so the quad can lean
  // in depth along its height.
  const TPoint3 centre = (a + b) * 0.5f + TPoint3{CameraShiftX, CameraShiftY, 0};
  Quad(nullptr, nullptr, centre, {(b.X - a.X) / 2, 0, 0}, {0, (b.Y - a.Y) / 2, (b.Z - a.Z) / 2}, {},
       {}, {color, color, color, color}, false);
}

// ---- video

T3DYUV *T3DDrawer::CreateYUV(int width, int height, bool greyOnly, bool rgba) {
  // The returned target is owned by fYUVs and stays valid until ReleaseYUV or the drawer's
  // destruction. Sizes of 0 or less, or a padded size above the device's texture limit (taken as
  // at least 1), give nullptr.
  std::lock_guard lock(DeviceMutex());
  Check();
  // A video frame larger than any texture the device takes cannot be shown.
  const int maxSize = std::max(fScreen.MaxTextureSize(), 1);
  if (width <= 0 || height <= 0 || T3DYUV::PaddedSize(width) > maxSize ||
      T3DYUV::PaddedSize(height) > maxSize)
    return nullptr;
  fYUVs.push_back(std::make_unique<T3DYUV>(fScreen, width, height, greyOnly, rgba, ShaderLevel()));
  return fYUVs.back().get();
}

void T3DDrawer::ReleaseYUV(T3DYUV *target) {
  std::lock_guard lock(DeviceMutex());
  if (!target) return;
  // A target still counted as in use fails the assertion; only the matching entry is erased.
  KEL_ASSERT(target->UsageCount == 0);
  std::erase_if(fYUVs, [&](const std::unique_ptr<T3DYUV> &p) { return p.get() == target; });
}

void T3DDrawer::DrawVideo(T3DYUV &target, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                          const TVideoDrawParams &p) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (p.Deinterlace < 0 || p.Deinterlace > 2) KEL_FAIL("Assertion failure");
  if (!fScreen.CanDraw()) return;
  centre = centre + TPoint3{CameraShiftX, CameraShiftY, 0};
  // Every plane the target has, up to five, is uploaded on each draw.
  for (int i = 0; i < 5; ++i)
    if (TVideoPlaneTexture *plane = target.Plane(i)) plane->Upload();
  const uint32_t color = WithAlpha(p.Tint, static_cast<int>(p.Opacity * 255.0 / 100.0));
  const std::array<uint32_t, 4> colors = {color, color, color, color};
  const TFloatRect src = p.HasSource ? p.Source
                                     : TFloatRect{0, 0, static_cast<float>(target.Width),
                                                  static_cast<float>(target.Height)};
  // `s` scales the source for a plane of another resolution. Example: source 0–640, a plane 512
  // wide and s 0.5 give u 0–0.625.
  auto uv = [&](TVideoPlaneTexture *t, float s) {
    return TFloatRect{src.Left * s / t->Width(), src.Top * s / t->Height(),
                      src.Right * s / t->Width(), src.Bottom * s / t->Height()};
  };
  // The first plane (Y, grey or RGBA) at the source rectangle, a second one at `uv1`;
  // `opaque`: what it writes has full alpha, so at full opacity it may replace what lies
  // under it (see TTileSet::Draw).
  const bool soft = p.Antialias && src.Width() > 0 && src.Height() > 0;
  const bool plain = fScreen.OpaqueMayReplace() && ChannelA(color) == 0xFF;
  // On the soft path the replace flag goes to SoftQuad; otherwise the blend is set to Replace
  // around the quad and set back to Normal.
  auto draw = [&](TVideoPlaneTexture *t0, TVideoPlaneTexture *t1, const TFloatRect &uv1, bool opaque = false) {
    const bool replace = opaque && plain;
    if (soft) {
      SoftQuad(t0, t1, centre, ex, ey, src, static_cast<float>(t0->Width()),
               static_cast<float>(t0->Height()), uv1, colors, true, replace);
      return;
    }
    if (replace) fScreen.SetBlend(TBlendMode::Replace);
    Quad(t0, t1, centre, ex, ey, uv(t0, 1), uv1, colors, true);
    if (replace) fScreen.SetBlend(TBlendMode::Normal);
  };
  // With shader level 1 or more, the Y plane goes on stage 0, U as the second layer at half-scale
  // coordinates, and V on stage 2. Constants 0–4 each hold one fixed factor in all lanes, 5 holds
  // the Y plane height and its inverse, 6 an offset of (1, −1) only for Deinterlace 2, and keyed
  // shaders also get the tolerance, its inverse (0 when the tolerance is 0), the desaturation and
  // the key.
  if (target.HasYUV() && ShaderLevel() >= 1) {
    TVideoPlaneTexture *y = target.Plane(T3DYUV::kPlaneY), *u = target.Plane(T3DYUV::kPlaneU),
                       *v = target.Plane(T3DYUV::kPlaneV);
    // Keyed colours turn see-through; plain ones keep the vertex alpha.
    const bool keyed = p.ChromaTolerance > 0 || p.Desaturation > 0;
    const char *name = keyed ? (p.Deinterlace ? "chroma_deinter" : "chromakey")
                             : (p.Deinterlace ? "yuv_deinterlace_lum" : "yuv_lum");
    TShader *shader = FindShader(name);
    float c[8][4] = {};
    const float k[5] = {1.596f, 0.813f, 0.391f, 2.018f, 1.1643835f};
    for (int i = 0; i < 5; ++i) c[i][0] = c[i][1] = c[i][2] = c[i][3] = k[i];
    c[5][0] = static_cast<float>(y->Height());
    c[5][1] = 1.0f / y->Height();
    const float offX = p.Deinterlace == 2 ? 1.0f : 0.0f, offY = p.Deinterlace == 2 ? -1.0f : 0.0f;
    c[6][0] = offX;
    c[6][1] = offY;
    if (keyed) {
      c[6][2] = static_cast<float>(p.ChromaTolerance);
      c[6][3] = p.ChromaTolerance > 0 ? static_cast<float>(1.0 / p.ChromaTolerance) : 0.0f;
      c[7][0] = static_cast<float>(p.Desaturation);
      c[7][1] = static_cast<float>(p.KeyU);
      c[7][2] = static_cast<float>(p.KeyV);
    }
    fScreen.SetShader(shader);
    fScreen.SetShaderConstants(0, &c[0][0], 8);
    fScreen.SetTexture(2, v, true);
    // Only an unkeyed draw may replace what lies under it, because keyed colours turn see-through.
    draw(y, u, uv(u, 0.5f), !keyed);
    fScreen.SetShader(nullptr);
    return;
  }
  if (target.GreyOnly && ShaderLevel() >= 1) {
    TVideoPlaneTexture *g = target.Plane(T3DYUV::kPlaneGrey);
    const float inv = p.InvertMask ? 1.0f : 0.0f;
    const float c0[4] = {inv, inv, inv, inv};
    fScreen.SetShader(FindShader("videomask"));
    fScreen.SetShaderConstants(0, c0, 1);
    draw(g, nullptr, {});
    fScreen.SetShader(nullptr);
    return;
  }
  // Without a usable shader path, the RGBA plane is drawn, or failing that the grey plane; a
  // target with neither draws nothing.
  TVideoPlaneTexture *t = target.Plane(T3DYUV::kPlaneRGBA);
  if (!t) t = target.Plane(T3DYUV::kPlaneGrey);
  if (t) draw(t, nullptr, {});
}

// ---- render-target passes

void T3DDrawer::Pass(TCustomTexture *dest, const TRect &rect, bool clear, TCustomTexture *src,
                     const TFloatRect &srcRect, TCustomTexture *src2, const TFloatRect &srcRect2,
                     TShader *shader) {
  // `dest` nullptr is the back buffer, which is never cleared here. The projection maps one
  // logical unit onto one pixel of `rect`, so the quad from 0 to the width covers it exactly. The
  // pass ends with the previous target but with `rect`'s viewport, so callers restore the back
  // buffer afterwards.
  fScreen.PushRenderTarget(dest);
  if (clear && dest) {
    fScreen.SetViewport({0, 0, dest->Width(), dest->Height()});
    fScreen.Clear(0);
  }
  fScreen.SetViewportAndProjection(rect.Left, rect.Top, rect.Width(), rect.Height(),
                                   static_cast<float>(rect.Width()), static_cast<float>(rect.Height()));
  fScreen.SetShader(shader);
  fScreen.SetBlend(TBlendMode::Premultiplied);
  // Texel rectangles become 0–1 coordinates of their texture; a missing texture gets an empty
  // rectangle.
  auto norm = [](TCustomTexture *t, const TFloatRect &r) {
    if (!t) return TFloatRect{};
    return TFloatRect{r.Left / t->Width(), r.Top / t->Height(), r.Right / t->Width(),
                      r.Bottom / t->Height()};
  };
  const float hw = rect.Width() / 2.0f, hh = rect.Height() / 2.0f;
  // The pass covers whole target pixels: no dirty rectangle, no camera shift.
  const TPoint3 c[4] = {{0, 0, 0}, {2 * hw, 0, 0}, {2 * hw, 2 * hh, 0}, {0, 2 * hh, 0}};
  const TFloatRect a = norm(src, srcRect), b = norm(src2, srcRect2);
  fScreen.SetTexture(0, src, true);
  fScreen.SetTexture(1, src2, true);
  std::array<TVertex3D, 4> q;
  const float us[4] = {a.Left, a.Right, a.Right, a.Left}, vs[4] = {a.Top, a.Top, a.Bottom, a.Bottom};
  const float us1[4] = {b.Left, b.Right, b.Right, b.Left}, vs1[4] = {b.Top, b.Top, b.Bottom, b.Bottom};
  for (int i = 0; i < 4; ++i) q[i] = {c[i].X, c[i].Y, 0, 0xFFFFFFFF, us[i], vs[i], us1[i], vs1[i]};
  fScreen.DrawQuad(q);
  fScreen.SetTexture(1, nullptr, false);
  fScreen.SetShader(nullptr);
  fScreen.SetBlend(TBlendMode::Normal);
  fScreen.PopRenderTarget();
}

void T3DDrawer::RenderInto(TRenderTargetTexture *target, TDrawItem &item) {
  fScreen.PushRenderTarget(target);
  fScreen.SetViewport({0, 0, target->Width(), target->Height()});
  fScreen.Clear(0);
  RestoreBackBuffer();
  item.Draw(*this);
  fScreen.PopRenderTarget();
  RestoreBackBuffer();
}

void T3DDrawer::BlurItem(TDrawItem &item, double radius) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return;
  fPassRunning = true;
  struct TDone {
    bool &Flag;
    ~TDone() { Flag = false; }
  } done{fPassRunning};
  // A holds the item as drawn at full resolution, in the device coordinates of the back buffer.
  TRenderTargetTexture *A = fFullPool.Take();
  RenderInto(A, item);
  const TRect area = fArea;
  // Left and top round down and right and bottom round up, so the half rectangle covers the whole
  // area: 0,0,1921,1081 gives 0,0,961,541.
  const TRect half = {area.Left / 2, area.Top / 2, (area.Right + 1) / 2, (area.Bottom + 1) / 2};
  const TFloatRect areaF = Scaled(area, 1), halfF = Scaled(area, 0.5f);
  TRenderTargetTexture *B = fHalfPool.Take();
  Pass(B, half, true, A, areaF, nullptr, {}, nullptr);
  const double t = radius / 2;
  if (t >= 1e-5 && t < 1) {
    // A cross-fade from the sharp picture to the half-resolution one.
    const float mix = static_cast<float>((t - 1e-5) / 0.99999);
    const float c0[4] = {mix, mix, mix, mix};
    TShader *s = FindShader("gauss_mix");
    fScreen.SetShader(s);
    fScreen.SetShaderConstants(0, c0, 1);
    Pass(nullptr, area, false, A, areaF, B, halfF, s);
  } else {
    TRenderTargetTexture *C = fHalfPool.Take();
    int n = 0;
    double s = 0;
    // The radius is split into n passes at doubling distances and a last pass of strength s.
    // Example: t = 20 gives u ≈ 1.515, so passes at distances 1 and 2 and a last one at 4 of
    // strength 0.515; t = 28 gives u = 2 exactly, so s = 1 with n = 2; t = 4 gives a single pass
    // of strength 0.5.
    if (t > 7) {
      const double u = std::log2(t / 7);
      n = static_cast<int>(u);
      s = u - n;
      if (s > 0)
        ++n;
      else
        s = 1;
    } else {
      s = t > 1 ? (t - 1) / 6 : 0;
    }
    TShader *h7 = FindShader("gauss_blur_h7"), *v7 = FindShader("gauss_blur_v7");
    // Twice the sum of the first three weights plus the fourth is 1 for any b; b = 0 leaves only
    // the fourth, at 1.
    auto weights = [](double b, float *c0) {
      c0[0] = static_cast<float>(0.065722 * b);
      c0[1] = static_cast<float>(0.108356 * b);
      c0[2] = static_cast<float>(0.17865 * b);
      c0[3] = static_cast<float>(0.294544 * b + (1 - b));
    };
    auto pass = [&](TRenderTargetTexture *dest, TRenderTargetTexture *src, TShader *shader,
                    double strength, int d, bool vertical) {
      float c[2][4] = {};
      weights(strength, c[0]);
      // The step is `d` texels in the pass's direction, as a fraction of the source size.
      const float step = static_cast<float>(d) / (vertical ? src->Height() : src->Width());
      c[1][0] = c[1][1] = c[1][2] = c[1][3] = step;
      fScreen.SetShader(shader);
      fScreen.SetShaderConstants(0, &c[0][0], 2);
      if (dest) {
        // Only the drawing area grown by the reach of the passes to come.
        const TRect grown = {std::max(0, half.Left - 7 * d), std::max(0, half.Top - 7 * d),
                             std::min(dest->Width(), half.Right + 7 * d),
                             std::min(dest->Height(), half.Bottom + 7 * d)};
        Pass(dest, grown, true, src, Scaled(grown, 1), nullptr, {}, shader);
      } else {
        Pass(nullptr, area, false, src, halfF, nullptr, {}, shader);
      }
    };
    int d = 1;
    for (int i = 0; i < n; ++i, d *= 2) {
      pass(C, B, h7, 1.0, d, false);
      pass(B, C, v7, 1.0, d, true);
    }
    pass(C, B, h7, s, d, false);
    // The last vertical pass writes into the back buffer over the drawing area, reading C at
    // half-resolution coordinates.
    pass(nullptr, C, v7, s, d, true);
    fHalfPool.Return(C);
  }
  fHalfPool.Return(B);
  fFullPool.Return(A);
  RestoreBackBuffer();
  // The blurred result covers the whole drawing area, so all of it is marked dirty.
  const TPoint3 c[4] = {{0, 0, 0}, {fLogicalW, 0, 0}, {fLogicalW, fLogicalH, 0}, {0, fLogicalH, 0}};
  AddDirty(c, 4);
}

void T3DDrawer::BeginSharpen() {
  std::lock_guard lock(DeviceMutex());
  Check();
  // Does nothing below shader level 2, on a device that cannot draw, or while a sharpen target is
  // open; EndSharpen then finds no target and the item stays as drawn. Drawing goes into the
  // cleared target at back-buffer coordinates until EndSharpen.
  if (ShaderLevel() < 2 || !fScreen.CanDraw() || fSharpenTarget) return;
  fSharpenTarget = fFullPool.Take();
  fScreen.PushRenderTarget(fSharpenTarget);
  fScreen.SetViewport({0, 0, fSharpenTarget->Width(), fSharpenTarget->Height()});
  fScreen.Clear(0);
  RestoreBackBuffer();
  fPassRunning = true;
}

void T3DDrawer::EndSharpen(int threshold, double amount) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fSharpenTarget) return;
  fPassRunning = false;
  KelLog("apply unsharp, amount= ", amount);
  TRenderTargetTexture *rt = fSharpenTarget;
  fSharpenTarget = nullptr;
  fScreen.PopRenderTarget();
  // Constant 0 holds the texel size, 1 the threshold over 256 and 2 the amount over 100 in every
  // lane. Example: amount 9.6 gives 0.096.
  float c[3][4] = {{1.0f / rt->Width(), 1.0f / rt->Height(), 0, 0}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    c[1][i] = threshold / 256.0f;
    c[2][i] = static_cast<float>(amount / 100.0);
  }
  TShader *s = FindShader("unsharp");
  fScreen.SetShader(s);
  fScreen.SetShaderConstants(0, &c[0][0], 3);
  Pass(nullptr, fArea, false, rt, Scaled(fArea, 1), nullptr, {}, s);
  fFullPool.Return(rt);
  RestoreBackBuffer();
}

// ---- stacked masks

void T3DDrawer::DrawStacked(TDrawItem &content, const std::vector<TMaskRecord> &masks,
                            TRenderImage *pattern) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return;
  TRenderTargetTexture *A = fFullPool.Take();
  fScreen.PushRenderTarget(A);
  fScreen.SetViewport({0, 0, A->Width(), A->Height()});
  fScreen.Clear(0);
  RestoreBackBuffer();
  // Tiles step by the pattern's size across the logical area from 0. The camera shift is
  // subtracted because DrawImage adds it back, so the tiles stay on the logical grid.
  if (pattern) {
    const float pw = static_cast<float>(pattern->Width()), ph = static_cast<float>(pattern->Height());
    TImageDrawParams pp;
    for (float y = 0; y < fLogicalH; y += ph)
      for (float x = 0; x < fLogicalW; x += pw)
        DrawImage(*pattern, {x + pw / 2 - CameraShiftX, y + ph / 2 - CameraShiftY, 0}, {pw / 2, 0, 0},
                  {0, ph / 2, 0}, pp);
  }
  content.Draw(*this);
  fScreen.PopRenderTarget();
  RestoreBackBuffer();
  const TFloatRect areaUV = Scaled(fArea, 1);
  auto drawMask = [&](const TMaskRecord &m) {
    // A mask gives its origin corner and full edges; the centre takes the shift off for the same
    // reason as the pattern.
    const TPoint3 ex = m.EdgeX * 0.5f, ey = m.EdgeY * 0.5f;
    const TPoint3 centre = m.Origin + ex + ey - TPoint3{CameraShiftX, CameraShiftY, 0};
    if (m.Picture) {
      TImageDrawParams p = m.Params;
      DrawImage(*m.Picture, centre, ex, ey, p);
    } else if (m.Video) {
      DrawVideo(*m.Video, centre, ex, ey, m.VideoParams);
    }
  };
  // One flat picture mask over the whole device can sample A by its device position in a single
  // pass.
  const bool flat = masks.size() == 1 && masks[0].Picture && masks[0].Origin.Z == 0 &&
                    masks[0].EdgeX.Z == 0 && masks[0].EdgeY.Z == 0 && fArea == DeviceRect &&
                    !masks[0].Picture->DirectTexture;
  if (flat) {
    // One pass: the mask picture with A as a second layer over the screen rectangle.
    const TMaskRecord &m = masks[0];
    std::shared_ptr<const TPixelBuffer> pixels;
    const int level = std::clamp(m.Params.MipLevel, 0, 30);
    TTileSet *set = TextureSet(*m.Picture, m.Params, level, pixels);
    // When no set can be built or uploaded, nothing of the content is drawn.
    if (set && set->Upload()) {
      const TPoint3 ex = m.EdgeX * 0.5f, ey = m.EdgeY * 0.5f;
      const TPoint3 centre = m.Origin + ex + ey;
      const TPoint3 c[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
      AddDirty(c, 4);
      const float sw = static_cast<float>(set->SourceWidth()), sh = static_cast<float>(set->SourceHeight());
      const TPoint3 u = m.EdgeX * (1.0f / sw), v = m.EdgeY * (1.0f / sh);
      const int alpha = std::clamp(static_cast<int>(std::lrint(m.Params.Opacity * 255.0 / 100.0)), 0, 255);
      const uint32_t color = WithAlpha(0xFFFFFF, alpha);
      fScreen.SetBlend(TBlendMode::Premultiplied);
      for (TTextureTile *t : set->Tiles()) {
        const float tx0 = static_cast<float>(t->PosX), ty0 = static_cast<float>(t->PosY);
        // Each tile carries a one-texel border: its inner Width() − 2 texels cover the source from
        // PosX, hence the +1. Example: a 258-wide tile at 0 covers source 0–256 with u from 1/258
        // to 257/258.
        const float l = tx0, r = std::min(sw, tx0 + t->Width() - 2);
        const float tp = ty0, b = std::min(sh, ty0 + t->Height() - 2);
        if (r <= l || b <= tp) continue;
        const float xs[4] = {l, r, r, l}, ys[4] = {tp, tp, b, b};
        std::array<TVertex3D, 4> q;
        for (int i = 0; i < 4; ++i) {
          const TPoint3 p = m.Origin + u * xs[i] + v * ys[i];
          const TScreenPoint d = fScreen.ToDevice(fScreen.Project(p));
          // The second coordinates are the vertex's device pixel over A's size, so A is read where
          // the mask lands.
          q[i] = {p.X, p.Y, p.Z, color, (xs[i] - tx0 + 1) / t->Width(), (ys[i] - ty0 + 1) / t->Height(),
                  d.X / A->Width(), d.Y / A->Height()};
        }
        fScreen.SetTexture(0, t, m.Params.Smooth);
        fScreen.SetTexture(1, A, true);
        fScreen.DrawQuad(q);
      }
      fScreen.SetTexture(1, nullptr, false);
      fScreen.SetBlend(TBlendMode::Normal);
    }
  } else {
    // The masks' coverage accumulated by maximum, then content × coverage.
    TRenderTargetTexture *B = fFullPool.Take();
    fScreen.PushRenderTarget(B);
    fScreen.SetViewport({0, 0, B->Width(), B->Height()});
    fScreen.Clear(0);
    RestoreBackBuffer();
    // Maximum blend over a target cleared to 0 keeps, per pixel, the strongest coverage of any
    // mask.
    fScreen.SetBlend(TBlendMode::Maximum);
    for (const TMaskRecord &m : masks) drawMask(m);
    fScreen.SetBlend(TBlendMode::Normal);
    fScreen.PopRenderTarget();
    RestoreBackBuffer();
    Pass(nullptr, fArea, false, B, areaUV, A, areaUV, nullptr);
    fFullPool.Return(B);
    RestoreBackBuffer();
  }
  fFullPool.Return(A);
}

// ---- screenshots

bool T3DDrawer::Screenshot(TPixelBuffer &out) {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return false;
  // Pushing nullptr reads the back buffer even while a render target is current; the pop puts that
  // target back.
  fScreen.PushRenderTarget(nullptr);
  const bool ok = fScreen.ReadPixels(DeviceRect, out);
  fScreen.PopRenderTarget();
  return ok;
}

bool T3DDrawer::Screenshot(TBitmap &out) {
  TPixelBuffer pixels;
  if (!Screenshot(pixels)) return false;
  auto argb = BitmapFromPixels(pixels);
  if (!argb) return false;
  // Draws into `out` at its existing size from the origin, so the caller sizes the bitmap.
  out.Draw({0, 0, out.Width(), out.Height()}, *argb, {0, 0});
  return true;
}

bool T3DDrawer::QueueScreenshot() {
  std::lock_guard lock(DeviceMutex());
  Check();
  if (!fScreen.CanDraw()) return false;
  fScreen.PushRenderTarget(nullptr);
  // Starts a copy through the renderer's ring; false when the ring is full or nothing can be read.
  const bool ok = fScreen.QueueReadPixels(DeviceRect);
  fScreen.PopRenderTarget();
  return ok;
}

bool T3DDrawer::TakeScreenshot(TPixelBuffer &out) {
  std::lock_guard lock(DeviceMutex());
  Check();
  // Waits for the oldest queued copy; false when none is queued or the copy failed.
  return fScreen.TakeReadPixels(out);
}

bool T3DDrawer::UseScreenshot(const TPixelVisitor &use) {
  std::lock_guard lock(DeviceMutex());
  Check();
  return fScreen.UseReadPixels(use);
}

int T3DDrawer::QueuedScreenshots() {
  std::lock_guard lock(DeviceMutex());
  return fScreen.QueuedReads();
}

std::unique_ptr<TBitmap> T3DDrawer::ScreenshotImage() {
  TPixelBuffer pixels;
  if (!Screenshot(pixels)) return nullptr;
  // The same read as Screenshot, converted to an R8G8B8 bitmap; nullptr when the read or the
  // conversion fails.
  return BitmapFromPixels(pixels, pf::R8G8B8());
}

} // namespace kel
