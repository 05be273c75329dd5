/*
 * Delays the release of finished instances. AddChannel queues each instance once, and TakeDue pops
 * the first one whose delay has passed on its device's clock. ReleaseDue then passes each to its
 * owner's ReleaseInstance outside the lock. With a thread, Run polls every kBusyWaitMs while work
 * is pending and every kIdleWaitMs otherwise; without one, a caller drives ReleaseDue.
 */
#include "audio/channel_killer.h"

#include <algorithm>
#include <chrono>

#include "audio/channel_music.h"
#include "audio/music_channel.h"
#include "audio/wave_out_device.h"
#include "core/log.h"

namespace kel {

namespace {
constexpr int kBusyWaitMs = 10;
constexpr int kIdleWaitMs = 100;
} // namespace

TChannelKiller::TChannelKiller(bool threaded) {
  if (threaded) fThread = std::thread([this] { Run(); });
}

// The bounded wait on fEnded only decides whether to log; join still waits without a limit.
TChannelKiller::~TChannelKiller() {
  if (fThread.joinable()) {
    std::unique_lock lock(fLock);
    fStop = true;
    fWake.notify_all();
    if (!fWake.wait_for(lock, std::chrono::milliseconds(kJoinWarningMs), [this] { return fEnded; }))
      KelLog("TChannelKiller: thread did not end within ", kJoinWarningMs, " ms, still waiting");
    lock.unlock();
    fThread.join();
  }
  if (!fPending.empty())
    KelLog("TChannelKiller: ", fPending.size(), " sounds were still waiting for release at the end");
}

TChannelKiller &TChannelKiller::Global() {
  static TChannelKiller killer(true);
  return killer;
}

void TChannelKiller::AddChannel(TMusicChannel *instance) {
  std::lock_guard lock(fLock);
  // A second hand-over is dropped, so no instance is ever pending twice.
  if (!instance->MarkHanded()) return;
  fPending.push_back(instance);
  fWake.notify_all();
}

size_t TChannelKiller::Pending() {
  std::lock_guard lock(fLock);
  return fPending.size();
}

TMusicChannel *TChannelKiller::TakeDue() {
  std::lock_guard lock(fLock);
  for (auto it = fPending.begin(); it != fPending.end(); ++it) {
    TMusicChannel *instance = *it;
    if (instance->ReleaseDue(instance->Device().Now())) {
      fPending.erase(it);
      return instance;
    }
  }
  return nullptr;
}

void TChannelKiller::ReleaseDue() {
  // One at a time, so a channel being destroyed meanwhile sees every other instance either
  // pending or already gone.
  while (TMusicChannel *instance = TakeDue()) {
    try {
      instance->Owner().ReleaseInstance(instance);
    } catch (const std::exception &e) {
      KelLog("TChannelKiller: releasing failed: ", e.what());
    }
  }
}

// Takes the channel's pending instances. Under the same lock it also marks the unhanded ones as
// handed, so a later AddChannel drops them. All are released on the caller's thread.
void TChannelKiller::ReleaseChannelNow(TChannelMusic *channel) {
  const std::vector<TMusicChannel *> alive = channel->Instances();
  std::vector<TMusicChannel *> mine;
  {
    std::lock_guard lock(fLock);
    for (auto it = fPending.begin(); it != fPending.end();) {
      if (&(*it)->Owner() == channel) {
        mine.push_back(*it);
        it = fPending.erase(it);
      } else {
        ++it;
      }
    }
    // Instances not handed over yet are taken now; their refill can no longer hand them.
    for (TMusicChannel *instance : alive)
      if (instance->MarkHanded()) mine.push_back(instance);
  }
  for (TMusicChannel *instance : mine) channel->ReleaseInstance(instance);
}

// The lock is dropped around ReleaseDue so AddChannel is not blocked. fStop is checked again after
// relocking, so a stop during releasing exits at once.
void TChannelKiller::Run() {
  std::unique_lock lock(fLock);
  while (!fStop) {
    const bool busy = !fPending.empty();
    lock.unlock();
    ReleaseDue();
    lock.lock();
    if (fStop) break;
    fWake.wait_for(lock, std::chrono::milliseconds(busy ? kBusyWaitMs : kIdleWaitMs));
  }
  fEnded = true;
  fWake.notify_all();
}

} // namespace kel
