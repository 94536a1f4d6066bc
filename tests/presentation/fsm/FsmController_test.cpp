// The controller frame by frame: shift requests, time and trigger parameters at time scale 1 and 0,
// immediate transitions, flows and globals, listeners that change the controller under it, broken
// flows, and the faults it guards against.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/fsm/FsmTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// --- requests

class FsmRequestTest : public FsmTest {
 protected:
  // States get their ids in the order they are added: Start is 0, Five 1, Three 2, Ghost 3, Any 4
  // and Outside 5. The Transit calls below rely on that order, so inserting a state in the middle
  // would silently redirect them.
  FsmRequestTest() {
    b.State("Start");
    b.State("Five");
    b.State("Three");
    b.State("Ghost", StateType::GHOST);
    b.State("Any", StateType::ANY);
    b.State("Outside", StateType::EXTERNAL);
    go = b.Parameter("go", Type::BOOL);
    b.Transit(0, 2, {IsTrue(go)});
    b.Transit(3, 0);
    fsm.SetFlow({b.Flow()});
    // The first frame enters Start, and Take then empties the event log, so a test that compares
    // events sees just those it caused itself.
    Frame();
    Take();
  }
  FlowBuilder b{"requests"};
  int go = 0;
};

// The pending request carries a priority. With Five pending at 5, a request at 3 is refused. Once
// the frame has carried Five out, 3 is enough again, and a second request at 3 replaces the first
// because equal priority wins over the earlier one.
TEST_F(FsmRequestTest, ALowerPriorityIsRefusedAnEqualOneReplacesAndTheLatestWins) {
  EXPECT_TRUE(fsm.ShiftState("Five", 5));
  EXPECT_FALSE(fsm.ShiftState("Three", 3));
  Frame();
  EXPECT_EQ(Current(), ":Five");
  EXPECT_TRUE(fsm.ShiftState("Three", 3)) << "every shift resets the pending priority";
  EXPECT_TRUE(fsm.ShiftState("Start", 3));
  Frame();
  EXPECT_EQ(Current(), ":Start");
  EXPECT_TRUE(fsm.ShiftState("Five", 5));
  EXPECT_TRUE(fsm.ShiftState("Three", 5));
  Frame();
  EXPECT_EQ(Current(), ":Three");
}

// The request calls report a bad target through their return value and leave nothing pending.
// State type, state name, flow index and flow tag are each varied here, and the valid request at
// the end shows that the refusals did not block a later one.
TEST_F(FsmRequestTest, OnlyNormalStatesOfKnownNamesAndFlowsCanBeRequested) {
  for (const char* name : {"Ghost", "Any", "Outside", "Nowhere"}) EXPECT_FALSE(fsm.ShiftState(name, 0)) << name;
  EXPECT_FALSE(fsm.ShiftFlowToState(1, "Five", 0));
  EXPECT_FALSE(fsm.ShiftFlowToState(-1, "Five", 0));
  EXPECT_FALSE(fsm.ShiftFlowToState("no-such-tag", "Five", 0));
  EXPECT_FALSE(fsm.ShiftFlowToState(0, "Ghost", 0));
  EXPECT_TRUE(fsm.ShiftFlowToState("", "Five", 0));
  Frame();
  EXPECT_EQ(Current(), ":Five");
}

TEST_F(FsmRequestTest, ARequestBeatsATransitionFoundInTheSameFrameAndWaitsForTheFrame) {
  // Makes the conditional transition from Start to Three true, so the coming frame has two
  // candidates: that transition and the request for Five.
  fsm.SetParameter("go", true);
  EXPECT_TRUE(fsm.ShiftState("Five", 0));
  EXPECT_EQ(Current(), ":Start") << "carried out by the next frame call";
  Frame();
  EXPECT_EQ(Current(), ":Five");
  EXPECT_THAT(Take(), ElementsAre("leave :Start", "enter :Five"));
}

TEST_F(FsmRequestTest, AStateRequestReplacesAPendingFlowRequestSoTheStateIsEnteredInItsOwnFlow) {
  // The other flow's state ids mean other states: entering "Three"'s id there would be wrong.
  FlowBuilder other("other", "other");
  other.State("Elsewhere");
  other.State("Far");
  fsm.AddOrReplaceFlow(other.Flow(), "other");
  EXPECT_TRUE(fsm.ShiftFlowToState("other", "Far", 1));
  // Flow requests and state requests share one pending slot, so priority 1 replaces priority 1
  // across the two kinds. Three has id 2, while the other flow has just ids 0 and 1, so a leftover
  // flow target would pair that id with a flow that cannot hold it.
  EXPECT_TRUE(fsm.ShiftState("Three", 1));
  Frame();
  EXPECT_EQ(Current(), ":Three");
  EXPECT_EQ(fsm.GetCurrentFlowId(), 0);
  Frame();
  EXPECT_EQ(Current(), ":Three") << "no flow request is left behind";
}

TEST_F(FsmRequestTest, ALeaveListenerOfATransitionsShiftIsRefusedRequestsAndOneOfARequestShiftReplacesIt) {
  FlowBuilder other("other", "other");
  other.State("Elsewhere");
  other.State("Far");
  fsm.AddOrReplaceFlow(other.Flow(), "other");
  std::vector<std::string> answers;
  fsm.AddListenerOnLeaveState([&](FsmController& c) {
    // Records the answers of the first leave alone. The requests below can cause further shifts
    // that raise this listener again, and clearing the vector arms it for the second half of the
    // test.
    if (!answers.empty()) return;
    const bool shifting = c.IsShiftingByTransition();
    const bool state = c.ShiftState("Five", 9);
    const bool flow = c.ShiftFlowToState("other", "Far", 9);
    // Packs three answers into one string: whether a transition was being carried out, then
    // whether the state request and the flow request were accepted. "shifting" alone therefore
    // means that both were refused.
    answers.push_back(std::string(shifting ? "shifting" : "-") + (state ? " state" : "") + (flow ? " flow" : ""));
  });
  fsm.SetParameter("go", true);
  Frame();  // the transition to "Three" is carried out: it would have dropped any request
  EXPECT_THAT(answers, ElementsAre("shifting"));
  EXPECT_FALSE(fsm.IsShiftingByTransition());
  EXPECT_EQ(Current(), ":Three");
  Frame();
  EXPECT_EQ(Current(), ":Three") << "nothing was left pending";

  // A request's own shift reads the pending request after its leave listeners.
  answers.clear();
  EXPECT_TRUE(fsm.ShiftState("Start", 0));
  Frame();
  // Both requests are accepted at priority 9: the state request comes first, then the flow request
  // replaces it as an equal. The running shift therefore ends in the other flow's Far and not in
  // Start, which was asked for originally.
  EXPECT_THAT(answers, ElementsAre("- state flow"));
  EXPECT_EQ(Current(), "other:Far");
}

// --- time and triggers

class FsmTimeTest : public FsmTest {
 protected:
  // No frame runs here, so the first Frame of a test is the one that enters Idle. The flow's own
  // parameters are tested by id, while the pack's globals have no id in this flow and are tested
  // by name.
  FsmTimeTest() {
    b.State("Idle");
    b.State("Next");
    t = b.Parameter("t", Type::TIME);
    u = b.Parameter("u", Type::TIME_UNSCALE);
    trigger = b.Parameter("trigger", Type::TRIGGER);
    b.Pack(MakePack({{"gt", Type::TIME}, {"gu", Type::TIME_UNSCALE}, {"gtrigger", Type::TRIGGER}}));
    b.Transit(0, 1, {IsTrue(trigger)});
    // gtrigger is tested on the way out of Next and nowhere else, which lets a test raise it in
    // Idle and watch it expire without causing a shift.
    b.Transit(1, 0, {GlobalIs("gtrigger")});
    fsm.SetFlow({b.Flow()});
  }
  // The order is scaled, unscaled, global scaled, global unscaled. Expected lists below follow it,
  // so at time scale 0 positions one and three stand still.
  std::vector<float> Times() {
    return {fsm.GetFloatParameter("t"), fsm.GetFloatParameter("u"), fsm.GetFloatParameter("gt"),
            fsm.GetFloatParameter("gu")};
  }
  FlowBuilder b{"time"};
  int t = 0, u = 0, trigger = 0;
};

TEST_F(FsmTimeTest, TimesCountTheSecondsInTheStateAndClearAtEveryShift) {
  // The frame that enters the first state does count its 0.25 seconds, unlike a later shift frame,
  // which ends with the times at zero. The steps are binary fractions, so the sums are exact and
  // can be compared without a tolerance.
  Frame(0.25f);
  EXPECT_THAT(Times(), ElementsAre(0.25f, 0.25f, 0.25f, 0.25f));
  Frame(0.25f);
  EXPECT_THAT(Times(), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f));
  fsm.SetParameter("trigger", true);
  Frame(0.25f);  // a shift frame: cleared, and the frame of entry does not count
  EXPECT_EQ(Current(), ":Next");
  EXPECT_THAT(Times(), ElementsAre(0.0f, 0.0f, 0.0f, 0.0f));
  Frame(0.125f);
  EXPECT_THAT(Times(), ElementsAre(0.125f, 0.125f, 0.125f, 0.125f));
}

TEST_F(FsmTimeTest, AtTimeScaleZeroTimesStandStillAndUnscaledTimesGoOn) {
  world.GetTime().SetTimeScale(0.0f);
  Frame(0.25f);
  Frame(0.25f);
  // Two frames of 0.25 at scale 0 give 0.5 unscaled and 0 scaled. After the scale returns to 1,
  // one more frame adds 0.25 to both kinds, so the gap of 0.5 remains.
  EXPECT_THAT(Times(), ElementsAre(0.0f, 0.5f, 0.0f, 0.5f));
  world.GetTime().SetTimeScale(1.0f);
  Frame(0.25f);
  EXPECT_THAT(Times(), ElementsAre(0.25f, 0.75f, 0.25f, 0.75f));
}

TEST_F(FsmTimeTest, ATestSeesTheTimeUpToThePreviousFrame) {
  // Added after the constructor has already handed the flow over, and still found: the controller
  // tests the transitions of this same flow object. Conditions are tested before the frame's time
  // is added, so the three frames see 0, 0.25 and 0.5, and the third one shifts.
  b.Transit(0, 1, {FloatIs(t, Op::GREATER_EQUAL, 0.5f)});
  Frame(0.25f);
  Frame(0.25f);
  EXPECT_EQ(Current(), ":Idle") << "the second frame's test saw 0.25";
  Frame(0.25f);
  EXPECT_EQ(Current(), ":Next");
}

TEST_F(FsmTimeTest, ATriggerLivesOneFrameCallWhetherOrNotItCausedAShift) {
  // Enters Idle first, so the trigger set next has one ordinary frame call to live through,
  // without the first entry mixed in.
  Frame();
  fsm.SetParameter("gtrigger", true);  // no transition out of Idle tests it
  EXPECT_TRUE(fsm.GetBoolParameter("gtrigger"));
  Frame();
  EXPECT_FALSE(fsm.GetBoolParameter("gtrigger"));
  EXPECT_EQ(Current(), ":Idle");
  fsm.SetParameter("trigger", true);
  Frame();
  EXPECT_EQ(Current(), ":Next");
  EXPECT_FALSE(fsm.GetBoolParameter("trigger"));
}

// --- immediate transitions

class FsmImmediateTest : public FsmTest {
 protected:
  // Leaves SetFlow to the tests, because they differ in which transitions are immediate and some
  // must change parameter defaults first. The ids are A 0, B 1 and C 2, and a final true passed to
  // Transit marks a transition as immediate.
  FsmImmediateTest() {
    b.State("A");
    b.State("B");
    b.State("C");
    flag = b.Parameter("flag", Type::BOOL);
    again = b.Parameter("again", Type::BOOL);
    kick = b.Parameter("kick", Type::TRIGGER);
  }
  FlowBuilder b{"immediate"};
  int flag = 0, again = 0, kick = 0;
};

// Until the first frame call no state has been entered, so a setter has nothing to shift from. The
// empty event log proves that not even A was entered by the setter.
TEST_F(FsmImmediateTest, BeforeTheFirstFrameASetterOnlyChangesTheValue) {
  b.Transit(0, 1, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow()});
  fsm.SetParameter("flag", true);
  EXPECT_EQ(Current(), ":A");
  EXPECT_THAT(Take(), ElementsAre());
  Frame();  // the frame's test takes it
  EXPECT_EQ(Current(), ":B");
}

TEST_F(FsmImmediateTest, AfterTheFirstFrameASetterShiftsBeforeItReturnsAndChainsRun) {
  b.Transit(0, 1, {IsTrue(flag)}, true);
  b.Transit(1, 2, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow()});
  Frame();
  Take();
  // The setter runs the whole chain before it returns: A to B on the flag, then the entry into B
  // tests again and moves on to C, which has no transition out. The last state is therefore B,
  // though no frame ended there.
  fsm.SetParameter("flag", true);
  EXPECT_EQ(Current(), ":C");
  EXPECT_THAT(Take(), ElementsAre("leave :A", "enter :B", "leave :B", "enter :C"));
  EXPECT_EQ(fsm.GetLastStateInfo().m_Name, "B");
}

TEST_F(FsmImmediateTest, AFlowWithoutImmediateTransitionsOnlyChangesTheValue) {
  b.Transit(0, 1, {IsTrue(flag)});
  fsm.SetFlow({b.Flow()});
  Frame();
  fsm.SetParameter("flag", true);
  EXPECT_EQ(Current(), ":A");
  Frame();
  EXPECT_EQ(Current(), ":B");
}

TEST_F(FsmImmediateTest, AnImmediateShiftToTheCurrentStateLeavesAndEntersItAgainAndKeepsItsTrigger) {
  b.Transit(0, 0, {IsTrue(kick)}, true);
  fsm.SetFlow({b.Flow()});
  Frame();
  Take();
  // The immediate test runs again after the re-entry while the trigger still holds: the chain is
  // bounded, so set it from a listener that re-arms only once.
  int enters = 0;
  // Registered after the first frame, so the count starts at the re-entry. Raising "again" there
  // makes the second condition false and ends the chain after one shift. If it were registered
  // earlier, the first entry would raise it and the transition could not fire at all.
  fsm.AddListenerOnEnterState([&](FsmController& c) {
    if (++enters == 1) c.SetParameter("again", true);
  });
  // Replaces the conditions in the flow that is already running, before the trigger is raised.
  // Later tests read the new list, so the transition needs "kick" true and "again" false.
  b.Flow()->m_StateAssets[0]->GetTransitions()[0].m_Conditions = {IsTrue(kick), IsTrue(again, false)};
  fsm.SetParameter("kick", true);
  EXPECT_EQ(Current(), ":A");
  EXPECT_THAT(Take(), ElementsAre("leave :A", "enter :A"));
  EXPECT_TRUE(fsm.GetBoolParameter("kick")) << "an immediate shift does not reset triggers";
  Frame();
  EXPECT_FALSE(fsm.GetBoolParameter("kick"));
}

TEST_F(FsmImmediateTest, TheFirstEntryLeavesImmediateTestsToTheFrameAndTheEntryAfterItChains) {
  // Sets the default before SetFlow, because the controller takes its own copy of the parameter
  // values. No setter is involved, so the shifts below come from the frame alone.
  b.ParameterAt(flag).m_BoolValue = true;
  b.Transit(0, 1, {IsTrue(flag)}, true);
  b.Transit(1, 2, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow()});
  // One frame enters A without chaining, then its ordinary test moves to B. That second entry does
  // run the immediate test, which carries on to C within the same call.
  Frame();
  EXPECT_EQ(Current(), ":C");
  EXPECT_THAT(Take(), ElementsAre("enter :A", "leave :A", "enter :B", "leave :B", "enter :C"));
}

TEST_F(FsmImmediateTest, ACycleStopsAfterSixtyFourShiftsInOneCallWithAnErrorNamingFlowAndState) {
  b.Transit(0, 1, {IsTrue(flag)}, true);
  b.Transit(1, 0, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow()});
  Frame();
  Take();
  fsm.SetParameter("flag", true);  // without a bound this would recurse until the stack overflows
  const auto lines = Take();
  // The flow alternates between A and B, so the entries of both are added up. Starting in A, odd
  // shifts end in B and even ones in A, which is why the 64th ends in A.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "enter :A") + std::count(lines.begin(), lines.end(), "enter :B"),
            FsmController::kMaxImmediateShiftsPerCall);
  EXPECT_EQ(Current(), ":A") << "64 shifts from A end in A, the state entered last";
  EXPECT_THAT(log->Texts(engine::LogLevel::Error),
              ElementsAre("FsmController: more than 64 immediate transitions in one call; stopped in "
                          R"(Flow:"immediate" State:"A")"));
  EXPECT_EQ(fsm.GetNextStateInfo().m_Name, "A") << "the refused test leaves nothing pending";
  // Later calls and frames are bounded on their own again, but the flow is reported only once...
  fsm.SetParameter("flag", false);
  // Lowering and raising the flag again starts another bounded run. The two frames after it find
  // the flag still true, so they run into the cycle as well, yet the error count stays at one.
  fsm.SetParameter("flag", true);
  Frame();
  Frame();
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 1u);
  // ...until the flow list changes (the new copy's flag starts false again).
  fsm.SetFlow({b.Flow()});
  // No frame is needed after SetFlow: the controller has already had its first frame call, so the
  // setter tests immediate transitions at once and runs into the bound a second time.
  fsm.SetParameter("flag", true);
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 2u);
}

TEST_F(FsmImmediateTest, ALeaveListenerOfAnImmediateShiftCannotMakeARequestThatTheShiftWouldDropOrTakeOver) {
  FlowBuilder other("other", "other");
  other.State("Far");
  b.Transit(0, 1, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow(), other.Flow()});
  Frame();
  Take();
  std::vector<bool> accepted;
  // Runs while the shift from A to B is being carried out. The state C and the other flow's Far
  // both exist, so the two refusals come from the shift in progress and not from a bad name.
  fsm.AddListenerOnLeaveState([&](FsmController& c) {
    accepted.push_back(c.ShiftState("C", 0));
    accepted.push_back(c.ShiftFlowToState("other", "Far", 0));
  });
  fsm.SetParameter("flag", true);
  EXPECT_THAT(accepted, ElementsAre(false, false));
  EXPECT_EQ(Current(), ":B") << "the transition's target, not the listener's";
  // An extra frame shows that neither refused request was kept for later.
  Frame();
  EXPECT_EQ(Current(), ":B");
}

// Whether setters test at once is a flag held by the controller, not looked up in the flow on each
// call. SetFlow leaves it as it was, and a flow shift renews it. Code that swaps flows must not
// expect immediate setters before such a shift.
TEST_F(FsmImmediateTest, SetFlowKeepsTheImmediateFlagOfTheFlowBeforeUntilAFlowShift) {
  FlowBuilder plain("plain", "plain");
  plain.State("A");
  plain.Parameter("flag", Type::BOOL);
  fsm.SetFlow({plain.Flow()});
  Frame();
  b.Transit(0, 1, {IsTrue(flag)}, true);
  fsm.SetFlow({b.Flow()});  // a flow with an immediate transition, but the flag is still the plain flow's
  Take();
  fsm.SetParameter("flag", true);
  EXPECT_EQ(Current(), ":A");
  EXPECT_THAT(Take(), ElementsAre()) << "only the value changed";
  Frame();
  EXPECT_EQ(Current(), ":B") << "the frame's test takes it";
  // Lowered before going back to A, so that the entry finds the transition to B false and the test
  // can observe A before raising the flag again.
  fsm.SetParameter("flag", false);
  EXPECT_TRUE(fsm.ShiftFlowToState(0, "A", 0));
  Frame();  // a flow shift, into the same flow: the flag is now this flow's
  EXPECT_EQ(Current(), ":A");
  fsm.SetParameter("flag", true);
  EXPECT_EQ(Current(), ":B");
}

// --- flows and globals

TEST_F(FsmTest, AfterAFlowShiftTheNewFlowKeepsItsTimesZeroIfItWasCurrentBefore) {
  FlowBuilder one("one", "one");
  one.State("Home");
  const int onetime = one.Parameter("oneTime", Type::TIME);
  (void)onetime;
  FlowBuilder two("two", "two");
  two.State("Away");
  const int twotime = two.Parameter("twoTime", Type::TIME);
  // A default other than zero makes it visible whether entering the flow clears its times. The
  // value survives the first entry, so clearing happens on leaving a flow and not on entering it.
  two.ParameterAt(twotime).m_FloatValue = 9.0f;
  fsm.SetFlow({one.Flow(), two.Flow()});
  Frame(0.25f);
  EXPECT_TRUE(fsm.ShiftFlowToState("two", "Away", 0));
  Frame(0.25f);
  EXPECT_EQ(fsm.GetFloatParameter("twoTime"), 9.0f);
  // The tag is needed because flow two is current by now. The shift cleared the times of the flow
  // that was left.
  EXPECT_EQ(fsm.GetFloatParameter("oneTime", "one"), 0.0f);
  Frame(0.25f);
  EXPECT_EQ(fsm.GetFloatParameter("twoTime"), 9.25f);
  // Leaving flow two clears its 9.25. On the return its shift frame adds nothing, so the time
  // reads 0 and not the default of 9.
  EXPECT_TRUE(fsm.ShiftFlowToState("one", "Home", 0));
  Frame(0.25f);
  EXPECT_TRUE(fsm.ShiftFlowToState(1, "Away", 0));
  Frame(0.25f);
  EXPECT_EQ(fsm.GetFloatParameter("twoTime"), 0.0f) << "cleared when it was left";
}

TEST_F(FsmTest, AFlowShiftResetsTheLeftFlowsTriggersWhileTheEnteredFlowsSurviveItsFrame) {
  FlowBuilder one("one", "one");
  one.State("Home");
  one.Parameter("oneKick", Type::TRIGGER);
  FlowBuilder two("two", "two");
  two.State("Away");
  two.State("Beyond");
  const int kick = two.Parameter("twoKick", Type::TRIGGER);
  two.Transit(0, 1, {IsTrue(kick)});
  fsm.SetFlow({one.Flow(), two.Flow()});
  Frame();
  fsm.SetParameter("oneKick", true);
  // Sets a trigger in a flow that is not current yet, by naming its tag. It has to outlast the
  // shift frame, since the transition out of Away is first tested in the frame after the entry.
  fsm.SetParameter("twoKick", true, "two");
  EXPECT_TRUE(fsm.ShiftFlowToState("two", "Away", 0));
  Frame();
  EXPECT_EQ(Current(), "two:Away");
  EXPECT_FALSE(fsm.GetBoolParameter("oneKick", "one")) << "reset with the flow being left";
  EXPECT_TRUE(fsm.GetBoolParameter("twoKick")) << "the entered flow's triggers were not reset by the shift";
  Frame();
  EXPECT_EQ(Current(), "two:Beyond") << "the next frame's test sees it";
  EXPECT_FALSE(fsm.GetBoolParameter("twoKick"));
}

// Without immediate transitions a frame call makes at most one shift, even when the next
// transition is already true. The first call is longer by the entry into A: it enters A and still
// moves on to B.
TEST_F(FsmTest, EachRunShiftsOnceAndTheNextRunTakesTheNextShift) {
  FlowBuilder b("chain");
  b.State("A");
  b.State("B");
  b.State("C");
  b.State("D");
  b.Transit(0, 1);  // always true
  b.Transit(1, 2);
  // The request is made from inside the shift that enters C. C has no transition of its own, so
  // the move to D in the next frame can come from this request alone.
  fsm.AddListenerOnEnterState([](FsmController& c) {
    if (c.GetCurrentStateInfo().m_Name == "C") {
      EXPECT_TRUE(c.ShiftState("D", 0));
    }
  });
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_THAT(Take(), ElementsAre("enter :A", "leave :A", "enter :B"));
  Frame();
  EXPECT_THAT(Take(), ElementsAre("leave :B", "enter :C"));
  Frame();
  EXPECT_THAT(Take(), ElementsAre("leave :C", "enter :D")) << "a request made on entry waits for the next frame";
  Frame();
  EXPECT_THAT(Take(), ElementsAre());
}

// Both packs define "lives", with 3 in the first flow and 99 in the second, so reading 3 shows
// that list order decides. "coins" comes from the second pack and is still visible through the
// first flow.
TEST_F(FsmTest, GlobalsComeFromThePacksTheFirstFlowToBringANameWinsAndTheyAreNeverRemoved) {
  FlowBuilder one("one", "one");
  one.State("S");
  auto pack1 = MakePack({{"lives", Type::INT}});
  pack1->m_Parameters[0]->m_IntValue = 3;
  one.Pack(pack1);
  FlowBuilder two("two", "two");
  two.State("S");
  auto pack2 = MakePack({{"lives", Type::INT}, {"coins", Type::INT}});
  pack2->m_Parameters[0]->m_IntValue = 99;
  two.Pack(pack2);
  fsm.SetFlow({one.Flow(), two.Flow()});
  EXPECT_EQ(fsm.GetIntParameter("lives"), 3);
  EXPECT_TRUE(fsm.IsIntParameterExist("coins", "one")) << "globals are found from every flow";
  fsm.SetParameter("lives", 2);
  EXPECT_EQ(pack1->m_Parameters[0]->m_IntValue, 3) << "the controller works on copies";
  FlowBuilder three("three", "three");
  three.State("S");
  fsm.SetFlow({three.Flow()});
  // The new flow brings no pack, yet the global is still there with the value 2 set earlier.
  // Replacing the flow list neither drops globals nor resets them.
  EXPECT_EQ(fsm.GetIntParameter("lives"), 2);
  EXPECT_FALSE(fsm.IsFloatParameterExist("lives")) << "kinds are tested";
}

TEST_F(FsmTest, AMissingGlobalMakesItsTransitionFalse) {
  FlowBuilder b("globals");
  b.State("S");
  b.State("T");
  // The condition asks for false on purpose. If an unknown global were read as false, this
  // transition would fire, so staying in S proves that an unresolved name fails the condition
  // whichever value is wanted.
  b.Transit(0, 1, {GlobalIs("nowhere", false)});
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_EQ(Current(), ":S");
}

TEST_F(FsmTest, ParameterOperationsByTagAndIdAndTheirDefaults) {
  // Before a flow is set, queries return defaults, requests are refused and a frame call does
  // nothing. Callers may therefore use a controller early without checking IsReady.
  EXPECT_FALSE(fsm.IsBoolParameterExist("b")) << "not ready";
  EXPECT_EQ(fsm.GetIntParameter("i"), 0);
  EXPECT_FALSE(fsm.ShiftState("S", 0));
  fsm.CallUpdate();  // nothing to run
  FlowBuilder b("params", "params");
  b.State("S");
  b.Parameter("b", Type::BOOL);
  b.Parameter("i", Type::INT);
  b.Parameter("f", Type::FLOAT);
  b.Parameter("c", Type::CALLBACK);
  b.Parameter("t", Type::TRIGGER);
  fsm.SetFlow({b.Flow()});
  fsm.SetParameter("b", true, "params");
  fsm.SetParameter("i", 7, 0);
  // Parameter calls accept -1 as a flow id, and the value lands where a read that names no flow
  // finds it. Other negative ids such as -2 are refused, and ShiftFlowToState refuses -1 as well.
  fsm.SetParameter("f", 1.5f, -1);
  fsm.SetParameter("t", true);
  fsm.SetParameter("c", FsmFlow::ConditionEventHandler([](int, int) { return true; }));
  EXPECT_TRUE(fsm.IsReady());
  EXPECT_TRUE(fsm.GetBoolParameter("b"));
  EXPECT_TRUE(fsm.GetBoolParameter("t")) << "BOOL and TRIGGER are one family";
  EXPECT_EQ(fsm.GetIntParameter("i", "params"), 7);
  EXPECT_EQ(fsm.GetFloatParameter("f"), 1.5f);
  EXPECT_TRUE(fsm.GetCallbackParameter("c")(0, 0));
  EXPECT_TRUE(fsm.IsCallbackParameterExist("c"));
  EXPECT_FALSE(fsm.IsIntParameterExist("b"));
  EXPECT_FALSE(fsm.IsBoolParameterExist("b", "no-such-tag"));
  EXPECT_FALSE(fsm.IsBoolParameterExist("b", 1));
  EXPECT_FALSE(fsm.IsBoolParameterExist("b", -2));
  // A setter with an unknown tag changes nothing and reports nothing. It does not fall back to the
  // current flow, so "i" keeps its 7.
  fsm.SetParameter("i", 8, "no-such-tag");
  EXPECT_EQ(fsm.GetIntParameter("i"), 7);
  EXPECT_EQ(fsm.GetCallbackParameter("nothing"), nullptr);
}

// --- listeners that change the controller under it

TEST_F(FsmTest, ListenersAreRemovedLastAddedFirstAndMayChangeTheListsWhileRaised) {
  FlowBuilder b("listeners");
  b.State("S");
  fsm.RemoveAllListenersOnEnterState();
  fsm.RemoveAllListenersOnLeaveState();
  std::vector<std::string> calls;
  FsmController::FsmEventHandler first = [&](FsmController&) { calls.push_back("first"); };
  FsmController::FsmEventHandler adder = [&](FsmController& c) {
    calls.push_back("adder");
    // The list grows while it is being raised. The new entry does not run in this raise, which
    // keeps a listener that adds others from extending the loop it runs in.
    c.AddListenerOnUpdateState(first);  // waits for the next raise
  };
  fsm.AddListenerOnUpdateState(first);
  fsm.AddListenerOnUpdateState(adder);
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_THAT(calls, ElementsAre("first", "adder"));
  calls.clear();
  fsm.RemoveListenerOnUpdateState(adder);
  // The list is now first, adder, first, and removing adder leaves two equal entries. One removal
  // takes one of them, so the next frame calls first a single time.
  EXPECT_TRUE(fsm.RemoveListenerOnUpdateState(first));  // the copy added by `adder`, the last one
  Frame();
  EXPECT_THAT(calls, ElementsAre("first"));
  EXPECT_FALSE(fsm.RemoveListenerOnUpdateState(adder));
}

TEST_F(FsmTest, AListenerOrCallbackMayReplaceEveryFlowWhileTheControllerRuns) {
  FlowBuilder b("old");
  b.State("S");
  b.State("T");
  const int c = b.Parameter("c", Type::CALLBACK);
  const int still = b.Parameter("still", Type::BOOL);
  b.ParameterAt(still).m_BoolValue = true;
  // Nothing after the callback is read: the flow the test began in is gone.
  b.Transit(0, 1, {IsTrue(c), IsTrue(still)});
  b.State("Any", StateType::ANY);
  // A second transition that reads the same callback, this time wanting false. The handler answers
  // true, so this one does not hold.
  b.Transit(2, 0, {IsTrue(c, false)});
  FlowBuilder fresh("fresh");
  fresh.State("S");
  fresh.State("T");
  fresh.State("U");
  fsm.SetFlow({b.Flow()});
  // The callback drops the flow it is being tested in (and every cache) before it answers.
  fsm.SetParameter("c", FsmFlow::ConditionEventHandler([&](int, int) {
    fsm.SetFlow({fresh.Flow()});
    return true;
  }));
  Frame();
  EXPECT_EQ(fsm.GetFlowInstance(), fresh.Flow());
  EXPECT_EQ(Current(), ":S") << "the transition chosen in the replaced flow is not taken";
  // Swaps the flow from inside an entry, at the moment the controller is completing the shift into
  // U. The frame call must then finish without relying on the flow it started with.
  fsm.AddListenerOnEnterState([&](FsmController& controller) { controller.ReplaceFlow(b.Flow(), 0); });
  EXPECT_TRUE(fsm.ShiftState("U", 0));
  Frame();
  EXPECT_EQ(fsm.GetFlowInstance(), b.Flow());
}

// A CALLBACK condition that replaces the flow list under the test: the target id was authored for
// the flow the conditions were read in, so the selection is dropped rather than resolved in a flow
// where that id may name nothing.
class FsmReplacedUnderTestTest : public FsmTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FsmReplacedUnderTestTest, TheSelectionIsDroppedAndNothingIsLeftOrEntered) {
  const bool immediate = GetParam();
  FlowBuilder a1("flowA1");
  a1.State("S");
  a1.State("T");
  const int c = a1.Parameter("c", Type::CALLBACK);
  a1.Transit(0, 1, {IsTrue(c)}, immediate);
  FlowBuilder a2("flowA2");
  a2.State("Only");
  fsm.SetFlow({a1.Flow()});
  Frame();
  Take();
  int calls = 0;
  // Replaces the flow list and then answers true, the answer that would select the transition to
  // id 1. The new flow has just id 0, so resolving the old target there would be out of range.
  const FsmFlow::ConditionEventHandler replace = [&](int, int) {
    ++calls;
    fsm.SetFlow({a2.Flow()});
    return true;
  };
  // The setter tests an immediate transition at once; the frame tests the others.
  EXPECT_NO_THROW({
    fsm.SetParameter("c", replace);
    if (!immediate) Frame();
  });
  // One call means that the test is not started again in the new flow after the selection is
  // dropped.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fsm.GetFlowInstance(), a2.Flow());
  // The current state id stays 0 and now names a state of the new flow. Neither a leave nor an
  // enter event accompanies this change, so listeners do not learn of it.
  EXPECT_EQ(Current(), ":Only");
  EXPECT_THAT(Take(), ElementsAre());
  Frame();
  EXPECT_EQ(Current(), ":Only");
}

INSTANTIATE_TEST_SUITE_P(Passes, FsmReplacedUnderTestTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Immediate" : "Frame"; });

// Uses more entries of each kind than the other tests, so a list that dropped its tail would show.
// The ids are S 0, Any1 to Any4 1 to 4, and T 5.
TEST_F(FsmTest, LongListsOfParametersTimesTriggersAndAnyStatesAreAllKept) {
  FlowBuilder b("long");
  b.State("S");
  for (const char* name : {"Any1", "Any2", "Any3", "Any4"}) b.State(name, StateType::ANY);
  b.State("T");
  std::vector<int> times, triggers;
  for (int i = 0; i < 6; ++i) times.push_back(b.Parameter("t" + std::to_string(i), Type::TIME));
  for (int i = 0; i < 4; ++i) triggers.push_back(b.Parameter("g" + std::to_string(i), Type::TRIGGER));
  b.Pack(MakePack({{"ga", Type::TIME}, {"gb", Type::TIME}, {"gc", Type::TIME}, {"gd", Type::TIME_UNSCALE},
                   {"ge", Type::TIME_UNSCALE}, {"gf", Type::TIME_UNSCALE}}));
  b.Transit(4, 5, {IsTrue(triggers[3])});  // on the last ANY state, through the last trigger
  fsm.SetFlow({b.Flow()});
  Frame(0.25f);
  Frame(0.25f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fsm.GetFloatParameter("t" + std::to_string(i)), 0.5f) << i;
  for (const char* name : {"ga", "gb", "gc", "gd", "ge", "gf"}) EXPECT_EQ(fsm.GetFloatParameter(name), 0.5f) << name;
  // Raises all four triggers although one transition tests only the last of them. The frame must
  // also reset the three that no condition reads.
  for (int i = 0; i < 4; ++i) fsm.SetParameter("g" + std::to_string(i), true);
  Frame();
  EXPECT_EQ(Current(), ":T");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fsm.GetBoolParameter("g" + std::to_string(i))) << i;
}

TEST_F(FsmTest, AGlobalConditionWhoseNameIsEditedLooksTheNewNameUp) {
  FlowBuilder b("edited");
  b.State("S");
  b.State("T");
  auto pack = MakePack({{"near", Type::BOOL}, {"far", Type::BOOL}});
  pack->m_Parameters[1]->m_BoolValue = true;
  b.Pack(pack);
  // A reference into the live flow, so the edit below reaches the condition the controller already
  // tested once. "near" is false and "far" is true, so a lookup remembered from the first frame
  // would keep the state at S.
  auto& condition = b.Transit(0, 1, {GlobalIs("near")}).m_Conditions[0];
  fsm.SetFlow({b.Flow()});
  Frame();
  EXPECT_EQ(Current(), ":S");
  condition.m_GlobalParameterName = "far";  // the same string object, now another name
  Frame();
  EXPECT_EQ(Current(), ":T");
}

// --- faults

TEST_F(FsmTest, AReplacedFlowIsNeverReachedThroughTheReferenceCache) {
  FlowBuilder main("main", "main");
  main.State("S");
  main.State("T");
  const int shared = main.Parameter("score", Type::INT);
  main.ParameterAt(shared).m_ReferenceIndex = 1;  // stands for flow 1's "score"
  // The threshold of 10 lies between the two values used: 4 in the first store flow and 12 in its
  // replacement. The transition can only fire if the value is read from the replacement.
  main.Transit(0, 1, {IntIs(shared, Op::GREATER_EQUAL, 10)});
  FlowBuilder store("store", "store");
  store.State("S");
  store.Parameter("score", Type::INT);
  fsm.SetFlow({main.Flow(), store.Flow()});
  fsm.SetParameter("score", 4, "store");
  EXPECT_EQ(fsm.GetIntParameter("score"), 4) << "read through the reference";
  // Tests the condition once with the value 4, so the reference has been resolved before the flow
  // behind it is replaced. Without this frame a stale cache entry could go unnoticed.
  Frame();
  FlowBuilder replacement("store2", "store");
  replacement.State("S");
  const int score = replacement.Parameter("score", Type::INT);
  replacement.ParameterAt(score).m_IntValue = 12;
  fsm.ReplaceFlow(replacement.Flow(), 1);
  EXPECT_EQ(fsm.GetIntParameter("score"), 12) << "the new copy, not the replaced flow's";
  Frame();
  EXPECT_EQ(Current(), "main:T");
}

TEST_F(FsmTest, AReferenceIndexOutsideTheFlowListResolvesToNothing) {
  // One index lies past the end of the one-flow list and one below its start. The flow's own "p"
  // is true, so falling back to it would fire the transition and leave state 0.
  for (const int index : {5, -2}) {
    SCOPED_TRACE(index);
    FlowBuilder b("refs");
    b.State("S");
    b.State("T");
    const int p = b.Parameter("p", Type::BOOL);
    b.ParameterAt(p).m_BoolValue = true;
    b.ParameterAt(p).m_ReferenceIndex = index;
    b.Transit(0, 1, {IsTrue(p)});
    b.Pack(MakePack({{"p", Type::BOOL}}));  // not reached either: the reference names no flow
    // A new controller for each index keeps the globals and the current state of one round out of
    // the next.
    FsmController controller;
    controller.SetFlow({b.Flow()});
    controller.CallUpdate();
    EXPECT_EQ(controller.GetCurrentStateId(), 0);
    EXPECT_FALSE(controller.IsBoolParameterExist("p"));
  }
}

struct BrokenCase {
  // Becomes part of the test's name, so GoogleTest requires it to be unique and made of letters,
  // digits or underscores.
  std::string name;
  // Fills a still empty flow with the fault, before it is handed to the controller.
  std::function<void(FlowBuilder&)> break_it;
  // Matched as a part of the error text, so it may stop short of the full message.
  std::string message;
};

// GoogleTest uses this operator to print the parameter. Without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class FsmBrokenFlowTest : public FsmTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(FsmBrokenFlowTest, TheFrameCallFailsWithAnOutOfRangeErrorNamingTheFlow) {
  FlowBuilder b("broken");
  GetParam().break_it(b);
  // Accepts the broken flow without complaint. The fault surfaces in CallUpdate, when the bad id
  // is first used, so a caller must not take a successful SetFlow as proof of a valid flow.
  fsm.SetFlow({b.Flow()});
  EXPECT_THAT([&] { fsm.CallUpdate(); },
              ::testing::ThrowsMessage<engine::ArgumentOutOfRangeError>(HasSubstr(GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FsmBrokenFlowTest,
    ::testing::Values(BrokenCase{"NoStates", [](FlowBuilder&) {}, "the state id 0 is outside the flow 'broken' (0 of them)"},
                      BrokenCase{"TargetOutside",
                                 [](FlowBuilder& b) {
                                   b.State("S");
                                   // One state exists, with id 0, and the transition has no
                                   // condition, so the first frame call already tries to take it
                                   // to id 4.
                                   b.Transit(0, 4);
                                 },
                                 "the state id 4 is outside the flow 'broken'"},
                      BrokenCase{"ParameterOutside",
                                 [](FlowBuilder& b) {
                                   b.State("S");
                                   // The target is valid, so the failure comes from looking up
                                   // parameter 3 in a flow that has no parameters.
                                   b.Transit(0, 0, {IsTrue(3)});
                                 },
                                 "the parameter id 3 is outside the flow 'broken'"},
                      BrokenCase{"GhostWithoutTransitions",
                                 [](FlowBuilder& b) {
                                   b.State("S");
                                   b.State("G", StateType::GHOST);
                                   // The ghost itself is a valid target. The failure comes from
                                   // moving on through it, which needs its transition 0, and it
                                   // has none.
                                   b.Transit(0, 1);
                                 },
                                 "transition of a GHOST state, index 0 is outside"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Unlike a flow with bad ids, a null flow is refused by the call that receives it, and not later
// by a frame call.
TEST_F(FsmTest, NullFlowsAreCallerErrors) {
  EXPECT_THROW(fsm.SetFlow({nullptr}), engine::ArgumentNullError);
  EXPECT_THROW(fsm.AddOrReplaceFlow(nullptr, "x"), engine::ArgumentNullError);
  EXPECT_THROW(fsm.ReplaceFlow(nullptr, 0), engine::ArgumentNullError);
}

// --- queries

TEST_F(FsmTest, StateQueriesDescribeStatesAndGiveTheInvalidInfoOutsideTheLists) {
  EXPECT_EQ(fsm.GetFlowInstance(), nullptr);
  EXPECT_FALSE(fsm.GetCurrentStateInfo().IsValid());
  FlowBuilder b("queries", "q");
  b.State("Parent");
  b.State("Child");
  b.Flow()->m_StateAssets[1]->m_State.m_ParentStateIndex = 0;
  auto payload = std::make_shared<FsmStateData>();
  b.Flow()->m_StateAssets[1]->SetData(payload);
  // The unconditional transitions fill the list of connected states, which keeps their order and
  // includes a transition from a state to itself, giving 0 and then 1.
  b.Transit(1, 0);
  b.Transit(1, 1);
  fsm.SetFlow({b.Flow()});
  EXPECT_EQ(fsm.GetFlowInstance("q"), b.Flow());
  EXPECT_EQ(fsm.GetFlowInstance(0), b.Flow());
  EXPECT_EQ(fsm.GetFlowInstance(3), nullptr);
  EXPECT_EQ(fsm.GetFlowId("q"), 0);
  EXPECT_EQ(fsm.GetFlowId("none"), FsmController::INVALID_ID);
  EXPECT_EQ(fsm.GetStateId(0, "Child"), 1);
  EXPECT_EQ(fsm.GetStateId(1, "Child"), FsmController::INVALID_ID);
  EXPECT_TRUE(fsm.IsStateExist("Parent"));
  EXPECT_FALSE(fsm.IsStateExist("Parent", 4));
  const FsmStateInfo child = fsm.GetStateByName(0, "Child");
  EXPECT_EQ(child.m_StateIndex, 1);
  EXPECT_EQ(child.m_FlowIndex, 0);
  EXPECT_EQ(child.m_Name, "Child");
  EXPECT_EQ(child.m_Action, payload);
  EXPECT_EQ(child.m_ConnectingStateIndexList, std::vector<int>({0, 1}));
  // An id outside the flow gives an info with both indices at -1 and empty optionals, so callers
  // must test IsValid or the optional before reading the name.
  const FsmStateInfo invalid = fsm.CreateInfo(9);
  EXPECT_EQ(invalid.m_StateIndex, -1);
  EXPECT_EQ(invalid.m_FlowIndex, -1);
  EXPECT_FALSE(invalid.m_ConnectingStateIndexList.has_value());
  EXPECT_FALSE(invalid.m_Name.has_value());
  EXPECT_EQ(invalid.m_Action, nullptr);
  EXPECT_TRUE(fsm.ShiftState("Child", 0));
  Frame();
  // Both queries answer Parent for different reasons: this one follows the parent index set above,
  // while the next reports the state left by the shift. Another frame could take Child's
  // unconditional transition, so the checks come right after this one.
  EXPECT_EQ(fsm.GetCurrentParentStateInfo().m_Name, "Parent");
  EXPECT_EQ(fsm.GetLastStateInfo().m_Name, "Parent");
  EXPECT_FALSE(FsmController().GetCurrentParentStateInfo().IsValid());
}

}  // namespace
}  // namespace vemlo::testing
