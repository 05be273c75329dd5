/*
 * Decodes JPEG files with libjpeg, catching its errors with setjmp and longjmp around each phase.
 * LoadJpegStore reads all the rest of the stream and checks only the header. The store keeps those
 * bytes and decodes them again for each requested level. DecodeJpeg runs ReadHeader, which sets up
 * the decoder and scaling, and then DecodeRows, which fills the rows of a "R8G8B8" bitmap. Its
 * decoder state is plain data, cleaned up by Destroy on every path, because a longjmp would skip
 * destructors.
 */
#include "image/jpeg_loader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "core/log.h"

namespace kel {

namespace {

// ErrorExit casts libjpeg's err pointer back to this struct, which works because Manager is the
// first member.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  int Code = 0;
  char Message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default exit: it keeps the code and the text, then jumps to the setjmp of the
// phase running and does not return.
void ErrorExit(j_common_ptr info) {
  auto *e = reinterpret_cast<TJpegError *>(info->err);
  e->Code = info->err->msg_code;
  info->err->format_message(info, e->Message);
  std::longjmp(e->Jump, 1);
}

void OutputMessage(j_common_ptr) {} // warnings about damaged data are not worth a line each

// Cast back from info->progress in the same way, so Manager must stay first.
struct TJpegProgress {
  jpeg_progress_mgr Manager;
  const TProgressHook *Hook = nullptr;
};

// Reports the share of all passes done, e.g. 1 of 3 passes complete and 50 of 100 units into the
// next gives (1 + 0.5) / 3 = 0.5.
void ProgressMonitor(j_common_ptr info) {
  auto *p = reinterpret_cast<TJpegProgress *>(info->progress);
  // Skips an empty hook and zero limits, which would otherwise divide by zero.
  if (!p->Hook || !*p->Hook || p->Manager.pass_limit <= 0 || p->Manager.total_passes <= 0) return;
  const double done = (p->Manager.completed_passes +
                       static_cast<double>(p->Manager.pass_counter) / p->Manager.pass_limit) /
                      p->Manager.total_passes;
  (*p->Hook)(static_cast<float>(done));
}

// The decoder state: plain data only, so that a jump out of libjpeg skips no destructor.
struct TJpegDecoder {
  jpeg_decompress_struct Info;
  TJpegError Error;
  TJpegProgress Progress;
  // Tells Destroy whether jpeg_create_decompress ran.
  bool Created = false;
};

// Picks the output: grey is quantised to palette indices that DecodeRows maps back to grey, CMYK
// and YCCK come out as CMYK for DecodeRows to convert, and every other colour space is written
// straight as blue, green, red bytes.
void Configure(j_decompress_ptr info, int level) {
  info->scale_num = 1;
  // Scale 1 / 2^level, e.g. level 2 gives 1/4; libjpeg then scales during the IDCT.
  info->scale_denom = 1u << level;
  info->dct_method = JDCT_IFAST;
  info->do_fancy_upsampling = FALSE;
  info->do_block_smoothing = FALSE;
  if (info->jpeg_color_space == JCS_GRAYSCALE) {
    info->out_color_space = JCS_GRAYSCALE;
    info->quantize_colors = TRUE;
    info->desired_number_of_colors = 236;
    info->dither_mode = JDITHER_ORDERED;
  } else if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
    info->out_color_space = JCS_CMYK;
  } else {
    info->out_color_space = JCS_EXT_BGR;
  }
}

// Phase 1: header and output size. Returns false (with the error code set) on an error.
bool ReadHeader(TJpegDecoder &d, const uint8_t *data, size_t size, int level) {
  // The error manager is set up before create, since create itself can raise an error.
  d.Info.err = jpeg_std_error(&d.Error.Manager);
  d.Error.Manager.error_exit = ErrorExit;
  d.Error.Manager.output_message = OutputMessage;
  // Errors from create and header reading jump here.
  if (setjmp(d.Error.Jump)) return false;
  jpeg_create_decompress(&d.Info);
  d.Created = true;
  // Progressive files keep every coefficient in memory: bound that like a picture (beyond
  // it libjpeg stops with an error instead of allocating).
  d.Info.mem->max_memory_to_use = static_cast<long>(MaxPictureBytes());
  // libjpeg reads from the caller's buffer in place, so data must stay alive until Destroy.
  jpeg_mem_src(&d.Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.Info, TRUE);
  // A negative level only reads the header, as LoadJpegStore does to check a file.
  if (level >= 0) {
    Configure(&d.Info, level);
    jpeg_calc_output_dimensions(&d.Info);
  }
  return true;
}

// Phase 2: decode into rows. `scratch` holds one row of indices (grey) or CMYK pixels.
// Returns the number of rows written; *failed is set when libjpeg gave up.
JDIMENSION DecodeRows(TJpegDecoder &d, uint8_t *const *rows, uint8_t *scratch, bool *failed) {
  // volatile keeps the count stored before a longjmp readable in the setjmp branch.
  volatile JDIMENSION written = 0;
  *failed = false;
  // A jump here returns the rows already finished, and the caller blacks out the rest.
  if (setjmp(d.Error.Jump)) {
    *failed = true;
    return written;
  }
  jpeg_start_decompress(&d.Info);
  const JDIMENSION width = d.Info.output_width;
  const bool grey = d.Info.out_color_space == JCS_GRAYSCALE;
  const bool cmyk = d.Info.out_color_space == JCS_CMYK;
  while (d.Info.output_scanline < d.Info.output_height) {
    // Grey and CMYK lines go through scratch first, since they need expanding to 3 bytes per
    // pixel.
    if (grey || cmyk) {
      JSAMPROW line = scratch;
      if (jpeg_read_scanlines(&d.Info, &line, 1) != 1) break;
      uint8_t *out = rows[written];
      if (grey) {
        // Grey quantising has one component, so colormap[0] maps each index to its grey level.
        const JSAMPLE *map = d.Info.colormap ? d.Info.colormap[0] : nullptr;
        for (JDIMENSION x = 0; x < width; ++x) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = map ? map[scratch[x]] : scratch[x];
      } else {
        // Adobe writes CMYK inverted: each stored value is 255 − ink.
        for (JDIMENSION x = 0; x < width; ++x) {
          // With inverted storage, e.g. stored C 255, M 0, Y 255, K 255 gives red 255, green 0,
          // blue 255: full magenta ink.
          const unsigned k = scratch[x * 4 + 3];
          out[x * 3] = static_cast<uint8_t>(scratch[x * 4 + 2] * k / 255);
          out[x * 3 + 1] = static_cast<uint8_t>(scratch[x * 4 + 1] * k / 255);
          out[x * 3 + 2] = static_cast<uint8_t>(scratch[x * 4] * k / 255);
        }
      }
      written = written + 1;
    } else {
      // Colour output is written straight into the bitmap's rows, up to 16 per call.
      JSAMPROW batch[16];
      JDIMENSION n = 0;
      for (; n < 16 && written + n < d.Info.output_height; ++n) batch[n] = rows[written + n];
      JDIMENSION got = jpeg_read_scanlines(&d.Info, batch, n);
      // A call that returns no lines ends the loop, so it cannot spin.
      if (got == 0) break;
      written = written + got;
    }
  }
  // Also reached after an early break; an error raised here lands in the setjmp above, which
  // returns the rows counted so far.
  jpeg_finish_decompress(&d.Info);
  return written;
}

// Clears Created, so calling it twice is harmless.
void Destroy(TJpegDecoder &d) {
  if (d.Created) jpeg_destroy_decompress(&d.Info);
  d.Created = false;
}

std::string ErrorText(const TJpegDecoder &d) {
  char text[64];
  std::snprintf(text, sizeof text, "JPEG error #%d", d.Error.Code);
  return text;
}

} // namespace

std::unique_ptr<TDirectBitmap> DecodeJpeg(const uint8_t *data, size_t size, int level, const TProgressHook &progress) {
  auto d = std::make_unique<TJpegDecoder>();
  // Zeroes the plain struct, so Created is false and libjpeg's pointers are null before setup.
  std::memset(static_cast<void *>(d.get()), 0, sizeof(TJpegDecoder));
  if (!ReadHeader(*d, data, size, level)) {
    std::string text = ErrorText(*d);
    Destroy(*d);
    throw EJpegError(text);
  }
  // Installed after the header, so only decoding reports progress.
  d->Progress.Manager.progress_monitor = ProgressMonitor;
  d->Progress.Hook = &progress;
  d->Info.progress = &d->Progress.Manager;
  // Already scaled by the level in ReadHeader.
  const int64_t w = d->Info.output_width, h = d->Info.output_height;
  if (!PictureSizeAllowed(w, h, 4)) {
    Destroy(*d);
    // Code 0: the limit is ours, not a libjpeg error.
    throw EJpegError("JPEG error #0");
  }
  std::unique_ptr<TDirectBitmap> bitmap;
  std::vector<uint8_t *> rows;
  std::vector<uint8_t> scratch;
  // TJpegDecoder has no destructor, so on an allocation failure it is destroyed by hand before
  // rethrowing.
  try {
    bitmap = std::make_unique<TDirectBitmap>(static_cast<int32_t>(w), static_cast<int32_t>(h), pf::R8G8B8(), false);
    rows.resize(static_cast<size_t>(h));
    for (int64_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = bitmap->ScanLine(static_cast<int32_t>(y));
    // Four bytes per pixel covers both CMYK pixels and grey indices.
    scratch.resize(static_cast<size_t>(w) * 4);
  } catch (...) {
    Destroy(*d);
    throw;
  }
  bool failed = false;
  const JDIMENSION written = DecodeRows(*d, rows.data(), scratch.data(), &failed);
  // A partial picture is still returned: failed decoding only gets logged.
  if (failed) KelLog("JPEG decoding stopped: ", ErrorText(*d), " ", d->Error.Message);
  Destroy(*d);
  // Rows the decoder never reached stay black rather than undefined.
  for (int64_t y = written; y < h; ++y) std::memset(rows[static_cast<size_t>(y)], 0, static_cast<size_t>(w) * 3);
  // Reports completion even after a failure, so the progress display can finish.
  CallProgress(progress, 1.0f);
  return bitmap;
}

TJpegBitmapStore::TJpegBitmapStore(const UString &fileName, const TGetPostHook &getHook, std::vector<uint8_t> data,
                                   TSize size)
    // The levels hold blue, green, red bytes, so the declared format is "R8G8B8".
    : TSysBitmapStore(fileName, getHook, pf::R8G8B8(), size), fData(std::move(data)), fDecodedSize(size) {}

TProducedLevel TJpegBitmapStore::LoadLevel(int level) {
  // Only levels 0 to 3 can be decoded at a scale; others get an empty result here.
  if (level < 0 || level > 3) return {};
  std::unique_ptr<TDirectBitmap> bitmap;
  try {
    bitmap = DecodeJpeg(fData.data(), fData.size(), level, Progress());
  } catch (const EJpegError &e) {
    // Only EJpegError is caught; allocation failures still propagate.
    KelLog("JPEG level not decoded: ", e.Detail());
  }
  if (!bitmap) {
    // The header read before, so this is rare; show black of the level's size.
    TSize s = MipLevelSize(fDecodedSize, level);
    // At least 1×1, since MipLevelSize of a small picture can come out as 0.
    bitmap = std::make_unique<TDirectBitmap>(std::max(s.Width, 1), std::max(s.Height, 1), pf::R8G8B8());
  }
  return {new TSysDirectWrapper(std::move(bitmap)), level, true};
}

TRef<TBitmapStore> LoadJpegStore(TStream &stream, const UString &fileName, const TGetPostHook &getHook, int, int) {
  const int64_t start = stream.Position();
  const int64_t left = stream.Size() - start;
  // The upper bound caps the buffer allocated below.
  if (left < 4 || left > kMaxPictureBytes) return nullptr;
  std::vector<uint8_t> data(static_cast<size_t>(left));
  if (stream.Read(data.data(), left) != left) {
    stream.SetPosition(start);
    return nullptr;
  }
  auto d = std::make_unique<TJpegDecoder>();
  std::memset(static_cast<void *>(d.get()), 0, sizeof(TJpegDecoder));
  // Reads the header only, with level -1.
  const bool ok = ReadHeader(*d, data.data(), data.size(), -1);
  const int64_t w = d->Info.image_width, h = d->Info.image_height;
  if (!ok) KelLog("JPEG declined: ", ErrorText(*d));
  Destroy(*d);
  // Also declines a header that declares a zero side.
  if (!ok || w == 0 || h == 0 || !PictureSizeAllowed(w, h, 4)) {
    stream.SetPosition(start);
    return nullptr;
  }
  return MakeRef<TJpegBitmapStore>(fileName, getHook, std::move(data), TSize{static_cast<int32_t>(w), static_cast<int32_t>(h)});
}

} // namespace kel
