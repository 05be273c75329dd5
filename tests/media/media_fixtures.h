// Media files made by the tests: audio signals encoded with FFmpeg's encoders and muxers
// into memory (WAV, MP3, MP2, Ogg Vorbis, FLAC, Matroska with several streams, …).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

using TBytes = std::vector<uint8_t>;

// Interleaved 16-bit frames: a sine of `hz` (a different phase per channel) at `amplitude`.
std::vector<int16_t> Sine(int rate, int channels, int frames, double hz, int amplitude);

// True when this FFmpeg build has the encoder (e.g. "libmp3lame", "libvorbis").
bool HasEncoder(const char *name);

struct TAudioTrack {
  std::string Codec;            // encoder name
  int Rate = 44100;
  int Channels = 2;
  std::vector<int16_t> Samples; // interleaved
  int64_t BitRate = 128000;
  int Quality = -1; // ≥ 0: variable bit rate at this encoder quality instead of BitRate
};

// Muxes the tracks (each encoded by its codec) into a file of `muxer` ("wav", "mp3",
// "ogg", "matroska", "flac", "mp4", …) held in memory. Empty when anything fails.
TBytes EncodeMedia(const std::string &muxer, const std::vector<TAudioTrack> &tracks);

// Decodes every sample of the first audio stream with FFmpeg directly (16-bit interleaved,
// the file's own rate and channels): the reference our wrapper is checked against.
std::vector<int16_t> ReferenceDecode(const TBytes &file, int *rate = nullptr, int *channels = nullptr);

// ---- video: clips whose every picture shows its own frame number ----

struct TVideoTrack {
  std::string Codec = "mpeg4"; // encoder
  int Width = 160, Height = 96;
  int RateNum = 25, RateDen = 1;
  int Frames = 50;
  std::string PixelFormat;  // the encoder's first format when empty ("yuv420p", "rgba", …)
  int Gop = 12;             // pictures between key frames
  int MaxBFrames = -1;      // the encoder's default when −1
  int Quality = 2;          // fixed quantiser where the encoder has one
  bool Interlaced = false, TopFieldFirst = true;
  std::string Comment;      // the file's comment tag
  std::string Tag;          // the container's four characters for the codec (e.g. "XVID")
  // A moving texture with noise instead of the number stripes (for benchmarks: pictures an
  // encoder cannot make trivially small).
  bool Busy = false;
  std::vector<std::pair<std::string, std::string>> Options; // encoder options
};

// The frame number is drawn as kNumberBits vertical stripes across the picture (bit 0 at
// the left; dark 40 or light 215 in luminance), U 90 and V 170 everywhere.
inline constexpr int kNumberBits = 10;
inline constexpr int kStripeDark = 40, kStripeLight = 215, kPatternU = 90, kPatternV = 170;
void DrawFrameNumber(uint8_t *y, int pitch, int width, int height, int index);
// The number the luminance shows (each stripe judged by the mean of its middle); −1 when a
// stripe is neither dark nor light.
int ReadFrameNumber(const uint8_t *y, int pitch, int width, int height);

// Encodes the clip into a file of `muxer` ("mp4", "matroska", "avi", "mpegts", "mov", …)
// held in memory. Empty when the encoder or muxer is missing or anything fails.
TBytes EncodeVideo(const std::string &muxer, const TVideoTrack &track);

} // namespace kel::test
