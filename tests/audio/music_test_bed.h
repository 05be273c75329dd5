// A show's music player on the offline device, without threads: the test steps the player
// and the device in 10 ms periods, so every schedule is exactly repeatable. Sounds are held
// in memory and read by the built-in decoders; "counting" sounds carry their own frame
// index, so the output tells which file frame plays when.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/built_in_services.h"
#include "audio/show_music_player.h"
#include "audio/sound_player.h"
#include "audio/offline_sound_device.h"
#include "audio_test_bed.h"
#include "model/model_test_util.h"

namespace kel::testaudio {

// Left: the frame index mod 32 000; right: 1000 × id + the index div 32 000.
inline std::vector<uint8_t> CountingSound(int id, uint32_t frames) {
  std::vector<uint8_t> pcm;
  pcm.reserve(4 * size_t{frames});
  for (uint32_t i = 0; i < frames; ++i)
    for (int16_t v : {static_cast<int16_t>(i % 32000), static_cast<int16_t>(1000 * id + i / 32000)}) {
      pcm.push_back(static_cast<uint8_t>(v & 0xFF));
      pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  return MakeWav(kOutputFormat, pcm);
}

// Which sound and file frame an output frame holds (-1 for silence or a frame being faded).
struct TCount {
  int id = -1;
  int64_t frame = -1;
};
inline TCount DecodeCount(int16_t left, int16_t right) {
  if (right < 1000 || left < 0) return {};
  return {right / 1000, int64_t{right % 1000} * 32000 + left};
}

class TMusicTestBed {
public:
  static constexpr uint32_t kPeriod = 441; // 10 ms

  TMusicTestBed() = default;
  ~TMusicTestBed() { Close(); }

  void AddFile(const UString &name, std::vector<uint8_t> bytes) { fFiles[name] = std::move(bytes); }

  // Builds the show and its player; `withSound` false gives a player without a device.
  void Open(const std::string &projectText, bool withSound = true) {
    Close();
    fModel = test::Model(projectText);
    std::unique_ptr<TSoundPlayer> sound;
    if (withSound) {
      auto device = std::make_unique<TOfflineSoundDevice>(kPeriod);
      fDevice = device.get();
      sound = std::make_unique<TDeviceSoundPlayer>(std::move(device), BuiltInPlaybackServices());
    }
    TShowMusicPlayer::TOptions options;
    options.Threaded = false;
    options.Timer = [this] { return fTimerMs; };
    options.Streams.Open = [this](void *, UStringView name) -> std::unique_ptr<TStream> {
      auto it = fFiles.find(UString(name));
      if (it == fFiles.end()) return nullptr;
      return std::make_unique<TMemoryStream>(it->second);
    };
    options.Streams.Close = [](void *, std::unique_ptr<TStream>) {};
    fPlayer = std::make_unique<TShowMusicPlayer>(*fModel, std::move(sound), options);
    fPlayer->Journal = [this](const std::string &line) {
      Journal.push_back(line);
      JournalFrames.push_back(Output.size() / 2);
    };
  }
  void Close() {
    fPlayer.reset();
    fDevice = nullptr;
  }

  // One period: the player's tick, then 10 ms of sound (or of the timer without a device).
  void StepPeriod() {
    fPlayer->Step();
    if (fDevice) {
      std::vector<int16_t> out(2 * kPeriod);
      fDevice->Step(kPeriod, out.data());
      Output.insert(Output.end(), out.begin(), out.end());
    } else {
      fTimerMs += 10;
    }
  }
  void StepMs(double ms) {
    for (double done = 0; done < ms; done += 10) StepPeriod();
  }
  // As the engine does before playing: set the time, wait until ready, then run.
  bool StartAt(double position, double end = 2147483647.0) {
    fPlayer->SetTime(end, position);
    for (int i = 0; i < 500; ++i) {
      StepPeriod();
      if (fPlayer->IsReady()) {
        PlayFrame = Output.size() / 2;
        fPlayer->SetPlaying(true);
        return true;
      }
    }
    return false;
  }
  // The show time of the first journal line that starts with `prefix` (-1 when none).
  double TimeOf(const std::string &prefix) const {
    for (const std::string &line : Journal)
      if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(line.rfind("t=") + 2));
    return -1;
  }
  // The output frames mixed when the first line with `prefix` was written (-1 when none).
  int64_t FrameOf(const std::string &prefix) const {
    for (size_t i = 0; i < Journal.size(); ++i)
      if (Journal[i].rfind(prefix, 0) == 0) return static_cast<int64_t>(JournalFrames[i]);
    return -1;
  }
  size_t Count(const std::string &prefix) const {
    size_t n = 0;
    for (const std::string &line : Journal) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  TCount At(size_t frame) const { return DecodeCount(Output[2 * frame], Output[2 * frame + 1]); }
  // The first output frame that holds sound `id` (-1 when none).
  int64_t FirstFrameOf(int id, size_t from = 0) const {
    for (size_t f = from; 2 * f + 1 < Output.size(); ++f)
      if (At(f).id == id) return static_cast<int64_t>(f);
    return -1;
  }

  TShowMusicPlayer &Player() { return *fPlayer; }
  double DeviceMs() const { return fDevice ? fDevice->Time() : 0; }

  std::vector<std::string> Journal;
  std::vector<size_t> JournalFrames; // the output frames mixed when each line was written
  std::vector<int16_t> Output;
  size_t PlayFrame = 0;               // the output frames mixed when the last StartAt ran

private:
  std::map<UString, std::vector<uint8_t>> fFiles;
  std::unique_ptr<TKelSource> fModel;
  TOfflineSoundDevice *fDevice = nullptr;
  std::unique_ptr<TShowMusicPlayer> fPlayer;
  double fTimerMs = 0;
};

} // namespace kel::testaudio
