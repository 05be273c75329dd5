/*
 * Frees handed-over TReleasable objects once each reports itself due. AddChannel queues an object
 * once, TakeDue pops one due object under fLock, and ReleaseDue calls its Release outside the
 * lock. A worker thread, when created, repeats this every kBusyWaitMs while objects are pending
 * and every kIdleWaitMs otherwise; AddChannel's notify cuts the wait short.
 */
#include "audio/channel_releaser.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"

namespace kel {

namespace {
constexpr int kBusyWaitMs = 10;
constexpr int kIdleWaitMs = 100;
} // namespace

TChannelReleaser::TChannelReleaser(bool threaded) {
  if (threaded) fThread = std::thread([this] { Run(); });
}

// fStop is set under the lock, so Run sees it at its next check. The bounded wait only serves the
// log, and join then blocks until the thread has returned.
TChannelReleaser::~TChannelReleaser() {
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

// A function-local static, built on first use; its destructor ends and joins the thread at exit.
TChannelReleaser &TChannelReleaser::Global() {
  static TChannelReleaser killer(true);
  return killer;
}

void TChannelReleaser::AddChannel(TReleasable *instance) {
  std::lock_guard lock(fLock);
  if (!instance->MarkHanded()) return;
  fPending.push_back(instance);
  fWake.notify_all();
}

size_t TChannelReleaser::Pending() {
  std::lock_guard lock(fLock);
  return fPending.size();
}

TReleasable *TChannelReleaser::TakeDue() {
  std::lock_guard lock(fLock);
  for (auto it = fPending.begin(); it != fPending.end(); ++it) {
    TReleasable *instance = *it;
    // Each object answers on its own device clock, so objects from different devices share one
    // list.
    if (instance->ReleaseDueNow()) {
      fPending.erase(it);
      return instance;
    }
  }
  return nullptr;
}

void TChannelReleaser::ReleaseDue() {
  // One at a time, so a channel being destroyed meanwhile sees every other instance either
  // pending or already gone.
  while (TReleasable *instance = TakeDue()) {
    try {
      // A throwing Release is logged. The object is already out of fPending, so it is not retried.
      instance->Release();
    } catch (const std::exception &e) {
      KelLog("TChannelKiller: releasing failed: ", e.what());
    }
  }
}

// Matches by ReleaseOwner pointer identity. An object that is both pending and in `alive` is taken
// once, because MarkHanded fails for it. Marking under fLock makes a later AddChannel a no-op, and
// Release runs on the caller's thread.
void TChannelReleaser::ReleaseOwnerNow(const void *owner, const std::vector<TReleasable *> &alive) {
  std::vector<TReleasable *> mine;
  {
    std::lock_guard lock(fLock);
    for (auto it = fPending.begin(); it != fPending.end();) {
      if ((*it)->ReleaseOwner() == owner) {
        mine.push_back(*it);
        it = fPending.erase(it);
      } else {
        ++it;
      }
    }
    // Instances not handed over yet are taken now; their refill can no longer hand them.
    for (TReleasable *instance : alive)
      if (instance->MarkHanded()) mine.push_back(instance);
  }
  for (TReleasable *instance : mine) instance->Release();
}

void TChannelReleaser::Run() {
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
