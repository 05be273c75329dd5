// Sound decoders: decode speed of MP3, Ogg Vorbis, MS ADPCM and PCM files through the
// player's converters, against `mpg123 -t` (MP3) and `ffmpeg -f null` (the others) on the
// same files in the same run; and probing a 100 MB junk file.
//
// The counter "xRealtime" is seconds of sound decoded per second. The files (three minutes
// of stereo 44.1 kHz) are made here with FFmpeg's encoders and removed at exit. Without
// the tools (scripts/setup.sh --bench) their rows are skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/decoder_factory.h"
#include "audio/media_info_extractor.h"
#include "audio/wav_converter.h"
#include "core/stream.h"
#include "media_fixtures.h"

extern char **environ;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;

std::string TempPath(const std::string &name) {
  return "/tmp/kel_decoder_bench_" + std::to_string(::getpid()) + "_" + name;
}

// Three voices gliding over a little noise: closer to music than a pure tone.
std::vector<int16_t> MusicLike() {
  std::vector<int16_t> s(static_cast<size_t>(kRate) * kSeconds * 2);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 300);
  double p[3] = {0, 0, 0};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f[3] = {220 + 110 * std::sin(t * 0.5), 330 + 50 * std::sin(t * 1.3), 1320 + 400 * std::sin(t * 0.2)};
    double v = 0;
    for (int k = 0; k < 3; ++k) {
      p[k] += 2 * M_PI * f[k] / kRate;
      v += std::sin(p[k]) * (k == 2 ? 1500 : 5000);
    }
    s[2 * i] = static_cast<int16_t>(std::lrint(v + noise(rng)));
    s[2 * i + 1] = static_cast<int16_t>(std::lrint(v * 0.8 + noise(rng)));
  }
  return s;
}

struct TFile {
  std::string Path;
  std::string Name; // what the player would call it (the extension picks the probe)
};

struct Fixtures {
  TFile mp3{TempPath("music.mp3"), "music.mp3"};
  TFile ogg{TempPath("music.ogg"), "music.ogg"};
  TFile adpcm{TempPath("adpcm.wav"), "adpcm.wav"};
  TFile pcm{TempPath("pcm.wav"), "pcm.wav"};
  std::string junk = TempPath("junk.bin");
  Fixtures() {
    using kel::test::TAudioTrack;
    const auto music = MusicLike();
    auto write = [](const TFile &f, const kel::test::TBytes &bytes) {
      if (bytes.empty() || !kel::WriteFileBytes(f.Path, bytes.data(), bytes.size()))
        std::fprintf(stderr, "cannot make %s\n", f.Path.c_str());
    };
    write(mp3, kel::test::EncodeMedia("mp3", {{"libmp3lame", kRate, 2, music, 192000}}));
    TAudioTrack vorbis{"libvorbis", kRate, 2, music};
    vorbis.Quality = 5;
    write(ogg, kel::test::EncodeMedia("ogg", {vorbis}));
    write(adpcm, kel::test::EncodeMedia("wav", {{"adpcm_ms", kRate, 2, music}}));
    write(pcm, kel::test::EncodeMedia("wav", {{"pcm_s16le", kRate, 2, music}}));
    std::vector<uint8_t> piece(1 << 20);
    std::mt19937 rng(2);
    FILE *f = std::fopen(junk.c_str(), "wb");
    for (int i = 0; i < 100; ++i) {
      for (auto &b : piece) b = static_cast<uint8_t>(rng());
      std::fwrite(piece.data(), 1, piece.size(), f);
    }
    std::fclose(f);
  }
  ~Fixtures() {
    for (const TFile *f : {&mp3, &ogg, &adpcm, &pcm}) std::remove(f->Path.c_str());
    std::remove(junk.c_str());
  }
};

Fixtures &Files() {
  static Fixtures f;
  return f;
}

// Decodes the whole file as a playback instance does: probe, converter, Render in the
// refill's half-second pieces. Returns the seconds of sound.
double DecodeOurs(const TFile &file) {
  kel::TFileStream stream(file.Path, kel::TFileMode::Read);
  kel::TMediaInfo info;
  const kel::UString name = kel::FromUtf8(file.Name);
  if (!kel::TMediaInfoExtractor::Extract(&stream, name, info)) return 0;
  auto converter = kel::CreateDecoder(&stream, name, info);
  if (!converter || !converter->Open(info)) return 0;
  const kel::TWaveFormat out = converter->OutputFormat();
  const uint32_t piece = out.AvgBytesPerSec / 2 / out.BlockAlign * out.BlockAlign;
  uint64_t bytes = 0;
  while (converter->Render(piece)) {
    bytes += piece;
    converter->Output().Consume(piece);
  }
  return static_cast<double>(bytes) / out.AvgBytesPerSec;
}

// Runs a program with its output discarded; false when it cannot be run or fails.
bool Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ToolFor(const TFile &file) {
  if (file.Name == "music.mp3") return {"mpg123", "-q", "-t", file.Path};
  return {"ffmpeg", "-v", "quiet", "-nostdin", "-i", file.Path, "-f", "null", "-"};
}

const TFile &Pick(int which) {
  Fixtures &f = Files();
  const TFile *files[] = {&f.mp3, &f.ogg, &f.adpcm, &f.pcm};
  return *files[which];
}

const char *kKinds[] = {"mp3", "ogg", "adpcm", "pcm"};

void BM_DecodeOurs(benchmark::State &state) {
  const TFile &file = Pick(static_cast<int>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) seconds += DecodeOurs(file);
  if (seconds == 0) state.SkipWithError("the file did not decode");
  state.SetLabel(kKinds[state.range(0)]);
  state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodeTool(benchmark::State &state) {
  const TFile &file = Pick(static_cast<int>(state.range(0)));
  const auto tool = ToolFor(file);
  double seconds = 0;
  for (auto _ : state) {
    if (!Run(tool)) {
      state.SkipWithError(("cannot run " + tool[0] + " (scripts/setup.sh --bench)").c_str());
      break;
    }
    seconds += kSeconds;
  }
  state.SetLabel(std::string(kKinds[state.range(0)]) + " " + tool[0]);
  state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTool)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 100 MB file of random bytes, named as each probe would see it: it must be refused fast.
void BM_ProbeJunk(benchmark::State &state) {
  static const char *kNames[] = {"junk.mp3", "junk.wav", "junk.ogg", "junk.wma"};
  const kel::UString name = kel::FromUtf8(kNames[state.range(0)]);
  for (auto _ : state) {
    kel::TFileStreamEx stream(Files().junk, kel::TFileMode::Read);
    kel::TMediaInfo info;
    if (kel::TMediaInfoExtractor::Extract(&stream, name, info)) state.SkipWithError("junk was taken for a sound");
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ProbeJunk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
