// Turning paths into outlines: point mapping, clamping and curve flattening.
#pragma once

#include <functional>

#include "vector/path.h"
#include "vector/rasterizer.h"

namespace kel {

// A 3 × 3 point transform (row vectors: [x y 1] × M); the identity by default. A last
// column other than (0, 0, 1) makes it projective.
struct TTransform3 {
  float M[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static TTransform3 ScaleTranslate(float sx, float sy, float tx, float ty) {
    TTransform3 t;
    t.M[0][0] = sx;
    t.M[1][1] = sy;
    t.M[2][0] = tx;
    t.M[2][1] = ty;
    return t;
  }
  void Apply(float &x, float &y) const;
};

// A caller's own point mapping (takes precedence over the transform when set).
using TPointMapping = std::function<void(float &x, float &y)>;

// Point coordinates are clamped to ±2^26 pixels after mapping; a NaN becomes 0.
inline constexpr float kPathCoordLimit = 67108864.0f;

// Receives a flattened path: contours of straight segments.
class TPathSink {
public:
  virtual ~TPathSink() = default;
  virtual void MoveTo(float x, float y) = 0;
  virtual void LineTo(float x, float y) = 0;
  // True when the sink takes no more segments: the walk stops.
  virtual bool Full() const { return false; }
};

class TOutlineSink : public TPathSink {
public:
  explicit TOutlineSink(TOutline &outline) : fOutline(outline) {}
  void MoveTo(float x, float y) override { fOutline.MoveTo(x, y); }
  void LineTo(float x, float y) override { fOutline.LineTo(x, y); }
  bool Full() const override { return fOutline.EdgeCount() >= TOutline::kMaxEdges; }

private:
  TOutline &fOutline;
};

// Adds a path's contours to `outline` (which the caller has reset). Returns false when the
// walk stopped early: a first point that is not a move (nothing added), a break not
// followed by a move, or a curve cut short by the end of the path (the points before it
// stay). A kind the path format does not know raises "Unknown Path Command".
bool AddPathToOutline(const TPath &path, TOutline &outline, const TTransform3 &transform,
                      const TPointMapping &mapping = {});
bool AddPathToSink(const TPath &path, TPathSink &sink, const TTransform3 &transform,
                   const TPointMapping &mapping = {});

// Flattens curves by midpoint subdivision into line-tos on the outline, from the
// sink's current point (x0, y0).
void FlattenQuadratic(TPathSink &outline, float x0, float y0, float cx, float cy, float x1, float y1);
void FlattenCubic(TPathSink &outline, float x0, float y0, float c1x, float c1y, float c2x, float c2y,
                  float x1, float y1);

} // namespace kel
