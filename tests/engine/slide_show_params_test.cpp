/*
 * Checks how a show's [Main] keys choose the window mode, output size, border and caption. Each
 * case is read from a short INI text against a 1920 x 1080 screen.
 */
#include <gtest/gtest.h>

#include "core/stream.h"
#include "engine/slide_show_params.h"

namespace kel {
namespace {

TSlideShowParams Read(const std::string &main) {
  TIniFile ini;
  TMemoryStream s("[Main]\n" + main);
  ini.LoadFromStream(s);
  // Full-screen cases report this screen size as their output size.
  return ReadSlideShowParams(ini, 1920, 1080);
}

TEST(SlideShowParams, WindowModes) {
  // Mode 0 is full screen, 1 a framed window and 2 a borderless one; a project name wins over
  // opt_scr_caption.
  struct Case {
    const char *keys;
    int32_t mode, w, h;
    bool border;
    const char16_t *caption;
  } cases[] = {
      {"", 0, 1920, 1080, false, u"KelShow"},
      {"projectname=Trip\n", 0, 1920, 1080, false, u"Trip"},
      {"opt_scr_full=0\nopt_withoutborder=0\nopt_scr_caption=Holiday\n", 1, 640, 480, true, u"Holiday"},
      {"opt_scr_full=0\nprojectname=Trip\nopt_scr_caption=Holiday\n", 2, 640, 480, false, u"Trip"},
      {"opt_scr_full=3\nopt_withoutborder=0\nopt_scr_width=800\nopt_scr_height=600\n", 2, 800, 600, false, u"KelShow"},
  };
  for (const auto &c : cases) {
    TSlideShowParams p = Read(c.keys);
    EXPECT_EQ(p.WindowMode(), c.mode) << c.keys;
    EXPECT_EQ(p.OutputWidth, c.w) << c.keys;
    EXPECT_EQ(p.OutputHeight, c.h) << c.keys;
    EXPECT_EQ(p.HasBorder, c.border) << c.keys;
    EXPECT_EQ(p.Caption, c.caption) << c.keys;
  }
}

} // namespace
} // namespace kel
