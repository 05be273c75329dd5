/*
 * Tests the animator that cross-fades two placed images by a phase, and the mapping from phase to
 * a 0–256 weight.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "vector/image_animator.h"

namespace kel {
namespace {

uint32_t Pixel(const TBitmap &b, int x, int y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

TEST(ImageAnimator, CrossFade) {
  TImageAnimator a;
  TDirectBitmap red(2, 2, pf::A8R8G8B8()), blue(2, 2, pf::A8R8G8B8());
  red.FillRect({0, 0, 2, 2}, ColorRGBA(200, 0, 0, 255));
  blue.FillRect({0, 0, 2, 2}, ColorRGBA(0, 0, 100, 255));
  // Setting a phase before any image, or using an image index other than 0 or 1, raises an
  // assertion.
  EXPECT_THROW(a.SetPhase(0.5), EAssertion);
  EXPECT_THROW(a.SetImage(2, red, {}), EAssertion);
  a.SetImage(0, red, {0, 0});
  a.SetImage(1, blue, {1, 1});
  a.SetPhase(0.25); // weights 192 and 64
  const TDirectBitmap *r = a.Result();
  // Image 0 covers 0..2 and image 1, placed at (1, 1), covers 1..3, so their union is 3 × 3.
  ASSERT_EQ(r->Size(), (TSize{3, 3})); // the union of both rectangles
  // Where only the red image lies, all four channels, alpha included, are scaled by its weight
  // 192.
  EXPECT_EQ(Pixel(*r, 0, 0), ColorRGBA(200 * 192 >> 8, 0, 0, 255 * 192 >> 8));
  EXPECT_EQ(Pixel(*r, 1, 1), ColorRGBA(200 * 192 >> 8, 0, 100 * 64 >> 8, (255 * 192 >> 8) + (255 * 64 >> 8)));
  EXPECT_EQ(Pixel(*r, 2, 0), 0u); // covered by neither: transparent
}

TEST(ImageAnimator, PhaseShapes) {
  TImageAnimator a;
  struct Case {
    bool pingPong, ease;
    double x;
    int32_t weight;
  } cases[] = {
      {false, false, -1, 0},    {false, false, 0.5, 128}, {false, false, 3, 256},
      {true, false, 0.25, 128}, {true, false, 0.75, 128}, {true, false, 1.5, 256},
      {false, true, 0.25, 32},  {false, true, 0.75, 224}, {false, true, 0.5, 128},
  };
  for (const auto &c : cases) {
    a.PingPong = c.pingPong;
    a.Ease = c.ease;
    // The eased weights match 2x² below one half and its mirror above: 0.25 gives 0.125 × 256 = 32
    // and 0.75 gives 224. With ping-pong, 0.25 and 0.75 give the same weight, 128.
    EXPECT_EQ(a.WeightFor(c.x), c.weight) << c.pingPong << c.ease << " " << c.x;
  }
}

} // namespace
} // namespace kel
