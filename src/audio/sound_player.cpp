/*
 * Owns a sound device, the channels created on it and a clock that is made on first use. Channels
 * are tracked as raw pointers in fChannels under fLock; each is built with the player's services
 * and is taken off the list through RemoveChannel. Stream handlers sit under their own
 * fHandlerLock, so reading them never waits on channel work. CreateSoundPlayer builds a player
 * only once the device is available and a timer channel can be created on it.
 */
#include "audio/sound_player.h"

#include <algorithm>
#include <atomic>

#include "audio/sound_channel.h"
#include "audio/timer_channel.h"
#include "core/log.h"

namespace kel {

TDeviceSoundPlayer::TDeviceSoundPlayer(std::unique_ptr<TSoundDevice> device, TPlaybackServices services)
    : fDevice(std::move(device)), fServices(std::move(services)) {}

// The list is swapped out first, so it is already empty while the channels are deleted. Each
// channel's player pointer is cleared under that channel's own lock before it is deleted.
TDeviceSoundPlayer::~TDeviceSoundPlayer() {
  std::vector<TSoundChannel *> channels;
  {
    std::lock_guard lock(fLock);
    channels.swap(fChannels);
  }
  for (TSoundChannel *channel : channels) {
    {
      std::lock_guard lock(channel->fLock);
      channel->fPlayer = nullptr;
    }
    delete channel;
  }
  // The fallback clock captures the raw device pointer, so it has to go before the device.
  fClock.reset();
  fDevice.reset();
}

bool TDeviceSoundPlayer::IsAvailable() { return fDevice && fDevice->IsAvailable(); }

float TDeviceSoundPlayer::GetVolume() {
  std::lock_guard lock(fLock);
  return fVolume;
}

void TDeviceSoundPlayer::SetVolume(float volume) {
  // Held to 0..1: 1.5 gives 1 and -0.2 gives 0, while NaN fails the comparison and gives 0.
  volume = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
  std::vector<TSoundChannel *> channels;
  {
    std::lock_guard lock(fLock);
    fVolume = volume;
    channels = fChannels;
    // Under the player's lock, so no channel can be destroyed meanwhile.
    for (TSoundChannel *channel : channels) channel->SetMasterVolume(volume);
  }
}

void TDeviceSoundPlayer::SetCloseStreamHandler(TCloseStreamHandler handler) {
  std::lock_guard lock(fHandlerLock);
  fHandlers.Close = std::move(handler);
}

void TDeviceSoundPlayer::SetOpenStreamHandler(TOpenStreamHandler handler) {
  std::lock_guard lock(fHandlerLock);
  fHandlers.Open = std::move(handler);
}

TOpenStreamHandler TDeviceSoundPlayer::GetOpenStreamHandler() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers.Open;
}

TCloseStreamHandler TDeviceSoundPlayer::GetCloseStreamHandler() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers.Close;
}

TStreamHandlers TDeviceSoundPlayer::StreamHandlers() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers;
}

size_t TDeviceSoundPlayer::ChannelCount() {
  std::lock_guard lock(fLock);
  return fChannels.size();
}

TTimerChannel &TDeviceSoundPlayer::Clock() {
  // Runs once even with concurrent callers. If CreateTimerChannel throws, the error is logged and
  // the timer fallback is used.
  std::call_once(fClockOnce, [this] {
    if (fDevice && fDevice->IsAvailable()) {
      try {
        fClock = fDevice->CreateTimerChannel();
      } catch (const std::exception &e) {
        KelLog("Sound: no clock on the device (", e.what(), ")");
      }
    }
    if (!fClock) {
      // A clock that stood still would stop the show: the timer stands in.
      KelLog("Sound: the millisecond timer is the clock");
      TSoundDevice *device = fDevice.get();
      // Without a device the timer gets no time source (a null TNow).
      fClock = std::make_unique<TSystemTimerChannel>(
          device ? TSystemTimerChannel::TNow([device] { return device->Now(); }) : nullptr);
    }
  });
  return *fClock;
}

double TDeviceSoundPlayer::GetTime() {
  TTimerChannel &clock = Clock();
  // The clock is started on its first read and is never stopped here.
  if (!clock.IsPlaying()) clock.Play();
  return clock.GetTime();
}

TSoundChannel *TDeviceSoundPlayer::CreateChannel(UStringView fileName, double startMs) {
  if (!IsAvailable()) return nullptr;
  auto channel = std::make_unique<TSoundChannel>(this, fServices, fileName);
  if (!channel->Opened()) return nullptr;
  // Positioning decodes the first 1.5 s: not under the player's lock, which the engine's
  // thread takes for the volume every frame.
  if (startMs != -1) channel->SetPosition(startMs);
  std::lock_guard lock(fLock);
  // This runs under the lock, so a concurrent SetVolume either sees this channel in the list or
  // has already stored the volume read here.
  if (fVolume != 1.0f) channel->SetMasterVolume(fVolume);
  fChannels.push_back(channel.get());
  return channel.release();
}

void TDeviceSoundPlayer::DestroyChannel(TSoundChannel *channel) { delete channel; }

void TDeviceSoundPlayer::RemoveChannel(TSoundChannel *channel) {
  std::lock_guard lock(fLock);
  // Erases every occurrence of the pointer and does nothing when it is absent.
  fChannels.erase(std::remove(fChannels.begin(), fChannels.end(), channel), fChannels.end());
}

std::unique_ptr<TSoundPlayer> CreateSoundPlayer(const TPlaybackServices &services) {
  // Shared by all calls, so the silent-mode message is logged at most once per process.
  static std::atomic<bool> logged{false};
  std::unique_ptr<TSoundDevice> device = services.CreateDevice();
  if (!device || !device->IsAvailable()) {
    if (!logged.exchange(true)) KelLog("Sound: no sound device; the show plays silently on the timer");
    return nullptr;
  }
  try {
    device->CreateTimerChannel(); // a probe: freed at once
  } catch (const std::exception &e) {
    if (!logged.exchange(true)) KelLog("Sound: the device has no clock (", e.what(), "); silent");
    return nullptr;
  }
  return std::make_unique<TDeviceSoundPlayer>(std::move(device), services);
}

} // namespace kel
