/*
 * Builds encoded image files in memory as test input. BMP, GIF and the "BRGF" container are
 * written byte by byte with little-endian fields from PutU16 and PutU32, following the layouts
 * declared in the header. GIF image data goes through a real LZW encoder. JPEG and PNG go through
 * libjpeg and libpng, whose error jumps are caught by setjmp and turned into std::runtime_error
 * after the library state is freed. PixelAt reads a single pixel of any bitmap as a 32-bit word
 * for comparisons.
 */
#include "image_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace kel::test {

// Appends the low 16 bits of v, low byte first.
void PutU16(TBytes &b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(TBytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pads each row with zeros to a multiple of 4 bytes, as BMP rows need; rowBytes 9 gives a stride
// of 12 and 3 zero bytes per row. rows must hold height × rowBytes bytes.
TBytes PadRows(const TBytes &rows, size_t rowBytes, int32_t height) {
  size_t stride = (rowBytes + 3) / 4 * 4;
  TBytes out;
  for (int32_t y = 0; y < height; ++y) {
    out.insert(out.end(), rows.begin() + static_cast<long>(y * rowBytes), rows.begin() + static_cast<long>((y + 1) * rowBytes));
    out.resize(out.size() + (stride - rowBytes), 0);
  }
  return out;
}

TBytes MakeBmp(const TBmpLayout &s) {
  TBytes header;
  // These eleven fields make the 40-byte info header: size, width, height, one plane, bits,
  // compression, pixel byte count, two resolutions of 2835, colours used and 0 important colours.
  PutU32(header, s.HeaderSize);
  PutU32(header, static_cast<uint32_t>(s.Width));
  PutU32(header, static_cast<uint32_t>(s.Height));
  PutU16(header, 1);
  PutU16(header, static_cast<unsigned>(s.Bits));
  PutU32(header, s.Compression);
  PutU32(header, static_cast<uint32_t>(s.Pixels.size()));
  PutU32(header, 2835);
  PutU32(header, 2835);
  PutU32(header, s.ColorsUsed);
  PutU32(header, 0);
  TBytes masks;
  for (uint32_t m : s.Masks) PutU32(masks, m);
  // With a 40-byte header the masks stay a separate block after it; a longer header takes them
  // inline and is zero-padded up to HeaderSize.
  if (s.HeaderSize > 40) {
    // Longer headers carry the masks right after the first 40 bytes.
    header.insert(header.end(), masks.begin(), masks.end());
    masks.clear();
    header.resize(s.HeaderSize, 0);
  }
  TBytes palette;
  for (uint32_t c : s.Palette) PutU32(palette, c);
  TBytes file;
  // The pixel offset counts the 14-byte file header; a 40-byte header with three masks and no
  // palette gives 14 + 40 + 12 = 66.
  const uint32_t offset = static_cast<uint32_t>(14 + header.size() + masks.size() + palette.size());
  file.push_back('B');
  file.push_back('M');
  PutU32(file, static_cast<uint32_t>(offset + s.Pixels.size()));
  PutU32(file, 0);
  PutU32(file, offset);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), masks.begin(), masks.end());
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), s.Pixels.begin(), s.Pixels.end());
  return file;
}

// Returns the min-code-size byte, the LZW codes packed least-significant bit first into sub-blocks
// of at most 255 bytes, and a zero-length terminator block.
TBytes GifImageData(const std::vector<uint8_t> &indices, int minCodeSize) {
  // A real LZW encoder, so the decoder's table, code widening and resets are exercised.
  const int clear = 1 << minCodeSize;
  // The codes clear and clear + 1 (the end code) are reserved, so the first table entry is clear +
  // 2.
  int codeSize = minCodeSize + 1, next = clear + 2;
  TBytes packed;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += codeSize;
    while (count >= 8) {
      packed.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  std::unordered_map<uint32_t, int> table;
  put(clear);
  if (!indices.empty()) {
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      // Keys pair a prefix code (below 4096) with the next byte index, so each key is unique.
      const uint32_t key = static_cast<uint32_t>(prefix) * 256 + indices[i];
      auto it = table.find(key);
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      put(prefix);
      table[key] = next++;
      // The width grows once the newest code no longer fits: with min code size 8, assigning code
      // 512 makes next 513 > 512, so codes become 10 bits.
      if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
      // When the 12-bit table is full, a clear code is written at the current width and the table
      // and width start over.
      if (next == 4096) {
        put(clear);
        table.clear();
        codeSize = minCodeSize + 1;
        next = clear + 2;
      }
      prefix = indices[i];
    }
    // The pending prefix has not been written yet, so it is flushed before the end code.
    put(prefix);
  }
  put(clear + 1);
  // Leftover bits fewer than 8 go out as one final byte.
  if (count > 0) packed.push_back(static_cast<uint8_t>(bits));
  TBytes out{static_cast<uint8_t>(minCodeSize)};
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  return out;
}

namespace {
// Smallest exponent with 2 shl bits ≥ n; five colours give 2, a table of 8. The GIF size field
// stores this exponent.
int PaletteBits(size_t n) {
  int bits = 0;
  while ((size_t{2} << bits) < n) ++bits;
  return bits;
}
// Writes 2 shl bits entries as R, G, B bytes from 0xRRGGBB words, padding with black.
void PutPalette(TBytes &b, const std::vector<uint32_t> &palette, int bits) {
  for (size_t i = 0; i < (size_t{2} << bits); ++i) {
    uint32_t c = i < palette.size() ? palette[i] : 0;
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
}
} // namespace

TBytes MakeGif(const TGifLayout &s) {
  TBytes b{'G', 'I', 'F', '8', '9', 'a'};
  PutU16(b, static_cast<unsigned>(s.Width));
  PutU16(b, static_cast<unsigned>(s.Height));
  const int gbits = PaletteBits(s.Palette.size());
  // Global table flag 0x80 plus the size exponent; the byte after the background index is the
  // aspect ratio, 0.
  b.push_back(static_cast<uint8_t>((s.Palette.empty() ? 0 : 0x80) | gbits));
  b.push_back(static_cast<uint8_t>(s.Background));
  b.push_back(0);
  if (!s.Palette.empty()) PutPalette(b, s.Palette, gbits);
  // The NETSCAPE2.0 application block carries the loop count in a three-byte sub-block starting
  // with 1.
  if (s.Netscape) {
    b.insert(b.end(), {'!', 0xFF, 11});
    for (char c : std::string("NETSCAPE2.0")) b.push_back(static_cast<uint8_t>(c));
    b.insert(b.end(), {3, 1});
    PutU16(b, static_cast<unsigned>(s.LoopCount));
    b.push_back(0);
  }
  for (const TGifFrame &f : s.Frames) {
    if (f.Control) {
      b.insert(b.end(), {'!', 0xF9, 4});
      // Packed byte: disposal in bits 2–4 and the transparency flag in bit 0; a negative
      // Transparent means none, and its index byte is then written as 0.
      b.push_back(static_cast<uint8_t>((f.Disposal << 2) | (f.Transparent >= 0 ? 1 : 0)));
      PutU16(b, static_cast<unsigned>(f.DelayCs));
      b.push_back(static_cast<uint8_t>(f.Transparent >= 0 ? f.Transparent : 0));
      b.push_back(0);
    }
    b.push_back(',');
    PutU16(b, static_cast<unsigned>(f.Left));
    PutU16(b, static_cast<unsigned>(f.Top));
    PutU16(b, static_cast<unsigned>(f.Width));
    PutU16(b, static_cast<unsigned>(f.Height));
    const int lbits = PaletteBits(f.LocalPalette.size());
    // Bit 0x80 marks a local table, whose size exponent sits in the low bits; 0x40 marks
    // interlacing.
    b.push_back(static_cast<uint8_t>((f.LocalPalette.empty() ? 0 : 0x80 | lbits) | (f.Interlaced ? 0x40 : 0)));
    if (!f.LocalPalette.empty()) PutPalette(b, f.LocalPalette, lbits);
    std::vector<uint8_t> order = f.Indices;
    // f.Indices is row-major, so for interlacing the rows are re-emitted in GIF pass order: every
    // 8th from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
    if (f.Interlaced) {
      order.clear();
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.Height; y += step)
          order.insert(order.end(), f.Indices.begin() + y * f.Width, f.Indices.begin() + (y + 1) * f.Width);
    }
    TBytes data = GifImageData(order, 8);
    b.insert(b.end(), data.begin(), data.end());
  }
  // Leaving out the trailer lets tests build files that end early.
  if (s.Trailer) b.push_back(';');
  return b;
}

TBytes RawDeflate(const TBytes &data) {
  z_stream z{};
  // A window of −15 gives raw deflate, with no zlib header or checksum; level 6.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so one Z_FINISH call can write the whole stream.
  TBytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes the "BRGF" magic, a 16-bit field count, each key and value prefixed by its 16-bit length,
// then the payload as is.
TBytes MakeGfx(const std::vector<std::pair<std::string, std::string>> &fields, const TBytes &payload) {
  TBytes b{'B', 'R', 'G', 'F'};
  PutU16(b, static_cast<unsigned>(fields.size()));
  for (const auto &[k, v] : fields) {
    PutU16(b, static_cast<unsigned>(k.size()));
    b.insert(b.end(), k.begin(), k.end());
    PutU16(b, static_cast<unsigned>(v.size()));
    b.insert(b.end(), v.begin(), v.end());
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

namespace {
struct TJpegFail {
  // Manager must stay the first member: JpegFail casts the error-manager pointer libjpeg hands
  // back to the whole struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};
// Jumps back to the setjmp in CompressJpeg instead of letting libjpeg's default handler exit.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegFail *>(info->err)->Jump, 1); }

bool CompressJpeg(jpeg_compress_struct *c, TJpegFail *err, unsigned char **buffer, unsigned long *size, int width,
                  int height, const uint8_t *pixels, int channels, int quality, bool progressive) {
  c->err = jpeg_std_error(&err->Manager);
  err->Manager.error_exit = JpegFail;
  // A nonzero return means an error jumped here; the caller still destroys the compressor.
  if (setjmp(err->Jump)) return false;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, buffer, size);
  c->image_width = static_cast<JDIMENSION>(width);
  c->image_height = static_cast<JDIMENSION>(height);
  c->input_components = channels;
  // Four channels are sent as CMYK, one as greyscale, otherwise RGB.
  c->in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  if (progressive) jpeg_simple_progression(c);
  jpeg_start_compress(c, TRUE);
  const int stride = width * channels;
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + c->next_scanline * static_cast<size_t>(stride));
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}
} // namespace

TBytes EncodeJpeg(int width, int height, const TBytes &pixels, bool grey, int quality, bool progressive) {
  jpeg_compress_struct c{};
  TJpegFail err{};
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // The channel count comes from the data size: w × h × 4 bytes means CMYK whatever grey says, so
  // 2 × 2 with 16 bytes gives 4 channels.
  const int channels = pixels.size() == static_cast<size_t>(width) * height * 4 ? 4 : grey ? 1 : 3;
  const bool ok = CompressJpeg(&c, &err, &buffer, &size, width, height, pixels.data(), channels, quality, progressive);
  // Destruction and freeing the buffer allocated by jpeg_mem_dest happen on both paths, before any
  // throw.
  jpeg_destroy_compress(&c);
  TBytes out;
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) throw std::runtime_error("test JPEG encoding failed");
  return out;
}

namespace {
// libpng write callback: appends each chunk to the TBytes set as the io pointer.
void PngAppend(png_structp png, png_bytep data, png_size_t size) {
  auto *out = static_cast<TBytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
// The output is in memory, so flush has nothing to do.
void PngFlush(png_structp) {}
bool WritePng(png_structp png, png_infop info, TBytes *out, png_bytepp rows, int w, int h, bool alpha) {
  // libpng errors jump back here and return false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, PngAppend, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}
} // namespace

TBytes EncodePngRGBA(int width, int height, const TBytes &rgba, bool alpha) {
  const int channels = alpha ? 4 : 3;
  TBytes pixels;
  // The input always has 4 bytes per pixel; without alpha, the fourth byte of each pixel is
  // dropped.
  for (size_t i = 0; i < rgba.size(); i += 4) pixels.insert(pixels.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i + channels));
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  // Row pointers point into pixels, which must outlive the write.
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * width * channels;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TBytes out;
  const bool ok = WritePng(png, info, &out, rows.data(), width, height, alpha);
  // The structs are destroyed before any throw, so a failure frees them too.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("test PNG encoding failed");
  return out;
}

// Reads one pixel into a zeroed buffer, so bytes beyond the pixel's size stay 0; 3-byte pixels get
// 255 as their fourth byte to compare against ColorRGBA(..., 255). The bytes are copied into the
// word in host order.
uint32_t PixelAt(const TBitmap &bitmap, int32_t x, int32_t y) {
  uint8_t px[16] = {};
  bitmap.GetPixels(px, sizeof px, 1, y, x, 0);
  if (bitmap.BytesPerPixel() == 3) px[3] = 255;
  uint32_t v;
  std::memcpy(&v, px, 4);
  return v;
}

} // namespace kel::test
