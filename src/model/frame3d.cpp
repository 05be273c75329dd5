/*
 * Implements the vector helpers, object matrices, 3D frames, perspective projection, the side test
 * and the pointer hit test. T3DFrame::Set caches the reciprocal determinant of the axes, so
 * Inverse solves by Cramer's rule with multiplications only. LocalPointUnder casts a ray from the
 * camera through a screen point and meets it with the plane spanned by the frame's X and Y axes.
 * It then solves for local coordinates with a temporary frame whose third axis is that plane's
 * normal.
 */
#include "model/frame3d.h"

#include <cmath>

namespace kel {

TVec3 Cross(TVec3 a, TVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(TVec3 a) { return static_cast<float>(std::sqrt(Dot(a, a))); }

// Row i of the result is local[i] re-expressed in the parent's rows. With local equal to
// kIdentity3 the result is the parent itself.
TMatrix3 Multiply(const TMatrix3 &local, const TMatrix3 &parent) {
  TMatrix3 r;
  for (int i = 0; i < 3; ++i) r[i] = parent[0] * local[i].x + parent[1] * local[i].y + parent[2] * local[i].z;
  return r;
}

// The X row takes the X scale, and the Y and Z rows take the Y scale. With all angles 0 the rows
// are (sx,0,0), (0,sy,0) and (0,0,sy).
TMatrix3 ObjectMatrix(double scaleXf, double scaleYf, float a, float b, float c) {
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
  float sx = static_cast<float>(scaleXf), sy = static_cast<float>(scaleYf);
  return {TVec3{cb * cc, cb * sc, sb} * sx, TVec3{sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, -sa * cb} * sy,
          TVec3{-(ca * sb * cc + sa * sc), -ca * sb * sc + sa * cc, ca * cb} * sy};
}

void T3DFrame::Set(TVec3 origin, TVec3 x, TVec3 y, TVec3 z) {
  Origin = origin;
  AxisX = x;
  AxisY = y;
  AxisZ = z;
  // The triple product x·(y×z) is the determinant. At most kNonZero in magnitude marks the frame
  // invalid, and Inverse then returns zeros.
  double det = Dot(x, Cross(y, z));
  fValid = std::fabs(det) > kNonZero;
  InvDet = fValid ? 1.0 / det : 0.0;
}

TVec3 T3DFrame::Apply(float x, float y, float z) const { return Origin + AxisX * x + AxisY * y + AxisZ * z; }

TVec3 T3DFrame::Inverse(TVec3 world) const {
  if (!fValid) return {};
  TVec3 d = world - Origin;
  // Cramer's rule: each coordinate replaces one axis by the point.
  return {static_cast<float>(Dot(d, Cross(AxisY, AxisZ)) * InvDet),
          static_cast<float>(Dot(AxisX, Cross(d, AxisZ)) * InvDet),
          static_cast<float>(Dot(AxisX, Cross(AxisY, d)) * InvDet)};
}

TProjectedPoint Project(const TCamera &c, TVec3 p) {
  float divisor = p.z - c.z;
  // A point level with the camera would divide by zero. Any tiny divisor, negative ones included,
  // becomes +1e-6.
  if (std::fabs(divisor) < 1e-6f) divisor = 1e-6f;
  // With the camera at (400,300,-600), the point (500,300,0) lands on (500,300), while
  // (500,300,600) lands on (450,300).
  return {c.x + c.z * (c.x - p.x) / divisor, c.y + c.z * (c.y - p.y) / divisor};
}

bool FrontFacesCamera(const T3DFrame &frame, const TCamera &camera) {
  TVec3 normal = Cross(frame.AxisX, frame.AxisY);
  TVec3 toCamera = TVec3{camera.x, camera.y, camera.z} - frame.Origin;
  // An unrotated object's normal points away from the viewer (+z), toward the far side.
  return Dot(normal, toCamera) <= 0;
}

TPlanePoint LocalPointUnder(const T3DFrame &frame, const TCamera &camera, float screenX, float screenY, float &u,
                           float &v) {
  // With the eye on the screen plane the ray is undefined. For each answer except Found, u and v
  // are left untouched.
  if (camera.z == 0) return TPlanePoint::CameraOnScreen;
  TVec3 eye{camera.x, camera.y, camera.z};
  TVec3 dir = TVec3{screenX, screenY, 0} - eye;
  TVec3 normal = Cross(frame.AxisX, frame.AxisY);
  double along = Dot(normal, dir);
  // Seen edge-on the plane is a line: the ray meets it nowhere or, by rounding, anywhere.
  const double scale = std::sqrt(Dot(normal, normal) * Dot(dir, dir));
  // |along| / (|normal|·|dir|) is the sine of the angle between the ray and the plane. The normal
  // check also rejects X and Y axes that are parallel or zero.
  if (std::fabs(along) <= kNonZero || Dot(normal, normal) <= kNonZero || std::fabs(along) <= kEdgeOn * scale)
    return TPlanePoint::Degenerate;
  // The ray is eye + dir·t, where t = 1 reaches the screen point.
  double t = Dot(normal, frame.Origin - eye) / along;
  TVec3 hit = eye + dir * static_cast<float>(t);
  // In the plane the object's own axes span; the depth axis only fixes the solve.
  T3DFrame plane(frame.Origin, frame.AxisX, frame.AxisY, normal);
  if (!plane.Valid()) return TPlanePoint::Degenerate;
  // The hit lies in the plane, so its third coordinate is about 0 and is dropped.
  TVec3 local = plane.Inverse(hit);
  u = local.x;
  v = local.y;
  return TPlanePoint::Found;
}

} // namespace kel
