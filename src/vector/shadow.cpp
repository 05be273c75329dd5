/*
 * Builds drop-shadow pictures and works out where to draw them. Shadow params travel as a "Shadow:
 * " name of 17 colon-separated numbers followed by a source name; ShadowName writes it and
 * ParseShadowName reads it back. TShadowGenerator::Produce draws the shadow's shape at a reduced
 * size: a cut-out of a picture's alpha, a solid rectangle or a ramped fill. TShadowProducer::Make
 * then blurs it through TDropShadow, can reshape coverage with a spread curve from TCurvesData,
 * and colours it. TShadow keeps the params with the picture looked up by name, and Place undoes
 * the size reduction and mip level when positioning it.
 */
#include "vector/shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/text_fields.h"
#include "image/resample.h"
#include "image/sys_bitmap_utils.h"

namespace kel {

namespace {

// A built-in spread curve: its name and control points (x, y), both in 0..255. Its position in
// Curves() is the index that SetIndex and ShadowSpreadIndex use.
struct TCurveDef {
  const char *Name;
  std::vector<std::pair<int32_t, int32_t>> Points;
};

// Built once, on first call, as a function-local static; it holds kCurveCount entries.
const std::vector<TCurveDef> &Curves() {
  static const std::vector<TCurveDef> curves = {
      {"Linear", {{0, 0}, {255, 255}}},
      {"Cone", {{0, 0}, {128, 255}, {255, 0}}},
      {"Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}},
      {"Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}},
      {"Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}},
      {"Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
      {"Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
      {"Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
      {"Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
      {"Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
  };
  return curves;
}

// A blur radius beyond this would only make enormous margins: no shadow of a picture the
// player can show needs more.
constexpr float kMaxBlurRadius = 1000;

// Prints v with a fixed number of decimals, then drops trailing zeros and a bare trailing point,
// so 2.5 at 16 decimals gives "2.5" and 3 gives "3". A non-finite value prints as 0. A negative
// value that rounds to zero, such as -0.001 at 2 decimals ("-0.00", then "-0"), prints as "0".
UString FixedNumber(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Zeros are stripped only after a decimal point, so an integer result such as "100" keeps them.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return FromUtf8(s);
}

// Fields of a shadow name: the whole field is the number, else the default.
int32_t Field32(UStringView s, int32_t def = 0) {
  int64_t v;
  // A value outside the 32-bit range also gives the default.
  if (!ReadDecimal(s, v, TNumberMatch::Whole) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// The whole field must be a number from 0 to 255; anything else gives the default.
uint8_t Field8(UStringView s, uint8_t def = 0) {
  int64_t v;
  if (!ReadDecimal(s, v, TNumberMatch::Whole) || v < 0 || v > 255) return def;
  return static_cast<uint8_t>(v);
}

// An unreadable field gives 0. A value that was read is clamped to ±1e30, so narrowing it to float
// stays within float's range.
float FieldReal(UStringView s) {
  double v;
  if (!ReadDecimal(s, v, TNumberMatch::Whole)) return 0;
  return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

// True when there is no hook or the hook does not ask to stop.
bool KeepGoing(const TAbortHook &abort) { return !(abort && abort()); }

} // namespace

// The floats ShadowSize and ShadowOpacity are compared exactly, and the colour as three raw bytes.
bool TShadowParams::SameShape(const TShadowParams &o) const {
  return SourceRect == o.SourceRect && Margin.X == o.Margin.X && Margin.Y == o.Margin.Y &&
         BorderAlpha == o.BorderAlpha && ShadowSize == o.ShadowSize &&
         std::memcmp(ShadowColor, o.ShadowColor, 3) == 0 && ShadowOpacity == o.ShadowOpacity &&
         ShadowSpreadIndex == o.ShadowSpreadIndex && Alpha1 == o.Alpha1 && Alpha2 == o.Alpha2 &&
         FillKind == o.FillKind && MipLevel == o.MipLevel;
}

// Writes the four SourceRect sides, Margin X and Y, BorderAlpha, ShadowSize, ShadowSpreadIndex,
// FillKind, Alpha1, Alpha2, the three colour bytes, ShadowOpacity and MipLevel, each followed by
// ':', then the source name. ParseShadowName reads the fields in this order, which is not the
// struct's order.
UString ShadowName(const TShadowParams &p) {
  auto n = [](int64_t v) { return FromUtf8(std::to_string(v)); };
  UString s = kShadowPrefix;
  for (int64_t v : {int64_t{p.SourceRect.Left}, int64_t{p.SourceRect.Top}, int64_t{p.SourceRect.Right},
                    int64_t{p.SourceRect.Bottom}, int64_t{p.Margin.X}, int64_t{p.Margin.Y}, int64_t{p.BorderAlpha}})
    s += n(v) + u':';
  // ShadowSize keeps up to 16 decimals, but the opacity below keeps only 2, so an opacity of
  // 33.333 is named "33.33" and reads back as 33.33.
  s += FixedNumber(p.ShadowSize, 16) + u':';
  for (int64_t v : {int64_t{p.ShadowSpreadIndex}, int64_t{p.FillKind}, int64_t{p.Alpha1}, int64_t{p.Alpha2},
                    int64_t{p.ShadowColor[0]}, int64_t{p.ShadowColor[1]}, int64_t{p.ShadowColor[2]}})
    s += n(v) + u':';
  s += FixedNumber(p.ShadowOpacity, 2) + u':' + n(p.MipLevel) + u':' + p.SourceName;
  return s;
}

bool ParseShadowName(UStringView name, TShadowParams &p) {
  const UStringView prefix = kShadowPrefix;
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  // Takes up to 17 fields; what follows them in the name is the source name.
  std::vector<UStringView> f = TakeLeadingFields(name, u':', 17);
  if (f.size() < 17) {
    // A short name: its last part is the last field, the missing ones are empty.
    f.push_back(name);
    // Clearing the rest makes the source kNoShadowSource. Example: "Shadow: 0:0:10" yields the
    // fields "0", "0" and "10" plus 14 empty ones, so Right is 10, BorderAlpha 255, FillKind 8 and
    // every other field 0.
    name = {};
    f.resize(17);
  }
  // Reset first, so the fields the name does not carry, Shadow3D and IsSprite, take their
  // defaults.
  p = TShadowParams{};
  p.SourceRect = {Field32(f[0]), Field32(f[1]), Field32(f[2]), Field32(f[3])};
  p.Margin = {Field32(f[4]), Field32(f[5])};
  // A missing FillKind reads as 8, which is the constant fill in FillPlainShape.
  p.BorderAlpha = Field8(f[6], 255);
  p.ShadowSize = FieldReal(f[7]);
  p.ShadowSpreadIndex = Field32(f[8]);
  p.FillKind = Field8(f[9], 8);
  p.Alpha1 = Field8(f[10]);
  p.Alpha2 = Field8(f[11]);
  for (int i = 0; i < 3; ++i) p.ShadowColor[i] = Field8(f[12 + static_cast<size_t>(i)]);
  p.ShadowOpacity = FieldReal(f[15]);
  p.MipLevel = Field32(f[16]);
  p.SourceName = name.empty() ? UString(kNoShadowSource) : UString(name);
  return true;
}

// The same factor serves the generator and TShadow::Place, and it is always a power of two.
// Example: 2000 × 1000 (2 000 000 pixels) halves once to 1000 × 500 with factor 2. 20000 × 10
// passes the pixel test but halves once for its width, to 10000 × 5. Integer division drops an odd
// pixel.
void ReduceShadowSize(int64_t &w, int64_t &h, int32_t &factor) {
  factor = 1;
  while (w * h > 700000) {
    w /= 2;
    h /= 2;
    factor *= 2;
  }
  while (w > 10000 || h > 10000) {
    w /= 2;
    h /= 2;
    factor *= 2;
  }
}

// ---- Curves ----

void TCurvesData::Reset() {
  fName = "Linear";
  fIndex = 0;
  // Identity table: every entry maps to itself.
  for (int i = 0; i < 256; ++i) fTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

// The name length takes 4 bytes, little-endian, and each point is x then y, 2 big-endian bytes
// each. "Linear" gives 20 bytes: 06 00 00 00, the six letters, 00 02, then 00 00 00 00 and 00 FF
// 00 FF. An index outside the table gives an empty vector, which LoadCurve rejects.
std::vector<uint8_t> TCurvesData::CurveBytes(int32_t index) {
  std::vector<uint8_t> b;
  if (index < 0 || index >= kCurveCount) return b;
  const TCurveDef &c = Curves()[static_cast<size_t>(index)];
  const uint32_t len = static_cast<uint32_t>(std::strlen(c.Name));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(len >> (8 * i)));
  b.insert(b.end(), c.Name, c.Name + len);
  auto be16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  be16(static_cast<uint32_t>(c.Points.size()));
  for (auto [x, y] : c.Points) {
    be16(static_cast<uint32_t>(x));
    be16(static_cast<uint32_t>(y));
  }
  return b;
}

void TCurvesData::SetIndex(int32_t index) {
  if (index < 0 || index >= kCurveCount) return;
  // LoadCurve resets the index to 0 first, so the index is set here only after a successful load;
  // a failed load leaves index 0 and the identity.
  if (LoadCurve(CurveBytes(index))) fIndex = index;
}

// Reset runs first, so every early false leaves the identity table, the name "Linear" and index 0.
// Each read is preceded by a check of the bytes left, so a truncated string is rejected before
// anything past its end is read.
bool TCurvesData::LoadCurve(const std::vector<uint8_t> &b) {
  Reset();
  size_t pos = 0;
  auto left = [&] { return b.size() - pos; };
  if (left() < 4) return false;
  // The top byte is widened before the 24-bit shift, so it is shifted as unsigned.
  uint32_t len = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
  pos = 4;
  if (len > left()) return false;
  std::string name(b.begin() + 4, b.begin() + 4 + len);
  pos += len;
  if (left() < 2) return false;
  const uint32_t count = (b[pos] << 8) | b[pos + 1];
  pos += 2;
  // Two to 255 points are accepted. Coordinates are read as unsigned 16-bit values; only the first
  // and last points are range-checked here, and Build clamps the rest when rounding.
  if (count < 2 || count > 255 || left() < count * 4) return false;
  std::vector<std::pair<int32_t, int32_t>> pts;
  for (uint32_t i = 0; i < count; ++i, pos += 4)
    pts.push_back({(b[pos] << 8) | b[pos + 1], (b[pos + 2] << 8) | b[pos + 3]});
  auto inRange = [](std::pair<int32_t, int32_t> p) { return p.first <= 255 && p.second <= 255; };
  if (!inRange(pts.front()) || !inRange(pts.back())) return false;
  Build(pts);
  fName = name;
  return true;
}

// Fits a Catmull–Rom spline through the kept points and samples each segment, writing each
// sample's rounded y into the cell of its rounded x; a later sample that lands on the same cell
// overwrites an earlier one. Cells before the first x and from the last x on are then set flat to
// the end values. The control points are written last, so they hold exactly. For "Linear", x and y
// get the same coefficients, so every written cell maps to itself.
void TCurvesData::Build(const std::vector<std::pair<int32_t, int32_t>> &points) {
  // Keep the first point, the middle points whose x differs from the one kept before,
  // and the last point.
  std::vector<std::pair<double, double>> kept;
  kept.push_back(points.front());
  for (size_t i = 1; i + 1 < points.size(); ++i)
    if (points[i].first != kept.back().first) kept.push_back(points[i]);
  kept.push_back(points.back());
  // Rounds to the nearest integer and clamps to 0..255; NaN becomes 0.
  auto clamp255 = [](double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  };
  const size_t n = kept.size();
  for (size_t j = 0; j + 1 < n; ++j) {
    // At the ends a point is repeated: the first segment uses its start as P0, and the last uses
    // its end as P3.
    const auto &p0 = kept[j == 0 ? 0 : j - 1];
    const auto &p1 = kept[j];
    const auto &p2 = kept[j + 1];
    const auto &p3 = kept[j + 2 < n ? j + 2 : j + 1];
    // Uniform Catmull–Rom: [t³ t² t 1] · M · [P0 P1 P2 P3].
    auto coeffs = [](double a, double b, double c, double d) {
      // Coefficients of t³, t², t and 1. They give b at t = 0 and sum to c at t = 1, so each
      // segment runs from P1 to P2.
      return std::array<double, 4>{-0.5 * a + 1.5 * b - 1.5 * c + 0.5 * d, a - 2.5 * b + 2 * c - 0.5 * d,
                                   -0.5 * a + 0.5 * c, b};
    };
    auto cx = coeffs(p0.first, p1.first, p2.first, p3.first);
    auto cy = coeffs(p0.second, p1.second, p2.second, p3.second);
    // t runs 0, 0.001, …, 1: 1001 samples per segment.
    for (int step = 0; step <= 1000; ++step) {
      const double t = step / 1000.0;
      const double x = ((cx[0] * t + cx[1]) * t + cx[2]) * t + cx[3];
      const double y = ((cy[0] * t + cy[1]) * t + cy[2]) * t + cy[3];
      fTable[static_cast<size_t>(clamp255(x))] = static_cast<uint8_t>(clamp255(y));
    }
  }
  const int firstX = clamp255(kept.front().first), lastX = clamp255(kept.back().first);
  for (int i = 0; i < firstX; ++i) fTable[static_cast<size_t>(i)] = static_cast<uint8_t>(clamp255(kept.front().second));
  for (int i = lastX; i < 256; ++i) fTable[static_cast<size_t>(i)] = static_cast<uint8_t>(clamp255(kept.back().second));
  for (const auto &p : kept) fTable[static_cast<size_t>(clamp255(p.first))] = static_cast<uint8_t>(clamp255(p.second));
}

// Spreads the 256-entry table over 4096 entries by linear interpolation between entries t and t +
// 1, where entry i sits at position i × 255 / 4095. The weights f1 and f2 sum to 4095 / 255, so
// the final factor 255 / 4095 makes v a weighted average. Example with the identity curve: i =
// 2048 gives t = 127, f1 ≈ 8.53, f2 ≈ 7.53 and v = round(127.54) = 128.
std::vector<uint8_t> OutputCurve(const TCurvesData &curve) {
  std::vector<uint8_t> out(4096);
  for (int i = 0; i < 4096; ++i) {
    const int t = i * 255 / 4095, p = std::min(t + 1, 255);
    int v;
    if (p == t) {
      // The top entry: both weights are 0 there, which would turn full coverage into
      // none; it takes the curve's own value.
      v = curve.Lookup(t);
    } else {
      const float f1 = static_cast<float>(i - t * 4095.0 / 255);
      const float f2 = static_cast<float>(p * 4095.0 / 255 - i);
      v = static_cast<int>(std::nearbyint((curve.Lookup(p) * double(f1) + curve.Lookup(t) * double(f2)) * 255 / 4095));
    }
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return out;
}

// ---- Canvas ----

void FillPlainShape(TSysBitmap &canvas, uint8_t fillKind, uint8_t alpha1, uint8_t alpha2, const TAbortHook &abort) {
  // Writes every pixel as black, with an alpha ramped from alpha1 towards alpha2. Kinds 0–3 ramp
  // along the four diagonals over W + H steps, 4 and 5 vertically over H in opposite senses, and 6
  // and 7 horizontally over W; any other kind gives alpha1 everywhere. Example: kind 6 with W =
  // 100, alpha1 0 and alpha2 255 gives 50 × 255 / 100 = 127 at x = 50. Integer division truncates
  // toward zero, so a falling ramp rounds toward alpha1.
  const int64_t W = canvas.Width(), H = canvas.Height(), S = W + H, a = alpha1, d = int64_t{alpha2} - alpha1;
  if (W <= 0 || H <= 0) return;
  for (int64_t y = H - 1; y >= 0; --y) {
    uint8_t *row = canvas.ScanLine(static_cast<int32_t>(y));
    for (int64_t x = 0; x < W; ++x) {
      int64_t v;
      switch (fillKind) {
      case 0: v = a + d * (x + y) / S; break;
      case 1: v = a + (W + y - x - 1) * d / S; break;
      case 2: v = a + (S - x - y - 2) * d / S; break;
      case 3: v = a + d * (x + H - y - 1) / S; break;
      case 4: v = a + d * (H - y - 1) / H; break;
      case 5: v = a + d * y / H; break;
      case 6: v = a + x * d / W; break;
      case 7: v = a + (W - x - 1) * d / W; break;
      default: v = a; break;
      }
      uint8_t *px = row + 4 * x;
      px[0] = px[1] = px[2] = 0;
      px[3] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
    // Checked after each row; on a stop, rows not yet visited keep their previous contents.
    if (!KeepGoing(abort)) return;
  }
}

// ---- Blur and colour ----

int32_t TDropShadow::MarginFor(float radiusArgument) {
  // Uses the same radius rule as Blur: the argument is clamped to kMaxBlurRadius and one is added,
  // and a zero, negative or NaN argument gives 1. The margin is 2.5 times that, rounded up: radius
  // 4 gives r = 5 and a margin of 13, and radius 0 gives 3.
  float r = radiusArgument > 0 ? std::min(radiusArgument, kMaxBlurRadius) + 1 : 1;
  return static_cast<int32_t>(std::ceil(2.5 * r));
}

// Copies the last byte of each source pixel (the alpha of a 32-bit pixel, the only byte of an
// 8-bit one) into an 8-bit bitmap with m pixels of margin on every side. It then resamples that
// bitmap down by 1/r and back up to full size with the B-spline kernel; the spread curve, when
// asked for, goes to the enlarging pass. A stop during the copy returns the unblurred copy.
std::unique_ptr<TSysBitmap> TDropShadow::Blur(const TBitmap &source, float radiusArgument, bool applyCurve,
                                              const TAbortHook &abort) {
  const int bpp = source.BytesPerPixel();
  KEL_ASSERT(bpp == 1 || bpp == 4);
  fRadius = radiusArgument > 0 ? std::min(radiusArgument, kMaxBlurRadius) + 1 : 1;
  const double r = fRadius;
  const int32_t m = MarginFor(radiusArgument);
  const int32_t w = source.Width() + 2 * m, h = source.Height() + 2 * m;
  auto full = CreateSysBitmap(w, h, pf::Y8());
  std::vector<uint8_t> row(static_cast<size_t>(source.Width()) * static_cast<size_t>(bpp));
  for (int32_t y = 0; y < source.Height(); ++y) {
    source.GetPixels(row.data(), static_cast<int64_t>(row.size()), source.Width(), y, 0, 0);
    uint8_t *dst = full->ScanLine(y + m) + m;
    for (int32_t x = 0; x < source.Width(); ++x) dst[x] = row[static_cast<size_t>(x * bpp + bpp - 1)];
    if (!KeepGoing(abort)) return full;
  }
  const TResampleFilter *filter = FindResampleFilter("B-Spline");
  KEL_ASSERT(filter != nullptr);
  // The reduced size is the full size divided by r, rounded, plus one. Example: a 100 × 50 source
  // with radius 4 gives r = 5, m = 13, a 126 × 76 full bitmap and a 26 × 16 small one.
  const int32_t sw = static_cast<int32_t>(std::nearbyint(w / r)) + 1, sh = static_cast<int32_t>(std::nearbyint(h / r)) + 1;
  auto small = CreateSysBitmap(sw, sh, pf::Y8());
  auto blurred = CreateSysBitmap(w, h, pf::Y8());
  std::vector<uint8_t> curve;
  // Left empty when no curve is applied.
  if (applyCurve) curve = OutputCurve(fCurve);
  auto keepGoing = [&abort] { return KeepGoing(abort); };
  try {
    Resample(*full, *small, filter->Kernel, {}, 1.0 / r, 2.0, keepGoing);
    Resample(*small, *blurred, filter->Kernel, curve, r, 2.0, keepGoing);
  } catch (const EResampleError &) {
    return full; // too small to blur: the sharp shape stands in
  }
  return blurred;
}

// The curve is reset on every call, so a spread index from an earlier call does not carry over. It
// is applied only when the index is non-zero and a curve other than index 0 actually loaded. Each
// blurred coverage value c then scales the colour's alpha: with alpha 128, c = 64 gives 64 × 128 /
// 255 = 32, while 0 and 255 map straight to 0 and alpha. Each pixel is written as one 32-bit
// value, with blue in the low byte and alpha in the top one.
std::unique_ptr<TDirectBitmap> TShadowProducer::Make(const TBitmap &source) {
  KEL_ASSERT(source.BytesPerPixel() == 4);
  // An index outside the table keeps the linear curve.
  fDrop.Curve().Reset();
  fDrop.Curve().SetIndex(SpreadIndex);
  auto blurred = fDrop.Blur(source, Radius, SpreadIndex != 0 && fDrop.Curve().Index() != 0, Abort);
  const int32_t w = blurred->Width(), h = blurred->Height();
  auto out = std::make_unique<TDirectBitmap>(w, h, pf::A8R8G8B8());
  const uint32_t alpha = Color[3];
  const uint32_t rgb = Color[0] | (Color[1] << 8) | (uint32_t{Color[2]} << 16);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *in = blurred->ScanLine(y);
    uint8_t *o = out->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = in[x];
      const uint32_t a = c == 0 ? 0 : c == 255 ? alpha : c * alpha / 255;
      const uint32_t p = rgb | (a << 24);
      std::memcpy(o + 4 * x, &p, 4);
    }
    // A stop leaves the remaining rows unwritten.
    if (!KeepGoing(Abort)) break;
  }
  return out;
}

// ---- Generator ----

TRef<TImage> TShadowGenerator::ProduceNamed(UStringView name, const TPictureLookup &store) {
  TShadowParams p;
  // A name without the prefix gives nullptr.
  if (!ParseShadowName(name, p)) return nullptr;
  TRef<TImage> image = Produce(p, store);
  return image;
}

// Negative margins count as 0. The padded canvas is shrunk by ReduceShadowSize and filled with
// black at BorderAlpha, and the margins are divided by the factor A. Example: a 1000 × 800 area
// with 50-pixel margins pads to 1100 × 900, which halves to 550 × 450 with A = 2 and scaled
// margins of 25.
TRef<TImage> TShadowGenerator::Produce(const TShadowParams &params, const TPictureLookup &store) {
  const int64_t aw = params.SourceRect.Width(), ah = params.SourceRect.Height();
  const int64_t mx = std::max(0, params.Margin.X), my = std::max(0, params.Margin.Y);
  if (aw <= 0 || ah <= 0) return nullptr;
  int64_t W = aw + 2 * mx, H = ah + 2 * my;
  int32_t A = 1;
  ReduceShadowSize(W, H, A);
  W = std::max<int64_t>(W, 1);
  H = std::max<int64_t>(H, 1);
  const int32_t cw = static_cast<int32_t>(W), ch = static_cast<int32_t>(H);
  auto canvas = CreateSysBitmap(cw, ch, pf::A8R8G8B8());
  canvas->FillRect({0, 0, cw, ch}, ColorRGBA(0, 0, 0, static_cast<uint8_t>(std::clamp(params.BorderAlpha, 0, 255))));
  const int32_t imx = static_cast<int32_t>(std::nearbyint(double(mx) / A));
  const int32_t imy = static_cast<int32_t>(std::nearbyint(double(my) / A));
  const bool margin = mx > 0 || my > 0;

  // A named source supplies the shape: its alpha inside SourceRect, at the mip level asked for,
  // clamped to 0..kMaxMipLevel. With no lookup, no picture, or a level that is not a system
  // bitmap, the name is logged.
  if (params.SourceName != kNoShadowSource) {
    TRef<TImage> source = store ? store(params.SourceName) : nullptr;
    TBitmap *level = source ? source->GetMipLevel(std::clamp(params.MipLevel, 0, kMaxMipLevel), pf::A8R8G8B8(),
                                                  TBitmapClass::SysBitmap)
                            : nullptr;
    const TSysBitmap *sys = AsSysBitmap(level);
    if (!sys) {
      KelLog("TShadowGenerator: no source picture ", params.SourceName);
      return nullptr;
    }
    const TRect &sr = params.SourceRect;
    // True when the rectangle overlaps the picture at all; otherwise nothing is drawn from it.
    const bool inside = sr.Left < sys->Width() && sr.Top < sys->Height() && sr.Right > 0 && sr.Bottom > 0;
    std::unique_ptr<TSysBitmap> ownTarget;
    TSysBitmap *target = canvas.get();
    // With margins, the cut-out goes into a separate bitmap of the reduced area size, which is
    // copied into the canvas at the scaled margin afterwards. Without margins it is drawn straight
    // onto the canvas.
    if (margin) {
      ownTarget = CreateSysBitmap(std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(double(aw) / A))),
                                  std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(double(ah) / A))),
                                  pf::A8R8G8B8());
      target = ownTarget.get();
    }
    // Without margins the canvas equals the area, so clearing it to 0 replaces the border fill.
    // Any part of the rectangle outside the picture stays transparent.
    if (!margin) target->FillRect({0, 0, cw, ch}, 0);
    if (inside) {
      // The cut-out: the rectangle's part inside the picture, placed where the rectangle says.
      TCropBitmap cut(*sys, sr);
      // Where the rectangle starts left of or above the picture, the cut-out is drawn that many
      // pixels in.
      const int32_t ox = std::max(0, -sr.Left), oy = std::max(0, -sr.Top);
      std::unique_ptr<TSysBitmap> shrunk;
      const TSysBitmap *cur = &cut;
      // A is a power of two, so this halves the cut-out log2(A) times, each pass from the previous
      // result: A = 4 gives two passes, down to a quarter size.
      for (int32_t j = 1; (1 << j) <= A; ++j) {
        auto next = CreateSysBitmap(std::max(1, cut.Width() >> j), std::max(1, cut.Height() >> j), pf::A8R8G8B8());
        HalveBitmap(*cur, *next);
        shrunk = std::move(next);
        cur = shrunk.get();
      }
      // The offset is divided by A to match the shrunk cut-out.
      target->Draw({ox / A, oy / A, ox / A + cur->Width(), oy / A + cur->Height()}, *cur, {0, 0});
    }
    if (margin)
      canvas->Draw({imx, imy, imx + target->Width(), imy + target->Height()}, *target, {0, 0});
  } else if (params.Alpha1 == 255 && params.Alpha2 == 255) {
    // When both alphas are 255, the shape is an opaque rectangle inside the scaled margins, and
    // the margins keep BorderAlpha.
    canvas->FillRect({imx, imy, cw - imx, ch - imy}, 0xFF000000u);
  } else {
    // Every other plain shape: the ramp covers the whole canvas, margins included, replacing the
    // border fill.
    FillPlainShape(*canvas, params.FillKind, params.Alpha1, params.Alpha2, Abort);
  }

  // The blur radius shrinks with the canvas.
  fProducer.Radius = params.ShadowSize / static_cast<float>(A);
  fProducer.Color[0] = params.ShadowColor[0];
  fProducer.Color[1] = params.ShadowColor[1];
  fProducer.Color[2] = params.ShadowColor[2];
  // Opacity in per cent becomes 0..255, truncated: 50 gives 127.5 and so 127; NaN gives 0.
  const float alpha = params.ShadowOpacity * 255.0f / 100.0f;
  fProducer.Color[3] = static_cast<uint8_t>(std::isnan(alpha) ? 0 : std::clamp(std::trunc(alpha), 0.0f, 255.0f));
  fProducer.SpreadIndex = params.ShadowSpreadIndex;
  fProducer.Abort = Abort;
  // The picture is named by ShadowName of these params.
  return WrapBitmapAsImage(fProducer.Make(*canvas), ShadowName(params));
}

// ---- TShadow ----

double TShadowVec::Length() const { return std::sqrt(X * X + Y * Y + Z * Z); }

// Scales the rectangle and margins by k = sqrt(40 000 / padded area), so shapes of the same
// proportions get about the same params. Example: 800 × 200 with no margin has an area of 160 000,
// so k = 0.5 and it becomes 400 × 100. The rectangle must start at the origin. A non-positive or
// NaN area returns the params unchanged.
TShadowParams NormaliseShapeParams(const TShadowParams &params) {
  KEL_ASSERT(params.SourceRect.Left == 0 && params.SourceRect.Top == 0);
  TShadowParams n = params;
  const double w = params.SourceRect.Right, h = params.SourceRect.Bottom;
  const double area = (w + 2.0 * params.Margin.X) * (h + 2.0 * params.Margin.Y);
  if (!(area > 0)) return n;
  const double k = std::sqrt(40000.0 / area);
  auto scale = [k](int32_t v) { return static_cast<int32_t>(std::nearbyint(v * k)); };
  n.SourceRect.Right = scale(params.SourceRect.Right);
  n.SourceRect.Bottom = scale(params.SourceRect.Bottom);
  n.Margin = {scale(params.Margin.X), scale(params.Margin.Y)};
  n.SourceName = kNoShadowSource;
  return n;
}

// The source name is cleared; SameShape ignores it anyway.
TShadow::TShadow(const TShadowParams &params, bool normalised, TRef<TImage> picture)
    : fParams(params), fNormalised(normalised), fPicture(std::move(picture)) {
  fParams.SourceName.clear();
}

bool TShadow::Matches(const TShadowParams &params) const {
  // For a normalised shadow, incoming params are normalised the same way before comparing.
  return fNormalised ? NormaliseShapeParams(params).SameShape(fParams) : params.SameShape(fParams);
}

// Gives an invisible draw when opacity is not positive (NaN included), when there is no picture,
// or when the padded size is empty. For a normalised shadow the given axes span whole edges and
// are divided by the padded size to become per-pixel. The shadow distance is the geometric mean of
// the axis lengths times distance × SizeRef / 100. It is applied along the object's axes for a 3D
// shadow, and along the fixed x and y otherwise.
TShadowDraw TShadow::Place(const TShadowVec &origin, float opacity, float angleDegrees, float distance,
                           const TShadowVec &xAxis, const TShadowVec &yAxis, const TShadowVec &offset) const {
  TShadowDraw d;
  if (!(opacity > 0) || !fPicture) return d;
  // k = 2 to the power of the mip level, clamped to 0..30. Together with the reduction factor A,
  // it sets how far one picture pixel reaches along each axis.
  const double k = std::ldexp(1.0, std::clamp(fParams.MipLevel, 0, 30));
  int64_t W = int64_t{fParams.SourceRect.Width()} + 2 * int64_t{fParams.Margin.X};
  int64_t H = int64_t{fParams.SourceRect.Height()} + 2 * int64_t{fParams.Margin.Y};
  if (W <= 0 || H <= 0) return d;
  TShadowVec X = xAxis, Y = yAxis;
  if (fNormalised) {
    X = X * (1.0 / static_cast<double>(W));
    Y = Y * (1.0 / static_cast<double>(H));
  }
  const double dist = std::sqrt(X.Length() * Y.Length()) * distance * SizeRef / 100.0;
  const double angle = angleDegrees * M_PI / 180.0;
  TShadowVec o = origin;
  if (fParams.Shadow3D)
    o = o + X * (dist * std::cos(angle)) + Y * (dist * std::sin(angle));
  else
    o = o + TShadowVec{dist * std::cos(angle), dist * std::sin(angle), 0};
  int32_t A = 1;
  // Reduced as the generator reduced it, to recover the same factor A.
  ReduceShadowSize(W, H, A);
  const double ak = A * k;
  // The picture is larger than the reduced canvas by the blur margins, so the origin moves back by
  // half the difference, scaled by A × k. Example: a picture 126 wide for W = 100, with A = k = 1,
  // moves 13 pixels back along X.
  o = o - X * ((fPicture->Width() - W) / 2.0 * ak) - Y * ((fPicture->Height() - H) / 2.0 * ak);
  d.Visible = true;
  d.Origin = o;
  d.XAxis = X * ak;
  d.YAxis = Y * ak;
  // The offset is divided by the same A × k that scales the axes.
  d.Offset = offset * (1.0 / ak);
  d.Opacity = opacity;
  return d;
}

std::unique_ptr<TShadow> MakePictureShadow(const TImage *picture, UStringView pictureName,
                                           const TPictureLookup &store, float sizeFactor,
                                           const TShadowParams &params) {
  TShadowParams p = params;
  // The picture casts its own alpha only when it is 32-bit, has a name and is not a sprite;
  // otherwise the shadow is a plain shape of the params' rectangle.
  const bool ownAlpha = picture && picture->PixelFormat() == pf::A8R8G8B8() && !pictureName.empty() && !params.IsSprite;
  p.SourceName = ownAlpha ? UString(pictureName) : UString(kNoShadowSource);
  TShadowParams named = p;
  // Only the looked-up name carries the blur size times sizeFactor. The kept params hold the
  // unscaled size, which is what Matches compares.
  named.ShadowSize = p.ShadowSize * sizeFactor;
  // With no lookup the shadow has no picture, and Place draws nothing.
  TRef<TImage> image = store ? store(ShadowName(named)) : nullptr;
  return std::make_unique<TShadow>(p, false, std::move(image));
}

std::unique_ptr<TShadow> MakeShapeShadow(const TPictureLookup &store, const TShadowParams &params) {
  TShadowParams n = NormaliseShapeParams(params);
  n.SourceName = kNoShadowSource;
  TShadowParams named = n;
  // The looked-up name's blur size is scaled by the side of a square with the normalised
  // rectangle's area, divided by 400, times 1.1: a 200 × 200 rectangle gives 200 / 400 × 1.1 =
  // 0.55 times the size. The kept params hold the unscaled size.
  named.ShadowSize = static_cast<float>(
      n.ShadowSize * std::sqrt(std::max(0.0, double(n.SourceRect.Right) * n.SourceRect.Bottom)) / 400 * 1.1);
  TRef<TImage> image = store ? store(ShadowName(named)) : nullptr;
  return std::make_unique<TShadow>(n, true, std::move(image));
}

} // namespace kel
