#include <gtest/gtest.h>

#include "core/stream.h"
#include "engine/stop_points.h"
#include "model/kel_source.h"

namespace kel {
namespace {

std::unique_ptr<TKelSource> Show(const std::string &repeat, const std::string &slides) {
  auto *ini = new TIniFile;
  TMemoryStream s("[Main]\nopt_slidescount=4\nopt_repeat=" + repeat +
                  "\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\nopt_synchpos4=4000\n" + slides);
  ini->LoadFromStream(s);
  return std::make_unique<TKelSource>(nullptr, true, ini, "/opt/kelviewer");
}

TEST(StopPoints, Barriers) {
  auto show = Show("repeat", "[Slide2]\nUsePersonal=1\nPers_EndAction=pause\n[Slide4]\nUsePersonal=1\nPers_EndAction=loop\n");
  TRepStopInfo info;
  FindBarrier(info, show.get(), true, 500);
  EXPECT_TRUE(info.barrierActive);
  EXPECT_EQ(info.barrierPosition, 1);
  EXPECT_EQ(info.barrierTime, 2000);
  EXPECT_EQ(info.loopLength, 0); // a pause
  // From the barrier's own time the search goes on from it: the same barrier until t passes.
  FindBarrier(info, show.get(), true, 2500);
  EXPECT_EQ(info.barrierPosition, 3);
  EXPECT_EQ(info.barrierTime, 4000);
  EXPECT_EQ(info.loopLength, 1000); // the loop: the slide's own running time
  FindBarrier(info, show.get(), true, 4500); // the next pass
  EXPECT_EQ(info.barrierPosition, 5);
  EXPECT_EQ(info.barrierTime, 6000);
  FindBarrier(info, show.get(), false, 500); // slide actions off
  EXPECT_FALSE(info.barrierActive);
  EXPECT_EQ(info.barrierTime, kNoStopTime);
}

TEST(StopPoints, AShowThatStopsHasNoBarrierPastItsEnd) {
  auto show = Show("stop", "[Slide2]\nUsePersonal=1\nPers_EndAction=pause\n");
  TRepStopInfo info;
  FindBarrier(info, show.get(), true, 2500);
  EXPECT_FALSE(info.barrierActive);
  EXPECT_EQ(info.barrierPosition, 3);
  EXPECT_EQ(info.barrierTime, 4000);
  // A manual show waits at every slide, but never before the first one comes in.
  auto manual = Show("repeat", "");
  manual->ManualShow = true;
  FindBarrier(info, manual.get(), true, -50);
  EXPECT_EQ(info.barrierPosition, 0);
  EXPECT_EQ(info.barrierTime, 1000);
}

TEST(StopPoints, RunAppPoints) {
  auto show = Show("repeat", "[Slide3]\nUsePersonal=1\nPers_RunApp=1\nRunAppFN=notes.txt\n");
  TRepStopInfo info;
  FindRunAppPoint(info, show.get(), true, 100);
  EXPECT_EQ(info.runAppPosition, 2);
  EXPECT_EQ(info.runAppTime, 2001);
  EXPECT_EQ(info.runAppProgram, u"notes.txt");
  FindRunAppPoint(info, show.get(), true, info.runAppTime); // after it fired: the next pass
  EXPECT_EQ(info.runAppPosition, 6);
  EXPECT_EQ(info.runAppTime, 6001);
  auto none = Show("repeat", "");
  FindRunAppPoint(info, none.get(), true, 0);
  EXPECT_EQ(info.runAppPosition, kNoStopPosition);
  EXPECT_TRUE(info.runAppProgram.empty());
}

TEST(StopPoints, FlatTimeLinesEndTheSearch) {
  auto *ini = new TIniFile;
  TMemoryStream s("[Main]\nopt_slidescount=3\nopt_manualshow=1\n");
  ini->LoadFromStream(s);
  TKelSource flat(nullptr, true, ini, "/opt/kelviewer");
  TRepStopInfo info;
  FindBarrier(info, &flat, true, 10); // every slide ends at 0: nothing lies ahead
  EXPECT_FALSE(info.barrierActive);
}

} // namespace
} // namespace kel
