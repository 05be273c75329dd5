// The effect tiles: the grid of cells a transition's triangles are cut along before they
// are drawn, the splitter that cuts them, and a recording sink for tests and headless use.
// Threads: any one thread per object. Triangles with a coordinate that is not finite are
// dropped.
#pragma once

#include <functional>
#include <vector>

#include "compose/draw_filter.h"

namespace kel {

// Cuts triangles along column and row boundaries (in source coordinates) into one convex
// polygon per cell; new vertices get every value interpolated linearly (position, depth,
// source and each colour channel). Pieces outside the grid are dropped. Boundaries that
// are not finite or not increasing are dropped when the grid is set.
class T2DSeparator {
public:
  T2DSeparator() = default;
  T2DSeparator(std::vector<double> columns, std::vector<double> rows) { SetGrid(std::move(columns), std::move(rows)); }
  void SetGrid(std::vector<double> columns, std::vector<double> rows);
  const std::vector<double> &Columns() const { return fColumns; }
  const std::vector<double> &Rows() const { return fRows; }
  // Calls `piece(column, row, polygon)` for each non-empty piece.
  using TPieceFn = std::function<void(size_t, size_t, const std::vector<TEffectVertex> &)>;
  void Split(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c, const TPieceFn &piece) const;

private:
  std::vector<double> fColumns, fRows;
};

// Interpolates two vertices (t from a to b).
TEffectVertex LerpVertex(const TEffectVertex &a, const TEffectVertex &b, double t);

// Tiles over a grid: triangles are split by the separator and collected per begin/end as
// a fan-free triangle list; Flush hands each finished batch on.
class TSplitTiles : public TEffectTiles {
public:
  struct TBatch {
    int Source = 1;
    std::vector<TEffectVertex> Triangles; // three per triangle
  };
  explicit TSplitTiles(T2DSeparator separator) : fSeparator(std::move(separator)) {}
  void Begin(int source) override;
  void AddTriangle(const TEffectVertex &a, const TEffectVertex &b, const TEffectVertex &c) override;
  void End() override;
  // Called at End with the finished batch (then it is cleared).
  std::function<void(const TBatch &)> OnBatch;
  // Batches kept when no OnBatch is set (recording).
  std::vector<TBatch> Batches;
  size_t TriangleCount() const;

private:
  T2DSeparator fSeparator;
  TBatch fCurrent;
  bool fOpen = false;
};

} // namespace kel
