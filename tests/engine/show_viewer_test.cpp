/*
 * Tests the show viewer against a fake window that records each placement it is given and reports
 * one primary 1366 x 768 monitor with a 16 x 39 frame. The first test asks the viewer for
 * placements directly. The second test loads a one-slide show from text and lets it play on the
 * engine's thread. It then pumps the application's posted messages until the end-of-show report
 * arrives, and checks the position, the window's visibility and the placements.
 */
#include <gtest/gtest.h>

#include "engine/show_viewer.h"
#include "engine_fixture.h"

namespace kel::test {
namespace {

// Placements are only recorded, never applied; the window always claims the foreground and offers
// no GL context.
class TFakeWindow : public IShowWindow {
public:
  std::vector<TMonitor> Monitors() override { return monitors; }
  // The first monitor's right and bottom edges serve as its size, since that monitor starts at 0,
  // 0.
  TIntSize PrimaryScreen() override { return {monitors[0].bounds.right, monitors[0].bounds.bottom}; }
  TIntSize FrameExtra() override { return {16, 39}; }
  void Apply(const TWindowPlacement &p) override { placements.push_back(p); }
  void ShowWindow() override { visible = true; }
  bool Visible() override { return visible; }
  TGLContext *Context() override { return nullptr; }
  bool IsForeground() override { return true; }

  // One primary monitor whose second rectangle is 40 pixels shorter than its bounds.
  std::vector<TMonitor> monitors{{{0, 0, 1366, 768}, {0, 0, 1366, 728}, true}};
  std::vector<TWindowPlacement> placements;
  bool visible = false;
};

class ShowViewerTest : public ::testing::Test {
protected:
  TApplication fApplication;
  TFakeWindow fWindow;
  TCommandsStorage fCommands;
};

TEST_F(ShowViewerTest, FramedWindowThatDoesNotFitShrinksOnItsMonitor) {
  TKelShowViewer viewer(fApplication, fWindow, fCommands);
  viewer.PlaceWindow(1280, 960, 1);
  ASSERT_EQ(fWindow.placements.size(), 1u);
  const TWindowPlacement &p = fWindow.placements[0];
  // 1280 x 960 is shrunk at 4:3 until client plus frame fits 768 high: 768 - 39 = 729, 729 × 4 / 3
  // = 972. The window is 972 + 16 = 988 wide and (1366 - 988) / 2 = 189 from the left.
  EXPECT_EQ(p.window, (TIntRect{189, 0, 1177, 768}));
  EXPECT_EQ(p.client, (TIntSize{972, 729}));
  EXPECT_TRUE(p.framed);
  viewer.PlaceWindow(1280, 960, 0);
  // Mode 0 takes the monitor's full bounds, not the shorter rectangle.
  EXPECT_EQ(fWindow.placements[1].window, (TIntRect{0, 0, 1366, 768})) << "full screen covers the monitor";
}

TEST_F(ShowViewerTest, PlaysAShowAndPlacesItsWindow) {
  TKelShowViewer viewer(fApplication, fWindow, fCommands);
  viewer.ControllerFactory = [] { return std::make_unique<TRecordingController>(); };
  std::vector<std::pair<int32_t, bool>> positions;
  // Each report is kept; the flag is true on the end-of-show report the loop below waits for.
  viewer.OnPosition = [&](int32_t p, bool f) { positions.emplace_back(p, f); };
  // Requests before the engine exists are ignored.
  viewer.SendPointer(0, 1, 1, 1, kPointerPress);
  viewer.RequestImage();
  viewer.SetPosition(500);

  auto text = ProjectText("[Main]\nopt_slidescount=1\nopt_synchpos1=400\nopt_scr_full=0\nopt_withoutborder=0\n"
                          "opt_scr_width=640\nopt_scr_height=480\nopt_repeat=close\nopt_pausewheninactive=0\n[Slide1]\n");
  auto accessor = MemoryAccessor();
  viewer.StartShow(*accessor, *text, 0);
  ASSERT_NE(viewer.Engine(), nullptr);
  EXPECT_TRUE(viewer.Engine()->Running());
  ASSERT_FALSE(fWindow.placements.empty());
  // 640 + 16 = 656 by 480 + 39 = 519, centred on the full 768 height: (1366 - 656) / 2 = 355, (768
  // - 519) / 2 = 124.
  EXPECT_EQ(fWindow.placements[0].window, (TIntRect{355, 124, 1011, 643})) << "a framed 640 x 480 window, centred";
  viewer.SetPlaying(true);
  // The show plays to its end on the engine's thread; its reports arrive here.
  for (int i = 0; i < 500 && (positions.empty() || !positions.back().second); ++i) {
    fApplication.WaitForPosted(std::chrono::milliseconds(20));
    fApplication.ProcessPosted();
  }
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(positions.back().second) << "end of show reported";
  // 400 is opt_synchpos1, the end of the only slide.
  EXPECT_EQ(positions.back().first, 400);
  EXPECT_TRUE(fWindow.visible) << "the first frame shows the window";
  // One placement from StartShow, checked above, and one more made once the show was running.
  EXPECT_EQ(fWindow.placements.size(), 2u) << "the engine's window mode for the opened show";
  viewer.SetPosition(-5); // ignored
  EXPECT_EQ(viewer.Position(), 400);
  // Shutdown stops the engine, but Engine() still returns it.
  viewer.Shutdown();
  EXPECT_FALSE(viewer.Engine()->Running());
}

} // namespace
} // namespace kel::test
