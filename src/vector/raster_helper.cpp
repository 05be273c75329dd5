/*
 * Paints paths into an owned A8R8G8B8 bitmap. AddPath resets the outline and fills it either from
 * the path or, in pen mode, from quadrilaterals around the flattened polylines. It then hands the
 * outline to the rasterizer, whose per-row coverage Composite blends into the bitmap in a flat
 * colour or through the gradient table.
 */
#include "vector/raster_helper.h"

#include <cmath>
#include <cstring>

#include "core/exceptions.h"

namespace kel {

namespace {

// Collects the flattened polylines for stroking.
class TPolylineSink : public TPathSink {
public:
  explicit TPolylineSink(std::vector<std::vector<std::pair<float, float>>> &lines) : fLines(lines) {}
  void MoveTo(float x, float y) override { fLines.push_back({{x, y}}); }
  void LineTo(float x, float y) override {
    // A line-to with no polyline started is dropped.
    if (!fLines.empty()) fLines.back().push_back({x, y});
  }

private:
  std::vector<std::vector<std::pair<float, float>>> &fLines;
};

} // namespace

TRasterHelper::TRasterHelper() = default;

TRasterHelper::~TRasterHelper() {
  if (fBitmap) DebugOutput("Previous TRasterHelper.BeginPaint not Closed");
}

// The default fill colour 0xFF000000 with its alpha cleared is 0, which skips the FillRect in the
// overload below.
void TRasterHelper::BeginPaint(int32_t w, int32_t h) { BeginPaint(w, h, ColorSetAlpha(fColor, 0)); }

void TRasterHelper::BeginPaint(int32_t w, int32_t h, uint32_t background) {
  KEL_ASSERT_MSG(!fBitmap, "Previous TRasterHelper.BeginPaint not Closed");
  KEL_ASSERT_MSG(w > 0 && h > 0, "TRasterHelper.BeginPaint: W or H = 0");
  KEL_ASSERT(PictureSizeAllowed(w, h, 4));
  fBitmap = std::make_unique<TDirectBitmap>(w, h, pf::A8R8G8B8(), background == 0);
  if (background != 0) fBitmap->FillRect({0, 0, w, h}, background);
}

std::unique_ptr<TDirectBitmap> TRasterHelper::EndPaint() {
  KEL_ASSERT_MSG(fBitmap, "No Previous Call of TRasterHelper.BeginPaint");
  return std::move(fBitmap);
}

void TRasterHelper::SetGradient(float x0, float y0, uint32_t c0, float x1, float y1, uint32_t c1) {
  const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  fGradient = true;
  fGradX = x0;
  fGradY = y0;
  // Scaling by 1024 / length² makes a pixel's projection 0 at the start and 1024 at the end. From
  // (0,0) to (100,0), the centre of pixel 50 gives 50.5 × 10.24 = 517. A zero length sends every
  // pixel to c0.
  fGradDX = len2 > 0 ? dx * 1024 / len2 : 0;
  fGradDY = len2 > 0 ? dy * 1024 / len2 : 0;
  // Entry i holds the blend at i/4 of 256, so the 1025 entries span the whole blend.
  for (int i = 0; i <= 1024; ++i) fGradTable[static_cast<size_t>(i)] = ColorLerp(c0, c1, i / 4);
}

void TRasterHelper::Composite(int32_t row, const uint16_t *coverage, int32_t first, int32_t last) {
  auto *pixels = reinterpret_cast<uint32_t *>(fBitmap->ScanLine(row));
  const float gy = (row + 0.5f - fGradY) * fGradDY;
  for (int32_t x = first; x <= last; ++x) {
    const uint32_t c = coverage[x];
    if (c == 0) continue;
    uint32_t color = fColor;
    if (fGradient) {
      float t = (x + 0.5f - fGradX) * fGradDX + gy;
      int32_t i = std::isnan(t) ? 0 : static_cast<int32_t>(std::clamp(t, 0.0f, 1024.0f));
      color = fGradTable[static_cast<size_t>(i)];
    }
    // Coverage 256 is full; partial coverage scales the alpha, so alpha 255 at coverage 128 gives
    // 127.
    if (c < 256) color = ColorSetAlpha(color, static_cast<uint8_t>(((color >> 24) * c) >> 8));
    uint32_t d;
    std::memcpy(&d, pixels + x, 4);
    // Blend-over gives the source itself over a transparent pixel or for an opaque source.
    d = ((d >> 24) == 0 || (color >> 24) == 255) ? ((color >> 24) == 0 ? d : color) : BlendOver(d, color);
    std::memcpy(pixels + x, &d, 4);
  }
}

void TRasterHelper::Stroke() {
  const float half = fPenWidth / 2;
  for (const auto &line : fPolylines) {
    // Each segment becomes a quadrilateral: along the segment on one side, back on the other.
    for (size_t i = 1; i < line.size(); ++i) {
      auto [px, py] = line[i - 1];
      auto [qx, qy] = line[i];
      float dx = qx - px, dy = qy - py, len = std::sqrt(dx * dx + dy * dy);
      if (!(len > 0)) continue;
      // Normal scaled to half the pen width: (0,0)→(10,0) at width 2 gives (0,1), so the quad
      // spans y −1 to 1. Zero-length or NaN segments are skipped.
      float nx = -dy / len * half, ny = dx / len * half;
      fOutline.MoveTo(px + nx, py + ny);
      fOutline.LineTo(qx + nx, qy + ny);
      fOutline.LineTo(qx - nx, qy - ny);
      fOutline.LineTo(px - nx, py - ny);
    }
  }
  fPolylines.clear();
}

bool TRasterHelper::AddPath(const TPath &path, bool evenOdd) {
  KEL_ASSERT_MSG(fBitmap, "No Previous Call of TRasterHelper.BeginPaint");
  fOutline.Reset();
  bool ok;
  if (fPenWidth > 0) {
    // A pen narrower than 0.0001 draws nothing and returns true; a negative width fills instead.
    if (fPenWidth < 0.0001f) return true;
    // Nonzero winding lets overlapping quads of one stroke add up rather than cancel.
    fOutline.SetEvenOdd(false);
    TPolylineSink sink(fPolylines);
    fPolylines.clear();
    ok = AddPathToSink(path, sink, fTransform, fMapping);
    Stroke();
  } else {
    fOutline.SetEvenOdd(evenOdd);
    ok = AddPathToOutline(path, fOutline, fTransform, fMapping);
  }
  fOutline.Close();
  // The clip can only narrow the bitmap's own size; the INT32_MAX default leaves it whole.
  const int32_t w = std::min(fBitmap->Width(), fClipW), h = std::min(fBitmap->Height(), fClipH);
  fRasterizer.Fill(fOutline, w, h, [this](int32_t row, const uint16_t *coverage, int32_t first, int32_t last) {
    Composite(row, coverage, first, last);
  });
  return ok;
}

} // namespace kel
