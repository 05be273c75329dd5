/*
 * Performs separable resampling of one-byte-per-pixel bitmaps. Contributors turns a kernel, its
 * support and the scale into per-index lists of source indices and weights. Resample applies the
 * column lists to each source row, writing a 16-bit buffer of destination width by source height.
 * It then applies the row lists down that buffer into the destination, optionally through a
 * 4096-entry curve. ResampleFilters names the kernels with their supports.
 */
#include "image/resample.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/exceptions.h"

namespace kel {

namespace {

// The interval is half-open, so a sample exactly halfway between two pixels is counted once.
double BoxKernel(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }
double TriangleKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}
double HermiteKernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}
double BellKernel(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0.0;
}
double BSplineKernel(double x) {
  x = std::fabs(x);
  if (x < 1.0) return x * x * (x / 2.0) - x * x + 2.0 / 3.0;
  if (x < 2.0) {
    double t = 2.0 - x;
    return t * t * t / 6.0;
  }
  return 0.0;
}
// The limit at zero is 1; this branch avoids dividing zero by zero.
double Sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}
double Lanczos3Kernel(double x) {
  x = std::fabs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}
double MitchellKernel(double x) {
  x = std::fabs(x);
  const double x2 = x * x;
  if (x < 1.0) return (7.0 * x * x2 - 12.0 * x2 + 16.0 / 3.0) / 6.0;
  if (x < 2.0) return (-7.0 / 3.0 * x * x2 + 12.0 * x2 - 20.0 * x + 32.0 / 3.0) / 6.0;
  return 0.0;
}

struct TContributor {
  int32_t Index;
  float Weight;
};

// For every destination index, its source indices and weights.
std::vector<std::vector<TContributor>> Contributors(int32_t destSize, int32_t sourceSize, TResampleKernel kernel,
                                                    double scale, double support) {
  std::vector<std::vector<TContributor>> result(static_cast<size_t>(destSize));
  // Enlarging (scale ≥ 1) uses the kernel as is, while shrinking stretches it by 1/scale and
  // multiplies the weights by scale so they still sum to about 1. Example: Triangle, support 1,
  // scale 0.5 gives width 2 and factor 0.5; for i = 3 the centre is 6, and j = 5, 6, 7 get weights
  // 0.25, 0.5, 0.25.
  const double width = scale >= 1.0 ? support : support / scale;
  const double factor = scale >= 1.0 ? 1.0 : scale;
  for (int32_t i = 0; i < destSize; ++i) {
    const double centre = i / scale;
    const int64_t left = static_cast<int64_t>(std::floor(centre - width));
    const int64_t right = static_cast<int64_t>(std::ceil(centre + width));
    for (int64_t j = left; j <= right; ++j) {
      const float w = static_cast<float>(kernel((centre - static_cast<double>(j)) * factor) * factor);
      if (w == 0.0f) continue;
      // Indices outside the source are mirrored at its edges: -2 becomes 2, and with sourceSize
      // 10, j = 10 becomes 9 and j = 11 becomes 8.
      int64_t n = j;
      if (n < 0) n = -n;
      else if (n >= sourceSize) n = 2 * int64_t{sourceSize} - 1 - n;
      // A wide kernel on a small source mirrors past the other edge: keep it inside.
      n = std::clamp<int64_t>(n, 0, sourceSize - 1);
      result[static_cast<size_t>(i)].push_back({static_cast<int32_t>(n), w});
    }
  }
  return result;
}

} // namespace

const std::vector<TResampleFilter> &ResampleFilters() {
  static const std::vector<TResampleFilter> filters = {
      {"Box", 0.5, BoxKernel},           {"Triangle", 1.0, TriangleKernel}, {"Hermite", 1.0, HermiteKernel},
      {"Bell", 1.5, BellKernel},         {"B-Spline", 2.0, BSplineKernel},  {"Lanczos3", 3.0, Lanczos3Kernel},
      {"Mitchell", 2.0, MitchellKernel},
  };
  return filters;
}

const TResampleFilter *FindResampleFilter(std::string_view name) {
  for (const TResampleFilter &f : ResampleFilters())
    if (name == f.Name) return &f;
  return nullptr;
}

void Resample(const TSysBitmap &source, TSysBitmap &dest, TResampleKernel kernel,
              const std::vector<uint8_t> &curve, double scale, double support,
              const std::function<bool()> &keepGoing) {
  KEL_ASSERT(source.BytesPerPixel() == 1 && dest.BytesPerPixel() == 1 && kernel != nullptr);
  KEL_ASSERT(curve.empty() || curve.size() == 4096);
  KEL_ASSERT(scale > 0.0 && std::isfinite(scale));
  // A width or height of one or zero pixels throws; an empty destination does nothing.
  if (source.Width() <= 1 || source.Height() <= 1) throw EResampleError("Source bitmap too small");
  const int32_t sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
  if (dw <= 0 || dh <= 0) return;
  // The single-precision constants the output depends on, bit for bit.
  const float toWord = std::bit_cast<float>(0x43807AFBu);   // 256.96078
  const float toByte = std::bit_cast<float>(0x3B7F00FFu);   // 0.0038910506

  const auto columns = Contributors(dw, sw, kernel, scale, support);
  // Holds dw values per source row, because the horizontal pass changes only the width; the
  // vertical pass then reads these rows by the row contributors' indices.
  std::vector<uint16_t> temp(static_cast<size_t>(dw) * static_cast<size_t>(sh));
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t *row = source.ScanLine(y);
    uint16_t *out = temp.data() + static_cast<size_t>(y) * dw;
    for (int32_t x = 0; x < dw; ++x) {
      float sum = 0.0f;
      for (const TContributor &c : columns[static_cast<size_t>(x)]) sum += c.Weight * row[c.Index];
      sum = std::clamp(sum, 0.0f, 255.0f);
      out[x] = static_cast<uint16_t>(std::lrint(sum * toWord));
    }
    // Stopping returns at once, which leaves dest untouched during this pass and partly written
    // during the next.
    if (keepGoing && !keepGoing()) return;
  }

  const auto rows = Contributors(dh, sh, kernel, scale, support);
  std::vector<float> sums(static_cast<size_t>(dw));
  for (int32_t y = 0; y < dh; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (const TContributor &c : rows[static_cast<size_t>(y)]) {
      const uint16_t *in = temp.data() + static_cast<size_t>(c.Index) * dw;
      for (int32_t x = 0; x < dw; ++x) sums[static_cast<size_t>(x)] += c.Weight * in[x];
    }
    uint8_t *out = dest.ScanLine(y);
    for (int32_t x = 0; x < dw; ++x) {
      const float sum = std::clamp(sums[static_cast<size_t>(x)], 0.0f, 65535.0f);
      // The curve index rounds sum × 4095 / 65535, so 0 maps to entry 0 and 65535 to entry 4095,
      // which is why a curve holds 4096 entries.
      if (curve.empty())
        out[x] = static_cast<uint8_t>(std::lrint(sum * toByte));
      else
        out[x] = curve[static_cast<size_t>(std::lrint(sum * 4095.0f / 65535.0f))];
    }
    if (keepGoing && !keepGoing()) return;
  }
}

} // namespace kel
