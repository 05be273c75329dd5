// TBufferNotifyThread: the thread behind a streaming buffer or the clock. It runs its start
// handler once, then its tick handler after every wake or time-out, until it is stopped.
//
// Wake and Stop may be called from any thread but the event thread itself. Stop waits for
// the thread to end: after `kJoinWarningMs` the wait is logged and goes on (a thread is never
// abandoned while it may still touch its owner).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kel {

class TBufferNotifyThread {
public:
  static constexpr int kJoinWarningMs = 1000;

  // Starts at once. `name` appears in the log line of a slow stop.
  TBufferNotifyThread(std::function<void()> onStart, std::function<void()> onTick,
                 std::chrono::milliseconds interval, std::string name);
  ~TBufferNotifyThread(); // Stop
  TBufferNotifyThread(const TBufferNotifyThread &) = delete;
  TBufferNotifyThread &operator=(const TBufferNotifyThread &) = delete;

  void Wake();
  void Stop();

private:
  void Run();

  std::function<void()> fOnStart;
  std::function<void()> fOnTick;
  std::chrono::milliseconds fInterval;
  std::string fName;
  std::mutex fLock;
  std::condition_variable fSignal;
  bool fWake = false;
  bool fStop = false;
  bool fEnded = false;
  std::thread fThread;
};

} // namespace kel
