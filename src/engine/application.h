// The user-interface thread's event queue: objects posted from any thread are handled on
// the user-interface thread, in posting order, and freed after their handler returns.
// Handlers register under an id; events for an id that is no longer registered are freed
// unhandled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/thread_event_list.h"

namespace kel {

class TApplication {
public:
  using THandler = std::function<void(TEventData &)>;

  // User-interface thread. Returns the handler's event id.
  int32_t RegisterHandler(THandler handler);
  void UnregisterHandler(int32_t id);

  // Any thread.
  void Post(int32_t id, std::unique_ptr<TEventData> data);
  // User-interface thread: handles everything queued now; returns how many were handled.
  int ProcessPosted();
  // Waits until something is queued or the time is up (a loop without a window uses it).
  void WaitForPosted(std::chrono::milliseconds timeout);
  size_t Pending() const;

  // Called after every post, from the posting thread: wakes the window system's loop.
  std::function<void()> Wake;

private:
  struct TItem {
    int32_t id;
    std::unique_ptr<TEventData> data;
  };
  mutable std::mutex fLock;
  std::condition_variable fQueued;
  std::deque<TItem> fItems;
  std::map<int32_t, THandler> fHandlers;
  int32_t fNextId = 1;
};

} // namespace kel
