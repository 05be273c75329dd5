/*
 * Works out where slides sit on the output. ShowAspect picks the show's width-to-height ratio from
 * the project's main section or from the sizes. ComputeSlideArea turns a ratio, a size mode and
 * percents, or a fixed design size, into the area's centre and size. SlideRect cuts that area to
 * the output's pixels.
 */
#include "model/slide_area.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {
int32_t Round(double v) {
  // NaN fails v == v and becomes 0. Other values are clamped into int32 range first, so the cast
  // cannot overflow.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0)));
}
} // namespace

double ShowAspect(const TIniSection *main, TIntSize design, TIntSize output) {
  int32_t minor = main ? main->ReadInteger(u"MinorVersion", 13) : 13;
  if (minor >= 13) {
    if (design.h <= 0) throw EZeroSizePresentation();
    return static_cast<double>(design.w) / design.h;
  }
  double aspect = output.h > 0 ? static_cast<double>(output.w) / output.h : 1.333333333;
  if (main && main->FindKey(u"opt_scr_ratio")) aspect = main->ReadFloat(u"opt_scr_ratio", aspect);
  return aspect;
}

TSlideArea ComputeSlideArea(TIntSize o, TSizeMode mode, float percentX, float percentY, double aspect, TIntSize d,
                            bool fixedSize) {
  TSlideArea a;
  a.centerX = o.w * 0.5f;
  a.centerY = o.h * 0.5f;
  if (fixedSize) {
    if (d.h <= 0 || o.h <= 0 || d.w <= 0) return a;
    // When the output is at least as wide as the design, the height limits. Output 1920x1080 with
    // design 1024x768: 1.78 >= 1.33, height = min(768, 1080) = 768, width = 768 * 1024 / 768 =
    // 1024.
    if (static_cast<double>(o.w) / o.h >= static_cast<double>(d.w) / d.h) {
      a.height = std::min(d.h, o.h);
      a.width = Round(a.height * static_cast<double>(d.w) / d.h);
    } else {
      a.width = std::min(d.w, o.w);
      a.height = Round(a.width * static_cast<double>(d.h) / d.w);
    }
    return a;
  }
  if (!(percentX > 0) || !(percentY > 0)) return a;
  // v is the whole size the percents are taken of: an 800x600 output at 50% gives 1600x1200.
  TIntSize v{Round(o.w / percentX * 100.0), Round(o.h / percentY * 100.0)};
  double w, h;
  if (mode == TSizeMode::Stretch) {
    w = v.w;
    h = v.h;
  } else {
    w = Round(v.h * aspect);
    h = v.h;
    if (w > 0 && h > 0) {
      // Fit shrinks the aspect box to lie inside v, and Cover grows it to cover v. With v
      // 1600x1200 and aspect 2, the box is 2400x1200. Fit gives c = min(0.67, 1) = 0.67, so
      // 1600x800. Cover gives c = 1 / min(1.5, 1) = 1, so it stays.
      double c = mode == TSizeMode::Fit ? std::min(v.w / w, v.h / h) : 1.0 / std::min(w / v.w, h / v.h);
      if (c != 1 && std::isfinite(c)) {
        w = Round(c * w);
        h = Round(c * h);
      }
    }
  }
  a.width = Round(w * percentX / 100.0);
  a.height = Round(h * percentY / 100.0);
  if (a.width % 2 != 0 && a.width < o.w) ++a.width;
  if (a.height % 2 != 0 && a.height < o.h) ++a.height;
  return a;
}

TIntRect SlideRect(const TSlideArea &area, TIntSize output) {
  int32_t left = Round(area.centerX - area.width / 2.0), top = Round(area.centerY - area.height / 2.0);
  TIntRect r{std::max(left, 0), std::max(top, 0), std::min(left + area.width, output.w),
             std::min(top + area.height, output.h)};
  return r.Empty() ? TIntRect{} : r;
}

} // namespace kel
