/*
 * Tests two singleton bases: Singleton, for components added to entities in a World, and
 * SingletonCS, for plain objects reached through GetInstance. The registered instance belongs to
 * the class and not to a test, so ResetForTests has to run before a test relies on an empty start.
 * The component tests follow registration through duplicates and through delayed and immediate
 * destruction. The others follow disposal and re-creation, and end with reader threads running
 * against a writer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/Disposable.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/singletons/SingletonCS.h"

namespace vemlo {
namespace {

class AudioLikeSystem : public Singleton<AudioLikeSystem> {
 public:
  int created_hook_calls = 0;

 protected:
  void OnCreated() override {
    Singleton<AudioLikeSystem>::OnCreated();
    // Counted per component, so a test can see that the hook also runs for a duplicate that is not
    // registered.
    ++created_hook_calls;
  }
};

class OtherSystem : public Singleton<OtherSystem> {};

// Derives the base of one class but is another: registers none.
class Impostor : public Singleton<OtherSystem> {};

class SingletonTest : public ::testing::Test {
 protected:
  // Registration outlives a test's World, so both classes are cleared before each test; gtest
  // builds a new fixture for every one.
  SingletonTest() {
    AudioLikeSystem::ResetForTests();
    OtherSystem::ResetForTests();
  }
  engine::World world;
};

TEST_F(SingletonTest, TheFirstCreatedIsTheInstanceAndADuplicateStaysUnregistered) {
  auto first = world.CreateEntity("A")->Add<AudioLikeSystem>();
  auto second = world.CreateEntity("B")->Add<AudioLikeSystem>();
  EXPECT_EQ(AudioLikeSystem::GetInstance(), first);
  EXPECT_TRUE(second);  // neither registered nor destroyed
  EXPECT_EQ(second->created_hook_calls, 1);
  // A whole frame passes to show that the duplicate was not queued for destruction at the frame's
  // end.
  world.Step(0.0f);
  EXPECT_TRUE(second);
}

TEST_F(SingletonTest, ADestroyedInstanceCountsAsNoneUntilTheNextOneIsCreated) {
  auto first = world.CreateEntity("A")->Add<AudioLikeSystem>();
  auto duplicate = world.CreateEntity("B")->Add<AudioLikeSystem>();
  world.DestroyNow(first->EntityRef());
  EXPECT_FALSE(AudioLikeSystem::GetInstance());
  // A reference to a destroyed component must be false and also equal to nullptr, since callers
  // may test it either way.
  EXPECT_TRUE(AudioLikeSystem::GetInstance() == nullptr);
  // The ignored duplicate never takes over by itself...
  EXPECT_FALSE(AudioLikeSystem::GetInstance() == duplicate);
  // ...but the next one created does.
  auto third = world.CreateEntity("C")->Add<AudioLikeSystem>();
  EXPECT_EQ(AudioLikeSystem::GetInstance(), third);
}

TEST_F(SingletonTest, DestroyInstanceActsOnTheRegisteredComponent) {
  auto registered = world.CreateEntity("A")->Add<AudioLikeSystem>();
  auto duplicate = world.CreateEntity("B")->Add<AudioLikeSystem>();
  // Called on the duplicate, yet the registered component is the one destroyed: the call goes by
  // the class's registration, not by the object it is made on.
  duplicate->DestroyInstance();
  // The registration is empty at once, although the component itself lives until the step below.
  EXPECT_TRUE(AudioLikeSystem::GetInstance().IsEmpty());
  EXPECT_TRUE(registered);  // the ordinary destroy waits for the end of the frame
  world.Step(0.0f);
  EXPECT_FALSE(registered);
  EXPECT_TRUE(duplicate);

  // Nothing registered: destroys nothing and stays none.
  duplicate->DestroyInstance();
  duplicate->DestroyImmediateInstance();
  EXPECT_TRUE(duplicate);
  EXPECT_TRUE(AudioLikeSystem::GetInstance().IsEmpty());
}

TEST_F(SingletonTest, DestroyImmediateInstanceDestroysAtOnce) {
  auto registered = world.CreateEntity("A")->Add<AudioLikeSystem>();
  registered->DestroyImmediateInstance();
  // No Step comes before this check, unlike with DestroyInstance, where the reference stays valid
  // until the frame ends.
  EXPECT_FALSE(registered);
  EXPECT_TRUE(AudioLikeSystem::GetInstance().IsEmpty());
}

TEST_F(SingletonTest, AComponentThatIsNotTheClassRegistersNone) {
  world.CreateEntity("I")->Add<Impostor>();
  EXPECT_TRUE(OtherSystem::GetInstance().IsEmpty());
  // A real OtherSystem can still register, so the impostor did not occupy the place.
  auto real = world.CreateEntity("R")->Add<OtherSystem>();
  EXPECT_EQ(OtherSystem::GetInstance(), real);
}

class Counted : public SingletonCS<Counted> {
 public:
  int value = 0;
  int disposed = 0;

 protected:
  // Counts per object, so a test can tell which object's hook ran.
  void OnDispose() override { ++disposed; }
};

class SingletonCSTest : public ::testing::Test {
 protected:
  SingletonCSTest() { Counted::ResetForTests(); }
};

TEST_F(SingletonCSTest, InstanceExistsFromFirstUseAndCreateKeepsIt) {
  auto instance = Counted::GetInstance();
  ASSERT_NE(instance, nullptr);
  instance->value = 5;
  EXPECT_EQ(Counted::CreateInstance(), instance);
  EXPECT_EQ(Counted::GetInstance()->value, 5);
}

TEST_F(SingletonCSTest, AfterDisposeGetIsNullUntilCreateMakesAFreshOne) {
  auto old = Counted::GetInstance();
  old->value = 5;
  old->Dispose();
  EXPECT_EQ(old->disposed, 1);
  // Creation on first use does not come back after a disposal: GetInstance stays null until
  // CreateInstance is called.
  EXPECT_EQ(Counted::GetInstance(), nullptr);
  auto fresh = Counted::CreateInstance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->value, 0);
  EXPECT_EQ(Counted::GetInstance(), fresh);
}

TEST_F(SingletonCSTest, TheInstanceIsDisposableThroughTheDisposableInterface) {
  auto instance = Counted::GetInstance();
  engine::Disposable& disposable = *instance;
  disposable.Dispose();
  EXPECT_EQ(instance->disposed, 1);
  EXPECT_EQ(Counted::GetInstance(), nullptr);
}

TEST_F(SingletonCSTest, DisposeOnAnotherObjectStillClearsTheInstance) {
  auto current = Counted::GetInstance();
  // Built directly and never registered. Its Dispose runs its own hook and empties the class's
  // instance, while the registered object's hook does not run.
  Counted stray;
  stray.Dispose();
  EXPECT_EQ(stray.disposed, 1);
  EXPECT_EQ(current->disposed, 0);
  EXPECT_EQ(Counted::GetInstance(), nullptr);
}

// An instance that knows whether it is still alive when a reader looks at it.
class Guarded : public SingletonCS<Guarded> {
 public:
  static constexpr std::uint32_t kAlive = 0x600dcafe;
  // Overwrites the marker so that a reader still looking at a destroyed instance can notice.
  // Disposal leaves the marker alone, so an instance that is disposed but still held counts as
  // alive.
  ~Guarded() override { state.store(0, std::memory_order_relaxed); }
  std::atomic<std::uint32_t> state{kAlive};

 protected:
  void OnDispose() override {}
};

TEST(SingletonCSThreads, ReadersOnManyThreadsWhileAnotherThreadDisposesAndCreates) {
  Guarded::ResetForTests();
  std::atomic<bool> stop{false};
  std::atomic<int> dead_seen{0};
  std::atomic<long> live_seen{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 6; ++r) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_acquire)) {
        // Null is an ordinary result here, between a disposal and the next creation, so the reader
        // just tries again.
        if (const auto instance = Guarded::GetInstance()) {
          if (instance->state.load(std::memory_order_relaxed) != Guarded::kAlive) ++dead_seen;
          ++live_seen;
        }
      }
    });
  }
  std::thread writer([&] {
    // Ends the run after 10 seconds on a slow machine, even if the 3000 rounds are not finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < deadline; ++i) {
      // Rounds alternate: one disposes the instance, the next finds null and creates another. A
      // full run makes about 1500 of each.
      if (const auto instance = Guarded::GetInstance())
        instance->Dispose();
      else
        Guarded::CreateInstance();
    }
    stop.store(true, std::memory_order_release);
  });
  // The writer is joined first because it sets the stop flag that lets the readers leave their
  // loops.
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(dead_seen, 0);
  // Without this the test could pass with readers that never saw an instance.
  EXPECT_GT(live_seen, 0);
  Guarded::ResetForTests();
}

}  // namespace
}  // namespace vemlo
