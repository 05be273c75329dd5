// Picture files written by the tests themselves: BMP, GIF and packed pictures byte by
// byte, JPEG and PNG through libjpeg and libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/bitmap.h"

namespace kel::test {

using TBytes = std::vector<uint8_t>;

void PutU16(TBytes &b, unsigned v);
void PutU32(TBytes &b, uint32_t v);

struct TBmpLayout {
  int32_t Width = 0;
  int32_t Height = 0; // negative: top-down
  int Bits = 24;
  uint32_t Compression = 0;
  uint32_t HeaderSize = 40;
  std::vector<uint32_t> Palette;  // 0x00RRGGBB per entry
  uint32_t ColorsUsed = 0;
  std::vector<uint32_t> Masks;    // red, green, blue (16-bit bit fields)
  TBytes Pixels;                  // the pixel data exactly as stored (rows padded)
};
TBytes MakeBmp(const TBmpLayout &layout);
// Pads rows of `rowBytes` to 4-byte strides.
TBytes PadRows(const TBytes &rows, size_t rowBytes, int32_t height);

struct TGifFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Indices; // Width × Height, row order (interlaced on write if asked)
  bool Interlaced = false;
  bool Control = false;         // write a graphic-control block
  int Disposal = 0;
  int DelayCs = 0;
  int Transparent = -1;
  std::vector<uint32_t> LocalPalette; // 0x00RRGGBB
};
struct TGifLayout {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Palette; // global, 0x00RRGGBB; size a power of two ≥ 2
  int Background = 0;
  bool Netscape = false;
  int LoopCount = 0;
  std::vector<TGifFrame> Frames;
  bool Trailer = true;
};
TBytes MakeGif(const TGifLayout &layout);
// LZW data (minimum code size byte and sub-blocks) for the indices.
TBytes GifImageData(const std::vector<uint8_t> &indices, int minCodeSize);

TBytes RawDeflate(const TBytes &data);
// "BRGF", the fields, then the raw-deflated payload.
TBytes MakeGfx(const std::vector<std::pair<std::string, std::string>> &fields, const TBytes &payload);

// Colour pixels as R, G, B bytes per pixel (row order); grey as one byte per pixel;
// four bytes per pixel write CMYK as stored by Adobe (255 − ink).
TBytes EncodeJpeg(int width, int height, const TBytes &pixels, bool grey, int quality = 95, bool progressive = false);
// RGBA bytes per pixel (straight alpha); alpha false writes RGB.
TBytes EncodePngRGBA(int width, int height, const TBytes &rgba, bool alpha);

// The pixel at (x, y) as a 32-bit colour: B, G, R, A bytes (A 255 for 3-byte formats).
uint32_t PixelAt(const TBitmap &bitmap, int32_t x, int32_t y);

} // namespace kel::test
