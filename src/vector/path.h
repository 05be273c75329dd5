// Vector paths: the outline points shared by glyph outlines, rectangles and control shapes.
//
// Coordinates are pixels of whoever made the path, y growing downward. A path begins with a
// move; quadratic points come in pairs (control, end) and cubic points in threes (two
// controls, end); a break ends a contour and must be followed by a move.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

enum : int32_t {
  kPathMove = 0,
  kPathLine = 1,
  kPathQuadratic = 2,
  kPathCubic = 3,
  kPathBreak = 9,
};

struct TPathPoint {
  float X = 0;
  float Y = 0;
  int32_t Kind = kPathMove;
  friend bool operator==(const TPathPoint &, const TPathPoint &) = default;
};

struct TPath {
  std::vector<TPathPoint> Points;

  int32_t Count() const { return static_cast<int32_t>(Points.size()); }
  bool Empty() const { return Points.empty(); }
  void Add(float x, float y, int32_t kind) { Points.push_back({x, y, kind}); }
  void MoveTo(float x, float y) { Add(x, y, kPathMove); }
  void LineTo(float x, float y) { Add(x, y, kPathLine); }
  // A closed axis-aligned rectangle.
  void AddRect(float left, float top, float right, float bottom) {
    MoveTo(left, top);
    LineTo(right, top);
    LineTo(right, bottom);
    LineTo(left, bottom);
  }
  friend bool operator==(const TPath &, const TPath &) = default;
};

} // namespace kel
