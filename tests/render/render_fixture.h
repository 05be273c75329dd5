// Shared helpers of the render tests: an offscreen GL drawer on Mesa's software driver,
// synthetic pictures, and colour comparison with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/egl_context.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"

namespace kel::test {

// Every pixel a distinct colour, so a shifted or seamed copy cannot pass.
inline std::shared_ptr<TPixelBuffer> PatternPicture(int w, int h) {
  auto p = std::make_shared<TPixelBuffer>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->SetPixel(x, y, MakeArgb(255, (x * 7 + y * 3) & 0xFF, (x * 13 + y * 29) & 0xFF, (y * 11 + x) & 0xFF));
  return p;
}

inline std::shared_ptr<TPixelBuffer> SolidPicture(int w, int h, uint32_t color) {
  return std::make_shared<TPixelBuffer>(w, h, color);
}

// |difference| of each channel at most `tolerance`.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance) {
  for (int s = 0; s < 32; s += 8) {
    const int a = (actual >> s) & 0xFF, e = (expected >> s) & 0xFF;
    if (std::abs(a - e) > tolerance) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "got %08X, expected %08X (tolerance %d)", actual, expected, tolerance);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

inline uint32_t Blend(uint32_t src, uint32_t dst, double alpha) {
  auto ch = [&](int s) {
    const double v = ((src >> s) & 0xFF) * alpha + ((dst >> s) & 0xFF) * (1 - alpha);
    return static_cast<uint32_t>(std::lround(v)) << s;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// A GL drawer of the given size, offscreen. Skips the test when there is no EGL at all.
class GLDrawerTest : public ::testing::Test {
protected:
  void Open(int w, int h) {
    fContext = TEGLContext::Create(w, h);
    if (!fContext) GTEST_SKIP() << "no EGL OpenGL 3.3 core context";
    fDevice = std::make_unique<TGLDrawDevice>(*fContext);
    fEngine = std::make_shared<TGLEngine>();
    fDrawer = std::make_unique<T3DDrawer>(fEngine);
    fDrawer->Init(fDevice.get());
    ASSERT_TRUE(fDrawer->IsReady());
  }
  void SetUp() override { Open(320, 240); }
  void TearDown() override {
    fDrawer.reset();
    fDevice.reset();
    fContext.reset();
  }
  // Draws one frame through a function; returns the screenshot.
  template <class F> TPixelBuffer Frame(uint32_t background, F draw) {
    struct TItem : TDrawItem {
      F &Fn;
      uint32_t Bg;
      TItem(F &f, uint32_t bg) : Fn(f), Bg(bg) {}
      void Draw(TDeviceDrawer &d) override {
        static_cast<T3DDrawer &>(d).Clear(Bg);
        Fn(static_cast<T3DDrawer &>(d));
      }
    } item(draw, background);
    TPixelBuffer out;
    fDrawer->StillCapture = true;
    fDrawer->BeginDraw();
    fDrawer->DrawCounter++;
    item.Draw(*fDrawer);
    fDrawer->DrawCounter--;
    fDrawer->EndDraw();
    EXPECT_TRUE(fDrawer->Screenshot(out));
    fDrawer->Present();
    return out;
  }

  std::unique_ptr<TEGLContext> fContext;
  std::unique_ptr<TGLDrawDevice> fDevice;
  std::shared_ptr<TGLEngine> fEngine;
  std::unique_ptr<T3DDrawer> fDrawer;
};

} // namespace kel::test
