// Composite sounds: a virtual sound file made of pieces of real sound files laid out on a
// time line, each with its own volume envelopes (fades, cross-fades, volume curves), plus
// optional master envelopes over the whole.
//
// A composite travels as its descriptor, used in place of a file name: the 36 characters of
// kCompositeGuid followed by an escaped INI text ("/" written as "//", a line end as "/n").
// Several such blocks may follow each other; they merge into one composite whose blocks play
// one after the other.
//
// INI content: "Main" "Duration" (ms); item sections "0", "1", … with "FileName" (an empty
// name ends the list), "TimeLine", "BeginTime", "Duration" (ms) and "FadeCount"; envelope
// points in sections "Vol_<item>_<k>_<j>" with keys "0" (time, ms from the item's start)
// and "1" (level, 1000 = unchanged); master envelopes under "MainVolume" alike.
//
// Plain data and pure functions: any thread, one thread per object. Reading never fails on
// bad text: an invalid descriptor reads as false; counts are capped by what the text holds,
// times and levels are held to finite ranges, empty envelopes are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music_types.h"
#include "core/utf.h"

namespace kel {

inline constexpr std::u16string_view kCompositeGuid = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// Times and levels read from a descriptor are held to these ranges.
inline constexpr double kCompositeMaxMs = 1e12;
inline constexpr double kCompositeMaxLevel = 100000;
// Envelope counts above this are not read at all.
inline constexpr int32_t kCompositeMaxFadeCount = 1000000;

// Whole frames of the fixed output format before time t (ms): floor(t × 44.1).
int64_t CompositeFrameOf(double ms);

// One raw envelope point.
struct TVolumeItem {
  double Time = 0;  // ms from the piece's start
  double Level = 0; // 0..1000 = 0..1
  bool operator==(const TVolumeItem &) const = default;
};

// One prepared point: where it lies and the gain there, and how the gain moves from the
// point before it.
struct TVolumeItem2 {
  int64_t Frame = 0;  // frames of the fixed format from the piece's start
  double Slope = 0;   // gain change per frame from the previous point
  double Gain = 1;    // level / 1000
  bool Flat = true;
  bool Last = false;
};

// One envelope: its raw points and, once prepared for a piece length, its segments.
class TVolumeParams {
public:
  std::vector<TVolumeItem> Points;
  bool Automatic = false;

  // Adds a point at the piece length holding the last level, sorts by time (of equal
  // times the later one stays) and computes the segments. An envelope without points is
  // unity throughout.
  void Prepare(double lengthMs);
  // The gain at frame q of the piece (q relative to its start). Moves the remembered
  // segment; cheapest when q only grows between calls (Seek resets it for a jump).
  double GainAt(int64_t q);
  void Seek(int64_t q);
  // True when q lies beyond the last point.
  bool EndedAt(int64_t q) const;
  const std::vector<TVolumeItem2> &Segments() const { return fSegments; }

private:
  std::vector<TVolumeItem2> fSegments;
  double fStartGain = 1;
  size_t fIndex = 0;
};

// The envelopes of one piece (or the master envelopes of a composite). With edge fades, an
// automatic envelope fading in over the first 10 ms and out over the last 10 ms is added at
// every preparation.
class TVolumeParamsList {
public:
  static constexpr double kEdgeFadeMs = 10;

  explicit TVolumeParamsList(bool edgeFades = false) : fEdgeFades(edgeFades) {}

  std::vector<TVolumeParams> Envelopes;

  bool EdgeFades() const { return fEdgeFades; }
  void Prepare(double lengthMs);
  void Seek(int64_t q);
  // The combined gain at frame q: the product of the envelopes whose gain is not exactly 1.
  // `unity` is set when all of them are; `ended` when any lies beyond its last point.
  double GainAt(int64_t q, bool &unity, bool &ended);
  // The number of envelopes the descriptor holds (the automatic one excluded).
  size_t UserCount() const;

private:
  bool fEdgeFades;
};

// One piece of the composite.
struct TCompositeItem {
  UString FileName;
  double TimeLine = 0;  // ms on the composite's time line
  double BeginTime = 0; // ms into the file
  double Duration = 0;  // ms
  TVolumeParamsList Envelopes{true};
};

class TCompositeParams {
public:
  double Duration = 0; // ms
  std::vector<TCompositeItem> Items;
  std::unique_ptr<TVolumeParamsList> MainVolume; // master envelopes, or none

  TCompositeParams() = default;
  TCompositeParams(const TCompositeParams &other);
  TCompositeParams &operator=(const TCompositeParams &other);
  TCompositeParams(TCompositeParams &&) = default;
  TCompositeParams &operator=(TCompositeParams &&) = default;

  // Reads a descriptor (one or more blocks); true when it is valid (a duration above 0 and
  // at least one item). What was read stays even when it is not valid.
  bool Read(UStringView descriptor);
  // The descriptor of this composite; empty when it cannot be written (a file name holding
  // a line break, which the text cannot carry).
  UString Write() const;

  TCompositeItem &AddItem(UStringView fileName, double timeLine);
  TVolumeParamsList &MasterEnvelopes();
  // Codec type 9, duration = the total (held to 32 bits), the fixed output format.
  void FillMediaInfo(TMediaInfo &info) const;
};

// The pre-open probe of composites: true for a valid descriptor, whose record it fills.
bool CompositePreOpenProbe(UStringView fileName, TMediaInfo &info);
// The streamless-name test: not empty and starts with the GUID.
bool IsCompositeName(UStringView fileName);

// The descriptor escape: "/" → "//", a line end (CR LF, CR or LF) → "/n".
UString EscapeCompositeText(UStringView text);
// Reverses it; false for "/" followed by anything but "/" or "n" (or by nothing).
bool UnescapeCompositeText(UStringView text, UString &out);

} // namespace kel
