/*
 * Channels are built over playback instances. The base probes the file once and keeps a stream
 * that probed as a sound for the first instance. The sound channel keeps a list whose last entry
 * is the current instance. Play and SetPosition replace a stopped current instance with a fresh
 * one, while older instances fade out until the releaser frees them through ReleaseInstance. The
 * instance states tested here are 0 before starting, 1 while playing and 2 once stopped.
 */
#include "audio/sound_channel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/channel_releaser.h"
#include "audio/mixer_device.h"
#include "core/log.h"

namespace kel {

namespace {
constexpr double kJumpFadeMs = 10;
// 300 checks, 10 ms apart, give the destructor its 3 s wait for fades before it forces the
// release.
constexpr int kDestroyChecks = 300; // of 10 ms

// 1.5 becomes 1 and -0.2 becomes 0.
float SaneVolume(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; } // NaN -> 0
double SaneTime(double ms) { return ms > 0 ? ms : 0.0; }                    // NaN -> 0
} // namespace

// ---- TChannelBase ----

TChannelBase::TChannelBase(TChannelHost *player, const TPlaybackServices &services, UStringView fileName)
    : fPlayer(player), fServices(services), fFileName(fileName) {
  fInfo.Clear();
  // A successful pre-open probe fills the record without opening a stream, so fProbed stays empty.
  if (fServices.PreOpenProbe && fServices.PreOpenProbe(fileName, fInfo)) return;
  // A failed pre-open probe may have left part of the record filled.
  fInfo.Clear();
  fProbeHandlers = player ? player->StreamHandlers() : TStreamHandlers{};
  TStreamWrapper &access = StreamWrapper();
  std::unique_ptr<TStream> stream = access.Open(fProbeHandlers, this, fileName);
  if (!stream) return;
  try {
    // An extractor that fails or throws leaves the record cleared, so the codec reads as unknown
    // and no instance is made.
    if (!fServices.ExtractMediaInfo(stream.get(), fileName, fInfo)) fInfo.Clear();
  } catch (const std::exception &e) {
    KelLog("Sound: probing ", fFileName, " failed: ", e.what());
    fInfo.Clear();
  }
  // Only a stream of a known codec is kept; any other stream is closed through the same handlers
  // that opened it.
  if (fInfo.CodecType == kCodecUnknown)
    access.Close(fProbeHandlers, this, std::move(stream));
  else
    fProbed = std::move(stream);
}

TChannelBase::~TChannelBase() { StreamWrapper().Close(fProbeHandlers, this, std::move(fProbed)); }

TSoundPlayer *TChannelBase::GetPlayer() {
  std::lock_guard lock(fLock);
  return fPlayer ? fPlayer->HostPlayer() : nullptr;
}

UString TChannelBase::GetFileName() {
  std::lock_guard lock(fLock);
  return fFileName;
}

void TChannelBase::SetOnEnd(TEndHandler handler) {
  std::lock_guard lock(fLock);
  fOnEnd = std::move(handler);
}

// ---- TSoundChannel ----

TSoundChannel::TSoundChannel(TChannelHost *player, const TPlaybackServices &services, UStringView fileName)
    : TChannelBase(player, services, fileName) {
  // Without a known codec or a player, Opened stays false and the list stays empty.
  if (fInfo.CodecType == kCodecUnknown || !player) return;
  std::lock_guard lock(fLock);
  fOpened = NewInstanceLocked() != nullptr;
}

TSoundChannel::~TSoundChannel() {
  TChannelHost *player;
  {
    std::lock_guard lock(fLock);
    player = fPlayer;
  }
  if (player) player->RemoveChannel(this);
  TSoundDevice *device = nullptr;
  {
    std::lock_guard lock(fLock);
    std::vector<TChannelInstance *> keep;
    for (TChannelInstance *instance : fInstances) {
      device = &instance->Device();
      // A state-0 instance was never started and is deleted at once; playing or stopped ones get a
      // 10 ms fade and are left for the releaser.
      if (instance->State() == 0) {
        delete instance;
        continue;
      }
      instance->Stop(kJumpFadeMs);
      keep.push_back(instance);
    }
    fInstances = std::move(keep);
    // When every instance was unstarted, there is nothing to wait for.
    if (fInstances.empty()) return;
  }
  TChannelReleaser &killer = device->Releaser();
  auto *mixer = dynamic_cast<TMixerDevice *>(device);
  // A device nobody steps, or a wait on the releaser's own thread, would never end: release
  // at once there. Otherwise give the fades time to play out.
  bool force = (mixer && mixer->Synchronous()) || killer.OnReleaserThread();
  // Polls up to 300 times, 10 ms apart, for the releaser to empty the list through
  // ReleaseInstance.
  for (int check = 0; !force; ++check) {
    {
      std::lock_guard lock(fLock);
      if (fInstances.empty()) return;
    }
    if (check == kDestroyChecks) {
      KelLog("Sound: the instances of ", fFileName, " were not released within 3 s; releasing them now");
      force = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    // Whatever is still alive is handed to the releaser to free now, with this channel as owner.
    std::vector<TReleasable *> alive;
    for (TChannelInstance *instance : Instances()) alive.push_back(instance);
    killer.ReleaseOwnerNow(static_cast<TInstanceOwner *>(this), alive);
  }
  // A release already under way on the releaser's thread finishes on its own.
  for (;;) {
    {
      std::lock_guard lock(fLock);
      if (fInstances.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Appending makes the new instance the current one, since CurrentLocked reads the list's back.
TChannelInstance *TSoundChannel::NewInstanceLocked() {
  if (!fPlayer) return nullptr;
  auto instance = std::make_unique<TChannelInstance>(*this, fInfo, fPlayer->Device(),
                                                     fPlayer->StreamHandlers(), fServices);
  // The first instance takes the stream the probe opened.
  if (!instance->Open(fFileName, std::move(fProbed))) {
    KelLog("Sound: cannot open ", fFileName);
    return nullptr;
  }
  ApplyVolumeLocked(instance.get());
  fInstances.push_back(instance.release());
  return fInstances.back();
}

// The instance plays at channel volume times master volume: 0.5 and 0.8 give 0.4.
void TSoundChannel::ApplyVolumeLocked(TChannelInstance *instance) {
  if (instance) instance->SetVolume(fVolume * fMasterVolume);
}

std::vector<TChannelInstance *> TSoundChannel::Instances() {
  std::lock_guard lock(fLock);
  return fInstances;
}

bool TSoundChannel::Sounding() {
  std::lock_guard lock(fLock);
  return std::any_of(fInstances.begin(), fInstances.end(), [](TChannelInstance *i) { return i->State() != 0; });
}

float TSoundChannel::GetVolume() {
  std::lock_guard lock(fLock);
  return fVolume;
}

void TSoundChannel::SetVolume(float volume) {
  std::lock_guard lock(fLock);
  fVolume = SaneVolume(volume);
  ApplyVolumeLocked(CurrentLocked());
}

double TSoundChannel::GetDuration() {
  std::lock_guard lock(fLock);
  return fInfo.Duration;
}

double TSoundChannel::GetPosition() {
  std::lock_guard lock(fLock);
  // A stopping instance keeps the position it was stopped at.
  if (TChannelInstance *current = CurrentLocked(); current && current->State() != 2)
    fLastPosition = current->GetPosition();
  return fLastPosition;
}

// A prepared instance seeks in place; with no instance or a stopped one, a fresh one is prepared
// there; a playing one fades out over 10 ms while a fresh one starts at the position with a 10 ms
// fade-in.
void TSoundChannel::SetPosition(double ms) {
  ms = SaneTime(ms);
  std::lock_guard lock(fLock);
  TChannelInstance *current = CurrentLocked();
  const int state = current ? current->State() : 2;
  if (state == 0) {
    current->Seek(ms);
  } else if (state == 2) {
    if (TChannelInstance *fresh = NewInstanceLocked()) fresh->Seek(ms);
  } else {
    current->Stop(kJumpFadeMs);
    if (TChannelInstance *fresh = NewInstanceLocked()) {
      fresh->Seek(ms);
      fresh->Start(kJumpFadeMs);
    }
  }
  // Stored even when no fresh instance opened, so a later Play seeks there.
  fLastPosition = ms;
}

float TSoundChannel::GetMasterVolume() {
  std::lock_guard lock(fLock);
  return fMasterVolume;
}

void TSoundChannel::SetMasterVolume(float factor) {
  std::lock_guard lock(fLock);
  fMasterVolume = SaneVolume(factor);
  ApplyVolumeLocked(CurrentLocked());
}

// A missing or stopped current instance is replaced by one seeked to the last position: after Stop
// at 12 000 ms, Play resumes at 12 000 ms.
bool TSoundChannel::Play(double fadeInMs) {
  std::lock_guard lock(fLock);
  TChannelInstance *current = CurrentLocked();
  if (current && current->State() == 1) return false;
  if (!current || current->State() == 2) {
    current = NewInstanceLocked();
    if (!current) return false;
    current->Seek(fLastPosition);
  }
  current->Start(SaneTime(fadeInMs));
  return true;
}

bool TSoundChannel::Stop(double fadeOutMs) {
  std::lock_guard lock(fLock);
  TChannelInstance *current = CurrentLocked();
  if (!current || current->State() != 1) return false;
  // The position is taken before the fade, so a resume starts where Stop was called.
  fLastPosition = current->GetPosition();
  current->Stop(SaneTime(fadeOutMs));
  return true;
}

bool TSoundChannel::IsPlaying() {
  std::lock_guard lock(fLock);
  TChannelInstance *current = CurrentLocked();
  return current && current->State() == 1;
}

void TSoundChannel::ReleaseInstance(TChannelInstance *instance) {
  std::lock_guard lock(fLock);
  auto it = std::find(fInstances.begin(), fInstances.end(), instance);
  if (it == fInstances.end()) {
    KelLog("Sound: the releaser was handed an instance its channel does not hold");
    return;
  }
  // Only the current instance updates the position; an older instance released later must not move
  // it.
  const bool wasCurrent = instance == CurrentLocked();
  fInstances.erase(it);
  // A stopped instance keeps the position it was stopped at (what plays on after the stop
  // is its fade and the queued silence, not the sound).
  if (wasCurrent && instance->State() == 1) fLastPosition = instance->GetPosition();
  const bool reachedEnd = instance->ReachedEnd();
  delete instance;
  // OnEnd runs after the delete, still holding the recursive lock, so it may call this channel's
  // operations again.
  if (reachedEnd && fOnEnd) fOnEnd(*this);
}

} // namespace kel
