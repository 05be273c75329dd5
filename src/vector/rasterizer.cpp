#include "vector/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/exceptions.h"

namespace kel {

namespace {

// Fixed point keeps a margin below the 32-bit limit so that edge heights and widths
// still fit in 32 bits.
constexpr int32_t kFixedLimit = (int32_t{1} << 30) - 1;

// Adding and taking away 1.5 × 2^52 leaves a double below 2^51 rounded to an integer, ties
// to even, as nearbyint does in the default rounding mode, without a library call.
constexpr double kRoundDouble = 6755399441055744.0;

// Edges at least this high take the integer crossing path (see TRasterizer::TChain).
constexpr int32_t kTallEdge = int32_t{1} << 27;

int32_t ToFixed(float v) {
  const double d = static_cast<double>(v) * 16.0;
  if (!(d > -kFixedLimit)) return std::isnan(d) ? 0 : -kFixedLimit;
  if (!(d < kFixedLimit)) return kFixedLimit;
  return static_cast<int32_t>((d + kRoundDouble) - kRoundDouble);
}

// The running differences of a row's coverage lie within ±256 once the row is complete, so
// 16 bits that wrap around hold them exactly whatever the order of the additions.
inline void AddDelta(uint16_t &d, int32_t v) { d = static_cast<uint16_t>(d + static_cast<uint16_t>(v)); }

#if defined(__SSE2__)
// Read from kTailMask + 4 − n: the first n of four lanes keep their sixteenths.
alignas(16) constexpr int32_t kTailMask[8] = {15, 15, 15, 15, 0, 0, 0, 0};
#endif

constexpr double kSteps[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The crossings x0 + round(t0 + i × slope), i < count ≤ 16, of an edge with consecutive
// sub-scanlines, clamped to [0, right], into out (which has room for count rounded up to a
// multiple of four); returns the sum of their sixteenths within their pixels. Every step is
// exact (t0 + i × slope takes at most 52 bits, see TRasterizer::TChain): t + 1.5 × 2^52 is
// round(t) + 1.5 × 2^52, whose low 32 bits are round(t) itself, and taking away
// unbias = 1.5 × 2^52 − x0 from it leaves x0 + round(t). The crossings do not depend on
// each other, so the loop runs on vectors (the comparisons as written give max and min).
// inside says that every crossing of the edge lies within [0, right], so none needs clamping.
inline int32_t CrossDouble(int32_t *out, int32_t count, double t0, double slope, int32_t x0, double unbias,
                           double right, bool inside) {
  int32_t frac = 0;
#if defined(__SSE2__)
  // Lanes t0 + i × slope for i = 0, 1 and 2, 3, stepped by 4 × slope: all exact.
  const __m128d vs = _mm_set1_pd(slope), vround = _mm_set1_pd(kRoundDouble), step = _mm_set1_pd(4 * slope);
  __m128d a = _mm_add_pd(_mm_set1_pd(t0), _mm_mul_pd(_mm_setr_pd(0, 1), vs));
  __m128d b = _mm_add_pd(_mm_set1_pd(t0), _mm_mul_pd(_mm_setr_pd(2, 3), vs));
  __m128i sum = _mm_setzero_si128();
  // Whole groups of four, then a last, partial one whose lanes past count are left out of
  // the sum (the mask keeps the sixteenths of the lanes before count).
  const __m128i fifteen = _mm_set1_epi32(15);
  const int32_t whole = count & ~3;
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTailMask + 4 - (count & 3)));
  if (inside) {
    const __m128i vx0 = _mm_set1_epi32(x0);
    const auto group = [&](int32_t i, __m128i keep) {
      const __m128 ra = _mm_castpd_ps(_mm_add_pd(a, vround)), rb = _mm_castpd_ps(_mm_add_pd(b, vround));
      const __m128i x = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0))), vx0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
      a = _mm_add_pd(a, step);
      b = _mm_add_pd(b, step);
      sum = _mm_add_epi32(sum, _mm_and_si128(x, keep));
    };
    for (int32_t i = 0; i < whole; i += 4) group(i, fifteen);
    if (whole < count) group(whole, tail);
  } else {
    const __m128d vunbias = _mm_set1_pd(unbias), vright = _mm_set1_pd(right), vzero = _mm_setzero_pd();
    const auto group = [&](int32_t i, __m128i keep) {
      __m128d xa = _mm_sub_pd(_mm_add_pd(a, vround), vunbias);
      __m128d xb = _mm_sub_pd(_mm_add_pd(b, vround), vunbias);
      xa = _mm_min_pd(_mm_max_pd(xa, vzero), vright);
      xb = _mm_min_pd(_mm_max_pd(xb, vzero), vright);
      const __m128i x = _mm_unpacklo_epi64(_mm_cvttpd_epi32(xa), _mm_cvttpd_epi32(xb));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
      a = _mm_add_pd(a, step);
      b = _mm_add_pd(b, step);
      sum = _mm_add_epi32(sum, _mm_and_si128(x, keep));
    };
    for (int32_t i = 0; i < whole; i += 4) group(i, fifteen);
    if (whole < count) group(whole, tail);
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  frac = _mm_cvtsi128_si32(sum);
#else
  (void)x0;
  (void)inside;
  for (int32_t i = 0; i < count; ++i) {
    double x = (t0 + kSteps[i] * slope + kRoundDouble) - unbias;
    x = x > 0.0 ? x : 0.0;
    x = x < right ? x : right;
    out[i] = static_cast<int32_t>(x);
    frac += out[i] & 15;
  }
#endif
  return frac;
}

// The crossings of a piece of an edge within a row, as CrossDouble gives them, but always
// sixteen of them: out has room for sixteen, and those past count (which the next edge of
// the chain overwrites, or which lie outside the chain's crossings of the row) are left over.
// A fixed amount of work rather than a loop over count keeps the branches of a row where
// one edge hands over to the next predictable.
inline void CrossPiece(int32_t *out, int32_t count, double t0, double slope, int32_t x0, double unbias, double right,
                       bool inside) {
#if defined(__SSE2__)
  (void)count;
  const __m128d vs = _mm_set1_pd(slope), vround = _mm_set1_pd(kRoundDouble), step = _mm_set1_pd(4 * slope);
  __m128d a = _mm_add_pd(_mm_set1_pd(t0), _mm_mul_pd(_mm_setr_pd(0, 1), vs));
  __m128d b = _mm_add_pd(_mm_set1_pd(t0), _mm_mul_pd(_mm_setr_pd(2, 3), vs));
  if (inside) {
    const __m128i vx0 = _mm_set1_epi32(x0);
    for (int32_t i = 0; i < 16; i += 4) {
      const __m128 ra = _mm_castpd_ps(_mm_add_pd(a, vround)), rb = _mm_castpd_ps(_mm_add_pd(b, vround));
      const __m128i x = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0))), vx0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
      a = _mm_add_pd(a, step);
      b = _mm_add_pd(b, step);
    }
  } else {
    const __m128d vunbias = _mm_set1_pd(unbias), vright = _mm_set1_pd(right), vzero = _mm_setzero_pd();
    for (int32_t i = 0; i < 16; i += 4) {
      __m128d xa = _mm_sub_pd(_mm_add_pd(a, vround), vunbias);
      __m128d xb = _mm_sub_pd(_mm_add_pd(b, vround), vunbias);
      xa = _mm_min_pd(_mm_max_pd(xa, vzero), vright);
      xb = _mm_min_pd(_mm_max_pd(xb, vzero), vright);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                       _mm_unpacklo_epi64(_mm_cvttpd_epi32(xa), _mm_cvttpd_epi32(xb)));
      a = _mm_add_pd(a, step);
      b = _mm_add_pd(b, step);
    }
  }
#else
  (void)x0;
  (void)inside;
  for (int32_t i = 0; i < count; ++i) {
    double x = (t0 + kSteps[i] * slope + kRoundDouble) - unbias;
    x = x > 0.0 ? x : 0.0;
    x = x < right ? x : right;
    out[i] = static_cast<int32_t>(x);
  }
#endif
}

// The sum of the sixteenths within their pixels of xs[first .. end − 1] (xs holds 16).
inline int32_t SumFrac(const int32_t *xs, int32_t first, int32_t end) {
#if defined(__SSE2__)
  const __m128i from = _mm_set1_epi32(first - 1), to = _mm_set1_epi32(end), fifteen = _mm_set1_epi32(15);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3), sum = _mm_setzero_si128();
  for (int32_t i = 0; i < 16; i += 4) {
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(index, from), _mm_cmplt_epi32(index, to));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(xs + i));
    sum = _mm_add_epi32(sum, _mm_and_si128(_mm_and_si128(x, fifteen), in));
    index = _mm_add_epi32(index, _mm_set1_epi32(4));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
#else
  int32_t frac = 0;
  for (int32_t k = first; k < end; ++k) frac += xs[k] & 15;
  return frac;
#endif
}

// Adds sign × the cells right of the crossings xs[first .. first + count − 1] (xs holds 16)
// to the running differences of the columns col .. last that they lie in. Column c holds min(max(16c + 16 − x, 0), 16)
// cells right of x; summed column by column over all crossings, which runs on vectors,
// rather than crossing by crossing, where updates of the same counters would wait for each
// other.
void AddSlanted(uint16_t *delta, const int32_t *xs, int32_t first, int32_t count, int32_t col, int32_t last,
                int32_t sign) {
  int32_t prev = 0;
#if defined(__SSE2__)
  // In 16 bits relative to the first column (the piece spans fewer than 8 columns); the
  // sub-scanlines outside the piece count as far right, where they add nothing.
  const __m128i base = _mm_set1_epi32(16 * col);
  const __m128i lo = _mm_packs_epi32(_mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xs)), base),
                                     _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xs + 4)), base));
  const __m128i hi = _mm_packs_epi32(_mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xs + 8)), base),
                                     _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xs + 12)), base));
  const __m128i index0 = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), index1 = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i from = _mm_set1_epi16(static_cast<int16_t>(first - 1)),
                to = _mm_set1_epi16(static_cast<int16_t>(first + count));
  const __m128i in0 = _mm_and_si128(_mm_cmpgt_epi16(index0, from), _mm_cmplt_epi16(index0, to));
  const __m128i in1 = _mm_and_si128(_mm_cmpgt_epi16(index1, from), _mm_cmplt_epi16(index1, to));
  const __m128i far = _mm_set1_epi16(0x7FFF);
  const __m128i r0 = _mm_or_si128(_mm_and_si128(in0, lo), _mm_andnot_si128(in0, far));
  const __m128i r1 = _mm_or_si128(_mm_and_si128(in1, hi), _mm_andnot_si128(in1, far));
  const __m128i zero = _mm_setzero_si128(), sixteen = _mm_set1_epi16(16);
  // Two columns per step: each sum of 16 crossings' cells (at most 16 each) is formed in 8
  // lanes of at most 32, narrowed to bytes side by side, and summed by the byte-sum
  // instruction, which gives both columns at once.
  for (int32_t c = col; c <= last; c += 2) {
    const __m128i edge = _mm_set1_epi16(static_cast<int16_t>(16 * (c - col) + 16));
    const __m128i edge2 = _mm_add_epi16(edge, sixteen);
    const __m128i a = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(edge, r0), zero), sixteen),
                                    _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(edge, r1), zero), sixteen));
    const __m128i b = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(edge2, r0), zero), sixteen),
                                    _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(edge2, r1), zero), sixteen));
    const __m128i sums = _mm_sad_epu8(_mm_packus_epi16(a, b), zero);
    const int32_t cov = _mm_cvtsi128_si32(sums);
    AddDelta(delta[c], sign * (cov - prev));
    prev = cov;
    if (c + 1 <= last) {
      const int32_t cov2 = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
      AddDelta(delta[c + 1], sign * (cov2 - prev));
      prev = cov2;
    }
  }
#else
  for (int32_t c = col; c <= last; ++c) {
    const int32_t edge = 16 * c + 16;
    int32_t cov = 0;
    for (int32_t k = first; k < first + count; ++k) cov += std::clamp(edge - xs[k], 0, 16);
    AddDelta(delta[c], sign * (cov - prev));
    prev = cov;
  }
#endif
  AddDelta(delta[last + 1], sign * (16 * count - prev));
}

// A point in one 64-bit word: written and read back whole, so that reading it in the next
// call waits for no pair of separate 32-bit writes.
inline uint64_t PackPoint(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x) | (uint64_t{static_cast<uint32_t>(y)} << 32);
}
inline int32_t PointX(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p)); }
inline int32_t PointY(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

} // namespace

void TOutline::Reset() {
  fEdgeCount = 0;
  fContourFirst = 0;
  fSorted.clear();
  fOpen = false;
}

void TOutline::MoveTo(float x, float y) {
  if (fOpen) CloseContour();
  fContourFirst = fEdgeCount;
  fStart = fLast = PackPoint(ToFixed(x), ToFixed(y));
  fOpen = true;
}

void TOutline::LineTo(float x, float y) {
  KEL_ASSERT_MSG(fOpen, "TOutline.AddPoint Error: No Start Point or Closed Outline");
  int32_t fx = ToFixed(x), fy = ToFixed(y);
  AddEdge(PointX(fLast), PointY(fLast), fx, fy);
  fLast = PackPoint(fx, fy);
}

void TOutline::Close() {
  if (fOpen) CloseContour();
  fOpen = false;
  // Only the first edge of every chain starts anything in the scan conversion; the others
  // are reached through Next.
  fSorted.clear();
  for (size_t i = 0; i < fEdgeCount; ++i)
    if (!fEdges[i].HasPrev) fSorted.push_back(static_cast<uint32_t>(i));
  std::sort(fSorted.begin(), fSorted.end(),
            [this](uint32_t a, uint32_t b) { return fEdges[a].Y0 < fEdges[b].Y0; });
}

void TOutline::CloseContour() {
  AddEdge(PointX(fLast), PointY(fLast), PointX(fStart), PointY(fStart));
  // The closing edge meets the contour's first edge.
  if (fEdgeCount >= fContourFirst + 2) {
    const size_t last = fEdgeCount - 1, first = fContourFirst;
    if (fEdges[last].Dir < 0)
      Link(last, first);
    else
      Link(first, last);
  }
}

void TOutline::Link(size_t upper, size_t lower) {
  TOutlineEdge &u = fEdges[upper], &l = fEdges[lower];
  // Only edges whose heights follow each other without gap or overlap, so that a chain
  // crosses each sub-scanline once and runs strictly downward (it never loops).
  if (u.Dir != l.Dir || int64_t{u.Y0} + u.DY != l.Y0 || u.Next >= 0 || l.HasPrev) return;
  u.Next = static_cast<int32_t>(lower);
  l.HasPrev = true;
}

void TOutline::AddEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1 || fEdgeCount >= fMaxEdges) return;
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
  e.Next = -1;
  e.HasPrev = false;
  // A contour going down continues its chain below the edge before; going up, above it.
  if (fEdgeCount >= fContourFirst + 2) {
    const size_t cur = fEdgeCount - 1, prev = cur - 1;
    if (e.Dir < 0)
      Link(prev, cur);
    else
      Link(cur, prev);
  }
}

inline void TRasterizer::AddSpan(int32_t s, int32_t e) {
  // 0 <= s < e <= width × 16
  uint16_t *delta = fDelta.data();
  const int32_t cs = s >> 4, ce = e >> 4;
  if (cs == ce) {
    AddDelta(delta[cs], e - s);
    AddDelta(delta[cs + 1], -(e - s));
  } else {
    const int32_t head = 16 - (s & 15), tail = e & 15;
    AddDelta(delta[cs], head);
    AddDelta(delta[cs + 1], 16 - head);
    AddDelta(delta[ce], tail - 16);
    AddDelta(delta[ce + 1], -tail);
  }
  if (cs < fMinCol) fMinCol = cs;
  if (ce + 1 > fMaxCol) fMaxCol = ce + 1;
}

void TRasterizer::EmitRow(int32_t row, const TRowCallback &callback) {
  if (fMaxCol < fMinCol) return;
  const int32_t last = std::min(fMaxCol, fWidth - 1);
  uint16_t *delta = fDelta.data();
  uint16_t *coverage = fCoverage.data();
  int32_t c = fMinCol;
  uint16_t acc = 0, any = 0;
#if defined(__SSE2__)
  // Eight columns at a time: running sums within the eight by shifted adds, plus the total
  // of the columns before, which grows by the eight's last sum (so that one block waits for
  // the one before only by one addition).
  __m128i total = _mm_setzero_si128(), nonzero = _mm_setzero_si128();
  for (; c + 8 <= last + 1; c += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + c));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(delta + c), _mm_setzero_si128());
    a = _mm_add_epi16(a, _mm_slli_si128(a, 2));
    a = _mm_add_epi16(a, _mm_slli_si128(a, 4));
    a = _mm_add_epi16(a, _mm_slli_si128(a, 8));
    const __m128i high = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_add_epi16(a, total);
    total = _mm_add_epi16(total, _mm_unpackhi_epi64(high, high));
    nonzero = _mm_or_si128(nonzero, a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(coverage + c), a);
  }
  acc = static_cast<uint16_t>(_mm_extract_epi16(total, 0));
  any = _mm_movemask_epi8(_mm_cmpeq_epi8(nonzero, _mm_setzero_si128())) != 0xFFFF;
#endif
  for (; c <= last; ++c) {
    acc = static_cast<uint16_t>(acc + delta[c]);
    delta[c] = 0;
    any |= acc;
    coverage[c] = acc;
  }
  for (c = std::max(fMinCol, last + 1); c <= fMaxCol; ++c) delta[c] = 0;
  // Crossings that cancel out (a shape wholly left of the bitmap) leave nothing to report.
  if (callback && any != 0) callback(row, fCoverage.data(), fMinCol, last);
  fMinCol = fWidth + 2;
  fMaxCol = -1;
}

inline void TRasterizer::StartEdge(TChain &c, const TOutline &outline, int32_t index, int32_t j) {
  const TOutlineEdge &e = outline.Edge(static_cast<size_t>(index));
  c.X0 = e.X0;
  c.End = static_cast<int32_t>(std::min<int64_t>(int64_t{e.Y0} + e.DY, INT32_MAX));
  c.Dir = e.Dir;
  c.Slope = e.Slope;
  c.T = (static_cast<double>(j - e.Y0) + 0.5) * c.Slope;
  c.Unbias = kRoundDouble - static_cast<double>(e.X0);
  c.Next = e.Next;
  c.Tall = e.DY >= kTallEdge;
  if (c.Tall) {
    StartTallEdge(c, e, j);
  } else {
    // x runs one way along an edge: its first and last crossings inside the bitmap, all are.
    // Checked once per edge rather than for every row's piece of it.
    const double first = (c.T + kRoundDouble) - c.Unbias;
    const double last = (c.T + static_cast<double>(c.End - 1 - j) * c.Slope + kRoundDouble) - c.Unbias;
    const double right = fRight;
    c.Inside = first >= 0 && first <= right && last >= 0 && last <= right;
  }
}

void TRasterizer::StartTallEdge(TChain &c, const TOutlineEdge &e, int32_t j) {
  // The slope as a 24-bit integer and a power of two, read from the float itself.
  const uint32_t bits = std::bit_cast<uint32_t>(e.Slope);
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  int64_t mant = (bits & 0x7FFFFF) | (exponent != 0 ? 0x800000 : 0);
  int32_t shift = 151 - exponent;
  if (shift > 62 || exponent > 170) {
    // Below 2^-38 no sub-scanline of a 2^32 high edge moves x by half a sixteenth; beyond
    // 2^20 pixels per sub-scanline no edge of the fixed-point range has such a slope.
    mant = 0;
    shift = 1;
  } else if (shift < 1) {
    mant <<= 1 - shift;
    shift = 1;
  }
  if (bits >> 31) mant = -mant;
  c.Step = 2 * mant;
  c.Num = (2 * (int64_t{j} - e.Y0) + 1) * mant;
  c.Shift = shift;
}

void TRasterizer::CrossRow(TChain &c, const TOutline &outline, int32_t top) {
  int32_t sub = c.J - top;
  c.First = sub;
  int32_t minX = INT32_MAX, maxX = INT32_MIN;
  for (;;) {
    // End ≤ 2^31 − 1 and top ≥ 0: the difference fits.
    const int32_t left = c.End - top;
    const int32_t lim = left < 16 ? left : 16;
    {
      // sub < lim: the current edge has crossings left in this row (a chain enters a row
      // only above the end of its edge, and the next edge starts where that one ended).
      int32_t *out = c.X + sub;
      const int32_t count = lim - sub;
      if (!c.Tall) {
        CrossPiece(out, count, c.T, c.Slope, c.X0, c.Unbias, fRight, c.Inside);
        c.T += count * c.Slope;
      } else {
        int64_t num = c.Num;
        const int64_t step = c.Step, x0 = c.X0, right = fRight;
        const int32_t shift = c.Shift;
        const int64_t bias = (int64_t{1} << (shift - 1)) - 1;
        for (int32_t i = 0; i < count; ++i) {
          // Nearest integer to num / 2^shift, ties to even.
          const int64_t x = x0 + ((num + bias + ((num >> shift) & 1)) >> shift);
          out[i] = static_cast<int32_t>(std::clamp<int64_t>(x, 0, right));
          num += step;
        }
        c.Num = num;
      }
      // x runs one way along an edge: its ends are its least and greatest.
      minX = std::min({minX, out[0], out[count - 1]});
      maxX = std::max({maxX, out[0], out[count - 1]});
      sub = lim;
    }
    if (left > sub) break; // the edge goes on below the row
    const int32_t next = c.Next;
    if (next < 0) {
      c.Done = true;
      fAnyDone = true;
      break;
    }
    StartEdge(c, outline, next, top + sub);
    if (sub == 16) break;
  }
  c.Count = sub - c.First;
  c.J = top + sub;
  c.MinX = minX;
  c.MaxX = maxX;
  c.Frac = SumFrac(c.X, c.First, sub);
}

bool TRasterizer::SimpleRow() {
  // Per sub-scanline, as bits: whether a span is open after the chains so far, and the
  // direction of the chain that opened it.
  uint32_t open = 0, up = 0;
  const size_t n = fActive.size();
  TChain *a = fActive.data();
  for (size_t i = 0; i < n; ++i) {
    TChain &c = a[i];
    // Apart in x: on every sub-scanline the crossings come in the chains' order.
    if (i + 1 < n && c.MaxX > a[i + 1].MinX) return false;
    const uint32_t mask = ((1u << c.Count) - 1) << c.First;
    const uint32_t dir = c.Dir > 0 ? 0xFFFFu : 0u;
    const uint32_t opens = mask & ~open, closes = mask & open;
    // A span closed by a chain of the same direction would wind twice.
    if ((closes & ~(up ^ dir)) != 0) return false;
    // A chain that opens spans on some sub-scanlines and closes them on others is left to
    // the walk.
    if (opens != mask && closes != mask) return false;
    c.Sign = opens == mask ? 1 : -1;
    up = (up & ~opens) | (dir & opens);
    open ^= mask;
  }
  return open == 0;
}

void TRasterizer::AccumulateSimple() {
  // Every sub-scanline of the row crosses the chains in the same order, and the winding
  // goes 0, ±1, 0, ±1, ..., 0: the covered cells of a sub-scanline are the cells right of
  // each crossing that opens a span minus those right of each that closes one, whatever
  // the fill rule.
  uint16_t *delta = fDelta.data();
  for (const TChain &c : fActive) {
    const int32_t sign = c.Sign;
    const int32_t *xs = c.X + c.First;
    const int32_t count = c.Count;
    const int32_t col = c.MinX >> 4, last = c.MaxX >> 4;
    if (col == last) {
      // A steep piece: all its crossings fall into one column.
      AddDelta(delta[col], sign * (16 * count - c.Frac));
      AddDelta(delta[col + 1], sign * c.Frac);
    } else if (last - col < 8) {
      AddSlanted(delta, c.X, c.First, count, col, last, sign);
    } else {
      // Nearly horizontal: the crossings lie apart, each its own column.
      for (int32_t k = 0; k < count; ++k) {
        const int32_t x = xs[k], f = x & 15;
        AddDelta(delta[x >> 4], sign * (16 - f));
        AddDelta(delta[(x >> 4) + 1], sign * f);
      }
    }
  }
  // The chains lie apart in x order (SimpleRow): the first reaches furthest left, the last
  // furthest right.
  if (!fActive.empty()) {
    fMinCol = std::min(fMinCol, fActive.front().MinX >> 4);
    fMaxCol = std::max(fMaxCol, (fActive.back().MaxX >> 4) + 1);
  }
}

void TRasterizer::WalkSubScanlines() {
  const size_t n = fActive.size();
  if (fCrossings.size() < n) fCrossings.resize(n * 2);
  TCrossing *b = fCrossings.data();
  for (int32_t sub = 0; sub < 16; ++sub) {
    int32_t c = 0;
    for (const TChain &ch : fActive)
      if (static_cast<uint32_t>(sub - ch.First) < static_cast<uint32_t>(ch.Count)) b[c++] = {ch.X[sub], ch.Dir};
    if (c < 2) continue;
    // The chains are in x order, so the crossings nearly are.
    for (int32_t x = 1; x < c; ++x) {
      const TCrossing v = b[x];
      int32_t y = x;
      while (y > 0 && b[y - 1].X > v.X) {
        b[y] = b[y - 1];
        --y;
      }
      b[y] = v;
    }
    int32_t s = 0, w = 0, r = 0;
    for (int32_t i = 0; i < c; ++i) {
      const int32_t xc = b[i].X; // already within [0, right]
      if (w == 0) r = b[i].Dir;
      if (s < xc && ((w * r) & fMask) > 0) AddSpan(s, xc);
      s = xc;
      w += b[i].Dir;
      if (xc >= fRight) break;
    }
  }
}

void TRasterizer::Fill(TOutline &outline, int32_t width, int32_t height, const TRowCallback &callback) {
  if (outline.HasOpenContour()) outline.Close();
  const auto &heads = outline.Sorted();
  if (width <= 0 || height <= 0 || heads.empty()) return;
  height = std::min(height, int32_t{1} << 26); // keeps every sub-scanline in 32 bits
  fWidth = width;
  if (fDelta.size() < static_cast<size_t>(width) + 2) {
    fDelta.assign(static_cast<size_t>(width) + 2, 0);
    fCoverage.assign(static_cast<size_t>(width) + 1, 0);
  }
  fMinCol = width + 2;
  fMaxCol = -1;
  fActive.clear();
  fAnyDone = false;
  fRight = static_cast<int32_t>(std::min<int64_t>(int64_t{width} * 16, INT32_MAX));
  fMask = outline.EvenOdd() ? 1 : -1;

  const size_t n = heads.size();
  size_t next = 0;
  int32_t row = std::max(0, outline.Edge(heads[0]).Y0) >> 4;
  // A pixel row at a time: every active chain computes its crossings with the row's 16
  // sub-scanlines; rows where the chains keep apart in x order are summed chain by chain,
  // the others walked sub-scanline by sub-scanline.
  while (row < height) {
    const int32_t top = row * 16, bottom = top + 16;
    while (next < n && outline.Edge(heads[next]).Y0 < bottom) {
      int32_t index = static_cast<int32_t>(heads[next++]);
      // Only a chain reaching above the first row can have edges wholly above it.
      const TOutlineEdge *e = &outline.Edge(static_cast<size_t>(index));
      while (int64_t{e->Y0} + e->DY <= top && e->Next >= 0) {
        index = e->Next;
        e = &outline.Edge(static_cast<size_t>(index));
      }
      if (int64_t{e->Y0} + e->DY <= top) continue;
      TChain &c = fActive.emplace_back();
      c.J = std::max(e->Y0, top);
      c.Done = false;
      StartEdge(c, outline, index, c.J);
    }
    if (fActive.empty()) {
      if (next >= n) break;
      row = std::max(row + 1, outline.Edge(heads[next]).Y0 >> 4);
      continue;
    }
    for (TChain &c : fActive) {
      if (!c.Tall && c.End > bottom) {
        // The common case inline: one edge through the rest of the row.
        const int32_t sub = c.J - top, count = 16 - sub;
        int32_t *out = c.X + sub;
        c.Frac = CrossDouble(out, count, c.T, c.Slope, c.X0, c.Unbias, fRight, c.Inside);
        c.T += count * c.Slope;
        c.First = sub;
        c.Count = count;
        c.J = bottom;
        c.MinX = std::min(out[0], out[count - 1]);
        c.MaxX = std::max(out[0], out[count - 1]);
      } else {
        CrossRow(c, outline, top);
      }
    }
    // Insertion sort by least x: the order changes little from one row to the next.
    TChain *act = fActive.data();
    for (size_t i = 1; i < fActive.size(); ++i) {
      if (act[i - 1].MinX <= act[i].MinX) continue;
      const TChain v = act[i];
      size_t k = i;
      while (k > 0 && act[k - 1].MinX > v.MinX) {
        act[k] = act[k - 1];
        --k;
      }
      act[k] = v;
    }
    if (SimpleRow())
      AccumulateSimple();
    else
      WalkSubScanlines();
    if (fAnyDone) {
      std::erase_if(fActive, [](const TChain &c) { return c.Done; });
      fAnyDone = false;
    }
    EmitRow(row, callback);
    ++row;
  }
}

} // namespace kel
