/*
 * Queues posted events under one lock and lets the user-interface thread run each one through the
 * handler registered for its id, which is looked up when the item is taken. Handlers are copied
 * out and run unlocked, so a handler may post or register without deadlocking.
 */
#include "engine/application.h"

namespace kel {

int32_t TApplication::RegisterHandler(THandler handler) {
  std::lock_guard lock(fLock);
  int32_t id = fNextId++;
  fHandlers[id] = std::move(handler);
  return id;
}

void TApplication::UnregisterHandler(int32_t id) {
  std::lock_guard lock(fLock);
  fHandlers.erase(id);
}

void TApplication::Post(int32_t id, std::unique_ptr<TEventData> data) {
  {
    std::lock_guard lock(fLock);
    fItems.push_back({id, std::move(data)});
  }
  fQueued.notify_all();
  if (Wake) Wake();
}

int TApplication::ProcessPosted() {
  int handled = 0;
  for (;;) {
    TItem item;
    THandler handler;
    {
      std::lock_guard lock(fLock);
      if (fItems.empty()) return handled;
      item = std::move(fItems.front());
      fItems.pop_front();
      auto it = fHandlers.find(item.id);
      if (it != fHandlers.end()) handler = it->second;
    }
    // An item with no data or no registered handler is freed here and does not count as handled.
    if (handler && item.data) {
      handler(*item.data);
      ++handled;
    }
  }
}

void TApplication::WaitForPosted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(fLock);
  fQueued.wait_for(lock, timeout, [&] { return !fItems.empty(); });
}

size_t TApplication::Pending() const {
  std::lock_guard lock(fLock);
  return fItems.size();
}

} // namespace kel
