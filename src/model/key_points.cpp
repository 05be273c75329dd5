/*
 * Evaluates an object's key frames at a show time. Each key frame's absolute time is its origin's
 * time from the owner plus its offset, and the list keeps the frames sorted by that time with
 * parallel time arrays. SetTime blends the two frames around t. Angles, scales and positions may
 * instead follow one of three lazily made speed stores, which shape the motion with TSmoother's
 * accelerate, hold and decelerate ramp. These stores round-trip through a semicolon text form.
 */
#include "model/key_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "text/ini_file.h"

namespace kel {

namespace {

// Values match when both round to the same multiple of 1/10000. So 0.00006 and 0.00014 match (both
// 1), while 0.00004 and 0.00006 do not (0 against 1).
bool Near(float a, float b) { return std::lrint(a * 10000.0f) == std::lrint(b * 10000.0f); }

float Lerp(float p, float q, float u) { return p + (q - p) * u; }

long double Clamp01(long double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

bool TKeyValues::SameAs(const TKeyValues &o) const {
  return Near(Opacity, o.Opacity) && Near(Angle, o.Angle) && Near(ScaleX, o.ScaleX) && Near(ScaleY, o.ScaleY) &&
         Near(PositionX, o.PositionX) && Near(PositionY, o.PositionY) && Near(ZPos, o.ZPos) &&
         Near(CenterX, o.CenterX) && Near(CenterY, o.CenterY) && Near(AngleX, o.AngleX) && Near(AngleY, o.AngleY) &&
         Near(Blur, o.Blur) && NoColorisation == o.NoColorisation && Near(ColorisationAmount, o.ColorisationAmount) &&
         ColorisationColor == o.ColorisationColor;
}

// ---------------------------------------------------------------------------------------
// Key frames

void TKeyPoint::SetTimeOffset(double offset) {
  fTimeOffset = offset;
  if (fOwner) fOwner->Sort();
}

void TKeyPoint::SetOrigin(TTimeOrigin origin) {
  fOrigin = origin;
  if (fOwner) fOwner->Sort();
}

void TKeyPoint::SetValues(const TKeyValues &values) {
  TKeyValues v = values;
  // The changed flag is only ever set here, so it stays set until ClearChanged even when later
  // values match again.
  v.ScaleX = std::max(v.ScaleX, kMinScale);
  v.ScaleY = std::max(v.ScaleY, kMinScale);
  if (!v.SameAs(fValues)) fChanged = true;
  fValues = v;
}

int32_t TKeyPoint::IntTime() const {
  // Clamped first so the conversion cannot overflow; 1499.5 and 1500.4 both give 1500.
  double t = std::clamp(fTime, -2147483647.0, 2147483647.0);
  return static_cast<int32_t>(std::lrint(t));
}

TTimeOrigin ParseOrigin(UStringView text) {
  static const char16_t *kNames[] = {u"slidebegin", u"preveffectend", u"nexteffectbegin", u"slideend"};
  UString lower = LowerCase(text);
  for (int i = 0; i < 4; ++i)
    if (lower == kNames[i]) return static_cast<TTimeOrigin>(i);
  return TTimeOrigin::SlideBegin;
}

// ---------------------------------------------------------------------------------------
// Speed curves

void TSpeedStorage::AddKey(int32_t id) { Keys.insert(std::upper_bound(Keys.begin(), Keys.end(), id), id); }

namespace {

void AppendReal(std::string &out, long double v) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v));
  out.append(buffer, r.ptr);
  out += ';';
}

} // namespace

std::string TSpeedStorage::Serialize() const {
  // Keys {0, 1000}, one interval 0 to 1 with accel 0.25 and decel 0.75, and the default defaults
  // give "2;0;1000;1;0;1;0.25;0.75;0;1;".
  std::string out = std::to_string(Keys.size()) + ";";
  for (int32_t k : Keys) out += std::to_string(k) + ";";
  out += std::to_string(Intervals.size()) + ";";
  for (const auto &iv : Intervals) {
    out += std::to_string(iv.FromIndex) + ";" + std::to_string(iv.ToIndex) + ";";
    AppendReal(out, iv.AccelEnd);
    AppendReal(out, iv.DecelStart);
  }
  AppendReal(out, DefaultAccelEnd);
  AppendReal(out, DefaultDecelStart);
  return out;
}

bool TSpeedStorage::Parse(std::string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t semi = text.find(';', start);
    if (semi == std::string_view::npos) break; // an item without its ";"
    std::u16string item;
    for (char c : text.substr(start, semi - start)) item += static_cast<unsigned char>(c);
    items.push_back(std::move(item));
    start = semi + 1;
  }
  auto fail = [this] {
    // A failed parse leaves the single key 0 and no intervals; the two defaults keep their old
    // values.
    Keys.assign(1, 0);
    Intervals.clear();
    return false;
  };
  if (start != text.size() || items.empty()) return fail();
  size_t next = 0;
  auto integer = [&](int32_t &v) { return next < items.size() && iniparse::ParseInteger(items[next++], v); };
  auto real = [&](long double &v) {
    double d;
    if (next >= items.size() || !iniparse::ParseFloat(items[next++], d)) return false;
    v = d;
    return true;
  };
  int32_t n, m;
  if (!integer(n) || n < 0 || n > 10000) return fail();
  std::vector<int32_t> keys(n);
  for (auto &k : keys)
    if (!integer(k)) return fail();
  if (!integer(m) || m < 0 || m > 10000) return fail();
  std::vector<TInterval> intervals;
  for (int32_t i = 0; i < m; ++i) {
    TInterval iv;
    if (!integer(iv.FromIndex) || !integer(iv.ToIndex) || !real(iv.AccelEnd) || !real(iv.DecelStart)) return fail();
    // Fractions of the interval: kept within 0..1, and a ramp that would decelerate before
    // it accelerates meets in the middle instead of dividing by zero.
    iv.AccelEnd = Clamp01(iv.AccelEnd);
    iv.DecelStart = Clamp01(iv.DecelStart);
    // For example, accel 0.7 and decel 0.3 both become 0.5, a ramp with no hold.
    if (iv.AccelEnd > iv.DecelStart) iv.AccelEnd = iv.DecelStart = (iv.AccelEnd + iv.DecelStart) / 2;
    // A self-interval is dropped only when there are two or more keys. Indices are checked later,
    // against the key frame count, by ActiveInterval.
    if (iv.FromIndex == iv.ToIndex && keys.size() > 1) continue;
    intervals.push_back(iv);
  }
  long double defAccel = 0, defDecel = 1;
  // Exactly zero or two items may follow the intervals; with none, the defaults become 0 and 1.
  size_t left = items.size() - next;
  if (left == 2) {
    if (!real(defAccel) || !real(defDecel)) return fail();
  } else if (left != 0) {
    return fail();
  }
  Keys = std::move(keys);
  Intervals = std::move(intervals);
  DefaultAccelEnd = defAccel;
  DefaultDecelStart = defDecel;
  return true;
}

float TSmoother::Ramp(float b, float a, long double accelEnd, long double decelStart, int32_t D, float x) {
  float Df = static_cast<float>(D);
  // The speed rises linearly to 2m over e ms, holds for d ms and falls to 0 over c ms, covering
  // m(e + 2d + c) = a - b. With b 0, a 100, D 1000, accel 0.25 and decel 0.75, this gives e 250, d
  // 500, c 250 and m = 100/1500. The value is then 16.7 at x 250, 83.3 at 750 and 100 at 1000.
  float e = static_cast<float>(accelEnd) * Df;
  float d = static_cast<float>(decelStart - accelEnd) * Df;
  float c = static_cast<float>(1 - decelStart) * Df;
  float T1 = e, T2 = e + d, T3 = e + d + c;
  float denominator = e + 2 * d + c;
  // With no duration or a zero denominator m is 0, so the value stays b until x reaches T3 and
  // then becomes a.
  float m = T3 <= 0 || denominator <= 0 ? 0.0f : (a - b) / denominator;
  if (x <= 0) return b;
  if (x < T1) {
    float r = x / e;
    return b + m * e * r * r;
  }
  if (x <= T2) return b + m * e + 2 * m * (x - T1);
  // Tested before the decelerating branch, so c = 0 never divides: there T2 equals T3 and every x
  // past T2 returns here.
  if (x >= T3) return a;
  float r = 1 - (x - T2) / c;
  return b + m * e + 2 * m * d + m * c * (1 - r * r);
}

// ---------------------------------------------------------------------------------------
// The list

TKeyPoint *TKeyPointList::AddKeyPoint(TTimeOrigin origin, double offset) {
  auto point = std::make_unique<TKeyPoint>();
  TKeyPoint *p = point.get();
  p->fOwner = this;
  // The identity grows with each added key frame, so among frames at equal times the older one
  // sorts first.
  p->fIdentity = fNextIdentity++;
  p->fOrigin = origin;
  p->fTimeOffset = offset;
  fPoints.push_back(std::move(point));
  Sort();
  // Only stores that exist already get the new key; a store made later takes every key frame's
  // time in Store.
  for (auto *store : {fPanSpeed.get(), fZoomSpeed.get(), fRotateSpeed.get()})
    if (store) store->AddKey(p->IntTime());
  return p;
}

void TKeyPointList::CopyCurrentTo(TKeyPoint &point) const { point.SetValues(fCurrent); }

void TKeyPointList::RefreshTimes() {
  double origins[4];
  for (int i = 0; i < 4; ++i) origins[i] = OriginTime(static_cast<TTimeOrigin>(i));
  if (fTimesValid && std::equal(origins, origins + 4, fOrigins)) return;
  std::copy(origins, origins + 4, fOrigins);
  fTimes.resize(fPoints.size());
  fIntTimes.resize(fPoints.size());
  for (size_t i = 0; i < fPoints.size(); ++i) {
    TKeyPoint &p = *fPoints[i];
    p.fTime = origins[static_cast<int>(p.fOrigin) & 3] + p.fTimeOffset;
    fTimes[i] = p.fTime;
    fIntTimes[i] = p.IntTime();
  }
  fTimesValid = true;
}

void TKeyPointList::Sort() {
  fTimesValid = false;
  RefreshTimes();
  std::stable_sort(fPoints.begin(), fPoints.end(), [](const auto &a, const auto &b) {
    return a->fTime < b->fTime || (a->fTime == b->fTime && a->fIdentity < b->fIdentity);
  });
  // RefreshTimes filled the arrays in the old order, so they are refilled to stay parallel to
  // fPoints.
  for (size_t i = 0; i < fPoints.size(); ++i) {
    fTimes[i] = fPoints[i]->fTime;
    fIntTimes[i] = fPoints[i]->IntTime();
  }
}

TSpeedStorage &TKeyPointList::Store(std::unique_ptr<TSpeedStorage> &store) {
  if (!store) {
    store = std::make_unique<TSpeedStorage>();
    RefreshTimes();
    for (auto &p : fPoints) store->Keys.push_back(p->IntTime());
  }
  return *store;
}

void TKeyPointList::SetScale(float scaleY, float scaleX) {
  // Written straight into the current values, with no kMinScale clamp and no changed flag; the
  // next SetTime with key frames overwrites them.
  fCurrent.ScaleY = scaleY;
  fCurrent.ScaleX = scaleX;
}

const TInterval *TKeyPointList::ActiveInterval(const TSpeedStorage *store, double t) const {
  if (!store) return nullptr;
  int32_t count = static_cast<int32_t>(fPoints.size());
  for (const auto &iv : store->Intervals) {
    if (iv.FromIndex < 0 || iv.FromIndex >= count || iv.ToIndex < 0 || iv.ToIndex >= count) continue;
    double from = fTimes[iv.FromIndex], to = fTimes[iv.ToIndex];
    // The scan stops at the first valid interval that starts after t, so no later interval is
    // looked at.
    if (t < from) return nullptr;
    if (t <= to) {
      // A ramp whose fractions both round to 0 percent counts as inactive and is left to plain
      // interpolation: accel 0.004 with decel 0.996 is one such case.
      bool active = std::llrint(static_cast<double>(iv.AccelEnd) * 100) != 0 ||
                    std::llrint(static_cast<double>(1 - iv.DecelStart) * 100) != 0;
      return active ? &iv : nullptr;
    }
  }
  return nullptr;
}

float TKeyPointList::PerspectiveFactor(float u, double t) const {
  for (size_t i = 0; i + 1 < fTimes.size(); ++i) {
    if (fTimes[i] <= t && t <= fTimes[i + 1]) {
      const TKeyPoint &P = *fPoints[i], &Q = *fPoints[i + 1];
      if (Q.fValues.ScaleX == 0) return u;
      float r = P.fValues.ScaleX / Q.fValues.ScaleX;
      // Makes 1/ScaleX change linearly with u. From 100 to 200 (r 0.5), u 0.5 becomes 1/3, giving
      // scale 133.3, whose reciprocal 0.0075 lies halfway between 1/100 and 1/200.
      return u * r / (1 - u * (1 - r));
    }
  }
  return u;
}

double TKeyPointList::PerspectiveTime(const TInterval &iv, double t) const {
  const TKeyPoint &F = *fPoints[iv.FromIndex], &T = *fPoints[iv.ToIndex];
  double D = T.fTime - F.fTime;
  if (T.fValues.ScaleX == 0 || D == 0) return t;
  double r = static_cast<double>(F.fValues.ScaleX) / T.fValues.ScaleX;
  double c = (t - F.fTime) / D;
  // The same warp applied to the time inside the interval before it reaches the ramp; the
  // interval's ends and times outside it are unchanged.
  if (c > 0 && c < 1) return F.fTime + D * c * r / (1 - c * (1 - r));
  return t;
}

float TKeyPointList::RampValue(const TInterval &iv, float TKeyValues::*field, double time) const {
  int32_t from = fIntTimes[iv.FromIndex];
  int32_t D = fIntTimes[iv.ToIndex] - from;
  float x = static_cast<float>(time - from);
  return Ramp(fPoints[iv.FromIndex]->fValues.*field, fPoints[iv.ToIndex]->fValues.*field, iv.AccelEnd, iv.DecelStart,
              D, x);
}

void TKeyPointList::SetTime(double t) {
  fCurrentTime = t;
  RefreshTimes();
  fInsideSlide = fOrigins[0] <= t && t <= fOrigins[3];
  fChanged = false;
  if (fPoints.empty()) return;
  size_t n = fTimes.size();
  size_t i = 0;
  while (i < n && fTimes[i] <= t) ++i;

  TKeyValues v;
  if (i == 0 || i == n) {
    v = fPoints[i == 0 ? 0 : n - 1]->fValues;
    if (v.NoColorisation) v.ColorisationAmount = 0;
  } else {
    const TKeyPoint &A = *fPoints[i - 1], &B = *fPoints[i];
    const TKeyValues &a = A.fValues, &b = B.fValues;
    float ta = static_cast<float>(A.fTime), tb = static_cast<float>(B.fTime);
    // The times are compared in float, so two frames that differ only below float precision give u
    // 0 instead of a division by zero.
    float u = tb - ta > 0 ? (static_cast<float>(t) - ta) / (tb - ta) : 0.0f;
    v.Opacity = Lerp(a.Opacity, b.Opacity, u);
    v.Blur = Lerp(a.Blur, b.Blur, u);
    if (a.NoColorisation && b.NoColorisation) {
      v.NoColorisation = true;
      v.ColorisationAmount = 0;
    } else {
      v.NoColorisation = false;
      // When only one side is colorised, its colour is used at both ends and only the amount fades
      // from 0, so the hue does not drift toward the unused colour.
      v.ColorisationAmount = Lerp(a.NoColorisation ? 0 : a.ColorisationAmount, b.NoColorisation ? 0 : b.ColorisationAmount, u);
      const TBgr &from = a.NoColorisation ? b.ColorisationColor : a.ColorisationColor;
      const TBgr &to = b.NoColorisation ? a.ColorisationColor : b.ColorisationColor;
      auto channel = [u](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::lrint(Lerp(p, q, u))); };
      v.ColorisationColor = {channel(from.b, to.b), channel(from.g, to.g), channel(from.r, to.r)};
    }
    v.CenterX = Lerp(a.CenterX, b.CenterX, u);
    v.CenterY = Lerp(a.CenterY, b.CenterY, u);

    // Angles, scales and positions each follow their speed ramp while one is active, else
    // they are interpolated at `uGroup`; scales and positions take the perspective
    // correction, angles do not.
    auto follow = [&](const TSpeedStorage *speeds, bool perspective, float uGroup,
                      std::initializer_list<float TKeyValues::*> fields) {
      if (const TInterval *iv = ActiveInterval(speeds, t)) {
        const double tc = perspective && PerspectiveCorrection ? PerspectiveTime(*iv, t) : t;
        for (float TKeyValues::*f : fields) v.*f = RampValue(*iv, f, tc);
      } else {
        for (float TKeyValues::*f : fields) v.*f = Lerp(a.*f, b.*f, uGroup);
      }
    };
    follow(fRotateSpeed.get(), false, u, {&TKeyValues::Angle, &TKeyValues::AngleX, &TKeyValues::AngleY});
    float uc = PerspectiveCorrection ? PerspectiveFactor(u, t) : u;
    follow(fZoomSpeed.get(), true, uc, {&TKeyValues::ScaleX, &TKeyValues::ScaleY});
    follow(fPanSpeed.get(), true, uc, {&TKeyValues::PositionX, &TKeyValues::PositionY, &TKeyValues::ZPos});
  }
  // Changed compares against the previous evaluation, so moves below the 1/10000 tolerance do not
  // count.
  fChanged = !v.SameAs(fCurrent);
  fCurrent = v;
}

} // namespace kel
