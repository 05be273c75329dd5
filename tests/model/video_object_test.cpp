// Video objects on slides: clip times from the keys and the clip list, geometry and
// aspect, fields, the keeping-up rule, error pictures, and frame-exact drawing of
// frame-numbered clips offscreen (llvmpipe).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <unistd.h>

#include "core/stream.h"
#include "media_fixtures.h"
#include "model/kel_video.h"
#include "model_test_util.h"
#include "render/null_device.h"
#include "render/render_fixture.h"
#include "show/file_accessor.h"
#include "show/file_source.h"

namespace kel {
namespace {

using test::ColorNear;
using test::GLDrawerTest;

// The frame number shown on screen: the stripes in the green channel of rows y0 … y1.
int ShownNumber(const TPixelBuffer &out, int x0, int x1, int y0, int y1) {
  std::vector<uint8_t> green(static_cast<size_t>(x1 - x0) * (y1 - y0));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) green[static_cast<size_t>(y - y0) * (x1 - x0) + x - x0] = (out.Pixel(x, y) >> 8) & 0xFF;
  return test::ReadFrameNumber(green.data(), x1 - x0, x1 - x0, y1 - y0);
}

class VideoObjects : public GLDrawerTest {
protected:
  void SetUp() override {
    GLDrawerTest::SetUp();
    if (IsSkipped()) return;
    InstallVideoObjectKinds();
    fDir = std::filesystem::temp_directory_path() / ("kel_video_objects_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fDir);
    test::TVideoTrack t;
    t.Codec = "mpeg4";
    t.Width = 160;
    t.Height = 96;
    t.Frames = 100; // 4 s at 25 fps
    Write("clip.mp4", test::EncodeVideo("mp4", t));
    Write("garbage.mp4", test::TBytes(5000, 0x5A));
    Write("sound.wav", test::EncodeMedia("wav", {{"pcm_s16le", 44100, 1, test::Sine(44100, 1, 4410, 440, 8000)}}));
    fSource = MakeRef<TMappedFileSource>();
    fSource->SetSearchFolder(FromUtf8(fDir.string() + "/"));
    fAccessor = std::make_unique<TFileAccessor>(fSource);
    fAccessor->SetBaseFolder(FromUtf8(fDir.string() + "/"));
    fHost.Accessor = fAccessor.get();
    fHost.Camera = [] { return CameraFor(320, 240); };
    fHost.SectionByName = [this](UStringView name) -> const TCommonIniSection * {
      if (SameText(name, u"tracks")) {
        const TIniSection *main = fIni->FindSection(u"Main");
        for (const TIniObject *o = main ? main->FirstObject() : nullptr; o; o = o->NextSibling())
          if (SameText(o->Name(), u"VideoBoss")) return o;
        return nullptr;
      }
      return fIni->FindSection(name);
    };
    fHost.InstallNamedPictures(); // shadows
  }
  void TearDown() override {
    fSlides.clear();
    GLDrawerTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  void Write(const std::string &name, const test::TBytes &bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    WriteFileBytes((fDir / name).string(), bytes.data(), bytes.size());
  }
  TKelSlide &Load(const std::string &body, const std::string &main = "[Main]\n", double start = 0) {
    fIni = test::Project(main + "[Slide1]\n" + body);
    auto slide = std::make_unique<TKelSlide>(&fHost, 0);
    slide->Size = {320, 240};
    slide->CenterX = 160;
    slide->CenterY = 120;
    slide->Timing = TSlideInfo{start, start + 10000, 0, 0, start + 10000, {}};
    slide->ReadKeys(*fIni->FindSection(u"slide1"));
    slide->SetTimeAndUpdate(start);
    fSlides.push_back(std::move(slide));
    return *fSlides.back();
  }
  static TKelVideo &Video(TKelSlide &slide, size_t i = 0) {
    auto *v = dynamic_cast<TKelVideo *>(slide.Children.at(i).get());
    EXPECT_NE(v, nullptr);
    return *v;
  }
  // Draws the slide at show time t like one frame of the player (a still when `still`).
  TPixelBuffer DrawAt(TKelSlide &slide, double t, bool still = true) {
    slide.SetTimeAndUpdate(t);
    TPixelBuffer out = Frame(0xFF000000u, [&](T3DDrawer &d) {
      d.StillCapture = still;
      d.DrawItem(slide);
    });
    slide.AfterDrawn(*fDrawer);
    return out;
  }

  std::filesystem::path fDir;
  TRef<TMappedFileSource> fSource;
  std::unique_ptr<TFileAccessor> fAccessor;
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
  std::vector<std::unique_ptr<TKelSlide>> fSlides;
};

TEST_F(VideoObjects, FrameExactAtSlideTimes) {
  TKelSlide &slide = Load("object v:Video\n  FileName=C:\\Show\\clip.mp4\n  StartKELTime=1000\n"
                          "  StartVideoTime=400\n  FPSMultiplier=2\n  Duration=2000\nend\n");
  TKelVideo &v = Video(slide);
  ASSERT_TRUE(v.Extractor && v.Extractor->Params);
  EXPECT_EQ(v.Extractor->OpenState, TVideoOpenState::Playable);
  EXPECT_EQ(v.Size, (TIntSize{160, 96}));
  EXPECT_EQ(v.ErrorPicture, nullptr);
  // Slide time → clip time → frame: before the start the start frame, then twice as fast,
  // after the duration the last frame of the played part.
  struct Case {
    double SlideMs;
    int Frame;
  } cases[] = {{0, 10}, {999, 10}, {1000, 10}, {1500, 35}, {1520, 36}, {2000, 60}, {3500, 60}, {1100, 15}};
  for (const Case &c : cases) {
    TPixelBuffer out = DrawAt(slide, c.SlideMs);
    // The clip fills the width: 320 × 192, centred.
    EXPECT_EQ(ShownNumber(out, 0, 320, 40, 200), c.Frame) << "slide time " << c.SlideMs;
    EXPECT_FALSE(v.Held) << "the frame went back after the draw";
  }
  EXPECT_EQ(v.Extractor->HoldCount(), 0);
}

TEST_F(VideoObjects, DeviceLossRefillsThePictures) {
  TKelSlide &slide = Load("object v:Video\n  FileName=clip.mp4\nend\n");
  TKelVideo &v = Video(slide);
  EXPECT_EQ(ShownNumber(DrawAt(slide, 400), 0, 320, 40, 200), 10);
  const int64_t decoded = v.Extractor->Pool()->DecodedCount();
  // The device drops every texture: the video's pictures are written again from their
  // frames before they are shown.
  fDrawer->Screen().SimulateDeviceLoss();
  EXPECT_EQ(ShownNumber(DrawAt(slide, 400), 0, 320, 40, 200), 10);
  EXPECT_GT(v.Extractor->Pool()->DecodedCount(), decoded);
  EXPECT_EQ(ShownNumber(DrawAt(slide, 440), 0, 320, 40, 200), 11);
}

TEST_F(VideoObjects, AFrameNeverGivenBackDoesNotFreezeThePicture) {
  // Drawn where nothing calls the after-draw (an overlay's dialog): the next draw at another
  // time gives the old frame back first.
  TKelSlide &slide = Load("object v:Video\n  FileName=clip.mp4\nend\n");
  TKelVideo &v = Video(slide);
  for (int frame : {5, 6, 20}) {
    slide.SetTimeAndUpdate(frame * 40.0);
    TPixelBuffer out = Frame(0xFF000000u, [&](T3DDrawer &d) {
      d.StillCapture = true;
      d.DrawItem(slide);
      d.DrawItem(slide); // twice in one frame: the same frame, held once
    });
    EXPECT_EQ(ShownNumber(out, 0, 320, 40, 200), frame);
    EXPECT_TRUE(v.Held);
    EXPECT_EQ(v.Extractor->HoldCount(), 1);
  }
  slide.AfterDrawn(*fDrawer);
  EXPECT_EQ(v.Extractor->HoldCount(), 0);
}

TEST_F(VideoObjects, ClipTimeRules) {
  TKelSlide &slide = Load("object v:Video\n  FileName=C:\\Show\\clip.mp4\n  StartKELTime=2000\n"
                          "  StartVideoTime=500\n  FPSMultiplier=2\n  Duration=3000\nend\n");
  TKelVideo &v = Video(slide);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double X, Expected;
  } cases[] = {{1000, 500}, {2500, 1500}, {4000, 3500}, {1e300, 3500}, {-kInf, 500}, {kNaN, 500}, {kInf, 3500}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(v.ClipTime(c.X), c.Expected) << c.X;
  // A speed of 0 holds the first frame; a speed that is no number plays at 1.
  TKelSlide &frozen = Load("object v:Video\n  FileName=clip.mp4\n  FPSMultiplier=0\n  StartVideoTime=700\nend\n");
  EXPECT_DOUBLE_EQ(Video(frozen).ClipTime(2000), 700);
  Video(frozen).SetDuration(1000);
  EXPECT_DOUBLE_EQ(Video(frozen).ClipTime(2000), 700);
  TKelSlide &odd = Load("object v:Video\n  FileName=clip.mp4\n  FPSMultiplier=nan\nend\n");
  EXPECT_DOUBLE_EQ(Video(odd).ClipTime(1234), 1234);
  // DeltaTime1 later than the start delays the clip; its time still counts from the start.
  TKelSlide &late = Load("object v:Video\n  FileName=clip.mp4\n  StartKELTime=500\n  DeltaTime1=1000\nend\n");
  EXPECT_DOUBLE_EQ(Video(late).ClipTime(900), 0);
  EXPECT_DOUBLE_EQ(Video(late).ClipTime(1000), 500);
}

TEST_F(VideoObjects, KeysAgainstTheFile) {
  struct Case {
    const char *Keys;
    double Duration, StartVideo;
  } cases[] = {
      {"Duration=10000\n", 4000, 0},                   // longer than the file: the file's length
      {"", 4000, 0},                                   // none: the whole file
      {"Duration=0\n", 4000, 0},                       // 0: the whole file
      {"Duration=-5\n  StartVideoTime=-100\n", 4000, 0}, // out of range
      {"Duration=1500\n  StartVideoTime=3000\n", 1500, 3000},
      {"StartVideoTime=4001\n", 4000, 0},
  };
  for (const Case &c : cases) {
    TKelVideo &v = Video(Load(std::string("object v:Video\n  FileName=clip.mp4\n  ") + c.Keys + "end\n"));
    EXPECT_DOUBLE_EQ(v.Duration(), c.Duration) << c.Keys;
    EXPECT_DOUBLE_EQ(v.StartVideoTime(), c.StartVideo) << c.Keys;
  }
  TKelVideo &v = Video(Load("object v:Video\n  FileName=clip.mp4\n  DeinterlaceType=bobodd\n"
                            "  Chromakey=0.1,0.35,0.67\n  ChromaDelta=0.05\n  ClipGUID={nowhere}\n"
                            "  ImageIndex=3\nend\n"
                            "object w:MainVideo\n  FileName=clip.mp4\n  DeinterlaceType=Sideways\n"
                            "  Chromakey=0.1,0.35\nend\n"));
  EXPECT_EQ(v.DeinterlaceType, TDeinterlaceType::BobOdd);
  EXPECT_FLOAT_EQ(v.Chromakey[1], 0.35f);
  EXPECT_FLOAT_EQ(v.ChromaDelta, 0.05f);
  EXPECT_TRUE(v.ClipGUID.empty()) << "a GUID of no clip plays the object's own file";
  EXPECT_EQ(v.Clip, nullptr);
  EXPECT_EQ(v.ImageIndex, 3);
  TKelVideo &w = Video(*fSlides.back(), 1);
  EXPECT_EQ(w.DeinterlaceType, TDeinterlaceType::Auto);
  EXPECT_EQ(w.Chromakey, (std::array<float, 3>{0, 0, 0}));
  EXPECT_NE(w.Extractor, v.Extractor) << "objects without a clip have pools of their own";
}

TEST_F(VideoObjects, ClipListSharesOnePoolAndSyncsToItsSlide) {
  const std::string main = "[Main]\nopt_synchpos2=5000\n"
                           "object VideoBoss:Tracks\n"
                           "  object c1:VideoClip\n    ClipGUID={clip-1}\n    FileName=C:\\Show\\clip.mp4\n"
                           "    Duration=3000\n    StartKELTime=1000\n    StartVideoTime=200\n    StartSlideIdx=2\n"
                           "  end\nend\n";
  TKelSlide &slide = Load("object a:Video\n  ClipGUID={clip-1}\n  Duration=999\nend\n"
                          "object b:VideoMask\n  ClipGUID={clip-1}\nend\n",
                          main, 6000);
  TKelVideo &a = Video(slide), &b = Video(slide, 1);
  ASSERT_NE(a.Clip, nullptr);
  EXPECT_EQ(a.Extractor, b.Extractor);
  EXPECT_EQ(a.Clip, b.Clip);
  EXPECT_EQ(fHost.Videos->Count(), 1u);
  EXPECT_DOUBLE_EQ(a.Duration(), 3000) << "the clip's values are played";
  EXPECT_DOUBLE_EQ(a.SyncTime(), 5000);
  // The clip starts 1000 ms after the show time 5000; this slide begins at 6000, so the
  // clip's start lies at slide time 0 and slide time 1000 shows clip time 200 + 1000.
  EXPECT_DOUBLE_EQ(a.ClipTime(1000), 200 + 1000);
  EXPECT_DOUBLE_EQ(b.ClipTime(1000), 1200);
  EXPECT_TRUE(b.Mute);
  EXPECT_FALSE(b.AntialiasedBorder);
  // The clip writes itself back when changed.
  a.SetStartVideoTime(250);
  const TIniSection *m = fIni->FindSection(u"Main");
  const TIniObject *boss = m->FirstObject();
  EXPECT_EQ(boss->FirstObject()->ReadString(u"StartVideoTime"), u"250");
  EXPECT_DOUBLE_EQ(b.StartVideoTime(), 250);
}

TEST_F(VideoObjects, ClipListDurationsAgainstTheFile) {
  // A clip of the list without a positive duration plays its whole file (4000 ms) as a
  // video with a file of its own does, instead of holding its first frame.
  struct Case {
    const char *Keys;
    double Duration;
  } cases[] = {{"", 4000}, {"Duration=0\n", 4000}, {"Duration=-5\n", 4000}, {"Duration=nan\n", 4000},
               {"Duration=3000\n", 3000}};
  for (const Case &c : cases) {
    const std::string main = std::string("[Main]\nobject VideoBoss:Tracks\n  object c1:VideoClip\n"
                                         "    ClipGUID={c}\n    FileName=clip.mp4\n    StartVideoTime=200\n    ") +
                             c.Keys + "  end\nend\n";
    TKelVideo &v = Video(Load("object a:Video\n  ClipGUID={c}\nend\n", main));
    ASSERT_NE(v.Clip, nullptr) << c.Keys;
    EXPECT_DOUBLE_EQ(v.Duration(), c.Duration) << c.Keys;
    EXPECT_DOUBLE_EQ(v.ClipTime(1000), 1200) << c.Keys;
    // Late in the clip: the whole file runs on to its last frame; a duration stops before.
    EXPECT_DOUBLE_EQ(v.ClipTime(3500), std::min(200 + 3500.0, 200 + c.Duration)) << c.Keys;
    EXPECT_DOUBLE_EQ(v.ClipTime(9000), std::min(200 + c.Duration, 4000.0)) << c.Keys;
  }
}

TEST_F(VideoObjects, AspectClassesAndBorders) {
  TKelVideo &v = Video(Load("object v:Video\n  FileName=clip.mp4\nend\n"));
  v.Extractor->Params->Width = 720;
  v.Extractor->Params->Height = 576;
  v.Extractor->Params->AspectClass = 2;
  v.ComputeGeometry();
  EXPECT_NEAR(v.AspectFactor, 1.4222224, 1e-9) << "576 × 1.777778 / 720, not 16/9";
  EXPECT_EQ(v.Size, (TIntSize{1024, 576}));
  v.Extractor->Params->AspectClass = 1;
  v.ComputeGeometry();
  EXPECT_NEAR(v.AspectFactor, 576 * 1.333333 / 720, 1e-12);
  // A border of 10 % of the visible height around a crop of the left quarter (in percent
  // of the stretched width).
  v.Extractor->Params->AspectClass = 0;
  TBorderParams border;
  border.EnableBorder = true;
  border.BorderWidth = 10;
  border.EnableCrop = true;
  border.CropX = {25, 0};
  v.SetBorder(border);
  EXPECT_FLOAT_EQ(v.VisibleRect.Left, 180);
  EXPECT_FLOAT_EQ(v.VisibleRect.Right, 720);
  EXPECT_FLOAT_EQ(v.BorderOffsetX, 57.6f);
  EXPECT_FLOAT_EQ(v.DrawnWidth, 540 + 2 * 57.6f);
  EXPECT_EQ(v.Size.h, static_cast<int>(std::ceil(576 + 2 * 57.6f)));
}

TEST_F(VideoObjects, FieldsOfInterlacedFrames) {
  TKelVideo &v = Video(Load("object v:Video\n  FileName=clip.mp4\nend\n"));
  TVideoParams &p = *v.Extractor->Params;
  v.HeldFrame = 10; // spans 380 … 420 ms at 25 fps
  struct Case {
    TDeinterlaceType Type;
    bool Interlaced, BottomFirst;
    int Early, Late; // at 390 and 410 ms
  } cases[] = {
      {TDeinterlaceType::Auto, false, false, 0, 0},   {TDeinterlaceType::Auto, true, false, 1, 2},
      {TDeinterlaceType::Auto, true, true, 2, 1},     {TDeinterlaceType::Wave, true, false, 0, 0},
      {TDeinterlaceType::BobEven, false, false, 1, 2}, {TDeinterlaceType::BobOdd, false, false, 2, 1},
  };
  for (const Case &c : cases) {
    v.DeinterlaceType = c.Type;
    p.Interlaced = c.Interlaced;
    p.BottomFieldFirst = c.BottomFirst;
    EXPECT_EQ(v.FieldSelection(390), c.Early) << int(c.Type) << c.Interlaced << c.BottomFirst;
    EXPECT_EQ(v.FieldSelection(410), c.Late) << int(c.Type) << c.Interlaced << c.BottomFirst;
    EXPECT_EQ(v.VideoDrawParams(390, 100).Deinterlace, c.Early);
  }
  v.HeldFrame = -2;
}

TEST_F(VideoObjects, KeepingUpRuleRedrawsAFarFrame) {
  TKelSlide &slide = Load("object v:Video\n  FileName=clip.mp4\nend\n");
  TKelVideo &v = Video(slide);
  DrawAt(slide, 0);
  // Playing (no still) far ahead: the pool still holds the first frames, so a near one is
  // drawn and the object stays changed until the right one comes.
  slide.SetTimeAndUpdate(2000);
  Frame(0xFF000000u, [&](T3DDrawer &d) {
    d.StillCapture = false;
    d.DrawItem(slide);
  });
  EXPECT_LE(v.HeldFrame, 2);
  EXPECT_EQ(v.HeldWanted, 50);
  EXPECT_FALSE(v.IsChanged()) << "drawing committed it";
  slide.AfterDrawn(*fDrawer);
  EXPECT_TRUE(v.IsChanged());
  EXPECT_FALSE(v.Held);
}

TEST_F(VideoObjects, ErrorPictures) {
  struct Case {
    const char *File;
    TVideoOpenState State;
  } cases[] = {{"C:\\Show\\missing.mp4", TVideoOpenState::NotFound},
               {"C:\\Show\\garbage.mp4", TVideoOpenState::NotPlayable},
               {"sound.wav", TVideoOpenState::NotPlayable},
               {"", TVideoOpenState::NotFound}};
  for (const Case &c : cases) {
    TKelSlide &slide = Load(std::string("object v:Video\n  FileName=") + c.File + "\nend\n");
    TKelVideo &v = Video(slide);
    EXPECT_EQ(v.Extractor->OpenState, c.State) << c.File;
    ASSERT_NE(v.ErrorPicture, nullptr) << c.File;
    EXPECT_EQ(v.Size, (TIntSize{v.ErrorPicture->Width(), v.ErrorPicture->Height()}));
    EXPECT_DOUBLE_EQ(v.Duration(), 0);
    // Yellow text on blue, placed into the slide.
    TPixelBuffer out = DrawAt(slide, 1000);
    int blue = 0, yellow = 0;
    for (int y = 0; y < 240; y += 2)
      for (int x = 0; x < 320; x += 2) {
        const uint32_t p = out.Pixel(x, y);
        if (ColorNear(p, 0xFF0000FFu, 8)) ++blue;
        if (ColorNear(p, 0xFFFFFF00u, 8)) ++yellow;
      }
    EXPECT_GT(blue, 1000) << c.File;
    EXPECT_GT(yellow, 10) << c.File;
  }
  // A name on disk that is no regular file (a folder) opens nothing.
  std::filesystem::create_directories(fDir / "folder.mp4");
  EXPECT_EQ(Video(Load("object v:Video\n  FileName=LoadFromDisk:folder.mp4\nend\n")).Extractor->OpenState,
            TVideoOpenState::NotFound);
  // What the pictures say: the state, the file's name, its folder.
  TKelVideo &missing = Video(Load("object v:Video\n  FileName=C:\\Show\\Clips\\x.mp4\nend\n"));
  EXPECT_EQ(missing.ErrorLines(), (std::vector<UString>{u"Video not found:", u"x.mp4", u"Path:", u"C:\\Show\\Clips"}));
  TKelVideo &broken = Video(Load("object v:Video\n  FileName=LoadFromDisk:garbage.mp4\nend\n"));
  EXPECT_EQ(broken.Extractor->OpenState, TVideoOpenState::NotPlayable);
  EXPECT_EQ(broken.ErrorLines(), (std::vector<UString>{u"Video load error:", u"garbage.mp4", u"Path:", u""}));
}

TEST_F(VideoObjects, ChromaKeyLetsTheBackgroundThrough) {
  // The clip's chroma is U 90, V 170 everywhere: keyed out completely.
  const std::string keyed = "object v:Video\n  FileName=clip.mp4\n  Chromakey=0," + std::to_string(90 / 255.0) + "," +
                            std::to_string(170 / 255.0) + "\n  ChromaDelta=0.05\nend\n";
  TPixelBuffer out = DrawAt(Load(keyed), 0);
  TPixelBuffer plain = DrawAt(Load("object v:Video\n  FileName=clip.mp4\nend\n"), 0);
  EXPECT_TRUE(ColorNear(out.Pixel(16, 120), 0xFF000000u, 6)); // a stripe, gone
  EXPECT_FALSE(ColorNear(plain.Pixel(16, 120), 0xFF000000u, 30));
  // Another key colour leaves the picture.
  TPixelBuffer other = DrawAt(Load("object v:Video\n  FileName=clip.mp4\n  Chromakey=0,0.9,0.9\n"
                                   "  ChromaDelta=0.05\nend\n"),
                              0);
  EXPECT_TRUE(ColorNear(other.Pixel(16, 120), plain.Pixel(16, 120), 3));
}

TEST_F(VideoObjects, TurnedVideoHasSoftEdgesWhenAntialiased) {
  // The clip halved (160 × 96 at the centre) and turned by 30°: with AntialiasedBorder (the
  // default) the pixels whose centres lie just outside an edge take part of the picture, as
  // beside an antialiased picture's edge; without it they stay background. Further out
  // nothing is drawn either way. (Every pixel of the clip has red above 90.)
  struct Case {
    const char *Keys;
    bool Soft;
  } cases[] = {{"", true}, {"  AntialiasedBorder=1\n", true}, {"  AntialiasedBorder=0\n", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Keys);
    TKelSlide &slide = Load(std::string("object v:Video\n  FileName=clip.mp4\n  ShadowEnable=0\n") + c.Keys +
                            "  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n    Angle=30\n  end\nend\n");
    TKelVideo &v = Video(slide);
    TPixelBuffer out = DrawAt(slide, 400);
    TPoint3 centre, ex, ey;
    v.VideoQuad(centre, ex, ey);
    ASSERT_NEAR(std::hypot(ex.X, ex.Y), 80, 0.5);
    ASSERT_GT(std::fabs(ex.Y), 30) << "turned";
    const TPoint3 corner[4] = {centre - ex - ey, centre + ex - ey, centre + ex + ey, centre - ex + ey};
    int band = 0, touched = 0, far = 0, farDrawn = 0, inside = 0, insideBlack = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        // Distances outside each edge (negative inside), of the pixel's centre.
        float d[4], most = -1e9f;
        int outsideOf = 0;
        for (int i = 0; i < 4; ++i) {
          const TPoint3 a = corner[i], b = corner[(i + 1) % 4];
          float nx = b.Y - a.Y, ny = a.X - b.X;
          const float len = std::hypot(nx, ny);
          if (nx * (a.X - centre.X) + ny * (a.Y - centre.Y) < 0) nx = -nx, ny = -ny;
          d[i] = (nx * (x + 0.5f - a.X) + ny * (y + 0.5f - a.Y)) / len;
          most = std::max(most, d[i]);
          if (d[i] > -1) ++outsideOf;
        }
        const uint32_t p = out.Pixel(x, y);
        if (most > 0.15f && most < 0.6f && outsideOf == 1) {
          ++band;
          if (((p >> 16) & 0xFF) > 12) ++touched;
        } else if (most > 1.6f) {
          ++far;
          if (p != 0xFF000000u) ++farDrawn;
        } else if (most < -1.5f) {
          ++inside;
          if (((p >> 16) & 0xFF) < 80) ++insideBlack;
        }
      }
    ASSERT_GT(band, 150);
    EXPECT_EQ(touched, c.Soft ? band : 0) << "of " << band << " pixels just outside the edges";
    EXPECT_EQ(farDrawn, 0) << "of " << far;
    EXPECT_EQ(insideBlack, 0) << "of " << inside;
  }
}

TEST_F(VideoObjects, BorderCastsAShadowAsOpaqueAsItsColour) {
  // The clip (160 × 96) with a border of half its height (48) is 256 × 192: fitted into
  // the slide and halved it covers x 80 … 240, y 60 … 180, the picture x 110 … 210,
  // y 90 … 150. The shadow (least blur) goes right by 40 pixels: its area is normalised to
  // 144 × 87 inside a margin of 43 (230 × 173), so the distance is √(160/230 · 120/173) ×
  // 26 × √(256 · 192) / 100. The picture casts it at full strength, the border as strongly
  // as its colour is opaque, as a picture's border does.
  struct Case {
    int Alpha;
    int Grey; // the border's shadow over white: 255 × (1 − alpha / 255)
  } cases[] = {{255, 0}, {128, 127}, {0, 255}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Alpha);
    TKelSlide &slide = Load("object v:Video\n  FileName=clip.mp4\n  EnableBorder=1\n  BorderWidth=50\n"
                            "  BorderColor=0,255,0," + std::to_string(c.Alpha) +
                                "\n  ShadowEnable=1\n  ShadowSize=0\n  ShadowDistance=26\n  ShadowAngle=0\n"
                                "  ShadowOpacity=100\n  object kp:keypoint\n    ScaleX=50\n    ScaleY=50\n  end\nend\n",
                            "[Main]\nopt_bstyle=1\nopt_bname=16777215\n");
    TKelVideo &v = Video(slide);
    ASSERT_EQ(v.Size, (TIntSize{256, 192}));
    TPixelBuffer out = DrawAt(slide, 400);
    const uint32_t border = 0xFF000000u | (c.Grey * 0x010101u);
    EXPECT_TRUE(ColorNear(out.Pixel(245, 120), 0xFF000000u, 12)) << "cast by the picture";
    EXPECT_TRUE(ColorNear(out.Pixel(265, 120), border, 12)) << "cast by the right border";
    EXPECT_TRUE(ColorNear(out.Pixel(260, 70), border, 12)) << "cast by the top border";
    EXPECT_TRUE(ColorNear(out.Pixel(260, 170), border, 12)) << "cast by the bottom border";
    EXPECT_TRUE(ColorNear(out.Pixel(290, 120), 0xFFFFFFFFu, 3)) << "beyond the shadow";
    EXPECT_TRUE(ColorNear(out.Pixel(60, 120), 0xFFFFFFFFu, 3)) << "left of the object";
  }
}

TEST(VideoObjectLimits, ClipsBeyondTheTextureLimitShowTheirErrorPicture) {
  InstallVideoObjectKinds();
  const auto dir = std::filesystem::temp_directory_path() / ("kel_video_limit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  test::TVideoTrack t;
  t.Width = 160;
  t.Height = 96;
  t.Frames = 5;
  const test::TBytes clip = test::EncodeVideo("mp4", t);
  WriteFileBytes((dir / "wide.mp4").string(), clip.data(), clip.size());
  auto source = MakeRef<TMappedFileSource>();
  source->SetSearchFolder(FromUtf8(dir.string() + "/"));
  TFileAccessor accessor(source);
  auto engine = std::make_shared<TNullEngine>();
  engine->State().MaxTextureSize = 128; // the padded width 168 does not fit
  TDrawDevice device;
  device.Bounds = {0, 0, 320, 240};
  T3DDrawer drawer(engine);
  drawer.Init(&device);
  TKelSlideHost host;
  host.Accessor = &accessor;
  host.Camera = [] { return CameraFor(320, 240); };
  auto ini = test::Project("[Slide1]\nobject v:Video\n  FileName=wide.mp4\nend\n");
  TKelSlide slide(&host, 0);
  slide.Size = {320, 240};
  slide.Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
  slide.ReadKeys(*ini->FindSection(u"slide1"));
  auto &v = dynamic_cast<TKelVideo &>(*slide.Children[0]);
  ASSERT_TRUE(v.Extractor->Params);
  v.UpdateMedia(drawer, 0);
  EXPECT_EQ(v.Extractor->OpenState, TVideoOpenState::NotPlayable);
  EXPECT_FALSE(v.Extractor->Params);
  EXPECT_NE(v.ErrorPicture, nullptr);
  EXPECT_EQ(drawer.YUVCount(), 0u);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kel
