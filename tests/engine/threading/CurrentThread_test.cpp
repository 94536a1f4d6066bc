/*
 * Checks that priority and main-thread identity are kept per thread, with the test thread as the
 * main one. In both tests a worker takes the readings and hands them back through promises, and
 * what it saw is asserted after it has been joined.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/Errors.h"
#include "engine/threading/CurrentThread.h"

namespace engine {
namespace {

TEST(CurrentThreadThreads, PriorityIsRecordedPerThreadAndAScopeEndsAtNormal) {
  ASSERT_EQ(CurrentThread::Priority(), ThreadPriority::Normal);
  std::promise<std::pair<ThreadPriority, ThreadPriority>> seen;
  std::thread worker([&] {
    ThreadPriority inside;
    {
      ThreadPriorityScope scope(ThreadPriority::BelowNormal);
      inside = CurrentThread::Priority();
    }
    // The scope has closed by now, so the pair holds the priority seen during it and the one left
    // after it.
    seen.set_value({inside, CurrentThread::Priority()});
  });
  worker.join();
  const auto [inside, after] = seen.get_future().get();
  EXPECT_EQ(inside, ThreadPriority::BelowNormal);
  EXPECT_EQ(after, ThreadPriority::Normal);
  EXPECT_EQ(CurrentThread::Priority(), ThreadPriority::Normal);
}

TEST(CurrentThreadThreads, TheMainThreadIsTheTestThreadAndNoOther) {
  EXPECT_TRUE(CurrentThread::IsMain());
  EXPECT_EQ(CurrentThread::MainId(), std::this_thread::get_id());
  EXPECT_NO_THROW(DebugCheckMainThread("This"));
  std::promise<bool> worker_is_main;
  std::promise<bool> worker_check_threw;
  std::thread worker([&] {
    worker_is_main.set_value(CurrentThread::IsMain());
    // The exception is turned into a flag here, because one that left the thread function would
    // end the process.
    bool threw = false;
    try {
      DebugCheckMainThread("This");
    } catch (const InvalidOperationError&) {
      threw = true;
    }
    worker_check_threw.set_value(threw);
  });
  worker.join();
  EXPECT_FALSE(worker_is_main.get_future().get());
#ifndef NDEBUG
  EXPECT_TRUE(worker_check_threw.get_future().get());
#else
  EXPECT_FALSE(worker_check_threw.get_future().get());
#endif
}

}  // namespace
}  // namespace engine
