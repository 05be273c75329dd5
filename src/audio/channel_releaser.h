// TChannelReleaser: the releaser. A playback instance that has finished (its sound ended, or
// its fade-out did) is handed over with a delay: the time until its last audible sample has
// been played, plus 20 ms. Once that has passed, the releaser removes it from its channel,
// stores the channel's position, frees it and then calls the channel's OnEnd when the
// sound reached its end. Only the releaser frees an instance once it was handed over.
//
// The process-wide releaser (Global) has its own thread, created on first use; a
// synchronous device owns one without a thread and calls ReleaseDue as its time passes.
// AddChannel, ReleaseDue and ReleaseChannelNow may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace kel {

// What the releaser frees: a finished playback instance (TChannelInstance), which its
// owner frees in Release. The releaser only holds it and asks these questions.
class TReleasable {
public:
  // Once: true the first time (the hand-over), false after.
  virtual bool MarkHanded() = 0;
  // True once its delay has passed on its device's timer.
  virtual bool ReleaseDueNow() const = 0;
  // Its owner removes and frees it (and calls OnEnd when its sound reached the end).
  virtual void Release() = 0;
  // What it belongs to (its channel), for ReleaseOwnerNow.
  virtual const void *ReleaseOwner() const = 0;

protected:
  ~TReleasable() = default;
};

class TChannelReleaser {
public:
  static constexpr int kJoinWarningMs = 1000;

  explicit TChannelReleaser(bool threaded);
  // Ends the thread (waiting, logged after 1000 ms). Instances still pending are logged
  // and left alone: their channels are gone or going.
  ~TChannelReleaser();
  TChannelReleaser(const TChannelReleaser &) = delete;
  TChannelReleaser &operator=(const TChannelReleaser &) = delete;

  static TChannelReleaser &Global();

  // Hands an instance over (once; a second hand-over of the same instance is ignored: the
  // instance's own delay fields carry a re-armed time).
  void AddChannel(TReleasable *instance);
  // Releases every pending instance whose delay has passed on its device's timer.
  void ReleaseDue();
  // Releases at once every instance of `owner` that is pending, and those of `alive` not
  // handed over yet (a channel being destroyed that cannot wait for the fades).
  void ReleaseOwnerNow(const void *owner, const std::vector<TReleasable *> &alive);
  size_t Pending();
  // True on the releaser's own thread.
  bool OnReleaserThread() const { return std::this_thread::get_id() == fThread.get_id(); }

private:
  void Run();
  TReleasable *TakeDue();

  std::mutex fLock;
  std::condition_variable fWake;
  std::vector<TReleasable *> fPending;
  bool fStop = false;
  bool fEnded = false;
  std::thread fThread;
};

} // namespace kel
