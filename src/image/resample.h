// Filtered resampling of single-channel ("Y8"/"A8") bitmaps, used for soft shadows.
#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "image/sys_bitmap.h"

namespace kel {

using TResampleKernel = double (*)(double x);

struct TResampleFilter {
  const char *Name;
  double Support;
  TResampleKernel Kernel;
};

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"; nullptr else.
const TResampleFilter *FindResampleFilter(std::string_view name);
const std::vector<TResampleFilter> &ResampleFilters();

// "Source bitmap too small".
class EResampleError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Resamples source into dest (its whole size) with one scale (dest/source) for both axes:
// a horizontal pass into 16-bit values, then a vertical one. `curve` is empty or 4096
// bytes mapping the output. `keepGoing` is asked after each row of both passes.
void Resample(const TSysBitmap &source, TSysBitmap &dest, TResampleKernel kernel,
              const std::vector<uint8_t> &curve, double scale, double support,
              const std::function<bool()> &keepGoing = {});

} // namespace kel
