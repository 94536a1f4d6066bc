// How the controller tests transitions: each kind of parameter against each operator, which of
// several true transitions wins, GHOST and EXTERNAL targets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presentation/fsm/FsmTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;

// One row of the table: the p_ fields go to the parameter and the v_ fields to the condition it is
// tested against. Fields that do not belong to the row's kind keep their defaults, so they cannot
// tell a wrong comparison apart from a right one.
struct EvaluateCase {
  std::string name;
  Type type;
  int op;  // outside 0..5 on purpose in some rows
  int p_int = 0, v_int = 0;
  float p_float = 0.0f, v_float = 0.0f;
  bool p_bool = false, v_bool = false;
  bool has_callback = false;  // CALLBACK: a function answering p_bool
  bool holds = false;
};

// GoogleTest prints a row through this operator; without it a failure would show the struct as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const EvaluateCase& c) { return out << c.name; }

// Each row runs on a newly built fixture, so no state, journal or parameter value carries over
// between rows.
class FsmEvaluateTest : public FsmTest, public ::testing::WithParamInterface<EvaluateCase> {};

// The result is read from the controller's state: a single transition with a single condition
// leads from From to To, so after one frame the current state tells whether the condition held.
TEST_P(FsmEvaluateTest, AConditionHoldsAsItsKindAndOperatorSay) {
  const EvaluateCase& c = GetParam();
  FlowBuilder b("evaluate");
  const int from = b.State("From");
  const int to = b.State("To");
  // The last row's kind is outside the list on purpose.
  const int p = b.Parameter("p", c.name == "UnknownKindHolds" ? static_cast<Type>(9) : c.type);
  // The values are written into the authored flow before SetFlow, so the comparison does not
  // depend on SetParameter.
  auto& parameter = b.ParameterAt(p);
  parameter.m_IntValue = c.p_int;
  parameter.m_FloatValue = c.p_float;
  parameter.m_BoolValue = c.p_bool;
  std::vector<std::pair<int, int>> calls;
  if (c.has_callback) {
    // The callback records its arguments and gives the row's fixed answer. The check at the end
    // then shows that it ran exactly once and received the two state indexes.
    parameter.m_CallbackFunction = [&calls, answer = c.p_bool](int fromState, int toState) {
      calls.emplace_back(fromState, toState);
      return answer;
    };
  }
  FsmFlow::Condition condition;
  condition.m_ParameterId = p;
  // The cast lets through numbers that match no operator, such as 6 and -1, which the table needs.
  condition.m_Evaluate = static_cast<Op>(c.op);
  condition.m_IntValue = c.v_int;
  condition.m_FloatValue = c.v_float;
  condition.m_BoolValue = c.v_bool;
  b.Transit(from, to, {condition});
  fsm.SetFlow({b.Flow()});
  Frame(0.0f);  // no time passes, so TIME values stay as set
  EXPECT_EQ(fsm.GetCurrentStateId(), c.holds ? to : from);
  if (c.has_callback) {
    EXPECT_THAT(calls, ElementsAre(std::pair{from, to})) << "called whatever the operator";
  }
}

// Rows by kind: the parameter's value p against the condition's value v.
EvaluateCase Int(std::string name, int op, int p, int v, bool holds) {
  // Naming just the first three fields leaves the others at the defaults given in the struct.
  EvaluateCase c{std::move(name), Type::INT, op};
  c.p_int = p;
  c.v_int = v;
  c.holds = holds;
  return c;
}
EvaluateCase Float(std::string name, Type type, int op, float p, float v, bool holds) {
  EvaluateCase c{std::move(name), type, op};
  c.p_float = p;
  c.v_float = v;
  c.holds = holds;
  return c;
}
EvaluateCase Bool(std::string name, Type type, int op, bool p, bool v, bool holds) {
  EvaluateCase c{std::move(name), type, op};
  c.p_bool = p;
  c.v_bool = v;
  c.holds = holds;
  return c;
}
// The callback answers `answer`; without one the condition fails whatever the operator.
EvaluateCase Callback(std::string name, int op, bool has_callback, bool answer, bool v, bool holds) {
  // The callback's answer travels in p_bool and is compared with v as a BOOL would be. CallbackNot
  // answers true against true under operator 1, so it does not hold.
  EvaluateCase c = Bool(std::move(name), Type::CALLBACK, op, answer, v, holds);
  c.has_callback = has_callback;
  return c;
}

const float kTenth = 0.1f;
// The next float above 0.1f, about 0.000000007 larger. A comparison with a tolerance would call
// the two equal, so these rows pin down exact comparison.
const float kAboveTenth = std::nextafter(0.1f, 1.0f);

// Operators 0 to 5 act as equal, not equal, less, less or equal, greater, and greater or equal on
// numbers, and a number outside that range holds. BOOL and CALLBACK rows compare under 0 and 1 and
// hold under the others, except that a missing callback fails first. Row names become test names,
// so they must be unique. The test body also looks for "UnknownKindHolds" by name: renamed, that
// row would run as INT, compare 1 with 2 and fail.
INSTANTIATE_TEST_SUITE_P(
    Table, FsmEvaluateTest,
    ::testing::Values(
        Int("IntEqual", 0, 3, 3, true), Int("IntEqualNot", 0, 3, 4, false), Int("IntNot", 1, 3, 4, true),
        Int("IntNotSame", 1, 3, 3, false), Int("IntLess", 2, 2, 3, true), Int("IntLessSame", 2, 3, 3, false),
        Int("IntLessEqual", 3, 3, 3, true), Int("IntLessEqualAbove", 3, 4, 3, false), Int("IntGreater", 4, 4, 3, true),
        Int("IntGreaterSame", 4, 3, 3, false), Int("IntGreaterEqual", 5, 3, 3, true),
        Int("IntGreaterEqualBelow", 5, 2, 3, false), Int("IntOperatorSixHolds", 6, 1, 9, true),
        Int("IntOperatorMinusOneHolds", -1, 1, 9, true),
        Float("FloatEqualExactly", Type::FLOAT, 0, kTenth, kTenth, true),
        Float("FloatOneStepApartIsNotEqual", Type::FLOAT, 0, kAboveTenth, kTenth, false),
        Float("FloatNot", Type::FLOAT, 1, kAboveTenth, kTenth, true),
        Float("FloatLess", Type::FLOAT, 2, kTenth, kAboveTenth, true),
        Float("FloatLessEqualSame", Type::FLOAT, 3, kTenth, kTenth, true),
        Float("FloatGreater", Type::FLOAT, 4, kTenth, kAboveTenth, false),
        Float("FloatGreaterEqual", Type::FLOAT, 5, kAboveTenth, kTenth, true),
        Float("FloatOperatorSevenHolds", Type::FLOAT, 7, 1.0f, 2.0f, true),
        Float("TimeGreaterEqual", Type::TIME, 5, 3.0f, 3.0f, true), Float("TimeLess", Type::TIME, 2, 3.0f, 3.0f, false),
        Float("UnscaledTimeGreater", Type::TIME_UNSCALE, 4, 2.0f, 1.0f, true),
        Bool("BoolEqual", Type::BOOL, 0, true, true, true), Bool("BoolEqualNot", Type::BOOL, 0, true, false, false),
        Bool("BoolNot", Type::BOOL, 1, true, false, true), Bool("BoolNotSame", Type::BOOL, 1, false, false, false),
        Bool("BoolLessHolds", Type::BOOL, 2, true, false, true),
        Bool("BoolGreaterEqualHolds", Type::BOOL, 5, false, true, true),
        Bool("TriggerEqual", Type::TRIGGER, 0, true, true, true),
        Bool("TriggerUnset", Type::TRIGGER, 0, false, true, false),
        Callback("CallbackEqual", 0, true, true, true, true), Callback("CallbackEqualNot", 0, true, false, true, false),
        Callback("CallbackNot", 1, true, true, true, false),
        Callback("CallbackLessIsCalledAndHolds", 2, true, false, true, true),
        Callback("CallbackMissingFails", 0, false, false, false, false),
        Callback("CallbackMissingFailsAnyOperator", 4, false, false, false, false),
        Int("UnknownKindHolds", 0, 1, 2, true)),
    [](const ::testing::TestParamInfo<EvaluateCase>& info) { return info.param.name; });

// With p true and q still false the first transition fails, so the state stays A. Setting q lets
// it through to X, and X moves on to Y one frame later because its transition has no conditions to
// fail.
TEST_F(FsmTest, AllConditionsOfATransitionMustHoldAndAnEmptyListAlwaysHolds) {
  FlowBuilder b("all");
  const int a = b.State("A");
  const int x = b.State("X");
  const int y = b.State("Y");
  const int p = b.Parameter("p", Type::BOOL);
  const int q = b.Parameter("q", Type::BOOL);
  b.Transit(a, x, {IsTrue(p), IsTrue(q)});
  b.Transit(x, y);  // no conditions
  fsm.SetFlow({b.Flow()});
  fsm.SetParameter("p", true);
  Frame();
  EXPECT_EQ(Current(), ":A");
  fsm.SetParameter("q", true);
  Frame();
  // The state is still X after this frame, although X's own transition could already be taken: a
  // shift that is not immediate does not chain into the next one.
  EXPECT_EQ(Current(), ":X");
  Frame();
  EXPECT_EQ(Current(), ":Y");
}

// Which true transition wins: list order; the current state before every ANY state; earlier ANY
// states first; an ANY transition to the current state ends the search without a shift.
struct PriorityCase {
  std::string name;
  // Each flag decides whether the condition of one transition holds. `any_to_current` and
  // `first_any` both leave from Any1, in that order, and `second_any` leaves from Any2.
  bool first_current, second_current, first_any, second_any, any_to_current;
  std::string expected;
};

std::ostream& operator<<(std::ostream& out, const PriorityCase& c) { return out << c.name; }

class FsmPriorityTest : public FsmTest, public ::testing::WithParamInterface<PriorityCase> {};

// Every row builds the same five transitions and varies just which of them hold, then allows a
// single frame, so the state reached shows which one was chosen.
TEST_P(FsmPriorityTest, TheFirstTrueTransitionInTestOrderWins) {
  const PriorityCase& c = GetParam();
  FlowBuilder b("priority");
  const int start = b.State("Start");
  const int one = b.State("One");
  const int two = b.State("Two");
  const int any1 = b.State("Any1", StateType::ANY);
  const int any2 = b.State("Any2", StateType::ANY);
  const int three = b.State("Three");
  const int four = b.State("Four");
  const int yes = b.Parameter("yes", Type::BOOL);
  b.ParameterAt(yes).m_BoolValue = true;
  // `yes` stays true throughout, so a condition asking for true holds and one asking for false
  // fails. The transitions therefore exist in every row, including those that must not fire.
  const auto when = [&](bool on) { return std::vector{IsTrue(yes, on)}; };
  b.Transit(start, one, when(c.first_current));
  b.Transit(start, two, when(c.second_current));
  // The order of these calls is part of what is tested. Any1's transition to Start has to come
  // before the one to Three, or the row where it stops the search would end in Three.
  b.Transit(any1, start, when(c.any_to_current));
  b.Transit(any1, three, when(c.first_any));
  b.Transit(any2, four, when(c.second_any));
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_EQ(Current(), c.expected);
}

// In CurrentBeforeAny the move from Start to Two wins although Any1's transition to Start holds as
// well. In AnyToCurrentStopsWithoutShift nothing from Start holds, Any1's transition to Start is
// met first, and the machine stays put even though the transitions to Three and Four are also
// true.
INSTANTIATE_TEST_SUITE_P(
    Table, FsmPriorityTest,
    ::testing::Values(PriorityCase{"FirstInListOrder", true, true, true, true, false, ":One"},
                      PriorityCase{"SecondWhenFirstFails", false, true, true, true, false, ":Two"},
                      PriorityCase{"CurrentBeforeAny", false, true, true, false, true, ":Two"},
                      PriorityCase{"EarlierAnyFirst", false, false, true, true, false, ":Three"},
                      PriorityCase{"LaterAny", false, false, false, true, false, ":Four"},
                      PriorityCase{"AnyToCurrentStopsWithoutShift", false, false, true, true, true, ":Start"},
                      PriorityCase{"NoneHolds", false, false, false, false, false, ":Start"}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return info.param.name; });

TEST_F(FsmTest, AGhostLeadsOnToItsFirstTargetWithoutTestingItsConditions) {
  FlowBuilder b("ghost");
  const int start = b.State("Start");
  const int ghost = b.State("Ghost", StateType::GHOST);
  const int two = b.State("Two");
  const int three = b.State("Three");
  // This parameter is left at its default of false, so the condition on the way to Two fails if it
  // is tested.
  const int never = b.Parameter("never", Type::BOOL);
  b.Transit(start, ghost);
  b.Transit(ghost, two, {IsTrue(never)});
  // This one has no conditions, so the state would be Three if the ghost's transitions were tested
  // like others. Reaching Two shows that the first is followed as it stands.
  b.Transit(ghost, three);
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_EQ(Current(), ":Two");
  EXPECT_EQ(fsm.GetLastStateInfo().m_Name, "Start");
  // The ghost leaves no trace: it has no line in the journal, the last state is Start, and the
  // whole move takes one frame.
  EXPECT_THAT(Take(), ElementsAre("enter :Start", "leave :Start", "enter :Two"));
}

// Three flows for transitions that cross from one flow to another: "title", where each test
// starts, "stage", and one with an empty tag. Each test adds an external state with the target
// text it wants to try. The builders are declared further down but are initialised before the
// constructor body uses them.
class FsmExternalTest : public FsmTest {
 protected:
  FsmExternalTest() {
    go = title.Parameter("go", Type::TRIGGER);
    clock = title.Parameter("clock", Type::TIME);
    title.State("Title");
    // Idle takes index 0, so arriving in Run shows that the state was found by its name and that
    // the flow was not just entered at its first state.
    stage_run = stage.State("Idle");
    stage_run = stage.State("Run");
    const int wait = stage.Parameter("wait", Type::TIME);
    stage.ParameterAt(wait).m_FloatValue = 7.0f;  // authored, never cleared
    bare.State("x");
  }
  // Adds the external state and the transition to it from Title, state 0, before SetFlow starts
  // the run. A flow's place in this list is its id: title is 0, stage 1 and bare 2.
  void External(const std::string& name) {
    const int external = title.State(name, StateType::EXTERNAL);
    title.Transit(0, external, {IsTrue(go)});
    fsm.SetFlow({title.Flow(), stage.Flow(), bare.Flow()});
  }

  FlowBuilder title{"title_flow", "title"};
  FlowBuilder stage{"stage_flow", "stage"};
  FlowBuilder bare{"bare_flow", ""};
  int go = 0, clock = 0, stage_run = 0;
};

TEST_F(FsmExternalTest, TagSlashStateShiftsIntoThatFlowWithTriggersResetAndTimesCleared) {
  External("stage/Run");
  Frame();
  Frame();
  // Two frames of 0.25 seconds. The clock must be above zero here, or finding zero after the shift
  // would prove nothing.
  EXPECT_EQ(fsm.GetFloatParameter("clock"), 0.5f);
  fsm.SetParameter("go", true);
  Frame();
  EXPECT_EQ(Current(), "stage:Run");
  EXPECT_EQ(fsm.GetCurrentFlowId(), 1);
  // The current flow is now "stage", so the tag is passed to read the parameters of the flow that
  // was left. The trigger has been used up and the clock set back to zero.
  EXPECT_FALSE(fsm.GetBoolParameter("go", "title"));
  EXPECT_EQ(fsm.GetFloatParameter("clock", "title"), 0.0f);
  EXPECT_EQ(fsm.GetFloatParameter("wait"), 7.0f) << "a flow that was never current keeps its authored times";
  // The external state is passed through without being entered, so it has no line here.
  EXPECT_THAT(Take(), ElementsAre("enter title:Title", "leave title:Title", "enter stage:Run"));
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

// The text splits at the slashes into an empty tag, the state name "x", and a third piece that
// plays no part. The empty tag matches the third flow, hence id 2.
TEST_F(FsmExternalTest, ASlashAtTheStartNamesTheFlowWithTheEmptyTagAndFurtherPiecesAreIgnored) {
  External("/x/ignored");
  fsm.SetParameter("go", true);
  Frame();
  EXPECT_EQ(Current(), ":x");
  EXPECT_EQ(fsm.GetCurrentFlowId(), 2);
}

// Without a slash there is no flow and state to look up, so the controller stays in the flow and
// rests in the external state as if it were a normal one.
TEST_F(FsmExternalTest, WithoutASlashTheErrorIsLoggedAndTheExternalStateItselfIsEntered) {
  External("stage-Run");
  fsm.SetParameter("go", true);
  Frame();
  EXPECT_EQ(Current(), "title:stage-Run");
  // The message names the flow by its asset name, "title_flow", and not by its tag, "title".
  EXPECT_THAT(log->Texts(engine::LogLevel::Error),
              ElementsAre("External State\xE3\x81\x8C\xE6\xAD\xA3\xE3\x81\x97\xE3\x81\x8F\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x81"
                          "\x95\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93 "
                          R"(Flow:"title_flow" State:"stage-Run")"));
}

// The text is well formed and the flow exists, so nothing is logged when the state is not found.
// The current state's name is then the sign that the target was missed.
TEST_F(FsmExternalTest, AStateThatTheOtherFlowLacksEntersTheExternalStateItself) {
  External("stage/Missing");
  fsm.SetParameter("go", true);
  Frame();
  EXPECT_EQ(Current(), "title:stage/Missing");
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

}  // namespace
}  // namespace vemlo::testing
