/*
 * Encodes a bitmap as an 8-bit RGBA PNG in memory. Each row is fetched with GetPixels and
 * converted to A8B8G8R8, which puts red, green, blue and alpha bytes in memory order, into one
 * contiguous buffer. The row pointers are then handed to libpng, whose output is appended to a
 * byte vector through a custom write callback. WritePngFile stores those bytes in a file.
 */
#include "image/png_writer.h"

#include <csetjmp>

#include <png.h>

#include "core/stream.h"

namespace kel {

namespace {

// This is the libpng write callback: the io pointer set by png_set_write_fn is the output vector,
// and each chunk is appended to it.
void Append(png_structp png, png_bytep data, png_size_t size) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void Flush(png_structp) {}

// Plain data across the jump: rows are prepared by the caller.
bool Encode(png_structp png, png_infop info, std::vector<uint8_t> *out, png_bytepp rows, int w, int h) {
  // libpng reports errors by longjmp back to this point, after which the function returns false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

} // namespace

bool EncodePng(const TBitmap &bitmap, std::vector<uint8_t> &out) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0) return false;
  const TPixelConverter *conv = FindConverter(pf::A8B8G8R8(), bitmap.PixelFormat());
  std::vector<uint8_t> source(static_cast<size_t>(w) * bitmap.BytesPerPixel());
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    bitmap.GetPixels(source.data(), static_cast<int64_t>(source.size()), w, y, 0, 0);
    rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * w * 4;
    conv->Convert(rows[static_cast<size_t>(y)], source.data(), w);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  out.clear();
  const bool ok = info && Encode(png, info, &out, rows.data(), w, h);
  // Frees both structures; info is passed as null when its creation failed.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok;
}

bool WritePngFile(const TBitmap &bitmap, const std::string &path) {
  std::vector<uint8_t> bytes;
  return EncodePng(bitmap, bytes) && WriteFileBytes(path, bytes.data(), bytes.size());
}

} // namespace kel
