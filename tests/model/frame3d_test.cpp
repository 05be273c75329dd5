#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/frame3d.h"

namespace kel {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectNear(TVec3 a, TVec3 b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Frame3D, ObjectMatrixRows) {
  TMatrix3 plain = ObjectMatrix(2, 3, 0, 0, 0);
  ExpectNear(plain[0], {2, 0, 0});
  ExpectNear(plain[1], {0, 3, 0});
  ExpectNear(plain[2], {0, 0, 3}); // the depth axis takes the Y scale
  TMatrix3 turned = ObjectMatrix(1, 1, 0, 0, kPi / 2); // a quarter turn in the screen plane
  ExpectNear(turned[0], {0, 1, 0});
  ExpectNear(turned[1], {-1, 0, 0});
  // A child's axes are expressed in its parent's.
  TMatrix3 child = Multiply(ObjectMatrix(0.5, 0.5, 0, 0, 0), turned);
  ExpectNear(child[0], {0, 0.5f, 0});
}

TEST(Frame3D, ApplyAndInverse) {
  TMatrix3 m = ObjectMatrix(1.5, 0.75, 0.3f, -0.4f, 1.1f);
  T3DFrame frame({100, 50, 20}, m[0], m[1], m[2]);
  ASSERT_TRUE(frame.Valid());
  TVec3 world = frame.Apply(12, -7, 3);
  ExpectNear(frame.Inverse(world), {12, -7, 3}, 1e-3f);
  T3DFrame flat({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1});
  EXPECT_FALSE(flat.Valid());
  EXPECT_EQ(flat.Inverse({1, 1, 1}), (TVec3{}));
}

TEST(Frame3D, ProjectionFromTheCamera) {
  TCamera camera = CameraFor(800, 600); // (400, 300, -600)
  TProjectedPoint onScreen = Project(camera, {10, 20, 0});
  EXPECT_FLOAT_EQ(onScreen.x, 10);
  EXPECT_FLOAT_EQ(onScreen.y, 20);
  // Twice as far from the camera: halfway to the centre.
  TProjectedPoint far = Project(camera, {0, 0, 600});
  EXPECT_FLOAT_EQ(far.x, 200);
  EXPECT_FLOAT_EQ(far.y, 150);
  TProjectedPoint atCamera = Project(camera, {1, 1, -600}); // no division by zero
  EXPECT_TRUE(std::isfinite(atCamera.x));
}

TEST(Frame3D, FrontAndBack) {
  TCamera camera = CameraFor(800, 600);
  TMatrix3 plain = ObjectMatrix(1, 1, 0, 0, 0);
  EXPECT_TRUE(FrontFacesCamera(T3DFrame({400, 300, 0}, plain[0], plain[1], plain[2]), camera));
  TMatrix3 flipped = ObjectMatrix(1, 1, kPi, 0, 0); // 180 degrees about X: the back shows
  EXPECT_FALSE(FrontFacesCamera(T3DFrame({400, 300, 0}, flipped[0], flipped[1], flipped[2]), camera));
  TMatrix3 turned = ObjectMatrix(1, 1, 0, 0, kPi); // in the screen plane: still the front
  EXPECT_TRUE(FrontFacesCamera(T3DFrame({400, 300, 0}, turned[0], turned[1], turned[2]), camera));
}

TEST(Frame3D, PointsUnderTheScreen) {
  TCamera camera = CameraFor(800, 600);
  float u = 0, v = 0;
  T3DFrame flat({100, 100, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ASSERT_EQ(LocalPointUnder(flat, camera, 130, 140, u, v), TPlanePoint::Found);
  EXPECT_NEAR(u, 30, 1e-3);
  EXPECT_NEAR(v, 40, 1e-3);
  // Behind the screen the ray meets the plane farther out: half the offset at twice the distance.
  T3DFrame deep({400, 300, 600}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ASSERT_EQ(LocalPointUnder(deep, camera, 500, 300, u, v), TPlanePoint::Found);
  EXPECT_NEAR(u, 200, 1e-2);
  EXPECT_NEAR(v, 0, 1e-2);
  // A plane seen edge-on, a zero-size object and a camera on the screen are answers, not errors.
  T3DFrame edgeOn({400, 300, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  EXPECT_EQ(LocalPointUnder(edgeOn, camera, 400, 300, u, v), TPlanePoint::Degenerate);
  T3DFrame empty({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(LocalPointUnder(empty, camera, 1, 1, u, v), TPlanePoint::Degenerate);
  EXPECT_EQ(LocalPointUnder(flat, TCamera{1, 1, 0}, 1, 1, u, v), TPlanePoint::CameraOnScreen);
}

} // namespace
} // namespace kel
