// Reads an exported file back through libavformat and libavcodec, as a player would: its
// streams, duration and rate, every picture as RGB and the sound as samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

struct TRgb {
  int r = 0, g = 0, b = 0;
};

struct TDecodedMedia {
  std::string Format;                  // the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm")
  std::string VideoCodec, AudioCodec;  // decoder names; empty without the stream
  double Duration = 0;                 // seconds, as the container states it
  int RateNum = 0, RateDen = 1;        // the video stream's average frame rate
  int64_t StreamFrames = 0;            // frames the video stream says it has (0: unknown)
  int Width = 0, Height = 0;
  std::vector<std::vector<uint8_t>> Frames; // RGB24 pictures in presentation order
  std::vector<double> FrameTimes;           // seconds
  int AudioRate = 0;
  std::vector<float> Audio; // the left channel, from the sound's time 0
  double AudioStart = 0;    // seconds of Audio[0]

  TRgb Pixel(size_t frame, int x, int y) const {
    const uint8_t *p = &Frames[frame][(static_cast<size_t>(y) * Width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // Seconds of the first sample whose level reaches `level` (of 1.0); below 0 when none.
  double SoundOnset(float level) const;
  // The loudest sample between two times (seconds).
  float Peak(double from, double to) const;
};

// False with the reason in `error` when the file cannot be read.
bool ReadMedia(const std::string &path, TDecodedMedia &out, std::string &error);

} // namespace kel::test
