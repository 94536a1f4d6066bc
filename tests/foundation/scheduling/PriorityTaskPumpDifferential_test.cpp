// A group that steps each chain's innermost running task directly against the same group walking
// every chain through its root (as the tasks run themselves), on randomized chains: roots with
// followers, stages, sub-tasks and nested followers, routines that fail, handlers that chain new
// followers and register new chains mid-pass, and ready tasks placed in two queues at once. Every
// routine step and every handler must come in the same order, pass for pass.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/RoutineOf.h"
#include "engine/World.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/SchedulingTestSupport.h"

namespace vemlo {
namespace {

using Task = PriorityTask<int>;

// One randomized set of chains; the same seed builds the same chains, and its handlers act from
// their own random stream, so two runs act alike as long as they are called alike.
class Chains {
 public:
  Chains(std::uint32_t seed, PriorityTaskGroup& group) : m_Build(seed), m_Actions(seed ^ 0x9e3779b9u), m_Group(group) {}

  void Build() {
    const int roots = Uniform(m_Build, 3, 12);
    for (int i = 0; i < roots; ++i) Register(MakeChain(m_Build, 0));
  }

  std::vector<std::string> log;

 private:
  static int Uniform(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

  engine::RoutineOf<int> Steps(int id, int yields, int failAt) {
    for (int k = 1; k <= yields; ++k) {
      log.push_back("step " + std::to_string(id) + ":" + std::to_string(k));
      if (k == failAt) throw std::runtime_error("task " + std::to_string(id) + " fails");
      if (Uniform(m_Actions, 0, 99) < 8) ChainOnSomeTask();
      co_yield id * 100 + k;
    }
  }

  engine::RoutineOf<int> Work(std::mt19937& random, int id) {
    const int yields = Uniform(random, 0, 5);
    const int failAt = Uniform(random, 0, 9) == 0 ? Uniform(random, 1, yields + 1) : 0;
    return Steps(id, yields, failAt);
  }

  template <class T>
  void Watch(const std::shared_ptr<T>& task, int id) {
    task->then([this, id](int value) {
      log.push_back("then " + std::to_string(id) + " " + std::to_string(value));
      const int roll = Uniform(m_Actions, 0, 99);
      if (roll < 15) ChainOnSomeTask();
      else if (roll < 22) Register(MakeChain(m_Actions, 1));
    });
    task->failed([this, id](Exception) { log.push_back("failed " + std::to_string(id)); });
    task->finished([this, id] { log.push_back("finished " + std::to_string(id)); });
  }

  // A task with 0–3 followers of every kind, some with followers of their own.
  std::shared_ptr<Task> MakeChain(std::mt19937& random, int depth) {
    const int id = m_NextId++;
    auto task = std::make_shared<Task>(Work(random, id));
    Watch(task, id);
    m_Tasks.push_back(task);
    const int followers = depth >= 3 ? 0 : Uniform(random, 0, 3);
    for (int f = 0; f < followers; ++f) AddFollower(random, task, depth);
    return task;
  }

  void AddFollower(std::mt19937& random, const std::shared_ptr<Task>& task, int depth) {
    const int fid = m_NextId++;
    switch (Uniform(random, 0, 4)) {
      case 0: {
        auto follower = task->next(Work(random, fid));
        Watch(follower, fid);
        m_Tasks.push_back(follower);
        if (depth < 2 && Uniform(random, 0, 2) == 0) AddFollower(random, follower, depth + 1);
        break;
      }
      case 1: {
        const int yields = Uniform(random, 0, 3);
        auto stage = task->next([this, fid, yields](int input) {
          log.push_back("stage " + std::to_string(fid) + " takes " + std::to_string(input));
          return Steps(fid, yields, 0);
        });
        Watch(stage, fid);
        break;
      }
      case 2: {
        const int yields = Uniform(random, 0, 3);
        auto follower = task->next([this, fid, yields]() {
          auto sub = std::make_shared<Task>(Steps(fid * 1000, yields, 0));
          Watch(sub, fid * 1000);
          return sub;
        });
        Watch(follower, fid);
        break;
      }
      case 3: {
        // A ready task placed behind this one, and now and then behind another one too.
        auto ready = std::make_shared<Task>(Work(random, fid));
        Watch(ready, fid);
        task->next(ready);
        if (!m_Tasks.empty() && Uniform(random, 0, 3) == 0) m_Tasks[static_cast<std::size_t>(Uniform(random, 0, static_cast<int>(m_Tasks.size()) - 1))]->next(ready);
        m_Tasks.push_back(ready);
        break;
      }
      default: {
        auto follower = task->next(Work(random, fid));
        Watch(follower, fid);
        m_Tasks.push_back(follower);
        break;
      }
    }
  }

  void ChainOnSomeTask() {
    if (m_Tasks.empty()) return;
    auto& target = m_Tasks[static_cast<std::size_t>(Uniform(m_Actions, 0, static_cast<int>(m_Tasks.size()) - 1))];
    const int fid = m_NextId++;
    auto follower = target->next(Work(m_Actions, fid));
    Watch(follower, fid);
    log.push_back("chained " + std::to_string(fid));
  }

  void Register(const std::shared_ptr<Task>& task) {
    static constexpr int kPriorities[] = {-1, 0, 10, 40};
    m_Group.AddTask(task, kPriorities[Uniform(m_Build, 0, 3)]);
  }

  std::mt19937 m_Build;
  std::mt19937 m_Actions;
  PriorityTaskGroup& m_Group;
  int m_NextId = 1;
  std::vector<std::shared_ptr<Task>> m_Tasks;
};

std::vector<std::string> RunChains(std::uint32_t seed, bool direct) {
  const testing::ClassWideReset reset;
  const auto logSink = engine::Log::Capture();  // misuse warnings of the random chaining stay quiet
  std::vector<std::string> log;
  {
    engine::World world;
    auto pump = world.CreateEntity("Pump")->Add<AsyncTaskManager>();
    auto group = std::make_shared<PriorityTaskGroup>(1 + static_cast<int>(seed % 4));
    group->SetStepsInnermostTasks(direct);
    auto token = pump->RegisterTaskGroup(group);
    Chains chains(seed, *group);
    chains.Build();
    for (int pass = 1; pass <= 60; ++pass) {
      chains.log.push_back("pass " + std::to_string(pass) + " running " + std::to_string(group->RunningNum()));
      world.Step(1.0f / 60.0f);
    }
    log = std::move(chains.log);
    token->Dispose();
  }
  engine::Log::Reset();
  return log;
}

TEST(PriorityTaskPumpDifferential, SteppingInnermostTasksDirectlyRunsEverythingInTheSameOrder) {
  std::size_t lines = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const auto direct = RunChains(seed, true);
    const auto throughRoots = RunChains(seed, false);
    ASSERT_EQ(direct, throughRoots) << "seed " << seed;
    lines += direct.size();
  }
  EXPECT_GT(lines, 20000u);  // the chains did run
}

}  // namespace
}  // namespace vemlo
