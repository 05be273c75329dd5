/*
 * Writes any bitmap into memory as an uncompressed 24-bit Windows bitmap. A 14-byte file header
 * and a 40-byte info header go first, little-endian. The rows follow bottom row first: each is
 * fetched, converted to A8R8G8B8, cut to three bytes per pixel and zero-padded to a four-byte
 * boundary.
 */
#include "image/bmp_writer.h"

#include "image/pixel_format.h"

namespace kel {

namespace {

void Put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

} // namespace

bool EncodeBmp(const TBitmap &bitmap, std::vector<uint8_t> &out) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  // The 32767 cap keeps the sizes within uint32_t: 32767 pixels give 98304-byte rows, and 98304 *
  // 32767 is about 3.2e9, below 2^32.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  const TPixelConverter *conv = FindConverter(pf::A8R8G8B8(), bitmap.PixelFormat());
  if (!conv) return false;
  // Rounds 3 * w up to a multiple of four: width 5 gives 15 bytes, stored as 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(h);
  out.clear();
  out.reserve(54 + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageBytes);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  Put32(out, static_cast<uint32_t>(h));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0); // no compression
  Put32(out, imageBytes);
  Put32(out, 2835); // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  std::vector<uint8_t> source(static_cast<size_t>(w) * bitmap.BytesPerPixel());
  std::vector<uint8_t> argb(static_cast<size_t>(w) * 4);
  for (int32_t y = h - 1; y >= 0; --y) {
    bitmap.GetPixels(source.data(), static_cast<int64_t>(source.size()), w, y, 0, 0);
    conv->Convert(argb.data(), source.data(), w);
    // The fourth byte of each converted pixel is left out, so no alpha reaches the file.
    for (int32_t x = 0; x < w; ++x) out.insert(out.end(), argb.begin() + x * 4, argb.begin() + x * 4 + 3);
    for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return true;
}

} // namespace kel
