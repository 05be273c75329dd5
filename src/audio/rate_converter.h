// TRateConverter: brings PCM of any layout the quadratic interpolator reads (pcm_resample.h)
// to the fixed output format, 16-bit stereo at 44 100 Hz, one block at a time.
//
// Where the rate changes, the media library's resampler does it (a long windowed-sinc
// filter, media_resampler.h), on the two working values of each frame in float:
// - output frame k is the source at time k / 44 100 s from the first frame converted since
//   the last Reset, whatever the blocks were;
// - Convert hands out each output frame once the source reaches Reach() frames past its
//   time; Finish then hands out the rest as if silence followed, so that exactly
//   OwedFrames(FramesIn()) frames have come out in all.
// Where the rate stays (a conversion of layout only), and where the library cannot make a
// resampler, the quadratic interpolator does it as it always did: one frame late, its last
// frame left in its history, Finish adding nothing.
//
// One thread at a time (the converter's or the buffer's refill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/music_types.h"
#include "audio/pcm_resample.h"

namespace kel {

class TMediaResampler;

class TRateConverter {
public:
  explicit TRateConverter(const TWaveFormat &source);
  ~TRateConverter();
  TRateConverter(const TRateConverter &) = delete;
  TRateConverter &operator=(const TRateConverter &) = delete;

  // False for a layout the quadratic interpolator cannot read: such a converter makes nothing.
  bool Valid() const { return fFilter != nullptr || fQuadratic != nullptr; }
  // True when the library's filter converts (the rates differ and the library made one).
  bool Filtered() const { return fFilter != nullptr; }
  const TWaveFormat &Source() const { return fSource; }
  const TWaveFormat &Target() const { return kOutputFormat; }
  // Source frames on either side of an output frame's time that it depends on (0 without
  // the filter).
  uint32_t Reach() const;
  // True when a fresh converter started at a source frame whose time falls on an output
  // frame reproduces, Reach() frames after that start, exactly what a converter that ran
  // from earlier gives (the filter's phases are exact for this rate).
  bool Exact() const;

  // Converts the whole frames among `bytes` (a partial frame is left to the caller) and
  // appends the output frames now complete to `out` as interleaved left, right samples.
  // Returns the frames appended. Nothing after Finish until Reset.
  size_t Convert(const uint8_t *input, size_t bytes, std::vector<int16_t> &out);
  // The source has ended: appends the frames still owed (see above). Returns their count.
  size_t Finish(std::vector<int16_t> &out);
  // Forgets every frame converted (after a seek): the next frame converted is time 0.
  void Reset();

  uint64_t FramesIn() const { return fFramesIn; }
  uint64_t FramesOut() const { return fFramesOut; }
  // Output frames that `frames` source frames make in all: ceil(frames × 44 100 / rate).
  uint64_t OwedFrames(uint64_t frames) const;

private:
  // Appends the float frames of fFloatOut as 16-bit stereo, at most up to `limit` frames
  // out in all.
  void Emit(uint64_t limit, std::vector<int16_t> &out);
  void UseQuadratic();

  TWaveFormat fSource;
  int fChannels = 0; // working channels fed to the filter: 1 for mono sources, else 2
  std::unique_ptr<TMediaResampler> fFilter;
  std::unique_ptr<TPcmResampler> fQuadratic;
  std::vector<float> fFloatIn, fFloatOut;
  uint64_t fFramesIn = 0;
  uint64_t fFramesOut = 0;
  bool fFinished = false;
};

} // namespace kel
