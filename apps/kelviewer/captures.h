// KEL_CAPTURE="MS=FILE.png[;MS=FILE.png…]": the frames on screen at those show times are
// written as PNG (for scripted checks of a playing show); "MS=print" asks for the print
// dialog at that time, as the print action does. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kel {

class TCaptures {
public:
  // Items without "=" are left out; a time that is no number is 0.
  static TCaptures Parse(const std::string &all);
  // KEL_CAPTURE's items; none when it is unset.
  static TCaptures FromEnvironment();

  // A position report of the viewer: asks (through `requestImage`, tag k + 1 for capture k
  // from 0) for the captures whose time has come. `request` is the engine's request counter
  // (-1 without an engine): the first report of an open or a seek may come before its
  // slides are there (a capture then gives nothing); later reports mean the clock moves,
  // so slides show.
  void OnPosition(int32_t position, int32_t request, const std::function<void(int32_t tag)> &requestImage);

  // The capture a picture's tag belongs to; nullptr for a tag of no capture.
  const std::string *TargetOf(int32_t tag) const;
  // A capture's target that asks for the print dialog instead of a picture file.
  static bool IsPrintRequest(const std::string &target);

private:
  std::vector<std::pair<int32_t, std::string>> fItems; // show time in ms, target
  size_t fNext = 0;
  int32_t fReportsOf = -1; // the request whose reports came last
};

} // namespace kel
