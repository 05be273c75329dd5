#include <gtest/gtest.h>

#include "engine/mouse_monitor.h"

namespace kel {
namespace {

TEST(MouseMonitor, HideModes) {
  std::vector<bool> changes;
  TMouseMonitor m(0);
  m.SetOnChange([&](bool hidden) { changes.push_back(hidden); });

  m.Configure({1, 0, false}, 0, 10, 10); // hidden throughout
  EXPECT_TRUE(m.Hidden());
  m.OnMove(300, 300, 100);
  EXPECT_TRUE(m.Hidden()); // movement does not show it

  m.Configure({2, 3000, false}, 1000, 10, 10); // hidden after 3 s without movement
  EXPECT_FALSE(m.Hidden());
  m.Tick(3999);
  EXPECT_FALSE(m.Hidden());
  m.Tick(4000);
  EXPECT_TRUE(m.Hidden());
  m.OnMove(14, 6, 4100); // within 4 pixels: still hidden
  EXPECT_TRUE(m.Hidden());
  m.OnMove(15, 10, 4200);
  EXPECT_FALSE(m.Hidden());
  m.Tick(7100); // the time restarted with the movement
  EXPECT_FALSE(m.Hidden());
  m.Tick(7200);
  EXPECT_TRUE(m.Hidden());

  m.Configure({2, 3000, true}, 8000, 0, 0);
  EXPECT_TRUE(m.Hidden()); // hidden from the start
  m.Configure({0, 3000, true}, 9000, 0, 0);
  EXPECT_FALSE(m.Hidden());
  m.Tick(100000);
  EXPECT_FALSE(m.Hidden()); // always shown
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true, false})); // only real changes notify
}

TEST(MouseMonitor, EarlyClicksAreIgnored) {
  TMouseMonitor m(5000);
  EXPECT_FALSE(m.AcceptsClick(5999));
  EXPECT_TRUE(m.AcceptsClick(6000));
}

} // namespace
} // namespace kel
