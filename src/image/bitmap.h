// Bitmaps: a rectangle of pixels in a named pixel format.
//
// TBitmap is the abstract picture; TDirectBitmap owns its pixels. Row-pointer bitmaps
// (TSysBitmap and its views) live in sys_bitmap.h. Bitmaps are used by one thread at a
// time; bounds and preconditions fail with EAssertion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/pixel_format.h"

namespace kel {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TSize &, const TSize &) = default;
};

// Right and Bottom are exclusive.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect &, const TRect &) = default;
};

// The largest picture any bitmap of the player may hold: each side at most kMaxPictureSide
// pixels and at most MaxPictureBytes() bytes of pixels (kMaxPictureBytes unless lowered,
// as fuzzers do). Sizes from files are checked against it before anything is allocated;
// compressed input is also refused beyond kMaxPictureBytes.
inline constexpr int64_t kMaxPictureSide = 1 << 20;
inline constexpr int64_t kMaxPictureBytes = int64_t{1} << 30;
int64_t MaxPictureBytes();
void SetMaxPictureBytes(int64_t bytes);
bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);

// Progress of long operations: a fraction 0..1; returns false to stop. Empty means go on.
using TProgressHook = std::function<bool(float fraction)>;
inline bool CallProgress(const TProgressHook &hook, float fraction) {
  return !hook || hook(fraction);
}

// The bitmap classes, for the factory and for "is it of this class or derived" tests.
enum class TBitmapClass {
  None,             // no class requested
  Bitmap,           // TBitmap
  DirectBitmap,     // TDirectBitmap : TBitmap
  SysBitmap,        // TSysBitmap : TBitmap
  RefBitmap,        // TRefBitmap : TSysBitmap
  CropBitmap,       // TCropBitmap : TRefBitmap
  SysDirectWrapper, // TSysDirectWrapper : TSysBitmap
};
// True when `actual` is `wanted` or derives from it (None is wanted by every class).
bool InheritsFrom(TBitmapClass actual, TBitmapClass wanted);
const char *BitmapClassName(TBitmapClass c);

class TBitmap {
public:
  TBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format)
      : fWidth(width), fHeight(height), fPixelFormat(format) {}
  virtual ~TBitmap() = default;
  TBitmap(const TBitmap &) = delete;
  TBitmap &operator=(const TBitmap &) = delete;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  TSize Size() const { return {fWidth, fHeight}; }
  const TCommonPixelFormat *PixelFormat() const { return fPixelFormat; }
  int32_t BytesPerPixel() const { return fPixelFormat->BytesPerPixel(); }

  const TProgressHook &Progress() const { return fProgress; }
  void SetProgress(TProgressHook hook) { fProgress = std::move(hook); }

  virtual TBitmapClass BitmapClass() const = 0;
  std::string ClassName() const { return BitmapClassName(BitmapClass()); }

  // A new bitmap of the same class, format and pixels, made through the factory.
  virtual std::unique_ptr<TBitmap> Clone() const;
  // Copies up to `count` pixels of row y from column x into buffer + offset (bytes);
  // count is clipped to Width − x. Returns the bytes copied.
  virtual int64_t GetPixels(void *buffer, int64_t bufferLength, int64_t count, int32_t y,
                            int32_t x, int64_t offset) const = 0;
  // Typed forms for 1-, 2-, 3- and 4-byte formats; offset and length count elements.
  virtual void GetPixels8(uint8_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                          int32_t x, int64_t offset) const;
  virtual void GetPixels16(uint16_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                           int32_t x, int64_t offset) const;
  virtual void GetPixels24(uint8_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                           int32_t x, int64_t offset) const;
  virtual void GetPixels32(uint32_t *buffer, int64_t bufferLength, int64_t count, int32_t y,
                           int32_t x, int64_t offset) const;
  // Copies the source rectangle at sourcePos (same size as dest) into dest, both clipped.
  virtual void Draw(const TRect &dest, const TBitmap &source, TPoint sourcePos) = 0;
  // Fills a rectangle with an "A8R8G8B8" colour.
  virtual void FillRect(const TRect &rect, uint32_t color) = 0;

  // The address of pixel x of row y, or nullptr for classes without addressable rows.
  virtual uint8_t *ScanLine(int32_t y) const = 0;

protected:
  void CheckTyped(const char *name, int bytes, int64_t bufferLength, int64_t count, int32_t y,
                  int32_t x, int64_t offset) const;

  int32_t fWidth;
  int32_t fHeight;
  const TCommonPixelFormat *fPixelFormat;
  TProgressHook fProgress;
};

// Owns its pixels: Height rows of Width × bytes-per-pixel bytes, zero-filled unless the
// creator is about to write every byte itself (a decoder).
class TDirectBitmap : public TBitmap {
public:
  TDirectBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format, bool zeroFill = true);

  TBitmapClass BitmapClass() const override { return TBitmapClass::DirectBitmap; }
  int64_t GetPixels(void *buffer, int64_t bufferLength, int64_t count, int32_t y, int32_t x,
                    int64_t offset) const override;
  void Draw(const TRect &dest, const TBitmap &source, TPoint sourcePos) override;
  void FillRect(const TRect &rect, uint32_t color) override;
  uint8_t *ScanLine(int32_t y) const override {
    return fPixels.get() + static_cast<size_t>(y) * fStride;
  }
  // The address of pixel x in row y.
  uint8_t *RowAddress(int32_t x, int32_t y) const { return ScanLine(y) + static_cast<size_t>(x) * BytesPerPixel(); }

private:
  struct TFree {
    void operator()(uint8_t *p) const;
  };
  size_t fStride;
  std::unique_ptr<uint8_t[], TFree> fPixels;
};

// Clips a destination rectangle and a same-sized source rectangle at sourcePos against
// both bitmaps; moves both origins together. Returns false when nothing is left.
bool ClipDraw(TRect &dest, TPoint &sourcePos, TSize destSize, TSize sourceSize);

// The bitmap factory: creates a bitmap of a class (None: the default class) and fills it
// from `source` when one is given. Returns nullptr for a class it cannot make.
using TBitmapFactory = std::function<std::unique_ptr<TBitmap>(
    int32_t width, int32_t height, const TCommonPixelFormat *format, const TProgressHook &progress,
    const TBitmap *source, TBitmapClass wanted)>;
std::unique_ptr<TBitmap> CreateBitmap(int32_t width, int32_t height, const TCommonPixelFormat *format,
                                      const TProgressHook &progress = {}, const TBitmap *source = nullptr,
                                      TBitmapClass wanted = TBitmapClass::None);
// Replaces the factory; returns the previous one.
TBitmapFactory SetBitmapFactory(TBitmapFactory factory);

// ---- Colours: 32-bit values, byte 0 (blue) lowest, alpha highest ----
inline uint32_t ColorRGB(uint8_t r, uint8_t g, uint8_t b) { return b | (g << 8) | (uint32_t{r} << 16); }
inline uint32_t ColorRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return ColorRGB(r, g, b) | (uint32_t{a} << 24);
}
inline uint32_t ColorSetAlpha(uint32_t c, uint8_t a) { return (c & 0x00FFFFFFu) | (uint32_t{a} << 24); }
inline uint32_t ColorNoAlpha(uint32_t c) { return c & 0x00FFFFFFu; }
inline uint32_t ColorSwapRB(uint32_t c) {
  return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}
inline void ColorSplit(uint32_t c, uint8_t &b0, uint8_t &b1, uint8_t &b2) {
  b0 = c & 0xFF;
  b1 = (c >> 8) & 0xFF;
  b2 = (c >> 16) & 0xFF;
}
uint32_t ColorMean(uint32_t a, uint32_t b);
// a + (t × (b − a)) / 256 per channel, t in 256ths, division towards zero.
uint32_t ColorLerp(uint32_t a, uint32_t b, int32_t t);
inline bool ColorSameRGB(uint32_t a, uint32_t b) { return ColorNoAlpha(a) == ColorNoAlpha(b); }
// Equal; with transparentEqual two colours of alpha 0 are equal whatever their colour.
bool ColorSame(uint32_t a, uint32_t b, bool transparentEqual);
// Straight-alpha blend-over of s onto d (inline: the blending loops call it per pixel).
inline uint32_t BlendOver(uint32_t d, uint32_t s) {
  const uint32_t sa = s >> 24, da = d >> 24;
  if (sa == 0) return d;
  if (sa == 255 || da == 0) return s;
  uint32_t r = 0;
  if (da == 255) {
    for (int i = 0; i < 24; i += 8) {
      int32_t c = (d >> i) & 0xFF, sc = (s >> i) & 0xFF;
      int32_t v = c + ((static_cast<int32_t>(sa) * (sc - c)) >> 8);
      r |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << i;
    }
    return r | 0xFF000000u;
  }
  const int64_t f = sa + da - ((da * sa) >> 8);
  const int64_t g = 65536 / f;
  for (int i = 0; i < 24; i += 8) {
    int64_t c = (d >> i) & 0xFF, sc = (s >> i) & 0xFF;
    int64_t v = (g * (da * c + sa * (sc - (da * c) / 256))) >> 16;
    r |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << i;
  }
  return r | (static_cast<uint32_t>(f >= 256 ? 255 : f) << 24);
}

} // namespace kel
