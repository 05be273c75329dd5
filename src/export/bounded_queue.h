// TBoundedQueue: hands items from one pipeline stage to the next. A full queue holds the
// producer back, so a slow stage slows the others down instead of growing memory.
//
//  - Push blocks while the queue is full; Pop blocks while it is empty.
//  - Close: no more items come; Pop drains what is queued, then returns false.
//  - Abort: the consumer gives up; Push and Pop return false at once and queued items
//    are dropped.
// Every operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kel {

template <typename T> class TBoundedQueue {
public:
  // A capacity below 1 counts as 1.
  explicit TBoundedQueue(size_t capacity) : fCapacity(capacity ? capacity : 1) {}
  TBoundedQueue(const TBoundedQueue &) = delete;
  TBoundedQueue &operator=(const TBoundedQueue &) = delete;

  // Waits for room; false (the item dropped) when the queue is closed or aborted.
  bool Push(T item) {
    std::unique_lock lock(fLock);
    fRoom.wait(lock, [&] { return fItems.size() < fCapacity || fClosed || fAborted; });
    if (fClosed || fAborted) return false;
    fItems.push_back(std::move(item));
    fReady.notify_one();
    return true;
  }

  // Waits for an item; nothing once the queue is closed and empty, or aborted.
  std::optional<T> Pop() {
    std::unique_lock lock(fLock);
    fReady.wait(lock, [&] { return !fItems.empty() || fClosed || fAborted; });
    if (fAborted || fItems.empty()) return std::nullopt;
    std::optional<T> item(std::move(fItems.front()));
    fItems.pop_front();
    fRoom.notify_one();
    return item;
  }

  // An item when one is queued now; never waits.
  std::optional<T> TryPop() {
    std::lock_guard lock(fLock);
    if (fAborted || fItems.empty()) return std::nullopt;
    std::optional<T> item(std::move(fItems.front()));
    fItems.pop_front();
    fRoom.notify_one();
    return item;
  }

  void Close() {
    std::lock_guard lock(fLock);
    fClosed = true;
    fReady.notify_all();
    fRoom.notify_all();
  }

  void Abort() {
    std::lock_guard lock(fLock);
    fAborted = true;
    fItems.clear();
    fReady.notify_all();
    fRoom.notify_all();
  }

  bool Aborted() const {
    std::lock_guard lock(fLock);
    return fAborted;
  }
  size_t Size() const {
    std::lock_guard lock(fLock);
    return fItems.size();
  }
  size_t Capacity() const { return fCapacity; }

private:
  const size_t fCapacity;
  mutable std::mutex fLock;
  std::condition_variable fRoom, fReady;
  std::deque<T> fItems;
  bool fClosed = false;
  bool fAborted = false;
};

} // namespace kel
