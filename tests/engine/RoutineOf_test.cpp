/*
 * Pins down the life of a value-yielding coroutine: nothing runs until the first MoveNext, each
 * call runs on to the next co_yield, and Current keeps the last value once the body has ended.
 * Copies, exceptions, null routines and a routine that resumes itself are covered too. The bodies
 * are small coroutines made for the tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Errors.h"
#include "engine/RoutineOf.h"

namespace engine {
namespace {

RoutineOf<int> Yields(std::vector<int> values) {
  for (int v : values) co_yield v;
}

TEST(RoutineOfTest, StartsLazilyAndKeepsTheLastYieldedValueAfterTheEnd) {
  bool started = false;
  // The flag is passed as a parameter, which the coroutine frame keeps; a capture would die with
  // this temporary lambda before the first MoveNext.
  auto routine = [](bool* s) -> RoutineOf<int> {
    *s = true;
    co_yield 1;
    co_yield 2;
  }(&started);
  EXPECT_FALSE(started);
  EXPECT_EQ(routine.Current(), 0);  // nothing yielded yet: the default
  EXPECT_TRUE(routine.MoveNext());
  EXPECT_TRUE(started);
  EXPECT_EQ(routine.Current(), 1);
  EXPECT_TRUE(routine.MoveNext());
  EXPECT_EQ(routine.Current(), 2);
  EXPECT_FALSE(routine.MoveNext());
  EXPECT_TRUE(routine.IsDone());
  EXPECT_EQ(routine.Current(), 2);
  EXPECT_FALSE(routine.MoveNext());  // ended routines stay ended
}

TEST(RoutineOfTest, ARoutineThatNeverYieldsEndsAtOnceWithTheDefault) {
  auto routine = []() -> RoutineOf<std::string> { co_return; }();
  EXPECT_FALSE(routine.MoveNext());
  EXPECT_EQ(routine.Current(), "");
}

TEST(RoutineOfTest, CopiesStepOneRoutine) {
  auto a = Yields({5, 6});
  auto b = a;
  EXPECT_TRUE(a.MoveNext());
  EXPECT_TRUE(b.MoveNext());
  // The step through a yielded 5 and the step through b went on to 6, so a reads 6 as well.
  EXPECT_EQ(a.Current(), 6);
  EXPECT_EQ(a, b);
}

TEST(RoutineOfTest, AnExceptionSurfacesFromMoveNextAndEndsTheRoutine) {
  auto routine = []() -> RoutineOf<int> {
    co_yield 3;
    throw FormatError("bad");
  }();
  EXPECT_TRUE(routine.MoveNext());
  EXPECT_THROW(routine.MoveNext(), FormatError);
  EXPECT_TRUE(routine.IsDone());
  EXPECT_FALSE(routine.MoveNext());
  EXPECT_EQ(routine.Current(), 3);
}

TEST(RoutineOfTest, ANullRoutineHasEndedAndCannotAdvanceItself) {
  RoutineOf<int> none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.MoveNext());
  EXPECT_EQ(none.Current(), 0);

  auto holder = std::make_shared<RoutineOf<int>>();
  *holder = [](std::shared_ptr<RoutineOf<int>> self) -> RoutineOf<int> {
    // The inner call throws while the body is running, and the uncaught error leaves through the
    // outer MoveNext.
    self->MoveNext();
    co_return;
  }(holder);
  EXPECT_THROW(holder->MoveNext(), InvalidOperationError);
  *holder = nullptr;  // break the cycle the test made
}

}  // namespace
}  // namespace engine
