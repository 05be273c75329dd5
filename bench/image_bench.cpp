// Picture benchmarks: JPEG decoding per mip level (the store against plain libjpeg with
// the same settings), the halving filter, filtered resampling and pixel conversion.
//
// The JPEG file is 6000 × 4000 (24 megapixels), made here; set KEL_BENCH_JPEG=path to
// also write it out (to compare with `djpeg -dct fast -nosmooth -scale 1/N`).
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "core/stream.h"
#include "image/jpeg_loader.h"
#include "image/resample.h"
#include "image/sys_bitmap_utils.h"

namespace kel {
namespace {

// Every source picture here is 6000 × 4000, so one full frame is 24 megapixels; the MP counters
// below are derived from these two values.
constexpr int kW = 6000, kH = 4000;

// Smooth shapes plus a little noise: close to a photograph's entropy.
std::vector<uint8_t> PhotoLike(int w, int h, int channels) {
  // Row-major with the channels interleaved: byte (y × w + x) × channels + c holds channel c of
  // pixel (x, y).
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // One linear congruential step per byte, carried across every pixel and channel from the
        // same start value, so each call with the same sizes yields the same bytes.
        seed = seed * 1664525 + 1013904223;
        // A ramp per channel, plus 60 on alternate 300 × 200 tiles, wrapped at 256, plus 0 to 7 of
        // noise from the top three seed bits; at x = 300, y = 0, c = 0 the sum is 12 + 0 + 60 plus
        // the noise. Up to 262 is possible, hence the clamp on the next line.
        int v = (x * (c + 1) / 25 + y / (c + 7) + ((x / 300 + y / 200) % 2) * 60) % 256 + static_cast<int>(seed >> 29);
        p[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(std::min(v, 255));
      }
  return p;
}

// The error manager must stay the first member: libjpeg hands back a pointer to it, and Fail casts
// that pointer to the whole struct to reach Jump.
struct TFail {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};
// Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp in
// Compress or PlainDecode.
void Fail(j_common_ptr info) { std::longjmp(reinterpret_cast<TFail *>(info->err)->Jump, 1); }

bool Compress(jpeg_compress_struct *c, TFail *err, unsigned char **buf, unsigned long *size, const uint8_t *rgb) {
  c->err = jpeg_std_error(&err->Manager);
  err->Manager.error_exit = Fail;
  // Returns 0 when first called and 1 when Fail jumps here; the caller still destroys the struct
  // either way.
  if (setjmp(err->Jump)) return false;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, buf, size);
  c->image_width = kW;
  c->image_height = kH;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, 90, TRUE);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    // Row pointer for the next scanline, kW × 3 bytes apart; the const_cast only fits JSAMPROW's
    // type, since compression reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + c->next_scanline * size_t{kW} * 3);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

const std::vector<uint8_t> &TestJpeg() {
  // Built once on first use and shared by every benchmark; each benchmark fetches it before its
  // timed loop, so the encoding cost is never measured.
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> rgb = PhotoLike(kW, kH, 3);
    jpeg_compress_struct c{};
    TFail err{};
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    const bool ok = Compress(&c, &err, &buf, &size, rgb.data());
    jpeg_destroy_compress(&c);
    // After a failed compression the file is left empty rather than holding a partial result.
    std::vector<uint8_t> out(buf, buf + (ok ? size : 0));
    // jpeg_mem_dest allocated this buffer with malloc, so the caller frees it after copying.
    std::free(buf);
    if (const char *path = std::getenv("KEL_BENCH_JPEG")) WriteFileBytes(path, out.data(), out.size());
    return out;
  }();
  return file;
}

// Plain libjpeg with the loader's settings, into one reused buffer: what a decoder costs
// without any store around it.
bool PlainDecode(jpeg_decompress_struct *d, TFail *err, const std::vector<uint8_t> &file, int level,
                 std::vector<uint8_t> *out) {
  d->err = jpeg_std_error(&err->Manager);
  err->Manager.error_exit = Fail;
  if (setjmp(err->Jump)) return false;
  jpeg_create_decompress(d);
  jpeg_mem_src(d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(d, TRUE);
  d->scale_num = 1;
  // DCT scaling by 1/2^level: levels 0 to 3 give 1, 1/2, 1/4 and 1/8, so level 2 decodes 6000 ×
  // 4000 to 1500 × 1000.
  d->scale_denom = 1u << level;
  // Fast integer DCT without fancy upsampling or block smoothing, matching djpeg -dct fast
  // -nosmooth.
  d->dct_method = JDCT_IFAST;
  d->do_fancy_upsampling = FALSE;
  d->do_block_smoothing = FALSE;
  d->out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(d);
  // Three bytes per BGR pixel with no row padding.
  const size_t stride = size_t{d->output_width} * 3;
  // With an unchanged size, resize keeps the existing storage, so the reused buffer allocates only
  // on the first iteration.
  out->resize(stride * d->output_height);
  while (d->output_scanline < d->output_height) {
    JSAMPROW row = out->data() + stride * d->output_scanline;
    jpeg_read_scanlines(d, &row, 1);
  }
  jpeg_finish_decompress(d);
  return true;
}

void BM_JpegPlainLibjpeg(benchmark::State &state) {
  const auto &file = TestJpeg();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    TFail err{};
    if (!PlainDecode(&d, &err, file, static_cast<int>(state.range(0)), &out)) state.SkipWithError("decode failed");
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP"] = kW * double(kH) / 1e6;
}
BENCHMARK(BM_JpegPlainLibjpeg)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The same with a fresh output buffer each time, as any decoder that hands out its
// picture must have: the difference is the cost of first touching new memory.
void BM_JpegPlainFreshBuffer(benchmark::State &state) {
  const auto &file = TestJpeg();
  for (auto _ : state) {
    // Declared inside the loop so every decode writes into memory it has not touched before.
    std::vector<uint8_t> out;
    jpeg_decompress_struct d{};
    TFail err{};
    if (!PlainDecode(&d, &err, file, static_cast<int>(state.range(0)), &out)) state.SkipWithError("decode failed");
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JpegPlainFreshBuffer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The store as the player uses it: load (copies the file), then ask the level.
void BM_JpegStoreLevel(benchmark::State &state) {
  const auto &file = TestJpeg();
  for (auto _ : state) {
    TMemoryViewStream stream(file.data(), static_cast<int64_t>(file.size()));
    TRef<TBitmapStore> store = LoadJpegStore(stream, u"bench.jpg", {}, 0, 0);
    TBitmap *b = store->GetMipLevel(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_JpegStoreLevel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Copies one generated row into every row, which costs far less than generating the whole picture.
std::unique_ptr<TSysBitmap> Filled(int w, int h, const TCommonPixelFormat *f) {
  auto b = CreateSysBitmap(w, h, f);
  std::vector<uint8_t> p = PhotoLike(w, 1, f->BytesPerPixel());
  for (int y = 0; y < h; ++y) std::memcpy(b->ScanLine(y), p.data(), p.size());
  return b;
}

void BM_Halve(benchmark::State &state) {
  // Arg 4 selects 32-bit ARGB; any other value selects 24-bit RGB.
  const TCommonPixelFormat *f = state.range(0) == 4 ? pf::A8R8G8B8() : pf::R8G8B8();
  auto src = Filled(kW, kH, f);
  // Rounded up, so an odd source still gets a last half pixel; 6000 becomes 3000.
  auto dst = CreateSysBitmap((kW + 1) / 2, (kH + 1) / 2, f);
  for (auto _ : state) {
    HalveBitmap(*src, *dst);
    benchmark::ClobberMemory();
  }
  // An iteration-invariant rate is multiplied by the iteration count and divided by the time,
  // which turns the per-frame 24 MP into source megapixels per second.
  state.counters["src_MP/s"] = benchmark::Counter(kW * double(kH) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["src_GB/s"] =
      benchmark::Counter(kW * double(kH) * f->BytesPerPixel() / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Halve)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// What memory speed means here: read the source once, write a quarter of it.
void BM_MemoryReference(benchmark::State &state) {
  // 12 million 64-bit words make 96 MB, the size of the 6000 × 4000 ARGB source; dst is 24 MB, a
  // quarter of that.
  std::vector<uint64_t> src(size_t{kW} * kH / 2, 1);
  std::vector<uint8_t> dst(src.size() * 2);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t v : src) sum += v;
    // The fill byte depends on the sum, so the compiler cannot drop the read loop.
    std::memset(dst.data(), static_cast<int>(sum & 0xFF), dst.size());
    benchmark::ClobberMemory();
  }
  state.counters["src_GB/s"] = benchmark::Counter(double(src.size()) * 8 / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemoryReference)->Unit(benchmark::kMillisecond);

void BM_ResampleLanczos3(benchmark::State &state) {
  auto src = Filled(kW, kH, pf::Y8());
  auto dst = CreateSysBitmap(1920, 1080, pf::Y8());
  const TResampleFilter *f = FindResampleFilter("Lanczos3");
  for (auto _ : state) {
    // The scale passed is the horizontal ratio, 1920 / 6000 = 0.32.
    Resample(*src, *dst, f->Kernel, {}, 1920.0 / kW, f->Support);
    benchmark::ClobberMemory();
  }
  state.counters["src_MP/s"] = benchmark::Counter(kW * double(kH) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResampleLanczos3)->Unit(benchmark::kMillisecond);

void BM_ConvertRGBToARGB(benchmark::State &state) {
  // Only 400 rows, that is 2.4 megapixels per conversion.
  auto src = Filled(kW, 400, pf::R8G8B8());
  auto dst = CreateSysBitmap(kW, 400, pf::A8R8G8B8());
  for (auto _ : state) {
    // Drawing the 24-bit source onto the 32-bit destination performs the pixel conversion being
    // measured.
    dst->Draw({0, 0, kW, 400}, *src, {0, 0});
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(kW * 400.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertRGBToARGB)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kel

BENCHMARK_MAIN();
