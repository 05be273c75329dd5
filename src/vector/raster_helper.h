// The rasterizer's front end: owns the bitmap being painted, maps path points, flattens
// curves, strokes polylines and composites coverage in a colour or a gradient.
//
// Use: BeginPaint, any number of AddPath, EndPaint. One thread at a time; the arrays stay
// allocated between paths so filling text does not allocate per glyph.
#pragma once

#include <array>
#include <memory>

#include "core/ref_object.h"
#include "image/bitmap.h"
#include "image/bitmap_store.h"
#include "vector/path_builder.h"

namespace kel {

class TRasterHelper {
public:
  TRasterHelper();
  // Destroying it with a bitmap still open reports "Previous TRasterHelper.BeginPaint not
  // Closed" on the debugger output and frees the bitmap (a destructor cannot raise).
  ~TRasterHelper();
  TRasterHelper(const TRasterHelper &) = delete;
  TRasterHelper &operator=(const TRasterHelper &) = delete;

  // Creates an "A8R8G8B8" bitmap filled with the background (default: the fill colour with
  // alpha 0). Errors: "Previous TRasterHelper.BeginPaint not Closed",
  // "TRasterHelper.BeginPaint: W or H = 0"; a size beyond the picture limits is
  // "Assertion failure".
  void BeginPaint(int32_t w, int32_t h);
  void BeginPaint(int32_t w, int32_t h, uint32_t background);
  // Hands the bitmap over; "No Previous Call of TRasterHelper.BeginPaint" when none is open.
  std::unique_ptr<TDirectBitmap> EndPaint();
  bool Painting() const { return fBitmap != nullptr; }
  TDirectBitmap *Bitmap() const { return fBitmap.get(); }

  void SetColor(uint32_t color) { fColor = color; }
  uint32_t Color() const { return fColor; }
  void SetTransform(const TTransform3 &transform) { fTransform = transform; }
  void ResetTransform() { fTransform = {}; }
  // Takes precedence over the transform while set.
  void SetPointMapping(TPointMapping mapping) { fMapping = std::move(mapping); }
  // A linear gradient from c0 at (x0, y0) to c1 at (x1, y1) in bitmap pixels; colours
  // beyond the ends stay at the end colours.
  void SetGradient(float x0, float y0, uint32_t c0, float x1, float y1, uint32_t c1);
  void ClearGradient() { fGradient = false; }
  // Pen mode: paths are stroked with this width instead of filled; 0 fills.
  void SetPenWidth(float width) { fPenWidth = width; }
  // Limits the painted area (initially unlimited).
  void SetClipSize(int32_t w, int32_t h) {
    fClipW = w;
    fClipH = h;
  }

  // Maps, flattens and fills (or strokes) the path; "No Previous Call of
  // TRasterHelper.BeginPaint" without a bitmap. A path not beginning with a move draws
  // nothing. Returns false when the path was malformed (what came before the fault is drawn).
  bool AddPath(const TPath &path, bool evenOdd = false);

  TOutline &Outline() { return fOutline; }

private:
  void Composite(int32_t row, const uint16_t *coverage, int32_t first, int32_t last);
  void Stroke();

  TOutline fOutline;
  TRasterizer fRasterizer;
  std::unique_ptr<TDirectBitmap> fBitmap;
  TTransform3 fTransform;
  TPointMapping fMapping;
  uint32_t fColor = 0xFF000000u;
  bool fGradient = false;
  float fGradX = 0, fGradY = 0, fGradDX = 0, fGradDY = 0; // direction scaled by 1024 / length²
  std::array<uint32_t, 1025> fGradTable{};
  float fPenWidth = 0;
  int32_t fClipW = INT32_MAX, fClipH = INT32_MAX;
  std::vector<std::vector<std::pair<float, float>>> fPolylines;
};

} // namespace kel
