/*
 * Tests TThreadEventList and TKelThread. TThreadEventList is a queue: Post stores an id with
 * optional owned data, Drain runs the handler on queued items in order on the calling thread, and
 * PostAndWait blocks its sender until the item is handled or the list is closed. TKelThread runs a
 * MainLoop repeatedly around such an inbox and calls OnStop when it ends, whether by Stop or by an
 * exception. Tests with a second thread spin on Pending before draining, so the blocked post is
 * known to be queued first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/kel_thread.h"

namespace kel {
namespace {

// Counts how many live instances there are, to see who frees posted data.
struct TCountedData : TEventData {
  // Construction and destruction move the shared counter, so live equals the instances not yet
  // freed.
  explicit TCountedData(int v, std::atomic<int> *live) : value(v), live(live) { ++*live; }
  ~TCountedData() override { --*live; }
  int value;
  std::atomic<int> *live;
};

TEST(ThreadEventList, PostDrainsInOrderAndFreesData) {
  std::atomic<int> live{0};
  std::vector<int> seen;
  TThreadEventList inbox([&](int32_t id, TEventData *d) {
    // id*100 plus the payload checks order and data together: id 1 with value 5 gives 105, and an
    // item without data gives 200.
    seen.push_back(id * 100 + (d ? static_cast<TCountedData *>(d)->value : 0));
  });
  inbox.Post(1, std::make_unique<TCountedData>(5, &live));
  inbox.Post(2);
  inbox.Post(3, std::make_unique<TCountedData>(7, &live));
  EXPECT_EQ(live, 2);
  EXPECT_EQ(inbox.Drain(), 3);
  EXPECT_EQ(seen, (std::vector<int>{105, 200, 307}));
  EXPECT_EQ(live, 0);
  // Direct runs the handler at once without queuing, so 900 is visible immediately.
  inbox.Direct(9);
  EXPECT_EQ(seen.back(), 900);
}

TEST(ThreadEventList, PostAndWaitBlocksUntilHandled) {
  std::atomic<int> live{0};
  std::atomic<bool> handled{false};
  TThreadEventList inbox([&](int32_t, TEventData *d) {
    static_cast<TCountedData *>(d)->value = 42;
    handled = true;
  });
  // The data lives on this stack and is passed as a raw pointer. live staying at 1 afterwards
  // shows the inbox did not free it.
  TCountedData data(0, &live);
  std::thread sender([&] { EXPECT_TRUE(inbox.PostAndWait(101, &data)); });
  while (inbox.Pending() == 0) std::this_thread::yield();
  // Queued is not handled: nothing runs until the test drains.
  EXPECT_FALSE(handled);
  inbox.Drain();
  sender.join();
  EXPECT_EQ(data.value, 42); // the sender keeps its data
  EXPECT_EQ(live, 1);
}

TEST(ThreadEventList, CloseReleasesSendersAndDiscardsPosts) {
  std::atomic<int> live{0};
  int handled = 0;
  TThreadEventList inbox([&](int32_t, TEventData *) { ++handled; });
  // The sender gets false because Close releases it without its item being handled.
  std::thread sender([&] { EXPECT_FALSE(inbox.PostAndWait(1)); });
  while (inbox.Pending() == 0) std::this_thread::yield();
  inbox.Post(2, std::make_unique<TCountedData>(1, &live));
  inbox.Close();
  sender.join();
  EXPECT_EQ(live, 0); // queued data dropped
  inbox.Post(3, std::make_unique<TCountedData>(1, &live));
  // After Close a posted item's data is freed at once and the handler never sees it.
  EXPECT_EQ(live, 0); // posted to a closed inbox: freed, not handled
  EXPECT_FALSE(inbox.PostAndWait(4));
  EXPECT_EQ(inbox.Drain(), 0);
  EXPECT_EQ(handled, 0);
}

class TCountingThread : public TKelThread {
public:
  // Stopping here, before the base destructor runs, keeps the derived members that MainLoop and
  // HandleEvent touch alive while the thread ends.
  ~TCountingThread() override { Stop(); }
  std::atomic<int> steps{0}, handled{0}, stops{0};
  int throwAfter = -1;

protected:
  // Each pass drains, counts a step, may throw, then waits at most 1 ms for new items, so the loop
  // neither spins hard nor blocks for long.
  void MainLoop() override {
    Inbox().Drain();
    // With throwAfter 3, the third pass throws. The default -1 is never reached, since steps count
    // up from 1.
    if (++steps == throwAfter) throw std::runtime_error("step failed");
    Inbox().WaitForItems(std::chrono::milliseconds(1));
  }
  void HandleEvent(int32_t id, TEventData *) override { handled += id; }
  void OnStop() override {
    ++stops;
    TKelThread::OnStop();
  }
};

TEST(KelThread, RunsHandlesAndStops) {
  TCountingThread t;
  EXPECT_TRUE(t.Start());
  EXPECT_TRUE(t.Running());
  // PostAndWait returns only after the thread's Drain handled the item, so handled is already 5.
  EXPECT_TRUE(t.Inbox().PostAndWait(5));
  EXPECT_EQ(t.handled, 5);
  t.Stop();
  EXPECT_TRUE(t.Terminated());
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.stops, 1);
  EXPECT_GT(t.steps, 0);
  EXPECT_FALSE(t.Inbox().PostAndWait(1)); // closed with the thread
}

TEST(KelThread, AnExceptionEndsTheThreadAndOnStopStillRuns) {
  TCountingThread t;
  t.throwAfter = 3;
  t.Start();
  // WaitFor returns true once the thread has ended. The exception ended it after exactly 3 steps,
  // and OnStop still ran once.
  EXPECT_TRUE(t.WaitFor(std::chrono::seconds(10)));
  EXPECT_EQ(t.steps, 3);
  EXPECT_EQ(t.stops, 1);
  EXPECT_FALSE(t.Running());
}

// A worker that hands its results to its owner with post-and-wait, as the slide loader does.
class TFeeder : public TKelThread {
public:
  explicit TFeeder(TThreadEventList &target) : fTarget(target) {}
  ~TFeeder() override { Stop(); }

protected:
  // Every pass blocks on the owner's inbox until the owner drains or closes it.
  void MainLoop() override { fTarget.PostAndWait(101); }

private:
  TThreadEventList &fTarget;
};

TEST(KelThread, StoppingAWorkerBlockedOnTheOwnersInboxDoesNotDeadlock) {
  std::atomic<int> received{0};
  TThreadEventList owner([&](int32_t, TEventData *) { ++received; });
  TFeeder feeder(owner);
  feeder.Start();
  while (owner.Pending() == 0) std::this_thread::yield(); // the feeder now waits on us
  // No one else drains owner here. received ≥ 1 shows the feeder's pending post was handled while
  // it was being stopped, which ends its wait.
  feeder.StopDraining(owner);
  EXPECT_FALSE(feeder.Running());
  EXPECT_GE(received, 1);
}

} // namespace
} // namespace kel
