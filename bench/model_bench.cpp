// Key-frame evaluation: 10 000 objects with 20 key frames each, one frame's evaluation per
// iteration (the goal is at most 1 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/image_geometry.h"
#include "model/key_points.h"

namespace {

struct TSlideTimes : kel::IOriginTimes {
  kel::TSlideInfo info{0, 60000, 1000, 1000, 61000, {}};
  double OriginTime(kel::TTimeOrigin o) const override { return info.OriginTime(o); }
};

void BM_EvaluateObjects(benchmark::State &state) {
  const int objects = static_cast<int>(state.range(0));
  const bool curves = state.range(1) != 0;
  TSlideTimes times;
  std::vector<std::unique_ptr<kel::TKeyPointList>> lists;
  for (int o = 0; o < objects; ++o) {
    auto list = std::make_unique<kel::TKeyPointList>(&times);
    list->PerspectiveCorrection = o % 2 == 0;
    for (int k = 0; k < 20; ++k) {
      kel::TKeyValues v;
      v.Opacity = static_cast<float>(k * 5 % 100);
      v.ScaleX = v.ScaleY = 100.0f + k * 10;
      v.PositionX = static_cast<float>(k);
      v.Angle = k * 0.1f;
      list->AddKeyPoint(kel::TTimeOrigin::SlideBegin, k * 3000.0 + o % 7)->SetValues(v);
    }
    if (curves) {
      list->PanSpeed().Parse("0;3;0;1;0.3;0.8;5;6;0.2;0.7;10;11;0.5;0.5;");
      list->ZoomSpeed().Parse("0;2;0;1;0.3;0.8;10;11;0.5;0.5;");
    }
    lists.push_back(std::move(list));
  }
  double t = 0;
  for (auto _ : state) {
    t += 16.7;
    if (t > 60000) t = 0;
    for (auto &l : lists) l->SetTime(t);
    benchmark::ClobberMemory();
  }
  state.counters["objects"] = objects;
}
BENCHMARK(BM_EvaluateObjects)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

// Sprite frames: which cell shows, for sheets with one interval per frame (the walk over
// the listed intervals is the cost; past them the frame is counted, not walked).
void BM_SpriteFrame(benchmark::State &state) {
  kel::TImageAnimationParams a;
  a.Columns = a.Rows = 64;
  a.Count = 4096;
  a.CountGiven = true;
  for (int32_t i = 0; i < static_cast<int32_t>(state.range(0)); ++i) a.Intervals.push_back(10 + i % 7);
  double t = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    t += 16.7;
    sum += a.FrameAt(t);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SpriteFrame)->Arg(1)->Arg(kel::kMaxAnimIntervals)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
