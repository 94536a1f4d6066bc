/*
 * Drives RoutineController through small coroutines and checks what MoveNext returns, what Current
 * holds and when the controller counts as done. The helper routines end at once, yield null or a
 * string, yield another routine, or throw, while a trace vector or a counter records which bodies
 * really ran. A yielded routine is entered and run within the same MoveNext call, so nesting adds
 * no steps of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "foundation/util/RoutineController.h"

namespace vemlo {
namespace {

using engine::Routine;
using engine::YieldValue;

// The bare co_return is what makes this a coroutine; without it this would be an ordinary function
// that returns no Routine.
Routine Ends() { co_return; }

Routine YieldsNull(int times) {
  for (int i = 0; i < times; ++i) co_yield nullptr;
}

Routine YieldsPlain(std::string value) { co_yield value; }

Routine OuterAroundPlain(std::vector<std::string>* trace) {
  trace->push_back("outer");
  co_yield YieldsPlain("wait");
  trace->push_back("outer.after");
}

// The counter goes up once for each time the body is entered or resumed: 1 after the first step, 2
// when the throw happens.
Routine ThrowsOnSecondAdvance(int* advances) {
  ++*advances;
  co_yield nullptr;
  ++*advances;
  throw std::runtime_error("hook failed");
}

// Yields only routines and no plain value, so a controller has nothing to stop at. Depth(3) runs
// bodies 3, 2, 1, 0.
Routine Depth(int depth, std::vector<std::string>* trace) {
  trace->push_back("enter" + std::to_string(depth));
  if (depth > 0) co_yield Depth(depth - 1, trace);
  trace->push_back("leave" + std::to_string(depth));
}

// One row: how many MoveNext calls return true before the first false, and what each yielded.
struct Row {
  const char* name;
  std::function<Routine()> make;
  std::vector<std::string> currents;  // "null" or the plain string value, per true step
};

std::string Describe(const YieldValue& value) {
  if (value.IsNull()) return "null";
  if (const auto* s = value.As<std::string>()) return *s;
  return "other";
}

TEST(RoutineControllerTest, StepTable) {
  const Row rows[] = {
      {"ends without yielding", [] { return Ends(); }, {}},
      {"three nulls", [] { return YieldsNull(3); }, {"null", "null", "null"}},
      {"nested plain value", [] { return []() -> Routine { co_yield YieldsPlain("v"); }(); }, {"v"}},
      {"null routine", [] { return Routine(); }, {"null"}},
      {"nested chain that never yields costs nothing", [] { return []() -> Routine { co_yield []() -> Routine { co_yield Ends(); }(); }(); }, {}},
  };
  for (const auto& row : rows) {
    RoutineController controller(row.make());
    std::vector<std::string> seen;
    // Bounds a controller that never finishes: at most 99 steps are recorded, then the comparison
    // below fails instead of the test hanging.
    int guard = 0;
    while (controller.MoveNext() && ++guard < 100) seen.push_back(Describe(controller.Current()));
    EXPECT_EQ(seen, row.currents) << row.name;
    EXPECT_TRUE(controller.IsDone()) << row.name;
    EXPECT_TRUE(controller.Current().IsNull()) << row.name;
    EXPECT_FALSE(controller.MoveNext()) << row.name;  // and on every later call
  }
}

TEST(RoutineControllerTest, ParentResumesInTheSameCallAfterANestedRoutineEnds) {
  std::vector<std::string> trace;
  RoutineController controller(OuterAroundPlain(&trace));
  EXPECT_TRUE(controller.MoveNext());
  EXPECT_EQ(Describe(controller.Current()), "wait");
  EXPECT_EQ(trace, (std::vector<std::string>{"outer"}));
  EXPECT_FALSE(controller.MoveNext());
  EXPECT_EQ(trace, (std::vector<std::string>{"outer", "outer.after"}));
}

TEST(RoutineControllerTest, DeepNestingWithoutYieldsRunsWholeInOneCall) {
  std::vector<std::string> trace;
  RoutineController controller(Depth(3, &trace));
  EXPECT_FALSE(controller.MoveNext());
  // Four bodies each write one enter and one leave line, which makes 8.
  EXPECT_EQ(trace.size(), 8u);
  EXPECT_EQ(trace.front(), "enter3");
  EXPECT_EQ(trace.back(), "leave3");
}

TEST(RoutineControllerTest, AnExceptionAtAnyDepthEndsItSilently) {
  for (int depth : {0, 1, 3}) {
    int advances = 0;
    auto wrap = [](Routine inner, int levels) {
      // The inner routine is passed as a parameter because parameters are copied into the
      // coroutine's frame. A capture would live in the temporary lambda, which is gone before the
      // body first runs.
      for (int i = 0; i < levels; ++i) inner = [](Routine r) -> Routine { co_yield r; }(inner);
      return inner;
    };
    RoutineController controller(wrap(ThrowsOnSecondAdvance(&advances), depth));
    EXPECT_TRUE(controller.MoveNext()) << depth;
    EXPECT_FALSE(controller.MoveNext()) << depth;
    EXPECT_TRUE(controller.Current().IsNull());
    EXPECT_TRUE(controller.IsDone());
    EXPECT_FALSE(controller.MoveNext());
    EXPECT_EQ(advances, 2) << depth;  // nothing advanced after the failure
  }
}

TEST(RoutineControllerTest, ControllersNestInsideOtherControllers) {
  auto inner = std::make_shared<RoutineController>(YieldsNull(2));
  RoutineController outer{std::shared_ptr<engine::IRoutine>(inner)};
  EXPECT_TRUE(outer.MoveNext());
  EXPECT_TRUE(outer.MoveNext());
  EXPECT_FALSE(outer.MoveNext());
  // The third outer call also drove the inner controller to its end, which the shared pointer lets
  // the test see.
  EXPECT_TRUE(inner->IsDone());
}

TEST(RoutineControllerTest, ResetIsRefused) {
  RoutineController controller(YieldsNull(1));
  EXPECT_THROW(controller.Reset(), engine::NotSupportedError);
  EXPECT_TRUE(controller.MoveNext());  // and the controller is unaffected
}

}  // namespace
}  // namespace vemlo
