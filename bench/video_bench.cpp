// Video benchmarks on a generated 1080p H.264 clip (a moving texture with noise, 5 s at
// 25 frames a second, encoded once into $TMPDIR by libx264):
//  - decoding to a video texture through our streams against `ffmpeg -threads N -i CLIP
//    -f null -`, with the same decoder thread count, in one run (frames a second of both
//    and their ratio);
//  - opening and probing a clip (the source's description and its first frame);
//  - forward steps of 1 … 29 frames (the seeks they make: none);
//  - a slide with the clip drawn at 60 frames a second on the software GL driver, the draws
//    the keeping-up rule counts as behind.
// Needs the ffmpeg program for the comparison (scripts/setup.sh --bench).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/stream.h"
#include "media_fixtures.h"
#include "model/3d_yuv_image.h"
#include "model/kel_video.h"
#include "platform/egl_context.h"
#include "render/gl_device.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "text/ini_file.h"
#include "video/clip_video_source.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 125, kRate = 25;

std::string ClipPath() {
  static const std::string path = [] {
    const char *tmp = std::getenv("TMPDIR");
    const std::filesystem::path file =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "kel_bench_1080p_h264_v3.mp4";
    if (!std::filesystem::exists(file)) {
      kel::test::TVideoTrack t;
      t.Codec = kel::test::HasEncoder("libx264") ? "libx264" : "mpeg4";
      t.Width = 1920;
      t.Height = 1080;
      t.RateNum = kRate;
      t.Frames = kFrames;
      t.Gop = 50;
      t.Busy = true;
      t.Options = {{"preset", "veryfast"}, {"crf", "23"}};
      const kel::test::TBytes bytes = kel::test::EncodeVideo("mp4", t);
      if (bytes.empty() || !kel::WriteFileBytes(file.string(), bytes.data(), bytes.size())) return std::string();
    }
    return file.string();
  }();
  return path;
}

std::unique_ptr<kel::TClipVideoSource> OpenClip() {
  const std::string path = ClipPath();
  if (path.empty()) return nullptr;
  return kel::TClipVideoSource::Create(std::make_unique<kel::TFileStream>(path, kel::TFileMode::Read),
                                      kel::FromUtf8(path));
}

// Runs a program with its output discarded; false when it cannot be run or fails.
bool Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// An offscreen drawer for uploads and draws.
struct TOffscreen {
  std::unique_ptr<kel::TEGLContext> Context;
  std::unique_ptr<kel::TGLDrawDevice> Device;
  std::unique_ptr<kel::T3DDrawer> Drawer;
  explicit TOffscreen(int w, int h) {
    Context = kel::TEGLContext::Create(w, h);
    if (!Context) return;
    Device = std::make_unique<kel::TGLDrawDevice>(*Context);
    Drawer = std::make_unique<kel::T3DDrawer>(std::make_shared<kel::TGLEngine>());
    Drawer->Init(Device.get());
  }
  ~TOffscreen() {
    Drawer.reset();
    Device.reset();
    Context.reset();
  }
};

// Our decoding of every frame into a video texture (planes copied, uploaded by a small
// draw), against ffmpeg decoding the same file with the same thread count.
void BM_DecodeToTextureVsFfmpeg(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  kel::TMediaLibrary::Instance().SetVideoThreads(threads);
  TOffscreen screen(64, 64);
  if (!screen.Drawer || !screen.Drawer->IsReady()) return state.SkipWithError("no offscreen GL");
  double ours = 0, tool = 0;
  for (auto _ : state) {
    auto source = OpenClip();
    if (!source) return state.SkipWithError("cannot make or open the clip");
    auto image = kel::T3DYUVImage::Create(*screen.Drawer, 1920, 1080, false, false);
    if (!image) return state.SkipWithError("no video target");
    const auto start = Clock::now();
    for (int i = 0; i < source->Params().FrameCount; ++i) {
      if (!source->GetFrame(i, *image)) return state.SkipWithError("a frame failed");
      screen.Drawer->BeginDraw();
      screen.Drawer->DrawVideo(*image->Target(), {32, 32, 0}, {32, 0, 0}, {0, 32, 0}, {});
      screen.Drawer->EndDraw();
      screen.Drawer->Present();
    }
    ours += source->Params().FrameCount / Seconds(start);
    const auto toolStart = Clock::now();
    if (!Run({"ffmpeg", "-v", "quiet", "-nostdin", "-threads", std::to_string(threads), "-i", ClipPath(), "-f", "null",
              "-"}))
      return state.SkipWithError("cannot run ffmpeg (scripts/setup.sh --bench)");
    tool += source->Params().FrameCount / Seconds(toolStart);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_fps"] = ours / n;
  state.counters["ffmpeg_fps"] = tool / n;
  state.counters["ratio"] = ours / tool;
  kel::TMediaLibrary::Instance().SetVideoThreads(0);
}
BENCHMARK(BM_DecodeToTextureVsFfmpeg)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Opening a clip: the probe, the description and the first frame's decoding.
void BM_OpenAndProbe(benchmark::State &state) {
  if (ClipPath().empty()) return state.SkipWithError("cannot make the clip");
  for (auto _ : state) {
    auto source = OpenClip();
    if (!source) return state.SkipWithError("cannot open the clip");
    benchmark::DoNotOptimize(source->Params().FrameCount);
  }
}
BENCHMARK(BM_OpenAndProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Steps forward of 1 … 29 frames from frame 10: decoding on, never a seek.
void BM_ForwardSteps(benchmark::State &state) {
  const int step = static_cast<int>(state.range(0));
  auto source = OpenClip();
  if (!source) return state.SkipWithError("cannot open the clip");
  kel::TMemoryYUVImage image(1920, 1080);
  int64_t seeks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    source->GetFrame(10, image);
    const int64_t before = source->SeekCount();
    state.ResumeTiming();
    source->GetFrame(10 + step, image);
    seeks += source->SeekCount() - before;
  }
  state.counters["seeks"] = static_cast<double>(seeks);
}
BENCHMARK(BM_ForwardSteps)->Arg(1)->Arg(10)->Arg(29)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(5);

// A slide with the 1080p clip filling a 1280 × 720 output, drawn at the display's rate
// (60 a second, paced by the clock) for the clip's length: the share of draws whose frame
// is further behind than the keeping-up rule allows, and the draws a second reached.
void BM_PlaybackKeepsUp(benchmark::State &state) {
  const std::string path = ClipPath();
  if (path.empty()) return state.SkipWithError("cannot make the clip");
  TOffscreen screen(1280, 720);
  if (!screen.Drawer || !screen.Drawer->IsReady()) return state.SkipWithError("no offscreen GL");
  kel::InstallVideoObjectKinds();
  auto source = kel::MakeRef<kel::TMappedFileSource>();
  source->SetSearchFolder(kel::FromUtf8(std::filesystem::path(path).parent_path().string() + "/"));
  kel::TFileAccessor accessor(source);
  kel::TKelSlideHost host;
  host.Accessor = &accessor;
  host.Camera = [] { return kel::CameraFor(1280, 720); };
  kel::TIniFile ini;
  kel::TMemoryStream text("\xEF\xBB\xBF[Slide1]\nobject v:Video\n  FileName=" + std::filesystem::path(path).filename().string() +
                          "\nend\n");
  ini.LoadFromStream(text);
  double draws = 0, behind = 0, seconds = 0;
  for (auto _ : state) {
    kel::TKelSlide slide(&host, 0);
    slide.Size = {1280, 720};
    slide.CenterX = 640;
    slide.CenterY = 360;
    slide.Timing = kel::TSlideInfo{0, 10000, 0, 0, 10000, {}};
    slide.ReadKeys(*ini.FindSection(u"slide1"));
    auto &video = dynamic_cast<kel::TKelVideo &>(*slide.Children.at(0));
    if (!video.Extractor || !video.Extractor->Params) return state.SkipWithError("the clip did not open");
    const double limit = std::ceil(video.Extractor->Params->FramesPerSecond / video.PlaybackRate);
    slide.SetTimeAndUpdate(0);
    video.UpdateMedia(*screen.Drawer, 0);
    const auto start = Clock::now();
    const double length = video.Extractor->Length();
    for (int n = 0;; ++n) {
      const auto tick = start + std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / 60));
      std::this_thread::sleep_until(tick);
      const double t = Seconds(start) * 1000;
      if (t >= length) break;
      slide.SetTimeAndUpdate(t);
      screen.Drawer->DrawItem(slide);
      if (video.HeldFrame >= 0 && std::abs(video.HeldFrame - video.HeldWanted) > limit) ++behind;
      slide.AfterDrawn(*screen.Drawer);
      ++draws;
    }
    seconds += Seconds(start);
  }
  state.counters["draws_per_s"] = draws / seconds;
  state.counters["behind_pct"] = draws > 0 ? 100 * behind / draws : 100;
}
BENCHMARK(BM_PlaybackKeepsUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
