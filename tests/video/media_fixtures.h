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

} // namespace kel::test
