// Where the slides go on the output: the size of the slide area for an output size and a
// size mode, its rectangle, and the show's aspect ratio.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "text/ini_file.h"

namespace kel {

enum class TSizeMode : int32_t { Fit = 0, Cover = 1, Stretch = 2 };

struct TIntSize {
  int32_t w = 0, h = 0;
  bool operator==(const TIntSize &) const = default;
};

struct TIntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const TIntRect &) const = default;
};

// The error of a project whose design height is not positive.
class EZeroSizePresentation : public std::runtime_error {
public:
  EZeroSizePresentation() : std::runtime_error("ZeroSize of Presentation!") {}
};

// The show's width / height: from the design size (projects of minor version 13 and later),
// else from the output (1.333333333 without a height) or opt_scr_ratio when present.
double ShowAspect(const TIniSection *main, TIntSize designSize, TIntSize outputSize);

struct TSlideArea {
  float centerX = 0, centerY = 0;
  int32_t width = 0, height = 0;
};
// The slide area for an output: fitted inside (bars), covering (cropped) or stretched, in
// percent of the output, or the design size when it is fixed (reduced to fit, never
// enlarged). Odd sizes smaller than the output grow by one pixel.
TSlideArea ComputeSlideArea(TIntSize output, TSizeMode mode, float percentX, float percentY, double aspect,
                            TIntSize design, bool fixedSize);
// The area's rectangle on the output, cut to the output (empty when they do not meet).
TIntRect SlideRect(const TSlideArea &area, TIntSize output);

} // namespace kel
