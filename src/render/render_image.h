// The drawer's view of a picture: its pixels, its mip levels and the device textures
// attached to it (texture stores keyed per level, or a device texture drawn directly).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "image/bitmap_store.h"
#include "render/pixel_buffer.h"
#include "render/texture_pools.h"

namespace kel {

class T3DDrawer;

// One texture set of a picture and its key.
struct TTextureWrapper {
  std::string Key;
  std::unique_ptr<TTileSet> Textures;
};

// A picture's texture sets made by one drawer; the drawer frees them when it closes.
class TTextureStore {
public:
  explicit TTextureStore(T3DDrawer &drawer);
  ~TTextureStore();
  TTextureWrapper *Find(const std::string &key);
  TTextureWrapper &Add(const std::string &key, std::unique_ptr<TTileSet> textures);
  void Clear() { fWrappers.clear(); }
  T3DDrawer *Drawer() const { return fDrawer; }
  size_t Count() const { return fWrappers.size(); }

private:
  friend class T3DDrawer;
  T3DDrawer *fDrawer;
  std::vector<std::unique_ptr<TTextureWrapper>> fWrappers;
};

class TRenderImage {
public:
  explicit TRenderImage(std::shared_ptr<const TPixelBuffer> pixels);
  // Over a picture of the picture store: its levels come from the store, converted. Not
  // counted: the view hangs on the picture's attached list and goes with it.
  explicit TRenderImage(TImage &image);
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  // Level k: the store's level, or (for plain pixels) each side halved k times (at
  // least 1 pixel) by 2 × 2 box averages. nullptr when the store cannot produce it.
  std::shared_ptr<const TPixelBuffer> GetMipLevel(int level);
  // Whether level k has full alpha in every pixel (many pictures in a format with alpha
  // have): looked at once, then kept. False when the level cannot be produced.
  bool Opaque(int level);

  // Attached objects.
  std::vector<std::unique_ptr<TTextureStore>> TextureStores;
  TCustomTexture *DirectTexture = nullptr; // not owned
  // The part of DirectTexture that stands for the picture, in texels (empty: texels 0 to
  // the picture's size). A render of the screen shows only its drawing area this way.
  TFloatRect DirectSource;
  bool TexturesUploaded = false;

private:
  std::mutex fLock;
  TImage *fImage = nullptr;
  int fWidth = 0, fHeight = 0;
  std::vector<std::shared_ptr<const TPixelBuffer>> fLevels;
  // By level: the pixels looked at (not held) and the answer.
  std::vector<std::pair<std::weak_ptr<const TPixelBuffer>, bool>> fOpaque;
};

// The drawer's textures of a picture of the picture store, hung on the picture's
// attached-object list so they live and go with it.
class TImageTextures : public TAttachedObject {
public:
  explicit TImageTextures(TImage &image) : Render(image) {}
  TRenderImage Render;
};

} // namespace kel
