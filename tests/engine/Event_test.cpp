/*
 * Checks delegates, which compare by what they call, and events, which keep an ordered list of
 * them. Handlers append to one shared list of calls, so the order and number of calls can be
 * matched exactly. Equality matters because Remove finds its handler by it.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "engine/Event.h"

namespace engine {
namespace {

using ::testing::ElementsAre;

// Plain functions carry no state, so they reach the running test's list through this pointer; the
// fixture sets it before each test and clears it afterwards.
std::vector<std::string>* g_calls = nullptr;
void FreeA(int v) { g_calls->push_back("A" + std::to_string(v)); }
void FreeB(int v) { g_calls->push_back("B" + std::to_string(v)); }

struct Listener {
  std::vector<std::string>* calls;
  std::string name;
  void On(int v) { calls->push_back(name + std::to_string(v)); }
  void Other(int v) { calls->push_back(name + "other" + std::to_string(v)); }
};

class EventTest : public ::testing::Test {
 protected:
  EventTest() { g_calls = &calls; }
  ~EventTest() override { g_calls = nullptr; }
  std::vector<std::string> calls;
};

TEST_F(EventTest, DelegatesCompareByTargetAndFunction) {
  Listener x{&calls, "x"}, y{&calls, "y"};
  using D = Delegate<void(int)>;
  EXPECT_EQ(D(&FreeA), D(&FreeA));
  EXPECT_NE(D(&FreeA), D(&FreeB));
  EXPECT_EQ(D(&x, &Listener::On), D(&x, &Listener::On));
  EXPECT_NE(D(&x, &Listener::On), D(&y, &Listener::On));
  EXPECT_NE(D(&x, &Listener::On), D(&x, &Listener::Other));
  const D lambda = [this](int v) { calls.push_back("l" + std::to_string(v)); };
  const D copy = lambda;
  EXPECT_EQ(lambda, copy);
  // The same lambda text written twice gives two different targets; only a copy equals the
  // original.
  EXPECT_NE(lambda, D([this](int v) { calls.push_back("l" + std::to_string(v)); }));
  EXPECT_TRUE(D() == nullptr);
  EXPECT_THROW(D()(1), NullReferenceError);
}

TEST_F(EventTest, RemoveTakesTheFirstEqualHandlerOnly) {
  Listener x{&calls, "x"};
  Event<int> event;
  event.Add(&FreeA);
  event.Add({&x, &Listener::On});
  event.Add(&FreeA);
  EXPECT_TRUE(event.Remove(&FreeA));
  event.Raise(1);
  // The list was A, x, A; removing the first A leaves x, A.
  EXPECT_THAT(calls, ElementsAre("x1", "A1"));
  EXPECT_FALSE(event.Remove(&FreeB));
  EXPECT_TRUE(event.Remove({&x, &Listener::On}));
  EXPECT_EQ(event.Count(), 1u);
}

TEST_F(EventTest, RaiseRunsOverASnapshot) {
  Event<int> event;
  Delegate<void(int)> self_removing;
  // Assigned after its declaration so that the lambda can capture the delegate by reference and
  // remove itself.
  self_removing = [&](int v) {
    calls.push_back("self" + std::to_string(v));
    event.Remove(self_removing);
    event.Add(&FreeB);  // added during a raise: runs from the next raise on
  };
  event.Add(self_removing);
  event.Add(&FreeA);
  event.Raise(1);
  event.Raise(2);
  // Raise(1) still calls A after the removal and leaves the list as A, B for Raise(2).
  EXPECT_THAT(calls, ElementsAre("self1", "A1", "A2", "B2"));
}

TEST_F(EventTest, AThrowingHandlerStopsTheRaise) {
  Event<> event;
  event.Add([] { throw std::runtime_error("x"); });
  int after = 0;
  event.Add([&] { ++after; });
  EXPECT_THROW(event.Raise(), std::runtime_error);
  EXPECT_EQ(after, 0);
}

TEST_F(EventTest, AGuardedRaiseReportsAThrowingHandlerAndGoesOn) {
  Event<int> event;
  std::vector<std::string> seen;
  event.Add([](int) { throw std::runtime_error("first broke"); });
  event.Add([&](int v) { seen.push_back("second " + std::to_string(v)); });
  event.Add([](int) { throw std::runtime_error("third broke"); });
  event.RaiseGuarded([&](std::exception_ptr e) { seen.push_back(DescribeError(e)); }, 4);
  EXPECT_THAT(seen, ElementsAre("first broke", "second 4", "third broke"));
}

}  // namespace
}  // namespace engine
