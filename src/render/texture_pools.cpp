/*
 * Splits a picture region into overlapping tile textures taken from fixed-size pools, fills them
 * with pixels and draws them as quads. SetPicture chooses the source: a crop, or the crop repeated
 * cx × cy times. Upload covers that source with tiles from TTexturePools, which picks a size class
 * for each remaining region and recycles tiles through each class's TTileManager. Each tile's Fill
 * copies its region plus a one-pixel border, and Draw maps the requested rectangle onto the tiles'
 * inner texels. fMultiCount counts live tile sets so that CheckEmpty and the pool destructor can
 * report the ones still alive.
 */
#include "render/texture_pools.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"

namespace kel {

namespace {

// A crop of a picture.
class TCropSource : public TTileSource {
public:
  TCropSource(std::shared_ptr<const TPixelBuffer> picture, const TRect &r)
      : fPicture(std::move(picture)), fRect(r) {}
  int Width() const override { return fRect.Width(); }
  int Height() const override { return fRect.Height(); }
  void ReadRow(int x, int y, int count, uint32_t *out) const override {
    for (int i = 0; i < count; ++i) out[i] = fPicture->Pixel(fRect.Left + x + i, fRect.Top + y);
  }

private:
  std::shared_ptr<const TPixelBuffer> fPicture;
  TRect fRect;
};

} // namespace

// ---- TTileBitmap

TTileBitmap::TTileBitmap(std::shared_ptr<const TPixelBuffer> source, int cx, int cy)
    : fSource(std::move(source)) {
  // Repeat counts below 1 count as 1. The product is taken in 64 bits, so a total too large for
  // int is caught by the assert rather than wrapping.
  const int64_t w = int64_t{fSource->Width} * std::max(1, cx);
  const int64_t h = int64_t{fSource->Height} * std::max(1, cy);
  KEL_ASSERT(w <= INT32_MAX && h <= INT32_MAX);
  fWidth = static_cast<int>(w);
  fHeight = static_cast<int>(h);
}

uint32_t TTileBitmap::GetPixel(int x, int y) const {
  KEL_ASSERT_MSG(x >= 0 && y >= 0 && x < fWidth && y < fHeight,
                 ".GetPixels (X,Y) out of Bitmap.Size");
  // The modulo maps the repeated area back onto the source: with a 100-pixel-wide source, x = 250
  // reads column 50.
  return fSource->Pixel(x % fSource->Width, y % fSource->Height);
}

void TTileBitmap::ReadRow(int x, int y, int count, uint32_t *out) const {
  for (int i = 0; i < count; ++i) out[i] = GetPixel(x + i, y);
}

// ---- tiles and their pools

TTextureTile::TTextureTile(T3DScreen &screen, TTileManager &manager, int width, int height)
    : TCustomTexture(screen, TTextureKind::Managed, width, height), fManager(manager) {}

void TTextureTile::Fill(T3DTexture &texture) {
  if (!Owner || !Owner->Source()) return;
  const TTileSource &src = *Owner->Source();
  const int w = Width(), h = Height();
  const int sw = src.Width(), sh = src.Height();
  // Texel (tx, ty) shows picture pixel (PosX + tx − 1, PosY + ty − 1); outside the
  // picture the nearest edge pixel is repeated.
  const int x0 = std::clamp(PosX - 1, 0, sw - 1);
  const int x1 = std::clamp(PosX - 1 + w - 1, 0, sw - 1);
  std::vector<uint32_t> row(static_cast<size_t>(x1 - x0 + 1));
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int ty = 0; ty < h; ++ty) {
    const int py = std::clamp(PosY - 1 + ty, 0, sh - 1);
    // A source row is read again only when the clamped row changes. At PosY = 0, texels 0 and 1
    // both show row 0, which is read once.
    if (ty == 0 || py != std::clamp(PosY - 2 + ty, 0, sh - 1))
      src.ReadRow(x0, py, x1 - x0 + 1, row.data());
    uint32_t *out = &pixels[static_cast<size_t>(ty) * w];
    for (int tx = 0; tx < w; ++tx) out[tx] = row[std::clamp(PosX - 1 + tx, x0, x1) - x0];
  }
  // 0xAARRGGBB in little-endian memory is B, G, R, A.
  texture.Upload(reinterpret_cast<const uint8_t *>(pixels.data()), static_cast<size_t>(w) * 4, 0,
                 0, w, h);
  Filled = true;
}

// Reuses the most recently freed tile first; otherwise it creates one that the manager owns.
// Because the tiles are held by unique_ptr, pointers handed out stay valid as fAll grows.
TTextureTile *TTileManager::Take() {
  if (!fFree.empty()) {
    TTextureTile *t = fFree.back();
    fFree.pop_back();
    return t;
  }
  fAll.push_back(std::make_unique<TTextureTile>(fScreen, *this, fWidth, fHeight));
  return fAll.back().get();
}

void TTileManager::Give(TTextureTile *tile) {
  // Clearing Owner and Filled makes a reused tile refill from its next owner rather than keep the
  // previous picture.
  tile->Owner = nullptr;
  tile->Filled = false;
  fFree.push_back(tile);
}

TTexturePools::TTexturePools(T3DScreen &screen) : fScreen(screen) {
  // Six classes, none with a side over 256. The narrow strips let ChooseClass cover thin
  // remainders with less waste.
  const int sizes[6][2] = {{256, 256}, {128, 256}, {64, 256}, {256, 128}, {256, 64}, {64, 64}};
  for (auto &s : sizes) fClasses.push_back(std::make_unique<TTileManager>(screen, s[0], s[1]));
}

TTexturePools::~TTexturePools() {
  if (fMultiCount != 0)
    DebugOutput("Error: Multi Textures Count = " + std::to_string(fMultiCount));
}

void TTexturePools::CheckEmpty() const {
  if (fMultiCount != 0) KEL_FAIL("Error: Multi Textures Count = " + std::to_string(fMultiCount));
}

// Example for a 100 × 300 region: both 256×256 and 128×256 cover 100 × 256 = 25,600. Their waste
// is 39,936 and 7,168, so 128×256 wins. Classes marked unavailable are skipped.
TTileManager *TTexturePools::ChooseClass(int w, int h) {
  TTileManager *best = nullptr;
  int64_t bestCovered = -1, bestWaste = 0;
  for (auto &c : fClasses) {
    if (!c->Available) continue;
    const int64_t covered = int64_t{std::min(w, c->Width())} * std::min(h, c->Height());
    const int64_t waste = int64_t{c->Width()} * c->Height() - covered;
    if (covered > bestCovered || (covered == bestCovered && waste < bestWaste)) {
      best = c.get();
      bestCovered = covered;
      bestWaste = waste;
    }
  }
  return best;
}

TTextureTile *TTexturePools::TakeTile(int w, int h) {
  while (TTileManager *c = ChooseClass(w, h)) {
    // Only a tile that Take had to create is checked for a device texture; a tile from the free
    // list is returned as it is.
    const bool isNew = c->FreeCount() == 0;
    TTextureTile *t = c->Take();
    if (!isNew || t->GetTexture()) return t;
    // The device cannot make tiles of this class: never ask for it again.
    KelLog("Tile class dropped: ", c->Width(), " x ", c->Height());
    // The failed tile goes to the free list and its class is switched off. The loop then picks the
    // next best class for the same region, ending with nullptr when none is left.
    c->Give(t);
    c->Available = false;
  }
  return nullptr;
}

// ---- tile sets

TTileSet::TTileSet(TTexturePools &manager) : fManager(manager) {
  // Each live set counts once; the destructor takes it back off.
  ++fManager.fMultiCount;
}

TTileSet::~TTileSet() {
  Release();
  --fManager.fMultiCount;
}

void TTileSet::SetPicture(std::shared_ptr<const TPixelBuffer> picture, bool smooth, int cx,
                          int cy, const TRect &source) {
  KEL_ASSERT(picture && !source.Empty() && source.Left >= 0 && source.Top >= 0 &&
             source.Right <= picture->Width && source.Bottom <= picture->Height);
  Release();
  Smooth = smooth;
  // Without repetition, the crop is read in place from the shared picture. With repetition, a crop
  // smaller than the picture is first copied, because TTileBitmap repeats a whole buffer.
  if (cx <= 1 && cy <= 1) {
    fSource = std::make_unique<TCropSource>(std::move(picture), source);
  } else {
    auto crop = picture;
    if (source.Left != 0 || source.Top != 0 || source.Width() != picture->Width ||
        source.Height() != picture->Height) {
      auto copy = std::make_shared<TPixelBuffer>(source.Width(), source.Height());
      for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
          copy->SetPixel(x, y, picture->Pixel(source.Left + x, source.Top + y));
      crop = copy;
    }
    fSource = std::make_unique<TTileBitmap>(crop, cx, cy);
  }
}

bool TTileSet::Upload() {
  if (!fSource) return false;
  if (!fManager.Screen().CanDraw()) return false;
  if (fTiles.empty()) {
    const int sw = fSource->Width(), sh = fSource->Height();
    // Each tile advances by its size minus the two border texels. Example: a 300 × 200 source
    // first asks for 302 × 202, which gets 256×256 at x = 0. Next x = 254 asks for 48 × 202, which
    // gets 64×256. The row steps by 254, which passes 200, so two tiles suffice.
    for (int y = 0; y < sh;) {
      int step = INT32_MAX;
      for (int x = 0; x < sw;) {
        TTextureTile *t = fManager.TakeTile(sw - x + 2, sh - y + 2);
        // The tiles taken so far go back, so a set never keeps a partial cover.
        if (!t) {
          Release();
          return false;
        }
        t->Owner = this;
        t->PosX = x;
        t->PosY = y;
        t->Filled = false;
        fTiles.push_back(t);
        x += t->Width() - 2;
        // Tiles of one row may differ in height: step by the lowest so nothing is left out.
        step = std::min(step, t->Height() - 2);
      }
      y += step;
    }
  }
  for (TTextureTile *t : fTiles) {
    // On a missing texture the tiles stay assigned, so a later Upload only retries the textures
    // and filling.
    if (!t->GetTexture()) return fUploaded = false;
    if (!t->Filled) t->Refill();
  }
  return fUploaded = true;
}

void TTileSet::Draw(TPoint3 centre, TPoint3 ex, TPoint3 ey, const TFloatRect &src) {
  T3DScreen &screen = fManager.Screen();
  if (!screen.CanDraw() || src.Width() <= 0 || src.Height() <= 0) return;
  // Uploads again lazily when a tile has lost its fill (OnDeviceLost clears Filled) or its
  // texture. If that fails, nothing is drawn.
  if (!fUploaded || std::any_of(fTiles.begin(), fTiles.end(), [](TTextureTile *t) {
        return !t->HasDeviceTexture() || !t->Filled;
      }))
    if (!Upload()) return;
  // Picture pixel (px, py) sits at origin + u·px + v·py.
  const TPoint3 u = ex * (2.0f / src.Width()), v = ey * (2.0f / src.Height());
  // The quad spans 2·ex by 2·ey for the width and height of src, so u and v are per-pixel steps.
  // Example: src 100 wide with ex = (50, 0, 0) gives u = (1, 0, 0). The origin is where source
  // pixel (0, 0) would lie.
  const TPoint3 origin = centre - ex - ey - u * src.Left - v * src.Top;
  // With no tint the vertex colour is white. The top byte comes from Opacity clamped to 0…255, so
  // Opacity 128 gives 0x80.
  const uint32_t rgb = (UseTint ? Tint : 0xFFFFFFFFu) & 0x00FFFFFF;
  const uint32_t color = rgb | (static_cast<uint32_t>(std::clamp(Opacity, 0, 255)) << 24);
  const std::array<uint32_t, 4> colors = {color, color, color, color};
  // Opaque texels at full opacity replace what lies under them (the same pixels; a
  // software renderer saves about a fifth of the fill). Soft edges still blend.
  const bool replace = Opaque && Opacity == 255;
  for (TTextureTile *t : fTiles) {
    // The part of the source this tile shows: its texels 1 … size − 1.
    const float tx0 = static_cast<float>(t->PosX), ty0 = static_cast<float>(t->PosY);
    const float tx1 = tx0 + t->Width() - 2, ty1 = ty0 + t->Height() - 2;
    const float l = std::max(src.Left, tx0), r = std::min(src.Right, tx1);
    const float tp = std::max(src.Top, ty0), b = std::min(src.Bottom, ty1);
    if (r <= l || b <= tp) continue;
    // In tile texels: picture − pos + 1.
    const TPoint3 tileOrigin = origin + u * (tx0 - 1) + v * (ty0 - 1);
    // Example: a 64-wide tile at PosX = 254 with src.Left = 300 starts its rect at texel 300 − 254
    // + 1 = 47. Dividing by tw later turns texels into texture coordinates.
    const std::array<float, 4> rect = {l - tx0 + 1, tp - ty0 + 1, r - tx0 + 1, b - ty0 + 1};
    const float tw = static_cast<float>(t->Width()), th = static_cast<float>(t->Height());
    screen.SetTexture(0, t, Smooth);
    screen.SetTexture(1, nullptr, false);
    if (Antialias && Smooth) {
      // An edge is soft only where src ends inside this tile, so the seams between tiles of one
      // picture stay hard.
      const std::array<bool, 4> edges = {src.Left >= tx0, src.Top >= ty0, src.Right <= tx1,
                                         src.Bottom <= ty1};
      screen.DrawSoftQuad(tileOrigin, u, v, rect, edges, colors, tw, th, replace);
    } else {
      std::array<TVertex3D, 4> q;
      const float xs[4] = {rect[0], rect[2], rect[2], rect[0]};
      const float ys[4] = {rect[1], rect[1], rect[3], rect[3]};
      for (int i = 0; i < 4; ++i) {
        const TPoint3 p = tileOrigin + u * xs[i] + v * ys[i];
        q[i] = {p.X, p.Y, p.Z, color, xs[i] / tw, ys[i] / th, 0, 0};
      }
      // Normal blending is restored right after this quad, so later draws blend as usual.
      if (replace) screen.SetBlend(TBlendMode::Replace);
      screen.DrawQuad(q);
      if (replace) screen.SetBlend(TBlendMode::Normal);
    }
  }
}

void TTileSet::Release() {
  // Each tile goes back to its own class's manager, since one set can mix classes.
  for (TTextureTile *t : fTiles) t->Manager().Give(t);
  fTiles.clear();
  fUploaded = false;
}

// ---- box antialiaser

void TBoxAntiTexture::Fill(T3DTexture &texture) {
  // The texture is plain white, so colour and alpha come entirely from the corner colours and the
  // soft edges.
  const std::vector<uint32_t> white(256 * 256, 0xFFFFFFFFu);
  texture.Upload(reinterpret_cast<const uint8_t *>(white.data()), 256 * 4, 0, 0, 256, 256);
}

void TBoxAntialiaser::Draw(T3DScreen &screen, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                           const std::array<bool, 4> &edges, const std::array<uint32_t, 4> &colors) {
  if (!screen.CanDraw()) return;
  const TPoint3 u = ex * (2.0f / 256), v = ey * (2.0f / 256);
  screen.SetTexture(0, &fTexture, true);
  screen.SetTexture(1, nullptr, false);
  // The whole 256 × 256 texture covers the box: 256 texels times u = ex·2/256 span 2·ex.
  screen.DrawSoftQuad(centre - ex - ey, u, v, {0, 0, 256, 256}, edges, colors, 256, 256);
}

} // namespace kel
