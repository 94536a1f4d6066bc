/*
 * Drives a UiSystem through scripted screens and effects and compares the journal they write with
 * the exact expected order of calls. A test queues a request, steps the system with an update and
 * takes the journal, which empties it for the next comparison. The tests go from transitions and
 * their failures to the per-frame passes with the deferred action, then the registry, and last the
 * showing and hiding of a single screen. Because whole journals are compared, a change to the
 * order of hooks, events or updates shows up here even when the final state is the same.
 */
#include "presentation/ui/UiSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "presentation/ui/UiSystemTestSupport.h"

namespace vemlo {
namespace {

using engine::Type;
using Lines = std::vector<std::string>;
using testing::BattleScreen;
using testing::HeaderScreen;
using testing::HomeScreen;
using testing::ScriptedEffect;
using testing::UiSystemTest;
using testing::WinScreen;

// Gives a test three registered screens that are neither initialised nor active. WinScreen is left
// out on purpose of the set-up below, so tests can use it as a type that is not registered until
// they add it.
class UiTransitionTest : public UiSystemTest {
 protected:
  UiTransitionTest() {
    home = AddScreen<HomeScreen>("home");
    header = AddScreen<HeaderScreen>("header");
    battle = AddScreen<BattleScreen>("battle");
  }
  // Activates screens with a transition and forgets its journal.
  void ShowAtOnce(UiSystem::TypeListPtr screens) {
    // The request only stores the work, so the update after it is what activates the screens. It
    // calls the system directly instead of the fixture's Update(), which keeps the "update N"
    // numbering untouched: the first Update() after this helper is still journalled as "update 1".
    system->ExecuteTransition(std::move(screens), nullptr);
    system->UiUpdate();
    Take();
  }

  std::shared_ptr<HomeScreen> home;
  std::shared_ptr<HeaderScreen> header;
  std::shared_ptr<BattleScreen> battle;
};

// No hook here waits, so one update carries the request from start to end. The journal fixes three
// orders: lasting handlers come before one-shot ones at each point, a screen finishes its whole
// activation before the next in the list begins, and the finish-transition hooks wait until both
// screens are active.
TEST_F(UiTransitionTest, ARequestRunsWholeInTheNextUpdateAndTheActivatedScreensUpdateInIt) {
  JournalEvents();
  system->AddOnceTransitionStart([this] { journal.Add("once.Start"); });
  system->AddOnceTransitionInterval([this] { journal.Add("once.Interval"); });
  system->AddOnceTransitionEnd([this] { journal.Add("once.End"); });

  system->ExecuteTransition(UiSystem::Types<HomeScreen, HeaderScreen>(), nullptr);
  EXPECT_EQ(Take(), Lines{"event.Request"}) << "nothing of the transition runs in the request";
  EXPECT_TRUE(system->IsTransitionRunning());
  Update();
  EXPECT_EQ(Take(), (Lines{
                        "update 1",
                        "event.Start", "once.Start",
                        "event.Interval", "once.Interval",
                        "home.UiInitialize", "home.UiInitializeAsync", "home.OnFinishInitialization",
                        "home.OnStartActivation", "home.UiActivate", "home.UiActivateAsync", "home.OnFinishActivation",
                        "header.UiInitialize", "header.UiInitializeAsync", "header.OnFinishInitialization",
                        "header.OnStartActivation", "header.UiActivate", "header.UiActivateAsync",
                        "header.OnFinishActivation",
                        "home.OnFinishTransition", "header.OnFinishTransition",
                        "event.End", "once.End",
                        "home.UiUpdate", "header.UiUpdate",
                    }));
  EXPECT_FALSE(system->IsTransitionRunning());

  // The one-shot events are spent; initialisation happens once per screen.
  system->ExecuteTransition(UiSystem::Types<BattleScreen>(), UiSystem::Types<HomeScreen>());
  Update();
  // Home is already inactive when the screen pass comes, so it gets no update, while battle is
  // updated in the same call that activated it. Header is in neither list and simply stays active,
  // without a finish-transition hook.
  EXPECT_EQ(Take(), (Lines{
                        "event.Request", "update 2",
                        "event.Start",
                        "home.OnStartDeactivation", "home.UiDeactivate", "home.UiDeactivateAsync",
                        "home.OnFinishDeactivation",
                        "event.Interval",
                        "battle.UiInitialize", "battle.UiInitializeAsync", "battle.OnFinishInitialization",
                        "battle.OnStartActivation", "battle.UiActivate", "battle.UiActivateAsync",
                        "battle.OnFinishActivation",
                        "battle.OnFinishTransition",
                        "event.End",
                        "header.UiUpdate", "battle.UiUpdate",
                    }));
  EXPECT_FALSE(home->IsActive());
  EXPECT_TRUE(home->IsInitialized());
}

TEST_F(UiTransitionTest, TheRequestEventGetsTheListsAsGivenAndNullListsOnlyRaiseTheEvents) {
  const auto shown = UiSystem::Types<HomeScreen>();
  UiSystem::TypeListPtr seen_activation;
  // Starts non-null so that the null check below proves the handler ran and passed the null on.
  UiSystem::TypeListPtr seen_deactivation = shown;
  system->AddOnRequestTransition([&](UiSystem::TypeListPtr a, UiSystem::TypeListPtr d) {
    seen_activation = std::move(a);
    seen_deactivation = std::move(d);
  });
  system->ExecuteTransition(shown, nullptr);
  EXPECT_EQ(seen_activation, shown) << "the same list object";
  EXPECT_EQ(seen_deactivation, nullptr);
  // Runs the pending transition to its end. Otherwise the next request would be dropped, as the
  // system would still count as running.
  Update();
  Take();

  JournalEvents();
  system->ExecuteTransition(nullptr, nullptr);
  Update();
  EXPECT_EQ(Take(), (Lines{"event.Request", "update 2", "event.Start", "event.Interval", "event.End", "home.UiUpdate"}));
}

// The step counts say how many further updates an activation needs after the one that starts it.
// Home with 1 finishes in update 2 and header with 3 in update 4, so the transition lasts as long
// as its slowest screen.
TEST_F(UiTransitionTest, ScreensOfOnePhaseStepTogetherAndRequestsWhileRunningAreDropped) {
  JournalEvents();
  home->activate_steps = 1;
  header->activate_steps = 3;
  system->ExecuteTransition(UiSystem::Types<HomeScreen, HeaderScreen>(), nullptr);
  Update();
  EXPECT_EQ(Take(), (Lines{"event.Request", "update 1", "event.Start", "event.Interval",
                           "home.UiInitialize", "home.UiInitializeAsync", "home.OnFinishInitialization",
                           "home.OnStartActivation", "home.UiActivate", "home.UiActivateAsync",
                           "header.UiInitialize", "header.UiInitializeAsync", "header.OnFinishInitialization",
                           "header.OnStartActivation", "header.UiActivate", "header.UiActivateAsync"}));

  system->ExecuteTransition(UiSystem::Types<BattleScreen>(), nullptr);  // dropped: no event, no queue
  Update();
  // Home becomes active in the middle of the transition and is updated from here on. It does not
  // wait for header, but its finish-transition hook does, and comes in update 4.
  EXPECT_EQ(Take(), (Lines{"update 2", "home.UiActivateAsync#1", "home.OnFinishActivation",
                           "header.UiActivateAsync#1", "home.UiUpdate"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 3", "header.UiActivateAsync#2", "home.UiUpdate"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 4", "header.UiActivateAsync#3", "header.OnFinishActivation",
                           "home.OnFinishTransition", "header.OnFinishTransition", "event.End",
                           "home.UiUpdate", "header.UiUpdate"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 5", "home.UiUpdate", "header.UiUpdate"})) << "the dropped request never runs";
  EXPECT_FALSE(battle->IsInitialized());
}

TEST_F(UiTransitionTest, ARequestFromTheEndOfATransitionIsAcceptedAndStartsAtTheNextUpdate) {
  JournalEvents();
  // The finish-transition hooks run when the transition no longer counts as running, though its
  // end event is still to come. That is why a request made here is accepted, and why
  // "event.Request" is journalled before the "event.End" of the transition that is finishing.
  home->on_finish_transition = [this] {
    system->ExecuteTransition(UiSystem::Types<HeaderScreen>(), nullptr);
    home->on_finish_transition = nullptr;
  };
  system->ExecuteTransition(UiSystem::Types<HomeScreen>(), nullptr);
  Update();
  const Lines first = Take();
  EXPECT_EQ(Lines(first.end() - 4, first.end()),
            (Lines{"home.OnFinishTransition", "event.Request", "event.End", "home.UiUpdate"}));
  // True because of the new request, which is waiting for the next update; the first transition is
  // over.
  EXPECT_TRUE(system->IsTransitionRunning());
  EXPECT_FALSE(header->IsInitialized());
  Update();
  EXPECT_TRUE(header->IsActive());
}

TEST_F(UiTransitionTest, AnInOutEffectWrapsTheTwoPhases) {
  ShowAtOnce(UiSystem::Types<HomeScreen>());
  JournalEvents();
  // The numbers are the extra updates that the in, interval and out routines take: 2, 1 and 0. In
  // therefore starts in update 1 and ends in update 3, interval runs from update 3 to 4, and out
  // starts and ends within update 4.
  const auto effect = std::make_shared<ScriptedEffect>(journal, 2, 1, 0);
  system->ExecuteTransition(UiSystem::Types<HeaderScreen>(), UiSystem::Types<HomeScreen>(), effect);
  Update();
  // The old screen stays active and keeps updating while the in routine covers it; deactivation
  // waits for that routine to finish.
  EXPECT_EQ(Take(), (Lines{"event.Request", "update 1", "event.Start", "effect.In", "home.UiUpdate"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 2", "effect.In#1", "home.UiUpdate"}));
  Update();
  // The journal ends without a screen update: home is already inactive and header is not activated
  // until the interval routine is done.
  EXPECT_EQ(Take(), (Lines{"update 3", "effect.In#2", "effect.In done",
                           "home.OnStartDeactivation", "home.UiDeactivate", "home.UiDeactivateAsync",
                           "home.OnFinishDeactivation", "event.Interval", "effect.Interval"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 4", "effect.Interval#1", "effect.Interval done",
                           "header.UiInitialize", "header.UiInitializeAsync", "header.OnFinishInitialization",
                           "header.OnStartActivation", "header.UiActivate", "header.UiActivateAsync",
                           "header.OnFinishActivation", "effect.Out", "effect.Out done",
                           "header.OnFinishTransition", "event.End", "header.UiUpdate"}));
  // The three entries stand for in, interval and out. The system hands over no finish callback and
  // steps the routine itself, unlike a screen's own effect, which is given one.
  EXPECT_EQ(effect->callbacks_given, (std::vector<bool>{false, false, false})) << "the system waits for the routines";
  // The effect is left unfinalised after the transition, so whoever supplied it can still use it.
  EXPECT_FALSE(effect->finalized);
}

TEST_F(UiTransitionTest, ScreensAlreadyActiveNeverActivatedOrUnregisteredGetNoHooks) {
  ShowAtOnce(UiSystem::Types<HomeScreen>());
  JournalEvents();
  // Covers three ways of being skipped: home is active already, header is to be deactivated
  // without having been active, and WinScreen is not registered, which is ignored and not an
  // error. Home still gets its finish-transition hook, because that depends on being in the
  // activation list and not on having been activated now.
  system->ExecuteTransition(UiSystem::Types<HomeScreen, WinScreen>(), UiSystem::Types<HeaderScreen, WinScreen>());
  Update();
  EXPECT_EQ(Take(), (Lines{"event.Request", "update 1", "event.Start", "event.Interval", "home.OnFinishTransition",
                           "event.End", "home.UiUpdate"}));

  // A screen in both lists is deactivated, then activated again (initialised only once).
  system->ExecuteTransition(UiSystem::Types<HomeScreen>(), UiSystem::Types<HomeScreen>());
  Update();
  EXPECT_EQ(Take(), (Lines{"event.Request", "update 2", "event.Start", "home.OnStartDeactivation", "home.UiDeactivate",
                           "home.UiDeactivateAsync", "home.OnFinishDeactivation", "event.Interval",
                           "home.OnStartActivation", "home.UiActivate", "home.UiActivateAsync",
                           "home.OnFinishActivation", "home.OnFinishTransition", "event.End", "home.UiUpdate"}));
}

TEST_F(UiTransitionTest, AScreenHookThatThrowsEndsOnlyThatScreensActivation) {
  // Names the hook that throws and the flags the screen must have afterwards.
  struct Case {
    const char* hook;
    bool initialized;
    bool active;
  };
  // The table pins down when the flags are set. A throw in OnFinishInitialization leaves the
  // screen initialised and one in OnFinishActivation leaves it active, so each flag is set before
  // its finish hook runs. A throw in an earlier hook of the phase leaves that flag false.
  const Case cases[] = {
      {"UiInitialize", false, false},       {"UiInitializeAsync", false, false},
      {"OnFinishInitialization", true, false}, {"OnStartActivation", true, false},
      {"UiActivate", true, false},          {"UiActivateAsync", true, false},
      {"OnFinishActivation", true, true},
  };
  for (const auto& c : cases) {
    // Empties the registry, so that new screens with clear flags can be registered under the same
    // types for this case.
    system->UiInitialize();
    home = AddScreen<HomeScreen>("home");
    header = AddScreen<HeaderScreen>("header");
    header->throws_in = c.hook;
    bool ended = false;
    system->AddOnTransitionEnd([&] { ended = true; });
    // The failing screen stands first in the list, so home's activation shows that the failure
    // does not stop the screens after it.
    system->ExecuteTransition(UiSystem::Types<HeaderScreen, HomeScreen>(), nullptr);
    system->UiUpdate();
    EXPECT_TRUE(home->IsActive()) << c.hook << ": the other screen goes on";
    EXPECT_EQ(header->IsInitialized(), c.initialized) << c.hook;
    EXPECT_EQ(header->IsActive(), c.active) << c.hook;
    EXPECT_TRUE(ended) << c.hook << ": the transition reaches its end";
    const Lines lines = Take();
    // The finish-transition hook reaches the failed screen too, even when it was never
    // initialised. Such a hook must not rely on the screen being active.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "header.OnFinishTransition"), lines.end()) << c.hook;
  }
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u) << "the screens' controllers end silently";
}

// The active flag is cleared late in deactivation, so a throw in UiDeactivate leaves home active.
// The failure stays within that screen: header still deactivates, and the activation phase still
// follows.
TEST_F(UiTransitionTest, AScreenThatThrowsWhileDeactivatingKeepsItsFlags) {
  ShowAtOnce(UiSystem::Types<HomeScreen, HeaderScreen>());
  home->throws_in = "UiDeactivate";
  system->ExecuteTransition(UiSystem::Types<BattleScreen>(), UiSystem::Types<HomeScreen, HeaderScreen>());
  system->UiUpdate();
  EXPECT_TRUE(home->IsActive()) << "its finish hook did not run";
  EXPECT_FALSE(header->IsActive());
  EXPECT_TRUE(battle->IsActive());
}

TEST_F(UiTransitionTest, ATransitionThatThrowsEndsThereButLaterTransitionsStillRun) {
  // Arm puts the failure in place and disarm takes it away again, so that the second transition of
  // the same case can succeed.
  struct Case {
    const char* name;
    std::function<void(const UiSystem::TransitionHandler&)> arm;
    std::function<void(const UiSystem::TransitionHandler&)> disarm;
    std::shared_ptr<ScriptedEffect> effect;
    bool warned;  // it ended before letting go of its controller
  };
  const UiSystem::TransitionHandler thrower = [] { throw std::runtime_error("handler failed"); };
  auto failing_effect = std::make_shared<ScriptedEffect>(journal, 0, 0, 0);
  failing_effect->throws_in = "Interval";
  // The first three failures strike while the system still holds the transition's controller,
  // which gives the warning. The finish hooks run after it has been let go, so the last case ends
  // without one. The one-shot handler needs no disarming, since it is spent even when it throws,
  // and the failing effect is passed to the first transition only.
  const std::vector<Case> cases = {
      {"start handler", [this](const auto& h) { system->AddOnTransitionStart(h); },
       [this](const auto& h) { system->RemoveOnTransitionStart(h); }, nullptr, true},
      {"one-shot interval handler", [this](const auto& h) { system->AddOnceTransitionInterval(h); },
       [](const auto&) {}, nullptr, true},
      {"effect routine", [](const auto&) {}, [](const auto&) {}, failing_effect, true},
      {"finish hook of a screen", [this](const auto&) { home->throws_in = "OnFinishTransition"; },
       [this](const auto&) { home->throws_in.clear(); }, nullptr, false},
  };
  for (const auto& c : cases) {
    // Keeps a warning from the previous case from counting for this one.
    log->Clear();
    int ends = 0;
    // Kept in a named handler because the same one is needed to remove it. It refers to a counter
    // local to this pass of the loop, so it must be gone before the pass ends.
    const UiSystem::TransitionHandler count_end = [&ends] { ++ends; };
    system->AddOnTransitionEnd(count_end);
    c.arm(thrower);
    system->ExecuteTransition(UiSystem::Types<HomeScreen>(), UiSystem::Types<HomeScreen>(), c.effect);
    system->UiUpdate();
    EXPECT_EQ(ends, 0) << c.name << ": no end events";
    EXPECT_FALSE(system->IsTransitionRunning()) << c.name;
    EXPECT_EQ(log->Contains(engine::LogLevel::Warning, "UiSystem: a transition ended early through an exception."),
              c.warned)
        << c.name;

    // Needed even in the last case, where home is already active by now: a listed screen gets its
    // finish-transition hook regardless and would throw again.
    c.disarm(thrower);
    system->ExecuteTransition(UiSystem::Types<HomeScreen>(), nullptr);
    system->UiUpdate();
    EXPECT_EQ(ends, 1) << c.name << ": the next transition runs to its end";
    EXPECT_TRUE(home->IsActive()) << c.name;
    system->RemoveOnTransitionEnd(count_end);
  }
}

// The first of three transitions runs the handler, which adds another while the one-shot handlers
// are being raised. That late one is lost and not kept for the next transition, so neither counter
// moves in the second and third.
TEST_F(UiTransitionTest, OneShotHandlersRunOnceAndHandlersAddedWhileRaisingAreDropped) {
  int once = 0;
  int added_late = 0;
  system->AddOnceTransitionEnd([&] {
    ++once;
    system->AddOnceTransitionEnd([&] { ++added_late; });
  });
  for (int i = 0; i < 3; ++i) {
    system->ExecuteTransition(nullptr, nullptr);
    system->UiUpdate();
  }
  EXPECT_EQ(once, 1);
  EXPECT_EQ(added_late, 0);
}

TEST_F(UiTransitionTest, TransitionsThatDropTheirOwnControllerOrTheSystemFreeNothingInUse) {
  // The interval handler finalises the system, which drops the running transition's controller
  // while that controller is stepping it.
  system->AddOnTransitionInterval([this] { system->UiFinalize(); });
  system->ExecuteTransition(UiSystem::Types<HomeScreen>(), nullptr);
  system->UiUpdate();
  EXPECT_FALSE(system->IsTransitionRunning());
  // Finalising empties the registry as well as dropping the transition. The handlers go with it,
  // so the interval handler above does not finalise the system again in the second half.
  EXPECT_FALSE(system->IsUiObjectExist(Type::Of<HomeScreen>()));

  // The system's own entity is destroyed from inside its transition.
  home = AddScreen<HomeScreen>("home again");
  system->AddOnTransitionStart([this] { world.DestroyNow(system_entity); });
  system->ExecuteTransition(UiSystem::Types<HomeScreen>(), nullptr);
  UiSystem* const raw = system.Get().get();  // no handle keeps it alive across the call
  raw->UiUpdate();
  // The handle turns empty once the entity is destroyed, although the update that destroyed it
  // went on to its end.
  EXPECT_FALSE(system);
  EXPECT_TRUE(home->IsActive()) << "the transition finished its work";
}

// --- the per-frame passes and the deferred action

TEST_F(UiTransitionTest, OneDeferredActionRunsPerUpdateAfterTheScreens) {
  ShowAtOnce(UiSystem::Types<HomeScreen>());
  // There is room for one action, and it stays taken until the running action returns.
  // "action.second" is refused because the first is waiting, and "action.during" because the first
  // is still running; neither is kept for later, as update 2 shows.
  system->RequestUiEventExecution([this] {
    journal.Add("action.first");
    system->RequestUiEventExecution([this] { journal.Add("action.during"); });
  });
  system->RequestUiEventExecution([this] { journal.Add("action.second"); });
  Update();
  Update();
  EXPECT_EQ(Take(), (Lines{"update 1", "home.UiUpdate", "action.first", "update 2", "home.UiUpdate"}));

  // Requested by a screen in the pass: runs in the same update, after the screens.
  home->on_update = [this] { system->RequestUiEventExecution([this] { journal.Add("action.from screen"); }); };
  Update();
  EXPECT_EQ(Take(), (Lines{"update 3", "home.UiUpdate", "action.from screen"}));
}

// An exception from the action reaches the caller of UiUpdate, whereas one from a transition is
// swallowed. The place for the action is freed all the same, so the throwing action does not
// repeat and a new one is accepted.
TEST_F(UiTransitionTest, AThrowingActionLeavesTheUpdateAndIsNotRunAgain) {
  int runs = 0;
  system->RequestUiEventExecution([&] {
    ++runs;
    throw std::runtime_error("action failed");
  });
  EXPECT_THROW(system->UiUpdate(), std::runtime_error);
  system->UiUpdate();
  EXPECT_EQ(runs, 1);
  bool next = false;
  system->RequestUiEventExecution([&] { next = true; });
  system->UiUpdate();
  EXPECT_TRUE(next);
}

// The request for header is still pending when the late pass runs. Only the normal update steps
// it, so header stays uninitialised and gets no late update.
TEST_F(UiTransitionTest, LateUpdateReachesActiveScreensAndDoesNotStepTheTransition) {
  ShowAtOnce(UiSystem::Types<HomeScreen, BattleScreen>());
  system->ExecuteTransition(UiSystem::Types<HeaderScreen>(), nullptr);
  system->UiLateUpdate();
  EXPECT_EQ(Take(), (Lines{"home.UiLateUpdate", "battle.UiLateUpdate"}));
  EXPECT_FALSE(header->IsInitialized());
}

TEST_F(UiTransitionTest, ScreensAddedOrRemovedDuringThePassDoNotBreakIt) {
  const auto win = AddScreen<WinScreen>("win");
  ShowAtOnce(UiSystem::Types<HomeScreen, HeaderScreen, BattleScreen, WinScreen>());
  // Removal finalises the screen but leaves its active flag set. That is what lets it take part in
  // the pass at once when it is added again below.
  system->RemoveUiObject(Type::Of<WinScreen>());  // still active, no longer registered
  Take();
  bool once = true;
  home->on_update = [&] {
    // Lets the body run in the first update only. In the second, header is no longer registered,
    // and removing it again would throw KeyNotFoundError.
    if (!std::exchange(once, false)) return;
    system->RemoveUiObject(Type::Of<HeaderScreen>());  // later in the pass: skipped from now on
    system->AddUiObject(Type::Of<WinScreen>(), win);   // added: reached by this pass
  };
  battle->on_update = [this] { system->RemoveUiObject(Type::Of<BattleScreen>()); };  // removes itself
  Update();
  // The pass follows the registry as it changes: header is finalised but not updated, battle ends
  // its own update before its finalise, and win is updated last.
  EXPECT_EQ(Take(), (Lines{"update 1", "home.UiUpdate", "header.UiFinalize", "battle.UiUpdate", "battle.UiFinalize",
                           "win.UiUpdate"}));
  Update();
  EXPECT_EQ(Take(), (Lines{"update 2", "home.UiUpdate", "win.UiUpdate"}));
  EXPECT_EQ(system->GetUiObject<WinScreen>(), win);
}

// --- the registry

TEST_F(UiTransitionTest, RegistryMisuseFailsWithTheRunTimesErrors) {
  // The error comes from the type being taken and not from the mismatch of screen and type, since
  // a mismatched screen is accepted below when its type is free.
  EXPECT_THROW(system->AddUiObject(Type::Of<HomeScreen>(), battle), engine::ArgumentError);
  EXPECT_EQ(system->GetUiObject<HomeScreen>(), home) << "unchanged";
  EXPECT_THROW(system->RemoveUiObject(Type::Of<WinScreen>()), engine::KeyNotFoundError);
  // Looking up an unregistered type gives null, while removing one throws.
  EXPECT_EQ(system->GetUiObject<WinScreen>(), nullptr);

  // Registered under a type it is not: found, but not as that type.
  system->AddUiObject(Type::Of<WinScreen>(), home);
  EXPECT_THROW((void)system->GetUiObject<WinScreen>(), engine::InvalidCastError);
  system->RemoveUiObject(Type::Of<WinScreen>());
  // A null screen can be registered. GetUiObject then returns null just as for a missing type, so
  // only IsUiObjectExist tells the two apart. The error comes later, when the update reaches the
  // entry.
  system->AddUiObject(Type::Of<WinScreen>(), nullptr);
  EXPECT_TRUE(system->IsUiObjectExist(Type::Of<WinScreen>()));
  EXPECT_EQ(system->GetUiObject<WinScreen>(), nullptr);
  EXPECT_THROW(system->UiUpdate(), engine::NullReferenceError) << "a null screen is a defined error";
}

TEST_F(UiTransitionTest, RemovalFinalisesByTagAndFinaliseEmptiesEverything) {
  home->SetUiTag(1);
  battle->SetUiTag(1);
  Take();
  system->RemoveAllUiObject(1);
  EXPECT_EQ(Take(), (Lines{"home.UiFinalize", "battle.UiFinalize"}));
  EXPECT_TRUE(system->IsUiObjectExist(Type::Of<HeaderScreen>()));
  EXPECT_FALSE(system->IsUiObjectExist(Type::Of<HomeScreen>()));

  const auto win = AddScreen<WinScreen>("win");
  header->on_finalize = [this] { system->RemoveUiObject(Type::Of<WinScreen>()); };
  // Screens that were given no tag are found under 0, here header and win. The removal has to cope
  // with an entry that disappears while it is under way: win is finalised once, by header's hook,
  // and not a second time by the loop.
  system->RemoveAllUiObject(0);  // the header's finalise removes the win screen first
  EXPECT_EQ(Take(), (Lines{"header.UiFinalize", "win.UiFinalize"}));

  home = AddScreen<HomeScreen>("home");
  battle = AddScreen<BattleScreen>("battle");
  JournalEvents();
  // Leaves both a transition and an action waiting, with the journal's handlers attached, so the
  // finalise below has something of each kind to discard.
  system->ExecuteTransition(UiSystem::Types<HomeScreen>(), nullptr);
  system->RequestUiEventExecution([this] { journal.Add("action"); });
  Take();
  system->UiFinalize();
  EXPECT_EQ(Take(), (Lines{"home.UiFinalize", "battle.UiFinalize"}));
  system->UiUpdate();
  EXPECT_EQ(Take(), Lines{}) << "no transition, no action, no events, no screens";
  // The pending transition was discarded before its first step, so home was never initialised.
  EXPECT_FALSE(home->IsInitialized()) << "finalising neither deactivates nor initialises";

  system->AddUiObject(Type::Of<HomeScreen>(), home);
  system->UiInitialize();  // a second initialisation drops the registry without finalising
  EXPECT_EQ(Take(), Lines{});
  EXPECT_FALSE(system->IsUiObjectExist(Type::Of<HomeScreen>()));
}

// --- the screen base: show and hide

class UiObjectTest : public UiTransitionTest {};

TEST_F(UiObjectTest, ShowAndHideWithoutAnEffectActAtOnceAndOnlyOnActiveScreens) {
  int calls = 0;
  home->GetEntity().SetSelfActive(false);
  // The call is ignored as a whole: the entity stays inactive too, and the request is not
  // remembered for when the screen becomes active.
  home->ExecuteIn([&] { ++calls; });
  EXPECT_EQ(calls, 0) << "an inactive screen never calls back";
  EXPECT_FALSE(home->GetEntity().SelfActive());

  ShowAtOnce(UiSystem::Types<HomeScreen>());
  home->ExecuteIn([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(home->GetEntity().SelfActive());
  home->ExecuteOut([&] { ++calls; });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(home->GetEntity().SelfActive());
  EXPECT_TRUE(home->IsActive()) << "showing and hiding leave the active flag alone";
  // The callback is optional; showing works without one.
  home->ExecuteIn(nullptr);
  EXPECT_TRUE(home->GetEntity().SelfActive());
}

TEST_F(UiObjectTest, TheEffectRunsInTheScreensUpdatesAndAWaitingOneReplacesTheCurrent) {
  ShowAtOnce(UiSystem::Types<HomeScreen>());
  // The in phase needs 2 further updates and the out phase 1, so in would end at the third update
  // of the screen. The out request arrives after the second.
  const auto effect = std::make_shared<ScriptedEffect>(journal, 2, 0, 1);
  home->SetEffect(effect);
  home->ExecuteIn([this] { journal.Add("in finished"); });
  EXPECT_EQ(Take(), Lines{}) << "the effect starts at the screen's next update";
  home->UiUpdate();
  home->UiUpdate();
  home->ExecuteOut([this] { journal.Add("out finished"); });
  home->UiUpdate();  // the out phase replaces the unfinished in phase
  EXPECT_TRUE(home->GetEntity().SelfActive());
  home->UiUpdate();
  EXPECT_FALSE(home->GetEntity().SelfActive()) << "inactive at the end of the out phase";
  home->UiUpdate();
  // Each effect step comes before the screen's own update. "effect.In#2" and "in finished" are
  // missing because a replaced phase is dropped without its callback. At the end of the out phase
  // the entity has been made inactive, and the last update finds no effect left to step.
  EXPECT_EQ(Take(), (Lines{"effect.In", "home.UiUpdate", "effect.In#1", "home.UiUpdate", "effect.Out", "home.UiUpdate",
                           "effect.Out#1", "effect.Out done", "out finished", "home.UiUpdate", "home.UiUpdate"}));
  // One entry each for in and out: a screen gives its effect a callback in both phases, even for
  // the in phase that is later replaced.
  EXPECT_EQ(effect->callbacks_given, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vemlo
