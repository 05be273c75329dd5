// Scan conversion of outlines with antialiasing.
//
// TOutline turns contours into edges in 28.4 fixed point (sixteenths of a pixel).
// TRasterizer fills an outline with sixteen sub-scanlines per pixel row and sixteenths of
// a pixel horizontally, so a pixel's coverage counts the covered cells among its 16 × 16:
// 0 (outside) to 256 (inside). Finished rows go to a callback; nothing is allocated per
// fill once the arrays have grown. Both classes are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kel {

struct TOutlineEdge {
  int32_t X0 = 0;    // x at the upper end
  int32_t Y0 = 0;    // y of the upper end
  int32_t DY = 0;    // height in sub-scanlines
  float Slope = 0;   // x change per sub-scanline
  int32_t Dir = 0;   // -1 running downward, +1 upward
  // The edge of the same contour and direction that starts where this one ends below, or
  // -1. Edges linked so form a chain that crosses every sub-scanline of its height once.
  int32_t Next = -1;
  bool HasPrev = false; // another edge's Next
};

class TOutline {
public:
  // More edges than this in one outline are dropped: only absurd input gets there.
  static constexpr size_t kMaxEdges = size_t{1} << 22;

  // A lower cap lets tests reach it cheaply.
  explicit TOutline(size_t maxEdges = kMaxEdges) : fMaxEdges(maxEdges) {}

  void Reset();
  // Points in pixels; beyond the 32-bit fixed-point range they are clamped.
  void MoveTo(float x, float y);
  // "TOutline.AddPoint Error: No Start Point or Closed Outline" without an open contour.
  void LineTo(float x, float y);
  // Closes the last contour and sorts the chains (see TOutlineEdge::Next) by their upper end.
  void Close();

  bool EvenOdd() const { return fEvenOdd; }
  void SetEvenOdd(bool evenOdd) { fEvenOdd = evenOdd; }
  bool HasOpenContour() const { return fOpen; }

  size_t EdgeCount() const { return fEdgeCount; }
  const TOutlineEdge &Edge(size_t i) const { return fEdges[i]; }
  TOutlineEdge &Edge(size_t i) { return fEdges[i]; }
  // The first edges of the chains by upper y, valid after Close.
  const std::vector<uint32_t> &Sorted() const { return fSorted; }

private:
  void AddEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void Link(size_t upper, size_t lower);
  void CloseContour();

  std::vector<TOutlineEdge> fEdges;
  size_t fEdgeCount = 0;
  size_t fMaxEdges;
  size_t fContourFirst = 0; // the first edge of the open contour
  std::vector<uint32_t> fSorted;
  uint64_t fStart = 0, fLast = 0; // the contour's start and last point, x and y packed
  bool fOpen = false;
  bool fEvenOdd = false;
};

// Receives a finished pixel row: coverage[first .. last] (inclusive) are valid.
using TRowCallback =
    std::function<void(int32_t row, const uint16_t *coverage, int32_t first, int32_t last)>;

class TRasterizer {
public:
  // Fills a closed outline into width × height pixels; rows outside are skipped and spans
  // clipped to the columns on both sides.
  void Fill(TOutline &outline, int32_t width, int32_t height, const TRowCallback &row);

private:
  // A chain of edges while it is active. x on sub-scanline j of the current edge is
  // X0 + round((j − Y0 + 0.5) × slope). For edges below 2^27 sub-scanlines that product
  // takes at most 52 significant bits and is computed exactly in double: T is it for the
  // next sub-scanline J, stepped by Slope, and Unbias = 1.5 × 2^52 − X0 turns it into x.
  // Taller edges (only absurd input) take integers: with the slope as Mant × 2^(1 − Shift)
  // the product is (2(J − Y0) + 1) × Mant / 2^Shift, held as Num and stepped by 2 × Mant.
  struct TChain {
    double T;
    double Slope;
    double Unbias;
    int64_t Num;
    int64_t Step;
    bool Tall;
    bool Inside; // every crossing of the current edge lies within the bitmap (not tall edges)
    int32_t Shift;
    int32_t X0;
    int32_t End;  // first sub-scanline below the current edge
    int32_t Next; // the edge after it in the chain, or -1
    int32_t Dir;
    int32_t J; // the next sub-scanline to cross
    // The crossings of the current pixel row: sub-scanlines First .. First + Count − 1 of it,
    // x clamped to the bitmap, their least and greatest x.
    int32_t First, Count;
    int32_t MinX, MaxX;
    int32_t Frac; // the sum of the crossings' sixteenths within their pixels
    int32_t Sign; // in a row summed chain by chain: +1 opening spans, −1 closing them
    bool Done; // no edge left below this row
    // Room for whole groups of four, and for sixteen crossings from any sub-scanline of the
    // row (see CrossPiece).
    int32_t X[16 + 16];
  };
  // A crossing of one sub-scanline, for the rows that are walked crossing by crossing.
  struct TCrossing {
    int32_t X;
    int32_t Dir;
  };

  void StartEdge(TChain &c, const TOutline &outline, int32_t index, int32_t j);
  static void StartTallEdge(TChain &c, const TOutlineEdge &e, int32_t j);
  void CrossRow(TChain &c, const TOutline &outline, int32_t top);
  bool SimpleRow();
  void AccumulateSimple();
  void WalkSubScanlines();
  inline void AddSpan(int32_t s, int32_t e);
  void EmitRow(int32_t row, const TRowCallback &callback);

  std::vector<TChain> fActive; // kept in x order
  bool fAnyDone = false;       // a chain of fActive has ended in the current row
  std::vector<TCrossing> fCrossings;
  int32_t fRight = 0, fMask = -1;
  // Per column: the change of coverage from the column before (a running difference, so a
  // long span costs two updates), in 16 bits that wrap around; summed into fCoverage when
  // the row is emitted.
  std::vector<uint16_t> fDelta;
  std::vector<uint16_t> fCoverage;
  int32_t fWidth = 0;
  int32_t fMinCol = 0, fMaxCol = -1;
};

} // namespace kel
