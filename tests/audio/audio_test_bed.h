// A player on the offline device with sounds held in memory: the tests name a sound, the
// player's open hook serves its bytes, and a small RIFF reader stands in for the decoders'
// probe. Time passes only when the test steps the device.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "audio/sound_channel.h"
#include "audio/sound_player.h"
#include "audio/playback_services.h"
#include "audio/offline_sound_device.h"
#include "audio_fixtures.h"
#include "core/stream.h"

namespace kel::testaudio {

// Reads "fmt " and "data" of the files MakeWav writes (tests only: the real probe is the
// decoders').
inline bool ReadTestWav(TStream *stream, UStringView, TMediaInfo &info) {
  std::vector<uint8_t> head(44);
  stream->SetPosition(0);
  if (stream->Read(head.data(), 44) != 44 || std::memcmp(head.data(), "RIFF", 4) != 0) return false;
  TWaveFormat f;
  std::memcpy(static_cast<void *>(&f), head.data() + 20, 16);
  f.ExtraSize = 0;
  uint32_t size;
  std::memcpy(&size, head.data() + 40, 4);
  info = RawPcmInfo(f, size, 44);
  return true;
}

// The bed's playback services: test WAVs probed by ReadTestWav, PCM decoded by the base
// converter.
inline TPlaybackServices TestServices() {
  TPlaybackServices services;
  services.Probe = &ReadTestWav;
  return services;
}

class TAudioTestBed {
public:
  explicit TAudioTestBed(uint32_t stepFrames = TOfflineSoundDevice::kDefaultStepFrames)
      : TAudioTestBed(std::make_unique<TOfflineSoundDevice>(stepFrames)) {}
  explicit TAudioTestBed(TPlaybackServices services)
      : TAudioTestBed(std::make_unique<TOfflineSoundDevice>(), std::move(services)) {}
  // Over any device; Step and Device() need the offline one.
  explicit TAudioTestBed(std::unique_ptr<TSoundDevice> device, TPlaybackServices services = TestServices()) {
    fDevice = dynamic_cast<TOfflineSoundDevice *>(device.get());
    fPlayer = std::make_unique<TDeviceSoundPlayer>(std::move(device), std::move(services));
    fPlayer->SetOpenStreamHandler([this](void *, UStringView name) -> std::unique_ptr<TStream> {
      auto it = fFiles.find(UString(name));
      if (it == fFiles.end()) return nullptr;
      ++fOpenStreams;
      ++fOpens;
      return std::make_unique<TMemoryStream>(it->second);
    });
    fPlayer->SetCloseStreamHandler([this](void *, std::unique_ptr<TStream>) { --fOpenStreams; });
  }
  ~TAudioTestBed() { Close(); }
  // Frees the player (and its device) now.
  void Close() {
    if (!fPlayer) return;
    fPlayer.reset();
    EXPECT_EQ(fOpenStreams, 0) << "every stream goes back through the close hook";
  }

  void AddFile(const UString &name, std::vector<uint8_t> bytes) { fFiles[name] = std::move(bytes); }
  // A WAV of `frames` frames of the test pattern; returns its PCM.
  std::vector<uint8_t> AddSound(const UString &name, const TWaveFormat &f, uint32_t frames) {
    std::vector<uint8_t> pcm = MakePcm(f, frames);
    AddFile(name, MakeWav(f, pcm));
    return pcm;
  }

  // Steps `frames` frames and returns the mixed output (interleaved stereo).
  std::vector<int16_t> Step(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t{frames});
    fDevice->Step(frames, out.data());
    return out;
  }
  std::vector<int16_t> StepMs(double ms) { return Step(static_cast<uint32_t>(ms * 44.1)); }

  TDeviceSoundPlayer &Player() { return *fPlayer; }
  TSoundDevice &AnyDevice() { return fPlayer->Device(); }
  TOfflineSoundDevice &Device() { return *fDevice; }
  int OpenStreams() const { return fOpenStreams; }
  // Streams opened so far, closed or not.
  int Opens() const { return fOpens; }

private:
  std::map<UString, std::vector<uint8_t>> fFiles;
  TOfflineSoundDevice *fDevice;
  std::unique_ptr<TDeviceSoundPlayer> fPlayer;
  int fOpenStreams = 0;
  int fOpens = 0;
};

} // namespace kel::testaudio
