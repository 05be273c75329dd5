// TMediaResampler: FFmpeg's resampler (libswresample) for interleaved float PCM of one or
// two channels, fed block by block. Made by TMediaLibrary::CreateResampler.
//
// It uses the library's own windowed-sinc filter, long and with a Kaiser window, and exact
// rational phases wherever the two rates allow (every usual rate: the reduced output rate
// is at most 1024), with interpolated phases elsewhere. What callers may count on:
// - time alignment: output frame k is the input at time k / out rate from the first input
//   frame;
// - the output does not depend on how the input is cut into blocks, and a frame comes out
//   as soon as the input reaches Reach() frames past its time;
// - with exact phases (Exact()), a fresh resampler started at an input frame whose time
//   falls on an output frame gives the same output, bit for bit, as one that ran from
//   earlier, once its output is Reach() input frames past that start.
// The library's soxr back end reaches the same figures but holds back thousands of frames
// and does not restart bit for bit, so it is not used.
//
// One thread at a time (any thread); instances share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace kel {

class TMediaResampler {
public:
  ~TMediaResampler();
  TMediaResampler(const TMediaResampler &) = delete;
  TMediaResampler &operator=(const TMediaResampler &) = delete;

  // Converts `frames` frames of `input` (Channels() floats each, full scale ±1) and appends
  // to `out` every output frame they complete. False (nothing appended) when the library
  // fails, which leaves the resampler unusable.
  bool Convert(const float *input, int frames, std::vector<float> &out);
  // Forgets every frame taken: the next input frame is time 0 again. False when the library
  // fails (the resampler is then unusable).
  bool Reset();

  int InRate() const { return fInRate; }
  int OutRate() const { return fOutRate; }
  int Channels() const { return fChannels; }
  // Input frames on either side of an output frame's time that the frame depends on (an
  // upper bound of the filter's half length).
  int Reach() const { return fReach; }
  bool Exact() const { return fExact; }

private:
  friend class TMediaLibrary;
  TMediaResampler(int inRate, int outRate, int channels);
  bool Init();

  SwrContext *fSwr = nullptr;
  int fInRate, fOutRate, fChannels;
  int fReach = 0;
  bool fExact = false;
};

} // namespace kel
