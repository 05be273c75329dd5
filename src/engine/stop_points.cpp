/*
 * Finds the engine's next stop points on the time line. FindBarrier walks from the slide at t to
 * the first unfinished slide with an end action. FindRunAppPoint walks to the first slide whose
 * program is still due. Both write into TRepStopInfo and use its stored answer when t equals the
 * stored time, which moves past a stop already reached. When nothing is found, they store the
 * no-stop values.
 */
#include "engine/stop_points.h"

#include <algorithm>

#include "model/kel_source.h"

namespace kel {

void FindBarrier(TRepStopInfo &info, const TKelSource *model, bool actionsEnabled, double t) {
  int64_t limit = kNoStopPosition;
  double defaultTime = kNoStopTime;
  // A show that does not repeat stops the walk at its last slide, and the default time is its
  // total time.
  if (model && model->RepeatMode != TRepeatMode::Repeat) {
    limit = int64_t{model->SlideCount} - 1;
    defaultTime = model->TotalTime;
  }
  if (actionsEnabled && model && model->SlideCount > 0) {
    int64_t count = model->SlideCount;
    // At a barrier's own time the walk restarts at that slide; its end equals t, so it is skipped.
    int64_t i = t == info.barrierTime && info.barrierActive ? info.barrierPosition : model->FindSlide(t);
    // The slide before the show never waits: the first slide must be able to come in.
    i = std::max<int64_t>(i, 0);
    // k drops once for each slide still running at t that has no end action; after count of them
    // the walk gives up.
    int64_t k = count;
    // Slides that end before t do not count against k; a flat time line cannot make the
    // walk endless because it stops after two passes' worth of positions.
    for (int64_t steps = 0; k > 0 && i <= limit && steps <= 2 * count + 2; ++i, ++steps) {
      TSlideInfo times = model->GetSlideInfo(static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX))).info;
      if (t < times.End) {
        double loop = 0;
        // Times are looked up by position i, and end actions by i % count, covering later passes
        // of a repeating show.
        if (model->GetEndAction(static_cast<int32_t>(i % count), loop)) {
          int32_t action = model->EndAction(static_cast<int32_t>(i % count));
          info.barrierActive = true;
          info.barrierPosition = static_cast<int32_t>(i);
          info.barrierTime = times.End;
          // Only end action 1 loops, for the length GetEndAction gave.
          info.loopLength = action == 1 ? loop : 0;
          return;
        }
        --k;
      }
    }
  }
  info.barrierActive = false;
  info.barrierPosition = static_cast<int32_t>(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
  info.barrierTime = defaultTime;
  info.loopLength = 0;
}

void FindRunAppPoint(TRepStopInfo &info, const TKelSource *model, bool actionsEnabled, double t) {
  if (actionsEnabled && model && model->SlideCount > 0) {
    int64_t count = model->SlideCount;
    // At the stored run-app time the search starts one slide further on, so the slide just found
    // is passed over.
    int64_t a = t == info.runAppTime ? int64_t{info.runAppPosition} + 1 : model->FindSlide(t);
    a = std::max<int64_t>(a, 0);
    for (int64_t n = 0; n < count && a < INT32_MAX; ++n, ++a) {
      UString program;
      TSlideInfo times = model->GetSlideInfo(static_cast<int32_t>(a)).info;
      // For example, a slide starting at 2000 is due at 2001 and is found for any t below that.
      if (model->GetRunApp(static_cast<int32_t>(a % count), program) && t < times.Start + 1) {
        info.runAppPosition = static_cast<int32_t>(a);
        info.runAppTime = times.Start + 1;
        info.runAppProgram = std::move(program);
        return;
      }
    }
  }
  info.runAppPosition = kNoStopPosition;
  info.runAppTime = kNoStopTime;
  info.runAppProgram.clear();
}

} // namespace kel
