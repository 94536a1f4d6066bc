/*
 * Checks the controllers that turn the master's frame step into a local one. A controller's rate
 * is the product of its ten numbered channels, its list of slow-downs, the same from its parents
 * up the chain, and the master's own slow motion; layers it ignores drop out. Each frame the
 * master updates first, then the controllers, which compute their rate and count their timers
 * down. Durations are in sixtieths of a second, one per update at full speed. The rates are mostly
 * powers of two, so that exact comparison works.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "foundation/timing/DeltaTimeController.h"
#include "foundation/timing/TimingTestSupport.h"

namespace vemlo {
namespace {

using testing::MasterTimeTest;

// One layer for each link of a chain, so that an ignore list can pick out a single link.
constexpr int kGameLayer = 1;
constexpr int kUiLayer = 2;
constexpr int kEffectLayer = 3;

// Initialising is what gives a controller its channels; without it, setting one throws.
std::shared_ptr<DeltaTimeController> MakeController(int layer) {
  auto controller = std::make_shared<DeltaTimeController>();
  controller->InitializeDeltaTimeController(layer);
  return controller;
}

// The master comes from the base fixture. Controllers are passed as plain pointers and stay owned
// by the test.
class DeltaTimeControllerTest : public MasterTimeTest {
 protected:
  // One frame: the master first, then the controllers in the order given.
  void Frame(std::initializer_list<DeltaTimeController*> controllers) {
    master->SystemUpdate();
    for (auto* c : controllers) c->UpdateDeltaTimeController();
  }
  // Frames until `controller`'s rate returns to 1, at most `limit`; the number of frames it was not.
  int FramesSlowed(DeltaTimeController& controller, std::initializer_list<DeltaTimeController*> also = {}, int limit = 1000) {
    for (int frame = 0; frame < limit; ++frame) {
      master->SystemUpdate();
      for (auto* c : also) c->UpdateDeltaTimeController();
      controller.UpdateDeltaTimeController();
      // The rate is read after the update, so the frame in which it is 1 again is not counted.
      if (controller.GetDeltaTimeRate() == 1.0f) return frame;
    }
    return limit;
  }
};

TEST_F(DeltaTimeControllerTest, AnIdleControllerFollowsTheMasterAndItsSlowMotion) {
  auto c = MakeController(kGameLayer);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 1.0f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 1.0f / 60.0f);
  EXPECT_EQ(c->GetDeltaTime60(), 1.0f);

  // The duration is far longer than the test, so the master's slow-down cannot run out within it.
  master->SetSlow(0.5f, 100.0f);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 0.5f / 60.0f);
  EXPECT_EQ(c->GetDeltaTime60(), 0.5f);
}

// While both run, the rate is 0.5 from the master times 0.5 from the channel, 0.25. After 30
// updates the channel is idle and the master's 0.5 remains.
TEST_F(DeltaTimeControllerTest, AChannelWithoutParentCountsDownAtTheMastersFullStep) {
  auto c = MakeController(kGameLayer);
  master->SetSlow(0.5f, 1000.0f);
  c->SetSlow(3, 0.5f, 30.0f, false);
  // The master's slow-down does not slow the count-down: 30 updates, not 60.
  for (int i = 0; i < 30; ++i) {
    Frame({c.get()});
    ASSERT_EQ(c->GetDeltaTimeRate(), 0.25f) << "update " << i;
  }
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);
}

// One slow-down on a child below a parent of fixed rate, with the number of frames it should last.
struct CountDownCase {
  std::string name;
  float parent_rate;
  bool ignore_chain;  // the entry's flag
  bool on_channel;    // a channel, or the slow list
  int slowed_frames;
};

// A timer of 30 sixtieths loses the parent's rate per update: 30 / 0.5 gives 60 frames, 30 / 2
// gives 15. With the chain ignored it loses a full one and takes 30 whatever the parent does. The
// flag affects the count-down alone: the child's rate is still multiplied by the parent's.
TEST_F(DeltaTimeControllerTest, CountDownsRunAtTheParentChainsRateUnlessTheyIgnoreIt) {
  const std::vector<CountDownCase> cases = {
      {"channel, parent at half speed", 0.5f, false, true, 60},
      {"channel ignoring the chain", 0.5f, true, true, 30},
      {"slow-down, parent at half speed", 0.5f, false, false, 60},
      {"slow-down ignoring the chain", 0.5f, true, false, 30},
      {"channel, parent at double speed", 2.0f, false, true, 15},
      {"channel, parent at full speed", 1.0f, false, true, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = MakeController(kGameLayer);
    auto child = MakeController(kEffectLayer);
    child->SetParent(parent);
    // Long enough to hold the parent's rate steady for the whole loop.
    parent->SetSlow(0, c.parent_rate, 100000.0f, false);
    if (c.on_channel) {
      child->SetSlow(9, 0.25f, 30.0f, c.ignore_chain);
    } else {
      child->SetSlow(0.25f, 30.0f, c.ignore_chain);
    }
    // Rate 1 returns when the child's own slow-down has ended and only the parent's rate is left.
    int slowed = 0;
    // The bound stops the loop if the slow-down never ends; the count would then miss the expected
    // number.
    for (; slowed < 1000; ++slowed) {
      Frame({child.get(), parent.get()});
      if (child->GetDeltaTimeRate() == c.parent_rate) break;
      ASSERT_EQ(child->GetDeltaTimeRate(), 0.25f * c.parent_rate);
    }
    EXPECT_EQ(slowed, c.slowed_frames);
  }
}

// The timer reaches zero within the first update, yet that frame is still reported slowed. A
// duration of 1 thus slows exactly one frame and not none.
TEST_F(DeltaTimeControllerTest, TheStepsUseTheRateFromBeforeThisUpdatesCountDown) {
  auto c = MakeController(kGameLayer);
  c->SetSlow(0, 0.5f, 1.0f, false);  // one sixtieth: runs out in the first update
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);
  EXPECT_EQ(c->GetDeltaTime60(), 0.5f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 0.5f / 60.0f);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 1.0f);
}

TEST_F(DeltaTimeControllerTest, ChannelsAndSlowDownsMultiply) {
  auto c = MakeController(kGameLayer);
  c->SetSlow(0, 0.5f, 10.0f, false);
  c->SetSlow(4, 0.5f, 20.0f, false);
  c->SetSlow(0.5f, 5.0f, false);
  c->SetSlow(0.5f, 15.0f, false);
  // The four timers end after 5, 10, 15 and 20 updates. Each end removes a factor of 0.5, so the
  // rate doubles from 0.0625 every five updates until it is 1 at the 21st.
  const std::vector<std::pair<int, float>> runs = {{5, 0.0625f}, {5, 0.125f}, {5, 0.25f}, {5, 0.5f}, {1, 1.0f}};
  for (const auto& [count, rate] : runs) {
    for (int i = 0; i < count; ++i) {
      Frame({c.get()});
      ASSERT_EQ(c->GetDeltaTimeRate(), rate);
    }
  }
  // A channel set again replaces what it held.
  c->SetSlow(0, 0.5f, 10.0f, false);
  // Were the two settings combined, the rate would be 0.375 and not 0.75.
  c->SetSlow(0, 0.75f, 10.0f, false);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.75f);
  // A duration of zero or less changes nothing, on a channel or the slow list.
  c->SetSlow(0, 0.1f, 0.0f, false);
  // Both calls ask for a rate of 0.1, so a change would show at once; the channel keeps its 0.75
  // and the time it had left.
  c->SetSlow(0.1f, -1.0f, false);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.75f);
}

// Chains of up to three controllers: grandparent (game layer) → parent (UI layer) → child.
struct ChainCase {
  // The setup changes freshly made controllers; child_rate is the result before the master's slow
  // motion.
  std::string name;
  std::function<void(DeltaTimeController& grand, DeltaTimeController& parent, DeltaTimeController& child)> setup;
  float child_rate;
};

// The child's ignore list is the one applied to each link when the child's rate is computed. A
// parent's list serves that parent's own rate and has no say here.
TEST_F(DeltaTimeControllerTest, RatesMultiplyUpTheChainWithOneIgnoreListAllTheWay) {
  const std::vector<ChainCase> cases = {
      {"every rate multiplies in",
       [](auto& g, auto& p, auto& c) {
         g.SetSlow(0, 0.5f, 100.0f, false);
         p.SetSlow(0.5f, 100.0f, false);
         c.SetSlow(1, 0.5f, 100.0f, false);
       },
       0.125f},
      {"a stopped parent freezes the child", [](auto&, auto& p, auto&) { p.Stop(); }, 0.0f},
      {"a stopped grandparent freezes the child", [](auto& g, auto&, auto&) { g.Stop(); }, 0.0f},
      {"the child's list can ignore a stopped parent's layer",
       [](auto&, auto& p, auto& c) {
         // A stopped link counts as rate 0, which would zero the product; ignoring its layer
         // leaves the link out altogether.
         p.Stop();
         c.AddIgnoreLayerTypeId(kUiLayer);
       },
       1.0f},
      {"the child's list applies to the grandparent too",
       [](auto& g, auto& p, auto& c) {
         // The game layer is two links up. Its 0.5 drops out and the parent's 0.25 remains.
         g.SetSlow(0, 0.5f, 100.0f, false);
         p.SetSlow(0, 0.25f, 100.0f, false);
         c.AddIgnoreLayerTypeId(kGameLayer);
       },
       0.25f},
      {"the parent's own list does not count for the child",
       [](auto& g, auto& p, auto&) {
         // The parent ignores the grandparent for itself, but the child does not, so the 0.5 still
         // reaches the child.
         g.SetSlow(0, 0.5f, 100.0f, false);
         p.AddIgnoreLayerTypeId(kGameLayer);
       },
       0.5f},
      {"ignoring its own layer drops the child's rates",
       [](auto&, auto&, auto& c) {
         c.SetSlow(0, 0.5f, 100.0f, false);
         c.AddIgnoreLayerTypeId(kEffectLayer);
       },
       1.0f},
      {"a layer shared by two links is ignored in both",
       [](auto& g, auto& p, auto& c) {
         // Grandparent and parent now share a layer, so one entry removes both factors of 0.5.
         g.SetLayerTypeId(kUiLayer);
         g.SetSlow(0, 0.5f, 100.0f, false);
         p.SetSlow(0, 0.5f, 100.0f, false);
         c.AddIgnoreLayerTypeId(kUiLayer);
       },
       1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto grand = MakeController(kGameLayer);
    auto parent = MakeController(kUiLayer);
    auto child = MakeController(kEffectLayer);
    parent->SetParent(grand);
    child->SetParent(parent);
    c.setup(*grand, *parent, *child);
    // Lasts the one frame that follows. No ignore list removes the master's factor, so the
    // expected rates are halved even where child_rate is 1.
    master->SetSlow(0.5f, 1.0f);
    // Siblings and ancestors may update in any order: the child computes its chain itself.
    Frame({child.get(), parent.get(), grand.get()});
    EXPECT_EQ(child->GetDeltaTimeRate(), c.child_rate * 0.5f);
    EXPECT_EQ(child->GetDeltaTime60(), c.child_rate * 0.5f);
  }
}

// Stopping sets the rate and both steps to 0 and freezes the timers. One of the ten sixtieths is
// used before the stop, and the 50 stopped frames use none.
TEST_F(DeltaTimeControllerTest, AStoppedControllerReportsZeroAndItsTimersWait) {
  auto c = MakeController(kGameLayer);
  c->SetSlow(0, 0.5f, 10.0f, false);
  c->SetSlow(0.5f, 10.0f, false);
  Frame({c.get()});
  c->Stop();
  for (int i = 0; i < 50; ++i) {
    Frame({c.get()});
    ASSERT_EQ(c->GetDeltaTimeRate(), 0.0f);
    ASSERT_EQ(c->GetDeltaTimeSecond(), 0.0f);
    ASSERT_EQ(c->GetDeltaTime60(), 0.0f);
  }
  c->Resume();
  EXPECT_EQ(FramesSlowed(*c), 9);  // the nine sixtieths left before the stop
}

// The layer is listed twice and removed once, so one entry is left and the stopped parent is still
// ignored. After the second removal nothing hides the parent, and its 0 comes through.
TEST_F(DeltaTimeControllerTest, IgnoredLayersKeepDuplicatesAndRemoveTheFirstEqualOne) {
  auto parent = MakeController(kUiLayer);
  auto child = MakeController(kEffectLayer);
  child->SetParent(parent);
  parent->Stop();
  child->AddIgnoreLayerTypeId(kUiLayer);
  child->AddIgnoreLayerTypeId(kUiLayer);
  child->RemoveIgnoreLayerTypeId(kUiLayer);
  child->RemoveIgnoreLayerTypeId(kGameLayer);  // not in the list: nothing
  Frame({child.get()});
  EXPECT_EQ(child->GetDeltaTimeRate(), 1.0f);
  child->RemoveIgnoreLayerTypeId(kUiLayer);
  Frame({child.get()});
  EXPECT_EQ(child->GetDeltaTimeRate(), 0.0f);
}

// The slow list's 0.25 must be the sole factor left. A channel that was kept would make it 0.125,
// and a kept stop or the stopped parent would make it 0.
TEST_F(DeltaTimeControllerTest, InitializeResetsEverythingButTheSlowList) {
  auto parent = MakeController(kUiLayer);
  auto c = MakeController(kGameLayer);
  c->SetParent(parent);
  parent->Stop();
  c->AddIgnoreLayerTypeId(kGameLayer);
  c->SetSlow(2, 0.5f, 100.0f, false);
  c->SetSlow(0.25f, 100.0f, false);
  c->Stop();

  c->InitializeDeltaTimeController(kEffectLayer);
  Frame({c.get()});
  // Active again, no parent (stopped or not), no ignored layer, idle channels, and the slow-down kept.
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.25f);
}

TEST_F(DeltaTimeControllerTest, AFinalizedControllerFollowsItsParentThenTheMasterThenGivesZero) {
  auto parent = MakeController(kUiLayer);
  auto c = MakeController(kGameLayer);
  c->SetParent(parent);
  parent->SetSlow(0, 0.5f, 100.0f, false);
  c->SetSlow(0, 0.25f, 100.0f, false);
  Frame({parent.get(), c.get()});
  ASSERT_EQ(c->GetDeltaTimeRate(), 0.125f);

  // From here on the getters compute their answer when asked, without an update. The controller's
  // own 0.25 is gone, and the parent's 0.5 shows through in the rate and in both steps.
  c->FinalizeDeltaTimeController();
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 0.5f / 60.0f);
  EXPECT_EQ(c->GetDeltaTime60(), 0.5f);

  c->SetParent(nullptr);
  master->SetSlow(0.75f, 100.0f);
  // Only the master is updated. With no parent the rate is the master's 0.75, while the two steps
  // are the master's full ones, not slowed.
  master->SystemUpdate();
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.75f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 1.0f / 60.0f);
  EXPECT_EQ(c->GetDeltaTime60(), 1.0f);

  // With the master gone as well there is nothing left to follow, and the getters give 0 instead
  // of throwing.
  world.DestroyNow(master->EntityRef());
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.0f);
  EXPECT_EQ(c->GetDeltaTimeSecond(), 0.0f);
  EXPECT_EQ(c->GetDeltaTime60(), 0.0f);
}

// The child shares ownership of its parent, so dropping the test's pointer does not end the
// parent's slow-down. The weak pointer watches without holding it.
TEST_F(DeltaTimeControllerTest, AParentItsOwnerLetsGoOfStillGovernsTheChild) {
  auto parent = MakeController(kUiLayer);
  auto child = MakeController(kGameLayer);
  child->SetParent(parent);
  parent->SetSlow(0, 0.5f, 100.0f, false);
  const std::weak_ptr<DeltaTimeController> watched = parent;
  parent.reset();
  ASSERT_FALSE(watched.expired());
  Frame({child.get()});
  EXPECT_EQ(child->GetDeltaTimeRate(), 0.5f);
  child->SetParent(nullptr);  // the last hold: the parent goes
  EXPECT_TRUE(watched.expired());
  Frame({child.get()});
  EXPECT_EQ(child->GetDeltaTimeRate(), 1.0f);
}

// The finalised link stays in the chain but adds no factor of its own: the result is the
// grandparent's 0.5 and not 0.125.
TEST_F(DeltaTimeControllerTest, AFinalizedParentPassesItsOwnParentsRateOn) {
  auto grand = MakeController(kGameLayer);
  auto parent = MakeController(kUiLayer);
  auto child = MakeController(kEffectLayer);
  parent->SetParent(grand);
  child->SetParent(parent);
  grand->SetSlow(0, 0.5f, 100.0f, false);
  parent->SetSlow(0, 0.25f, 100.0f, false);
  parent->FinalizeDeltaTimeController();  // its channels are gone
  Frame({child.get()});
  EXPECT_EQ(child->GetDeltaTimeRate(), 0.5f);
}

// The valid channels are 0 to 9.
TEST_F(DeltaTimeControllerTest, ChannelsOutsideZeroToNineAreIndexErrors) {
  auto c = MakeController(kGameLayer);
  for (const int channel : {-1, 10, 1000}) {
    SCOPED_TRACE(channel);
    EXPECT_THROW(c->SetSlow(channel, 0.5f, 10.0f, false), engine::ArgumentOutOfRangeError);
    // The duration is tested before the channel, so a zero duration returns without an index
    // error.
    EXPECT_NO_THROW(c->SetSlow(channel, 0.5f, 0.0f, false));  // an ignored duration looks no further
  }
  EXPECT_NO_THROW(c->SetSlow(0, 0.5f, 10.0f, false));
  EXPECT_NO_THROW(c->SetSlow(9, 0.5f, 10.0f, false));

  DeltaTimeController uninitialised;
  // Before initialising and after finalising there are no channels, so even channel 0 is out of
  // range.
  EXPECT_THROW(uninitialised.SetSlow(0, 0.5f, 10.0f, false), engine::ArgumentOutOfRangeError);
  c->FinalizeDeltaTimeController();
  EXPECT_THROW(c->SetSlow(0, 0.5f, 10.0f, false), engine::ArgumentOutOfRangeError);
}

// A running controller needs the master's step and throws without one. A stopped one answers 0
// before it would ask the master, so its update goes through.
TEST_F(DeltaTimeControllerTest, ARunningControllerNeedsALiveMaster) {
  auto c = MakeController(kGameLayer);
  world.DestroyNow(master->EntityRef());
  EXPECT_THROW(c->UpdateDeltaTimeController(), engine::NullReferenceError);
  c->Stop();
  EXPECT_NO_THROW(c->UpdateDeltaTimeController());
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.0f);
}

// Rates are computed by walking up the parents, so a loop would never end. SetParent walks that
// way too and refuses the controller itself as well as one below it, directly or two links down,
// before changing anything.
TEST_F(DeltaTimeControllerTest, AParentThatWouldCloseALoopIsRefused) {
  auto a = MakeController(kGameLayer);
  auto b = MakeController(kUiLayer);
  auto c = MakeController(kEffectLayer);
  EXPECT_THROW(a->SetParent(a), engine::ArgumentError);
  b->SetParent(a);
  c->SetParent(b);
  EXPECT_THROW(a->SetParent(c), engine::ArgumentError);
  EXPECT_THROW(a->SetParent(b), engine::ArgumentError);

  // The chain is as it was, and its rates still come out.
  a->SetSlow(0, 0.5f, 100.0f, false);
  Frame({c.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);
  // Finalised controllers keep their parent link, so c still reads the 0.5 of a through b.
  c->FinalizeDeltaTimeController();
  b->FinalizeDeltaTimeController();
  Frame({a.get()});
  EXPECT_EQ(c->GetDeltaTimeRate(), 0.5f);

  // Moving a link elsewhere in the tree is no loop.
  c->SetParent(a);
  // With b moved below c the chain is b, c, a. Once b lets go of its parent, it is the top of
  // nothing and a may go below it, giving c, a, b.
  b->SetParent(c);
  b->SetParent(nullptr);
  a->SetParent(b);
}

}  // namespace
}  // namespace vemlo
