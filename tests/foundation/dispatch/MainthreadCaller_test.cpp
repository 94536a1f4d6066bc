// Main-thread dispatch: posts wait (nothing dropped) until a dispatcher drains them; the focus,
// pause and quit notices; the invokers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/threading/CurrentThread.h"
#include "foundation/dispatch/IInvoker.h"
#include "foundation/dispatch/MainthreadCaller.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;

class MainthreadCallerTest : public ::testing::Test {
 protected:
  // Posts and handlers are kept by the class, not by the fixture, so they are cleared on both
  // sides of a test. The log is captured so that tests can check errors the engine reports.
  MainthreadCallerTest() : log(engine::Log::Capture()) { MainthreadCaller::ResetForTests(); }
  // The body runs before the members are destroyed, so the reset happens while the journal that
  // posted callbacks write to still exists.
  ~MainthreadCallerTest() override {
    MainthreadCaller::ResetForTests();
    engine::Log::Reset();
  }

  engine::Ref<MainthreadCaller> AddDispatcher() { return world.CreateEntity("Dispatcher")->Add<MainthreadCaller>(); }
  void Frame() { world.Step(1.0f / 60.0f); }
  // The callback holds a pointer to the fixture and its own copy of the line, so it can wait in
  // the queue after the caller's string is gone.
  std::function<void()> Note(std::string line) {
    return [this, line] { journal.push_back(line); };
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  std::vector<std::string> journal;
  // Declared last, so it is destroyed first, while the journal and the log still exist.
  engine::World world;
};

TEST_F(MainthreadCallerTest, PostsWaitForADispatcherAndOutliveOneThatIsDestroyed) {
  MainthreadCaller::Post(Note("before any dispatcher"));
  Frame();
  EXPECT_TRUE(journal.empty());
  auto first = AddDispatcher();
  Frame();  // a component added between frames drains in its first frame
  EXPECT_THAT(journal, ElementsAre("before any dispatcher"));

  world.DestroyNow(first->EntityRef());
  MainthreadCaller::Post(Note("left queued"));
  Frame();
  // Still 1: with the dispatcher destroyed, the frame drains nothing and the post stays queued for
  // the next dispatcher.
  EXPECT_EQ(journal.size(), 1u);
  AddDispatcher();
  Frame();
  EXPECT_THAT(journal, ElementsAre("before any dispatcher", "left queued"));
}

TEST_F(MainthreadCallerTest, PlainPostsRunBeforeBoundPostsAndPostsMadeDuringTheDrainFollowTheirQueue) {
  AddDispatcher();
  // Giving the argument type selects the bound form, which stores the argument with the callback.
  // It is posted first here to show that the kind of post decides the order before the time of
  // posting does.
  MainthreadCaller::Post<std::string>([this](std::string s) { journal.push_back("bound " + s); }, "a");
  MainthreadCaller::Post([this] {
    journal.push_back("plain 1");
    MainthreadCaller::Post(Note("plain posted by plain"));
    MainthreadCaller::Post<int>([this](int) { journal.push_back("bound posted by plain"); }, 0);
  });
  MainthreadCaller::Post<int>(
      [this](int) {
        journal.push_back("bound b");
        MainthreadCaller::Post(Note("plain posted by bound"));
        MainthreadCaller::Post<int>([this](int) { journal.push_back("bound posted by bound"); }, 0);
      },
      0);
  // The plain queue drains first, including what it gains on the way: "plain 1", then "plain
  // posted by plain". The bound queue follows in the same manner: a, b, then the bound posts made
  // by the plain callback and by b, in the order they were posted.
  Frame();
  EXPECT_THAT(journal, ElementsAre("plain 1", "plain posted by plain", "bound a", "bound b", "bound posted by plain",
                                   "bound posted by bound"));
  journal.clear();
  Frame();
  // This plain post was made during the bound drain, when the plain queue had already been
  // finished, so it waits one frame.
  EXPECT_THAT(journal, ElementsAre("plain posted by bound"));
}

TEST_F(MainthreadCallerTest, AThrowingPostEndsTheDrainAndTheRestRunNextFrame) {
  AddDispatcher();
  MainthreadCaller::Post([] { throw std::runtime_error("post broke"); });
  MainthreadCaller::Post(Note("second"));
  Frame();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 1u);  // the engine's guard reported it
  Frame();
  // The second frame gets past the post that threw, so that post had left the queue; had it
  // stayed, it would throw again and "second" would never run.
  EXPECT_THAT(journal, ElementsAre("second"));
}

TEST_F(MainthreadCallerTest, OneShotNoticeHandlersRunOnceStandingOnesEveryTime) {
  MainthreadCaller::PostOnAppFocus([this](bool f) { journal.push_back(std::string("one-shot focus ") + (f ? "on" : "off")); });
  AddDispatcher();  // posted before any dispatcher existed
  const auto twice = [this](bool f) { journal.push_back(std::string("standing focus ") + (f ? "on" : "off")); };
  // One delegate object registered twice makes two entries, each with its own token. The first
  // notice therefore gives three lines, one-shot plus two standing, and the second gives two.
  const engine::Delegate<void(bool)> standing(twice);
  auto token1 = MainthreadCaller::SetOnAppFocusCallBack(standing);
  auto token2 = MainthreadCaller::SetOnAppFocusCallBack(standing);
  world.NotifyFocus(true);
  world.NotifyFocus(false);
  EXPECT_THAT(journal, ElementsAre("one-shot focus on", "standing focus on", "standing focus on", "standing focus off",
                                   "standing focus off"));
  journal.clear();
  // Removes one of the two equal entries, so the next notice gives a single line.
  token1->Dispose();
  world.NotifyFocus(true);
  EXPECT_THAT(journal, ElementsAre("standing focus on"));
}

TEST_F(MainthreadCallerTest, PauseNoticesReachOneShotThenStandingHandlers) {
  AddDispatcher();
  auto token = MainthreadCaller::SetOnAppPauseCallBack([this](bool p) { journal.push_back(p ? "standing paused" : "standing resumed"); });
  // Registered after the standing handler but run before it: one-shot handlers go first whatever
  // the order of registration. The resume notice then finds only the standing one.
  MainthreadCaller::PostOnAppPause([this](bool p) { journal.push_back(p ? "one-shot paused" : "one-shot resumed"); });
  world.NotifyPause(true);
  world.NotifyPause(false);
  EXPECT_THAT(journal, ElementsAre("one-shot paused", "standing paused", "standing resumed"));
}

TEST_F(MainthreadCallerTest, TheQuitNoticeRunsItsHandlersThenClearsEveryStandingList) {
  AddDispatcher();
  MainthreadCaller::PostOnAppQuit(Note("one-shot quit"));
  auto quit = MainthreadCaller::SetOnAppQuitCallBack(Note("standing quit"));
  auto focus = MainthreadCaller::SetOnAppFocusCallBack([this](bool) { journal.push_back("standing focus"); });
  auto pause = MainthreadCaller::SetOnAppPauseCallBack([this](bool) { journal.push_back("standing pause"); });
  world.NotifyQuit();
  EXPECT_THAT(journal, ElementsAre("one-shot quit", "standing quit"));
  journal.clear();
  // The tokens are still in scope and undisposed, so silence here comes from the quit notice
  // having emptied the lists.
  world.NotifyFocus(true);
  world.NotifyPause(true);
  world.NotifyQuit();
  EXPECT_TRUE(journal.empty());
  focus->Dispose();  // nothing left to remove: harmless
}

TEST_F(MainthreadCallerTest, ChangingAStandingListFromItsOwnHandlerFailsTheWalk) {
  AddDispatcher();
  // Declared before the subscription because the handler needs its own token, which exists only
  // once the call has returned. The handler therefore captures the variable by reference.
  std::shared_ptr<MainthreadCaller::FlagActionToken> self;
  self = MainthreadCaller::SetOnAppFocusCallBack([&](bool) {
    journal.push_back("first");
    // Shortens the list in the middle of its walk. The walk then fails once this handler returns,
    // so "second" is not reached in this notice.
    self->Dispose();
  });
  auto second = MainthreadCaller::SetOnAppFocusCallBack([this](bool) { journal.push_back("second"); });
  world.NotifyFocus(true);  // the engine guards the callback and logs the error
  EXPECT_THAT(journal, ElementsAre("first"));
  EXPECT_THAT(log->Texts(engine::LogLevel::Error),
              ElementsAre("Exception in vemlo::MainthreadCaller.OnFocus: The list was changed while it was being walked."));
  journal.clear();
  world.NotifyFocus(true);
  // The removal itself took effect, so the next walk finds only the second handler and completes.
  EXPECT_THAT(journal, ElementsAre("second"));
}

// Something whose destructor posts, as a holder released on a pool thread does.
struct PostsWhenDestroyed {
  explicit PostsWhenDestroyed(std::atomic<int>* ran) : ran(ran) {}
  ~PostsWhenDestroyed() {
    // Copies the pointer instead of capturing this, because the object is already gone when the
    // post runs.
    MainthreadCaller::Post([ran = ran] {
      if (std::this_thread::get_id() == engine::CurrentThread::MainId()) ++*ran;
    });
  }
  std::atomic<int>* ran;
};

TEST(MainthreadCallerThreads, WorkPostedFromManyThreadsBeforeAnyDispatcherRunsOnTheMainThreadInEachThreadsOrder) {
  MainthreadCaller::ResetForTests();
  engine::World world;
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
  std::atomic<int> off_main{0};
  std::atomic<int> destructor_posts{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        // Even numbers go to the plain queue and odd ones to the bound queue. The plain callback
        // copies t and i, since the loop has moved on or ended by the time it runs.
        if (i % 2 == 0)
          MainthreadCaller::Post([&, t, i] {
            if (std::this_thread::get_id() != engine::CurrentThread::MainId()) ++off_main;
            seen[t].push_back(i);
          });
        else
          MainthreadCaller::Post<int>(
              [&, t](int value) {
                if (std::this_thread::get_id() != engine::CurrentThread::MainId()) ++off_main;
                seen[t].push_back(value);
              },
              i);
      }
      // Destroyed when the thread function ends, so each thread makes one more post from a
      // destructor, after its 500 numbered ones.
      auto released_here = std::make_unique<PostsWhenDestroyed>(&destructor_posts);
    });
  // Every post is queued once the threads are joined, so the single step after the dispatcher is
  // added must run all 2000 numbered posts and the 4 from destructors.
  for (auto& poster : posters) poster.join();
  world.Step(0.0f);  // no dispatcher yet: everything waits
  EXPECT_TRUE(seen[0].empty());
  world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
  world.Step(0.0f);
  EXPECT_EQ(off_main, 0);
  EXPECT_EQ(destructor_posts, kThreads);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts));
    // Plain posts come first, then bound ones, each kind in the order this thread posted it.
    std::vector<int> expected;
    for (int i = 0; i < kPosts; i += 2) expected.push_back(i);
    for (int i = 1; i < kPosts; i += 2) expected.push_back(i);
    // For each thread this is 0, 2, ... 498 and then 1, 3, ... 499, 250 of each. Order between
    // different threads is not checked.
    EXPECT_EQ(seen[t], expected);
  }
  MainthreadCaller::ResetForTests();
}

TEST(MainthreadCallerThreads, PostsMadeWhileTheMainThreadDrainsAreNeverLost) {
  MainthreadCaller::ResetForTests();
  engine::World world;
  world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
  constexpr int kPosts = 2000;
  // A plain int is enough: the posts run inside Step on this thread, which is also the one that
  // reads it. The posting thread only passes its address along.
  int ran = 0;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) MainthreadCaller::Post([&ran] { ++ran; });
  });
  // A lost post would keep the count below 2000 for good, so the deadline turns that into a failed
  // check and not an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ran < kPosts && std::chrono::steady_clock::now() < deadline) world.Step(0.0f);
  poster.join();
  // Matters when the deadline ended the loop: after the join no more posts can arrive, so this
  // step picks up whatever was still queued.
  world.Step(0.0f);
  EXPECT_EQ(ran, kPosts);
  MainthreadCaller::ResetForTests();
}

TEST(InvokerTest, TheStoredArgumentComesLast) {
  std::vector<std::string> calls;
  // The first template type is the stored argument and the rest are given at invoke. So "x" is
  // fixed here, 5 comes from the call, and the callback receives 5 before "x".
  auto one = ActionWithArgument<std::string, int>::Create([&](int given, std::string stored) {
    calls.push_back(std::to_string(given) + "," + stored);
  }, "x");
  one->invoke(5);
  auto two = ActionWithArgument<char, int, bool>::Create([&](int a, bool b, char stored) {
    calls.push_back(std::to_string(a) + "," + (b ? "true" : "false") + "," + stored);
  }, 'z');
  two->invoke(1, true);
  // With only the stored type named, invoke takes no arguments and the callback still gets 8.
  auto none = ActionWithArgument<int>::Create([&](int stored) { calls.push_back(std::to_string(stored)); }, 8);
  none->invoke();
  EXPECT_THAT(calls, ElementsAre("5,x", "1,true,z", "8"));
}

TEST(InvokerTest, InvokeWalksTheEntriesPresentWhenItBegan) {
  InvokerList<int> empty;
  InvoerUtil::Invoke(empty, 1);  // nothing to do

  std::vector<std::string> calls;
  InvokerList<int> list;
  list.push_back(ActionWithArgument<std::string, int>::Create([&](int v, std::string name) {
    calls.push_back(name + std::to_string(v));
    list.push_back(ActionWithArgument<std::string, int>::Create([&](int, std::string n) { calls.push_back(n); }, "late"));
  }, "a"));
  list.push_back(ActionWithArgument<std::string, int>::Create([&](int v, std::string name) { calls.push_back(name + std::to_string(v)); }, "b"));
  InvoerUtil::Invoke(list, 3);
  // The list has three entries by now, but the walk began with two, so the one added by "a" does
  // not run.
  EXPECT_THAT(calls, ElementsAre("a3", "b3"));

  // A walk whose list shrinks ends instead of reading past the end.
  calls.clear();
  InvokerList<> shrinking;
  shrinking.push_back(ActionWithArgument<int>::Create([&](int) {
    calls.push_back("clear");
    // The walk began with two entries and none are left after this, so it must stop without
    // calling the second.
    shrinking.clear();
  }, 0));
  shrinking.push_back(ActionWithArgument<int>::Create([&](int) { calls.push_back("gone"); }, 0));
  InvoerUtil::Invoke(shrinking);
  EXPECT_THAT(calls, ElementsAre("clear"));
}

}  // namespace
}  // namespace vemlo
