/*
 * Runs a derived class's MainLoop on its own thread until the terminate flag is set. Execute
 * brackets the loop with OnStart and OnStop, then sets fFinished under fEndLock and notifies, so
 * that WaitFor wakes. Inbox events reach HandleEvent through the handler bound in the constructor.
 */
#include "core/kel_thread.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ref_object.h"

namespace kel {

TKelThread::TKelThread() {
  fInbox.SetHandler([this](int32_t id, TEventData *data) { HandleEvent(id, data); });
}

TKelThread::~TKelThread() {
  Terminate();
  // The timed wait only decides whether to log; Join below still waits without limit.
  if (fThread.joinable() && !WaitFor(std::chrono::milliseconds(3000)))
    KelLog("TKelThread: thread did not end within 3000 ms, still waiting");
  Join();
}

void TKelThread::HandleEvent(int32_t, TEventData *) {}

bool TKelThread::Start() {
  // While a thread object is still present, nothing new is launched and only the running flag is
  // reported.
  if (fThread.joinable()) return fRunning;
  fTerminated = false;
  {
    std::lock_guard lock(fEndLock);
    fFinished = false;
  }
  try {
    fRunning = true;
    fThread = std::thread([this] { Execute(); });
  } catch (const std::system_error &) {
    fRunning = false;
    std::lock_guard lock(fEndLock);
    fFinished = true;
  }
  return fRunning;
}

void TKelThread::Execute() {
  try {
    OnStart();
    while (!fTerminated.load()) MainLoop();
  } catch (const std::exception &e) {
    DebugOutput(std::string("Thread ") + TypeName(typeid(*this)) + " ended by an exception: " + e.what());
    KelLog("Thread ended by an exception: ", e.what());
  } catch (...) {
    DebugOutput("Thread " + TypeName(typeid(*this)) + " ended by an exception");
  }
  try {
    OnStop();
  } catch (...) {
  }
  // Set under the lock, so a WaitFor that is between its check and its wait cannot miss the
  // notify.
  std::lock_guard lock(fEndLock);
  fFinished = true;
  fEnded.notify_all();
}

void TKelThread::Terminate() {
  fInbox.Close();
  fTerminated = true;
}

bool TKelThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(fEndLock);
  return fEnded.wait_for(lock, timeout, [&] { return fFinished; });
}

void TKelThread::Join() {
  // The worker never joins itself, since a thread cannot join itself.
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

void TKelThread::Stop() {
  Terminate();
  Join();
}

void TKelThread::StopDraining(TThreadEventList &ownInbox) {
  Terminate();
  while (!WaitFor(std::chrono::milliseconds(5))) ownInbox.Drain();
  Join();
}

} // namespace kel
