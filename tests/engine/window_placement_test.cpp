#include <gtest/gtest.h>

#include "engine/window_placement.h"

namespace kel {
namespace {

const std::vector<TMonitor> kTwoMonitors = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, false},
    {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, true},
};

TEST(WindowPlacement, ChooseMonitor) {
  struct Case {
    const char16_t *line;
    size_t monitor;
  } cases[] = {{u"p", 1}, {u"p -display 1", 0}, {u"p -display 2", 1}, {u"p -display 3", 1}, {u"p -display x", 1}, {u"p -display", 1}};
  for (const auto &c : cases) EXPECT_EQ(ChooseMonitor(TCommandsStorage(c.line), kTwoMonitors), c.monitor) << ToUtf8(c.line);
  std::vector<TMonitor> noPrimary = {{{0, 0, 800, 600}, {}, false}, {{800, 0, 1600, 600}, {}, false}};
  EXPECT_EQ(ChooseMonitor(TCommandsStorage(u"p"), noPrimary), 0u);
}

TEST(WindowPlacement, ModesAndCentring) {
  TIntSize frame{10, 40};
  struct Case {
    const char16_t *line;
    int32_t w, h, mode;
    TIntRect window;
    TIntSize client;
  } cases[] = {
      {u"p", 640, 480, 0, {1920, 0, 3200, 1024}, {1280, 1024}},                 // full screen: the monitor
      {u"p -display 1", 640, 480, 2, {640, 300, 1280, 780}, {640, 480}},        // borderless, centred
      {u"p -display 1", 640, 480, 1, {635, 280, 1285, 800}, {640, 480}},        // framed: frame added
      {u"p -display 2", 2560, 1600, 2, {1920, 112, 3200, 912}, {1280, 800}},    // too big: shrunk
      {u"p -desktopalign", 640, 480, 2, {1280, 300, 1920, 780}, {640, 480}},    // centred on both
      // Sizes from a show's text that make no window: the largest is shrunk without
      // overflowing when the frame is added, a negative one is a pixel.
      {u"p", 2147483647, 2147483647, 1, {2063, 0, 3057, 1024}, {984, 984}},
      {u"p", -5, -5, 2, {2559, 511, 2560, 512}, {1, 1}},
  };
  for (const auto &c : cases) {
    TWindowPlacement p = PlaceWindow(c.w, c.h, c.mode, TCommandsStorage(c.line), kTwoMonitors, frame);
    EXPECT_EQ(p.window, c.window) << ToUtf8(c.line) << " mode " << c.mode;
    EXPECT_EQ(p.client, c.client) << ToUtf8(c.line) << " mode " << c.mode;
    EXPECT_EQ(p.fullScreen, c.mode == 0);
    EXPECT_EQ(p.framed, c.mode == 1);
  }
  EXPECT_TRUE(PlaceWindow(640, 480, 1, TCommandsStorage(u"p -resize"), kTwoMonitors, frame).sizable);
  EXPECT_FALSE(PlaceWindow(640, 480, 2, TCommandsStorage(u"p -resize"), kTwoMonitors, frame).sizable);
}

} // namespace
} // namespace kel
