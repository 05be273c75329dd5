// kelshow render SHOW --at MS [--at MS …] [--size WxH] -o OUT.png: the frames the player
// would show, drawn offscreen; or --from MS --to MS --fps N -o OUT_%05d.png: a run of
// frames, numbered from 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "export/export_options.h"
#include "export/show_frame_renderer.h"
#include "image/png_writer.h"
#include "show_input.h"
#include "subcommand.h"
#include "tool_values.h"

namespace kel::tool {
namespace {

// Taken from the renderer so that the --size limit matches what it can draw.
constexpr int kMaxSide = TShowFrameRenderer::kMaxSide;
constexpr int64_t kMaxFrames = 1000000;

// A null value (option at the end of the arguments) fails like a bad one, so each caller needs
// only one check.
bool ParseTime(const std::string *v, double &t) { return v && ParseShowTime(*v, t); }

// KEL_FRAME_STATS=1: what each frame drawn cost the device, in screen fills (fragments
// shaded ÷ frame pixels) and triangles, on standard error, and a summary at the end.
class TFrameCosts {
public:
  // fPixels is the frame's pixel count, the divisor for every fill figure. Stats are on only when
  // KEL_FRAME_STATS is set, non-empty and not "0". Otherwise fRenderer stays null and Begin, End
  // and the destructor do nothing.
  explicit TFrameCosts(TShowFrameRenderer &renderer) : fPixels(double(renderer.Width()) * renderer.Height()) {
    if (const char *want = std::getenv("KEL_FRAME_STATS"); want && *want && std::string(want) != "0")
      fRenderer = renderer.Renderer();
  }
  // Called just before each Draw, so the counts cover that one frame.
  void Begin() {
    if (fRenderer) fRenderer->BeginStats();
  }
  // EndStats is called for every Begin, drawn or not, so each frame's counting is closed before
  // the next starts. A negative SamplesPassed is printed as -1 fills and kept out of the summary.
  // For example, 614400 samples on a 640×480 frame (307200 pixels) is 2.000 fills.
  void End(double t, bool drawn) {
    if (!fRenderer) return;
    const TRenderStats s = fRenderer->EndStats();
    if (!drawn) return; // the frame before it stands
    const double fills = s.SamplesPassed >= 0 ? s.SamplesPassed / fPixels : -1;
    std::fprintf(stderr, "stats: frame at %.0f ms: %.3f fills, %llu triangles (%llu blended), %.3f cleared\n", t,
                 fills, static_cast<unsigned long long>(s.Triangles), static_cast<unsigned long long>(s.BlendedTriangles),
                 s.ClearedPixels / fPixels);
    if (fills >= 0) fFills.push_back(fills);
    fTriangles.push_back(static_cast<double>(s.Triangles));
  }
  // Runs when Render returns, including an early return after a failed write, so the summary
  // covers the frames drawn so far.
  ~TFrameCosts() {
    if (!fRenderer || fFills.empty() || fTriangles.empty()) return;
    // Takes a copy so that sorting leaves the vector intact. The index is floor(q·n), capped at
    // n−1: q = 1 gives the maximum, and with 4 values q = 0.5 gives index 2.
    auto at = [](std::vector<double> v, double q) {
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    double sum = 0;
    for (double f : fFills) sum += f;
    std::fprintf(stderr, "stats: %zu frames drawn: fills mean %.3f, median %.3f, 95 %% %.3f, max %.3f; "
                 "triangles median %.0f, max %.0f\n", fFills.size(), sum / static_cast<double>(fFills.size()),
                 at(fFills, 0.5), at(fFills, 0.95), at(fFills, 1), at(fTriangles, 0.5), at(fTriangles, 1));
  }

private:
  // Null while stats are off.
  T3DRenderer *fRenderer = nullptr;
  double fPixels;
  std::vector<double> fFills, fTriangles;
};

// Replaces only the first "%d", with the time rounded to whole ms (1500.4 gives "1500"). A name
// without "%d" comes back unchanged, which is how a single --at writes to -o as given.
std::string OutputName(const std::string &pattern, double t) {
  std::string name = pattern;
  auto at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(std::llround(t)));
  return name;
}

// Runs one of two modes: a list of --at times, or a run from --from to --to at --fps. Any of
// --from, --to or --fps picks the run, and then all three are required.
int Render(const std::vector<std::string> &args) {
  std::string show, output;
  std::vector<double> times;
  int width = 0, height = 0;
  double from = 0, to = 0, fps = 0;
  bool hasFrom = false, hasTo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Advances i only when there is a next argument to return.
    auto value = [&]() -> const std::string * { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--at") {
      double t = 0;
      if (!ParseTime(value(), t)) return UsageError("render", "--at needs a time in ms");
      times.push_back(t);
    } else if (a == "--from" || a == "--to") {
      double t = 0;
      if (!ParseTime(value(), t)) return UsageError("render", a + " needs a time in ms");
      (a == "--from" ? from : to) = t;
      (a == "--from" ? hasFrom : hasTo) = true;
    } else if (a == "--fps") {
      // The rate goes through the same number parser as the times.
      if (!ParseTime(value(), fps) || fps <= 0 || fps > 1000) return UsageError("render", "--fps needs a rate from 0 to 1000");
    } else if (a == "--size") {
      const std::string *v = value();
      // Both numbers must parse from "WxH" and lie within 1..kMaxSide.
      if (!v || std::sscanf(v->c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > kMaxSide || height > kMaxSide)
        return UsageError("render", "--size needs WIDTHxHEIGHT (1 to 16384 each)");
    } else if (a == "-o") {
      const std::string *v = value();
      if (!v) return UsageError("render", "-o needs a file name");
      output = *v;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("render", "unknown option " + a);
    } else if (show.empty()) {
      show = a;
    } else {
      return UsageError("render", "expected one SHOW");
    }
  }
  const bool run = hasFrom || hasTo || fps > 0;
  int64_t frames = 0;
  if (run) {
    if (!times.empty()) return UsageError("render", "--at cannot go with --from, --to and --fps");
    if (!hasFrom || !hasTo || fps <= 0) return UsageError("render", "a run needs --from, --to and --fps");
    if (to < from) return UsageError("render", "--to comes before --from");
    std::string probe;
    // Tries the pattern with frame 0, so a bad pattern is refused before the show is opened.
    if (output.empty() || !FrameFileName(output, 0, probe))
      return UsageError("render", "a run needs a -o pattern with %d or %05d");
    // Counts frames with both ends included: from 0 to 1000 at 25 fps gives floor(25 + 1e-9) + 1 =
    // 26. The 1e-9 keeps a product that rounds to just under a whole number from losing its last
    // frame.
    const double count = std::floor((to - from) * fps / 1000.0 + 1e-9) + 1;
    if (count > kMaxFrames) return UsageError("render", "a run has at most 1000000 frames");
    frames = static_cast<int64_t>(count);
  } else {
    if (show.empty() || times.empty() || output.empty()) return UsageError("render", "expected SHOW, --at and -o");
    if (times.size() > 1 && output.find("%d") == std::string::npos)
      return UsageError("render", "several times need a -o pattern with %d");
  }
  // Only the --at branch has checked SHOW so far.
  if (show.empty()) return UsageError("render", "expected SHOW");

  TOpenShow opened = OpenShowForCommand(show);
  if (!opened.model) return 1;
  TKelSource *model = opened.model.get();
  // Zero means --size was not given.
  if (width == 0) {
    // The show's own output size, as its window would have.
    const TGLSize size = TShowFrameRenderer::ShowSize(*model);
    width = size.Width;
    height = size.Height;
  }
  std::string error;
  auto renderer = TShowFrameRenderer::Create(*model, width, height, error);
  if (!renderer) {
    std::cerr << "kelshow render: " << error << "\n";
    return 1;
  }
  // A run keeps one cache, as the player does; single times each get their own, so a frame
  // does not depend on the frames before it.
  const int64_t count = run ? frames : static_cast<int64_t>(times.size());
  TFrameCosts costs(*renderer);
  for (int64_t frame = 0; frame < count; ++frame) {
    // In a run, frame k is at from + k·1000/fps: frame 3 at 25 fps from 0 lies at 120 ms.
    const double t = run ? from + frame * 1000.0 / fps : times[static_cast<size_t>(frame)];
    costs.Begin();
    // The second argument is true only for single times, which selects the separate cache
    // described above. Draw's result tells the stats whether the frame counts as drawn.
    costs.End(t, renderer->Draw(t, !run));
    auto bitmap = renderer->ReadBitmap();
    std::string name;
    // A run names each file by frame number. Single times, or a run whose pattern fails, fall back
    // to the time in ms.
    if (!run || !FrameFileName(output, frame, name)) name = OutputName(output, t);
    if (!bitmap || !WritePngFile(*bitmap, name)) {
      std::cerr << "kelshow render: cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}

} // namespace

KEL_SUBCOMMAND("render", "draw the frames the player would show, to PNG",
               "usage: kelshow render SHOW --at MS [--at MS ...] [--size WxH] -o OUT.png\n"
               "       kelshow render SHOW --from MS --to MS --fps N [--size WxH] -o OUT_%05d.png\n\n"
               "Draws the frame of SHOW (a container or a plain project text) at show time MS\n"
               "offscreen, W x H pixels (default: the show's output size), and writes it as\n"
               "PNG; pixels outside the slide area take the show's hider colour. With several\n"
               "--at, OUT must hold %d, which becomes each time.\n"
               "With --from, --to and --fps it writes the frames from one time to the other\n"
               "(both included) at N frames a second; OUT holds %d or %05d, which becomes the\n"
               "frame number from 0.\n"
               "Slides show their backgrounds, pictures, boxes, texts and buttons with their\n"
               "shadows, the exact frame of each video clip at that time, and the transitions\n"
               "between them.\n"
               "With KEL_FRAME_STATS=1 in the environment it prints what each frame drawn cost\n"
               "the device (screen fills: pixels shaded per frame pixel; triangles, and how many\n"
               "of them blended over what was there) on standard error, and a summary at the end.\n",
               Render);

} // namespace kel::tool
