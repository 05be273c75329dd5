// Drawing speed on Mesa's software driver: a 1920 × 1080 frame of two full-screen
// pictures with a cross-fade and a blurred shadow (offscreen, and in a window under Xvfb
// when it is installed), and the upload of a 24-megapixel picture as tiles.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/egl_context.h"
#include "platform/sdl_gl_window.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"

using namespace kel;

namespace {

std::shared_ptr<TPixelBuffer> Picture(int w, int h, int seed) {
  auto p = std::make_shared<TPixelBuffer>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->SetPixel(x, y, MakeArgb(255, (x + seed) & 0xFF, (y * 3 + seed) & 0xFF, (x ^ y) & 0xFF));
  return p;
}

struct ShadowItem : TDrawItem {
  void Draw(TDeviceDrawer &d) override {
    TBoxParams box;
    box.Color1 = 0xC0000000;
    static_cast<T3DDrawer &>(d).DrawBox({1000, 580, 0}, {500, 0, 0}, {0, 300, 0}, box);
  }
};

// One frame: picture A, picture B over it at the cross-fade's opacity, a blurred shadow.
void DrawFrame(T3DDrawer &drawer, TRenderImage &a, TRenderImage &b, ShadowItem &shadow, double fade) {
  drawer.BeginDraw();
  drawer.DrawCounter++;
  drawer.Clear(0xFF000000);
  drawer.DrawImage(a, {960, 540, 0}, {960, 0, 0}, {0, 540, 0}, {});
  TImageDrawParams p;
  p.Opacity = fade;
  drawer.DrawImage(b, {960, 540, 0}, {960, 0, 0}, {0, 540, 0}, p);
  drawer.BlurItem(shadow, 20);
  drawer.DrawCounter--;
  drawer.EndDraw();
}

void Sync(T3DDrawer &drawer) {
  TPixelBuffer px;
  drawer.Screen().ReadPixels({0, 0, 1, 1}, px); // waits for the frame to finish
}

void BM_CrossFadeFrame1080pOffscreen(benchmark::State &state) {
  auto context = TEGLContext::Create(1920, 1080);
  if (!context) {
    state.SkipWithError("no EGL context");
    return;
  }
  TGLDrawDevice device(*context);
  T3DDrawer drawer(std::make_shared<TGLEngine>());
  drawer.Init(&device);
  TRenderImage a(Picture(1920, 1080, 0)), b(Picture(1920, 1080, 99));
  ShadowItem shadow;
  DrawFrame(drawer, a, b, shadow, 50); // uploads the tiles once
  drawer.Present();
  Sync(drawer);
  int frame = 0;
  for (auto _ : state) {
    DrawFrame(drawer, a, b, shadow, (frame++ % 100));
    drawer.Present();
    Sync(drawer);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CrossFadeFrame1080pOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Upload24MegapixelAsTiles(benchmark::State &state) {
  auto context = TEGLContext::Create(64, 64);
  if (!context) {
    state.SkipWithError("no EGL context");
    return;
  }
  TGLDrawDevice device(*context);
  T3DDrawer drawer(std::make_shared<TGLEngine>());
  drawer.Init(&device);
  auto pixels = Picture(6000, 4000, 7);
  drawer.BeginDraw();
  for (auto _ : state) {
    TRenderImage image(pixels);
    drawer.PrepareImage(image);
    Sync(drawer);
    drawer.ReleaseImage(image); // the tiles go back to their pools for the next picture
  }
  drawer.EndDraw();
  state.counters["MP/s"] = benchmark::Counter(24.0 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Upload24MegapixelAsTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A private X server for the window path.
struct Xvfb {
  pid_t Pid = -1;
  std::string Name;
  Xvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    for (int d = 121; d < 140 && Pid < 0; ++d) {
      char socket[64], name[16];
      std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", d);
      std::snprintf(name, sizeof name, ":%d", d);
      struct stat st;
      if (stat(socket, &st) == 0) continue;
      Name = name;
      // A child that ends with this process, however it ends.
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/Xvfb", "Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
              static_cast<char *>(nullptr));
        _exit(127);
      }
      if (pid > 0) Pid = pid;
      for (int i = 0; i < 100 && Pid > 0; ++i) {
        if (stat(socket, &st) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~Xvfb() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
};

void BM_CrossFadeFrame1080pWindowXvfb(benchmark::State &state) {
  // One server for the process: SDL keeps its display connection once video is up, and
  // the benchmark function runs several times.
  static Xvfb server;
  if (server.Pid < 0) {
    state.SkipWithError("Xvfb not available");
    return;
  }
  setenv("DISPLAY", server.Name.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto window = TSDLGLWindow::Create("kel bench", 1920, 1080, false);
  if (!window) {
    state.SkipWithError("no GL window");
    return;
  }
  window->PumpEvents();
  {
    TGLDrawDevice device(*window);
    auto engine = std::make_shared<TGLEngine>();
    engine->SyncMode = 1; // immediate: the frame's own cost, plus the paced present
    T3DDrawer drawer(engine);
    drawer.Init(&device);
    TRenderImage a(Picture(1920, 1080, 0)), b(Picture(1920, 1080, 99));
    ShadowItem shadow;
    DrawFrame(drawer, a, b, shadow, 50);
    drawer.Present();
    int frame = 0;
    for (auto _ : state) {
      DrawFrame(drawer, a, b, shadow, (frame++ % 100));
      drawer.Present();
      Sync(drawer);
      window->PumpEvents();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  window.reset();
}
BENCHMARK(BM_CrossFadeFrame1080pWindowXvfb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
