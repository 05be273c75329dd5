// The bounded queue between the export's stages: order, the bound, closing and aborting
// while the other side waits.
#include "export/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kel {
namespace {

TEST(BoundedQueue, ItemsPassInOrderAndNeverMoreThanTheBound) {
  TBoundedQueue<int> q(3);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(q.Push(i));
      pushed = i + 1;
    }
    q.Close();
  });
  int expected = 0;
  while (auto item = q.Pop()) {
    EXPECT_EQ(*item, expected++);
    EXPECT_LE(q.Size(), 3u);
    // The producer is never more than the bound (plus the one it holds) ahead.
    EXPECT_LE(pushed.load(), expected + 3);
  }
  producer.join();
  EXPECT_EQ(expected, 1000);
  EXPECT_FALSE(q.Push(1)) << "a closed queue took an item";
}

TEST(BoundedQueue, CloseLetsTheConsumerDrainWhatIsQueued) {
  TBoundedQueue<std::string> q(4);
  ASSERT_TRUE(q.Push("a"));
  ASSERT_TRUE(q.Push("b"));
  q.Close();
  EXPECT_EQ(q.Pop().value_or(""), "a");
  EXPECT_EQ(q.TryPop().value_or(""), "b");
  EXPECT_FALSE(q.Pop().has_value());
  EXPECT_FALSE(q.TryPop().has_value());
}

TEST(BoundedQueue, AbortReleasesABlockedProducerAndConsumer) {
  TBoundedQueue<int> full(1);
  ASSERT_TRUE(full.Push(1));
  std::atomic<bool> released{false};
  std::thread producer([&] {
    EXPECT_FALSE(full.Push(2)); // waits for room until the abort
    released = true;
  });
  TBoundedQueue<int> empty(1);
  std::thread consumer([&] { EXPECT_FALSE(empty.Pop().has_value()); });
  full.Abort();
  empty.Abort();
  producer.join();
  consumer.join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(full.Aborted());
  EXPECT_EQ(full.Size(), 0u) << "an aborted queue kept its items";
  EXPECT_FALSE(full.TryPop().has_value());
}

TEST(BoundedQueue, ACapacityOfNothingHoldsOne) {
  TBoundedQueue<int> q(0);
  EXPECT_EQ(q.Capacity(), 1u);
  EXPECT_TRUE(q.Push(5));
  EXPECT_EQ(q.Pop().value_or(0), 5);
}

} // namespace
} // namespace kel
