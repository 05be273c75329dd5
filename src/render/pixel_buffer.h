// A plain block of "A8R8G8B8" pixels (bytes B, G, R, A; rows top first, no padding): what
// the rendering layer uploads from and reads back into. It stands in for the bitmap
// classes at this layer's edge so the device code does not depend on how pictures are
// stored; callers wrap their bitmaps' rows into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kel {

// "A8R8G8B8" rows where they already lie (a buffer, a mapped read-back): Stride bytes
// from one row to the next, top row first; the stride is negative when the rows lie
// bottom up. It owns nothing.
struct TPixelView {
  const uint8_t *Data = nullptr;
  std::ptrdiff_t Stride = 0;
  int Width = 0;
  int Height = 0;
  const uint8_t *Row(int y) const { return Data + static_cast<std::ptrdiff_t>(y) * Stride; }
};

// Is handed pixels that stay valid only during the call; false when it could not use them.
using TPixelVisitor = std::function<bool(const TPixelView &)>;

struct TPixelBuffer {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bytes;

  TPixelBuffer() = default;
  TPixelBuffer(int width, int height, uint32_t fill = 0) { Resize(width, height, fill); }
  void Resize(int width, int height, uint32_t fill = 0) {
    Width = width > 0 ? width : 0;
    Height = height > 0 ? height : 0;
    Bytes.assign(static_cast<size_t>(Width) * Height * 4, 0);
    if (fill)
      for (size_t i = 0; i < Bytes.size(); i += 4) SetAt(i, fill);
  }
  size_t Stride() const { return static_cast<size_t>(Width) * 4; }
  TPixelView View() const { return {Bytes.data(), static_cast<std::ptrdiff_t>(Stride()), Width, Height}; }
  // 0xAARRGGBB.
  uint32_t Pixel(int x, int y) const {
    const uint8_t *p = &Bytes[(static_cast<size_t>(y) * Width + x) * 4];
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  void SetPixel(int x, int y, uint32_t argb) { SetAt((static_cast<size_t>(y) * Width + x) * 4, argb); }
  const uint8_t *Row(int y) const { return Bytes.data() + static_cast<size_t>(y) * Stride(); }
  uint8_t *Row(int y) { return Bytes.data() + static_cast<size_t>(y) * Stride(); }

private:
  void SetAt(size_t i, uint32_t argb) {
    Bytes[i] = argb & 0xFF;
    Bytes[i + 1] = (argb >> 8) & 0xFF;
    Bytes[i + 2] = (argb >> 16) & 0xFF;
    Bytes[i + 3] = argb >> 24;
  }
};

// Colour helpers: a colour is 0xAARRGGBB (in memory B, G, R, A).
inline constexpr uint32_t MakeArgb(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (r << 16) | (g << 8) | b;
}
inline constexpr int ChannelA(uint32_t c) { return c >> 24; }
inline constexpr int ChannelR(uint32_t c) { return (c >> 16) & 0xFF; }
inline constexpr int ChannelG(uint32_t c) { return (c >> 8) & 0xFF; }
inline constexpr int ChannelB(uint32_t c) { return c & 0xFF; }

} // namespace kel
