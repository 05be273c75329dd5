// kelshow render SHOW --at MS [--at MS …] [--size WxH] -o OUT.png: the frames the player
// would show, drawn offscreen.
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
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&]() -> const std::string * { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--at") {
      const std::string *v = value();
      char *end = nullptr;
      double t = v ? std::strtod(v->c_str(), &end) : 0;
      if (!v || end == v->c_str() || *end || !std::isfinite(t)) return UsageError("render", "--at needs a time in ms");
      times.push_back(t);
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
  if (show.empty() || times.empty() || output.empty()) return UsageError("render", "expected SHOW, --at and -o");
  if (times.size() > 1 && output.find("%d") == std::string::npos)
    return UsageError("render", "several times need a -o pattern with %d");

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
  for (double t : times) {
    // A cache of its own per time: the frame does not depend on the frames before it.
    TSlideCache cache(&producer, 3, false);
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
    std::string name = OutputName(output, t);
    if (!bitmap || !WritePngFile(*bitmap, name)) {
      std::cerr << "kelshow render: cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}

} // namespace

KEL_SUBCOMMAND("render", "draw the frames the player would show, to PNG",
               "usage: kelshow render SHOW --at MS [--at MS ...] [--size WxH] -o OUT.png\n\n"
               "Draws the frame of SHOW (a container or a plain project text) at show time MS\n"
               "offscreen, W x H pixels (default: the show's output size), and writes it as\n"
               "PNG; pixels outside the slide area take the show's hider colour. With several\n"
               "--at, OUT must hold %d, which becomes each time.\n"
               "Slides show their backgrounds, pictures, boxes, texts and buttons with their\n"
               "shadows, and the exact frame of each video clip at that time.\n",
               Render);

} // namespace kel::tool
