// Drop shadows: the "Shadow: " picture names, the generator that makes a shadow picture
// from a name (a blurred, reshaped and coloured copy of a picture's alpha or of a plain
// shape), and the small per-object TShadow that knows its picture and where it goes.
//
// Shadows are made on the thread that loads slides; the abort hook is asked after each
// row of long work, and a stopped shadow is used unfinished.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/bitmap_store.h"
#include "image/sys_bitmap.h"
#include "vector/text_producer.h"

namespace kel {

inline constexpr char16_t kShadowPrefix[] = u"Shadow: ";
inline constexpr char16_t kNoShadowSource[] = u"N\\A";

struct TShadowParams {
  UString SourceName = kNoShadowSource;
  TRect SourceRect;
  TPoint Margin;
  int32_t BorderAlpha = 255;
  float ShadowSize = 0;
  uint8_t ShadowColor[3] = {0, 0, 0}; // blue, green, red
  float ShadowOpacity = 0;            // per cent
  int32_t ShadowSpreadIndex = 0;
  uint8_t Alpha1 = 255, Alpha2 = 255;
  uint8_t FillKind = 8;
  int32_t MipLevel = 0;
  bool Shadow3D = false;
  bool IsSprite = false;

  // Every field but the source name, Shadow3D and IsSprite, as the names compare them.
  bool SameShape(const TShadowParams &o) const;
};

// "Shadow: " and the fields separated by ":", the source name last.
UString ShadowName(const TShadowParams &params);
// Reads the fields after the prefix; an unreadable field becomes 0, BorderAlpha 255 and
// FillKind 8. False when the name does not begin with the prefix.
bool ParseShadowName(UStringView name, TShadowParams &params);

// Shadows are computed at a reduced size: halved (factor doubled) while the canvas holds
// more than 700 000 pixels, then while a side exceeds 10 000.
void ReduceShadowSize(int64_t &w, int64_t &h, int32_t &factor);

// A spread curve: points and the 256-entry lookup table made from them.
class TCurvesData {
public:
  static constexpr int kCurveCount = 10;
  TCurvesData() { Reset(); }

  // Loads curve 0..9 of the table; other indices leave the curve as it is.
  void SetIndex(int32_t index);
  // Loads a curve from its byte string (name length, name, big-endian point count and
  // points). A string that does not hold a valid curve leaves the identity; false then.
  bool LoadCurve(const std::vector<uint8_t> &bytes);
  void Reset();
  int32_t Lookup(int32_t x) const { return fTable[static_cast<size_t>(std::clamp(x, 0, 255))]; }
  const std::string &Name() const { return fName; }
  int32_t Index() const { return fIndex; }

  // The byte string of curve `index` of the table.
  static std::vector<uint8_t> CurveBytes(int32_t index);

private:
  void Build(const std::vector<std::pair<int32_t, int32_t>> &points);

  std::string fName = "Linear";
  int32_t fIndex = 0;
  std::array<uint8_t, 256> fTable{};
};

// The 4096-entry output curve of the blur's enlargement.
std::vector<uint8_t> OutputCurve(const TCurvesData &curve);

// Fills an "A8R8G8B8" canvas with black in the alpha pattern of a plain shape.
void FillPlainShape(TSysBitmap &canvas, uint8_t fillKind, uint8_t alpha1, uint8_t alpha2,
                    const TAbortHook &abort = {});

// The blur: the source's alpha (or single channel) shrunk by r and enlarged back with a
// cubic B-spline, with a margin of ceil(2.5 r) around it.
class TDropShadow {
public:
  TCurvesData &Curve() { return fCurve; }
  float Radius() const { return fRadius; }
  // "Assertion failure" for a source that is neither 8- nor 32-bit.
  std::unique_ptr<TSysBitmap> Blur(const TBitmap &source, float radiusArgument, bool applyCurve,
                                   const TAbortHook &abort);
  static int32_t MarginFor(float radiusArgument);

private:
  TCurvesData fCurve;
  float fRadius = 1;
};

class TShadowProducer {
public:
  float Radius = 0;
  uint8_t Color[4] = {0, 0, 0, 255}; // blue, green, red, alpha
  int32_t SpreadIndex = 0;
  TAbortHook Abort;

  // The shadow of a 32-bit source ("Assertion failure" otherwise): blurred, reshaped,
  // coloured; larger than the source by the blur margin on every side.
  std::unique_ptr<TDirectBitmap> Make(const TBitmap &source);

private:
  TDropShadow fDrop;
};

// Finds a picture of the image store by name (sources, and "Shadow: " names answered by
// the generator through the slide host). nullptr when there is none.
using TPictureLookup = std::function<TRef<TImage>(UStringView name)>;

class TShadowGenerator {
public:
  TAbortHook Abort;
  // The shadow picture for the params, named after them; nullptr when the params are
  // unusable (an empty area, a source picture that cannot be had).
  TRef<TImage> Produce(const TShadowParams &params, const TPictureLookup &store);
  // For the slide host: answers a "Shadow: " name.
  TRef<TImage> ProduceNamed(UStringView name, const TPictureLookup &store);

private:
  TShadowProducer fProducer;
};

struct TShadowVec {
  double X = 0, Y = 0, Z = 0;
  TShadowVec operator+(const TShadowVec &o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
  TShadowVec operator-(const TShadowVec &o) const { return {X - o.X, Y - o.Y, Z - o.Z}; }
  TShadowVec operator*(double k) const { return {X * k, Y * k, Z * k}; }
  double Length() const;
};

// Where and how the drawer draws a shadow picture.
struct TShadowDraw {
  bool Visible = false;
  TShadowVec Origin, XAxis, YAxis;
  TShadowVec Offset;
  float Opacity = 0;
};

class TShadow {
public:
  TShadow(const TShadowParams &params, bool normalised, TRef<TImage> picture);

  // The shadow can be reused for these params (normalised first for a plain shape).
  bool Matches(const TShadowParams &params) const;
  const TShadowParams &Params() const { return fParams; }
  bool Normalised() const { return fNormalised; }
  const TRef<TImage> &Picture() const { return fPicture; }
  float SizeRef = 0;

  // Placement of the picture: origin, opacity, angle in degrees, distance, the object's
  // X and Y axes (whole edges for a normalised shadow, per pixel otherwise) and offset.
  TShadowDraw Place(const TShadowVec &origin, float opacity, float angleDegrees, float distance, const TShadowVec &xAxis,
                    const TShadowVec &yAxis, const TShadowVec &offset) const;

private:
  TShadowParams fParams; // without the source name
  bool fNormalised;
  TRef<TImage> fPicture;
};

// The shape shadow's params scaled to about 200 × 200 pixels.
TShadowParams NormaliseShapeParams(const TShadowParams &params);

// Pictures, texts and buttons: the picture's alpha casts the shadow. `sizeFactor` scales
// the blur size in the name (see the callers).
std::unique_ptr<TShadow> MakePictureShadow(const TImage *picture, UStringView pictureName,
                                           const TPictureLookup &store, float sizeFactor,
                                           const TShadowParams &params);
// Boxes and videos: a plain shape, normalised.
std::unique_ptr<TShadow> MakeShapeShadow(const TPictureLookup &store, const TShadowParams &params);

} // namespace kel
