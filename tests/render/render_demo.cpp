// Draws one frame offscreen and writes it as a PNG: a gradient background, a picture, a
// tilted picture with soft edges, a half-transparent picture, a blurred shadow and a
// framed box. Usage: render_demo OUTPUT.png [WIDTH HEIGHT]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/png_writer.h"
#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/bitmap_bridge.h"
#include "render/gl_device.h"

using namespace kel;

namespace {

// Concentric bands 12 pixels wide around the picture's centre, in two colours chosen by the parity
// of distance / 12. For example, a pixel 30 away gives 30 / 12 = 2, an even band, so it is blue
// (30, 90, 160).
std::shared_ptr<TPixelBuffer> Rings(int w, int h) {
  auto p = std::make_shared<TPixelBuffer>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = static_cast<int>(std::sqrt(double((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2))));
      p->SetPixel(x, y, (r / 12) % 2 ? MakeArgb(255, 240, 200, 40) : MakeArgb(255, 30, 90, 160));
    }
  return p;
}

// A box of 0xC0000000, drawn through the caller's drawer. The cast assumes that drawer is a
// T3DDrawer.
struct ShadowItem : TDrawItem {
  float X, Y, W, H;
  ShadowItem(float x, float y, float w, float h) : X(x), Y(y), W(w), H(h) {}
  void Draw(TDeviceDrawer &d) override {
    TBoxParams box;
    box.Color1 = 0xC0000000;
    static_cast<T3DDrawer &>(d).DrawBox({X, Y, 0}, {W, 0, 0}, {0, H, 0}, box);
  }
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_demo OUTPUT.png [WIDTH HEIGHT]\n");
    return 2;
  }
  // Both WIDTH and HEIGHT must be given, or the frame is 640 × 360; std::atoi gives 0 for text
  // that is not a number, and the IsReady check below then reports it.
  const int w = argc >= 4 ? std::atoi(argv[2]) : 640, h = argc >= 4 ? std::atoi(argv[3]) : 360;
  auto context = TEGLContext::Create(w, h);
  if (!context) {
    std::fprintf(stderr, "render_demo: no offscreen OpenGL 3.3 context\n");
    return 1;
  }
  TGLDrawDevice device(*context);
  T3DDrawer drawer(std::make_shared<TGLEngine>());
  drawer.Init(&device);
  if (!drawer.IsReady()) {
    std::fprintf(stderr, "render_demo: cannot draw at %d x %d\n", w, h);
    return 1;
  }
  TRenderImage rings(Rings(300, 200));
  // The same frame bracket as the test fixture's Frame: StillCapture, BeginDraw and a raised
  // DrawCounter, undone in reverse order before EndDraw.
  drawer.StillCapture = true;
  drawer.BeginDraw();
  drawer.DrawCounter++;
  TBoxParams sky;
  sky.Color1 = 0xFF202848;
  sky.Color2 = 0xFF6080C0;
  sky.Gradient = 4; // dark at the top, light at the bottom
  // The origin is the box's centre and the two edges are half-extents, so this box covers the
  // whole w × h area.
  drawer.DrawBox({w / 2.0f, h / 2.0f, 0}, {w / 2.0f, 0, 0}, {0, h / 2.0f, 0}, sky);
  ShadowItem shadow(180, 150, 150, 100);
  drawer.BlurItem(shadow, 12);
  drawer.DrawImage(rings, {170, 140, 0}, {150, 0, 0}, {0, 100, 0}, {});
  TImageDrawParams soft;
  soft.Antialias = true;
  const float a = 0.6f;
  // The x edge is turned by 0.6 rad out of the screen plane into depth, and antialiasing softens
  // the tilted outline.
  drawer.DrawImage(rings, {480, 180, 0}, {100 * std::cos(a), 0, 100 * std::sin(a)}, {0, 70, 0}, soft);
  TImageDrawParams half;
  half.Opacity = 50;
  drawer.DrawImage(rings, {420, 300, 0}, {75, 0, 0}, {0, 50, 0}, half);
  TBoxParams frame;
  frame.Color1 = 0xFFFFFFFF;
  drawer.DrawFrame({10, 10, w - 10.0f, h - 10.0f}, 3, frame);
  drawer.DrawCounter--;
  drawer.EndDraw();
  // The screenshot is taken before Present, while the drawn frame is still the one read back.
  auto bitmap = drawer.ScreenshotImage();
  drawer.Present();
  if (!bitmap || !WritePngFile(*bitmap, argv[1])) {
    std::fprintf(stderr, "render_demo: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("render_demo: wrote %s (%d x %d)\n", argv[1], w, h);
  return 0;
}
