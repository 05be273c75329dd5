// Pictures as sets of small tile textures of a few fixed sizes, taken from pools and
// reused between pictures: every texture stays within what any device accepts, memory is
// recycled as slides come and go, and neighbouring tiles overlap by two pixels so that
// bilinear filtering shows no seams. Also the box antialiaser (soft-edged boxes).
//
// Threads: the drawing thread, under DeviceMutex().
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "render/3d_screen.h"

namespace kel {

class TTileSet;
class TTileManager;

struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
};

// Where a tile set reads its pixels: a crop of a picture, or a picture repeated.
class TTileSource {
public:
  virtual ~TTileSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // `count` pixels (0xAARRGGBB) of row y from column x; all inside.
  virtual void ReadRow(int x, int y, int count, uint32_t *out) const = 0;
};

// A picture repeated cx × cy times: pixel (x, y) is source pixel (x mod w, y mod h).
class TTileBitmap : public TTileSource {
public:
  TTileBitmap(std::shared_ptr<const TPixelBuffer> source, int cx, int cy);
  int Width() const override { return fWidth; }
  int Height() const override { return fHeight; }
  // Fails ".GetPixels (X,Y) out of Bitmap.Size" outside.
  uint32_t GetPixel(int x, int y) const;
  void ReadRow(int x, int y, int count, uint32_t *out) const override;

private:
  std::shared_ptr<const TPixelBuffer> fSource;
  int fWidth, fHeight;
};

class TTextureTile : public TCustomTexture {
public:
  TTextureTile(T3DScreen &screen, TTileManager &manager, int width, int height);
  TTileManager &Manager() const { return fManager; }
  // The picture pixel shown at texel (1, 1).
  int PosX = 0, PosY = 0;
  TTileSet *Owner = nullptr;
  bool Filled = false;
  void OnDeviceLost() override {
    TCustomTexture::OnDeviceLost();
    Filled = false;
  }

protected:
  void Fill(T3DTexture &texture) override;

private:
  TTileManager &fManager;
};

// One size class with its free tiles.
class TTileManager {
public:
  TTileManager(T3DScreen &screen, int width, int height) : fScreen(screen), fWidth(width), fHeight(height) {}
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  bool Available = true;
  // A free tile, or a new one; nullptr when the device cannot make one.
  TTextureTile *Take();
  void Give(TTextureTile *tile);
  size_t TileCount() const { return fAll.size(); }
  size_t FreeCount() const { return fFree.size(); }

private:
  T3DScreen &fScreen;
  int fWidth, fHeight;
  std::vector<std::unique_ptr<TTextureTile>> fAll;
  std::vector<TTextureTile *> fFree;
};

class TTexturePools {
public:
  explicit TTexturePools(T3DScreen &screen);
  ~TTexturePools();
  // Fails "Error: Multi Textures Count = <count>" while tile sets are alive.
  void CheckEmpty() const;
  // The size class for a region of w × h (one-pixel border included): the largest covered
  // area, then the least waste; nullptr when no class can make a tile.
  TTileManager *ChooseClass(int w, int h);
  TTextureTile *TakeTile(int w, int h);
  T3DScreen &Screen() { return fScreen; }
  const std::vector<std::unique_ptr<TTileManager>> &Classes() const { return fClasses; }
  int MultiTextureCount() const { return fMultiCount; }

private:
  friend class TTileSet;
  T3DScreen &fScreen;
  std::vector<std::unique_ptr<TTileManager>> fClasses;
  int fMultiCount = 0;
};

// The tiles of one picture.
class TTileSet {
public:
  explicit TTileSet(TTexturePools &manager);
  ~TTileSet();
  TTileSet(const TTileSet &) = delete;
  TTileSet &operator=(const TTileSet &) = delete;

  // The source rectangle must be non-empty and inside the picture (asserted).
  void SetPicture(std::shared_ptr<const TPixelBuffer> picture, bool smooth, int cx, int cy,
                  const TRect &source);
  // Covers the source with tiles and fills them; false when the device cannot.
  bool Upload();
  bool Uploaded() const { return fUploaded; }
  // Draws the source rectangle `src` (in source pixels) onto the quad centre ± ex ± ey.
  void Draw(TPoint3 centre, TPoint3 ex, TPoint3 ey, const TFloatRect &src);
  // Gives every tile back to its pool.
  void Release();

  const std::vector<TTextureTile *> &Tiles() const { return fTiles; }
  const TTileSource *Source() const { return fSource.get(); }
  int SourceWidth() const { return fSource ? fSource->Width() : 0; }
  int SourceHeight() const { return fSource ? fSource->Height() : 0; }
  bool Smooth = true;
  bool Antialias = false;
  bool UseTint = false;
  uint32_t Tint = 0xFFFFFFFF;
  int Opacity = 255;
  // Every texel has full alpha and the screen lets it replace the pixels under it
  // (T3DScreen::OpaqueMayReplace; see Draw).
  bool Opaque = false;

private:
  TTexturePools &fManager;
  std::vector<TTextureTile *> fTiles;
  std::unique_ptr<TTileSource> fSource;
  bool fUploaded = false;
};

// Boxes with soft edges: a white texture drawn as a soft-edged quad, colours from the
// corners.
class TBoxAntiTexture : public TCustomTexture {
public:
  explicit TBoxAntiTexture(T3DScreen &screen) : TCustomTexture(screen, TTextureKind::Managed, 256, 256) {}

protected:
  void Fill(T3DTexture &texture) override;
};

class TBoxAntialiaser {
public:
  explicit TBoxAntialiaser(T3DScreen &screen) : fTexture(screen) {}
  // The box centre ± ex ± ey; edges left, top, right, bottom; corners TL, TR, BR, BL.
  void Draw(T3DScreen &screen, TPoint3 centre, TPoint3 ex, TPoint3 ey,
            const std::array<bool, 4> &edges, const std::array<uint32_t, 4> &colors);

private:
  TBoxAntiTexture fTexture;
};

} // namespace kel
