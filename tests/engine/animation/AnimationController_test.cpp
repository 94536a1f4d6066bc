/*
 * Drives an AnimationController through its graph and checks which state it is in, which clip
 * events it fires and when, and how curves pose the entities. The fixture puts a journalling
 * Receiver and a controller with a sample graph on one entity; tests then let World::Step move the
 * controller, or switch it to manual update and call Evaluate. Each journal line holds the state
 * time read during the event, so the expected lists check timing as well as order. Tests that need
 * other clips swap in a graph of their own. Several handlers destroy or change things in the
 * middle of a step, and the lists then show where delivery stops. The graph and curve checks need
 * no world.
 */
#include "engine/animation/AnimationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "engine/Clone.h"
#include "engine/WorldTestSupport.h"
#include "engine/animation/ClipEvents.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Journals each clip event it receives as "<handler>@<state time>".
class Receiver : public Component, public IClipEventReceiver {
 public:
  explicit Receiver(Journal& journal) : journal_(journal) {}
  std::function<void(const std::string&)> on_event;

  // Looks the name up in a table built once and shared by all Receivers. The result says whether
  // the name was handled; an event that no receiver on the entity takes ends in a warning.
  bool ReceiveClipEvent(std::string_view handler) override {
    static const ClipEventTable<Receiver> table{{"OnReadyAnimEnd", &Receiver::OnReadyAnimEnd},
                                                {"OnClearAnimStart", &Receiver::OnClearAnimStart},
                                                {"OnClearMoveStart", &Receiver::OnClearMoveStart},
                                                {"OnClearAnimEnd", &Receiver::OnClearAnimEnd},
                                                {"Tick", &Receiver::Tick}};
    return table.Invoke(*this, handler);
  }

 private:
  void OnReadyAnimEnd() { Note("OnReadyAnimEnd"); }
  void OnClearAnimStart() { Note("OnClearAnimStart"); }
  void OnClearMoveStart() { Note("OnClearMoveStart"); }
  void OnClearAnimEnd() { Note("OnClearAnimEnd"); }
  void Tick() { Note("Tick"); }
  void Note(const std::string& name) {
    // Normalized time counts in clip lengths, so multiplying by the length gives seconds since the
    // state began. It is not wrapped for loops: 1.2 in a clip of 0.5 s is journalled as 0.6.
    const auto state = FindComponent<AnimationController>()->CurrentState();
    std::ostringstream line;
    line << name << "@" << state.normalized_time * state.length;
    journal_.Add(line.str());
    // Comes last because the hook may destroy the entity, and this receiver with it.
    if (on_event) on_event(name);
  }
  Journal& journal_;
};

// The shape of a gift box's controller: Idle, then Ready on "Stanby" (ends with OnReadyAnimEnd),
// Stay, then Clear on "Clear" with its three events; "IsHurry" leads from any state to Hurry.
std::shared_ptr<ControllerGraph> BoxGraph() {
  auto idle = AnimationClip::Create("Idle", 1.0f, true);
  auto ready = AnimationClip::Create("Ready", 0.5f);
  // Lies exactly on the clip's end, where the exit to Stay is also due; the tests expect the event
  // to fire before the state is left.
  ready->AddEvent(0.5f, "OnReadyAnimEnd");
  auto stay = AnimationClip::Create("Stay", 2.0f, true);
  auto clear = AnimationClip::Create("Clear", 1.0f);
  clear->AddEvent(0.0f, "OnClearAnimStart");
  clear->AddEvent(0.5f, "OnClearMoveStart");
  clear->AddEvent(1.0f, "OnClearAnimEnd");
  auto hurry = AnimationClip::Create("Hurry", 1.0f, true);

  auto graph = std::make_shared<ControllerGraph>();
  graph->AddTrigger("Stanby");
  graph->AddTrigger("Clear");
  graph->AddBool("IsHurry");
  // The first state added is where a controller starts, as no default is set here.
  graph->AddState("Idle", idle);
  graph->AddState("Ready", ready);
  graph->AddState("Stay", stay);
  graph->AddState("Clear", clear);
  graph->AddState("Hurry", hurry);
  graph->AddTransition("Idle", "Ready", {{"Stanby"}});
  // No condition, only an exit time of 1.0: the state is left once the clip has played through,
  // which for Ready is after 0.5 s.
  graph->AddTransition("Ready", "Stay", {}, 1.0f);
  graph->AddTransition("Stay", "Clear", {{"Clear"}});
  // IsHurry is a bool, so unlike a trigger it stays set after the transition, and Hurry is left
  // only when it is cleared.
  graph->AddTransitionFromAnyState("Hurry", {{"IsHurry", true}});
  graph->AddTransition("Hurry", "Idle", {{"IsHurry", false}});
  return graph;
}

class AnimationTest : public WorldTest {
 protected:
  AnimationTest() {
    // Without this a 5 s frame would be cut to the default maximum of 1/3 s, and the tests that
    // cross several events or states in one step would not reach them.
    world.GetTime().SetMaxStep(10.0f);  // let a test take one long frame
    box = world.CreateEntity("Box");
    receiver = box->Add<Receiver>(journal);
    controller = box->Add<AnimationController>(BoxGraph());
  }

  void Frames(int count, float dt) {
    for (int i = 0; i < count; ++i) world.Step(dt);
  }

  // These become false when the entity is destroyed, which lets a test see that it must build a
  // new box.
  Ref<Entity> box;
  Ref<Receiver> receiver;
  Ref<AnimationController> controller;
};

TEST_F(AnimationTest, ClipEventsFireOnceEachAtTheirTimeWhateverTheFrameLength) {
  for (const float dt : {0.05f, 0.3f, 0.5f, 5.0f}) {
    SCOPED_TRACE(dt);
    journal.Clear();
    // From the second round on the controller is already in Clear, so this also relies on Play
    // restarting the current state.
    controller->Play("Clear");
    // Enough frames to run well past the 1 s clip: about 61 at 0.05 s, and a single one at 5 s,
    // where the division truncates to 0 and the added 1 remains. Events neither get lost in a long
    // frame nor repeat once the clip has ended.
    Frames(static_cast<int>(3.0f / dt) + 1, dt);
    EXPECT_THAT(journal.lines, ElementsAre("OnClearAnimStart@0", "OnClearMoveStart@0.5", "OnClearAnimEnd@1"));
    EXPECT_TRUE(controller->IsInState("Clear"));  // a clip that does not loop stays at its end
    EXPECT_GE(controller->CurrentState().normalized_time, 1.0f);
  }
}

TEST_F(AnimationTest, EventsFireInTheFrameThatReachesThem) {
  controller->Play("Clear");
  std::vector<std::pair<std::string, std::int64_t>> fired;
  // The handler already sees the number of the frame in progress, so an event of the first frame
  // carries start + 1.
  receiver->on_event = [&](const std::string& name) { fired.emplace_back(name, world.GetTime().FrameCount()); };
  const auto start = world.GetTime().FrameCount();
  Frames(12, 0.1f);
  // 0.1 s frames: time 0 fires with the first frame, 0.5 with the fifth, 1.0 with the tenth.
  EXPECT_THAT(fired, ElementsAre(std::pair{std::string("OnClearAnimStart"), start + 1},
                                 std::pair{std::string("OnClearMoveStart"), start + 5},
                                 std::pair{std::string("OnClearAnimEnd"), start + 10}));
}

TEST_F(AnimationTest, LoopingClipFiresItsEventsInEveryLoopAStepCovers) {
  auto loop = AnimationClip::Create("Loop", 0.5f, true);
  loop->AddEvent(0.1f, "Tick");
  loop->AddEvent(0.5f, "Tick");
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Loop", loop);
  controller->SetGraph(graph);
  controller->SetManualUpdate(true);
  // One step covers two full loops of 0.5 s and 0.2 s of a third, so the event at 0.1 fires three
  // times and the one at 0.5 twice. The end of a loop is not fired a second time as the start of
  // the next. Normalized time keeps counting across loops: 1.2 / 0.5 = 2.4.
  controller->Evaluate(1.2f);
  EXPECT_THAT(journal.lines, ElementsAre("Tick@0.1", "Tick@0.5", "Tick@0.6", "Tick@1", "Tick@1.1"));
  const auto state = controller->CurrentState();
  EXPECT_TRUE(state.loop);
  EXPECT_NEAR(state.normalized_time, 2.4f, 1e-5f);
  journal.Clear();
  controller->Evaluate(0.3f);  // 1.2 to 1.5: the end of the third loop only
  EXPECT_THAT(journal.lines, ElementsAre("Tick@1.5"));
}

TEST_F(AnimationTest, TriggersAndBoolsDriveTransitions) {
  EXPECT_TRUE(controller->IsInState("Idle"));
  controller->RaiseTrigger("Stanby");
  EXPECT_TRUE(controller->IsTriggerRaised("Stanby"));
  // The transition is taken at the start of the frame, so the whole 0.1 s is already spent in
  // Ready.
  world.Step(0.1f);
  EXPECT_TRUE(controller->IsInState("Ready"));
  EXPECT_FALSE(controller->IsTriggerRaised("Stanby"));  // consumed by the transition

  // Set early, the trigger waits until Stay can use it; one frame crosses Ready's end, enters Stay
  // and leaves it for Clear, with the rest of the frame spent in Clear.
  controller->RaiseTrigger("Clear");
  // Ready has 0.4 s left of its 0.5. Stay is left in the same instant because its trigger is
  // waiting, so 0.6 - 0.4 = 0.2 s goes to Clear, whose event at time 0 fires on entry.
  world.Step(0.6f);
  EXPECT_THAT(journal.lines, ElementsAre("OnReadyAnimEnd@0.5", "OnClearAnimStart@0"));
  EXPECT_TRUE(controller->IsInState("Clear"));
  EXPECT_NEAR(controller->CurrentState().normalized_time, 0.2f, 1e-5f);

  controller->SetBool("IsHurry", true);
  world.Step(0.1f);
  EXPECT_TRUE(controller->IsInState("Hurry"));
  // The bool is still true here. A restart on each frame would leave normalized time at 0.1
  // instead of 0.2.
  world.Step(0.1f);
  EXPECT_TRUE(controller->IsInState("Hurry"));  // any-state transitions do not restart their target
  EXPECT_NEAR(controller->CurrentState().normalized_time, 0.2f, 1e-5f);
  controller->SetBool("IsHurry", false);
  world.Step(0.1f);
  EXPECT_TRUE(controller->IsInState("Idle"));
}

TEST_F(AnimationTest, OneLongStepRunsTheWholeChainInOrder) {
  controller->SetManualUpdate(true);
  controller->RaiseTrigger("Stanby");
  controller->RaiseTrigger("Clear");
  // Both triggers are raised up front, and each is used only by the transition that asks for it.
  // Ready takes 0.5 s, Stay none, and Clear gets the remaining 4.5 s, enough to reach its end.
  controller->Evaluate(5.0f);
  EXPECT_THAT(journal.lines,
              ElementsAre("OnReadyAnimEnd@0.5", "OnClearAnimStart@0", "OnClearMoveStart@0.5", "OnClearAnimEnd@1"));
}

TEST_F(AnimationTest, PlayJumpsToAStateFromItsStart) {
  controller->Play("Clear");
  // Plays past the first two events of Clear, so their return below proves that the second Play
  // starts over.
  world.Step(0.7f);
  journal.Clear();
  controller->Play("Clear");  // again: from the start, with its events
  // The jump takes effect inside Play, before any step.
  EXPECT_EQ(controller->CurrentState().normalized_time, 0.0f);
  world.Step(0.6f);
  EXPECT_THAT(journal.lines, ElementsAre("OnClearAnimStart@0", "OnClearMoveStart@0.5"));

  // An unknown name leaves the current state alone and logs one warning.
  controller->Play("Missing");
  EXPECT_TRUE(controller->IsInState("Clear"));
  EXPECT_EQ(log->Count(LogLevel::Warning), 1u);
}

TEST_F(AnimationTest, InactiveControllerIsFrozenAndStartsOverWhenActiveAgain) {
  controller->RaiseTrigger("Stanby");
  world.Step(0.2f);
  ASSERT_TRUE(controller->IsInState("Ready"));
  controller->SetBool("IsHurry", false);

  // Both ways of going inactive must behave alike: time and events stop, the state can still be
  // read, and coming back resets the controller.
  for (const bool by_entity : {true, false}) {
    SCOPED_TRACE(by_entity ? "entity inactive" : "component disabled");
    // The previous round ended with a reset to Idle, so each round first returns to Ready and
    // moves 0.2 s into it. That makes the frozen time differ from the 0 of a reset.
    controller->Play("Ready");
    world.Step(0.2f);
    journal.Clear();
    if (by_entity)
      box->SetSelfActive(false);
    else
      controller->SetEnabled(false);
    const auto frozen = controller->CurrentState();
    Frames(10, 0.1f);
    controller->Evaluate(1.0f);  // not even by hand
    EXPECT_THAT(journal.lines, IsEmpty());
    EXPECT_EQ(controller->CurrentState().normalized_time, frozen.normalized_time);
    controller->RaiseTrigger("Stanby");  // lost with the reset

    if (by_entity)
      box->SetSelfActive(true);
    else
      controller->SetEnabled(true);
    // The reset happens on activation itself, with no step in between, and it discards the trigger
    // raised while inactive.
    EXPECT_TRUE(controller->IsInState("Idle"));
    EXPECT_EQ(controller->CurrentState().normalized_time, 0.0f);
    EXPECT_FALSE(controller->IsTriggerRaised("Stanby"));
  }
}

TEST_F(AnimationTest, PlayAskedWhileInactiveHappensAfterTheReset) {
  box->SetSelfActive(false);
  // Activation resets the controller to its default state, which would wipe out a jump made now.
  // The request is therefore kept and carried out after the reset, and the event at time 0 waits
  // for the next step.
  controller->Play("Clear");
  box->SetSelfActive(true);
  EXPECT_TRUE(controller->IsInState("Clear"));
  world.Step(0.1f);
  EXPECT_THAT(journal.lines, ElementsAre("OnClearAnimStart@0"));
}

TEST_F(AnimationTest, ZeroTimeScaleFreezesAndManualControllersWaitForTheirOwner) {
  controller->Play("Clear");
  world.GetTime().SetTimeScale(0.0f);
  Frames(10, 0.1f);
  EXPECT_EQ(controller->CurrentState().normalized_time, 0.0f);
  world.GetTime().SetTimeScale(1.0f);

  // The time scale is back to 1, so from here on only the manual flag can be what holds the
  // controller still.
  controller->SetManualUpdate(true);
  Frames(10, 0.1f);
  EXPECT_EQ(controller->CurrentState().normalized_time, 0.0f);
  controller->Evaluate(0.25f);
  EXPECT_NEAR(controller->CurrentState().normalized_time, 0.25f, 1e-6f);
  // Time cannot be run backwards by hand.
  EXPECT_THROW(controller->Evaluate(-0.1f), ArgumentOutOfRangeError);
}

TEST_F(AnimationTest, CurvesPoseTheEntityAndItsChildren) {
  auto lid = world.CreateEntity("Lid", box);
  auto clip = AnimationClip::Create("Bounce", 1.0f, true);
  // An empty path means the controller's own entity, and other paths name children below it. The
  // third curve points at a child that does not exist, and the other two must be applied all the
  // same.
  clip->AddCurve("", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, {0, 0, 0}}, {1.0f, {0, 2, 0}}});
  clip->AddCurve("Lid", CurveProperty::LocalScale, KeyframeCurve{{0.0f, {1, 1, 1}}, {0.5f, {2, 2, 2}}});
  clip->AddCurve("Missing/Part", CurveProperty::LocalScale, KeyframeCurve{{0.0f, {3, 3, 3}}});
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Bounce", clip);
  controller->SetGraph(graph);

  // At 0.25 s the position is a quarter of the way from 0 to 2, so 0.5, and the scale is halfway
  // to its key at 0.5 s, so 1.5.
  world.Step(0.25f);
  EXPECT_EQ(box->GetTransform().LocalPosition(), (Vector3{0, 0.5f, 0}));
  EXPECT_EQ(lid->GetTransform().LocalScale(), (Vector3{1.5f, 1.5f, 1.5f}));
  world.Step(1.0f);  // looped round to 0.25 again
  EXPECT_LT((box->GetTransform().LocalPosition() - Vector3{0, 0.5f, 0}).Length(), 1e-5f);
  world.Step(0.5f);  // 0.75: the scale curve holds its last key
  EXPECT_EQ(lid->GetTransform().LocalScale(), (Vector3{2, 2, 2}));
}

TEST_F(AnimationTest, HandlersThatStopTheControllerEndTheStepSafely) {
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  // Each action runs inside the handler at 0.5 s of a 2 s step. The event at 1.0 s lies within
  // that step too, but must not fire any more, as Clear is no longer playing.
  for (const Case& c : {Case{"destroys the entity at once", [this] { world.DestroyNow(box); }},
                        Case{"deactivates the entity", [this] { box->SetSelfActive(false); }},
                        Case{"plays another state", [this] { controller->Play("Idle"); }}}) {
    SCOPED_TRACE(c.name);
    // Needed after the case that destroys the box; the Refs have to point at a new set before they
    // are used again.
    if (!box) {
      box = world.CreateEntity("Box");
      receiver = box->Add<Receiver>(journal);
      controller = box->Add<AnimationController>(BoxGraph());
    }
    // Undoes the deactivating case. It has to come before Play, so that Clear is started on an
    // active controller.
    box->SetSelfActive(true);
    journal.Clear();
    controller->Play("Clear");
    receiver->on_event = [&](const std::string& name) {
      if (name == "OnClearMoveStart") c.act();
    };
    world.Step(2.0f);
    EXPECT_THAT(journal.lines, ElementsAre("OnClearAnimStart@0", "OnClearMoveStart@0.5"));
    EXPECT_EQ(log->Count(LogLevel::Error), 0u);
  }
}

// Counts the call before throwing, so a test can tell a handler that failed from one that was not
// reached.
class SecondReceiver : public Component, public IClipEventReceiver {
 public:
  int calls = 0;
  bool ReceiveClipEvent(std::string_view handler) override {
    if (handler != "Tick") return false;
    ++calls;
    throw std::runtime_error("broken handler");
  }
};

TEST_F(AnimationTest, EventsReachEveryReceiverOnTheEntityOnly) {
  auto second = box->Add<SecondReceiver>();
  // Sits one level below the controller's entity, to show that events do not travel down to
  // children.
  auto child = world.CreateEntity("Child", box)->Add<SecondReceiver>();
  auto clip = AnimationClip::Create("Ticks", 1.0f);
  clip->AddEvent(0.1f, "Tick");
  clip->AddEvent(0.2f, "Tick");
  // Both receivers on the box refuse this name. That makes one warning for the event, not one per
  // receiver.
  clip->AddEvent(0.3f, "Nobody");
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Ticks", clip);
  controller->SetGraph(graph);
  world.Step(0.5f);
  EXPECT_THAT(journal.lines, ElementsAre("Tick@0.1", "Tick@0.2"));  // the throwing one did not stop them
  EXPECT_EQ(second->calls, 2);
  EXPECT_EQ(child->calls, 0);
  // One error for each of the two Ticks, both from the second receiver.
  EXPECT_EQ(log->Count(LogLevel::Error), 2u);
  ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
  EXPECT_EQ(log->Texts(LogLevel::Warning)[0], R"(Clip event "Nobody" of clip "Ticks" has no handler on "Box".)");
}

// Journals "<name> Tick" for each Tick it hears, and runs its hook (once) after the first.
class Listener : public Component, public IClipEventReceiver {
 public:
  Listener(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  std::function<void()> on_tick;

  bool ReceiveClipEvent(std::string_view handler) override {
    if (handler != "Tick") return false;
    journal_.Add(name_ + " Tick");
    // The hook is moved into a local before it runs. That makes it run once, and it keeps the
    // function alive even if it destroys this listener and the member with it. No member may be
    // touched after the call.
    if (const auto hook = std::exchange(on_tick, nullptr)) hook();  // may destroy this listener
    return true;
  }

 private:
  Journal& journal_;
  std::string name_;
};

// Each case arms a hook that changes the receivers during the first Tick, then compares who heard
// the two events. A destroyed listener gets nothing more, one after it is not skipped, and an
// added one joins in from the next event.
TEST_F(AnimationTest, EveryReceiverPresentWhenAnEventFiresHearsItOnceWhateverAHandlerDestroysOrAdds) {
  struct Case {
    const char* what;
    std::function<void(Ref<Entity>&, std::vector<Ref<Listener>>&)> arm;
    std::vector<std::string> heard;  // the two events' journal, in order
  };
  const Case cases[] = {
      {"the first destroys itself at once",
       [this](Ref<Entity>&, std::vector<Ref<Listener>>& l) { l[0]->on_tick = [this, a = l[0]] { world.DestroyNow(a); }; },
       {"A Tick", "B Tick", "C Tick", "B Tick", "C Tick"}},
      {"the first destroys the second at once",
       [this](Ref<Entity>&, std::vector<Ref<Listener>>& l) { l[0]->on_tick = [this, b = l[1]] { world.DestroyNow(b); }; },
       {"A Tick", "C Tick", "A Tick", "C Tick"}},
      {"the second destroys the first, which has heard it",
       [this](Ref<Entity>&, std::vector<Ref<Listener>>& l) { l[1]->on_tick = [this, a = l[0]] { world.DestroyNow(a); }; },
       {"A Tick", "B Tick", "C Tick", "B Tick", "C Tick"}},
      {"the first destroys the first two at once",
       [this](Ref<Entity>&, std::vector<Ref<Listener>>& l) {
         // Destroys itself and its neighbour while the first event is being delivered. The journal
         // must still show C for that event, then C alone for the second: a delivery that went by
         // position in a shrinking list would miss it.
         l[0]->on_tick = [this, a = l[0], b = l[1]] {
           world.DestroyNow(b);
           world.DestroyNow(a);
         };
       },
       {"A Tick", "C Tick", "C Tick"}},
      {"the first adds a listener, which hears only the next event",
       [this](Ref<Entity>& e, std::vector<Ref<Listener>>& l) { l[0]->on_tick = [this, e] { e->Add<Listener>(journal, "D"); }; },
       {"A Tick", "B Tick", "C Tick", "A Tick", "B Tick", "C Tick", "D Tick"}},
  };
  auto clip = AnimationClip::Create("Ticks", 1.0f);
  clip->AddEvent(0.1f, "Tick");
  clip->AddEvent(0.2f, "Tick");
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Ticks", clip);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    journal.Clear();
    // A new entity for each case. The fixture's box keeps playing beside it, but Idle has no
    // events, so the journal holds only what the listeners write.
    auto entity = world.CreateEntity("Listeners");
    std::vector<Ref<Listener>> listeners;
    for (const char* name : {"A", "B", "C"}) listeners.push_back(entity->Add<Listener>(journal, name));
    entity->Add<AnimationController>(graph);
    c.arm(entity, listeners);
    // The steps end at 0.15 s and 0.25 s, so each one contains exactly one of the events at 0.1
    // and 0.2.
    world.Step(0.15f);
    world.Step(0.1f);
    EXPECT_EQ(journal.lines, c.heard);
    EXPECT_EQ(log->Count(LogLevel::Error), 0u);
    // Removes the listeners that are left, so that they cannot write into the next case's journal.
    world.DestroyNow(entity);
  }
}

TEST_F(AnimationTest, UnknownParametersWarnAndChangeNothing) {
  controller->RaiseTrigger("IsHurry");  // a bool, not a trigger
  controller->SetBool("Nope", true);
  EXPECT_FALSE(controller->GetBool("IsHurry"));
  EXPECT_FALSE(controller->GetBool("Nope"));
  // The warnings come from the trigger call on a bool, from setting "Nope" and from reading
  // "Nope". Reading "IsHurry" is valid and adds none.
  EXPECT_EQ(log->Count(LogLevel::Warning), 3u);
  EXPECT_EQ(log->Texts(LogLevel::Warning)[0], R"(AnimationController on "Box" has no trigger parameter "IsHurry".)");
}

TEST_F(AnimationTest, TemplateControllersStandStillAndClonesStartAtTheDefault) {
  auto popup = world.CreateTemplate("Popup");
  auto original = popup->Add<AnimationController>(BoxGraph());
  original->RaiseTrigger("Stanby");
  // Covers 2.5 s with a trigger raised, which would take a live controller out of Idle.
  Frames(5, 0.5f);
  EXPECT_TRUE(original->IsInState("Idle"));
  EXPECT_EQ(original->CurrentState().normalized_time, 0.0f);

  // The copy is an ordinary, live component although its source belongs to a template. It shares
  // the graph but has its own parameters, so raising its trigger leaves the original in Idle.
  auto copy = Clone(original);
  EXPECT_EQ(copy->Graph(), original->Graph());  // shared, not copied
  EXPECT_FALSE(copy->IsTriggerRaised("Stanby"));  // parameters are run-time state
  copy->RaiseTrigger("Stanby");
  world.Step(0.1f);
  EXPECT_TRUE(copy->IsInState("Ready"));
  EXPECT_TRUE(original->IsInState("Idle"));
}

TEST(ControllerGraphTest, RejectsGraphsThatCannotWork) {
  // Each case gets its own graph, so that one refused call cannot affect the next.
  const auto make = [] {
    auto graph = std::make_shared<ControllerGraph>();
    graph->AddTrigger("Go");
    graph->AddBool("Flag");
    graph->AddState("A");
    graph->AddState("B");
    return graph;
  };
  struct Case {
    const char* name;
    std::function<void(ControllerGraph&)> act;
  };
  for (const Case& c : {
           // Parameters share one set of names whatever their kind: "Go" is already a trigger, so
           // it cannot become a bool as well. In the cases below, a transition with neither
           // condition nor exit time is refused because it would always be ready to fire.
           Case{"duplicate parameter", [](ControllerGraph& g) { g.AddBool("Go"); }},
           Case{"duplicate state", [](ControllerGraph& g) { g.AddState("A"); }},
           Case{"negative speed", [](ControllerGraph& g) { g.AddState("C", nullptr, -1.0f); }},
           Case{"unknown state", [](ControllerGraph& g) { g.AddTransition("A", "Z", {{"Go"}}); }},
           Case{"unknown parameter", [](ControllerGraph& g) { g.AddTransition("A", "B", {{"Nope"}}); }},
           Case{"trigger tested for false", [](ControllerGraph& g) { g.AddTransition("A", "B", {{"Go", false}}); }},
           Case{"fires every frame", [](ControllerGraph& g) { g.AddTransition("A", "B", {}); }},
           Case{"any state without condition", [](ControllerGraph& g) { g.AddTransitionFromAnyState("B", {}); }},
           Case{"negative exit time", [](ControllerGraph& g) { g.AddTransition("A", "B", {}, -0.5f); }},
           Case{"unknown default", [](ControllerGraph& g) { g.SetDefaultState("Z"); }},
       }) {
    SCOPED_TRACE(c.name);
    auto graph = make();
    EXPECT_THROW(c.act(*graph), ArgumentError);
    // A refused call must leave nothing half added behind.
    EXPECT_TRUE(graph->Transitions().empty());
  }
  EXPECT_THROW(AnimationClip("bad", -1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW(AnimationClip("short", 1.0f).AddEvent(1.5f, "Late"), ArgumentOutOfRangeError);
  EXPECT_THROW(AnimationClip("empty", 1.0f).AddCurve("", CurveProperty::LocalScale, KeyframeCurve{}), ArgumentError);
}

TEST(KeyframeCurveTest, HoldsTheEndsAndJoinsKeysWithStraightLines) {
  // The keys are given out of order and must be sorted by time. Two of them share 2.0: the first
  // is where the line from 1.0 leads, the second is the value from 2.0 onwards.
  const KeyframeCurve curve{{1.0f, {0, 0, 0}}, {0.0f, {4, 0, 0}}, {2.0f, {0, 8, 0}}, {2.0f, {0, 0, 1}}};
  struct Case {
    float time;
    Vector3 value;
  };
  // At 0.25 the line from 4 to 0 has covered a quarter, giving 3; at 1.5 the line from 0 to 8 is
  // halfway, giving 4. Times before the first key or after the last return that key's value.
  for (const Case& c : {Case{-1.0f, {4, 0, 0}}, Case{0.0f, {4, 0, 0}}, Case{0.25f, {3, 0, 0}}, Case{1.0f, {0, 0, 0}},
                        Case{1.5f, {0, 4, 0}}, Case{2.0f, {0, 0, 1}}, Case{9.0f, {0, 0, 1}}}) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(curve.Evaluate(c.time), c.value);
  }
  // A curve without keys still evaluates, to zero, even though a clip refuses to take one.
  EXPECT_EQ(KeyframeCurve{}.Evaluate(1.0f), Vector3::Zero());
}

TEST_F(AnimationTest, StateInfoOfEmptyStatesAndMissingGraphs) {
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Empty");
  controller->SetGraph(graph);
  // A state without a clip reports itself as finished from the start, and a missing graph gives an
  // empty state name instead of an error.
  EXPECT_EQ(controller->CurrentState().normalized_time, 1.0f);
  EXPECT_FALSE(controller->CurrentState().loop);
  controller->SetGraph(nullptr);
  EXPECT_EQ(controller->CurrentState().name, "");
  world.Step(0.1f);  // nothing to play is fine
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
}

}  // namespace
}  // namespace engine::testing
