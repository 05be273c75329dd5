// Writes the seed corpora of the sound fuzz targets from the decoder tests' fixtures:
//   write_audio_fuzz_seeds <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sound_fixtures.h"

using namespace kel::test;

namespace {

// The folder is created first, so a corpus subfolder that does not exist yet appears on the first
// write.
void Write(const std::filesystem::path &dir, const std::string &name, const TBytes &bytes) {
  std::filesystem::create_directories(dir);
  kel::WriteFileBytes((dir / name).string(), bytes.data(), bytes.size());
}

// a is taken by value, so the caller's bytes stay unchanged and the joined copy is returned.
TBytes Cat(TBytes a, const TBytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

int main(int argc, char **argv) {
  // A wrong argument count prints the usage and exits with 2 before anything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_audio_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // One stereo and one mono test signal, shared by every seed built below.
  const auto stereo = Sine(8000, 2, 800, 440, 9000);
  const auto mono = Sine(8000, 1, 800, 440, 9000);

  // RIFF: each width, ADPCM, extensible, chunks in odd places, MPEG inside.
  const std::filesystem::path riff = root / "audio_riff";
  Write(riff, "pcm16.wav", MakeWav(1, 2, 8000, 16, PcmBytes(stereo, 16)));
  Write(riff, "pcm8.wav", MakeWav(1, 1, 8000, 8, PcmBytes(mono, 8)));
  Write(riff, "pcm24.wav", MakeWav(1, 2, 8000, 24, PcmBytes(stereo, 24)));
  Write(riff, "float.wav", MakeWav(3, 1, 8000, 32, PcmBytes(mono, 32, true)));
  // The ADPCM encodings are made once and reused for the RIFF files, the cut file and the raw
  // ADPCM seeds. The block size given here is passed again wherever the data is wrapped.
  const auto a1 = EncodeMsAdpcm(mono, 1, 256);
  const auto a2 = EncodeMsAdpcm(stereo, 2, 512);
  Write(riff, "adpcm_mono.wav", MakeAdpcmWav(a1, 1, 8000, 256));
  Write(riff, "adpcm_stereo.wav", MakeAdpcmWav(a2, 2, 8000, 512));
  // A LIST chunk comes before fmt, and the LIST and fact chunks have odd lengths, so a reader must
  // skip unknown chunks and their padding to find fmt and data.
  Write(riff, "odd_chunks.wav",
        MakeRiff({{"LIST", TBytes(5, 'x')}, {"fmt ", FmtBody(1, 1, 8000, 16000, 2, 16)}, {"fact", TBytes(3, 0)},
                  {"data", PcmBytes(mono, 16)}}));
  TBytes guid = {24, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  Write(riff, "extensible.wav", MakeRiff({{"fmt ", FmtBody(0xFFFE, 2, 8000, 48000, 6, 24, guid)},
                                          {"data", PcmBytes(stereo, 24)}}));
  TBytes mpegFrames;
  for (int i = 0; i < 6; ++i) {
    mpegFrames = Cat(mpegFrames, MpegHeader(2, 1, 2, 2, false, 3)); // MPEG-2 III 16k 16 kHz mono
    // Each frame is grown by 68 filler bytes of value i, so the six frames differ in content.
    mpegFrames.resize(mpegFrames.size() + 72 - 4, static_cast<uint8_t>(i));
  }
  Write(riff, "mpeg_in_riff.wav", MakeRiff({{"fmt ", FmtBody(85, 1, 16000, 2000, 1, 0, TBytes(12, 0))},
                                            {"data", mpegFrames}}));
  TBytes cut = MakeAdpcmWav(a2, 2, 8000, 512);
  // Dropping the last 300 bytes leaves an ADPCM file whose final block is incomplete.
  cut.resize(cut.size() - 300);
  Write(riff, "adpcm_cut.wav", cut);

  // MPEG: real frames from the encoders when they are there, synthetic ones always.
  const std::filesystem::path mpeg = root / "audio_mpeg";
  // The MPEG frames sit between an ID3v2 tag and an ID3v1 tag, with two stray bytes before the
  // first frame.
  Write(mpeg, "tagged_frames.mp3", Cat(Cat(Id3v2(20), Cat({0xFF, 0x00}, mpegFrames)), Id3v1()));
  TBytes layer1;
  for (int i = 0; i < 4; ++i) {
    // Four layer-I headers alternate the fifth argument between 0 and 1. Their frames are padded
    // to 32 or 36 bytes with 0x33.
    layer1 = Cat(layer1, MpegHeader(3, 3, 1, 0, i % 2, 0));
    layer1.resize(layer1.size() + (i % 2 ? 36 : 32) - 4, 0x33);
  }
  Write(mpeg, "layer1.mp1", layer1);
  // These seeds are written only where the encoder is available, so the corpus can differ from
  // machine to machine.
  if (HasEncoder("libmp3lame")) {
    Write(mpeg, "cbr.mp3", EncodeMedia("mp3", {{"libmp3lame", 22050, 1, Sine(22050, 1, 4000, 440, 9000), 32000}}));
    TAudioTrack vbr{"libmp3lame", 44100, 2, Sine(44100, 2, 5000, 440, 9000)};
    vbr.Quality = 6;
    Write(mpeg, "vbr.mp3", EncodeMedia("mp3", {vbr}));
  }
  if (HasEncoder("mp2")) Write(mpeg, "layer2.mp2", EncodeMedia("mp2", {{"mp2", 32000, 1, Sine(32000, 1, 4000, 440, 9000), 32000}}));

  // ADPCM: channels, block align (16 bits), the 32 format bytes, the blocks.
  const std::filesystem::path adpcm = root / "audio_adpcm";
  auto seed = [](int channels, int block, const kel::test::TAdpcmEncoded &e) {
    // The block align is stored low byte first, followed by the encoder's Extra bytes and then its
    // Data.
    TBytes b = {static_cast<uint8_t>(channels), 0, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
    b = Cat(b, e.Extra);
    return Cat(b, e.Data);
  };
  Write(adpcm, "mono.bin", seed(1, 256, a1));
  Write(adpcm, "stereo.bin", seed(2, 512, a2));
  // This is a copy of the stereo seed with one byte changed, so the valid seed is still written
  // unchanged.
  TBytes bad = seed(2, 512, a2);
  bad[36] = 9; // a predictor index beyond the table
  Write(adpcm, "bad_predictor.bin", bad);
  return 0;
}
