#include "engine/Clone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WorldTestSupport.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A cloneable component that holds references of every kind a template uses, and journals its hooks.
class Holder : public Component {
 public:
  int setting = 0;
  Ref<Entity> target;
  Ref<Component> peer;
  std::vector<Ref<Entity>> slots;
  Journal* journal = nullptr;
  std::string label;
  // Runs inside OnCreated (copied with the component, like a setting).
  std::function<void(Holder&)> on_created;
  int runtime_counter = 0;  // run-time state: not copied

 protected:
  std::shared_ptr<Component> OnClone() const override {
    auto copy = std::make_shared<Holder>();
    copy->setting = setting;
    copy->target = target;
    copy->peer = peer;
    copy->slots = slots;
    copy->journal = journal;
    copy->label = label;
    copy->on_created = on_created;
    return copy;
  }
  void OnRemapReferences(const CloneContext& context) override {
    context.Remap(target);
    context.Remap(peer);
    context.Remap(slots);
  }
  void OnCreated() override {
    Add("Created");
    if (on_created) on_created(*this);
  }
  void OnEnabled() override { Add("Enabled"); }
  void OnFirstFrame() override { Add("FirstFrame"); }
  void OnFrame() override {
    ++runtime_counter;
    Add("Frame");
  }
  void OnDisabled() override { Add("Disabled"); }
  void OnDestroyed() override { Add("Destroyed"); }

 private:
  void Add(const std::string& hook) {
    if (journal) journal->Add(label + "." + hook);
  }
};

// A component whose clone hook forgot that it is a subclass.
class DerivedHolder : public Holder {};

class CloneTest : public WorldTest {
 protected:
  // Template "Box": a Holder on the root pointing at its child "Lid", at the Holder of child "Slot0",
  // at both slots, and at an outside scene entity.
  void SetUp() override {
    outside = world.CreateEntity("Outside");
    box = world.CreateTemplate("Box");
    lid = world.CreateEntity("Lid", box);
    slot0 = world.CreateEntity("Slot0", box);
    slot1 = world.CreateEntity("Slot1", box);
    lid->SetLayer(5);
    lid->SetSelfActive(false);
    slot1->GetTransform().SetLocalPosition({1.0f, 2.0f, 3.0f});
    box_holder = box->Add<Holder>();
    slot_holder = slot0->Add<Holder>();
    box_holder->setting = 7;
    box_holder->target = lid;
    box_holder->peer = slot_holder;
    box_holder->slots = {slot0, slot1, outside};
    box_holder->journal = &journal;
    box_holder->label = "box";
    slot_holder->target = outside;
    slot_holder->journal = &journal;
    slot_holder->label = "slot";
  }

  Ref<Entity> outside, box, lid, slot0, slot1;
  Ref<Holder> box_holder, slot_holder;
};

TEST_F(CloneTest, RemapsReferencesIntoTheCopyAndKeepsOutsideOnes) {
  auto parent = world.CreateEntity("Parent");
  parent->GetTransform().SetLocalPosition({10.0f, 0.0f, 0.0f});
  auto copy_holder = Clone(box_holder, parent);
  ASSERT_TRUE(copy_holder);
  auto copy = copy_holder->EntityRef();

  EXPECT_NE(copy_holder, box_holder);
  EXPECT_EQ(copy->Parent(), parent);
  EXPECT_EQ(copy->Name(), "Box");
  EXPECT_EQ(copy_holder->setting, 7);
  ASSERT_EQ(copy->ChildCount(), 3u);
  auto copy_lid = copy->Child(0);
  auto copy_slot0 = copy->Child(1);
  auto copy_slot1 = copy->Child(2);
  EXPECT_EQ(copy_lid->Name(), "Lid");
  EXPECT_EQ(copy_lid->Layer(), 5);
  EXPECT_FALSE(copy_lid->SelfActive());
  EXPECT_EQ(copy_slot1->GetTransform().Position(), (Vector3{11.0f, 2.0f, 3.0f}));

  EXPECT_EQ(copy_holder->target, copy_lid);
  EXPECT_EQ(copy_holder->peer, copy_slot0->FindComponent<Holder>());
  EXPECT_THAT(copy_holder->slots, ElementsAre(copy_slot0, copy_slot1, outside));
  EXPECT_EQ(copy_slot0->FindComponent<Holder>()->target, outside);

  // The template is untouched, and the copy's lists are its own.
  EXPECT_EQ(box_holder->target, lid);
  EXPECT_THAT(box_holder->slots, ElementsAre(slot0, slot1, outside));
  copy_holder->slots.clear();
  EXPECT_EQ(box_holder->slots.size(), 3u);
}

TEST_F(CloneTest, TemplateIsOutsideTheSceneAndGetsNoCallbacks) {
  EXPECT_TRUE(box->IsTemplate());
  EXPECT_TRUE(lid->IsTemplate());
  EXPECT_FALSE(box_holder->ReceivesCallbacks());
  EXPECT_FALSE(world.Find("Box"));
  EXPECT_FALSE(world.FindInScene<Holder>(true));
  EXPECT_THAT(world.TemplateRoots(), ElementsAre(box));
  // Still readable like any tree.
  EXPECT_EQ(box->Find("Slot0")->FindComponent<Holder>(), slot_holder);
  EXPECT_EQ(box->FindAllInDescendants<Holder>().size(), 2u);

  box->SetSelfActive(false);
  box->SetSelfActive(true);
  for (int i = 0; i < 3; ++i) world.Step(0.02f);
  EXPECT_EQ(box_holder->runtime_counter, 0);
  EXPECT_FALSE(box_holder->StartRoutine([]() -> Routine { co_return; }()));

  world.DestroyNow(slot0);
  world.DestroyNow(box);
  EXPECT_THAT(journal.lines, IsEmpty());
  EXPECT_FALSE(box_holder);
  EXPECT_THAT(world.TemplateRoots(), IsEmpty());
  EXPECT_EQ(log->Count(LogLevel::Error), 1u);  // the refused routine
}

TEST_F(CloneTest, CopyJoinsTheSceneWithItsHooksAfterEveryReferenceIsRemapped) {
  Ref<Entity> seen_target;
  box_holder->on_created = [&](Holder& self) { seen_target = self.target; };
  auto copy_holder = Clone(box_holder);
  auto copy = copy_holder->EntityRef();
  EXPECT_FALSE(copy->IsTemplate());
  EXPECT_EQ(world.Find("Box"), copy);
  EXPECT_EQ(seen_target, copy->Child(0));  // OnCreated already sees the copy's lid
  EXPECT_THAT(journal.lines, ElementsAre("box.Created", "slot.Created", "box.Enabled", "slot.Enabled"));
  journal.Clear();

  world.Step(0.0f);
  EXPECT_THAT(journal.lines, ElementsAre("box.FirstFrame", "slot.FirstFrame", "box.Frame", "slot.Frame"));
  EXPECT_EQ(copy_holder->runtime_counter, 1);
  journal.Clear();

  // A copy of a running component takes its settings, not its run-time state.
  auto second = Clone(copy_holder);
  EXPECT_EQ(second->runtime_counter, 0);
  EXPECT_EQ(second->setting, 7);
}

TEST_F(CloneTest, CloneMadeDuringAFrameStartsInTheNextOne) {
  auto spawner = world.CreateEntity("Spawner")->Add<Probe>(journal, "spawner");
  Ref<Holder> copy;
  spawner->on_frame = [&] {
    if (!copy) copy = Clone(box_holder);
  };
  world.Step(0.0f);
  journal.Clear();
  world.Step(0.0f);
  EXPECT_THAT(journal.lines, ElementsAre("box.FirstFrame", "slot.FirstFrame", "spawner.Frame", "box.Frame", "slot.Frame",
                                         "spawner.LateFrame"));
}

TEST_F(CloneTest, UncloneableComponentFailsBeforeAnythingIsMade) {
  slot1->Add<Probe>(journal, "probe");  // keeps the default clone hook
  const auto roots_before = world.RootEntities().size();
  EXPECT_THROW((void)Clone(box_holder), NotSupportedError);
  EXPECT_EQ(world.RootEntities().size(), roots_before);
  EXPECT_THAT(journal.lines, IsEmpty());
  world.Step(0.0f);
  EXPECT_THAT(journal.lines, IsEmpty());
}

TEST_F(CloneTest, CloneHookThatMakesABaseTypeIsRejected) {
  slot1->Add<DerivedHolder>();
  EXPECT_THROW((void)Clone(box), NotSupportedError);
  EXPECT_EQ(world.RootEntities().size(), 1u);  // only "Outside"
}

TEST_F(CloneTest, CopyUnderATemplateParentStaysInTheTemplate) {
  auto shelf = world.CreateTemplate("Shelf");
  auto copy = Clone(box, shelf);
  EXPECT_TRUE(copy->IsTemplate());
  EXPECT_FALSE(copy->FindComponent<Holder>()->ReceivesCallbacks());
  EXPECT_EQ(copy->FindComponent<Holder>()->target, copy->Child(0));
  world.Step(0.0f);
  EXPECT_THAT(journal.lines, IsEmpty());

  // Cloning the outer template clones the nested copy along with it, now into the scene.
  auto scene_shelf = Clone(shelf);
  EXPECT_FALSE(scene_shelf->Child(0)->IsTemplate());
  EXPECT_THAT(journal.lines, ElementsAre("box.Created", "slot.Created", "box.Enabled", "slot.Enabled"));
}

TEST_F(CloneTest, EntitiesCannotMoveBetweenATemplateAndTheScene) {
  EXPECT_THROW(lid->SetParent(outside), InvalidOperationError);
  EXPECT_THROW(outside->SetParent(box), InvalidOperationError);
  EXPECT_THROW(lid->SetParent(nullptr), InvalidOperationError);
  lid->SetParent(slot0);  // within the template is fine
  EXPECT_EQ(lid->Parent(), slot0);
}

TEST_F(CloneTest, DeadSourcesAndParentsAreReferenceErrors) {
  auto parent = world.CreateEntity("Parent");
  world.DestroyNow(parent);
  EXPECT_THROW((void)Clone(box, parent), DestroyedObjectError);
  EXPECT_THROW((void)Clone(Ref<Entity>()), NullReferenceError);
  world.DestroyNow(box);
  EXPECT_THROW((void)Clone(box_holder), DestroyedObjectError);
}

TEST_F(CloneTest, DestroyedPartsOfTheSourceAreLeftOut) {
  auto copy = Clone(box);
  world.Destroy(slot1);  // deferred: still there until the end of the frame
  world.Step(0.0f);
  auto second = Clone(box);
  EXPECT_EQ(copy->ChildCount(), 3u);
  EXPECT_EQ(second->ChildCount(), 2u);
  // The copy's reference to the destroyed slot stays dead.
  EXPECT_FALSE(second->FindComponent<Holder>()->slots[1]);
}

// A chain far deeper than the machine stack, built at run time, with a component that refers up
// the chain: copied whole, in order, its references pointed into the copy.
TEST_F(CloneTest, AChainDeeperThanTheStackIsCopiedWhole) {
  constexpr int kDepth = 100000;
  const auto top = world.CreateTemplate("Chain");
  Ref<Entity> last = top;
  for (int i = 1; i < kDepth; ++i) {
    last = world.CreateEntity(std::to_string(i), last);
    if (i % 1000 == 0) {
      const auto holder = last->Add<Holder>();
      holder->target = top;
      holder->journal = &journal;
      holder->label = std::to_string(i);
    }
  }
  const auto copy = Clone(top);
  // Every copied component joined the scene, deepest last.
  ASSERT_EQ(journal.lines.size(), 2u * (kDepth / 1000 - 1));
  EXPECT_EQ(journal.lines.front(), "1000.Created");
  EXPECT_EQ(journal.lines.back(), "99000.Enabled");
  journal.Clear();
  int depth = 1;
  for (Ref<Entity> at = copy; at->ChildCount() > 0; at = at->Child(0)) {
    ++depth;
    if (const auto holder = at->Child(0)->FindComponent<Holder>()) {
      ASSERT_EQ(holder->target, copy) << depth;
    }
  }
  EXPECT_EQ(depth, kDepth);
  // A copy that is active in the scene, from an inactive original, joins it inactive.
  top->SetSelfActive(false);
  const auto live = world.CreateEntity("Live");
  const auto inside = Clone(top, live);
  EXPECT_FALSE(inside->ActiveInTree());
  EXPECT_EQ(inside->Child(0)->Name(), "1");
  EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "1000.Enabled"), 0) << "the inactive copy hears nothing";
  inside->SetSelfActive(true);
  EXPECT_EQ(journal.lines.back(), "99000.Enabled");
}

}  // namespace
}  // namespace engine::testing
