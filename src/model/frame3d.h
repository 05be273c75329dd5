// Geometry of slide objects: 3D frames (an origin and three axes in world space), the
// object matrix from scale and angles, the perspective camera, the hide-rule side test and
// hit testing by a ray from the camera.
//
// World space is the screen's: x right, y down, the screen is the plane z = 0 and larger z
// is farther from the viewer; the camera sits in front of the screen (negative z).
#pragma once

#include <array>
#include <cstdint>

namespace kel {

struct TVec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const TVec3 &) const = default;
};

inline TVec3 operator+(TVec3 a, TVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec3 operator-(TVec3 a, TVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec3 operator*(TVec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(TVec3 a, TVec3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
TVec3 Cross(TVec3 a, TVec3 b);
float Length(TVec3 a);

// Rows are the axes: a row vector times the matrix expresses it in the parent's axes.
using TMatrix3 = std::array<TVec3, 3>;
TMatrix3 Multiply(const TMatrix3 &local, const TMatrix3 &parent);
inline constexpr TMatrix3 kIdentity3 = {TVec3{1, 0, 0}, TVec3{0, 1, 0}, TVec3{0, 0, 1}};

// The local matrix of an object: scales (fit included) and the angles about X (a), Y (b)
// and Z (c) in radians. The depth axis takes the Y scale.
TMatrix3 ObjectMatrix(double scaleXf, double scaleYf, float angleX, float angleY, float angle);

// Determinants of at most this magnitude count as zero: the axes are then degenerate.
inline constexpr double kNonZero = 1e-10;
// A ray closer than this (sine of the angle) to an object's plane sees the object edge-on.
inline constexpr double kEdgeOn = 1e-4;

class T3DFrame {
public:
  T3DFrame() { Set({}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }
  T3DFrame(TVec3 origin, TVec3 x, TVec3 y, TVec3 z) { Set(origin, x, y, z); }
  void Set(TVec3 origin, TVec3 x, TVec3 y, TVec3 z);

  TVec3 Origin, AxisX, AxisY, AxisZ;
  double InvDet = 1; // reciprocal of the axes' determinant (0 when degenerate)
  bool Valid() const { return fValid; }

  // origin + x·X + y·Y + z·Z
  TVec3 Apply(float x, float y, float z = 0) const;
  // The local coordinates of a world point (Cramer's rule); zeros when degenerate.
  TVec3 Inverse(TVec3 world) const;
  bool operator==(const T3DFrame &o) const {
    return Origin == o.Origin && AxisX == o.AxisX && AxisY == o.AxisY && AxisZ == o.AxisZ;
  }

private:
  bool fValid = true;
};

struct TCamera {
  float x = 0, y = 0, z = 0;
};
// The camera for an output of W × H: above its centre at distance H.
inline TCamera CameraFor(int32_t width, int32_t height) {
  return {width * 0.5f, height * 0.5f, -static_cast<float>(height)};
}
// Where a world point lands on the screen.
struct TProjectedPoint {
  float x = 0, y = 0;
};
TProjectedPoint Project(const TCamera &camera, TVec3 p);

// True when the camera sees the side an unrotated object shows (its front).
bool FrontFacesCamera(const T3DFrame &frame, const TCamera &camera);

enum class TPlanePoint { Found, CameraOnScreen, Degenerate };
// The point of the object's plane under a screen point, in the frame's local coordinates.
// CameraOnScreen ("  Camera.Z = 0  ") and Degenerate (" Degenerate object ") are answers,
// not failures: a show can make both.
TPlanePoint LocalPointUnder(const T3DFrame &frame, const TCamera &camera, float screenX, float screenY, float &u,
                           float &v);

} // namespace kel
