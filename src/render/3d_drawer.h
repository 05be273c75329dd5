// The drawer on the 3D screen: pictures through tile sets or direct textures, boxes and
// their gradients, video targets, stacked masks, blur and sharpening through the named
// pixel shaders, screenshots.
//
// Every public operation takes DeviceMutex(). Operations that draw do nothing while the
// screen cannot draw; operations before Init fail "Assertion failure".
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "render/3d_yuv.h"
#include "render/device_drawer.h"
#include "render/render_image.h"

namespace kel {

struct TImageDrawParams {
  bool Antialias = false;
  double Opacity = 100; // per cent
  bool Smooth = true;
  bool HasSource = false;
  TFloatRect Source; // in picture pixels (level 0)
  int MipLevel = 0;
  double ColorCorrection = 0;
  int RepeatX = 1, RepeatY = 1;
  bool UseTint = false;
  uint32_t Tint = 0xFFFFFFFF; // vertex colour with "color_correction"
  // Every pixel of the level drawn has full alpha: at full opacity the picture then
  // replaces what lies under it instead of blending over it (same pixels, less work).
  bool Opaque = false;
};

struct TBoxParams {
  uint32_t Color1 = 0xFFFFFFFF, Color2 = 0xFFFFFFFF;
  // 0–3 linear, 4–7 diagonal, 8 solid.
  int Gradient = 8;
  double Opacity = 100;
  std::array<bool, 4> Edges = {false, false, false, false}; // left, top, right, bottom
};

struct TVideoDrawParams {
  double Opacity = 100;
  bool Antialias = false; // the four edges fade out over one device pixel, as pictures' do
  uint32_t Tint = 0xFFFFFF;
  int Deinterlace = 0; // 0 none, 1 first field, 2 second field
  double ChromaTolerance = 0, Desaturation = 0, KeyU = 0, KeyV = 0;
  bool InvertMask = false;
  bool HasSource = false;
  TFloatRect Source; // in video pixels
};

// One mask of a stacked draw: a picture or a video target on its frame (origin and two
// full edge vectors).
struct TMaskRecord {
  TRenderImage *Picture = nullptr;
  TImageDrawParams Params;
  T3DYUV *Video = nullptr;
  TVideoDrawParams VideoParams;
  TPoint3 Origin, EdgeX, EdgeY;
  float Width = 0, Height = 0;
};

// One vertex of a transition's geometry, in device pixels: where it lands (X, Y; Z is the
// depth away from the viewer), where it samples its source (SrcX, SrcY, device pixels of the
// source target) and its colour 0xAARRGGBB. The colour is premultiplied: it scales the
// source's premultiplied texel, so (o, o, o, o) shows the source at opacity o and a grey
// (s, s, s, 255) shades it.
struct TEffectVertex {
  float X = 0, Y = 0, Z = 0;
  float SrcX = 0, SrcY = 0;
  uint32_t Color = 0xFFFFFFFF;
};

// Corner colours (top-left, top-right, bottom-right, bottom-left) of a box: its gradient
// type and opacity applied. An unknown type fails "Assertion failure".
std::array<uint32_t, 4> BoxCornerColors(const TBoxParams &box);

class T3DDrawer : public TDeviceDrawer {
public:
  explicit T3DDrawer(std::shared_ptr<T3DEngine> engine);
  ~T3DDrawer() override;

  // Log "T3DDrawer.Init": binds the screen, creates missing shaders, sizes the pools.
  void Init(TDrawDevice *device);
  // Log "T3DDrawer.Close": releases the device; Init may follow again.
  void Close();

  void BeginDraw() override;
  void EndDraw() override;
  bool Present() override;
  bool IsReady() override;
  bool DrawItem(TDrawItem &item) override;

  TRect GetViewport() const { return fScreen.Viewport(); }
  // Limits drawing on the back buffer until changed (empty: the device rectangle).
  void SetClipRect(const TRect &rect) override;
  // The drawing area in device pixels.
  const TRect &DrawingArea() const { return fArea; }
  void SetCenteredArea(int width, int height);
  TRect CenteredArea() const;
  // 0 ready, 1 cannot draw (lost or not initialised).
  int DeviceState();

  void Clear(uint32_t color);
  void FillRect(const TRect &rect, uint32_t color);
  // The four bars between the drawing area (or the clip rectangle inside it) and the device
  // rectangle grown by one pixel.
  void FillBars(uint32_t color);

  // Drawing thread: makes or refreshes the image's tiles now.
  void PrepareImage(TRenderImage &image, int mipLevel = 0);
  // Any thread (a loader): the tiles are made by the drawing thread at the next BeginDraw.
  void QueuePrepare(std::shared_ptr<TRenderImage> image, int mipLevel = 0);
  size_t QueuedPrepares();
  void ReleaseImage(TRenderImage &image);
  void DrawImage(TRenderImage &image, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                 const TImageDrawParams &params);
  // Pictures of the picture store: their textures hang on the picture's attached list.
  void DrawImage(TImage &image, TPoint3 centre, TPoint3 ex, TPoint3 ey, const TImageDrawParams &params);
  void PrepareImage(TImage &image, int mipLevel = 0);
  void ReleaseImage(TImage &image);
  // The picture's drawer view, made on first use.
  static TRenderImage &RenderImageOf(TImage &image);
  // Whether level `level` of the picture has full alpha in every pixel: always in a format
  // without alpha, else looked at once and kept. False when that cannot be told.
  static bool IsOpaque(TImage &image, int level);
  void DrawBox(TPoint3 centre, TPoint3 ex, TPoint3 ey, const TBoxParams &box);
  // Four strips of the given thickness inside `outer`: top, left, right, bottom.
  void DrawFrame(const TFloatRect &outer, float thickness, const TBoxParams &box);
  void DrawSolidQuad(TPoint3 topLeft, TPoint3 bottomRight, uint32_t color);

  // Video targets live until ReleaseYUV or the drawer's end.
  T3DYUV *CreateYUV(int width, int height, bool greyOnly, bool rgba);
  void ReleaseYUV(T3DYUV *target);
  void DrawVideo(T3DYUV &target, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                 const TVideoDrawParams &params);

  void DrawStacked(TDrawItem &content, const std::vector<TMaskRecord> &masks,
                   TRenderImage *pattern = nullptr);

  void BeginSharpen();
  void EndSharpen(int threshold, double amount);
  // Draws an item blurred by `radius` device pixels.
  void BlurItem(TDrawItem &item, double radius);

  // Transitions. Drawing thread, inside an open frame.
  // Takes a device-sized target from the full pool, clears it to transparent black and
  // draws the item into it at device coordinates, camera shift applied; nullptr when the
  // screen cannot draw or no target can be made. The target goes back with ReturnTarget.
  TRenderTargetTexture *RenderItemToTarget(TDrawItem &item);
  // The same for an item rendered frame after frame (a slide in a transition). An item that
  // tells its changes keeps its target: when it was
  // rendered on the previous frame under the same conditions (area, viewport, clip, camera
  // shift, `variant`) and says it is the same as last drawn, that target comes back without
  // drawing. The drawer keeps the target until the first frame that does not ask for it
  // (ReturnTarget leaves it alone); nullptr as RenderItemToTarget.
  TRenderTargetTexture *RenderItemKept(TDrawItem &item, int variant = 0);
  // Targets kept for RenderItemKept (at most one per item and variant).
  size_t KeptCount() const { return fKept.size(); }
  // Gives a target of RenderItemToTarget back to its pool; nullptr does nothing.
  void ReturnTarget(TRenderTargetTexture *target);
  // Draws triangles (count a multiple of 3; the rest is ignored) onto the current target:
  // textured from `source` (premultiplied blend) or, with nullptr, in their colours. A
  // perspective camera stands above the drawing area's centre at a distance of the area's
  // height; depths nearer than nine tenths of that distance are held there, and triangles
  // with a coordinate that is not finite are dropped. `clampSource`, when not empty, keeps
  // source positions half a pixel inside it so filtering never reads beyond it. Viewport,
  // camera and blend are restored afterwards.
  void DrawEffectTriangles(TCustomTexture *source, const TEffectVertex *vertices, size_t count,
                           bool smooth, const TRect &clampSource = {});
  // Draws `top` at `opacity` (0–1) over `bottom`, both targets holding the same device
  // pixels, onto the current target over `rect` (device pixels) in one pass with the
  // premultiplied blend: what drawing `bottom` and then `top` gives, each pixel shaded
  // once. Texels are read unfiltered. Without `top`, `bottom` alone. Over a back buffer
  // that holds nothing but opaque black the pixels are written without blending (the same
  // result, none of them read back). False (nothing drawn) when the screen cannot draw or
  // has no such shader. With `around`, the parts of it outside `rect` get `bottom` alone in
  // the same way (a transition over a slide with bars beside it: the lower slide shows
  // wherever it reaches, the upper one only over the slide).
  bool DrawLayerMix(TCustomTexture *bottom, TCustomTexture *top, float opacity, const TRect &rect,
                    const TRect &around = {});
  // Logical units per device pixel of the drawing area (for camera shifts given in pixels).
  float LogicalPerPixelX() const { return fArea.Width() > 0 ? fLogicalW / fArea.Width() : 1.0f; }
  float LogicalPerPixelY() const { return fArea.Height() > 0 ? fLogicalH / fArea.Height() : 1.0f; }

  bool Screenshot(TPixelBuffer &out);
  // Into a given bitmap (of the device's size, any format).
  bool Screenshot(TBitmap &out);
  // The device rectangle as a new "R8G8B8" bitmap; nullptr when nothing can be read.
  std::unique_ptr<TBitmap> ScreenshotImage();
  // Screenshots of a run of frames through the device's read-back ring: QueueScreenshot
  // starts copying the device rectangle of the frame just drawn and returns (false when
  // QueuedScreenshots() is already T3DRenderer::kReadRing or nothing can be read);
  // TakeScreenshot waits for the oldest and fills `out` ("A8R8G8B8", top row first), false
  // when none is queued or its copy failed; UseScreenshot hands it to `use` where the device
  // keeps it, without a copy (valid during the call; the device is locked meanwhile).
  bool QueueScreenshot();
  bool TakeScreenshot(TPixelBuffer &out);
  bool UseScreenshot(const TPixelVisitor &use);
  int QueuedScreenshots();

  T3DScreen &Screen() { return fScreen; }
  TRenderTargetManager &FullPool() { return fFullPool; }
  TRenderTargetManager &HalfPool() { return fHalfPool; }
  TTexturePools &TextureManager() { return *fTextures; }
  const TRect &DirtyRect() const { return fDirty; }
  void ResetDirtyRect() { fDirty = {}; }
  int ShaderLevel() { return fScreen.Engine().ShaderLevel(); }
  TShader *FindShader(const std::string &name);
  size_t YUVCount() const { return fYUVs.size(); }

private:
  friend class TTextureStore;
  void Check() const;
  bool DrawInFrame(TDrawItem &item) override;
  void SetArea();
  void AddDirty(const TPoint3 *corners, int count);
  void Quad(TCustomTexture *t0, TCustomTexture *t1, TPoint3 centre, TPoint3 ex, TPoint3 ey,
            const TFloatRect &uv0, const TFloatRect &uv1, const std::array<uint32_t, 4> &colors,
            bool smooth);
  // The same quad with its four edges fading out over one device pixel: `src` in texels of
  // t0 (tw × th texels); t1 is read at `uv1`, which follows the first texture across the
  // quad and its fading ring.
  void SoftQuad(TCustomTexture *t0, TCustomTexture *t1, TPoint3 centre, TPoint3 ex, TPoint3 ey,
                const TFloatRect &src, float tw, float th, const TFloatRect &uv1,
                const std::array<uint32_t, 4> &colors, bool smooth, bool replaceInside = false);
  // Copies `src` (texel rectangle) of a render target onto `dest` (nullptr: the back
  // buffer) over `rect` of that target, through a shader with its constants.
  void Pass(TCustomTexture *dest, const TRect &rect, bool clear, TCustomTexture *src,
            const TFloatRect &srcRect, TCustomTexture *src2, const TFloatRect &srcRect2,
            TShader *shader);
  void RenderInto(TRenderTargetTexture *target, TDrawItem &item);
  void RestoreBackBuffer();
  TTileSet *TextureSet(TRenderImage &image, const TImageDrawParams &params, int level,
                       std::shared_ptr<const TPixelBuffer> &levelPixels);

  T3DScreen fScreen;
  TRenderTargetManager fFullPool, fHalfPool;
  std::unique_ptr<TTexturePools> fTextures;
  std::unique_ptr<TBoxAntialiaser> fAntialiaser;
  std::vector<std::unique_ptr<TShader>> fShaders;
  std::vector<std::unique_ptr<T3DYUV>> fYUVs;
  std::set<TTextureStore *> fStores;
  std::mutex fQueueLock; // guards fQueue only; never held around device work
  std::vector<std::pair<std::shared_ptr<TRenderImage>, int>> fQueue;
  TRenderTargetTexture *fSharpenTarget = nullptr;
  // What a kept target was rendered under; a change means rendering again.
  struct TKeptKey {
    TRect Area, Viewport, Clip;
    float ShiftX = 0, ShiftY = 0, LogicalW = 0, LogicalH = 0;
    int Variant = 0;
    bool operator==(const TKeptKey &) const = default;
  };
  struct TKept {
    TDrawItem *Item = nullptr;
    TRenderTargetTexture *Target = nullptr;
    TKeptKey Key;
    uint64_t Frame = 0;
  };
  std::vector<TKept> fKept;
  uint64_t fFrameNumber = 0;
  // Gives kept targets back: all of them, or those the present frame did not ask for.
  void ReleaseKept(bool all);
  bool fPassRunning = false;
  int fCenteredWidth = 0, fCenteredHeight = 0;
  TRect fArea;
  float fLogicalW = 1, fLogicalH = 1;
  TRect fDirty;
  TDrawDevice *fDevice = nullptr;
  std::vector<TVertex3D> fEffectVertices; // reused by DrawEffectTriangles
};

} // namespace kel
