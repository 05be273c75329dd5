// Where the next-slide, previous-slide and go-to-slide actions move the playback position,
// computed on the show's time line. User-interface thread (any thread that owns the model).
#pragma once

#include <cstdint>

#include "core/utf.h"

namespace kel {

class TKelSource;

// The position action 3 goes to from position `a`: the start of the next slide's
// transition while playing, after it while paused (a slide without a transition: its
// start + 1 ms); on the last slide of a show that does not repeat, the show's end. The
// walk is bounded, so a time line of zero length gives an answer too.
int32_t NextSlideTime(const TKelSource &model, int32_t a, bool paused);
// The position action 2 goes to: the start (after its transition) of the slide before;
// one more slide back when that is less than 500 ms behind; 0 from the first two slides.
int32_t PrevSlideTime(const TKelSource &model, int32_t a);
// The first position whose slide identifier equals the name exactly; -1 when none does
// (an empty name names no slide).
int32_t SlideIndexByName(const TKelSource &model, UStringView name);

} // namespace kel
