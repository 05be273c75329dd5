// The loading-progress callback: one process-wide procedure that streams call after every
// piece of data they move, so that background loading can be throttled while a show plays.
//
// The engine chooses the mode (any thread; the mode is atomic):
//   0  nothing (while a show is paused or loading)
//   1  yield the processor when more than 5 ms passed since this thread last yielded
//   2  sleep 1 ms when more than 5 ms passed since this thread last yielded; the process
//      runs at a raised priority while in this mode (where the system permits it)
//   3  tell the caller to stop: DefCallBack returns false and streams abort with EAbort
//
// Header-only, so that every library (pictures, sound, the show container) can use it.
#pragma once

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/log.h"

namespace kel {

// A silent abort: an operation that was told to stop. Callers treat it as the end of the
// data and do not report it as an error.
class EAbort : public std::runtime_error {
public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Returns false when the caller should stop moving data.
using TDefCallBack = bool (*)();

// What the callback does after a piece: a pure decision, so the modes can be tested
// without a clock.
enum class TLoadStep { None, Yield, Sleep, Stop };

inline TLoadStep LoadProgressStep(int mode, int64_t nowMs, int64_t lastYieldMs) {
  switch (mode) {
  case 1: return nowMs - lastYieldMs > 5 ? TLoadStep::Yield : TLoadStep::None;
  case 2: return nowMs - lastYieldMs > 5 ? TLoadStep::Sleep : TLoadStep::None;
  case 3: return TLoadStep::Stop;
  default: return TLoadStep::None;
  }
}

namespace load_progress_detail {

inline std::atomic<int> gMode{0};
inline std::mutex gPriorityLock;
inline bool gPriorityRaised = false;
inline int gSavedNice = 0;
inline bool gPriorityRefusalLogged = false;
// Counters of what the callback did, for the tests and the log.
inline std::atomic<int64_t> gYields{0};
inline std::atomic<int64_t> gSleeps{0};

// The nice value that stands for a raised priority class.
inline constexpr int kRaisedNice = -5;

inline int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline thread_local int64_t tLastYieldMs = 0;

} // namespace load_progress_detail

// The current mode (0-3).
inline int LoadProgressMode() { return load_progress_detail::gMode.load(std::memory_order_relaxed); }

// Selects the mode; values outside 0-3 count as 0. Entering mode 2 raises the process
// priority when the system permits it (otherwise it stays as it is and this is logged
// once); leaving mode 2 restores the priority it had before.
inline void SetLoadProgressMode(int mode) {
  namespace d = load_progress_detail;
  if (mode < 0 || mode > 3) mode = 0;
  std::lock_guard lock(d::gPriorityLock);
  int old = d::gMode.exchange(mode);
  if (old == mode) return;
  if (mode == 2 && !d::gPriorityRaised) {
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
      if (nice <= d::kRaisedNice) return; // already at least that high
      if (::setpriority(PRIO_PROCESS, 0, d::kRaisedNice) == 0) {
        d::gSavedNice = nice;
        d::gPriorityRaised = true;
        return;
      }
    }
    if (!d::gPriorityRefusalLogged) {
      d::gPriorityRefusalLogged = true;
      KelLog("LoadProgress: process priority not raised (not permitted)");
    }
  } else if (old == 2 && d::gPriorityRaised) {
    ::setpriority(PRIO_PROCESS, 0, d::gSavedNice);
    d::gPriorityRaised = false;
  }
}

// True while mode 2 holds the process at a raised priority.
inline bool LoadProgressPriorityRaised() {
  std::lock_guard lock(load_progress_detail::gPriorityLock);
  return load_progress_detail::gPriorityRaised;
}

inline int64_t LoadProgressYieldCount() { return load_progress_detail::gYields.load(); }
inline int64_t LoadProgressSleepCount() { return load_progress_detail::gSleeps.load(); }

// The global procedure (TDefCallBack): called after every piece a stream moves.
inline bool DefCallBack() {
  namespace d = load_progress_detail;
  int mode = LoadProgressMode();
  if (mode == 0) return true;
  if (mode == 3) return false;
  int64_t now = d::NowMs();
  switch (LoadProgressStep(mode, now, d::tLastYieldMs)) {
  case TLoadStep::Yield:
    ::sched_yield();
    d::gYields.fetch_add(1, std::memory_order_relaxed);
    d::tLastYieldMs = d::NowMs();
    break;
  case TLoadStep::Sleep:
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d::gSleeps.fetch_add(1, std::memory_order_relaxed);
    d::tLastYieldMs = d::NowMs();
    break;
  case TLoadStep::Stop: return false;
  case TLoadStep::None: break;
  }
  return true;
}

} // namespace kel
