// The sound player: the device, the logical channels playing on it and the show clock.
//
// Any thread may call every operation (the engine's, the music player's and its loader's).
// The channel list and the stream hooks are under the player's lock; the clock is made once
// (std::call_once) on the first GetTime and never stopped. Bad input never fails here: a
// sound that cannot be opened gives no channel (nullptr), a volume outside 0..1 is held to it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "audio/stream_wrapper.h"
#include "audio/playback_services.h"
#include "audio/sound_channel.h"
#include "audio/sound_device.h"
#include "core/utf.h"

namespace kel {

class TSoundChannel;

class TSoundPlayer {
public:
  virtual ~TSoundPlayer() = default;

  virtual bool IsAvailable() = 0;
  virtual float GetVolume() = 0;
  // Stored and handed to every channel's SetMasterVolume.
  virtual void SetVolume(float volume) = 0;
  virtual void SetCloseStreamHandler(TCloseStreamHandler handler) = 0;
  virtual void SetOpenStreamHandler(TOpenStreamHandler handler) = 0;
  virtual TOpenStreamHandler GetOpenStreamHandler() = 0;
  virtual TCloseStreamHandler GetCloseStreamHandler() = 0;
  // Milliseconds since the clock's first use (it is made and started then).
  virtual double GetTime() = 0;
  // A channel positioned at `startMs` (-1: not positioned), owned by the player until it is
  // destroyed (delete it, or DestroyChannel); nullptr when the device is not available or
  // the file cannot be opened.
  virtual TSoundChannel *CreateChannel(UStringView fileName, double startMs) = 0;
  virtual void DestroyChannel(TSoundChannel *channel) = 0;
};

class TDeviceSoundPlayer : public TSoundPlayer, public TChannelHost {
public:
  // Its channels probe and decode with `services`.
  TDeviceSoundPlayer(std::unique_ptr<TSoundDevice> device, TPlaybackServices services);
  // Frees every channel (after clearing its back reference), then the clock, then the
  // device.
  ~TDeviceSoundPlayer() override;

  bool IsAvailable() override;
  float GetVolume() override;
  void SetVolume(float volume) override;
  void SetCloseStreamHandler(TCloseStreamHandler handler) override;
  void SetOpenStreamHandler(TOpenStreamHandler handler) override;
  TOpenStreamHandler GetOpenStreamHandler() override;
  TCloseStreamHandler GetCloseStreamHandler() override;
  double GetTime() override;
  TSoundChannel *CreateChannel(UStringView fileName, double startMs) override;
  void DestroyChannel(TSoundChannel *channel) override;

  TSoundPlayer *HostPlayer() override { return this; }
  TSoundDevice &Device() override { return *fDevice; }
  const TPlaybackServices &Services() const { return fServices; }
  TStreamHandlers StreamHandlers() override;
  size_t ChannelCount();
  // The clock, made on first use: the device's, or the millisecond timer when the device
  // has none (logged once).
  TTimerChannel &Clock();

private:
  void RemoveChannel(TSoundChannel *channel) override;

  std::mutex fLock;
  std::vector<TSoundChannel *> fChannels;
  float fVolume = 1.0f;
  std::unique_ptr<TSoundDevice> fDevice;
  const TPlaybackServices fServices;
  std::once_flag fClockOnce;
  std::unique_ptr<TTimerChannel> fClock;
  std::mutex fHandlerLock;
  TStreamHandlers fHandlers;
};

// A TDeviceSoundPlayer over the services' device, returned only when the device is
// available and a clock can be made on it (one is made and freed as a probe). Without a
// device it logs once and returns nullptr: the caller then runs silently on the
// millisecond timer.
std::unique_ptr<TSoundPlayer> CreateSoundPlayer(const TPlaybackServices &services);

} // namespace kel
