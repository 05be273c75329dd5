// Tile choice and covering, the repeated picture and the tile manager's checks, on the
// recording device.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "render/3d_yuv.h"
#include "render/null_device.h"
#include "render/texture_pools.h"

namespace kel::test {
namespace {

// Members are built in declaration order, so fScreen can take fEngine and fManager can take
// fScreen; SetUp then gives the device a 640 × 480 area and binds the screen to it, fresh for each
// test.
class TilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDevice.Bounds = {0, 0, 640, 480};
    fScreen.AssignDevice(&fDevice);
  }
  std::shared_ptr<TNullEngine> fEngine = std::make_shared<TNullEngine>();
  TDrawDevice fDevice;
  T3DScreen fScreen{fEngine};
  TTexturePools fManager{fScreen};
};

struct ChoiceCase {
  // W and H already include the border, so a 300 × 200 picture with a one-pixel border on each
  // side asks for 302 × 202.
  int W, H;     // region with its border
  int TileW, TileH;
};

// Each case pairs a region with the tile it should get. For example, 302 × 202 needs the 256 × 256
// class, 48 × 202 gets 64 × 256, and 3 × 3 gets the smallest, 64 × 64.
TEST_F(TilesTest, ChoiceTakesTheLargestCoverThenTheLeastWaste) {
  for (ChoiceCase c : {ChoiceCase{302, 202, 256, 256}, ChoiceCase{48, 202, 64, 256},
                       ChoiceCase{3, 3, 64, 64}, ChoiceCase{300, 100, 256, 128},
                       ChoiceCase{300, 50, 256, 64}, ChoiceCase{100, 100, 128, 256},
                       ChoiceCase{66, 66, 128, 256}, ChoiceCase{20, 300, 64, 256}}) {
    // A null result means no class fits, so the test stops before dereferencing it.
    TTileManager *m = fManager.ChooseClass(c.W, c.H);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Width(), c.TileW) << c.W << "x" << c.H;
    EXPECT_EQ(m->Height(), c.TileH) << c.W << "x" << c.H;
  }
}

// Each tile's usable width is its width minus two. The first tile covers x 0 to 253, so the second
// starts at 254. Its 64 pixels reach 318, which covers the 300 columns, and one 256-high row
// covers the 200 rows.
TEST_F(TilesTest, A300By200PictureTakesTwoOverlappingTiles) {
  auto pic = std::make_shared<TPixelBuffer>(300, 200, 0xFF808080);
  TTileSet set(fManager);
  set.SetPicture(pic, true, 1, 1, {0, 0, 300, 200});
  ASSERT_TRUE(set.Upload());
  ASSERT_EQ(set.Tiles().size(), 2u);
  EXPECT_EQ(set.Tiles()[0]->Width(), 256);
  EXPECT_EQ(set.Tiles()[0]->PosX, 0);
  EXPECT_EQ(set.Tiles()[1]->Width(), 64);
  EXPECT_EQ(set.Tiles()[1]->Height(), 256);
  EXPECT_EQ(set.Tiles()[1]->PosX, 254); // two pixels of overlap
  EXPECT_EQ(set.Tiles()[1]->PosY, 0);
}

TEST_F(TilesTest, CoveringLeavesNoPixelOutAndReusesFreedTiles) {
  for (auto [w, h] : {std::pair{600, 300}, std::pair{1, 1}, std::pair{255, 255}, std::pair{1000, 70}}) {
    auto pic = std::make_shared<TPixelBuffer>(w, h);
    TTileSet set(fManager);
    set.SetPicture(pic, true, 1, 1, {0, 0, w, h});
    ASSERT_TRUE(set.Upload());
    // A counter per pixel. Each tile adds one to every pixel from its position up to its side
    // minus the two overlap pixels, clipped to the picture. A zero left anywhere is a gap.
    std::vector<int> covered(static_cast<size_t>(w) * h, 0);
    for (TTextureTile *t : set.Tiles())
      for (int y = t->PosY; y < std::min(h, t->PosY + t->Height() - 2); ++y)
        for (int x = t->PosX; x < std::min(w, t->PosX + t->Width() - 2); ++x) covered[y * w + x]++;
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << w << "x" << h;
    const size_t tiles = set.Tiles().size();
    // Release hands every tile back to its class. The free total also holds tiles freed in earlier
    // rounds, so it is only required to be at least this set's count.
    set.Release();
    size_t free = 0;
    for (auto &c : fManager.Classes()) free += c->FreeCount();
    EXPECT_GE(free, tiles);
  }
  // A second picture of the same size takes the freed tiles: nothing new is made.
  size_t made = 0;
  // Total tiles ever made across all classes, taken before the 600 × 300 picture is shown again.
  // If the upload reused freed tiles, the total stays the same.
  for (auto &c : fManager.Classes()) made += c->TileCount();
  auto pic = std::make_shared<TPixelBuffer>(600, 300);
  TTileSet again(fManager);
  again.SetPicture(pic, true, 1, 1, {0, 0, 600, 300});
  ASSERT_TRUE(again.Upload());
  size_t after = 0;
  for (auto &c : fManager.Classes()) after += c->TileCount();
  EXPECT_EQ(after, made);
}

TEST_F(TilesTest, AClassTheDeviceCannotMakeIsDroppedForGood) {
  // With 256-sided classes unusable, a 302 × 202 request falls through to 64 × 64. Each failed
  // class is marked unavailable, so the sum of Available counts is 1.
  fEngine->State().MaxTextureSize = 128; // every class with a side of 256 fails
  TTextureTile *t = fManager.TakeTile(302, 202);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 64);
  EXPECT_EQ(t->Height(), 64);
  int available = 0;
  for (auto &c : fManager.Classes()) available += c->Available;
  EXPECT_EQ(available, 1); // only 64 × 64 remains of the six
  // The tile goes back to Classes()[5], which this test treats as the 64 × 64 class.
  fManager.Classes()[5]->Give(t);
}

TEST_F(TilesTest, SourceRectangleIsCheckedAndLiveSetsAreReported) {
  auto pic = std::make_shared<TPixelBuffer>(10, 10);
  TTileSet set(fManager);
  // Eleven columns exceed the ten-pixel picture, so SetPicture rejects the rectangle with
  // EAssertion.
  EXPECT_THROW(set.SetPicture(pic, true, 1, 1, {0, 0, 11, 10}), EAssertion);
  EXPECT_THROW(set.SetPicture(pic, true, 1, 1, {5, 5, 5, 8}), EAssertion);
  try {
    // The set is still alive here, so CheckEmpty must throw with a count of one.
    fManager.CheckEmpty();
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "Error: Multi Textures Count = 1");
  }
}

// A 3 × 2 source repeated 4 × 5 times gives 12 × 10. Its pixels hold 10·y + x, so (7, 5) reads
// source (1, 1), which is 11.
TEST(TileBitmap, RepeatsItsSourceAndChecksBounds) {
  auto src = std::make_shared<TPixelBuffer>(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src->SetPixel(x, y, static_cast<uint32_t>(10 * y + x));
  TTileBitmap tiled(src, 4, 5);
  EXPECT_EQ(tiled.Width(), 12);
  EXPECT_EQ(tiled.Height(), 10);
  EXPECT_EQ(tiled.GetPixel(7, 5), 11u); // (7 mod 3, 5 mod 2)
  try {
    // Column 12 is one past the last column, 11.
    tiled.GetPixel(12, 0);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), ".GetPixels (X,Y) out of Bitmap.Size");
  }
}

TEST(VideoTarget, PaddedSizes) {
  // Each pair is a size and its expected padded size. For example, 720 becomes 728, 60 becomes 64,
  // and 1 stays 1.
  for (auto [size, padded] : {std::pair{720, 728}, std::pair{100, 108}, std::pair{60, 64},
                              std::pair{1, 1}, std::pair{360, 368}, std::pair{1020, 1024}})
    EXPECT_EQ(T3DYUV::PaddedSize(size), padded) << size;
}

TEST_F(TilesTest, VideoPlaneUnlockReplicatesTheLastColumnAndRow) {
  // A 5 × 3 grey plane. Lock raises UsageCount and Unlock lowers it, so a balanced pair leaves 0.
  T3DYUV target(fScreen, 5, 3, true, false, 2);
  int pitch = 0;
  uint8_t *p = target.Lock(T3DYUV::kPlaneGrey, pitch);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(target.UsageCount, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) p[y * pitch + x] = static_cast<uint8_t>(10 * y + x);
  target.Unlock(T3DYUV::kPlaneGrey);
  EXPECT_EQ(target.UsageCount, 0);
  TVideoPlaneTexture *plane = target.Plane(T3DYUV::kPlaneGrey);
  ASSERT_EQ(plane->Width(), 8); // min(5 + 8, 8)
  ASSERT_EQ(plane->Height(), 4);
  // The plane is read with the pitch returned by Lock.
  EXPECT_EQ(plane->Pixels()[1 * pitch + 7], 14); // row 1's last pixel repeated
  EXPECT_EQ(plane->Pixels()[3 * pitch + 2], 22); // the last row repeated
  EXPECT_EQ(plane->Pixels()[3 * pitch + 7], 24);
  // The plane was already unlocked, so this second Unlock throws.
  EXPECT_THROW(target.Unlock(T3DYUV::kPlaneGrey), EAssertion); // not locked
}

} // namespace
} // namespace kel::test
