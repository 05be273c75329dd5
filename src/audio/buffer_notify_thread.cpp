/*
 * Runs Run on its own thread, started by the constructor. Run calls the start handler once, then
 * waits on fSignal for a Wake, a Stop or the interval, and calls the tick handler outside the
 * lock. fLock guards fWake, fStop and fEnded. Stop sets fStop, waits for fEnded with a logged
 * warning, then joins.
 */
#include "audio/buffer_notify_thread.h"

#include "core/log.h"

namespace kel {

TBufferNotifyThread::TBufferNotifyThread(std::function<void()> onStart, std::function<void()> onTick,
                               std::chrono::milliseconds interval, std::string name)
    : fOnStart(std::move(onStart)), fOnTick(std::move(onTick)), fInterval(interval),
      fName(std::move(name)) {
  // Started in the body, so every member is already built when Run reads it.
  fThread = std::thread([this] { Run(); });
}

TBufferNotifyThread::~TBufferNotifyThread() { Stop(); }

void TBufferNotifyThread::Wake() {
  std::lock_guard lock(fLock);
  fWake = true;
  fSignal.notify_all();
}

void TBufferNotifyThread::Stop() {
  // A second Stop, such as the destructor's after an explicit one, finds the thread joined and
  // returns.
  if (!fThread.joinable()) return;
  {
    std::unique_lock lock(fLock);
    fStop = true;
    fSignal.notify_all();
    if (!fSignal.wait_for(lock, std::chrono::milliseconds(kJoinWarningMs), [this] { return fEnded; }))
      KelLog(fName, ": thread did not end within ", kJoinWarningMs, " ms, still waiting");
  }
  fThread.join();
}

void TBufferNotifyThread::Run() {
  // Exceptions from handlers are logged and swallowed, so the loop goes on and none escapes the
  // thread.
  auto guarded = [this](const std::function<void()> &f) {
    if (!f) return;
    try {
      f();
    } catch (const std::exception &e) {
      KelLog(fName, ": ", e.what());
    } catch (...) {
      KelLog(fName, ": unknown exception");
    }
  };
  guarded(fOnStart);
  for (;;) {
    {
      std::unique_lock lock(fLock);
      // The predicate ignores spurious wake-ups; a plain time-out also ticks. Several Wakes before
      // one tick fold into a single tick.
      fSignal.wait_for(lock, fInterval, [this] { return fWake || fStop; });
      if (fStop) break;
      fWake = false;
    }
    guarded(fOnTick);
  }
  std::lock_guard lock(fLock);
  fEnded = true;
  fSignal.notify_all();
}

} // namespace kel
