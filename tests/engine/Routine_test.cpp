/*
 * Checks a coroutine whose yields can be of mixed types, each reported through Current as a tagged
 * value. YieldsValues supplies a null, an int and a string, and the tests step it with MoveNext,
 * which also passes on an exception thrown by the body. The rest covers null routines, the
 * unsupported Reset and a routine that resumes itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/Errors.h"
#include "engine/Routine.h"

namespace engine {
namespace {

Routine YieldsValues() {
  co_yield nullptr;
  co_yield 42;
  co_yield std::string("text");
}

TEST(RoutineTest, StartsLazilyAndReportsEachYield) {
  bool started = false;
  auto routine = [](bool* s) -> Routine {
    *s = true;
    co_yield nullptr;
  }(&started);
  EXPECT_FALSE(started);
  EXPECT_TRUE(routine.MoveNext());
  EXPECT_TRUE(started);
  EXPECT_TRUE(routine.Current().IsNull());
  EXPECT_FALSE(routine.MoveNext());
  EXPECT_TRUE(routine.IsDone());
  EXPECT_FALSE(routine.MoveNext());  // ended routines stay ended
}

TEST(RoutineTest, PlainValuesAndNestedRoutinesAreTagged) {
  auto routine = YieldsValues();
  ASSERT_TRUE(routine.MoveNext());
  EXPECT_EQ(routine.Current().GetKind(), YieldValue::Kind::Null);
  ASSERT_TRUE(routine.MoveNext());
  ASSERT_NE(routine.Current().As<int>(), nullptr);
  EXPECT_EQ(*routine.Current().As<int>(), 42);
  ASSERT_TRUE(routine.MoveNext());
  EXPECT_EQ(*routine.Current().As<std::string>(), "text");
  // Asking for the wrong type gives a null pointer rather than a throw, so a caller must test the
  // pointer before reading through it.
  EXPECT_EQ(routine.Current().As<int>(), nullptr);

  // The inner routine is yielded as a value: one MoveNext on outer stops there, and Current holds
  // the routine itself, not its first yield.
  auto outer = []() -> Routine { co_yield YieldsValues(); }();
  ASSERT_TRUE(outer.MoveNext());
  EXPECT_TRUE(outer.Current().IsRoutine());
}

TEST(RoutineTest, ExceptionsSurfaceFromMoveNext) {
  auto routine = []() -> Routine {
    co_yield nullptr;
    throw FormatError("bad");
  }();
  EXPECT_TRUE(routine.MoveNext());
  EXPECT_THROW(routine.MoveNext(), FormatError);
  EXPECT_TRUE(routine.IsDone());
}

TEST(RoutineTest, ANullRoutineIsEmptyAndResetIsNotSupported) {
  Routine none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.MoveNext());
  EXPECT_EQ(none.AsRoutine(), nullptr);
  auto routine = YieldsValues();
  EXPECT_THROW(routine.AsRoutine()->Reset(), NotSupportedError);
}

TEST(RoutineTest, ARoutineCannotAdvanceItself) {
  auto holder = std::make_shared<Routine>();
  *holder = [](std::shared_ptr<Routine> self) -> Routine {
    self->MoveNext();
    co_return;
  }(holder);
  EXPECT_THROW(holder->MoveNext(), InvalidOperationError);
  *holder = Routine();  // break the cycle the test made
}

}  // namespace
}  // namespace engine
