#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/threading/CurrentThread.h"
#include "engine/threading/ThreadPool.h"

#if defined(__linux__)
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace engine {
namespace {

using testing::WaitUntil;

ThreadPool::Options Sized(std::size_t min_workers, std::size_t max_workers) {
  ThreadPool::Options options;
  options.min_workers = min_workers;
  options.max_workers = max_workers;
  options.growth_delay = std::chrono::milliseconds(20);
  return options;
}

// A job that blocks until the gate opens. Declared after the pool, the gate opens at the latest when
// the test leaves, so the pool's destructor never waits on a blocked job.
struct Gate {
  ~Gate() { Open(); }
  void Open() {
    if (!is_open.exchange(true)) open.set_value();
  }
  std::atomic<bool> is_open{false};
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::function<void()> Blocker(std::atomic<int>* entered = nullptr) {
    return [f = opened, entered] {
      if (entered) ++*entered;
      f.wait();
    };
  }
};

TEST(ThreadPoolThreads, AJobNeverRunsOnTheThreadThatEnqueuedIt) {
  ThreadPool pool(Sized(1, 1));
  std::promise<std::thread::id> ran_on;
  pool.Enqueue([&] { ran_on.set_value(std::this_thread::get_id()); });
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(testing::kThreadTestBound), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(ThreadPoolThreads, AWorkerIsAddedWhenEveryWorkerStaysBusyUpToTheBound) {
  ThreadPool pool(Sized(1, 2));
  Gate gate;
  std::atomic<int> entered{0};
  pool.Enqueue(gate.Blocker(&entered));
  ASSERT_TRUE(WaitUntil([&] { return entered == 1; }));
  // The only worker blocks: queued work gets a second worker after the growth delay.
  std::atomic<bool> second_ran{false};
  pool.Enqueue([&] { second_ran = true; });
  ASSERT_TRUE(WaitUntil([&] { return second_ran.load(); }));
  EXPECT_EQ(pool.WorkerCount(), 2u);

  // Both workers blocked and the bound reached: further work waits for a free worker.
  pool.Enqueue(gate.Blocker(&entered));
  ASSERT_TRUE(WaitUntil([&] { return entered == 2; }));
  std::atomic<bool> third_ran{false};
  pool.Enqueue([&] { third_ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(third_ran);
  EXPECT_EQ(pool.WorkerCount(), 2u);
  EXPECT_EQ(pool.QueuedCount(), 1u);
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return third_ran.load(); }));
}

TEST(ThreadPoolThreads, NoWorkerIsAddedWhileOneIsIdle) {
  ThreadPool pool(Sized(2, 4));
  Gate gate;
  std::atomic<int> entered{0};
  pool.Enqueue(gate.Blocker(&entered));
  ASSERT_TRUE(WaitUntil([&] { return entered == 1; }));
  std::atomic<int> quick{0};
  for (int i = 0; i < 50; ++i) pool.Enqueue([&] { ++quick; });
  ASSERT_TRUE(WaitUntil([&] { return quick == 50; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(pool.WorkerCount(), 2u);
  gate.Open();
}

TEST(ThreadPoolThreads, DestroyingThePoolRunsTheQueuedJobsFirst) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool(Sized(1, 1));
    pool.Enqueue([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    for (int i = 0; i < 5; ++i) pool.Enqueue([&] { ++ran; });
  }
  EXPECT_EQ(ran, 5);
}

TEST(ThreadPoolThreads, AThrowingJobIsLoggedAndTheWorkerGoesOn) {
  const auto log = Log::Capture();
  {
    ThreadPool pool(Sized(1, 1));
    pool.Enqueue([] { throw std::runtime_error("job broke"); });
    std::atomic<bool> next_ran{false};
    pool.Enqueue([&] { next_ran = true; });
    EXPECT_TRUE(WaitUntil([&] { return next_ran.load(); }));
  }
  EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in a pooled job: job broke"));
  Log::Reset();
}

#if defined(__linux__)
// The calling thread's priority as the system reports it.
struct SystemPriority {
  int policy = -1;
  int nice = 0;
  bool operator==(const SystemPriority&) const = default;
};

SystemPriority SystemPriorityOfThisThread() {
  SystemPriority priority;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &priority.policy, &param) != 0) priority.policy = -1;
  priority.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return priority;
}

// Gives up the calling thread's right to raise scheduling priority (threads it starts inherit
// that), so the test sees what an unprivileged program sees even when it runs with privilege.
void GiveUpTheRightToRaisePriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  (void)syscall(SYS_capset, &header, data);
}

// What each of a round of jobs saw, one job per worker: the round's jobs wait for each other, so no
// worker runs two of them.
struct Seen {
  ThreadPriority recorded = ThreadPriority::Normal;
  SystemPriority system;
};

std::vector<Seen> RunOnEveryWorker(ThreadPool& pool, std::size_t workers, const std::function<void()>& before) {
  struct Round {
    std::mutex mutex;
    std::vector<Seen> seen;
    std::atomic<std::size_t> arrived{0};
  };
  const auto round = std::make_shared<Round>();  // jobs that outlive a failed wait keep it
  for (std::size_t w = 0; w < workers; ++w) {
    pool.Enqueue([round, workers, before] {
      before();
      const Seen mine{CurrentThread::Priority(), SystemPriorityOfThisThread()};
      ++round->arrived;
      WaitUntil([&] { return round->arrived >= workers; });
      std::lock_guard lock(round->mutex);
      round->seen.push_back(mine);
    });
  }
  WaitUntil([&] {
    std::lock_guard lock(round->mutex);
    return round->seen.size() >= workers;
  });
  std::lock_guard lock(round->mutex);
  return round->seen;
}

TEST(ThreadPoolThreads, APlainJobAfterABurstOfLowPriorityWorkRunsAtNormalPriority) {
  constexpr std::size_t kWorkers = 2;
  SystemPriority normal;
  std::vector<Seen> lowered, left_lowered, plain;
  std::thread unprivileged([&] {
    GiveUpTheRightToRaisePriority();
    normal = SystemPriorityOfThisThread();
    ThreadPool pool(Sized(kWorkers, kWorkers));
    // Work that lowers its priority for its own duration, then work that lowers it and returns.
    lowered = RunOnEveryWorker(pool, kWorkers, [] {
      const ThreadPriorityScope below(ThreadPriority::BelowNormal);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    left_lowered = RunOnEveryWorker(pool, kWorkers, [] { CurrentThread::SetPriority(ThreadPriority::BelowNormal); });
    plain = RunOnEveryWorker(pool, kWorkers, [] {});
  });
  unprivileged.join();
  ASSERT_EQ(normal.policy, SCHED_OTHER);
  ASSERT_EQ(plain.size(), kWorkers);
  for (const Seen& seen : left_lowered) {
    EXPECT_EQ(seen.recorded, ThreadPriority::BelowNormal);
    EXPECT_EQ(seen.system, (SystemPriority{SCHED_BATCH, normal.nice}));
  }
  for (const Seen& seen : plain) {
    EXPECT_EQ(seen.recorded, ThreadPriority::Normal);
    EXPECT_EQ(seen.system, normal);
  }
  EXPECT_EQ(lowered.size(), kWorkers);
}
#endif

TEST(ThreadPoolThreads, BadSizesAndEmptyJobsAreRefused) {
  EXPECT_THROW({ ThreadPool bad(Sized(0, 1)); }, ArgumentOutOfRangeError);
  EXPECT_THROW({ ThreadPool bad(Sized(3, 2)); }, ArgumentOutOfRangeError);
  ThreadPool pool(Sized(1, 1));
  EXPECT_THROW(pool.Enqueue(nullptr), ArgumentNullError);
}

}  // namespace
}  // namespace engine
