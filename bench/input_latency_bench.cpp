// What the user waits for, measured on a virtual display with the player running:
//  - KeyToSlide: a key press (Right, then Left) to the new slide on screen, the slide
//    already prepared (the slide cache holds the slides around the current one);
//  - BarFirstFrame: a pointer move to the first frame that shows the navigation bar
//    (hidden at rest, fading in over 0 ms).
// Each iteration's time is taken from the X event to the first changed pixel read back
// from the screen; medians and 99th percentiles are counters.
//
// Usage (bench/input_latency.sh starts the display): bench_input --viewer PATH/kelviewer
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image/png_writer.h"
#include "nav_fixtures.h"
#include "platform/spawn_process.h"

// After our own headers: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string gViewer;
fs::path gDir;

uint32_t Pixel(Display *d, int x, int y) {
  XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(image);
  return p;
}

// Waits until the pixel satisfies the test; false after the time-out.
template <class F> bool WaitPixel(Display *d, int x, int y, F ok, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end)
    if (ok(Pixel(d, x, y))) return true;
  return false;
}

const char *kMain = "opt_scr_full=1\nopt_scr_width=800\nopt_scr_height=600\nopt_pausewheninactive=0\n"
                    "opt_exefn=C:\\Shows\\b.exe\nopt_bstyle=1\nopt_bname=255\n";

// A show of two red and green slides of ten minutes each.
void WriteShows() {
  fs::create_directories(gDir);
  std::ofstream(gDir / "keys.kel") << "[Main]\nopt_slidescount=2\n" << kMain
                                   << "opt_synchpos1=600000\nopt_synchpos2=1200000\n[Slide1]\n"
                                      "[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n";
  fs::create_directories(gDir / "classic");
  std::ofstream(gDir / "classic/classic.ini") << kel::test::ClassicSkinText();
  kel::test::TPictureShelf shelf;
  kel::test::ClassicPictures(shelf, u"");
  for (const auto &[name, picture] : shelf.pictures)
    kel::WritePngFile(*picture, (gDir / "classic" / kel::ToUtf8(name)).string());
  std::ofstream(gDir / "bar.kel") << "[Main]\nopt_slidescount=1\n" << kMain
                                  << "opt_synchpos1=600000\nopt_fcp=1\nopt_nav_showbg=1\nopt_cp=Bottom\n"
                                     "opt_nav_inifile=classic\\classic.ini\nopt_newnavbuttons_count=1\n"
                                     "opt_newnavbutton1=forward\nopt_hidenavbar=1\nopt_nav_hideonstartup=1\n"
                                     "opt_nav_hideinterval=1\nopt_nav_fadein=0\nopt_nav_hidefadeout=0\n[Slide1]\n";
}

// The player on a show, until the end of the benchmark.
class TPlayer {
public:
  explicit TPlayer(const std::string &show) {
    fPid = kel::SpawnProcess({gViewer, "-filename", (gDir / show).string()}, false);
  }
  ~TPlayer() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      kel::WaitProcess(fPid);
    }
  }
  bool Running() const { return fPid > 0; }

private:
  pid_t fPid = -1;
};

void Report(benchmark::State &state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * ms.size()))];
  state.counters["max_ms"] = ms.back();
}

void KeyToSlide(benchmark::State &state) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return state.SkipWithError("no display");
  TPlayer player("keys.kel");
  if (!player.Running() || !WaitPixel(d, 20, 20, [](uint32_t p) { return p == 0xFF0000u; }, 30))
    return state.SkipWithError("the player shows nothing");
  std::this_thread::sleep_for(std::chrono::seconds(2)); // every slide prepared
  const KeyCode right = XKeysymToKeycode(d, XK_Right), left = XKeysymToKeycode(d, XK_Left);
  std::vector<double> samples;
  bool forward = true;
  for (auto _ : state) {
    const uint32_t before = Pixel(d, 20, 20);
    const KeyCode key = forward ? right : left;
    const auto t0 = Clock::now();
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    XFlush(d);
    if (!WaitPixel(d, 20, 20, [before](uint32_t p) { return p != before; }, 5)) {
      state.SkipWithError("the slide did not change");
      break;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    samples.push_back(s * 1000);
    forward = !forward;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Report(state, samples);
  XCloseDisplay(d);
}
BENCHMARK(KeyToSlide)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BarFirstFrame(benchmark::State &state) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return state.SkipWithError("no display");
  TPlayer player("bar.kel");
  // The bar's left cell at the bottom centre (the 53 × 29 bar drawn 110 × 60 from x = 345):
  // (16, 32, 48) when shown.
  const int bx = 350, by = 545;
  auto shown = [](uint32_t p) { return p == 0x102030u; };
  auto hidden = [](uint32_t p) { return p == 0xFF0000u; };
  if (!player.Running() || !WaitPixel(d, 20, 20, hidden, 30)) return state.SkipWithError("the player shows nothing");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The first pointer event only tells the panel where the pointer is.
  XTestFakeMotionEvent(d, -1, 100, 100, 0);
  XFlush(d);
  std::vector<double> samples;
  int x = 100;
  for (auto _ : state) {
    if (!WaitPixel(d, bx, by, hidden, 5)) { // a second of rest hides it
      state.SkipWithError("the bar did not hide");
      break;
    }
    x = x == 100 ? 140 : 100;
    const auto t0 = Clock::now();
    XTestFakeMotionEvent(d, -1, x, 100, 0);
    XFlush(d);
    if (!WaitPixel(d, bx, by, shown, 5)) {
      state.SkipWithError("the bar did not show");
      break;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    samples.push_back(s * 1000);
  }
  Report(state, samples);
  XCloseDisplay(d);
}
BENCHMARK(BarFirstFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--viewer") == 0) gViewer = argv[i + 1];
  if (gViewer.empty()) {
    std::fprintf(stderr, "usage: bench_input --viewer PATH/kelviewer [benchmark options]\n");
    return 2;
  }
  gDir = fs::temp_directory_path() / ("kel_input_bench_" + std::to_string(getpid()));
  WriteShows();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(gDir);
  return 0;
}
