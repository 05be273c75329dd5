#include "vector/rasterizer.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"

namespace kel {

namespace {

// Fixed point keeps a margin below the 32-bit limit so that edge heights and widths
// still fit in 32 bits.
constexpr int32_t kFixedLimit = (int32_t{1} << 30) - 1;

int32_t ToFixed(float v) {
  if (std::isnan(v)) return 0;
  double d = std::nearbyint(static_cast<double>(v) * 16.0);
  if (d > kFixedLimit) return kFixedLimit;
  if (d < -kFixedLimit) return -kFixedLimit;
  return static_cast<int32_t>(d);
}

} // namespace

void TOutline::Reset() {
  fEdgeCount = 0;
  fSorted.clear();
  fOpen = false;
}

void TOutline::MoveTo(float x, float y) {
  if (fOpen) AddEdge(fLastX, fLastY, fStartX, fStartY);
  fStartX = fLastX = ToFixed(x);
  fStartY = fLastY = ToFixed(y);
  fOpen = true;
}

void TOutline::LineTo(float x, float y) {
  KEL_ASSERT_MSG(fOpen, "TOutline.AddPoint Error: No Start Point or Closed Outline");
  int32_t fx = ToFixed(x), fy = ToFixed(y);
  AddEdge(fLastX, fLastY, fx, fy);
  fLastX = fx;
  fLastY = fy;
}

void TOutline::Close() {
  if (fOpen) AddEdge(fLastX, fLastY, fStartX, fStartY);
  fOpen = false;
  fSorted.resize(fEdgeCount);
  for (size_t i = 0; i < fEdgeCount; ++i) fSorted[i] = static_cast<uint32_t>(i);
  std::sort(fSorted.begin(), fSorted.end(),
            [this](uint32_t a, uint32_t b) { return fEdges[a].Y0 < fEdges[b].Y0; });
}

void TOutline::AddEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1 || fEdgeCount >= kMaxEdges) return;
  if (fEdgeCount == fEdges.size()) fEdges.resize(fEdges.empty() ? 16 : fEdges.size() * 2);
  TOutlineEdge &e = fEdges[fEdgeCount++];
  if (y0 < y1) {
    e.X0 = x0;
    e.Y0 = y0;
    e.DY = y1 - y0;
    e.Dir = -1;
    e.Slope = static_cast<float>(x1 - x0) / static_cast<float>(e.DY);
  } else {
    e.X0 = x1;
    e.Y0 = y1;
    e.DY = y0 - y1;
    e.Dir = 1;
    e.Slope = static_cast<float>(x0 - x1) / static_cast<float>(e.DY);
  }
  e.X = e.X0;
}

inline void TRasterizer::AddSpan(int32_t s, int32_t e) {
  // 0 <= s < e <= width × 16
  int32_t *delta = fDelta.data();
  const int32_t cs = s >> 4, ce = e >> 4;
  if (cs == ce) {
    delta[cs] += e - s;
    delta[cs + 1] -= e - s;
  } else {
    const int32_t head = 16 - (s & 15), tail = e & 15;
    delta[cs] += head;
    delta[cs + 1] += 16 - head;
    delta[ce] += tail - 16;
    delta[ce + 1] -= tail;
  }
  if (cs < fMinCol) fMinCol = cs;
  if (ce + 1 > fMaxCol) fMaxCol = ce + 1;
}

void TRasterizer::EmitRow(int32_t row, const TRowCallback &callback) {
  if (fMaxCol < fMinCol) return;
  int32_t last = std::min(fMaxCol, fWidth - 1);
  int32_t acc = 0;
  for (int32_t c = fMinCol; c <= last; ++c) {
    acc += fDelta[c];
    fCoverage[c] = static_cast<uint16_t>(acc);
  }
  std::fill(fDelta.begin() + fMinCol, fDelta.begin() + fMaxCol + 1, 0);
  if (callback && fMinCol <= last) callback(row, fCoverage.data(), fMinCol, last);
  fMinCol = fWidth + 2;
  fMaxCol = -1;
}

namespace {

constexpr int kFracBits = 24;
constexpr double kFracScale = double(int64_t{1} << kFracBits);

// Nearest whole sixteenth of a 40.24 value, ties to even as the scan conversion rounds.
inline int32_t RoundFixed(int64_t xf) {
  const int64_t v = xf + (int64_t{1} << (kFracBits - 1));
  int64_t r = v >> kFracBits;
  if ((v & ((int64_t{1} << kFracBits) - 1)) == 0 && (r & 1)) --r;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

} // namespace

void TRasterizer::Fill(TOutline &outline, int32_t width, int32_t height, const TRowCallback &callback) {
  if (outline.HasOpenContour()) outline.Close();
  const auto &sorted = outline.Sorted();
  if (width <= 0 || height <= 0 || sorted.empty()) return;
  height = std::min(height, int32_t{1} << 26); // keeps every sub-scanline in 32 bits
  fWidth = width;
  if (fDelta.size() < static_cast<size_t>(width) + 2) {
    fDelta.assign(static_cast<size_t>(width) + 2, 0);
    fCoverage.assign(static_cast<size_t>(width) + 1, 0);
  }
  fMinCol = width + 2;
  fMaxCol = -1;
  fActive.clear();

  const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t{width} * 16, INT32_MAX));
  const int32_t mask = outline.EvenOdd() ? 1 : -1;
  const size_t n = sorted.size();
  size_t next = 0;
  int64_t row = std::max<int64_t>(0, outline.Edge(sorted[0]).Y0) >> 4;

  // A pixel row at a time: every edge of the row drops its crossings with the row's 16
  // sub-scanlines into one bucket per sub-scanline; each bucket is then sorted by x and
  // walked for the spans inside the fill rule.
  while (row < height) {
    const int64_t top = row * 16, bottom = top + 16;
    // New edges start at their x at the centre of their first sub-scanline here:
    // x0 + (j − y0 + 0.5) × slope.
    while (next < n && outline.Edge(sorted[next]).Y0 < bottom) {
      const TOutlineEdge &e = outline.Edge(sorted[next++]);
      const int64_t end = int64_t{e.Y0} + e.DY;
      const int64_t first = std::max<int64_t>(e.Y0, top);
      if (end <= first) continue;
      const double along = static_cast<double>(first - e.Y0) + 0.5;
      TActiveEdge a;
      a.Xf = std::llrint((e.X0 + along * static_cast<double>(e.Slope)) * kFracScale);
      a.Step = std::llrint(static_cast<double>(e.Slope) * kFracScale);
      a.Start = static_cast<int32_t>(first);
      a.End = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
      a.Dir = e.Dir;
      fActive.push_back(a);
    }
    const size_t count = fActive.size();
    if (count == 0) {
      if (next >= n) break;
      row = std::max<int64_t>(row + 1, int64_t{outline.Edge(sorted[next]).Y0} >> 4);
      continue;
    }
    if (fCrossings.size() < count * 16) fCrossings.resize(count * 32);
    TCrossing *cross = fCrossings.data();
    std::fill(std::begin(fCounts), std::end(fCounts), 0);
    TActiveEdge *act = fActive.data();
    // Edges kept in x order make every bucket come out nearly sorted.
    for (size_t i = 1; i < count; ++i) {
      const TActiveEdge v = act[i];
      size_t k = i;
      while (k > 0 && act[k - 1].Xf > v.Xf) {
        act[k] = act[k - 1];
        --k;
      }
      act[k] = v;
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      TActiveEdge a = act[i];
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(a.End, bottom));
      for (int32_t j = a.Start; j < to; ++j) {
        const int32_t sub = j - static_cast<int32_t>(top);
        cross[static_cast<size_t>(sub) * count + static_cast<size_t>(fCounts[sub]++)] = {RoundFixed(a.Xf), a.Dir};
        a.Xf += a.Step;
      }
      a.Start = to;
      act[kept] = a;
      if (a.End > bottom) ++kept;
    }
    for (int sub = 0; sub < 16; ++sub) {
      const int32_t c = fCounts[sub];
      if (c < 2) continue;
      TCrossing *b = cross + static_cast<size_t>(sub) * count;
      for (int32_t x = 1; x < c; ++x) {
        const TCrossing v = b[x];
        int32_t y = x;
        while (y > 0 && b[y - 1].X > v.X) {
          b[y] = b[y - 1];
          --y;
        }
        b[y] = v;
      }
      // Walk left to right; spans are clipped to [0, right] on both sides so that nothing
      // left of the bitmap reaches the coverage array.
      int32_t s = 0, w = 0, r = 0;
      for (int32_t i = 0; i < c; ++i) {
        const int32_t xc = std::clamp(b[i].X, 0, right);
        if (w == 0) r = b[i].Dir;
        if (s < xc && ((w * r) & mask) > 0) AddSpan(s, xc);
        s = xc;
        w += b[i].Dir;
        if (b[i].X >= right) break;
      }
    }
    fActive.resize(kept);
    EmitRow(static_cast<int32_t>(row), callback);
    ++row;
  }
}

} // namespace kel
