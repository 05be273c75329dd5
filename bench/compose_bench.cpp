// Slides from project text to drawable, and frames composed from them, at 1920 × 1080:
//  - BM_PrepareSlides: a generated 100-slide show, each slide its own 12-megapixel JPEG
//    (4000 × 3000). The slide cache (three positions) walks the whole show; each created
//    slide is built, its picture decoded at the mip level the screen needs and uploaded
//    (offscreen GL on Mesa). Reports the time per slide and the resident memory at the
//    start, after 50 slides and at the end: it must not grow with the show.
//  - BM_ComposeFrame: one slide with 20 animated objects (pictures and boxes moving,
//    turning and fading), one frame per iteration: the root decides what is drawn, sets
//    every object to the time and draws it.
#include <benchmark/benchmark.h>

#include <cstdio> // before jpeglib.h, which needs FILE
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "compose/root_item.h"
#include "compose/slide_producer.h"
#include "core/stream.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "show/image_handle.h"

namespace {

using namespace kel;

std::string JpegOf(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<unsigned char>(x * 255 / w);
      row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / h);
      row[x * 3 + 2] = static_cast<unsigned char>((x ^ y) & 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char *>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

long ResidentKb(const char *key = "VmRSS") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(std::string(key) + ":", 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

std::unique_ptr<TIniFile> Text(const std::string &text) {
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream s(text);
  ini->LoadFromStream(s);
  return ini;
}

struct TOffscreen {
  std::unique_ptr<TEGLContext> context = TEGLContext::Create(1920, 1080);
  std::unique_ptr<TGLDrawDevice> device;
  std::unique_ptr<T3DDrawer> drawer;
  TOffscreen() {
    if (!context) return;
    device = std::make_unique<TGLDrawDevice>(*context);
    drawer = std::make_unique<T3DDrawer>(std::make_shared<TGLEngine>());
    drawer->Init(device.get());
  }
  // False (and the benchmark skipped) without a context to draw with.
  bool Ready(benchmark::State &state) const {
    if (drawer && drawer->IsReady()) return true;
    state.SkipWithError("no offscreen OpenGL 3.3 context");
    return false;
  }
};

void BM_PrepareSlides(benchmark::State &state) {
  TOffscreen gl;
  if (!gl.Ready(state)) return;
  const std::string jpeg = JpegOf(4000, 3000);
  std::string text = "[Main]\nopt_slidescount=100\nopt_scr_width=1920\nopt_scr_height=1080\nopt_repeat=close\n";
  for (int i = 1; i <= 100; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\n";
  for (int i = 1; i <= 100; ++i)
    text += "[Slide" + std::to_string(i) + "]\nobject photo:MainImage\n  ImageName=p" + std::to_string(i) + ".jpg\nend\n";
  long startKb = 0, middleKb = 0, endKb = 0;
  int slides = 0;
  double elapsedMs = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    // Every name opens the same bytes, but each is its own picture to the cache.
    TFileAccessor accessor(MakeRef<TMappedFileSource>());
    accessor.SetFallbackOpener([&jpeg](UStringView name) -> std::unique_ptr<TStream> {
      if (name.size() < 5 || name.substr(name.size() - 4) != u".jpg") return nullptr;
      return std::make_unique<TMemoryStream>(jpeg);
    });
    TKelSource show(&accessor, true, Text(text).release(), "/opt/kelviewer");
    TSlideProducer producer(&show);
    producer.SetOutput({1920, 1080}, TSizeMode::Fit, 100, 100);
    producer.Timing = MakeRef<TTiming>();
    TSlideCache cache(&producer, 3, false);
    cache.OnContainerCreated = [&](TDrawContainer &c) {
      if (c.Slide) c.Slide->PrepareResources(*gl.drawer);
      ++slides;
    };
    startKb = ResidentKb();
    for (int i = 0; i < 100; ++i) {
      producer.Timing->SetTime(i * 1000.0 + 500);
      while (cache.Update(i * 1000.0 + 500)) {
      }
      if (i == 50) middleKb = ResidentKb();
    }
    endKb = ResidentKb();
    elapsedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  }
  state.counters["ms_per_slide"] = slides ? elapsedMs / slides : 0;
  state.counters["slides"] = slides;
  state.counters["decodes"] = static_cast<double>(SharedPictureDecodes());
  state.counters["rss_start_MB"] = startKb / 1024.0;
  state.counters["rss_50_MB"] = middleKb / 1024.0;
  state.counters["rss_end_MB"] = endKb / 1024.0;
  state.counters["peak_MB"] = ResidentKb("VmHWM") / 1024.0;
}
BENCHMARK(BM_PrepareSlides)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ComposeFrame(benchmark::State &state) {
  TOffscreen gl;
  if (!gl.Ready(state)) return;
  const std::string jpeg = JpegOf(1024, 768);
  std::string text = "[Main]\nopt_slidescount=1\nopt_scr_width=1920\nopt_scr_height=1080\nopt_synchpos1=60000\n"
                     "opt_bstyle=1\nopt_bname=4210752\n[Slide1]\n";
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    text += i % 2 ? "object b" + n + ":Box\n  Size=400,300\n  Color1=200,120,40\n  FillMode=TLBRGradient\n"
                  : "object p" + n + ":MainImage\n  ImageName=p" + n + ".jpg\n";
    text += "  object kp:keypoint\n    Time=0\n    ScaleX=20\n    ScaleY=20\n    Position=" + std::to_string(i * 9 - 90) +
            ",-60\n    Opacity=100\n  end\n  object kp:keypoint\n    Time=60000\n    ScaleX=35\n    ScaleY=35\n"
            "    Position=" + std::to_string(90 - i * 9) + ",60\n    Angle=" + std::to_string(30 + i) +
            "\n    AngleY=25\n    Opacity=40\n  end\nend\n";
  }
  TFileAccessor accessor(MakeRef<TMappedFileSource>());
  accessor.SetFallbackOpener([&jpeg](UStringView) -> std::unique_ptr<TStream> {
    return std::make_unique<TMemoryStream>(jpeg);
  });
  TKelSource show(&accessor, true, Text(text).release(), "/opt/kelviewer");
  TSlideProducer producer(&show);
  producer.SetOutput({1920, 1080}, TSizeMode::Fit, 100, 100);
  producer.Timing = MakeRef<TTiming>();
  TSlideCache cache(&producer, 3, false);
  while (cache.Update(100)) {
  }
  std::vector<TDrawContainer *> held;
  for (auto &c : cache.Items()) {
    held.push_back(c.get());
    if (c->Slide) c->Slide->PrepareResources(*gl.drawer);
  }
  TRootItem root;
  double t = 100;
  for (auto _ : state) {
    t += 16.7;
    if (t > 59000) t = 100;
    root.Build(held, nullptr, t);
    gl.drawer->DrawItem(root);
  }
  state.counters["objects"] = 20;
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
