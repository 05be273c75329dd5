// kel_xprobe: reads what is on a virtual display, for the window tests.
//   kel_xprobe pixel X Y                     prints "R G B" of the root window's pixel
//   kel_xprobe wait X Y R G B MS [TOLERANCE]  waits until the pixel is that colour (each
//                                             channel within TOLERANCE, 8 by default);
//                                             exit 0, or 1 with the last colour after MS
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool Pixel(Display *d, int x, int y, int rgb[3]) {
  XImage *image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  unsigned long p = XGetPixel(image, 0, 0);
  rgb[0] = static_cast<int>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
  rgb[1] = static_cast<int>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
  rgb[2] = static_cast<int>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
  XDestroyImage(image);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: kel_xprobe pixel X Y | wait X Y R G B MS [TOLERANCE]\n");
  return 2;
}


} // namespace

int Run(Display *d, int argc, char **argv) {
  const std::string command = argv[1];
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  int rgb[3] = {0, 0, 0};
  if (command == "pixel") {
    if (!Pixel(d, x, y, rgb)) return 1;
    std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
    return 0;
  }
  if (command != "wait" || argc < 8) return Usage();
  const int want[3] = {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
  const int ms = std::atoi(argv[7]);
  const int tolerance = argc > 8 ? std::atoi(argv[8]) : 8;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (Pixel(d, x, y, rgb) && std::abs(rgb[0] - want[0]) <= tolerance && std::abs(rgb[1] - want[1]) <= tolerance &&
        std::abs(rgb[2] - want[2]) <= tolerance)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 4) return Usage();
  Display *d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "kel_xprobe: no display\n");
    return 2;
  }
  const int rc = Run(d, argc, argv);
  XCloseDisplay(d);
  return rc;
}
