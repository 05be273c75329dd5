/*
 * Decodes PNG pictures with libpng behind three plain calls and wraps the result in a bitmap
 * store. OpenImage copies the whole picture into memory through the stream callbacks, reads the
 * header with transformations that always yield 8-bit BGR or BGRA, and keeps the libpng state in a
 * handle stored in TImageData. ReadImage later allocates one zeroed pixel block with a row table
 * into it and decodes into it. CloseImage frees everything. LoadImageLibStore adapts a TStream to
 * the callbacks, and TImageLibStore calls Read once, on the first request for level 0, and Close
 * in its destructor.
 */
#include "image/image_lib.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "core/log.h"

namespace kel {

namespace {

// The library's state for one picture. Plain data so that libpng's long jumps skip no
// destructor; buffers are malloc'd.
struct TPngHandle {
  // The whole file, read at open; PngRead moves ReadPos through it and never past FileSize.
  uint8_t *File = nullptr;
  size_t FileSize = 0;
  size_t ReadPos = 0;
  uint8_t *Pixels = nullptr;
  uint8_t **Rows = nullptr;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  int Channels = 0;
};

// libpng's read callback, served from memory; png_error does not return but jumps to the setjmp of
// the phase running, ReadHeader or ReadPixels.
void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto *h = static_cast<TPngHandle *>(png_get_io_ptr(png));
  // Compared against the bytes left rather than ReadPos + count, so a huge count cannot wrap
  // around and pass the test.
  if (count > h->FileSize - h->ReadPos) png_error(png, "Read past the end");
  std::memcpy(out, h->File + h->ReadPos, count);
  h->ReadPos += count;
}

// Installed so libpng's warnings about damaged chunks print nothing.
void PngWarning(png_structp, png_const_charp) {}

// Takes handles built only in part, since every failure path in OpenImage ends here: Info may
// still be null and free ignores null buffers.
void FreeHandle(TPngHandle *h) {
  if (!h) return;
  if (h->Png) png_destroy_read_struct(&h->Png, h->Info ? &h->Info : nullptr, nullptr);
  std::free(h->Rows);
  std::free(h->Pixels);
  std::free(h->File);
  std::free(h);
}

// Header and transformations; false on an error.
bool ReadHeader(TPngHandle *h, png_uint_32 *width, png_uint_32 *height, int *channels) {
  // No error function is given, so libpng's default handler long-jumps to png_jmpbuf, which the
  // setjmp below and the one in ReadPixels catch.
  h->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
  if (!h->Png) return false;
  h->Info = png_create_info_struct(h->Png);
  if (!h->Info) return false;
  // Any libpng error from here to the end of the header lands here; the caller then frees the
  // handle.
  if (setjmp(png_jmpbuf(h->Png))) return false;
  png_set_read_fn(h->Png, h, PngRead);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A fuzzer's mutations almost never keep the chunk checksums right: without this they
  // stop at the first chunk and never reach the decoder.
  png_set_crc_action(h->Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(h->Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
  // Our own caps on the picture size come after the header; libpng's stop absurd values.
  png_set_user_limits(h->Png, static_cast<png_uint_32>(kMaxPictureSide), static_cast<png_uint_32>(kMaxPictureSide));
  // The transformations below need the colour type, so the header is read first.
  png_read_info(h->Png, h->Info);
  const int colorType = png_get_color_type(h->Png, h->Info);
  // Expands palette, grey below 8 bits and tRNS transparency to 8-bit samples with an alpha
  // channel, so after strip_16 and gray_to_rgb each pixel has 3 or 4 bytes.
  png_set_expand(h->Png);
  png_set_strip_16(h->Png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(h->Png);
  png_set_bgr(h->Png);
  // Lets png_read_image deliver whole rows even for interlaced files, gathering all passes itself.
  png_set_interlace_handling(h->Png);
  // Updates the info, so the channel count read below already counts the added alpha.
  png_read_update_info(h->Png, h->Info);
  *width = png_get_image_width(h->Png, h->Info);
  *height = png_get_image_height(h->Png, h->Info);
  *channels = png_get_channels(h->Png, h->Info);
  return true;
}

// Has its own setjmp, so an error while decoding keeps the rows already written.
bool ReadPixels(TPngHandle *h) {
  if (setjmp(png_jmpbuf(h->Png))) return false;
  png_read_image(h->Png, h->Rows);
  png_read_end(h->Png, nullptr);
  return true;
}

} // namespace

bool OpenImage(TImageData *data, const TImageStreamOps *ops) {
  const int64_t size = ops->Size(ops->Stream);
  // Anything shorter than 8 bytes cannot hold the PNG signature.
  if (size < 8 || size > kMaxPictureBytes) return false;
  // calloc leaves every pointer null, which FreeHandle relies on when setup stops early.
  auto *h = static_cast<TPngHandle *>(std::calloc(1, sizeof(TPngHandle)));
  if (!h) return false;
  h->File = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
  if (!h->File || ops->ReadAt(ops->Stream, h->File, size, 0) != size) {
    FreeHandle(h);
    return false;
  }
  h->FileSize = static_cast<size_t>(size);
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  // OpenImage only accepts 3- or 4-channel results within the picture-size limits, so BitsPerPixel
  // is always 24 or 32.
  if (!ReadHeader(h, &width, &height, &channels) || (channels != 3 && channels != 4) ||
      !PictureSizeAllowed(width, height, channels)) {
    FreeHandle(h);
    return false;
  }
  h->Channels = channels;
  data->Handle = h;
  data->BitsPerPixel = channels * 8;
  data->Width = static_cast<int32_t>(width);
  data->Height = static_cast<int32_t>(height);
  data->Rows = nullptr;
  return true;
}

void ReadImage(TImageData *data) {
  auto *h = static_cast<TPngHandle *>(data->Handle);
  if (!h || h->Rows) return;
  const size_t stride = static_cast<size_t>(data->Width) * static_cast<size_t>(h->Channels);
  // Zeroed memory is why rows the decoder never reaches stay black, or transparent with alpha.
  h->Pixels = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(data->Height), stride));
  h->Rows = static_cast<uint8_t **>(std::calloc(static_cast<size_t>(data->Height), sizeof(uint8_t *)));
  if (!h->Pixels || !h->Rows) {
    std::free(h->Pixels);
    std::free(h->Rows);
    h->Pixels = nullptr;
    h->Rows = nullptr;
    return;
  }
  // Every row pointer points into the single Pixels block, row y at y × stride.
  for (int32_t y = 0; y < data->Height; ++y) h->Rows[y] = h->Pixels + static_cast<size_t>(y) * stride;
  // Damaged data leaves the rows not reached black (transparent with alpha).
  if (!ReadPixels(h)) KelLog("PNG decoding stopped early");
  // Rows is set even when decoding stopped early; it stays null only when allocation failed.
  data->Rows = h->Rows;
}

void CloseImage(TImageData *data) {
  FreeHandle(static_cast<TPngHandle *>(data->Handle));
  data->Handle = nullptr;
  data->Rows = nullptr;
}

TImageLib::TImageLib() : Open(&OpenImage), Read(&ReadImage), Close(&CloseImage) {}

namespace {

// Offsets every callback position by Start, so the library sees the picture as starting at 0.
struct TOpsStream {
  TStream *Stream;
  int64_t Start;
};

int64_t OpsSize(void *s) {
  auto *o = static_cast<TOpsStream *>(s);
  return o->Stream->Size() - o->Start;
}
void OpsSetSize(void *s, int64_t size) {
  auto *o = static_cast<TOpsStream *>(s);
  o->Stream->SetSize(o->Start + size);
}
// An exception from the stream becomes a count of 0, which OpenImage treats as a short read and
// declines.
int64_t OpsReadAt(void *s, void *buffer, int64_t count, int64_t position) {
  auto *o = static_cast<TOpsStream *>(s);
  try {
    o->Stream->SetPosition(o->Start + position);
    return o->Stream->Read(buffer, count);
  } catch (...) {
    return 0;
  }
}
int64_t OpsWriteAt(void *s, const void *buffer, int64_t count, int64_t position) {
  auto *o = static_cast<TOpsStream *>(s);
  try {
    o->Stream->SetPosition(o->Start + position);
    return o->Stream->Write(buffer, count);
  } catch (...) {
    return 0;
  }
}

// One library instance, made on the first load; each store keeps a reference to it.
TRef<TImageLib> SharedLib() {
  static TRef<TImageLib> lib = MakeRef<TImageLib>();
  return lib;
}

} // namespace

TImageLibStore::TImageLibStore(const UString &fileName, const TGetPostHook &getHook, TRef<TImageLib> lib,
                               const TImageData &data)
    : TSysBitmapStore(fileName, getHook, data.BitsPerPixel == 32 ? pf::A8R8G8B8() : pf::R8G8B8(),
                      {data.Width, data.Height}),
      fLib(std::move(lib)), fData(data) {}

// Frees the handle, together with the pixel block that Rows points into.
TImageLibStore::~TImageLibStore() { fLib->Close(&fData); }

TProducedLevel TImageLibStore::LoadLevel(int level) {
  if (level != 0) return {};
  // fRead stops a second Read; ReadImage would also return early once Rows exist.
  if (!fRead) {
    fLib->Read(&fData);
    fRead = true;
  }
  const TCommonPixelFormat *format = fData.BitsPerPixel == 32 ? pf::A8R8G8B8() : pf::R8G8B8();
  if (!fData.Rows) {
    // The library could not allocate its rows: show black rather than nothing.
    auto black = CreateSysBitmap(fData.Width, fData.Height, format);
    return {black.release(), 0, true};
  }
  TScanLines rows(fData.Rows, fData.Rows + fData.Height);
  return {new TSysBitmap(fData.Width, fData.Height, format, std::move(rows)), 0, true};
}

TRef<TBitmapStore> LoadImageLibStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook, int, int) {
  const int64_t start = stream.Position();
  TRef<TImageLib> lib = SharedLib();
  TOpsStream source{&stream, start};
  TImageStreamOps ops{&source, OpsSize, OpsSetSize, OpsReadAt, OpsWriteAt};
  TImageData data;
  const bool opened = lib->Open(&data, &ops);
  // Only 24- and 32-bit results have a pixel format chosen for them below.
  if (!opened || (data.BitsPerPixel != 24 && data.BitsPerPixel != 32)) {
    if (opened) lib->Close(&data);
    // Rewinds so the next registered loader reads from the picture's start.
    stream.SetPosition(start);
    return nullptr;
  }
  return MakeRef<TImageLibStore>(fileName, getHook, lib, data);
}

} // namespace kel
