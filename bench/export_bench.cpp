// The export's stages on their own, at 1280 × 720: a frame drawn on Mesa's software driver
// and read back at once or through the read-back ring (drawing the next frames overlaps the
// copy), and a frame converted to YUV and encoded and written (H.264 at three presets).
// The whole pipeline on the demo show, against ffmpeg: bench/export_run.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "export/media_file_writer.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"

using namespace kel;

namespace {

constexpr int kW = 1280, kH = 720;

std::shared_ptr<TPixelBuffer> Picture(int w, int h, int seed) {
  auto p = std::make_shared<TPixelBuffer>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->SetPixel(x, y, MakeArgb(255, (x + seed) & 0xFF, (y * 3 + seed) & 0xFF, (x ^ y) & 0xFF));
  return p;
}

struct TScene {
  std::unique_ptr<TEGLContext> context;
  std::unique_ptr<TGLDrawDevice> device;
  std::unique_ptr<T3DDrawer> drawer;
  TRenderImage a{Picture(kW, kH, 0)}, b{Picture(kW, kH, 77)};
  bool Open() {
    context = TEGLContext::Create(kW, kH);
    if (!context) return false;
    device = std::make_unique<TGLDrawDevice>(*context);
    drawer = std::make_unique<T3DDrawer>(std::make_shared<TGLEngine>());
    drawer->Init(device.get());
    return drawer->IsReady();
  }
  // Two full-frame pictures, the second at an opacity that changes every frame.
  void Draw(int frame) {
    drawer->StillCapture = true;
    drawer->BeginDraw();
    drawer->DrawCounter++;
    drawer->Clear(0xFF000000);
    drawer->DrawImage(a, {kW / 2.0f, kH / 2.0f, 0}, {kW / 2.0f, 0, 0}, {0, kH / 2.0f, 0}, {});
    TImageDrawParams p;
    p.Opacity = frame % 100;
    drawer->DrawImage(b, {kW / 2.0f, kH / 2.0f, 0}, {kW / 2.0f, 0, 0}, {0, kH / 2.0f, 0}, p);
    drawer->DrawCounter--;
    drawer->EndDraw();
  }
};

void BM_DrawAndReadBack(benchmark::State &state) {
  const bool ring = state.range(0) != 0;
  TScene scene;
  if (!scene.Open()) {
    state.SkipWithError("no EGL OpenGL 3.3 context");
    return;
  }
  TPixelBuffer out;
  int frame = 0;
  for (auto _ : state) {
    scene.Draw(frame++);
    if (ring) {
      if (scene.drawer->QueuedScreenshots() >= T3DRenderer::kReadRing) scene.drawer->TakeScreenshot(out);
      scene.drawer->QueueScreenshot();
    } else {
      scene.drawer->Screenshot(out);
    }
    scene.drawer->Present();
    benchmark::DoNotOptimize(out.Bytes.data());
  }
  while (scene.drawer->TakeScreenshot(out)) {
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(ring ? "ring" : "direct read");
}
BENCHMARK(BM_DrawAndReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeFrame(benchmark::State &state) {
  static const char *presets[] = {"ultrafast", "veryfast", "medium"};
  TMediaFileParams params;
  char path[] = "/tmp/kel_export_bench_XXXXXX.mp4";
  const int fd = mkstemps(path, 4);
  if (fd >= 0) close(fd);
  params.Path = path;
  params.Width = kW;
  params.Height = kH;
  params.Preset = presets[state.range(0)];
  params.Audio = false;
  std::string error;
  auto writer = TMediaFileWriter::Open(params, error);
  if (!writer) {
    state.SkipWithError(error.c_str());
    return;
  }
  // A picture that moves a little every frame, as an animated slide does; two frames to
  // fill in turn, as the export's pipeline keeps the one written last for repeats.
  auto base = Picture(kW + 64, kH, 3);
  std::unique_ptr<TExportFrame> frames[2] = {writer->NewFrame(), writer->NewFrame()};
  int n = 0;
  for (auto _ : state) {
    const int shift = n % 64;
    const TPixelView view{base->Row(0) + shift * 4, static_cast<std::ptrdiff_t>(base->Stride()), kW, kH};
    TExportFrame &frame = *frames[n++ % 2];
    writer->FillFrame(view, frame);
    writer->WriteVideo(frame);
  }
  writer->Finish();
  std::remove(path);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(params.Preset);
}
BENCHMARK(BM_EncodeFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
