// The picture a file manager shows for a show: its first slide as it stands once its
// opening transition is over, drawn offscreen by the same renderer as `kelshow render`, at
// a size whose longest side is given.
//
// Runs on the calling thread (it makes its own offscreen GL context there). Show data never
// makes it throw; a show it cannot draw gives nullptr and the reason.
#pragma once

#include <memory>
#include <string>

#include "platform/gl_context.h"

namespace kel {

class TBitmap;
class TKelSource;

struct TShowThumbnail {
  static constexpr int kDefaultSide = 256;
  static constexpr int kMaxSide = 4096;

  // The show time of the picture: the end of the first slide's opening transition, held
  // inside the slide's own time (a slide that is all transition gives its last moment).
  static double Time(const TKelSource &model);
  // `show` scaled, proportions kept, so that its longer side is `longestSide` (1 to
  // kMaxSide); the shorter side is at least 1.
  static TGLSize Size(TGLSize show, int longestSide);
  // The picture, "R8G8B8"; nullptr with the reason in `error` for a show without slides
  // or when nothing can be drawn.
  static std::unique_ptr<TBitmap> Draw(TKelSource &model, int longestSide, std::string &error);
};

} // namespace kel
