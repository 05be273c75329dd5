// The show's music: its sound track rendered offline (what kelshow mix does) for a show of
// ten minutes, the music player's tick, a jump in the show until sound plays again, and the
// show clock's jitter after the engine's smoothing, on SDL's dummy card.
//
// The show is made here: 60 slides of 10 s; synchronised music of twelve 60 s pieces that
// cross-fade over 3 s with fades and a volume; a 4 s spoken comment (mono, 22 050 Hz) on
// every slide; the sound of a video clip on every fifth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/built_in_services.h"
#include "audio/show_music_player.h"
#include "audio/sound_player.h"
#include "audio/offline_sound_device.h"
#include "audio/sdl_sound_device.h"
#include "audio/show_sound_renderer.h"
#include "core/stream.h"
#include "engine/frame_interpolator.h"
#include "model/kel_source.h"

using namespace kel;

namespace {

std::vector<uint8_t> Wav(uint16_t channels, uint32_t rate, double seconds, double hz) {
  const uint32_t frames = static_cast<uint32_t>(seconds * rate);
  const uint32_t bytes = frames * channels * 2;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * channels * 2, 4), put(channels * 2, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(bytes, 4);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      put(static_cast<uint16_t>(static_cast<int16_t>(9000 * std::sin(6.2831853 * hz * (c + 1) * i / rate))), 2);
  return out;
}

struct TShowFiles {
  std::map<UString, std::vector<uint8_t>> files{
      {u"music.wav", Wav(2, 44100, 60, 220)}, {u"talk.wav", Wav(1, 22050, 4, 330)}, {u"clip.wav", Wav(2, 48000, 6, 440)}};
  TStreamHandlers Handlers() {
    TStreamHandlers h;
    h.Open = [this](void *, UStringView name) -> std::unique_ptr<TStream> {
      auto it = files.find(UString(name));
      if (it == files.end()) return nullptr;
      return std::make_unique<TMemoryViewStream>(it->second.data(), static_cast<int64_t>(it->second.size()));
    };
    h.Close = [](void *, std::unique_ptr<TStream>) {};
    return h;
  }
};

TShowFiles &Files() {
  static TShowFiles files;
  return files;
}

std::unique_ptr<TKelSource> TenMinuteShow() {
  std::string t = "\xEF\xBB\xBF[Main]\nopt_slidescount=60\nopt_repeat=close\nopt_syncmode=1\n";
  for (int i = 1; i <= 60; ++i) t += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 10000) + "\n";
  t += "object m:music\n  object t:tmusictrack\n";
  for (int k = 0; k < 12; ++k)
    t += "    object i:tmusicitem\n      FileName=music.wav\n      Duration=53000\n      Cross=3000\n"
         "      FadeIn=1000\n      FadeOut=1000\n      Volume=80\n    end\n";
  t += "  end\nend\n";
  for (int i = 1; i <= 60; ++i) {
    t += "[Slide" + std::to_string(i) + "]\nobject m:music\n  object c:tsoundcomment\n    FileName=talk.wav\n"
         "    Duration=4000\n    Pause=500\n    FadeOut=300\n  end\nend\n";
    if (i % 5 == 0) t += "object v:video\n  FileName=clip.wav\n  StartKELTime=5000\n  Duration=4000\nend\n";
  }
  auto ini = std::make_unique<TIniFile>();
  TMemoryStream stream(t);
  ini->LoadFromStream(stream);
  return std::make_unique<TKelSource>(nullptr, true, ini.release());
}

// The whole sound track of the ten-minute show, as kelshow mix renders it.
void BM_MixTenMinuteShow(benchmark::State &state) {
  auto model = TenMinuteShow();
  std::vector<int16_t> pcm;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TShowSoundRenderer renderer(*model, Files().Handlers());
    renderer.Start(0, 600000);
    while (true) {
      pcm.clear();
      if (renderer.Render(pcm, 44100) == 0) break;
      benchmark::DoNotOptimize(pcm.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Seconds of sound track per second of work (goal: at least 50).
  state.counters["x_real_time"] = 600.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_MixTenMinuteShow)->Unit(benchmark::kSecond)->Iterations(2);

// The player's tick (its thread's work every 5 ms) through the whole show; the loader's
// work is not part of it (it has a thread of its own).
void BM_PlayerTick(benchmark::State &state) {
  auto model = TenMinuteShow();
  std::vector<double> ticks;
  for (auto _ : state) {
    TShowSoundRenderer renderer(*model, Files().Handlers());
    renderer.Start(0, 600000);
    std::vector<int16_t> pcm;
    while (true) {
      pcm.clear();
      if (renderer.Render(pcm, TShowSoundRenderer::kPeriodFrames) == 0) break;
      ticks.push_back(renderer.Player().LastTickMs());
    }
  }
  std::sort(ticks.begin(), ticks.end());
  double sum = 0;
  for (double t : ticks) sum += t;
  state.counters["tick_mean_ms"] = sum / static_cast<double>(ticks.size());
  state.counters["tick_p99_ms"] = ticks[ticks.size() * 99 / 100];
  state.counters["tick_max_ms"] = ticks.back();
}
BENCHMARK(BM_PlayerTick)->Unit(benchmark::kSecond)->Iterations(1);

struct TLivePlayer {
  std::unique_ptr<TKelSource> model = TenMinuteShow();
  std::unique_ptr<TShowMusicPlayer> player;
  std::mutex lock;
  int plays = 0;
  TLivePlayer() {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TShowMusicPlayer::TOptions options;
    options.Streams = Files().Handlers();
    player = std::make_unique<TShowMusicPlayer>(
        *model, std::make_unique<TDeviceSoundPlayer>(std::make_unique<TSdlSoundDevice>(), BuiltInPlaybackServices()), options);
    player->Journal = [this](const std::string &line) {
      std::lock_guard g(lock);
      if (line.rfind("play ", 0) == 0) ++plays;
    };
    player->Run();
  }
  int Plays() {
    std::lock_guard g(lock);
    return plays;
  }
  template <class F> static bool Wait(F done, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

// From a jump (the engine pauses, sets the time, waits for the music and plays) until a
// sound plays again, at random places of the show (goal: at most 100 ms).
void BM_JumpUntilSoundPlays(benchmark::State &state) {
  TLivePlayer live;
  std::mt19937 random(7);
  std::vector<double> times;
  for (auto _ : state) {
    const double to = 1000.0 * std::uniform_int_distribution<int>(5, 590)(random);
    const int before = live.Plays();
    const auto start = std::chrono::steady_clock::now();
    live.player->SetPlaying(false);
    live.player->SetTime(600000, to);
    TLivePlayer::Wait([&] { return live.player->IsReady(); });
    live.player->SetPlaying(true);
    TLivePlayer::Wait([&] { return live.Plays() > before; });
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // it plays a little
  }
  double sum = 0;
  for (double t : times) sum += t;
  state.counters["jump_mean_ms"] = sum / static_cast<double>(times.size());
  state.counters["jump_max_ms"] = *std::max_element(times.begin(), times.end());
  live.player->Stop();
}
BENCHMARK(BM_JumpUntilSoundPlays)->Unit(benchmark::kMillisecond)->Iterations(20);

// The show time the engine draws with (the music player's time through the engine's
// smoother), sampled every 5 ms for 8 s while the show plays: how far each sample strays
// from the line through its neighbours (goal: at most 1 ms RMS). Samples whose reading was
// interrupted (the machine busy with other work) are left out of the measure.
void BM_ClockJitterAfterSmoothing(benchmark::State &state) {
  TLivePlayer live;
  live.player->SetTime(600000, 0);
  TLivePlayer::Wait([&] { return live.player->IsReady(); });
  live.player->SetPlaying(true);
  double rms = 0, rawRms = 0;
  for (auto _ : state) {
    TFrameInterpolator smoother;
    std::vector<double> wall, shown, raw;
    const auto start = std::chrono::steady_clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    for (int i = 0; i < 1600; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * i));
      const double before = ms();
      const double t = live.player->GetTime();
      const double after = ms();
      const double s = smoother.Smooth(t); // the engine smooths every sample it reads
      // A sample whose reading was interrupted says nothing about the clock: left out.
      if (after - before > 0.1) continue;
      wall.push_back((before + after) / 2);
      raw.push_back(t);
      shown.push_back(s);
    }
    // Jitter: each sample's distance from the straight line through its neighbours within
    // 100 ms on either side. The clock follows the card, whose rate differs a little from
    // the system timer's; that slow wander is not jitter.
    auto residual = [&](const std::vector<double> &y) {
      double e = 0, n = 0;
      for (size_t k = 60; k + 1 < y.size(); ++k) {
        double m = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t j = k - std::min<size_t>(k, 20); j < std::min(y.size(), k + 21); ++j) {
          if (j == k || std::abs(wall[j] - wall[k]) > 100) continue;
          sx += wall[j], sy += y[j], sxx += wall[j] * wall[j], sxy += wall[j] * y[j], ++m;
        }
        if (m < 10) continue;
        const double b = (m * sxy - sx * sy) / (m * sxx - sx * sx), a = (sy - b * sx) / m;
        e += std::pow(y[k] - (a + b * wall[k]), 2);
        ++n;
      }
      return std::sqrt(e / n);
    };
    rms = residual(shown);
    rawRms = residual(raw);
  }
  state.counters["jitter_rms_ms"] = rms;
  state.counters["raw_jitter_rms_ms"] = rawRms;
  live.player->Stop();
}
BENCHMARK(BM_ClockJitterAfterSmoothing)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
