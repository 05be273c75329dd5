// The worker thread: repeats one step of work (MainLoop) until it is asked to end, and
// receives work from other threads through its inbox.
//
// A thread is created stopped; its owner calls Start and, before destroying it, Stop (a
// derived class stops the thread in its own destructor, since the thread calls its
// virtual operations). No thread is ever killed: Terminate closes the inbox and sets the
// request flag, and the owner waits for the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/thread_event_list.h"

namespace kel {

class TKelThread {
public:
  TKelThread();
  // Terminates and waits: after 3000 ms the wait is logged and goes on.
  virtual ~TKelThread();
  TKelThread(const TKelThread &) = delete;
  TKelThread &operator=(const TKelThread &) = delete;

  TThreadEventList &Inbox() { return fInbox; }

  // Starts the operating-system thread; the running flag takes the result.
  bool Start();
  // Terminate, then wait without limit.
  void Stop();
  // Terminate, then wait while draining another inbox: for owners whose thread the worker
  // may be blocked on (post and wait into `ownInbox`).
  void StopDraining(TThreadEventList &ownInbox);
  // Closes the inbox, then sets the terminate request.
  virtual void Terminate();

  bool Terminated() const { return fTerminated.load(); }
  bool Running() const { return fRunning.load(); }
  // True when the thread body has ended (or never started) within the time.
  bool WaitFor(std::chrono::milliseconds timeout);

protected:
  virtual void HandleEvent(int32_t id, TEventData *data);
  virtual void OnStart() {}
  virtual void OnStop() { fRunning = false; }
  virtual void MainLoop() = 0;

private:
  void Execute();
  void Join();

  TThreadEventList fInbox;
  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fRunning{false};
  std::mutex fEndLock;
  std::condition_variable fEnded;
  bool fFinished = true;
};

} // namespace kel
