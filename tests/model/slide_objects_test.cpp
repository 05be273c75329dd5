/*
 * Draws slides offscreen over a temporary folder of pictures and a button theme made in SetUp, and
 * checks the pixels, sizes, looks and actions of pictures, boxes, texts, buttons and backgrounds.
 * Each test builds a slide with Load from a project text, which keeps the slide alive in fSlides,
 * then renders it with Draw, which prepares the slide's resources before drawing it. Pointer tests
 * call PointerEvent, which returns the object that was hit and fills in any action. The
 * named-picture test reaches the host's picture producers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "core/stream.h"
#include "image/gif_reader.h"
#include "image/pixel_format.h"
#include "model/kel_box.h"
#include "model/kel_button.h"
#include "model/kel_image.h"
#include "model/kel_text.h"
#include "model/named_pictures.h"
#include "show/file_accessor.h"
#include "show/file_source.h"
#include "model_test_util.h"
#include "render/render_fixture.h"

namespace kel {
namespace {

using test::ColorNear;
using test::GLDrawerTest;

// A 24-bit picture whose pixels a function gives (0xRRGGBB).
std::vector<uint8_t> Bmp(int w, int h, const std::function<uint32_t(int, int)> &rgb) {
  // Each BMP row is padded to a multiple of 4 bytes: a width of 10 gives 30 bytes, padded to 32.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> out = {'B', 'M'};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(54 + stride * h));
  put32(0);
  // The pixels start after the 14-byte file header and the 40-byte info header.
  put32(54);
  put32(40);
  put32(static_cast<uint32_t>(w));
  put32(static_cast<uint32_t>(h));
  // One plane, 24 bits per pixel.
  out.insert(out.end(), {1, 0, 24, 0});
  // Compression, image size, both resolutions and both colour counts are all left at zero.
  for (int i = 0; i < 6; ++i) put32(0);
  // BMP rows are stored bottom up, so y = h − 1 is written first and rgb sees the picture's own
  // top-down y.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb(x, y);
      out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
    }
    // The row's padding bytes; for a width of 64 there are none.
    out.insert(out.end(), static_cast<size_t>(stride - w * 3), 0);
  }
  return out;
}

// Slides of 320 × 240 on a 320 × 240 output over a folder of files made here.
class SlideObjectsTest : public GLDrawerTest {
protected:
  void SetUp() override {
    GLDrawerTest::SetUp();
    // Without a GL context the fixture skips, and nothing is created, so TearDown finds fDir
    // empty.
    if (IsSkipped()) return;
    // The process id in the folder's name keeps test runs that happen at the same time apart.
    fDir = std::filesystem::temp_directory_path() / ("kel_slide_objects_" + std::to_string(::getpid()));
    std::filesystem::create_directories(fDir / "buttons" / "plain");
    File("red.bmp", Bmp(64, 48, [](int, int) { return 0xFF0000u; }));
    File("halves.bmp", Bmp(64, 48, [](int x, int) { return x < 32 ? 0xFF0000u : 0x0000FFu; }));
    File("green.bmp", Bmp(64, 48, [](int, int) { return 0x00FF00u; }));
    // A button theme of 40 × 20: each look one colour, the pieces from one picture each.
    const char *looks[3][2] = {{"NormalState", "n.bmp"}, {"HoverState", "h.bmp"}, {"ClickState", "c.bmp"}};
    const uint32_t colors[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
    // The theme's text colour, the offset that scales the button's text to 100 − 20 = 80 and a
    // minimum width of 300 % of the height, which is 60 for a 20-high face.
    std::string ini = "[TextParams]\nColor=255,255,0\nBtnOffset=20\nBtnMinWidth=300\n";
    for (int l = 0; l < 3; ++l) {
      File(std::string("buttons/plain/") + looks[l][1], Bmp(40, 20, [&](int, int) { return colors[l]; }));
      std::string f = looks[l][1];
      // Nine pieces per look out of one 40 × 20 picture: 10 × 5 corners, edges 5 or 10 thick, and
      // a 20 × 10 centre.
      ini += std::string("[") + looks[l][0] + "]\nLeftTop=" + f + ",0,0,10,5\nTop=" + f + ",10,0,30,5\nRightTop=" + f +
             ",30,0,40,5\nRight=" + f + ",30,5,40,15\nRightBottom=" + f + ",30,15,40,20\nBottom=" + f +
             ",10,15,30,20\nLeftBottom=" + f + ",0,15,10,20\nLeft=" + f + ",0,5,10,15\nCenter=" + f + ",10,5,30,15\n";
    }
    File("buttons/plain/btn.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    fSource = MakeRef<TMappedFileSource>();
    fSource->SetSearchFolder(FromUtf8(fDir.string() + "/"));
    fAccessor = std::make_unique<TFileAccessor>(fSource);
    fHost.Accessor = fAccessor.get();
    // The button path is written with a backslash, as a project would write it.
    fHost.PathToButtons = u"buttons\\";
    fHost.Camera = [] { return CameraFor(320, 240); };
    fHost.SectionByName = [this](UStringView name) -> const TCommonIniSection * { return fIni->FindSection(name); };
    fHost.InstallNamedPictures();
  }
  void TearDown() override {
    // The teardown goes in reverse of the setup: slides first, then the named pictures, the
    // accessor and the source, and only after these the folder on disk.
    fSlides.clear();
    fHost.Named.reset();
    fAccessor.reset();
    fSource = nullptr;
    if (!fDir.empty()) std::filesystem::remove_all(fDir);
    GLDrawerTest::TearDown();
  }
  void File(const std::string &name, const std::vector<uint8_t> &bytes) {
    WriteFileBytes((fDir / name).string(), bytes.data(), bytes.size());
  }
  // The default main section gives every slide a plain white background (0xFFFFFF), which the
  // shadow tests measure against.
  TKelSlide &Load(const std::string &body, const std::string &main = "[Main]\nopt_bstyle=1\nopt_bname=16777215\n") {
    fIni = test::Project(main + "[Slide1]\n" + body);
    auto slide = std::make_unique<TKelSlide>(&fHost, 0);
    slide->Size = {320, 240};
    slide->CenterX = 160;
    slide->CenterY = 120;
    slide->Timing = TSlideInfo{0, 5000, 0, 0, 5000, {}};
    slide->ReadKeys(*fIni->FindSection(u"slide1"));
    slide->SetTimeAndUpdate(1000);
    // Slides are owned by the fixture, so the returned reference lasts until TearDown.
    fSlides.push_back(std::move(slide));
    return *fSlides.back();
  }
  TPixelBuffer Draw(TKelSlide &slide) {
    return Frame(0xFF000000u, [&](T3DDrawer &d) {
      // Resources are prepared before the draw, so a picture that changed since the last frame is
      // in place when the slide is drawn.
      slide.PrepareResources(d);
      d.DrawItem(slide);
    });
  }
  // Counts the pixels whose red, green and blue pass the test, taking them from the 0xAARRGGBB
  // value.
  static int Count(const TPixelBuffer &out, const std::function<bool(int r, int g, int b)> &test) {
    int n = 0;
    for (int y = 0; y < out.Height; ++y)
      for (int x = 0; x < out.Width; ++x) {
        uint32_t p = out.Pixel(x, y);
        if (test((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) ++n;
      }
    return n;
  }

  std::filesystem::path fDir;
  TRef<TMappedFileSource> fSource;
  std::unique_ptr<TFileAccessor> fAccessor;
  TKelSlideHost fHost;
  std::unique_ptr<TIniFile> fIni;
  std::vector<std::unique_ptr<TKelSlide>> fSlides;
};

TEST_F(SlideObjectsTest, CroppedPictureShowsItsVisibleArea) {
  // The left half of the picture is red, the right blue; cropping away the left 60 % of
  // the width leaves blue only, fitted over the whole slide height.
  TKelSlide &slide = Load("object p:Image\n  ImageName=halves.bmp\n  EnableCrop=1\n  CropRect=0,0,0,0,60,0\nend\n");
  auto &p = static_cast<TKelImage &>(*slide.Children[0]);
  // 60 % of 64 is 38.4 pixels cut from the left.
  EXPECT_EQ(p.Size, (TIntSize{26, 48})); // 64 − 38.4 rounded up
  EXPECT_NEAR(p.SourceRect().Left, 38.4f, 1e-3);
  TPixelBuffer out = Draw(slide);
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFF0000FFu, 3));
  // No pixel of the red half survives anywhere on the output.
  EXPECT_EQ(Count(out, [](int r, int g, int b) { return r > 200 && g < 40 && b < 40; }), 0);
}

TEST_F(SlideObjectsTest, BorderFramesThePicture) {
  // A 64 × 48 picture with a 25 % border (12 pixels) is 88 × 72; fitted into the slide
  // (factor 10/3) the border is 40 pixels wide at the top and bottom.
  TKelSlide &slide = Load("object p:Image\n  ImageName=red.bmp\n  EnableBorder=1\n  BorderWidth=25\n"
                          "  BorderColor=0,255,0,255\nend\n");
  auto &p = static_cast<TKelImage &>(*slide.Children[0]);
  EXPECT_EQ(p.Size, (TIntSize{88, 72}));
  TPixelBuffer out = Draw(slide);
  // The picture is 72 × 10/3 = 240 high, so rows 0–39 and 200–239 are border.
  EXPECT_TRUE(ColorNear(out.Pixel(160, 20), 0xFF00FF00u, 3));  // top border
  EXPECT_TRUE(ColorNear(out.Pixel(160, 220), 0xFF00FF00u, 3)); // bottom border
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFFFF0000u, 3)); // the picture
}

TEST_F(SlideObjectsTest, SpriteSheetShowsTheCellOfTheTime) {
  // Two cells side by side, 500 ms each: red first, then blue.
  TKelSlide &slide =
      Load("object p:Image\n  ImageName=halves.bmp\n  AnimColumns=2\n  AnimCount=2\n  AnimInterval=500\nend\n");
  auto &p = static_cast<TKelImage &>(*slide.Children[0]);
  // Two columns over a 64-wide picture make a 32 × 48 cell.
  EXPECT_EQ(p.Size, (TIntSize{32, 48}));
  struct Case {
    double t;
    uint32_t color;
  } cases[] = {{200, 0xFFFF0000u}, {700, 0xFF0000FFu}, {1200, 0xFFFF0000u}};
  for (const auto &c : cases) {
    slide.SetTimeAndUpdate(c.t);
    TPixelBuffer out = Draw(slide);
    EXPECT_TRUE(ColorNear(out.Pixel(160, 120), c.color, 3)) << c.t;
    EXPECT_FALSE(p.IsChanged()) << "drawn: the frame is committed";
  }
  // At 1600 the time wraps to 600, which is cell 1, while the last draw showed cell 0.
  slide.SetTimeAndUpdate(1600);
  EXPECT_TRUE(p.IsChanged()) << "a new frame is a change";
}

TEST_F(SlideObjectsTest, ShadowFallsBehindTheObject) {
  // A red picture at a quarter scale (80 × 60 at the centre) on white; its shadow goes
  // right (angle 0) by sqrt(1.25 · 1.25) × 30 × sqrt(64 · 48) / 100 ≈ 20.8 pixels.
  // The same at 640 × 480 shown as small: the picture and its shadow come from mip level
  // 2, whose pixels are four times as large on the slide; the place is the same.
  File("big.bmp", Bmp(640, 480, [](int, int) { return 0xFF0000u; }));
  struct Case {
    const char *picture, *opacity;
    int grey; // the shadow's inside over white: 255 × (1 − trunc(opacity × 2.55) / 255)
    int level;
  } cases[] = {{"red.bmp", "100", 0, 0}, {"red.bmp", "59", 105, 0}, {"red.bmp", "0", 255, 0},
               {"big.bmp", "100", 0, 2}, {"big.bmp", "59", 105, 2}};
  for (const auto &c : cases) {
    TKelSlide &slide = Load(std::string("object p:Image\n  ImageName=") + c.picture +
                            "\n  ShadowEnable=1\n  ShadowSize=0\n"
                            "  ShadowDistance=30\n  ShadowAngle=0\n  ShadowOpacity=" +
                            c.opacity + "\n  object kp:keypoint\n    ScaleX=25\n    ScaleY=25\n  end\nend\n");
    auto &p = static_cast<TKelImage &>(*slide.Children[0]);
    // 640 × 480 shown as 80 × 60 is a factor of 8 smaller, which takes mip level 2; 64 × 48 shown
    // larger stays at level 0.
    EXPECT_EQ(p.MipLevel(), c.level);
    TPixelBuffer out = Draw(slide);
    SCOPED_TRACE(std::string(c.picture) + " " + c.opacity);
    EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFFFF0000u, 3)) << "the picture is on top";
    // The picture covers x 120–200 and y 90–150, so x = 212 lies inside the shadow shifted right.
    EXPECT_TRUE(ColorNear(out.Pixel(212, 120), 0xFF000000u | (c.grey * 0x010101u), 12)) << "right of it: shadow";
    // x = 112 lies left of the picture, on the side away from the shadow.
    EXPECT_TRUE(ColorNear(out.Pixel(112, 120), 0xFFFFFFFFu, 3)) << "left of it: no shadow";
    EXPECT_TRUE(ColorNear(out.Pixel(212, 40), 0xFFFFFFFFu, 3)) << "above: no shadow";
    // The shadow ends about 20.8 pixels right of the picture's right edge (x = 200).
    EXPECT_TRUE(ColorNear(out.Pixel(226, 120), 0xFFFFFFFFu, 12)) << "beyond the shadow";
  }
}

TEST_F(SlideObjectsTest, BoxShadowIsAPlainShape) {
  TKelSlide &slide = Load("object b:Box\n  Size=80,60\n  Color1=0,0,255\n  ShadowEnable=1\n  ShadowSize=0\n"
                          "  ShadowDistance=30\n  ShadowAngle=90\n  ShadowOpacity=100\n"
                          "  object kp:keypoint\n    ScaleX=25\n    ScaleY=25\n  end\nend\n");
  TPixelBuffer out = Draw(slide);
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFF0000FFu, 3));
  // Angle 90 moves it down: below the box is dark, to its right is not.
  EXPECT_LT(out.Pixel(160, 158) & 0xFF, 60u);
  // Right of the box, x = 215, there is no shadow for an angle of 90.
  EXPECT_TRUE(ColorNear(out.Pixel(215, 120), 0xFFFFFFFFu, 3));
}

// A text far longer than any slide can show is cut (never inside a surrogate pair), so a
// huge line in a project text costs bounded memory; shorter texts keep every character.
TEST_F(SlideObjectsTest, HugeTextsAreCut) {
  const std::string pair = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
  struct Case {
    std::string text;
    size_t units; // of the one line kept
  } cases[] = {{std::string(1000, 'a'), 1000},
               {std::string(65536, 'b'), 65536},
               {std::string(200000, 'c'), 65536},
               {std::string(65535, 'd') + pair, 65535}};
  for (const Case &c : cases) {
    TKelSlide &slide = Load("object t:Text\n  Text=" + c.text + "\n  ShadowEnable=0\nend\n", "[Main]\n");
    auto &text = static_cast<TKelText &>(*slide.Children[0]);
    ASSERT_EQ(text.SourceLines.size(), 1u);
    EXPECT_EQ(text.SourceLines[0].size(), c.units) << c.text.size();
  }
}

TEST_F(SlideObjectsTest, TextColourFollowsTheLook) {
  TKelSlide &slide = Load("object t:Text\n  Text=\"HH\"\n  TextColor=255,0,0\n  TextColorHover=0,255,0\n"
                          "  TextColorClick=0,0,255\n  Action=next\n  ShadowEnable=0\nend\n",
                          "[Main]\n");
  auto &text = static_cast<TKelText &>(*slide.Children[0]);
  ASSERT_NE(text.Picture(), nullptr) << "the text picture comes from the named pictures";
  EXPECT_GT(text.MeasuredWidth(), text.MeasuredHeight());
  EXPECT_GT(text.RenderScale(), 0);
  auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  auto green = [](int r, int g, int b) { return g > 200 && r < 60 && b < 60; };
  auto blue = [](int r, int g, int b) { return b > 200 && r < 60 && g < 60; };
  struct Case {
    TPointerKind kind;
    int32_t shift, button;
    std::function<bool(int, int, int)> shown;
  } cases[] = {{TPointerKind::Move, 0, 0, red}, // set below: first draw before any pointer
               {TPointerKind::Move, 0, 0, green},
               {TPointerKind::Move, kShiftButtonHeld, 0, blue},
               {TPointerKind::Press, 0, 1, blue}};
  TPixelBuffer first = Draw(slide);
  EXPECT_GT(Count(first, cases[0].shown), 200);
  for (size_t i = 1; i < std::size(cases); ++i) {
    TKelActionInfo action;
    // Each pointer event at the slide's centre hits the text and returns it.
    EXPECT_EQ(slide.PointerEvent(cases[i].shift, 160, 120, cases[i].kind, cases[i].button, action), &text);
    TPixelBuffer out = Draw(slide);
    EXPECT_GT(Count(out, cases[i].shown), 200) << i;
    // Once the look has changed, none of the normal red colour is left.
    EXPECT_EQ(Count(out, red), 0) << i;
  }
  // Away from the text every look goes back to normal.
  TKelActionInfo action;
  EXPECT_EQ(slide.PointerEvent(0, 2, 2, TPointerKind::Move, 0, action), nullptr);
  EXPECT_EQ(text.LookState, kLookNormal);
}

TEST_F(SlideObjectsTest, TextKeys) {
  TKelSlide &slide = Load("object a:Text\n  Text=\"\"\n  FontStyle=bold\nend\n"
                          "object b:Text\n  Text=a^&b^x\n  FontStyle=Bold,Italic,StrikeOut\n  TextAlign=right\nend\n"
                          "object c:TextComment\n  Text=c\nend\nobject d:TextComment\n  Text=d\nend\n",
                          "[Main]\n");
  auto &a = static_cast<TKelText &>(*slide.Children[0]);
  auto &b = static_cast<TKelText &>(*slide.Children[1]);
  // An empty text still keeps one line, a single space.
  EXPECT_EQ(a.Lines, (std::vector<UString>{u" "}));
  // Lower-case "bold" is not a style word, so no style is set.
  EXPECT_EQ(a.FontStyle, 0) << "style words are matched exactly";
  EXPECT_TRUE(a.ShadowEnable) << "texts cast shadows unless told";
  EXPECT_FALSE(a.Antialiased);
  // Only "^&" breaks a line; "^x" stays in the text.
  EXPECT_EQ(b.Lines, (std::vector<UString>{u"a", u"b^x"}));
  EXPECT_EQ(b.FontStyle, kFontBold | kFontItalic | kFontStrikeOut);
  EXPECT_EQ(b.TextAlign, 2);
  // No hover colour in the keys: it takes the text colour.
  EXPECT_EQ(b.TextColorHover, b.TextColor);
  // The last comment text is the slide's comment.
  EXPECT_FALSE(static_cast<TKelText &>(*slide.Children[2]).IsComment);
  EXPECT_TRUE(static_cast<TKelText &>(*slide.Children[3]).IsComment);
}

TEST_F(SlideObjectsTest, ButtonFaceFollowsTheLookAndClicksGiveTheAction) {
  // A theme that does not exist falls back to "aqua"; "plain" exists.
  TKelSlide &slide = Load("object b:Button\n  Theme=plain\n  Action=next\n"
                          "  object t:Text\n    Text=OK\n    object kp:keypoint\n    end\n  end\nend\n",
                          "[Main]\n");
  auto &button = static_cast<TKelButton &>(*slide.Children[0]);
  ASSERT_NE(button.Producer(), nullptr);
  ASSERT_NE(button.TextChild, nullptr);
  EXPECT_TRUE(button.TextChild->TranspForClick) << "the button's text lets clicks through";
  EXPECT_FALSE(button.TextChild->ShadowEnable);
  EXPECT_EQ(button.TextChild->TextColor, (TBgr{0, 255, 255})) << "the theme's text colour";
  // The theme's BtnOffset=20 sets the text's key frame scale to 100 − 20.
  EXPECT_FLOAT_EQ(button.TextChild->KeyPoints[0]->Values().ScaleX, 80) << "100 − the theme's offset";
  EXPECT_EQ(button.Size.h, 20);
  EXPECT_EQ(button.Size.w, 60) << "the theme's minimum width: 300 % of the height";
  for (const auto &face : button.Faces()) EXPECT_NE(face, nullptr);
  struct Step {
    TPointerKind kind;
    int32_t button;
    uint32_t face;
    bool action;
  } steps[] = {{TPointerKind::Move, 0, 0xFF00FF00u, false},
               {TPointerKind::Press, 1, 0xFF0000FFu, false},
               {TPointerKind::Release, 1, 0xFF00FF00u, true},
               {TPointerKind::Release, 1, 0xFF00FF00u, false}}; // no press before it: no click
  TPixelBuffer normal = Draw(slide);
  EXPECT_TRUE(ColorNear(normal.Pixel(10, 120), 0xFFFF0000u, 3));
  for (const auto &s : steps) {
    TKelActionInfo action;
    EXPECT_EQ(slide.PointerEvent(0, 10, 120, s.kind, s.button, action), &button);
    EXPECT_EQ(action.Empty(), !s.action);
    if (s.action) {
      EXPECT_EQ(action.Text, u"next");
    }
    EXPECT_TRUE(ColorNear(Draw(slide).Pixel(10, 120), s.face, 3)) << static_cast<int>(s.kind);
  }
}

TEST_F(SlideObjectsTest, ButtonFallsBackToAquaAndToNoFace) {
  // Renaming "plain" to "aqua" leaves "aqua" as the only theme, so a missing theme has to fall
  // back to it.
  std::filesystem::rename(fDir / "buttons" / "plain", fDir / "buttons" / "aqua");
  TKelSlide &slide = Load("object a:Button\n  Theme=gone\nend\n", "[Main]\n");
  auto &a = static_cast<TKelButton &>(*slide.Children[0]);
  ASSERT_NE(a.Producer(), nullptr);
  EXPECT_EQ(a.Producer()->Theme(), u"aqua");
  std::filesystem::remove_all(fDir / "buttons");
  // A new host: themes are looked for once per host.
  fHost.Named.reset();
  fHost.InstallNamedPictures();
  TKelSlide &bare = Load("object a:Button\n  Theme=gone\n  object t:Text\n    Text=x\n  end\nend\n", "[Main]\n");
  auto &b = static_cast<TKelButton &>(*bare.Children[0]);
  // With no theme at all the button has no producer and no face picture.
  EXPECT_EQ(b.Producer(), nullptr);
  EXPECT_EQ(b.Picture(), nullptr);
  Draw(bare); // draws nothing, fails nothing
}

TEST_F(SlideObjectsTest, ButtonTextWithSeveralKeyFramesTakesTheThemeScaleInAll) {
  TKelSlide &slide = Load("object b:Button\n  Theme=plain\n  object t:Text\n    Text=OK\n"
                          "    object k1:keypoint\n      Time=0\n      ScaleX=50\n    end\n"
                          "    object k2:keypoint\n      Time=500\n      ScaleY=150\n    end\n  end\nend\n",
                          "[Main]\n");
  auto &button = static_cast<TKelButton &>(*slide.Children[0]);
  ASSERT_NE(button.TextChild, nullptr);
  // Each key frame gets the theme scale of 80 in both axes, whatever its own scale was.
  ASSERT_EQ(button.TextChild->KeyPoints.Count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(button.TextChild->KeyPoints[i]->Values().ScaleX, 80);
    EXPECT_FLOAT_EQ(button.TextChild->KeyPoints[i]->Values().ScaleY, 80);
  }
}

TEST_F(SlideObjectsTest, PictureBackgrounds) {
  struct Case {
    const char *main, *slide;
    std::vector<std::pair<int, uint32_t>> row; // x on the middle row → colour
  } cases[] = {
      // Half the slide's height: tiles of 160 × 120 centred, red left and blue right halves.
      {"[Main]\nopt_bstyle=2\nopt_bname=halves.bmp\nopt_bsize=50\n", "",
       {{40, 0xFF0000FFu}, {120, 0xFFFF0000u}, {200, 0xFF0000FFu}, {280, 0xFFFF0000u}}},
      // The slide's own picture.
      {"[Main]\nopt_bstyle=2\nopt_bname=halves.bmp\n", "UsePersonal=1\nPers_Fon=1\nbstyle=2\nbname=green.bmp\n",
       {{5, 0xFF00FF00u}, {315, 0xFF00FF00u}}},
      // Full size: one tile.
      {"[Main]\nopt_bstyle=2\nopt_bname=halves.bmp\n", "", {{100, 0xFFFF0000u}, {220, 0xFF0000FFu}}},
      // No size is full size.
      {"[Main]\nopt_bstyle=2\nopt_bname=halves.bmp\nopt_bsize=-20\n", "", {{100, 0xFFFF0000u}, {220, 0xFF0000FFu}}},
  };
  for (const auto &c : cases) {
    TKelSlide &slide = Load(c.slide, c.main);
    // opt_bstyle=2 in the project is read as background style 3.
    EXPECT_EQ(slide.Background[0].Style, 3);
    TPixelBuffer out = Draw(slide);
    for (auto [x, color] : c.row) EXPECT_TRUE(ColorNear(out.Pixel(x, 120), color, 3)) << c.main << c.slide << x;
  }
  // A tenth of the height: 32 × 24 shown, so the picture is used at half its size.
  TKelSlide &small = Load("", "[Main]\nopt_bstyle=2\nopt_bname=halves.bmp\nopt_bsize=10\n");
  auto *bg = small.BackgroundPicture(small.Background[0]);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->Level, 1);
  // The background's picture name starts with "SlideBg: ".
  EXPECT_EQ(bg->Name.substr(0, 9), u"SlideBg: ");
}

TEST_F(SlideObjectsTest, HitTestingSkipsWhatCannotBeClicked) {
  TKelSlide &slide = Load(
      "object left:Box\n  Size=320,240\n  Action=a\n  object kp:keypoint\n    ScaleX=50\n    Position=-50,0\n  end\nend\n"
      "object right:Box\n  Size=320,240\n  Action=b\n  object kp:keypoint\n    ScaleX=50\n    Position=50,0\n  end\nend\n"
      "object glass:Box\n  Size=320,240\n  TranspForClick=1\nend\n"
      "object edge:Box\n  Size=320,240\n  object kp:keypoint\n    AngleY=90\n  end\nend\n"
      "object flat:Box\n  Size=0,240\nend\n"
      "object later:Box\n  Size=320,240\n  DeltaTime1=3000\nend\n"
      "object thin:Box\n  Size=320,240\n  object kp:keypoint\n    ScaleX=0\n    ScaleY=0\n  end\nend\n",
      "[Main]\n");
  struct Case {
    float x, y;
    const char16_t *name; // nullptr: nothing
  } cases[] = {{40, 120, u"left"}, {280, 120, u"right"}, {160, 120, u"right"}, {159, 120, u"left"}};
  for (const auto &c : cases) {
    TKelActionInfo action;
    TKelObject *o = slide.PointerEvent(0, c.x, c.y, TPointerKind::Move, 0, action);
    ASSERT_NE(o, nullptr) << c.x;
    EXPECT_EQ(o->Name, c.name) << c.x;
    EXPECT_TRUE(action.Empty()) << "a move gives no action";
  }
  // Shift states other than none and a held button leave the pointer alone.
  TKelActionInfo action;
  // Shift state 2 is neither none nor a held button, so the event hits nothing.
  EXPECT_EQ(slide.PointerEvent(2, 40, 120, TPointerKind::Move, 0, action), nullptr);
  slide.HitTestEnabled = false;
  EXPECT_EQ(slide.PointerEvent(0, 40, 120, TPointerKind::Move, 0, action), nullptr);
  slide.HitTestEnabled = true;
  // The edge-on and the degenerate boxes are hit by nothing, not even straight on ("later"
  // is left out above by its lifetime, not by its shape).
  float u = 0, v = 0;
  // Children 3, 4 and 6 are "edge", "flat" and "thin": turned 90° about y, zero wide, and scaled
  // to nothing.
  for (size_t i : {3u, 4u, 6u}) {
    TKelObject &o = *slide.Children[i];
    for (float x : {160.0f, 160.001f, 100.0f}) EXPECT_FALSE(o.HitTest(x, 120, u, v)) << ToUtf8(o.Name) << " " << x;
  }
}

TEST_F(SlideObjectsTest, PressAndReleaseOnDifferentObjectsGiveNoAction) {
  TKelSlide &slide = Load("object a:Text\n  Text=A\n  Action=one\n  object kp:keypoint\n    ScaleX=50\n"
                          "    Position=-50,0\n  end\nend\n"
                          "object b:Text\n  Text=B\n  Action=two\n  object kp:keypoint\n    ScaleX=50\n"
                          "    Position=50,0\n  end\nend\n",
                          "[Main]\n");
  auto centre = [](TKelObject &o) {
    auto c = o.Corners();
    // Corners 0 and 2 are opposite, so their mean is the text's centre.
    return std::pair{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  };
  auto [ax, ay] = centre(*slide.Children[0]);
  auto [bx, by] = centre(*slide.Children[1]);
  TKelActionInfo action;
  ASSERT_EQ(slide.PointerEvent(0, ax, ay, TPointerKind::Press, 1, action), slide.Children[0].get());
  EXPECT_EQ(slide.PointerEvent(0, bx, by, TPointerKind::Release, 1, action), slide.Children[1].get());
  // The press was on A and the release on B, so no click happens.
  EXPECT_TRUE(action.Empty());
  // The press on A is over: releasing there later clicks nothing.
  slide.PointerEvent(0, ax, ay, TPointerKind::Release, 1, action);
  EXPECT_TRUE(action.Empty());
  // A press and a release on the same object give its action.
  slide.PointerEvent(0, ax, ay, TPointerKind::Press, 1, action);
  slide.PointerEvent(0, ax, ay, TPointerKind::Release, 1, action);
  EXPECT_EQ(action.Text, u"one");
}

TEST_F(SlideObjectsTest, NamedPicturesThroughThePictureCache) {
  struct Case {
    UString name;
    // A zero size means Produce gives nothing and the cache answers with its placeholder; −1 skips
    // the size checks.
    int w, h; // 0: the cache's placeholder instead
  } cases[] = {
      {TextWithSizeName(100, 50, u"x"), 100, 50},
      {TextWithSizeName(1, 1, u""), 1, 1},
      {TextWithSizeName(0, 50, u"x"), 0, 0},
      {TextWithSizeName(100, -4, u"x"), 0, 0},
      {TextWithSizeName(100000, 10, u"x"), 0, 0},
      {u"TextWithSize:abc:5:x", 0, 0},
      {u"Button: plain:1:50:0:0:0", 50, 20},
      {u"Button: plain:7:50:0:0:0", -1, -1}, // an error picture: made, of its own size
  };
  for (const auto &c : cases) {
    // The host's Picture always answers, with the placeholder when the producer gives nothing;
    // direct shows what the producer itself made.
    TRef<TImage> p = fHost.Picture(c.name);
    ASSERT_NE(p, nullptr) << ToUtf8(c.name);
    TRef<TImage> direct = fHost.Named->Produce(c.name);
    if (c.w > 0) {
      EXPECT_EQ(p->Width(), c.w) << ToUtf8(c.name);
      EXPECT_EQ(p->Height(), c.h) << ToUtf8(c.name);
    } else if (c.w == 0) {
      EXPECT_EQ(direct, nullptr) << ToUtf8(c.name);
    }
  }
  TRef<TImage> placeholder = MakeTextWithSize(TextWithSizeName(100, 50, u"x"));
  TBitmap *bits = placeholder->GetMipLevel(0, pf::A8R8G8B8());
  uint32_t corner = 0, frame = 0;
  bits->GetPixels(&corner, 4, 1, 0, 0, 0);
  // Row 1, x = 25: 2 % of the 50 pixel height is 1 pixel in from the edge.
  bits->GetPixels(&frame, 4, 1, 25, 1, 0);
  EXPECT_EQ(corner, 0xFFAAAAAAu);
  EXPECT_EQ(frame, 0xFF646464u) << "the inner rectangle, 2 % of the height in";
  // Text and shadow names come from their producers too.
  TTextPictureName t;
  t.Lines = {u"Hi"};
  t.Scale = 0.5;
  TRef<TImage> text = fHost.Picture(t.Format());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->PixelFormat(), pf::A8R8G8B8());
  // Texts that differ in case only are two pictures, not one from the cache.
  TTextPictureName upper = t;
  upper.Lines = {u"HI"};
  TRef<TImage> upperText = fHost.Picture(upper.Format());
  ASSERT_NE(upperText, nullptr);
  // Differing only in case, the two texts have separate stores and even different widths.
  EXPECT_NE(upperText->Store(), text->Store());
  EXPECT_NE(upperText->Width(), text->Width());
  // File names still fold to one case.
  EXPECT_EQ(fHost.Picture(u"RED.BMP")->Store(), fHost.Picture(u"red.bmp")->Store());
  TShadowParams sp;
  sp.SourceRect = {0, 0, 40, 30};
  sp.ShadowOpacity = 100;
  TRef<TImage> shadow = fHost.Picture(ShadowName(sp));
  ASSERT_NE(shadow, nullptr);
  EXPECT_GT(shadow->Width(), 40) << "larger than the shape by the blur margin";
  // A shadow is never cast by a shadow (the producers' locks stay in one order).
  TShadowParams ofShadow = sp;
  ofShadow.SourceName = ShadowName(sp);
  // A shadow asked for a source that is itself a shadow name produces nothing.
  EXPECT_EQ(fHost.Named->Produce(ShadowName(ofShadow)), nullptr);
  // A picture named like a shadow, casting a shadow, loads and draws.
  TKelSlide &slide = Load("object p:Image\n  ImageName=" + ToUtf8(ShadowName(sp)) + "\n  ShadowEnable=1\nend\n");
  ASSERT_NE(static_cast<TKelImage &>(*slide.Children[0]).Picture(), nullptr);
  Draw(slide);
}

TEST_F(SlideObjectsTest, TextRenderScaleFollowsTheScreenSize) {
  struct Case {
    const char *scale;
    bool halved; // the formula's scale would make too large a picture
  } cases[] = {{"100", false}, {"50", false}, {"300", false}, {"60000", true}};
  for (const auto &c : cases) {
    TKelSlide &slide = Load(std::string("object t:Text\n  Text=Wide text^&two lines\n  ShadowEnable=0\n"
                                        "  object kp:keypoint\n    ScaleX=") +
                                c.scale + "\n    ScaleY=" + c.scale + "\n  end\nend\n",
                            "[Main]\n");
    auto &t = static_cast<TKelText &>(*slide.Children[0]);
    SCOPED_TRACE(c.scale);
    ASSERT_GT(t.MeasuredHeight(), 0);
    ASSERT_GT(t.NeedHeight, 0);
    const double h = t.MeasuredHeight(), w = t.MeasuredWidth();
    // The largest key-frame scale × the needed height / 100 / the measured height.
    const double wanted = std::atof(c.scale) * t.NeedHeight / 100 / h;
    const double s = t.RenderScale();
    if (!c.halved) {
      EXPECT_NEAR(s, wanted, wanted * 1e-6);
    } else {
      EXPECT_LT(s, wanted);
      // The wanted scale over the one used is an exact power of two.
      EXPECT_DOUBLE_EQ(std::exp2(std::round(std::log2(wanted / s))), wanted / s) << "halved, not cut";
      // The halved scale keeps each side at 30000 pixels or less and the area at 10,000,000 or
      // less.
      EXPECT_LE(s * h, 30000);
      EXPECT_LE(s * w, 30000);
      EXPECT_LE(w * h * s * s, 10000000);
      // One halving less would break one of the limits, so the scale is no smaller than it must
      // be.
      EXPECT_TRUE(2 * s * h > 30000 || 2 * s * w > 30000 || 4 * w * h * s * s > 10000000) << "halved once too often";
    }
    ASSERT_NE(t.Picture(), nullptr);
    // The picture is rendered at that scale: its height follows the measured height.
    EXPECT_NEAR(t.Picture()->Height(), s * h, s * h * 0.25 + 4);
  }
}

TEST_F(SlideObjectsTest, RasterizedTextShowsItsPicture) {
  struct Case {
    const char *box;
    TIntSize size;
  } cases[] = {{"", {64, 48}}, {"  BlackBoxSize=100,50\n", {100, 50}}, {"  BlackBoxSize=0,7\n", {64, 48}}};
  for (const auto &c : cases) {
    TKelSlide &slide =
        Load(std::string("object t:Text\n  Text=a^&b\n  Rasterize=1\n  ImageName=red.bmp\n") + c.box + "end\n",
             "[Main]\n");
    auto &t = static_cast<TKelText &>(*slide.Children[0]);
    ASSERT_NE(t.Picture(), nullptr);
    // Rasterized, the text shows the 64-wide red.bmp instead of rendering its lines.
    EXPECT_EQ(t.Picture()->Width(), 64);
    EXPECT_EQ(t.Size, c.size) << c.box;
  }
}

TEST_F(SlideObjectsTest, ButtonGrowsWithItsText) {
  TKelSlide &slide = Load("object b:Button\n  Theme=plain\n  BtnMinWidth=100\n  BtnOffsetX=50\n"
                          "  object t:Text\n    Text=A rather long caption\n    object kp:keypoint\n    end\n  end\nend\n",
                          "[Main]\n");
  auto &b = static_cast<TKelButton &>(*slide.Children[0]);
  ASSERT_NE(b.TextChild, nullptr);
  // The button's BtnMinWidth key replaces the theme's 300.
  EXPECT_DOUBLE_EQ(b.BtnMinWidth, 100) << "the key wins over the theme's minimum";
  EXPECT_DOUBLE_EQ(b.BtnOffsetX, 50);
  const double ratio = b.TextChild->MeasuredWidth() / b.TextChild->MeasuredHeight();
  // Height 20, text scaled to 80 %: round(round(20 − 4) × w / h + 20 × 50 / 100).
  EXPECT_EQ(b.Size.w, static_cast<int32_t>(std::nearbyint(16 * ratio + 10)));
  EXPECT_EQ(b.Size.h, 20);
  // The face's picture name contains the button's new width between colons.
  EXPECT_NE(b.FaceName(0).find(u":" + FromUtf8(std::to_string(b.Size.w)) + u":"), UString::npos);
}

TEST_F(SlideObjectsTest, PreviousPictureShowsUntilTheNewOneIsLoaded) {
  TKelSlide &slide = Load("object p:Image\n  ImageName=red.bmp\nend\n");
  auto &p = static_cast<TKelImage &>(*slide.Children[0]);
  TImage *red = p.Picture();
  ASSERT_NE(red, nullptr);
  auto other = test::Project("[P]\nImageName=green.bmp\n");
  // Reading a new ImageName only changes the name; the picture in use stays until LoadImage.
  p.ReadKeys(*other->FindSection(u"P"));
  EXPECT_EQ(p.Picture(), red) << "still the old one";
  p.LoadImage();
  ASSERT_NE(p.Picture(), nullptr);
  EXPECT_NE(p.Picture(), red);
  TPixelBuffer out = Draw(slide);
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFF00FF00u, 3));
}

TEST_F(SlideObjectsTest, EffectBufferPicturesWaitForABuffer) {
  TKelSlide &slide = Load("object p:Image\n  ImageName=red.bmp\n  ReplaceWithEffectBuffer=1\nend\n");
  auto &p = static_cast<TKelImage &>(*slide.Children[0]);
  // ReplaceWithEffectBuffer leaves the object with no picture until a buffer is given to it.
  EXPECT_EQ(p.Picture(), nullptr);
  TPixelBuffer out = Draw(slide);
  EXPECT_TRUE(ColorNear(out.Pixel(160, 120), 0xFFFFFFFFu, 3)) << "nothing over the white background";
}

TEST_F(SlideObjectsTest, AnimatedPictureDescribesItsOwnCells) {
  // A strip as the GIF reader makes it: three frames, two per row, with their delays.
  auto provider = fSource->AddPictureProvider([](UStringView name) -> TImage * {
    // The provider answers anim.gif from memory, four 32 × 24 quarters: red, blue, then green,
    // white.
    if (name != u"anim.gif") return nullptr;
    auto bitmap = std::make_unique<TDirectBitmap>(64, 48, pf::A8R8G8B8());
    bitmap->FillRect({0, 0, 32, 24}, 0xFFFF0000u);
    bitmap->FillRect({32, 0, 64, 24}, 0xFF0000FFu);
    bitmap->FillRect({0, 24, 32, 48}, 0xFF00FF00u);
    bitmap->FillRect({32, 24, 64, 48}, 0xFFFFFFFFu);
    TRef<TImage> image = WrapBitmapAsImage(std::move(bitmap));
    auto tag = std::make_unique<TTilesTag>();
    tag->FrameWidth = 32;
    tag->FrameHeight = 24;
    tag->FrameCount = 3;
    tag->FramesPerRow = 2;
    // Only three of the four cells are frames, each with its own delay in milliseconds.
    tag->Delays = "100,300,200";
    image->Store()->Attached().Add(std::move(tag));
    // Detach hands the image's reference to the caller of the provider.
    return image.Detach();
  });
  struct Case {
    const char *keys;
    int columns, rows, count;
    std::vector<std::pair<double, uint32_t>> colors; // time → colour in the upper middle
  } cases[] = {
      // 100, 300 and 200 ms: a pass of 600 ms.
      {"", 2, 2, 3, {{1250, 0xFFFF0000u}, {1300, 0xFF0000FFu}, {1650, 0xFF00FF00u}, {1800, 0xFFFF0000u}}},
      // A count of its own: the sheet keys are the object's, not the picture's.
      {"  AnimCount=2\n  AnimColumns=2\n  AnimInterval=500\n", 2, 1, 2, {{1200, 0xFFFF0000u}, {1600, 0xFF0000FFu}}},
  };
  for (const auto &c : cases) {
    TKelSlide &slide = Load(std::string("object p:Image\n  ImageName=anim.gif\n") + c.keys + "end\n", "[Main]\n");
    auto &p = static_cast<TKelImage &>(*slide.Children[0]);
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(p.Animation.Columns, c.columns);
    EXPECT_EQ(p.Animation.Rows, c.rows);
    EXPECT_EQ(p.Animation.Count, c.count);
    for (auto [t, color] : c.colors) {
      slide.SetTimeAndUpdate(t);
      // y = 60 lies in the top half of the slide, which shows the upper row of the cell.
      EXPECT_TRUE(ColorNear(Draw(slide).Pixel(160, 60), color, 3)) << t;
    }
  }
}

} // namespace
} // namespace kel
