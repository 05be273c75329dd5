/*
 * Keeps a locked inbox: senders append items, and a receiving thread drains them through a handler
 * that is copied out under the lock. An item carries either an owned unique_ptr (Post) or a
 * borrowed pointer with a shared TWaiter (PostAndWait). The waiter's done flag is guarded by fLock
 * and signalled on fDone, and it releases the blocked sender. Close marks the inbox closed, so
 * both post paths refuse later items.
 */
#include "core/thread_event_list.h"

namespace kel {

TThreadEventList::~TThreadEventList() { Close(); }

void TThreadEventList::SetHandler(THandler handler) {
  std::lock_guard lock(fLock);
  fHandler = std::move(handler);
}

void TThreadEventList::Post(int32_t id, std::unique_ptr<TEventData> data) {
  std::unique_lock lock(fLock);
  if (fClosed) return; // the data is freed here, unhandled
  TEventData *raw = data.get();
  // raw is taken before the move so the handler gets a plain pointer, while owned keeps the data
  // alive until the item itself is destroyed after handling.
  fItems.push_back(TItem{id, std::move(data), raw, nullptr});
  lock.unlock();
  fQueued.notify_all();
}

bool TThreadEventList::PostAndWait(int32_t id, TEventData *data) {
  auto waiter = std::make_shared<TWaiter>();
  std::unique_lock lock(fLock);
  if (fClosed) return false;
  fItems.push_back(TItem{id, nullptr, data, waiter});
  fQueued.notify_all();
  // The waiter is shared so it outlives the item: Drain or Close sets done under fLock, and
  // handled stays false when Close drops the item or its handler throws.
  fDone.wait(lock, [&] { return waiter->done; });
  return waiter->handled;
}

void TThreadEventList::Direct(int32_t id, TEventData *data) {
  THandler handler;
  {
    std::lock_guard lock(fLock);
    handler = fHandler;
  }
  if (handler) handler(id, data);
}

int TThreadEventList::Drain() {
  int handled = 0;
  for (;;) {
    TItem item;
    THandler handler;
    {
      std::lock_guard lock(fLock);
      if (fItems.empty()) break;
      item = std::move(fItems.front());
      fItems.pop_front();
      handler = fHandler;
    }
    bool ok = true;
    try {
      if (handler) handler(item.id, item.data);
    } catch (...) {
      ok = false;
      if (item.waiter) {
        std::lock_guard lock(fLock);
        item.waiter->done = true;
        fDone.notify_all();
      }
      throw;
    }
    ++handled;
    if (item.waiter) {
      std::lock_guard lock(fLock);
      item.waiter->done = true;
      item.waiter->handled = ok;
      fDone.notify_all();
    }
  }
  return handled;
}

void TThreadEventList::WaitForItems(std::chrono::milliseconds timeout) {
  std::unique_lock lock(fLock);
  fQueued.wait_for(lock, timeout, [&] { return fClosed || !fItems.empty(); });
}

void TThreadEventList::Close() {
  std::deque<TItem> dropped;
  {
    std::lock_guard lock(fLock);
    fClosed = true;
    dropped.swap(fItems);
    for (auto &item : dropped)
      if (item.waiter) item.waiter->done = true;
  }
  fDone.notify_all();
  fQueued.notify_all();
  // Posted data goes with `dropped`, outside the lock.
}

bool TThreadEventList::Closed() const {
  std::lock_guard lock(fLock);
  return fClosed;
}

size_t TThreadEventList::Pending() const {
  std::lock_guard lock(fLock);
  return fItems.size();
}

} // namespace kel
