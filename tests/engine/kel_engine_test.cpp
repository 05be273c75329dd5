#include <gtest/gtest.h>

#include "engine/kel_engine.h"
#include "engine_fixture.h"
#include "platform/egl_context.h"
#include "render/gl_device.h"

namespace kel::test {
namespace {

// Three slides of 1 s each; `main` and `slides` add keys.
std::string Show(const std::string &main = "", const std::string &slide2 = "", const std::string &slide3 = "") {
  return "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
         "opt_pausewheninactive=0\nopt_scr_width=640\nopt_scr_height=480\n" + main + "[Slide1]\n[Slide2]\n" + slide2 + "[Slide3]\n" + slide3;
}

TEST_F(EngineTest, PlaysTheSlideOfTheClockAndReportsItsPosition) {
  auto controller = std::make_unique<TRecordingController>();
  TRecordingController *rec = controller.get();
  auto engine = MakeEngine(std::move(controller));
  OpenAndWait(*engine, Show("opt_repeat=close\n"));
  EXPECT_EQ(rec->Inits, 1); // the drawer is made on the engine's own thread
  ASSERT_EQ(fReceived.windowModes.size(), 1u);
  EXPECT_EQ(fReceived.windowModes[0], (std::vector<int32_t>{640, 480, 0}));

  PlayTo(*engine, 1500);
  EXPECT_EQ(fReceived.firstFrames, 1);
  EXPECT_EQ(rec->LastStart, 1000) << "the second slide shows at 1.5 s";
  EXPECT_NEAR(engine->Clock(), 1500, 30);
  ASSERT_FALSE(fReceived.positions.empty());
  EXPECT_NEAR(fReceived.positions.back()[0], 1500, 30);
  EXPECT_EQ(fReceived.positions.back()[2], 3000);
  // A still picture costs no drawing: a paused show draws no more frames.
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(true));
  engine->Step();
  int frames = rec->Frames;
  for (int i = 0; i < 20; ++i) engine->Step();
  EXPECT_EQ(rec->Frames, frames);
  EXPECT_FALSE(engine->Playing());
}

TEST_F(EngineTest, EndOfShowIsReportedOncePerOpen) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show("opt_repeat=close\n"));
  PlayTo(*engine, 3600);
  auto finished = [&] {
    int n = 0;
    for (auto &p : fReceived.positions) n += p[1];
    return n;
  };
  EXPECT_EQ(finished(), 1);
  EXPECT_EQ(engine->Clock(), 3000) << "a show that does not repeat never passes its end";
  // Seeking back and playing to the end again does not report it again.
  Seek(*engine, 2500);
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  ASSERT_TRUE(StepUntil(*engine, [&] { return engine->Playing(); }));
  PlayTo(*engine, fMusicNow + 1000);
  EXPECT_EQ(finished(), 1);
}

TEST_F(EngineTest, PauseSlideWaitsExactlyAtItsEnd) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show("", "UsePersonal=1\nPers_EndAction=pause\n"));
  PlayTo(*engine, 2600);
  EXPECT_TRUE(engine->Waiting());
  EXPECT_FALSE(engine->Playing());
  EXPECT_EQ(engine->Clock(), 2000);
  EXPECT_FALSE(engine->PauseRequest()) << "it waits although nobody paused";
  PlayTo(*engine, 3000);
  EXPECT_EQ(engine->Clock(), 2000);
  // A seek releases it.
  Seek(*engine, 2100);
  ASSERT_TRUE(StepUntil(*engine, [&] { return engine->Playing(); }));
  EXPECT_FALSE(engine->Waiting());
}

TEST_F(EngineTest, LoopSlideJumpsBackByItsRunningTime) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show("", "UsePersonal=1\nPers_EndAction=loop\n"));
  PlayTo(*engine, 2005, 5);
  EXPECT_FALSE(engine->Waiting());
  EXPECT_LT(engine->Clock(), 2000);
  EXPECT_GE(engine->Clock(), 1000);
  PlayTo(*engine, 2400);
  EXPECT_TRUE(engine->Playing()) << "a loop plays on";
  EXPECT_GE(engine->Clock(), 1000);
  EXPECT_LT(engine->Clock(), 2000);
}

TEST_F(EngineTest, ProgramStartsOneMillisecondIntoItsSlideOnlyWhilePlaying) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show("", "", "UsePersonal=1\nPers_RunApp=1\nRunAppFN=/usr/bin/true\n"));
  PlayTo(*engine, 1900);
  for (auto &a : fReceived.actions) ADD_FAILURE() << "early action " << a.Kind << " at " << engine->Clock();
  EXPECT_EQ(engine->Stops().runAppTime, 2001);
  PlayTo(*engine, 2100);
  ASSERT_EQ(fReceived.actions.size(), 1u);
  EXPECT_EQ(fReceived.actions[0].Kind, 10);
  EXPECT_EQ(fReceived.actions[0].Text, u"/usr/bin/true");
  // Seeking past the moment of the next pass skips it.
  Seek(*engine, 5500);
  ASSERT_TRUE(StepUntil(*engine, [&] { return engine->Playing() && engine->Clock() >= 5500; }));
  PlayTo(*engine, fMusicNow + 200);
  EXPECT_EQ(fReceived.actions.size(), 1u);
}

TEST_F(EngineTest, ASlowStepOverProgramsAndTheEndOffersEveryProgramFirst) {
  // A show that closes at its end: the window closes on the end report, so a program
  // reported after it would never be offered.
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  const std::string program = "UsePersonal=1\nPers_RunApp=1\nRunAppFN=/usr/bin/";
  OpenAndWait(*engine, Show("opt_repeat=close\n", program + "false\n", program + "true\n"));
  std::vector<size_t> actionsAtEnd;
  engine->OnPosition = [&](int32_t, bool finished, int32_t) {
    if (finished) actionsAtEnd.push_back(fReceived.actions.size());
  };
  // One step from the start to past the end, before the clock's smoothing sets in (as when
  // a loaded machine stalls the first frames).
  PlayTo(*engine, 3500, 3500);
  ASSERT_EQ(fReceived.actions.size(), 2u) << "a program was skipped";
  EXPECT_EQ(fReceived.actions[0].Text, u"/usr/bin/false");
  EXPECT_EQ(fReceived.actions[1].Text, u"/usr/bin/true");
  ASSERT_EQ(actionsAtEnd.size(), 1u);
  EXPECT_EQ(actionsAtEnd[0], 2u) << "the end was reported before the programs";
  EXPECT_EQ(engine->Clock(), 3000);
}

TEST_F(EngineTest, SeekMergesIntoAPendingOpenAndPauseWaitsForIt) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show());
  // The window pauses, then asks for another show, a position in it and to play on,
  // all before the engine looks at its inbox.
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(true));
  engine->Step();
  ASSERT_TRUE(engine->PauseRequest());
  auto open = std::make_unique<TOpenParams>();
  open->RequestNumber = engine->NextRequestNumber();
  open->Accessor = MemoryAccessor();
  open->ProjectText = ProjectText(Show("opt_repeat=close\n"));
  engine->Inbox().Post(kEvOpen, std::move(open));
  Seek(*engine, 1700);
  engine->Inbox().Post(kEvPause, std::make_unique<TModeData>(false));
  TKelSource *before = engine->Model();
  engine->Step();
  EXPECT_NE(engine->Model(), before) << "the open was kept";
  EXPECT_EQ(engine->Model()->RepeatMode, TRepeatMode::Close);
  EXPECT_EQ(engine->CurrentRequest(), engine->RequestCounter()) << "with the seek's number";
  EXPECT_EQ(engine->Clock(), 1700) << "and the seek's position";
  EXPECT_FALSE(engine->PauseRequest()) << "the pause request took effect after the open";
}

TEST_F(EngineTest, ReportsOfOlderRequestsNeverReachThePositionHook) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show());
  PlayTo(*engine, 300);
  size_t before = fReceived.positions.size();
  ASSERT_GT(before, 0u);
  // The window asks for a seek: reports still on their way belong to the old request.
  engine->NextRequestNumber();
  PlayTo(*engine, 600);
  EXPECT_EQ(fReceived.positions.size(), before);
}

TEST_F(EngineTest, PauseWhenInactiveStopsWhileTheWindowIsInactive) {
  auto controller = std::make_unique<TRecordingController>();
  TRecordingController *rec = controller.get();
  auto engine = MakeEngine(std::move(controller));
  OpenAndWait(*engine, "[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_pausewheninactive=1\nopt_scr_width=640\nopt_scr_height=480\n"
                       "[Slide1]\n[Slide2]\n");
  rec->State = kStateReady;
  PlayTo(*engine, 100);
  EXPECT_FALSE(engine->Playing());
  rec->State = kStateReady | kStateActive;
  ASSERT_TRUE(StepUntil(*engine, [&] { return engine->Playing(); }));
}

TEST_F(EngineTest, DeviceBackAfterALossDrawsAgainAndAResizeRebuildsTheLoader) {
  auto controller = std::make_unique<TRecordingController>();
  TRecordingController *rec = controller.get();
  auto engine = MakeEngine(std::move(controller));
  OpenAndWait(*engine, Show());
  PlayTo(*engine, 200);
  ASSERT_EQ(fReceived.firstFrames, 1);
  TKelSlideLoader *loader = engine->Loader();
  const TIntSize firstSize = engine->Loader()->OutputSize;
  ASSERT_NE(firstSize, (TIntSize{800, 600}));
  ASSERT_EQ(engine->Overlay()->OutputSize(), firstSize);
  // Lost and ready again at the same size: the same loader, the first frame once more.
  rec->State = kStateReady | kStateLost | kStateActive;
  engine->Step();
  rec->State = kStateReady | kStateActive;
  PlayTo(*engine, 400);
  EXPECT_EQ(fReceived.firstFrames, 2);
  EXPECT_EQ(engine->Loader(), loader);
  // A resized window: the slides are laid out again from the current time.
  rec->Client = {800, 600};
  rec->State = kStateReady | kStateRedraw | kStateActive;
  engine->Step();
  rec->State = kStateReady | kStateActive;
  // New ones, told the new size (an allocator may hand out the old addresses again, so
  // what they hold tells them apart).
  EXPECT_EQ(engine->Loader()->OutputSize, (TIntSize{800, 600}));
  EXPECT_EQ(engine->Overlay()->OutputSize(), (TIntSize{800, 600}));
  PlayTo(*engine, 700);
  EXPECT_TRUE(engine->Playing());
  EXPECT_NEAR(engine->Clock(), 700, 40) << "the clock carried on";
}

TEST_F(EngineTest, ActionsFromTheWindowGoBackAsEvents) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  OpenAndWait(*engine, Show());
  auto mouse = std::make_unique<TMouseData>();
  mouse->Kind = kPointerPress;
  mouse->Button = 1;
  mouse->Action = {3, 0, u""}; // next slide, from the input mapping
  engine->Inbox().Post(kEvPointer, std::move(mouse));
  engine->Step();
  fApplication.ProcessPosted();
  ASSERT_EQ(fReceived.actions.size(), 1u);
  EXPECT_EQ(fReceived.actions[0].Kind, 3);
}

TEST_F(EngineTest, StopEndsTheLoaderWhileItWaitsOnTheEngine) {
  auto engine = MakeEngine(std::make_unique<TRecordingController>());
  engine->OpenShow(MemoryAccessor(), ProjectText(Show()), 0);
  ASSERT_TRUE(engine->Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  engine->Stop(); // must not hang on the loader's post-and-wait
  EXPECT_EQ(engine->Loader(), nullptr);
  EXPECT_FALSE(engine->Running());
}

TEST(EngineFailures, AShowWithoutSlidesIsRefused) {
  TApplication app;
  TKelEngine engine(&app, std::make_unique<TRecordingController>(), true);
  try {
    engine.OpenShow(MemoryAccessor(), ProjectText("[Main]\nopt_slidescount=0\n"), 0);
    FAIL() << "no error";
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("No Slides in Presentation"), std::string::npos) << e.what();
  }
}

} // namespace
} // namespace kel::test

namespace kel::test {
namespace {

// The real draw controller on an offscreen device: the frames hold the slide of the clock.
TEST_F(EngineTest, CapturedFramesShowTheSlideOfTheClock) {
  auto context = TEGLContext::Create(320, 240);
  if (!context) GTEST_SKIP() << "no offscreen OpenGL 3.3 context";
  auto *device = new TGLDrawDevice(*context);
  auto engine = MakeEngine(std::make_unique<TKelDrawController>(device, true));
  // Red, then green backgrounds.
  OpenAndWait(*engine, "[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_pausewheninactive=0\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\n"
                       "opt_scr_width=320\nopt_scr_height=240\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\n"
                       "UsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n");
  struct TCase {
    double at;
    uint8_t r, g, b;
  } cases[] = {{500, 255, 0, 0}, {1500, 0, 255, 0}};
  int32_t tag = 40;
  for (const TCase &c : cases) {
    PlayTo(*engine, c.at);
    fLastImage.reset();
    engine->Inbox().Post(kEvCapture, std::make_unique<TCaptureRequest>(++tag));
    ASSERT_TRUE(StepUntil(*engine, [&] { return fLastImage != nullptr; }, 50)) << "no image at " << c.at;
    EXPECT_EQ(fLastImageTag, tag) << "the picture answers its request";
    ASSERT_EQ(fLastImage->Width(), 320);
    const uint8_t *p = fLastImage->ScanLine(120) + 160 * 3; // R8G8B8: blue, green, red
    EXPECT_EQ(p[2], c.r) << "at " << c.at;
    EXPECT_EQ(p[1], c.g) << "at " << c.at;
    EXPECT_EQ(p[0], c.b) << "at " << c.at;
  }
  EXPECT_EQ(fReceived.firstFrames, 1);
}

// A cross-fade of 2 s into the second slide: frames captured during it are mixes of red and
// green, moving towards green.
TEST_F(EngineTest, CapturedFramesDuringATransitionAreMixes) {
  auto context = TEGLContext::Create(320, 240);
  if (!context) GTEST_SKIP() << "no offscreen OpenGL 3.3 context";
  auto *device = new TGLDrawDevice(*context);
  auto engine = MakeEngine(std::make_unique<TKelDrawController>(device, true));
  OpenAndWait(*engine, "[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=5000\nopt_pausewheninactive=0\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\n"
                       "opt_scr_width=320\nopt_scr_height=240\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\n"
                       "UsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\nPers_Effect=1\nEffect_Class=2\nEffect_Type=1\nEffectTime=2000\n");
  int previousRed = 256;
  for (double at : {1500.0, 2000.0, 2500.0}) {
    PlayTo(*engine, at);
    fLastImage.reset();
    engine->Inbox().Post(kEvCapture);
    ASSERT_TRUE(StepUntil(*engine, [&] { return fLastImage != nullptr; }, 50)) << "no image at " << at;
    const uint8_t *p = fLastImage->ScanLine(120) + 160 * 3; // R8G8B8: blue, green, red
    const double share = (at - 1000) / 2000; // of green, give or take the clock's steps
    EXPECT_NEAR(p[2], 255 * (1 - share), 30) << "at " << at;
    EXPECT_NEAR(p[1], 255 * share, 30) << "at " << at;
    EXPECT_NEAR(p[2] + p[1], 255, 2) << "a mix of the two, nothing else, at " << at;
    EXPECT_LT(p[2], previousRed);
    previousRed = p[2];
  }
}

} // namespace
} // namespace kel::test
