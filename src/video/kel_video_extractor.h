// TKelVideoExtractor: a small pool of pictures kept filled with the frames of one clip by a
// decoding thread of its own. The drawing side asks for the frame of a clip time (Request),
// takes the pooled picture closest to it for one drawing (Take) and gives it back (Return);
// each Take asks the thread for the next frame ahead of time.
//
// Threads: every operation may be called from any thread; the pool and the request are
// guarded by one monitor. The decoding thread writes a picture only while it is out of the
// pool (busy), so a picture handed out is never written. A frame that cannot be decoded
// clears its request and wakes whoever waits for it; every wait has a time-out; Stop wakes
// everyone and joins the thread. Until its first frame is out the decoding thread runs one
// nice step lower than the thread that made it, so loading a clip never starves drawing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "video/frame_source.h"

namespace kel {

// A picture handed out by Take: which pool slot, the frame it holds and the frame wanted.
struct TVideoPoolEntry {
  int Slot = -1;
  TYUVImage *Image = nullptr;
  int32_t Frame = -2;
  int32_t Wanted = -2;
  explicit operator bool() const { return Image != nullptr; }
};

class TKelVideoExtractor {
public:
  // How long a waiting Request waits at most by default (ms).
  static constexpr int kDefaultWaitMs = 5000;

  // Starts the decoding thread at once. A null source gives an extractor that never has a
  // frame. Any thread.
  explicit TKelVideoExtractor(std::unique_ptr<TFrameSource> source);
  // Stop.
  ~TKelVideoExtractor();
  TKelVideoExtractor(const TKelVideoExtractor &) = delete;
  TKelVideoExtractor &operator=(const TKelVideoExtractor &) = delete;

  const TVideoParams &Params() const { return fParams; }

  // Any thread. Puts a picture into the pool (empty) and hooks its invalidation; the pool
  // owns it. Null and images after Stop are dropped.
  void AddImage(std::unique_ptr<TYUVImage> image);
  size_t ImageCount();

  // Any thread. Asks for the frame of clip time `ms` unless a picture holds it; with `wait`
  // blocks until it is decoded, failed, the extractor stopped or the wait timed out. True
  // when a picture holds the frame on return (always false without pictures). A wait lasts
  // at most `timeoutMs` (WaitTimeoutMs when negative).
  bool Request(bool wait, double ms, int timeoutMs = -1);
  // Drawing thread. Hands out the pooled picture closest to the frame of `ms` (nothing when
  // no picture holds a frame) and asks for the frame 1000 / `rate` ms ahead (the next frame
  // when `rate` ≤ 0 or that is the same frame). True when the picture holds the exact frame.
  bool Take(TVideoPoolEntry &out, double rate, double ms);
  // Gives a picture back; an entry not handed out is ignored. The entry is cleared.
  void Return(TVideoPoolEntry &entry);
  // Ends the thread (waking every waiter) and frees the pictures. Further requests fail.
  void Stop();

  // Frame ↔ clip time (see FrameIndexOf and FrameSpanOf); the loop flag wraps times past
  // the end.
  int32_t FrameIndex(double ms) const { return FrameIndexOf(fParams, ms, Loop.load()); }
  void FrameSpan(int32_t index, double &startMs, double &endMs) const { FrameSpanOf(fParams, index, startMs, endMs); }

  std::atomic<bool> Loop{false};
  // Longest wait of a waiting Request (ms); any thread.
  std::atomic<int> WaitTimeoutMs{kDefaultWaitMs};

  // For tests and statistics: frames decoded into pictures, frames that failed.
  int64_t DecodedCount() const { return fDecoded.load(); }
  int64_t FailedCount() const { return fFailedCount.load(); }
  bool Finished() const { return fFinished.load(); }

private:
  struct TEntry {
    std::unique_ptr<TYUVImage> Image;
    int32_t Frame = -2; // −2: empty
    bool Busy = false;  // being written by the thread
    bool Out = false;   // handed out by Take
  };
  void Run();
  // Under the monitor: a picture (busy ones excepted) holding frame i.
  bool Holds(int32_t i) const;
  void MarkLost();
  void Invalidated(TYUVImage &image);

  std::unique_ptr<TFrameSource> fSource;
  TVideoParams fParams;
  std::mutex fLock;
  std::condition_variable fWake;     // the thread: a request or the end
  std::condition_variable fServed;   // waiters: a request was served or failed
  std::vector<TEntry> fPool;
  int32_t fRequested = -2;  // −2: none
  int32_t fDecoding = -2;   // the frame the thread is writing now
  int32_t fLastFailed = -2; // not asked for again until another frame was decoded
  bool fStopped = false;
  std::atomic<bool> fFinished{false};
  std::atomic<int64_t> fDecoded{0}, fFailedCount{0};
  std::thread fThread;
};

} // namespace kel
