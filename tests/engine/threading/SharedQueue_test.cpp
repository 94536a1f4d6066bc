/*
 * Checks the order in which a queue shared by several threads hands out its items. The first test
 * pops while four producers are still pushing and checks each producer's own sequence; the second
 * forces one order across two producers and pops after both have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "ThreadTestSupport.h"
#include "engine/threading/SharedQueue.h"

namespace engine {
namespace {

TEST(SharedQueueThreads, ItemsFromManyProducersArriveWholeAndInEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kItems = 5000;
  SharedQueue<std::pair<int, int>> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItems; ++i) queue.Enqueue({p, i});
    });
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool in_order = true;
  // The condition itself drains the queue on each poll. An item {2, 7} is in order only if next[2]
  // is 7, which then becomes 8, so a lost, repeated or swapped item clears the flag.
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::pair<int, int> item;
    while (queue.TryPop(item)) {
      in_order = in_order && item.second == next[item.first];
      next[item.first] = item.second + 1;
      ++received;
    }
    return received == kProducers * kItems;
  }));
  for (auto& t : producers) t.join();
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(queue.IsEmpty());
}

// Two producers take turns: each item is accepted after the other producer's previous one, so the
// queue must hand them out in that order.
TEST(SharedQueueThreads, ItemsLeaveInTheOrderTheQueueAcceptedThemAcrossProducers) {
  constexpr int kItems = 2000;
  SharedQueue<int> queue;
  std::atomic<int> turn{0};
  const auto producer = [&](int parity) {
    for (int i = parity; i < kItems; i += 2) {
      while (turn.load(std::memory_order_acquire) != i) std::this_thread::yield();
      // The acquire load above pairs with the release store below, so item i - 1 is fully enqueued
      // before item i is offered.
      queue.Enqueue(i);
      turn.store(i + 1, std::memory_order_release);
    }
  };
  std::thread even(producer, 0);
  std::thread odd(producer, 1);
  even.join();
  odd.join();
  std::vector<int> order;
  int item = 0;
  while (queue.TryPop(item)) order.push_back(item);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(order[i], i);
}

}  // namespace
}  // namespace engine
