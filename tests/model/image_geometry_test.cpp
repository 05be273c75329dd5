#include <gtest/gtest.h>

#include "model/image_geometry.h"
#include "model_test_util.h"

namespace kel {
namespace {

TBorderParams Read(const std::string &keys) {
  auto ini = test::Project("[S]\n" + keys);
  return ReadBorderParams(*ini->FindSection(u"S"));
}

TImageAnimationParams ReadAnim(const std::string &keys) {
  auto ini = test::Project("[S]\n" + keys);
  return ReadAnimationParams(*ini->FindSection(u"S"));
}

TEST(PictureGeometryTest, CropAspectAndBorder) {
  struct Case {
    const char *keys;
    int w, h;
    TFloatBox source;
    float border;
    int sizeW, sizeH;
  } cases[] = {
      {"", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      // Four numbers: left and right are per cent of the height.
      {"EnableCrop=1\nCropRect=10,0,10,0\n", 400, 200, {20, 0, 380, 200}, 0, 360, 200},
      // Six numbers: the last two cut per cent of the width instead.
      {"EnableCrop=1\nCropRect=0,10,0,10,25,25\n", 400, 200, {100, 20, 300, 180}, 0, 200, 160},
      // The crop is off: the rectangle is ignored.
      {"CropRect=10,10,10,10\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      // Crossed edges leave nothing: the whole picture shows.
      {"EnableCrop=1\nCropRect=150,0,150,0\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      {"EnableCrop=1\nCropRect=0,60,0,60\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      // Edges outside the picture are held to it.
      {"EnableCrop=1\nCropRect=-50,-50,-50,-50\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      {"EnableCrop=1\nCropRect=0,0,0,0,-20,300\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      // Aspect 1 on a 2:1 picture: the centred square.
      {"EnableAspect=1\nAspectParams=1,100,0,0\n", 400, 200, {100, 0, 300, 200}, 0, 200, 200},
      // Wider than the picture: full width, centred vertically.
      {"EnableAspect=1\nAspectParams=4,100,0,0\n", 400, 200, {0, 50, 400, 150}, 0, 400, 100},
      // Zoom 50 halves the square about its centre; offset 100 moves it by half the rest.
      {"EnableAspect=1\nAspectParams=1,50,0,0\n", 400, 200, {150, 50, 250, 150}, 0, 100, 100},
      {"EnableAspect=1\nAspectParams=1,100,100,0\n", 400, 200, {200, 0, 400, 200}, 0, 200, 200},
      {"EnableAspect=1\nAspectParams=1,50,-100,100\n", 400, 200, {0, 100, 100, 200}, 0, 100, 100},
      // Out-of-range zoom and offsets take 100 and 0; a ratio of 0 is the picture's own.
      {"EnableAspect=1\nAspectParams=1,150,300,-101\n", 400, 200, {100, 0, 300, 200}, 0, 200, 200},
      {"EnableAspect=1\nAspectParams=0,100,0,0\n", 400, 200, {0, 0, 400, 200}, 0, 400, 200},
      // The border is per cent of the visible height, on both sides; the size rounds up.
      {"EnableBorder=1\nBorderWidth=10\n", 400, 200, {0, 0, 400, 200}, 20, 440, 240},
      {"EnableBorder=1\n", 400, 201, {0, 0, 400, 201}, 6.834f, 414, 215},
      // A negative border width is unusable: the default 3.4 stands in.
      {"EnableBorder=1\nBorderWidth=-5\n", 400, 200, {0, 0, 400, 200}, 6.8f, 414, 214},
      // Border of the aspect area, before the crop.
      {"EnableBorder=1\nBorderWidth=10\nEnableAspect=1\nAspectParams=4,100,0,0\nEnableCrop=1\nCropRect=0,25,0,25\n",
       400, 200, {0, 75, 400, 125}, 10, 420, 70},
  };
  for (const auto &c : cases) {
    TImageGeometry g = PictureGeometry(c.w, c.h, Read(c.keys));
    SCOPED_TRACE(c.keys);
    EXPECT_NEAR(g.Source.Left, c.source.Left, 1e-3);
    EXPECT_NEAR(g.Source.Top, c.source.Top, 1e-3);
    EXPECT_NEAR(g.Source.Right, c.source.Right, 1e-3);
    EXPECT_NEAR(g.Source.Bottom, c.source.Bottom, 1e-3);
    EXPECT_NEAR(g.Border, c.border, 1e-3);
    EXPECT_EQ(g.Width, c.sizeW);
    EXPECT_EQ(g.Height, c.sizeH);
    EXPECT_NEAR(g.DrawnWidth, g.Source.Width() + 2 * g.Border, 1e-3);
  }
  // A picture of no size has no geometry.
  EXPECT_EQ(PictureGeometry(0, 10, Read("EnableCrop=1\n")).Width, 0);
}

TEST(PictureGeometryTest, KeyForms) {
  TBorderParams four = Read("CropRect=1,2,3,4\n");
  EXPECT_EQ(four.CropRect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(four.CropX, (std::array<float, 2>{-1, -1}));
  TBorderParams six = Read("CropRect=1,2,3,4,5,6\n");
  EXPECT_EQ(six.CropX, (std::array<float, 2>{5, 6}));
  TBorderParams five = Read("CropRect=1,2,3,4,5\n");
  EXPECT_EQ(five.CropRect, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(five.CropX, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(Read("BorderColor=10,20,30,40\n").BorderColor, 0x280A141Eu);
  EXPECT_EQ(Read("BorderColor=10,20,30\n").BorderColor, 0xFFFFFFFFu); // not four numbers: white
  EXPECT_EQ(Read("BorderColor=300,-4,30,255\n").BorderColor, 0xFFFF001Eu);
}

TEST(SpriteAnimationTest, FramesOverTime) {
  struct Case {
    const char *keys;
    std::vector<std::pair<double, int>> frames; // object time → frame
  } cases[] = {
      // 100, 200, 200, 200: the last interval repeats.
      {"AnimColumns=2\nAnimRows=2\nAnimCount=4\nAnimInterval=100,200\n",
       {{-50, 0}, {0, 0}, {99, 0}, {100, 1}, {299, 1}, {300, 2}, {500, 3}, {699, 3}, {700, 0}, {800, 1}, {1450, 0}}},
      // Two passes, then the last frame stays.
      {"AnimColumns=2\nAnimRows=2\nAnimCount=4\nAnimInterval=100,200\nAnimRepCount=2\n",
       {{700, 0}, {1399, 3}, {1400, 3}, {1401, 3}, {100000, 3}}},
      // The offset delays the start.
      {"AnimColumns=4\nAnimCount=4\nAnimOffset=50\n", {{49, 0}, {149, 0}, {150, 1}, {450, 0}}},
      // No interval: 100 ms each.
      {"AnimColumns=3\nAnimCount=3\n", {{0, 0}, {100, 1}, {250, 2}, {300, 0}}},
      // Only zeros would never advance: 100 ms each as well.
      {"AnimColumns=3\nAnimCount=3\nAnimInterval=0,0,0\n", {{0, 0}, {100, 1}, {250, 2}, {300, 0}}},
      // A zero among others skips its frame.
      {"AnimColumns=3\nAnimCount=3\nAnimInterval=100,0,100\n", {{50, 0}, {100, 2}, {199, 2}, {200, 0}}},
      // More frames than cells: the cells bound the count.
      {"AnimColumns=2\nAnimRows=1\nAnimCount=10\nAnimInterval=10\n", {{5, 0}, {15, 1}, {25, 0}}},
      // Columns and rows of 0 or below are 1: one frame, always.
      {"AnimColumns=0\nAnimRows=-3\nAnimCount=5\n", {{0, 0}, {1000, 0}}},
      // Garbage items in the list are skipped, negative ones count 0.
      {"AnimColumns=3\nAnimCount=3\nAnimInterval=x,50,-7,100\n", {{49, 0}, {50, 2}, {149, 2}, {150, 0}}},
  };
  for (const auto &c : cases) {
    TImageAnimationParams a = ReadAnim(c.keys);
    for (auto [x, frame] : c.frames) EXPECT_EQ(a.FrameAt(x), frame) << c.keys << " at " << x;
  }
}

TEST(SpriteAnimationTest, ReadingAndCells) {
  TImageAnimationParams a = ReadAnim("AnimColumns=0\nAnimRows=-2\nAnimCount=-1\n");
  EXPECT_EQ(a.Columns, 1);
  EXPECT_EQ(a.Rows, 1);
  EXPECT_EQ(a.Count, 1);
  EXPECT_FALSE(a.CountGiven);
  EXPECT_FALSE(a.IsSprite());
  EXPECT_EQ(ParseIntervals(u"100, 200 ,,7"), (std::vector<int32_t>{100, 200, 7}));

  TImageAnimationParams sheet = ReadAnim("AnimColumns=3\nAnimRows=2\nAnimCount=6\n");
  // Frame f: row f div columns, column f mod columns.
  TFloatBox cell = SpriteCell(300, 100, sheet, 4);
  EXPECT_EQ(cell, (TFloatBox{100, 50, 200, 100}));
  EXPECT_EQ(SpriteCell(300, 100, sheet, 99), (TFloatBox{200, 50, 300, 100})); // held to the last
  TImageGeometry g = SpriteGeometry(301, 101, sheet);
  EXPECT_EQ(g.Width, 100);
  EXPECT_EQ(g.Height, 50); // round(50.5) to even
  EXPECT_EQ(g.Border, 0);
}

TEST(SpriteAnimationTest, HugeSheetsStayCheap) {
  // A million frames of 10 ms: the frame follows from the count, not from a walk over all.
  TImageAnimationParams a = ReadAnim("AnimColumns=1000\nAnimRows=1000\nAnimCount=1000000\nAnimInterval=10\n");
  EXPECT_EQ(a.FrameCount(), 1000000);
  EXPECT_EQ(a.FrameAt(1e6 + 5), 100000);
  EXPECT_EQ(a.FrameAt(1e7 + 25), 2);
  // The grid is bounded per side.
  EXPECT_EQ(ReadAnim("AnimColumns=2000000000\n").Columns, kMaxAnimGrid);
}

} // namespace
} // namespace kel
