// Screenshots of a run of frames through the device's read-back ring: frames come back in
// the order they were drawn, each as the direct read-back gives it, and the ring's bounds
// hold; a read can also be seen where the device keeps it.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/null_device.h"
#include "render_fixture.h"

namespace kel {
namespace {

class ReadRing : public test::GLDrawerTest {
protected:
  // One frame: a background with a box of another colour over its left quarter (so a
  // frame read upside down or shifted cannot pass).
  void DrawFrame(uint32_t background, uint32_t box) {
    fDrawer->StillCapture = true;
    fDrawer->BeginDraw();
    fDrawer->DrawCounter++;
    fDrawer->Clear(background);
    fDrawer->FillRect({0, 0, 80, 60}, box);
    fDrawer->DrawCounter--;
    fDrawer->EndDraw();
  }
  // A frame of `background` with a box of the inverse colour, and its direct read.
  TPixelBuffer DrawnFrame(uint32_t background) {
    DrawFrame(background, ~background | 0xFF000000u);
    TPixelBuffer now;
    EXPECT_TRUE(fDrawer->Screenshot(now));
    return now;
  }
};

TEST_F(ReadRing, FramesComeBackInOrderAndMatchTheDirectRead) {
  const uint32_t colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u, 0xFF102030u};
  std::vector<TPixelBuffer> direct;
  for (uint32_t c : colors) {
    direct.push_back(DrawnFrame(c));
    fDrawer->Present();
  }
  // Up to the ring's size queued at once; then one taken for each one queued.
  size_t taken = 0;
  for (size_t i = 0; i < std::size(colors); ++i) {
    DrawFrame(colors[i], ~colors[i] | 0xFF000000u);
    if (fDrawer->QueuedScreenshots() == T3DRenderer::kReadRing) {
      EXPECT_FALSE(fDrawer->QueueScreenshot()) << "a full ring took another read";
      TPixelBuffer out;
      ASSERT_TRUE(fDrawer->TakeScreenshot(out));
      EXPECT_EQ(out.Bytes, direct[taken].Bytes) << "frame " << taken;
      ++taken;
    }
    ASSERT_TRUE(fDrawer->QueueScreenshot());
    fDrawer->Present();
  }
  EXPECT_EQ(fDrawer->QueuedScreenshots(), T3DRenderer::kReadRing);
  for (TPixelBuffer out; fDrawer->TakeScreenshot(out); ++taken) {
    ASSERT_LT(taken, std::size(colors));
    EXPECT_EQ(out.Width, 320);
    EXPECT_EQ(out.Height, 240);
    EXPECT_EQ(out.Pixel(10, 10), ~colors[taken] | 0xFF000000u) << "frame " << taken;
    EXPECT_EQ(out.Pixel(200, 200), colors[taken]) << "frame " << taken;
    EXPECT_EQ(out.Bytes, direct[taken].Bytes) << "frame " << taken;
  }
  EXPECT_EQ(taken, std::size(colors));
  EXPECT_EQ(fDrawer->QueuedScreenshots(), 0);
}

// UseScreenshot shows the oldest read where the device keeps it: the same rows, top first,
// as the direct read; the read is used up whether or not the visitor could use it.
TEST_F(ReadRing, UseShowsTheOldestReadWhereItLies) {
  const uint32_t colors[] = {0xFFFF0000u, 0xFF0000FFu};
  std::vector<TPixelBuffer> direct;
  for (uint32_t c : colors) {
    direct.push_back(DrawnFrame(c));
    ASSERT_TRUE(fDrawer->QueueScreenshot());
    fDrawer->Present();
  }
  int rowsSame = 0;
  EXPECT_TRUE(fDrawer->UseScreenshot([&](const TPixelView &view) {
    EXPECT_EQ(view.Width, 320);
    EXPECT_EQ(view.Height, 240);
    for (int y = 0; y < view.Height; ++y)
      rowsSame += std::equal(view.Row(y), view.Row(y) + direct[0].Stride(), direct[0].Row(y));
    return true;
  }));
  EXPECT_EQ(rowsSame, 240);
  EXPECT_FALSE(fDrawer->UseScreenshot([](const TPixelView &) { return false; }));
  EXPECT_EQ(fDrawer->QueuedScreenshots(), 0) << "a read the visitor refused stayed queued";
  EXPECT_FALSE(fDrawer->UseScreenshot([](const TPixelView &) { return true; }));
}

TEST_F(ReadRing, NothingQueuedOrALostDeviceGivesNoFrame) {
  TPixelBuffer out;
  EXPECT_FALSE(fDrawer->TakeScreenshot(out));
  DrawFrame(0xFF00FF00u, 0xFF000000u);
  ASSERT_TRUE(fDrawer->QueueScreenshot());
  fDrawer->Screen().SimulateDeviceLoss();
  EXPECT_FALSE(fDrawer->QueueScreenshot());
  EXPECT_FALSE(fDrawer->TakeScreenshot(out)) << "a read of a lost device was handed over";
  EXPECT_EQ(fDrawer->QueuedScreenshots(), 0);
}

// A device without background copies reads at once through the same calls.
TEST(ReadRingDefault, ReadsAtOnceWithTheSameBounds) {
  TNullEngine engine;
  TDrawDevice device;
  device.Bounds = {0, 0, 16, 8};
  TDisplayMode mode;
  ASSERT_TRUE(engine.GetDisplayMode(device, 0, mode));
  auto renderer = engine.CreateRenderer(device, mode);
  ASSERT_TRUE(renderer);
  for (int i = 0; i < T3DRenderer::kReadRing; ++i) EXPECT_TRUE(renderer->QueueReadPixels({0, 0, 16, 8}));
  EXPECT_FALSE(renderer->QueueReadPixels({0, 0, 16, 8}));
  TPixelBuffer out;
  for (int i = 0; i + 1 < T3DRenderer::kReadRing; ++i) {
    ASSERT_TRUE(renderer->TakeReadPixels(out));
    EXPECT_EQ(out.Width, 16);
    EXPECT_EQ(out.Height, 8);
  }
  EXPECT_TRUE(renderer->UseReadPixels([](const TPixelView &view) {
    return view.Width == 16 && view.Height == 8 && view.Stride == 64 && view.Data;
  }));
  EXPECT_FALSE(renderer->TakeReadPixels(out));
  EXPECT_FALSE(renderer->UseReadPixels([](const TPixelView &) { return true; }));
}

} // namespace
} // namespace kel
