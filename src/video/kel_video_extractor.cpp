#include "video/kel_video_extractor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>

#include <sys/resource.h>
#include <unistd.h>

#include "core/log.h"

namespace kel {

namespace {

// The decoding thread runs one nice step lower (Linux gives every thread a nice value of
// its own) until its first frame is out, so that opening a clip and decoding up to its
// first frame never starves the drawing thread; then it is set back.
class TStartNice {
public:
  TStartNice() : fThread(::gettid()) {
    errno = 0;
    fBase = ::getpriority(PRIO_PROCESS, static_cast<id_t>(fThread));
    fLowered = errno == 0 && fBase < 19 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(fThread), fBase + 1) == 0;
  }
  void Restore() {
    if (!fLowered) return;
    fLowered = false;
    // Going back up may be refused (an unprivileged process whose nice limit is 0): the
    // thread then stays one step lower, which is logged once.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(fThread), fBase) != 0 && !gRefusalLogged.exchange(true))
      KelLog("Video: the decoding thread's priority could not be set back (not permitted)");
  }

private:
  static inline std::atomic<bool> gRefusalLogged{false};
  pid_t fThread;
  int fBase = 0;
  bool fLowered = false;
};

} // namespace

TKelVideoExtractor::TKelVideoExtractor(std::unique_ptr<TFrameSource> source) : fSource(std::move(source)) {
  if (fSource) fParams = fSource->Params();
  fThread = std::thread([this] { Run(); });
}

TKelVideoExtractor::~TKelVideoExtractor() { Stop(); }

void TKelVideoExtractor::AddImage(std::unique_ptr<TYUVImage> image) {
  if (!image) return;
  image->OnInvalidate = [this](TYUVImage &lost) { Invalidated(lost); };
  {
    std::lock_guard lock(fLock);
    if (!fStopped) {
      fPool.push_back({std::move(image), -2, false, false});
      fWake.notify_one();
      return;
    }
  }
  image->OnInvalidate = nullptr; // after Stop: freed here, outside the monitor
}

size_t TKelVideoExtractor::ImageCount() {
  std::lock_guard lock(fLock);
  return fPool.size();
}

bool TKelVideoExtractor::Holds(int32_t i) const {
  for (const TEntry &e : fPool)
    if (!e.Busy && e.Frame == i) return true;
  return false;
}

void TKelVideoExtractor::MarkLost() {
  for (TEntry &e : fPool)
    if (!e.Busy && e.Frame >= 0 && e.Image->ContentsLost()) e.Frame = -2;
}

void TKelVideoExtractor::Invalidated(TYUVImage &image) {
  std::lock_guard lock(fLock);
  for (TEntry &e : fPool) {
    if (e.Image.get() != &image || e.Busy) continue;
    const int32_t frame = e.Frame;
    e.Frame = -2;
    // Drawn again from the same frame once it is written anew.
    if (frame >= 0 && !fStopped) {
      fRequested = frame;
      fWake.notify_one();
    }
  }
}

bool TKelVideoExtractor::Request(bool wait, double ms, int timeoutMs) {
  std::unique_lock lock(fLock);
  if (fStopped || fPool.empty()) return false;
  MarkLost();
  const int32_t c = FrameIndex(ms);
  if (c < 0) return false;
  if (Holds(c)) return true;
  if (c == fLastFailed) return false;
  if (fRequested != c) {
    fRequested = c;
    fWake.notify_one();
  }
  if (!wait) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs >= 0 ? timeoutMs : WaitTimeoutMs.load()));
  while (true) {
    const bool woken = fServed.wait_until(lock, deadline, [&] {
      return fStopped || Holds(c) || fLastFailed == c || (fRequested != c && fDecoding != c);
    });
    if (Holds(c)) return true;
    if (fStopped || fLastFailed == c) return false;
    if (!woken) {
      KelLog("Video frame wait timed out: frame ", c);
      return false;
    }
    // Another request took the place of ours before it was served: ask again.
    fRequested = c;
    fWake.notify_one();
  }
}

bool TKelVideoExtractor::Take(TVideoPoolEntry &out, double rate, double ms) {
  out = {};
  std::lock_guard lock(fLock);
  if (fStopped) return false;
  const int32_t c = FrameIndex(ms);
  if (c < 0) return false;
  int best = -1;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < fPool.size(); ++i) {
    const TEntry &e = fPool[i];
    if (e.Busy || e.Out || e.Frame < 0 || e.Image->ContentsLost()) continue;
    const int64_t distance = std::llabs(int64_t{e.Frame} - c);
    if (distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  if (best >= 0) {
    TEntry &e = fPool[static_cast<size_t>(best)];
    e.Out = true;
    out = {best, e.Image.get(), e.Frame, c};
  }
  // The frame after this one, decoded while this one is shown.
  int32_t next = c + 1;
  if (rate > 0 && std::isfinite(rate)) {
    const int32_t ahead = FrameIndex(ms + 1000 / rate);
    if (ahead != c) next = ahead;
  }
  if (next >= fParams.FrameCount) next = Loop.load() ? next % std::max(fParams.FrameCount, 1) : fParams.FrameCount - 1;
  if (next >= 0 && next != out.Frame && !Holds(next) && next != fLastFailed && next != fDecoding) {
    fRequested = next;
    fWake.notify_one();
  }
  return out && out.Frame == c;
}

void TKelVideoExtractor::Return(TVideoPoolEntry &entry) {
  {
    std::lock_guard lock(fLock);
    if (entry.Slot >= 0 && static_cast<size_t>(entry.Slot) < fPool.size() &&
        fPool[static_cast<size_t>(entry.Slot)].Image.get() == entry.Image) {
      fPool[static_cast<size_t>(entry.Slot)].Out = false;
      fWake.notify_one();
    }
  }
  entry = {};
}

void TKelVideoExtractor::Run() {
  TStartNice nice;
  std::unique_lock lock(fLock);
  auto hasFree = [&] {
    for (const TEntry &e : fPool)
      if (!e.Busy && !e.Out) return true;
    return false;
  };
  while (true) {
    fWake.wait(lock, [&] { return fStopped || (fRequested >= 0 && hasFree()); });
    if (fStopped) break;
    const int32_t want = fRequested;
    if (Holds(want)) {
      fRequested = -2;
      fServed.notify_all();
      continue;
    }
    // The picture whose frame is farthest from the wanted one (an empty one first; on equal
    // distance the one ahead of it) is written over.
    size_t slot = fPool.size();
    int64_t farthest = -1;
    bool ahead = false;
    for (size_t i = 0; i < fPool.size(); ++i) {
      const TEntry &e = fPool[i];
      if (e.Busy || e.Out) continue;
      const int64_t distance = e.Frame < 0 ? INT64_MAX : std::llabs(int64_t{e.Frame} - want);
      const bool isAhead = e.Frame > want;
      if (distance > farthest || (distance == farthest && isAhead && !ahead)) {
        slot = i;
        farthest = distance;
        ahead = isAhead;
      }
    }
    TEntry &entry = fPool[slot];
    entry.Busy = true;
    entry.Frame = -2;
    fDecoding = want;
    TYUVImage *image = entry.Image.get();
    lock.unlock();
    bool ok = false;
    try {
      ok = fSource && fSource->GetFrame(want, *image);
    } catch (const std::exception &e) {
      KelLog("Video frame ", want, " failed: ", e.what());
    }
    if (ok) {
      image->ClearContentsLost();
      nice.Restore();
    }
    lock.lock();
    TEntry &done = fPool[slot]; // the pool may have grown meanwhile
    done.Busy = false;
    done.Frame = ok ? want : -2;
    fDecoding = -2;
    if (ok) {
      ++fDecoded;
      fLastFailed = -2; // a frame that failed may be tried again later
    } else {
      // Not asked for again at once: a frame that cannot be decoded must not keep the
      // thread busy with it.
      ++fFailedCount;
      fLastFailed = want;
    }
    if (fRequested == want) fRequested = -2;
    fServed.notify_all();
  }
  fFinished = true;
  fServed.notify_all();
}

void TKelVideoExtractor::Stop() {
  {
    std::lock_guard lock(fLock);
    fStopped = true;
    fRequested = -2;
  }
  fWake.notify_all();
  fServed.notify_all();
  if (fThread.joinable()) {
    {
      std::unique_lock lock(fLock);
      // A frame may be half decoded: the thread ends after it. A stuck decoder is logged,
      // and waited for still (the thread uses the source and the pictures).
      if (!fServed.wait_for(lock, std::chrono::milliseconds(3000), [&] { return fFinished.load(); }))
        KelLog("TKelVideoExtractor.Stop: the decoding thread has not ended after 3000 ms; waiting on");
    }
    fThread.join();
  }
  std::vector<TEntry> pool;
  {
    std::lock_guard lock(fLock);
    pool.swap(fPool);
  }
  // Pictures are freed outside the monitor: freeing one may take the drawer's lock.
  for (TEntry &e : pool)
    if (e.Image) e.Image->OnInvalidate = nullptr;
  pool.clear();
}

} // namespace kel
