/*
 * Owns the sound device, the list of open music channels and the shared clock that show time is
 * read from. CreateMusicPlayer prefers a registered factory; otherwise it opens a device and
 * insists that the device can make a timer channel. CreateChannel opens and positions a file
 * outside the lock, then applies the master volume and registers the channel under fLock. fLock
 * guards the channel list and volume, fHandlerLock guards the stream handlers, and the clock is
 * built once on first use.
 */
#include "audio/music_player.h"

#include <algorithm>
#include <atomic>

#include "audio/channel_music.h"
#include "audio/music_registry.h"
#include "audio/timer_channel.h"
#include "core/log.h"

namespace kel {

TMusicPlayerClass::TMusicPlayerClass(std::unique_ptr<TWaveOutDevice> device)
    : fDevice(std::move(device)) {}

// The list is taken out under the player's lock, and each channel's back pointer is cleared under
// the channel's own lock before it is deleted. The clock is released before the device whose Now
// it may read.
TMusicPlayerClass::~TMusicPlayerClass() {
  std::vector<TChannelMusic *> channels;
  {
    std::lock_guard lock(fLock);
    channels.swap(fChannels);
  }
  for (TChannelMusic *channel : channels) {
    {
      std::lock_guard lock(channel->fLock);
      channel->fPlayer = nullptr;
    }
    delete channel;
  }
  fClock.reset();
  fDevice.reset();
}

bool TMusicPlayerClass::IsAvailable() { return fDevice && fDevice->IsAvailable(); }

float TMusicPlayerClass::GetVolume() {
  std::lock_guard lock(fLock);
  return fVolume;
}

void TMusicPlayerClass::SetVolume(float volume) {
  // Clamps to 0..1: 1.5 becomes 1, -0.2 becomes 0, and NaN fails the > test and also becomes 0.
  volume = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
  std::vector<TChannelMusic *> channels;
  {
    std::lock_guard lock(fLock);
    fVolume = volume;
    channels = fChannels;
    // Under the player's lock, so no channel can be destroyed meanwhile.
    for (TChannelMusic *channel : channels) channel->SetMasterVolume(volume);
  }
}

void TMusicPlayerClass::SetCloseStreamHandler(TCloseStreamHandler handler) {
  std::lock_guard lock(fHandlerLock);
  fHandlers.Close = std::move(handler);
}

void TMusicPlayerClass::SetOpenStreamHandler(TOpenStreamHandler handler) {
  std::lock_guard lock(fHandlerLock);
  fHandlers.Open = std::move(handler);
}

TOpenStreamHandler TMusicPlayerClass::GetOpenStreamHandler() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers.Open;
}

TCloseStreamHandler TMusicPlayerClass::GetCloseStreamHandler() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers.Close;
}

TStreamHandlers TMusicPlayerClass::StreamHandlers() {
  std::lock_guard lock(fHandlerLock);
  return fHandlers;
}

size_t TMusicPlayerClass::ChannelCount() {
  std::lock_guard lock(fLock);
  return fChannels.size();
}

TTimerChannel &TMusicPlayerClass::Clock() {
  // call_once builds the clock exactly once, even with concurrent callers. It uses the device's
  // timer channel if one can be made, else a millisecond timer reading the device's Now, or a
  // timer given no time function when there is no device.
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
      TWaveOutDevice *device = fDevice.get();
      fClock = std::make_unique<TSystemTimerChannel>(
          device ? TSystemTimerChannel::TNow([device] { return device->Now(); }) : nullptr);
    }
  });
  return *fClock;
}

double TMusicPlayerClass::GetTime() {
  TTimerChannel &clock = Clock();
  // A stopped clock is started before it is read, so the first GetTime also starts show time.
  if (!clock.IsPlaying()) clock.Play();
  return clock.GetTime();
}

TChannelMusic *TMusicPlayerClass::CreateChannel(UStringView fileName, double startMs) {
  // Returns nullptr when there is no usable device or the file does not open; otherwise the caller
  // receives an owning raw pointer.
  if (!IsAvailable()) return nullptr;
  auto channel = std::make_unique<TChannelMusic>(this, fileName);
  if (!channel->Opened()) return nullptr;
  // Positioning decodes the first 1.5 s: not under the player's lock, which the engine's
  // thread takes for the volume every frame.
  if (startMs != -1) channel->SetPosition(startMs);
  std::lock_guard lock(fLock);
  // Reading fVolume and listing the channel under the same lock as SetVolume means a concurrent
  // SetVolume either lands before (its value is read here) or after (it finds the channel in the
  // list).
  if (fVolume != 1.0f) channel->SetMasterVolume(fVolume);
  fChannels.push_back(channel.get());
  return channel.release();
}

void TMusicPlayerClass::DestroyChannel(TChannelMusic *channel) { delete channel; }

void TMusicPlayerClass::RemoveChannel(TChannelMusic *channel) {
  std::lock_guard lock(fLock);
  // Erase-remove drops every occurrence of the channel; an unknown channel leaves the list
  // unchanged.
  fChannels.erase(std::remove(fChannels.begin(), fChannels.end(), channel), fChannels.end());
}

std::unique_ptr<TMusicPlayer> CreateMusicPlayer() {
  // A registered factory takes precedence over the real device.
  if (TPlayerFactory factory = GetPlayerFactory()) return factory();
  // Process-wide, so the silent-show message is logged once, whichever of the two failures comes
  // first.
  static std::atomic<bool> logged{false};
  std::unique_ptr<TWaveOutDevice> device = CreateWaveOutDevice();
  if (!device || !device->IsAvailable()) {
    if (!logged.exchange(true)) KelLog("Sound: no sound device; the show plays silently on the timer");
    return nullptr;
  }
  try {
    // A device that cannot make a timer channel is not used at all, so the show falls back to
    // silence on the timer instead.
    device->CreateTimerChannel(); // a probe: freed at once
  } catch (const std::exception &e) {
    if (!logged.exchange(true)) KelLog("Sound: the device has no clock (", e.what(), "); silent");
    return nullptr;
  }
  return std::make_unique<TMusicPlayerClass>(std::move(device));
}

} // namespace kel
