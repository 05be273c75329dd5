// kelshow render SHOW --at MS [--at MS …] [--size WxH] -o OUT.png: the frames the player
// would show, drawn offscreen; or --from MS --to MS --fps N -o OUT_%05d.png: a run of
// frames, numbered from 0.
#include <cmath>
#include <iostream>

#include "compose/root_item.h"
#include "compose/slide_producer.h"
#include "image/png_writer.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"
#include "show_input.h"
#include "subcommand.h"

namespace kel::tool {
namespace {

constexpr int kMaxSide = 16384;
constexpr int64_t kMaxFrames = 1000000;

// The frame number in a printf-style "%d" or "%0Nd" (N up to 9); false without one.
bool FrameName(const std::string &pattern, int64_t frame, std::string &name) {
  const auto at = pattern.find('%');
  if (at == std::string::npos) return false;
  size_t i = at + 1;
  int width = 0;
  bool zero = false;
  if (i < pattern.size() && pattern[i] == '0') zero = true, ++i;
  if (i < pattern.size() && pattern[i] >= '1' && pattern[i] <= '9') width = pattern[i++] - '0';
  if (i >= pattern.size() || pattern[i] != 'd') return false;
  std::string digits = std::to_string(frame);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zero ? '0' : ' ');
  name = pattern.substr(0, at) + digits + pattern.substr(i + 1);
  return true;
}

bool ParseTime(const std::string *v, double &t) {
  char *end = nullptr;
  t = v ? std::strtod(v->c_str(), &end) : 0;
  return v && end != v->c_str() && !*end && std::isfinite(t);
}

std::string OutputName(const std::string &pattern, double t) {
  std::string name = pattern;
  auto at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(std::llround(t)));
  return name;
}

int Render(const std::vector<std::string> &args) {
  std::string show, output;
  std::vector<double> times;
  int width = 0, height = 0;
  double from = 0, to = 0, fps = 0;
  bool hasFrom = false, hasTo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&]() -> const std::string * { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--at") {
      const std::string *v = value();
      char *end = nullptr;
      double t = v ? std::strtod(v->c_str(), &end) : 0;
      if (!v || end == v->c_str() || *end || !std::isfinite(t)) return UsageError("render", "--at needs a time in ms");
      times.push_back(t);
    } else if (a == "--from" || a == "--to") {
      double t = 0;
      if (!ParseTime(value(), t)) return UsageError("render", a + " needs a time in ms");
      (a == "--from" ? from : to) = t;
      (a == "--from" ? hasFrom : hasTo) = true;
    } else if (a == "--fps") {
      if (!ParseTime(value(), fps) || fps <= 0 || fps > 1000) return UsageError("render", "--fps needs a rate from 0 to 1000");
    } else if (a == "--size") {
      const std::string *v = value();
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
    if (output.empty() || !FrameName(output, 0, probe))
      return UsageError("render", "a run needs a -o pattern with %d or %05d");
    const double count = std::floor((to - from) * fps / 1000.0 + 1e-9) + 1;
    if (count > kMaxFrames) return UsageError("render", "a run has at most 1000000 frames");
    frames = static_cast<int64_t>(count);
  } else {
    if (show.empty() || times.empty() || output.empty()) return UsageError("render", "expected SHOW, --at and -o");
    if (times.size() > 1 && output.find("%d") == std::string::npos)
      return UsageError("render", "several times need a -o pattern with %d");
  }
  if (show.empty()) return UsageError("render", "expected SHOW");

  std::string error;
  TOpenShow opened = OpenShowModel(show, error);
  if (!opened.model) {
    std::cerr << error << "\n";
    return 1;
  }
  TKelSource *model = opened.model.get();
  if (width == 0) {
    // The show's own output size, as its window would have.
    width = std::clamp(model->MainSection->ReadInteger(u"opt_scr_width", 0), 0, kMaxSide);
    height = std::clamp(model->MainSection->ReadInteger(u"opt_scr_height", 0), 0, kMaxSide);
    if (width < 1 || height < 1) width = 640, height = 480;
  }

  auto context = TEGLContext::Create(width, height);
  if (!context) {
    std::cerr << "kelshow render: no offscreen OpenGL 3.3 context\n";
    return 1;
  }
  TGLDrawDevice device(*context);
  T3DDrawer drawer(std::make_shared<TGLEngine>());
  drawer.Init(&device);
  if (!drawer.IsReady()) {
    std::cerr << "kelshow render: cannot draw at " << width << " x " << height << "\n";
    return 1;
  }

  TSlideProducer producer(model);
  try {
    producer.SetOutput({width, height}, TSizeMode::Fit, 100, 100);
  } catch (const EZeroSizePresentation &e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  producer.Timing = MakeRef<TTiming>();
  uint32_t hider = 0xFF000000u | (uint32_t{model->HiderColor.r} << 16) | (uint32_t{model->HiderColor.g} << 8) |
                   model->HiderColor.b;
  // A run keeps one cache, as the player does; single times each get their own, so a frame
  // does not depend on the frames before it.
  std::unique_ptr<TSlideCache> runCache;
  if (run) runCache = std::make_unique<TSlideCache>(&producer, 3, false);
  const int64_t count = run ? frames : static_cast<int64_t>(times.size());
  for (int64_t frame = 0; frame < count; ++frame) {
    const double t = run ? from + frame * 1000.0 / fps : times[static_cast<size_t>(frame)];
    std::unique_ptr<TSlideCache> own;
    if (!run) own = std::make_unique<TSlideCache>(&producer, 3, false);
    TSlideCache &cache = run ? *runCache : *own;
    producer.Timing->SetTime(t);
    for (int i = 0; i < 8 && cache.Update(t); ++i) {
    }
    std::vector<TDrawContainer *> held;
    for (auto &c : cache.Items()) held.push_back(c.get());
    TRootItem root;
    root.DrawHider = false;
    root.HiderColor = model->HiderColor;
    bool anything = root.Build(held, nullptr, t);
    drawer.StillCapture = true;
    drawer.BeginDraw();
    drawer.DrawCounter++;
    drawer.Clear(hider);
    if (anything) root.Draw(drawer);
    drawer.DrawCounter--;
    drawer.EndDraw();
    auto bitmap = drawer.ScreenshotImage();
    drawer.Present();
    if (root.AfterDraw) root.AfterDraw(); // video frames held for the draw go back
    std::string name;
    if (!run || !FrameName(output, frame, name)) name = OutputName(output, t);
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
               "between them.\n",
               Render);

} // namespace kel::tool
