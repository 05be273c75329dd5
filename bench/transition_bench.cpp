// Transitions on Mesa's software driver, offscreen at 1920 × 1080 between two full-screen
// photo-like slides, still (rendered once per transition) or zooming (rendered every frame):
// frame times of every class (median and 95th percentile, frames a second) with what a
// frame costs the device (screen fills, clears, triangles, draw calls), a plain frame
// (still or zooming) for comparison, the geometry of a frame on the CPU alone, and the
// render-target pool after 1000 transition frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compose/draw_filter.h"
#include "compose/effect_runner.h"
#include "compose/effect_tiles.h"
#include "compose/slide_effect_buffer.h"
#include "core/stream.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"
#include "show/file_accessor.h"
#include "show/file_source.h"

using namespace kel;

namespace {

constexpr int kW = 1920, kH = 1080;

// Smooth gradients with fine grain, as a photograph has.
std::shared_ptr<TPixelBuffer> Photo(int seed) {
  auto p = std::make_shared<TPixelBuffer>(kW, kH);
  uint32_t noise = 12345u + seed;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 28) - 8;
      const int r = std::clamp(static_cast<int>(120 + 100 * std::sin((x + seed * 50) * 0.004)) + n, 0, 255);
      const int g = std::clamp(static_cast<int>(110 + 90 * std::cos((y - seed * 30) * 0.006)) + n, 0, 255);
      const int b = std::clamp((x + y + seed * 40) * 255 / (kW + kH) + n, 0, 255);
      p->SetPixel(x, y, MakeArgb(255, r, g, b));
    }
  return p;
}

// A still photo, or one that slowly zooms in (a slide animated through its transition, which
// must be drawn again every frame).
class TPhotoSlide : public TDrawItem {
public:
  explicit TPhotoSlide(int seed) : Image(Photo(seed)) {}
  bool TellsChanges() const override { return true; }
  bool SameAsLastDraw() const override { return !Moving; }
  void Draw(TDeviceDrawer &d) override {
    if (Moving) Zoom = Zoom > 1.2f ? 1.0f : Zoom + 0.002f;
    const float w = kW / 2.0f * Zoom, h = kH / 2.0f * Zoom;
    TImageDrawParams params; // as a slide's photo is drawn
    params.Antialias = true;
    params.Opaque = Image.Opaque(0);
    static_cast<T3DDrawer &>(d).DrawImage(Image, {kW / 2.0f, kH / 2.0f, 0}, {w, 0, 0}, {0, h, 0}, params);
  }
  TRenderImage Image;
  bool Moving = false;
  float Zoom = 1;
};

const char *kEffect = "[Main]\nopt_slidescount=1\nopt_scr_width=1920\nopt_scr_height=1080\nopt_synchpos1=1000\n"
                      "opt_bstyle=1\nopt_bname=2105376\n[Slide1]\n"
                      "object b:Image\n  ReplaceWithEffectBuffer=2\n  object kp:keypoint\n    Time=0\n    ScaleX=10\n"
                      "    ScaleY=10\n  end\n  object kp:keypoint\n    Time=1000\n  end\nend\n"
                      "object a:Image\n  ReplaceWithEffectBuffer=1\n  object kp:keypoint\n    Time=0\n  end\n"
                      "  object kp:keypoint\n    Time=1000\n    AngleY=80\n    Opacity=0\n  end\nend\n";

// One drawer and two slides for the whole program (uploading 1080p pictures is slow).
struct TBench {
  std::unique_ptr<TEGLContext> Context;
  std::unique_ptr<TGLDrawDevice> Device;
  std::unique_ptr<T3DDrawer> Drawer;
  std::unique_ptr<TPhotoSlide> A, B;
  TFileAccessor Accessor{MakeRef<TMappedFileSource>()};

  static TBench *Get() {
    static TBench *bench = [] {
      auto *b = new TBench;
      b->Context = TEGLContext::Create(kW, kH);
      if (!b->Context) return b;
      b->Device = std::make_unique<TGLDrawDevice>(*b->Context);
      b->Drawer = std::make_unique<T3DDrawer>(std::make_shared<TGLEngine>());
      b->Drawer->Init(b->Device.get());
      b->A = std::make_unique<TPhotoSlide>(1);
      b->B = std::make_unique<TPhotoSlide>(2);
      b->Accessor.SetFallbackOpener([](UStringView name) -> std::unique_ptr<TStream> {
        if (name != u"effect.kel") return nullptr;
        return std::make_unique<TMemoryStream>(std::string(kEffect));
      });
      return b;
    }();
    return bench;
  }

  void Sync() {
    TPixelBuffer px;
    Drawer->Screen().ReadPixels({0, 0, 1, 1}, px);
  }

  // What the frames since ResetStats cost the device.
  TRenderStats Total;
  int Counted = 0;
  void ResetStats() {
    Total = {};
    Total.SamplesPassed = 0;
    Counted = 0;
  }

  // One frame: the transition at `elapsed` (or slide A alone without a filter).
  void Frame(TKelFilter *filter, double elapsed) {
    T3DRenderer *renderer = Drawer->Screen().Renderer();
    if (renderer) renderer->BeginStats();
    Drawer->BeginDraw();
    Drawer->DrawCounter++;
    Drawer->Clear(0xFF000000);
    if (filter) {
      filter->Elapsed = elapsed;
      Drawer->DrawTransition(A.get(), B.get(), *filter);
    } else {
      Drawer->DrawItem(*A);
    }
    Drawer->DrawCounter--;
    Drawer->EndDraw();
    Drawer->Present();
    Sync();
    if (!renderer) return;
    const TRenderStats st = renderer->EndStats();
    Total.Triangles += st.Triangles;
    Total.DrawCalls += st.DrawCalls;
    Total.ClearedPixels += st.ClearedPixels;
    Total.SamplesPassed = st.SamplesPassed < 0 || Total.SamplesPassed < 0 ? -1 : Total.SamplesPassed + st.SamplesPassed;
    Counted++;
  }
};

std::unique_ptr<TKelFilter> Filter(int cls, int type) {
  auto f = std::make_unique<TKelFilter>();
  f->EffectClass = cls;
  f->EffectType = type;
  f->Duration = 1000;
  TEffectParams &p = f->Params;
  p.Smoothline = 0.03f;
  p.CenterX = p.CenterY = 50;
  p.MosaicDX = 16;
  p.MosaicDY = 9;
  p.MosaicSC = 50;
  p.BroomOffset = 0.2f;
  p.RollDiameter = 0.06f;
  p.Roll3D = cls == 15;
  p.RollCurving = 0.4f;
  p.FlipCurving = 0.5f;
  p.FlipSmooth = true;
  p.SwapDepth = 4;
  p.SwapWidth = 1;
  p.SwapMaxAngle = 60;
  p.Custom = u"effect.kel";
  TFileAccessor *accessor = &TBench::Get()->Accessor;
  f->CustomHook = [accessor](const TEffectParams &params, const TAreaRect &area) {
    return BuildSlideEffect(accessor, params.Custom, area);
  };
  return f;
}

// Per frame: screen fills (fragments shaded ÷ screen pixels), clears in screen fills
// (they do not shade but still write every pixel), triangles and draw calls.
void Report(benchmark::State &state, std::vector<double> &ms) {
  if (ms.empty()) return;
  const TBench *b = TBench::Get();
  if (b->Counted > 0) {
    const double frames = b->Counted, screen = double(kW) * kH;
    if (b->Total.SamplesPassed >= 0) state.counters["fills"] = b->Total.SamplesPassed / frames / screen;
    state.counters["clears"] = b->Total.ClearedPixels / frames / screen;
    state.counters["prims"] = b->Total.Triangles / frames;
    state.counters["calls"] = b->Total.DrawCalls / frames;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2], p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = p95;
  state.counters["fps"] = 1000.0 / median;
}

// Frames across the whole transition, progress stepping by 1/60.
void BM_TransitionFrame(benchmark::State &state) {
  TBench *b = TBench::Get();
  if (!b->Drawer) {
    state.SkipWithError("no EGL context");
    return;
  }
  const int cls = static_cast<int>(state.range(0)), type = static_cast<int>(state.range(1));
  b->A->Moving = b->B->Moving = state.range(2) != 0;
  auto filter = Filter(cls, type);
  b->Frame(filter.get(), 500); // builds it and uploads the pictures
  b->Frame(filter.get(), 1);     // renders the slides kept for the transition
  b->ResetStats();
  std::vector<double> ms;
  int frame = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b->Frame(filter.get(), 1 + (frame++ % 59) * 1000.0 / 60);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  b->A->Moving = b->B->Moving = false;
  Report(state, ms);
}

void BM_PlainFrame(benchmark::State &state) {
  TBench *b = TBench::Get();
  if (!b->Drawer) {
    state.SkipWithError("no EGL context");
    return;
  }
  b->A->Moving = state.range(0) != 0;
  b->Frame(nullptr, 0);
  b->ResetStats();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b->Frame(nullptr, 0);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  b->A->Moving = false;
  Report(state, ms);
}

// The geometry of a frame alone: build once, then emit and cut along the grid.
void BM_Geometry(benchmark::State &state) {
  const int cls = static_cast<int>(state.range(0)), type = static_cast<int>(state.range(1));
  if (cls == 18) {
    state.SkipWithError("drawn by the effect slide");
    return;
  }
  auto params = Filter(cls, type)->Params;
  auto f = BuildTransition({0, 0, kW, kH}, cls, type, params, 1000);
  TSplitTiles tiles(TEffectRunner::AreaGrid({0, 0, kW, kH}));
  size_t triangles = 0;
  tiles.OnBatch = [&](const TSplitTiles::TBatch &batch) { triangles += batch.Triangles.size() / 3; };
  int frame = 0;
  for (auto _ : state) {
    f->SetTime(1 + (frame++ % 59) * 1000.0 / 60);
    f->DrawBackground(tiles);
    f->Draw(tiles, TSlideRole::B);
    tiles.End();
  }
  state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kAvgIterations);
}

// 1000 frames of a 3D roll, then the pool: it must hold what one frame needs, no more.
void BM_PoolAfter1000Frames(benchmark::State &state) {
  TBench *b = TBench::Get();
  if (!b->Drawer) {
    state.SkipWithError("no EGL context");
    return;
  }
  for (auto _ : state) {
    auto roll = Filter(15, 1), custom = Filter(18, 0);
    for (int i = 0; i < 1000; ++i) b->Frame(i % 2 ? roll.get() : custom.get(), (i % 100) * 10.0 + 1);
  }
  state.counters["pool_targets"] = static_cast<double>(b->Drawer->FullPool().Count());
  state.counters["pool_free"] = static_cast<double>(b->Drawer->FullPool().FreeCount());
}

const int kCases[][2] = {{1, 0},  {2, 0},  {3, 1},  {4, 2},  {5, 2},  {6, 2},  {7, 1},  {8, 2},  {9, 1},  {10, 2},
                         {11, 5}, {12, 1}, {13, 3}, {14, 1}, {15, 2}, {16, 1}, {17, 1}, {18, 0}};

void Classes(benchmark::internal::Benchmark *bm) {
  for (const auto &c : kCases) bm->Args({c[0], c[1]});
  bm->ArgNames({"class", "type"});
}

void ClassesStillAndMoving(benchmark::internal::Benchmark *bm) {
  for (int moving : {0, 1})
    for (const auto &c : kCases) bm->Args({c[0], c[1], moving});
  bm->ArgNames({"class", "type", "moving"});
}

} // namespace

BENCHMARK(BM_PlainFrame)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_TransitionFrame)->Apply(ClassesStillAndMoving)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_Geometry)->Apply(Classes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolAfter1000Frames)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
