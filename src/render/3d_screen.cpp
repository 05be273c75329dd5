/*
 * Manages a drawing device through a renderer that is created for the device's current bounds and
 * mode, and rebuilt when they change or the device is lost. Textures and shaders register
 * themselves with the screen so that a rebuild or loss can release their device objects; each is
 * recreated the next time it is used. A stack of render targets, with a null entry for the back
 * buffer at the bottom, decides where drawing goes. A perspective camera maps plane points to
 * logical units and the viewport maps those to device pixels. Soft-edged quads build on this
 * camera and draw with fading borders.
 */
#include "render/3d_screen.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

namespace {

std::string RectText(const TRect &r) {
  return std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) +
         ", " + std::to_string(r.Bottom);
}

} // namespace

// Returns the smallest power of two not below v, capped at 2^30 so the shift cannot overflow. For
// example, 600 gives 1024, and any v of 1 or less gives 1.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// ---- resources

// Pictures may be freed by the thread that loads slides while the drawing thread walks the
// list: both hold the device mutex.
TScreenResource::TScreenResource(T3DScreen &screen) : fScreen(&screen) {
  // The lock keeps the registration from racing with loops over fResources.
  std::lock_guard lock(DeviceMutex());
  screen.fResources.push_back(this);
}

TScreenResource::~TScreenResource() {
  std::lock_guard lock(DeviceMutex());
  // After the screen is destroyed, fScreen is null, so a late resource skips the dead list.
  if (fScreen) std::erase(fScreen->fResources, this);
}

TCustomTexture::TCustomTexture(T3DScreen &screen, TTextureKind kind, int width, int height)
    : TScreenResource(screen), fKind(kind), fWidth(width), fHeight(height) {}

TCustomTexture::~TCustomTexture() {
  std::lock_guard lock(DeviceMutex());
  // A texture that is still a target is taken off the stack first.
  if (Screen()) Screen()->ForgetTarget(this);
  fTexture.reset();
}

void TCustomTexture::SetSize(int width, int height) {
  if (width == fWidth && height == fHeight) return;
  // The device texture is dropped and recreated at the new size on the next GetTexture.
  fTexture.reset();
  fWidth = width;
  fHeight = height;
}

// Creates the device texture lazily, or returns null while the size is not positive, the screen is
// gone or nothing can be drawn. Only Managed and VideoPlane textures are filled from the owner's
// data here, and only for them is ContentsLost cleared.
T3DTexture *TCustomTexture::GetTexture() {
  if (fTexture) return fTexture.get();
  if (fWidth <= 0 || fHeight <= 0 || !Screen() || !Screen()->CanDraw()) return nullptr;
  fTexture = Screen()->CreateDeviceTexture(*this);
  if (fTexture && (fKind == TTextureKind::Managed || fKind == TTextureKind::VideoPlane)) {
    Fill(*fTexture);
    ContentsLost = false;
  }
  return fTexture.get();
}

void TCustomTexture::Refill() {
  if (fTexture) Fill(*fTexture);
}

void TCustomTexture::ReleaseDevice() {
  // ContentsLost is set only when a device texture actually existed.
  if (fTexture) ContentsLost = true;
  fTexture.reset();
}

// Pooled targets take kind RenderTarget2 and remember their pool, which Return checks.
TRenderTargetTexture::TRenderTargetTexture(T3DScreen &screen, int width, int height,
                                           TRenderTargetManager *pool)
    : TCustomTexture(screen, pool ? TTextureKind::RenderTarget2 : TTextureKind::RenderTarget, width,
                     height),
      fPool(pool) {}

TShader::TShader(T3DScreen &screen, std::string name, std::string source)
    : TScreenResource(screen), fName(std::move(name)), fSource(std::move(source)) {}

T3DShader *TShader::Get() {
  // The shader is compiled on first use while drawing is possible, and stays null otherwise.
  if (!fShader && Screen() && Screen()->CanDraw())
    fShader = Screen()->Renderer()->CreateShader(fName, fSource);
  return fShader.get();
}

// ---- render-target pool

void TRenderTargetManager::SetSize(int width, int height) {
  // Sizes are rounded up to powers of two. For example, 1920×1080 becomes 2048×2048, and any
  // window from 1025 to 2048 wide keeps the same pool.
  const int w = NextPowerOfTwo(std::max(1, width)), h = NextPowerOfTwo(std::max(1, height));
  if (w == fWidth && h == fHeight) return;
  fWidth = w;
  fHeight = h;
  // Targets still out stay alive until returned; those free now go.
  std::erase_if(fAll, [&](const std::unique_ptr<TRenderTargetTexture> &t) {
    return std::find(fFree.begin(), fFree.end(), t.get()) != fFree.end();
  });
  fFree.clear();
}

// Reuses the most recently returned target first. Otherwise it makes a new one at the current
// size, owned by fAll, so the pool grows to the peak number out at once.
TRenderTargetTexture *TRenderTargetManager::Take() {
  if (!fFree.empty()) {
    TRenderTargetTexture *t = fFree.back();
    fFree.pop_back();
    return t;
  }
  fAll.push_back(std::make_unique<TRenderTargetTexture>(fScreen, fWidth, fHeight, this));
  return fAll.back().get();
}

void TRenderTargetManager::Return(TRenderTargetTexture *target) {
  KEL_ASSERT(target && target->Width() == fWidth && target->Height() == fHeight);
  KEL_ASSERT(target->Pool() == this);
  fFree.push_back(target);
}

// ---- screen

T3DScreen::T3DScreen(std::shared_ptr<T3DEngine> engine) : fEngine(std::move(engine)) {
  // The screen registers this member's address on the device, and that same address identifies it
  // when it is removed.
  fKilledMessenger = [this] { DeviceLost(); };
}

T3DScreen::~T3DScreen() {
  ReleaseRenderer();
  if (fDevice) std::erase(fDevice->KilledMessengers, &fKilledMessenger);
  // Detaching every resource lets resources that outlive the screen be destroyed without touching
  // it.
  for (TScreenResource *r : fResources) r->fScreen = nullptr;
}

void T3DScreen::AssignDevice(TDrawDevice *device) {
  KEL_ASSERT_MSG(device != nullptr, "DrawDevice=nil");
  device->UpdateBounds();
  const TRect bounds = device->Bounds;
  KelLog("T3DScreen.AssignDevice, bounds= ", RectText(bounds));
  // Only an unchanged device, mode and bounds with a renderer already in place skips the rebuild.
  if (device == fDevice && device->FullScreen == fFullScreen && bounds == fBounds && fRenderer) {
    KelLog("T3DScreen.AssignDevice, Exit By Same FullScreen Or Same Windowed");
    return;
  }
  if (fDevice != device) {
    if (fDevice) std::erase(fDevice->KilledMessengers, &fKilledMessenger);
    device->KilledMessengers.push_back(&fKilledMessenger);
  }
  // A GL renderer is bound to its device's size (its back buffer), so any change makes a
  // new one.
  ReleaseRenderer();
  fDevice = device;
  fBounds = bounds;
  fFullScreen = device->FullScreen;
  fIdentity = device->Identity;
  Initialise();
}

void T3DScreen::Initialise() {
  if (!fDevice) {
    KelLog("No window to draw");
    return;
  }
  // Each failed step leaves fRenderer null and logs the reason. BeginScene retries on every later
  // call because the renderer is still missing.
  if (!fEngine->Init()) {
    KelLog("Can't init");
    return;
  }
  const int adapter = fEngine->ChooseAdapter(*fDevice);
  TDisplayMode mode;
  if (!fEngine->GetDisplayMode(*fDevice, adapter, mode)) {
    KelLog("Can't GetDisplayMode");
    return;
  }
  if (fBounds.Empty()) {
    KelLog("No window to draw");
    return;
  }
  fRenderer = fEngine->CreateRenderer(*fDevice, mode);
  // The target stack is emptied; BeginScene puts the back buffer entry back.
  fTargets.clear();
  // A new renderer starts without a shader and with the normal blend.
  fShader = nullptr;
  fBlend = TBlendMode::Normal;
}

void T3DScreen::ReleaseRenderer() {
  // Resources release their device objects while the renderer still exists. Clearing fCouldDraw
  // makes the next drawable BeginScene compile the shaders again.
  for (TScreenResource *r : fResources) r->ReleaseDevice();
  fTargets.clear();
  fRenderer.reset();
  fCouldDraw = false;
}

void T3DScreen::DeviceLost() {
  // Unlike ReleaseRenderer, the renderer is kept here; only the resources and the target stack are
  // dropped before OnLost is called.
  for (TScreenResource *r : fResources) r->OnDeviceLost();
  fTargets.clear();
  if (OnLost) OnLost();
}

void T3DScreen::SimulateDeviceLoss() {
  if (fRenderer) fRenderer->SimulateDeviceLoss();
}

void T3DScreen::ReleaseDevice() { ReleaseRenderer(); }

bool T3DScreen::BeginScene() {
  if (!fDevice) return false;
  fDevice->UpdateBounds();
  if (fRenderer && fRenderer->IsLost()) {
    // Every screen of the device drops its device objects, then the device is rebuilt.
    auto messengers = fDevice->KilledMessengers;
    for (auto *m : messengers) (*m)();
    ReleaseRenderer();
  }
  // A change in bounds, identity or full-screen state, or a missing renderer, rebuilds the
  // renderer before the scene starts.
  if (!fRenderer || !(fDevice->Bounds == fBounds) || fDevice->Identity != fIdentity ||
      fDevice->FullScreen != fFullScreen) {
    KelLog("T3DScreen.BeginScene, R= ", RectText(fDevice->Bounds));
    ReleaseRenderer();
    fBounds = fDevice->Bounds;
    fIdentity = fDevice->Identity;
    fFullScreen = fDevice->FullScreen;
    Initialise();
  }
  const bool can = CanDraw();
  // Shaders are compiled on the first frame that can draw, rather than in the middle of drawing.
  if (can && !fCouldDraw) {
    for (TScreenResource *r : fResources)
      if (auto *s = dynamic_cast<TShader *>(r)) s->Get();
  }
  fCouldDraw = can;
  if (!can) return false;
  // The null entry stands for the back buffer. PopRenderTarget never removes it.
  if (fTargets.empty()) fTargets.push_back(nullptr);
  ApplyTarget();
  SetClipRect({});
  SetViewportAndProjection(0, 0, fBounds.Width(), fBounds.Height(), fBounds.Width(),
                           fBounds.Height());
  return fRenderer->BeginScene();
}

bool T3DScreen::Present(bool show) {
  if (!CanDraw()) return false;
  fRenderer->EndScene();
  // With show false, the scene is ended without presenting.
  if (show) return fRenderer->Present();
  return true;
}

void T3DScreen::Clear(uint32_t color) {
  if (CanDraw()) fRenderer->Clear(color);
}

std::optional<uint32_t> T3DScreen::PlainBackBuffer() const {
  // With a target bound there is no answer, so callers treat only the back buffer as possibly
  // plain.
  if (!CanDraw() || CurrentRenderTarget()) return std::nullopt;
  return fRenderer->PlainBackBuffer();
}

void T3DScreen::FillRect(const TRect &rect, uint32_t color) {
  if (!CanDraw() || rect.Empty()) return;
  const TRect saved = fViewport;
  // The rectangle is set on the renderer directly, and then fViewport is put back, so the recorded
  // viewport never changes.
  fRenderer->SetViewport(rect);
  fRenderer->Clear(color);
  fRenderer->SetViewport(saved);
}

void T3DScreen::SetClipRect(const TRect &rect) {
  fClip = rect;
  if (CanDraw()) fRenderer->SetClipRect(rect);
}

void T3DScreen::SetViewport(const TRect &rect) {
  fViewport = rect;
  if (CanDraw()) fRenderer->SetViewport(rect);
}

void T3DScreen::SetViewportAndProjection(int left, int top, int width, int height, float lw,
                                         float lh) {
  // For example, 800×600 logical units put the camera centre at (400, 300), with Distance 600
  // equal to the logical height.
  SetViewport({left, top, left + width, top + height});
  fProjection.LogicalWidth = lw > 0 ? lw : 1;
  fProjection.LogicalHeight = lh > 0 ? lh : 1;
  fProjection.CenterX = fProjection.LogicalWidth / 2;
  fProjection.CenterY = fProjection.LogicalHeight / 2;
  fProjection.Distance = fProjection.LogicalHeight;
  if (CanDraw()) fRenderer->SetProjection(fProjection);
}

void T3DScreen::SetProjection(const TProjection &projection) {
  fProjection = projection;
  if (CanDraw()) fRenderer->SetProjection(fProjection);
}

void T3DScreen::ApplyTarget() {
  if (!CanDraw()) return;
  TCustomTexture *t = fTargets.empty() ? nullptr : fTargets.back();
  // A null top entry, or an empty stack, binds the back buffer.
  fRenderer->SetRenderTarget(t ? t->GetTexture() : nullptr);
}

void T3DScreen::PushRenderTarget(TCustomTexture *target) {
  fTargets.push_back(target);
  ApplyTarget();
}

void T3DScreen::PopRenderTarget() {
  if (fTargets.size() > 1) fTargets.pop_back();
  ApplyTarget();
}

void T3DScreen::ForgetTarget(TCustomTexture *target) {
  // Every occurrence of the target is removed, and the binding is applied again only if the stack
  // changed.
  if (std::find(fTargets.begin(), fTargets.end(), target) == fTargets.end()) return;
  std::erase(fTargets, target);
  ApplyTarget();
}

TCustomTexture *T3DScreen::CurrentRenderTarget() const {
  return fTargets.empty() ? nullptr : fTargets.back();
}

void T3DScreen::SetTexture(int stage, TCustomTexture *texture, bool smooth) {
  if (!CanDraw()) return;
  fRenderer->SetTexture(stage, texture ? texture->GetTexture() : nullptr, smooth);
}

void T3DScreen::SetShader(TShader *shader) {
  fShader = shader;
  if (CanDraw()) fRenderer->SetShader(shader ? shader->Get() : nullptr);
}

void T3DScreen::SetShaderConstants(int start, const float *values, int count) {
  if (CanDraw()) fRenderer->SetShaderConstants(start, values, count);
}

void T3DScreen::SetBlend(TBlendMode mode) {
  fBlend = mode;
  if (CanDraw()) fRenderer->SetBlend(mode);
}

void T3DScreen::DrawTriangles(const TVertex3D *vertices, int count) {
  if (CanDraw()) fRenderer->DrawTriangles(vertices, count);
}

void T3DScreen::DrawQuad(const std::array<TVertex3D, 4> &c) {
  // The corners are taken in order around the quad and split into triangles 0‑1‑2 and 0‑2‑3.
  const TVertex3D v[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
  DrawTriangles(v, 6);
}

bool T3DScreen::ReadPixels(const TRect &rect, TPixelBuffer &out) {
  return CanDraw() && fRenderer->ReadPixels(rect, out);
}

bool T3DScreen::QueueReadPixels(const TRect &rect) {
  return CanDraw() && fRenderer->QueueReadPixels(rect);
}

// These calls need only an existing renderer, not CanDraw.
bool T3DScreen::TakeReadPixels(TPixelBuffer &out) { return fRenderer && fRenderer->TakeReadPixels(out); }

bool T3DScreen::UseReadPixels(const TPixelVisitor &use) { return fRenderer && fRenderer->UseReadPixels(use); }

std::unique_ptr<T3DTexture> T3DScreen::CreateDeviceTexture(TCustomTexture &owner) {
  if (!CanDraw()) return nullptr;
  auto t = fRenderer->CreateTexture(owner.Kind(), owner.Width(), owner.Height());
  // Any texture that is not a render target is returned as the renderer made it, even if that is
  // null.
  if (!IsRenderTargetKind(owner.Kind())) return t;
  KelLog("Rt Create First Attempt Ok= ", t != nullptr);
  if (t) return t;
  // Out of memory for a render target: give back other textures' device memory, the
  // upper half of the list first, then the next quarter, … (they are rebuilt on use).
  std::vector<TCustomTexture *> evictable;
  for (TScreenResource *r : fResources) {
    auto *c = dynamic_cast<TCustomTexture *>(r);
    if (c && c != &owner &&
        (!IsRenderTargetKind(c->Kind()) || c->Kind() == TTextureKind::VideoPlane))
      evictable.push_back(c);
  }
  const size_t count = evictable.size();
  // Each round releases the next lower half of the list, then retries. For count 10, the rounds
  // release indices 9…5, then 4…2, then 1, then 0. The loop stops at the first success or once all
  // are released.
  for (int k = 1; k < 31 && (size_t{1} << (k - 1)) < count; ++k) {
    const size_t from = (count >> (k - 1)) - 1, to = count >> k;
    for (size_t i = from + 1; i-- > to;) evictable[i]->ReleaseDevice();
    t = fRenderer->CreateTexture(owner.Kind(), owner.Width(), owner.Height());
    KelLog("Released Managed Texs from ", from, " to ", to, "; Rt Create ", k,
           "nd Attempt Ok= ", t != nullptr);
    if (t) break;
  }
  return t;
}

// ---- camera

TScreenPoint T3DScreen::Project(TPoint3 p) const {
  const TProjection &c = fProjection;
  float d = p.Z + c.Distance;
  if (std::fabs(d) < 1e-6f) d = 1e-6f;
  // The camera sits at z = −Distance. Each point scales toward the centre by Distance/(z +
  // Distance). For example, Distance 600 and z 300 give k = 0.667, while z = 0 leaves the point
  // unchanged.
  const float k = c.Distance / d;
  return {c.CenterX + (p.X - c.CenterX) * k, c.CenterY + (p.Y - c.CenterY) * k};
}

TScreenPoint T3DScreen::ToDevice(TScreenPoint p) const {
  return {fViewport.Left + p.X * fViewport.Width() / fProjection.LogicalWidth,
          fViewport.Top + p.Y * fViewport.Height() / fProjection.LogicalHeight};
}

TScreenPoint T3DScreen::FromDevice(TScreenPoint p) const {
  // A zero-size viewport uses scale 1 instead of dividing by zero.
  const float sx = fViewport.Width() > 0 ? fProjection.LogicalWidth / fViewport.Width() : 1;
  const float sy = fViewport.Height() > 0 ? fProjection.LogicalHeight / fViewport.Height() : 1;
  return {(p.X - fViewport.Left) * sx, (p.Y - fViewport.Top) * sy};
}

// Returns the plane coordinates (a, b) where the camera ray through logical point s meets origin +
// a·u + b·v.
TScreenPoint T3DScreen::ScreenToPlane(TScreenPoint s, TPoint3 o, TPoint3 u, TPoint3 v) const {
  const TProjection &c = fProjection;
  KEL_ASSERT_MSG(std::fabs(c.Distance) > 1e-9f, "  Camera.Z = 0  ");
  // Ray from the camera (cx, cy, −H) through the screen point on z = 0:
  // cam + t·dir = o + a·u + b·v, solved by Cramer's rule (double for accuracy).
  const double cam[3] = {c.CenterX, c.CenterY, -c.Distance};
  const double dir[3] = {s.X - cam[0], s.Y - cam[1], -cam[2]};
  const double U[3] = {u.X, u.Y, u.Z}, V[3] = {v.X, v.Y, v.Z};
  const double rhs[3] = {cam[0] - o.X, cam[1] - o.Y, cam[2] - o.Z};
  // Columns: u, v, −dir.
  auto det3 = [](const double *a, const double *b, const double *c3) {
    return a[0] * (b[1] * c3[2] - b[2] * c3[1]) - b[0] * (a[1] * c3[2] - a[2] * c3[1]) +
           c3[0] * (a[1] * b[2] - a[2] * b[1]);
  };
  const double nd[3] = {-dir[0], -dir[1], -dir[2]};
  const double det = det3(U, V, nd);
  const double scale = std::sqrt(U[0] * U[0] + U[1] * U[1] + U[2] * U[2]) *
                       std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) *
                       std::sqrt(nd[0] * nd[0] + nd[1] * nd[1] + nd[2] * nd[2]);
  // The determinant is judged relative to the lengths of u, v and the ray direction, so the test
  // does not depend on scale. SoftQuadVertices catches the failure as EAssertion.
  KEL_ASSERT_MSG(scale > 0 && std::fabs(det) > 1e-9 * scale, " Degenerate object ");
  const double a = det3(rhs, V, nd) / det;
  const double b = det3(U, rhs, nd) / det;
  return {static_cast<float>(a), static_cast<float>(b)};
}

// ---- soft-edged quad

std::vector<TVertex3D> T3DScreen::SoftQuadVertices(TPoint3 origin, TPoint3 u, TPoint3 v,
                                                   const std::array<float, 4> &src,
                                                   const std::array<bool, 4> &edgeFlags,
                                                   const std::array<uint32_t, 4> &colors,
                                                   float tw, float th) const {
  // Corners in texel coordinates: top-left, top-right, bottom-right, bottom-left.
  const float cx[4] = {src[0], src[2], src[2], src[0]};
  const float cy[4] = {src[1], src[1], src[3], src[3]};
  TScreenPoint s[4];
  for (int i = 0; i < 4; ++i) s[i] = ToDevice(Project(origin + u * cx[i] + v * cy[i]));
  // Screen edges: left (bottom-left → top-left), top, right, bottom.
  const int from[4] = {3, 0, 1, 2}, to[4] = {0, 1, 2, 3};
  float ex[4], ey[4];
  for (int e = 0; e < 4; ++e) {
    ex[e] = s[to[e]].X - s[from[e]].X;
    ey[e] = s[to[e]].Y - s[from[e]].Y;
  }
  std::array<bool, 4> edges = edgeFlags;
  // Each pair holds two adjacent edges. If either is shorter than 0.1 px, or the two point within
  // about 26° of each other (cosine above 0.9), the quad has collapsed on screen and no edge is
  // softened.
  const int pairs[4][2] = {{0, 1}, {2, 1}, {0, 3}, {2, 3}};
  for (auto &p : pairs) {
    const float l0 = ex[p[0]] * ex[p[0]] + ey[p[0]] * ey[p[0]];
    const float l1 = ex[p[1]] * ex[p[1]] + ey[p[1]] * ey[p[1]];
    bool degenerate = l0 <= 0.01f || l1 <= 0.01f;
    if (!degenerate) {
      const float cosine = (ex[p[0]] * ex[p[1]] + ey[p[0]] * ey[p[1]]) / std::sqrt(l0 * l1);
      degenerate = cosine > 0.9f;
    }
    if (degenerate) edges = {false, false, false, false};
  }
  // Outward offsets of one pixel along the dominant axis.
  const float mx = (s[0].X + s[1].X + s[2].X + s[3].X) / 4;
  const float my = (s[0].Y + s[1].Y + s[2].Y + s[3].Y) / 4;
  float ox[4] = {}, oy[4] = {};
  for (int e = 0; e < 4; ++e) {
    if (!edges[e]) continue;
    // (ey, −ex) is perpendicular to the edge, and it is flipped to point away from the centroid.
    // Dividing by the larger component gives one pixel along the dominant axis. For example, an
    // edge vector (0, 100) gives (1, 0).
    float nx = ey[e], ny = -ex[e];
    const float midX = (s[from[e]].X + s[to[e]].X) / 2 - mx;
    const float midY = (s[from[e]].Y + s[to[e]].Y) / 2 - my;
    if (nx * midX + ny * midY < 0) {
      nx = -nx;
      ny = -ny;
    }
    const float m = std::max(std::fabs(nx), std::fabs(ny));
    ox[e] = nx / m;
    oy[e] = ny / m;
  }
  try {
    return SoftQuadGrid(origin, u, v, cx, cy, s, edges, ox, oy, colors, tw, th);
  } catch (const EAssertion &) {
    // The plane is seen edge-on: nothing to soften.
    return SoftQuadGrid(origin, u, v, cx, cy, s, {false, false, false, false}, ox, oy, colors, tw,
                        th);
  }
}

std::vector<TVertex3D> T3DScreen::SoftQuadGrid(TPoint3 origin, TPoint3 u, TPoint3 v,
                                               const float *cx, const float *cy,
                                               const TScreenPoint *s,
                                               const std::array<bool, 4> &edges, const float *ox,
                                               const float *oy,
                                               const std::array<uint32_t, 4> &colors, float tw,
                                               float th) const {
  // Grid g[row][col] in texel coordinates of the quad's plane.
  float ga[4][4], gb[4][4];
  uint32_t gc[4][4];
  // Corners sit at the inner rows and columns 1–2 of a 4×4 grid, and each corner's outer row and
  // column is 0 or 3 on its side.
  const int cornerRow[4] = {1, 1, 2, 2}, cornerCol[4] = {1, 2, 2, 1};
  // The edges beside each corner: (horizontal neighbour's edge, vertical neighbour's edge).
  const int sideEdge[4] = {0, 2, 2, 0}, capEdge[4] = {1, 1, 3, 3};
  for (int i = 0; i < 4; ++i) {
    const int r = cornerRow[i], c = cornerCol[i];
    const int rOut = r == 1 ? 0 : 3, cOut = c == 1 ? 0 : 3;
    ga[r][c] = cx[i];
    gb[r][c] = cy[i];
    gc[r][c] = colors[i];
    auto carry = [&](int e, float &a, float &b) {
      // An unflagged edge puts the outer point on the corner itself, so the border cells on that
      // side have zero area.
      if (!edges[e]) {
        a = cx[i];
        b = cy[i];
        return;
      }
      const TScreenPoint p = FromDevice({s[i].X + ox[e], s[i].Y + oy[e]});
      const TScreenPoint ab = ScreenToPlane(p, origin, u, v);
      a = ab.X;
      b = ab.Y;
    };
    carry(sideEdge[i], ga[r][cOut], gb[r][cOut]);
    carry(capEdge[i], ga[rOut][c], gb[rOut][c]);
    // The diagonal outer point completes the parallelogram of the corner and its two outer
    // neighbours.
    ga[rOut][cOut] = ga[r][cOut] + ga[rOut][c] - cx[i];
    gb[rOut][cOut] = gb[r][cOut] + gb[rOut][c] - cy[i];
    const uint32_t clear = colors[i] & 0x00FFFFFF;
    // Outer vertices keep the corner's colour with zero alpha, so the border fades out across one
    // pixel.
    gc[r][cOut] = gc[rOut][c] = gc[rOut][cOut] = clear;
  }
  auto vertex = [&](int r, int c) {
    const TPoint3 p = origin + u * ga[r][c] + v * gb[r][c];
    return TVertex3D{p.X, p.Y, p.Z, gc[r][c], ga[r][c] / tw, gb[r][c] / th, 0, 0};
  };
  std::vector<TVertex3D> out;
  // Nine cells of six vertices each give 54. Cell (1,1), the quad itself, starts at vertex 24.
  out.reserve(54);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const TVertex3D a = vertex(r, c), b = vertex(r, c + 1), d = vertex(r + 1, c + 1),
                      e = vertex(r + 1, c);
      out.insert(out.end(), {a, b, d, a, d, e});
    }
  return out;
}

void T3DScreen::DrawSoftQuad(TPoint3 origin, TPoint3 u, TPoint3 v, const std::array<float, 4> &src,
                             const std::array<bool, 4> &edges,
                             const std::array<uint32_t, 4> &colors, float tw, float th,
                             bool replaceInside) {
  if (!CanDraw()) return;
  auto vertices = SoftQuadVertices(origin, u, v, src, edges, colors, tw, th);
  DrawSoftGrid(vertices, replaceInside);
}

void T3DScreen::DrawSoftGrid(std::vector<TVertex3D> &q, bool replaceInside) {
  // Nine cells of two triangles; the middle one is the quad itself, the others fade its
  // flagged edges out (no area where an edge is not flagged). Opaque pixels at full alpha
  // over the normal blend come out as themselves: written without blending they are the
  // same, and the device need not read what lies under them.
  constexpr size_t kMiddle = 4 * 6;
  // Any other case, such as another blend or a vertex count other than 54, draws every vertex as
  // it is.
  if (!replaceInside || fBlend != TBlendMode::Normal || q.size() != 54) {
    DrawTriangles(q.data(), static_cast<int>(q.size()));
    return;
  }
  SetBlend(TBlendMode::Replace);
  DrawTriangles(q.data() + kMiddle, 6);
  SetBlend(TBlendMode::Normal);
  // The middle cell is removed so that the check and draw below cover only the border cells.
  q.erase(q.begin() + kMiddle, q.begin() + kMiddle + 6);
  // Inside a picture of many tiles most have no edge to fade: nothing more to draw.
  auto flat = [](const TVertex3D *t) {
    const float ax = t[1].X - t[0].X, ay = t[1].Y - t[0].Y, az = t[1].Z - t[0].Z;
    const float bx = t[2].X - t[0].X, by = t[2].Y - t[0].Y, bz = t[2].Z - t[0].Z;
    // A zero cross product means a zero-area triangle, which is what an unflagged edge produces.
    return ay * bz == az * by && az * bx == ax * bz && ax * by == ay * bx;
  };
  for (size_t i = 0; i < q.size(); i += 3)
    if (!flat(&q[i])) {
      DrawTriangles(q.data(), static_cast<int>(q.size()));
      return;
    }
}

} // namespace kel
