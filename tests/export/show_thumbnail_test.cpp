/*
 * Checks two TShowThumbnail helpers: the pixel size of a thumbnail fitted to a requested side
 * length, and the show time the thumbnail picture is taken at, read from a small project text
 * parsed into a model.
 */
#include <gtest/gtest.h>

#include "core/stream.h"
#include "export/show_thumbnail.h"
#include "model/kel_source.h"
#include "show/file_accessor.h"
#include "show/file_source.h"

namespace kel {
namespace {

TEST(ShowThumbnail, SizeKeepsProportionsOnTheLongestSide) {
  struct Case {
    TGLSize show;
    int side;
    int w, h;
  } cases[] = {
      {{320, 240}, 256, 256, 192}, {{240, 320}, 256, 192, 256}, {{1920, 1080}, 256, 256, 144},
      {{100, 100}, 64, 64, 64},    {{4000, 10}, 100, 100, 1},   {{0, 0}, 50, 50, 50},
      {{320, 240}, 0, 1, 1},       {{320, 240}, 99999, 4096, 3072},
  };
  for (const auto &c : cases) {
    // The longer side takes `side` and the other keeps the ratio: 1920 × 1080 at 256 gives 256 and
    // 1080 · 256 / 1920 = 144. The cases also expect at least 1 pixel per side, a cap of 4096, and
    // a square for a 0 × 0 show.
    const TGLSize s = TShowThumbnail::Size(c.show, c.side);
    EXPECT_EQ(s.Width, c.w) << c.show.Width << "x" << c.show.Height << " at " << c.side;
    EXPECT_EQ(s.Height, c.h) << c.show.Width << "x" << c.show.Height << " at " << c.side;
  }
}

TEST(ShowThumbnail, TimeIsTheEndOfTheFirstTransition) {
  struct Case {
    const char *slide1;
    double time;
  } cases[] = {
      {"", 0},                                                   // no transition: the start
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=9\nEffectTime=800\n", 800},
      {"UsePersonal=1\nPers_Effect=1\nEffect_Class=9\nEffectTime=5000\n", 1999}, // all transition
  };
  for (const auto &c : cases) {
    const std::string text = std::string("[Main]\nopt_slidescount=2\nopt_synchpos1=2000\nopt_synchpos2=4000\n[Slide1]\n") +
                             c.slide1 + "[Slide2]\n";
    auto ini = std::make_unique<TIniFile>();
    TMemoryStream stream(text);
    ini->LoadFromStream(stream);
    TFileAccessor accessor(MakeRef<TMappedFileSource>());
    TKelSource model(&accessor, false, ini.get(), "/opt/kelviewer");
    // A 5000 ms effect outlasts the 2000 ms first slide, so the expected time stops at 1999, just
    // before the second slide starts.
    EXPECT_DOUBLE_EQ(TShowThumbnail::Time(model), c.time) << c.slide1;
  }
}

} // namespace
} // namespace kel
