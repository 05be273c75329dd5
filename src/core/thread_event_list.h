// The event inbox of a worker thread: (event id, data) items under one lock.
//
//  - Post: append and return; the inbox owns the data and frees it after handling.
//  - PostAndWait: append and block until the receiving thread has handled the item; the
//    sender keeps the data. Returns false when the inbox is or gets closed.
//  - Direct: call the handler at once on the caller's thread.
// The receiving thread calls Drain: items are taken one at a time, in order, under the
// lock, handled outside it, and their senders released. Close releases every waiting
// sender and drops the queue; later posts are discarded (their data freed) and
// PostAndWait returns at once. Every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kel {

// Base of the data that travels with an event.
class TEventData {
public:
  virtual ~TEventData() = default;
};

class TThreadEventList {
public:
  using THandler = std::function<void(int32_t id, TEventData *data)>;

  explicit TThreadEventList(THandler handler = nullptr) : fHandler(std::move(handler)) {}
  ~TThreadEventList();
  TThreadEventList(const TThreadEventList &) = delete;
  TThreadEventList &operator=(const TThreadEventList &) = delete;

  void SetHandler(THandler handler);

  void Post(int32_t id, std::unique_ptr<TEventData> data = nullptr);
  bool PostAndWait(int32_t id, TEventData *data = nullptr);
  void Direct(int32_t id, TEventData *data = nullptr);

  // Handles everything queued now; returns how many items were handled.
  int Drain();
  // Waits until an item is queued, the inbox is closed or the time is up.
  void WaitForItems(std::chrono::milliseconds timeout);

  void Close();
  bool Closed() const;
  size_t Pending() const;

private:
  struct TWaiter {
    bool done = false;
    bool handled = false;
  };
  struct TItem {
    int32_t id;
    std::unique_ptr<TEventData> owned;
    TEventData *data;
    std::shared_ptr<TWaiter> waiter;
  };

  mutable std::mutex fLock;
  std::condition_variable fDone;  // a waited item was handled or dropped
  std::condition_variable fQueued; // an item arrived or the inbox closed
  std::deque<TItem> fItems;
  THandler fHandler;
  bool fClosed = false;
};

} // namespace kel
