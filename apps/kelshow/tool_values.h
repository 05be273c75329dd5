// Values the subcommands share: times given on the command line and the header of the WAV
// files they write.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace kel::tool {

// A whole text of milliseconds: a finite number from 0 to `max`.
bool ParseMs(const std::string &text, double &value, double max = std::numeric_limits<double>::max());
// A show time as `render --at` and `info --at` take it: the whole text read by strtod
// (so leading blanks, '+' and negative times pass), finite.
bool ParseShowTime(const std::string &text, double &value);

// The 44-byte header of a 16-bit stereo 44 100 Hz PCM WAV holding `dataBytes` bytes
// (sizes held to what the format can say).
std::string StereoWavHeader(uint64_t dataBytes);

} // namespace kel::tool
