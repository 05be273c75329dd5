/*
 * Draws one picture of a show's first slide as the player shows it. The slide is drawn just after
 * its opening transition has ended, scaled so its longer side has a given length.
 */
#include "export/show_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "export/show_frame_renderer.h"
#include "image/bitmap.h"
#include "model/kel_source.h"

namespace kel {

double TShowThumbnail::Time(const TKelSource &model) {
  const TSlideInfo first = model.GetSlideInfo(0).info;
  // A negative effect time counts as none.
  const double opened = first.Start + std::max(0.0, first.EffectTime);
  // At End the next slide begins (and its own transition with it): stay one millisecond
  // before, but never before the slide's start.
  return std::max(first.Start, std::min(opened, first.End - 1));
}

// For example, a 1280 x 720 show with longestSide 320 gives scale 0.25 and a 320 x 180 picture.
// Each side is at least 1.
TGLSize TShowThumbnail::Size(TGLSize show, int longestSide) {
  const int side = std::clamp(longestSide, 1, kMaxSide);
  const int w = std::max(show.Width, 1), h = std::max(show.Height, 1);
  const double scale = double(side) / std::max(w, h);
  return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

std::unique_ptr<TBitmap> TShowThumbnail::Draw(TKelSource &model, int longestSide, std::string &error) {
  if (model.SlideCount <= 0) {
    error = "the show has no slides";
    return nullptr;
  }
  const TGLSize size = Size(TShowFrameRenderer::ShowSize(model), longestSide);
  auto renderer = TShowFrameRenderer::Create(model, size.Width, size.Height, error);
  if (!renderer) return nullptr;
  // With fresh set, Draw always draws, so its result needs no check and the frame does not depend
  // on any earlier one.
  renderer->Draw(Time(model), true);
  auto bitmap = renderer->ReadBitmap();
  if (!bitmap) error = "the picture could not be read back";
  return bitmap;
}

} // namespace kel
