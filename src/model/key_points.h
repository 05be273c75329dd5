// Key frames and motion curves: the values an object has at given times, the three speed
// curves that shape its motion in between, and the perspective-correct zoom.
//
// Evaluation (TKeyPointList::SetTime) runs for every object of every visible slide at
// every frame: it scans linearly, allocates nothing, and computes in single precision
// where the stored values are single.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/timing.h"

namespace kel {

// A colour in memory order.
struct TBgr {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const TBgr &) const = default;
};

// The animated values of an object.
struct TKeyValues {
  float Opacity = 100;
  float Angle = 0; // radians
  float ScaleX = 100, ScaleY = 100;
  float PositionX = 0, PositionY = 0;
  float ZPos = 0;
  float CenterX = 0, CenterY = 0;
  float AngleX = 0, AngleY = 0; // radians
  float Blur = 0;
  bool NoColorisation = true;
  float ColorisationAmount = 0; // 0..1
  TBgr ColorisationColor;

  // Equal within 1/10000 (the changed-flag tolerance).
  bool SameAs(const TKeyValues &other) const;
};

// Scales never fall below this.
inline constexpr float kMinScale = 0.001f;

class TKeyPointList;

class TKeyPoint {
public:
  TKeyPointList *Owner() const { return fOwner; }
  double TimeOffset() const { return fTimeOffset; }
  TTimeOrigin Origin() const { return fOrigin; }
  // Both re-sort the owner's list.
  void SetTimeOffset(double offset);
  void SetOrigin(TTimeOrigin origin);

  const TKeyValues &Values() const { return fValues; }
  // Marks the key frame changed only when a value moved by more than the tolerance.
  void SetValues(const TKeyValues &values);
  bool Changed() const { return fChanged; }
  void ClearChanged() { fChanged = false; }

  // Copied with the values, not interpreted.
  std::array<uint32_t, 4> Extra{};

  // Absolute time as of the owner's last evaluation or sort.
  double Time() const { return fTime; }
  // Rounded to whole milliseconds.
  int32_t IntTime() const;

private:
  friend class TKeyPointList;
  TKeyPointList *fOwner = nullptr;
  bool fChanged = false;
  double fTimeOffset = 0;
  TTimeOrigin fOrigin = TTimeOrigin::SlideBegin;
  TKeyValues fValues;
  double fTime = 0;
  uint64_t fIdentity = 0; // orders key frames of equal time
};

// One interval of a speed curve: between the key frames at FromIndex and ToIndex (in time
// order) the motion accelerates until AccelEnd, holds until DecelStart and decelerates.
struct TInterval {
  int32_t FromIndex = 0, ToIndex = 0;
  long double AccelEnd = 0, DecelStart = 1;
  bool operator==(const TInterval &) const = default;
};

class TSpeedStorage {
public:
  std::vector<int32_t> Keys; // integer times of the key frames they stand for, sorted
  std::vector<TInterval> Intervals;
  long double DefaultAccelEnd = 0, DefaultDecelStart = 1;

  // The text form: every item followed by ";": n; n key ids; m; m x (from; to; accel;
  // decel); optionally the two defaults. Any error empties the store to the single key 0.
  std::string Serialize() const;
  bool Parse(std::string_view text);
  void AddKey(int32_t id);
};

// The eased ramp: the speed rises linearly to 2m, holds, and falls linearly to 0.
class TSmoother {
public:
  // From b to a over whole-millisecond duration D, at elapsed time x.
  static float Ramp(float b, float a, long double accelEnd, long double decelStart, int32_t D, float x);
};

class TKeyPointList : public TSmoother {
public:
  explicit TKeyPointList(const IOriginTimes *owner = nullptr) : fOwner(owner) {}
  TKeyPointList(const TKeyPointList &) = delete;
  TKeyPointList &operator=(const TKeyPointList &) = delete;

  void SetOwner(const IOriginTimes *owner) { fOwner = owner; }
  double OriginTime(TTimeOrigin origin) const { return fOwner ? fOwner->OriginTime(origin) : 0; }

  // A new key frame (opacity 100, scale 100, no colorisation); its integer time joins every
  // existing speed store.
  TKeyPoint *AddKeyPoint(TTimeOrigin origin, double offset);
  size_t Count() const { return fPoints.size(); }
  TKeyPoint *operator[](size_t i) const { return fPoints[i].get(); }
  void CopyCurrentTo(TKeyPoint &point) const;

  // Evaluates at show time t into the current values; Changed() tells whether they moved.
  void SetTime(double t);
  void SetScale(float scaleY, float scaleX);
  const TKeyValues &Current() const { return fCurrent; }
  TKeyValues &Current() { return fCurrent; }
  double CurrentTime() const { return fCurrentTime; }
  bool InsideSlide() const { return fInsideSlide; }
  bool Changed() const { return fChanged; }

  bool PerspectiveCorrection = false;

  // Created from the current key frames on first use.
  TSpeedStorage &PanSpeed() { return Store(fPanSpeed); }
  TSpeedStorage &ZoomSpeed() { return Store(fZoomSpeed); }
  TSpeedStorage &RotateSpeed() { return Store(fRotateSpeed); }

  // Re-sorts by absolute time (identity breaks ties); the key frames do it themselves.
  void Sort();
  // Recomputes absolute times when the owner's origin times moved.
  void RefreshTimes();

private:
  TSpeedStorage &Store(std::unique_ptr<TSpeedStorage> &store);
  // The active interval of a store covering t, or nullptr.
  const TInterval *ActiveInterval(const TSpeedStorage *store, double t) const;
  float PerspectiveFactor(float u, double t) const;
  double PerspectiveTime(const TInterval &interval, double t) const;
  float RampValue(const TInterval &iv, float TKeyValues::*field, double time) const;

  const IOriginTimes *fOwner;
  std::vector<std::unique_ptr<TKeyPoint>> fPoints;
  // Absolute times in list order, side by side for the per-frame scan, and the origin times
  // they were computed from.
  std::vector<double> fTimes;
  std::vector<int32_t> fIntTimes;
  double fOrigins[4] = {};
  bool fTimesValid = false;
  uint64_t fNextIdentity = 0;
  std::unique_ptr<TSpeedStorage> fPanSpeed, fZoomSpeed, fRotateSpeed;
  TKeyValues fCurrent;
  double fCurrentTime = 0;
  bool fInsideSlide = false;
  bool fChanged = false;
};

// Reads a key frame's origin word ("SlideBegin", … in any case); SlideBegin otherwise.
TTimeOrigin ParseOrigin(UStringView text);

} // namespace kel
