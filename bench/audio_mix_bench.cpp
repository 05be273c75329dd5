// The sound mixer's cost per output period with 16 sounds playing (the audio callback's
// work), the device's whole cost with 16 sounds (the refills, which resample the buffers
// at other rates, and the mixing), and the show clock against the frames the card has
// played: on the offline device with a timer that drifts, and in real time on SDL's dummy
// driver.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/mixer_device.h"
#include "audio/offline_sound_device.h"
#include "audio/sdl_sound_device.h"
#include "audio/sound_mixer.h"
#include "audio/timer_channel.h"

using namespace kel;

namespace {

// The formats of 16 sounds as a busy show has them: CD-format music, mono comments at
// lower rates, 48 kHz video sound, a 96 kHz recording.
TWaveFormat SoundFormat(int i) {
  if (i % 4 == 1) return MakePcmFormat(1, 22050, 16);
  if (i % 4 == 2) return MakePcmFormat(2, 48000, 16);
  if (i % 8 == 3) return MakePcmFormat(1, 11025, 8);
  if (i % 8 == 7) return MakePcmFormat(2, 96000, 16);
  return kOutputFormat;
}

// 16 rings with the formats of SoundFormat, most with a volume below 1. `outputRate`: all
// at 44 100 Hz, as the player's device hands them to the mixer when it resamples (the
// other rates are what the mixer interpolates itself without the media library).
std::vector<std::unique_ptr<TMixRing>> SixteenRings(TSoundMixer &mixer, bool outputRate) {
  std::vector<std::unique_ptr<TMixRing>> rings;
  for (int i = 0; i < 16; ++i) {
    TWaveFormat f = outputRate ? kOutputFormat : SoundFormat(i);
    const uint32_t capacity = 2 * f.SamplesPerSec;
    auto ring = std::make_unique<TMixRing>(f, capacity);
    for (uint32_t frame = 0; frame < capacity; ++frame)
      for (uint32_t b = 0; b < f.BlockAlign; ++b)
        ring->FramePointer(frame)[b] = static_cast<uint8_t>(frame * 7 + b * 13 + i);
    ring->Publish(UINT64_MAX / 2); // never runs dry
    ring->SetGain(i % 3 ? 0.5f : 1.0f);
    ring->SetPlaying(true);
    mixer.Add(ring.get());
    rings.push_back(std::move(ring));
  }
  return rings;
}

void BM_MixerPeriod16Sounds(benchmark::State &state) {
  const uint32_t period = static_cast<uint32_t>(state.range(0));
  TSoundMixer mixer([] { return 0.0; });
  auto rings = SixteenRings(mixer, state.range(1) != 0);
  std::vector<int16_t> out(2 * period);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    mixer.Mix(out.data(), period);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Time spent mixing per second of sound, in per cent (goal: at most 10).
  state.counters["percent_of_period"] =
      100.0 * seconds / (static_cast<double>(state.iterations()) * period / 44100.0);
  for (auto &r : rings) mixer.Remove(r.get());
}
BENCHMARK(BM_MixerPeriod16Sounds)->ArgsProduct({{441, 1024, 4096}, {0, 1}})->ArgNames({"period", "output_rate"});

// The device with 16 sounds playing as the player plays them: streaming buffers of the
// formats of SoundFormat on the offline device, their refills writing a pattern (the
// decoders' work left out), the ones at other rates resampled on the way; per output
// period, in per cent of its time (goal: at most 10).
void BM_Device16Sounds(benchmark::State &state) {
  const uint32_t period = static_cast<uint32_t>(state.range(0));
  TOfflineSoundDevice device(period);
  std::vector<std::unique_ptr<TStreamBuffer>> buffers;
  int resampled = 0;
  for (int i = 0; i < 16; ++i) {
    auto buffer = device.CreateBuffer(SoundFormat(i));
    if (!buffer) {
      state.SkipWithError("the device made no buffer");
      return;
    }
    auto fill = [i, frame = uint64_t{0}](TStreamBuffer &b, uint8_t *data, uint32_t bytes) mutable {
      const uint32_t block = b.Format().BlockAlign;
      for (uint32_t at = 0; at + block <= bytes; at += block, ++frame)
        for (uint32_t k = 0; k < block; ++k) data[at + k] = static_cast<uint8_t>(frame * 7 + k * 13 + i);
    };
    buffer->SetInitialFillHandler(fill);
    buffer->SetStreamHandler(fill);
    buffer->SetVolume(i % 3 ? 0.5f : 1.0f);
    buffer->Start();
    if (auto *b = dynamic_cast<TMixerStreamBuffer *>(buffer.get()); b && b->Resampled()) ++resampled;
    buffers.push_back(std::move(buffer));
  }
  std::vector<int16_t> out(2 * size_t{period});
  device.Step(44100, nullptr); // past the initial fills
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    device.Step(period, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["percent_of_period"] =
      100.0 * seconds / (static_cast<double>(state.iterations()) * period / 44100.0);
  state.counters["resampled_sounds"] = resampled;
}
BENCHMARK(BM_Device16Sounds)->Arg(441)->Arg(1024)->Arg(4096)->MinTime(2.0);

// Offline: the device's timer runs 1 % fast (or slow) against the card; the clock must stay
// within 3 ms of the played frames and never go back.
void BM_ClockAgainstFramesOffline(benchmark::State &state) {
  const double rate = state.range(0) / 1000.0;
  double worst = 0;
  int backwards = 0;
  for (auto _ : state) {
    TOfflineSoundDevice *self = nullptr;
    TOfflineSoundDevice device(441, [&] { return self->Time() * rate; });
    self = &device;
    TMixerTimerChannel clock(device);
    clock.Play();
    device.Step(44100);
    const double t0 = clock.GetTime();
    const uint64_t f0 = clock.FramesPlayed();
    double last = t0;
    for (int i = 0; i < 60000; ++i) { // 10 minutes in 10 ms steps
      device.Step(441);
      const double t = clock.GetTime();
      if (t < last) ++backwards;
      last = t;
      const double played = (clock.FramesPlayed() - f0) * 1000.0 / kOutputRate;
      worst = std::max(worst, std::abs((t - t0) - played));
    }
  }
  state.counters["max_error_ms"] = worst;
  state.counters["backwards"] = backwards;
}
BENCHMARK(BM_ClockAgainstFramesOffline)->Arg(1010)->Arg(990)->Iterations(1)->Unit(benchmark::kMillisecond);

// Real time on SDL's dummy driver, whose callback takes 1024 frames at a time: the clock
// is sampled every millisecond for 5 s against the card's play position (the played frames
// carried through each period) and against the played frames as counted at each callback.
void BM_ClockAgainstFramesSdlDummy(benchmark::State &state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  double worstCursor = 0, worstCounted = 0;
  int backwards = 0;
  for (auto _ : state) {
    TSdlSoundDevice device;
    if (!device.IsAvailable()) {
      state.SkipWithError("SDL's dummy audio driver did not open");
      return;
    }
    TMixerTimerChannel clock(device);
    clock.Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TMixRing probe(kOutputFormat, 1, true); // a second silent ring: the card's position
    device.Mixer().Add(&probe);
    probe.SetPlaying(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double t0 = clock.GetTime();
    const double c0 = device.Mixer().Cursor(probe);
    const uint64_t f0 = probe.Played();
    double last = t0;
    for (int i = 0; i < 5000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double t = clock.GetTime();
      if (t < last) ++backwards;
      last = t;
      const double cursor = (device.Mixer().Cursor(probe) - c0) * 1000.0 / kOutputRate;
      const double counted = (probe.Played() - f0) * 1000.0 / kOutputRate;
      worstCursor = std::max(worstCursor, std::abs((t - t0) - cursor));
      worstCounted = std::max(worstCounted, std::abs((t - t0) - counted));
    }
    device.Mixer().Remove(&probe);
  }
  state.counters["max_error_ms"] = worstCursor;
  state.counters["max_error_vs_callback_count_ms"] = worstCounted;
  state.counters["backwards"] = backwards;
}
BENCHMARK(BM_ClockAgainstFramesSdlDummy)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
