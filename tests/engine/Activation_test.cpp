// The activation walk: which components hear OnEnabled / OnDisabled, in which order, and the cached
// hierarchy activity, under every way a tree changes. A seeded run of random changes is checked
// against a plain model of the rules; hooks that change the tree while a walk is under way are
// pinned by journal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "engine/Clone.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

// Journals its activation hooks as "<name>.<hook>"; optional actions run inside them. Cloneable: a
// copy journals under a new name, "<name>'".
class Tracer : public Component {
 public:
  Tracer(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}

  std::function<void()> on_enabled;
  std::function<void()> on_disabled;
  [[nodiscard]] const std::string& Name() const { return name_; }

 protected:
  void OnCreated() override { journal_.Add(name_ + ".Created"); }
  void OnEnabled() override {
    journal_.Add(name_ + ".Enabled");
    if (on_enabled) on_enabled();
  }
  void OnDisabled() override {
    journal_.Add(name_ + ".Disabled");
    if (on_disabled) on_disabled();
  }
  void OnFirstFrame() override { journal_.Add(name_ + ".FirstFrame"); }
  void OnDestroyed() override { journal_.Add(name_ + ".Destroyed"); }
  std::shared_ptr<Component> OnClone() const override { return std::make_shared<Tracer>(journal_, name_ + "'"); }

 private:
  Journal& journal_;
  std::string name_;
};

// --- a seeded run against the model

// The rules, stated plainly: a component hears the engine while it is enabled, alive and its entity
// and every ancestor are active; every change is reported in tree order (an entity's components,
// then its children, depth first).
class ActivationModel {
 public:
  explicit ActivationModel(World& world) : world_(world) {}

  // Every live tracer in tree order, with whether it should hear the engine now.
  [[nodiscard]] std::vector<std::pair<Tracer*, bool>> Snapshot() const {
    std::vector<std::pair<Tracer*, bool>> out;
    for (const auto& root : world_.RootEntities()) Visit(*root.Get(), true, out);
    return out;
  }

  // The journal lines a change from `before` to `after` must produce, when no hook interferes.
  static std::vector<std::string> Changes(const std::vector<std::pair<Tracer*, bool>>& before,
                                          const std::vector<std::pair<Tracer*, bool>>& after) {
    std::map<Tracer*, bool> was;
    for (const auto& [tracer, hears] : before) was[tracer] = hears;
    std::vector<std::string> lines;
    for (const auto& [tracer, hears] : after) {
      const auto it = was.find(tracer);
      const bool had = it != was.end() && it->second;
      if (hears != had) lines.push_back(tracer->Name() + (hears ? ".Enabled" : ".Disabled"));
    }
    return lines;
  }

 private:
  static void Visit(const Entity& entity, bool ancestors_active, std::vector<std::pair<Tracer*, bool>>& out) {
    const bool active = ancestors_active && entity.SelfActive();
    EXPECT_EQ(entity.ActiveInTree(), active) << entity.Path();
    for (const auto& component : entity.Components())
      if (auto* tracer = dynamic_cast<Tracer*>(component.get()); tracer && !tracer->IsDestroyed())
        out.emplace_back(tracer, active && tracer->Enabled());
    for (std::size_t i = 0; i < entity.ChildCount(); ++i) Visit(*entity.Child(i).Get(), active, out);
  }

  World& world_;
};

class ActivationWalkTest : public WorldTest {
 protected:
  // Every live entity of the scene.
  std::vector<Ref<Entity>> Entities() const {
    std::vector<Ref<Entity>> out;
    const auto visit = [&](auto& self, const Ref<Entity>& e) -> void {
      out.push_back(e);
      for (const auto& child : e->Children()) self(self, child);
    };
    for (const auto& root : world.RootEntities()) visit(visit, root);
    return out;
  }
  std::vector<Ref<Tracer>> Tracers() const {
    std::vector<Ref<Tracer>> out;
    for (const auto& e : Entities())
      for (auto& t : e->FindComponents<Tracer>()) out.push_back(std::move(t));
    return out;
  }
  Ref<Tracer> AddTracer(const Ref<Entity>& entity) {
    return entity->Add<Tracer>(journal, "T" + std::to_string(next_tracer_++));
  }

  int next_tracer_ = 0;
};

TEST_F(ActivationWalkTest, SeededChangesMatchTheModelInOrderAndInCachedActivity) {
  std::mt19937 random(20261218);  // the engine's output is fixed by the seed: every run is the same run
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const ActivationModel model(world);

  // A start with depth: roots, inactive inner entities, disabled components.
  for (int r = 0; r < 3; ++r) {
    auto root = world.CreateEntity("R" + std::to_string(r));
    AddTracer(root);
    for (int c = 0; c < 3; ++c) {
      auto child = world.CreateEntity("C" + std::to_string(c), root);
      AddTracer(child);
      if (c == 1) child->SetSelfActive(false);
      auto leaf = world.CreateEntity("L", child);
      AddTracer(leaf)->SetEnabled(c != 2);
      AddTracer(leaf);
    }
  }

  int steps_with_callbacks = 0;
  for (int step = 0; step < 3000; ++step) {
    const auto entities = Entities();
    const auto tracers = Tracers();
    const auto before = model.Snapshot();
    journal.Clear();
    std::vector<std::string> expected;
    const auto& entity = entities[pick(entities.size())];
    std::string what;
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
        what = "SetSelfActive";
        entity->SetSelfActive(!entity->SelfActive());
        break;
      case 3:
      case 4:
        if (tracers.empty()) continue;
        what = "SetEnabled";
        {
          const auto& tracer = tracers[pick(tracers.size())];
          tracer->SetEnabled(!tracer->Enabled());
        }
        break;
      case 5:
      case 6: {
        what = "SetParent";
        const auto& parent = entities[pick(entities.size())];
        if (parent->IsDescendantOf(*entity.Get())) {
          entity->SetParent(nullptr, pick(2) == 0);
        } else {
          entity->SetParent(parent, pick(2) == 0);
        }
        break;
      }
      case 7: {
        what = "CreateAndAdd";
        auto made = world.CreateEntity("N", entity);
        if (pick(3) == 0) made->SetSelfActive(false);
        const auto tracer = AddTracer(made);
        expected.push_back(tracer->Name() + ".Created");
        break;
      }
      case 8: {
        if (entities.size() < 8 || (!entity->ParentPointer() && world.RootEntities().size() == 1)) continue;
        what = "DestroyNow";
        std::vector<std::string> disabled;
        std::vector<std::string> destroyed;
        for (const auto& [tracer, hears] : before)
          if (tracer->GetEntity().IsDescendantOf(*entity.Get())) {
            if (hears) disabled.push_back(tracer->Name() + ".Disabled");
            destroyed.push_back(tracer->Name() + ".Destroyed");
          }
        world.DestroyNow(entity);
        expected = disabled;
        expected.insert(expected.end(), destroyed.begin(), destroyed.end());
        ASSERT_EQ(journal.lines, expected) << "step " << step << ": " << what;
        (void)model.Snapshot();  // checks the cached activity of what is left
        continue;
      }
      case 9: {
        if (entities.size() > 40) continue;
        what = "Clone";
        const auto& parent = entities[pick(entities.size())];
        const auto copy = Clone(entity, parent);
        std::vector<std::string> created;
        const auto visit = [&](auto& self, const Ref<Entity>& e) -> void {
          for (const auto& t : e->FindComponents<Tracer>()) created.push_back(t->Name() + ".Created");
          for (const auto& child : e->Children()) self(self, child);
        };
        visit(visit, copy);
        expected = created;
        break;
      }
    }
    const auto after = model.Snapshot();
    const auto changes = ActivationModel::Changes(before, after);
    expected.insert(expected.end(), changes.begin(), changes.end());
    ASSERT_EQ(journal.lines, expected) << "step " << step << ": " << what << " on " << entity->Path();
    if (!changes.empty()) ++steps_with_callbacks;
  }
  EXPECT_GT(steps_with_callbacks, 300) << "the run must exercise the walk, not only quiet changes";
}

// Hooks that change the tree have no plain order to check, but they must still leave every
// component as the rules say: once the outermost change returns, each tracer has heard Enabled
// exactly when the model says it hears the engine, never twice in a row, and Disabled before it
// was destroyed. Entities hold several tracers, and hooks move their own entity away, to the front
// of its siblings, or destroy a tracer of their own entity: the walk must still reach the entity or
// component that moves into the place it has passed.
TEST_F(ActivationWalkTest, SeededHooksThatChangeTheTreeLeaveEveryComponentAsTheRulesSay) {
  std::mt19937 random(5151);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const ActivationModel model(world);
  int depth = 0;
  int hook_changes = 0;

  std::function<void(const Ref<Entity>&)> add_tracer;
  const auto change = [&](const Ref<Entity>& entity) {
    const auto entities = Entities();
    const auto tracers = Tracers();
    const auto& other = entities[pick(entities.size())];
    switch (pick(9)) {
      case 0:
        entity->SetSelfActive(!entity->SelfActive());
        break;
      case 1:
        other->SetSelfActive(!other->SelfActive());
        break;
      case 2:
        if (entity->ParentPointer()) entity->ParentPointer()->SetSelfActive(!entity->ParentPointer()->SelfActive());
        break;
      case 3:
        if (!tracers.empty()) {
          const auto& tracer = tracers[pick(tracers.size())];
          tracer->SetEnabled(!tracer->Enabled());
        }
        break;
      case 4:
        if (entity->ParentPointer() && !other->IsDescendantOf(*entity.Get())) entity->SetParent(other, pick(2) == 0);
        break;
      case 5:
        entity->MoveToIndex(0);
        break;
      case 6:
        if (tracers.size() > 20) {
          const auto own = entity->FindComponents<Tracer>();
          if (!own.empty()) world.DestroyNow(own[pick(own.size())]);
        }
        break;
      default:
        if (tracers.size() < 60) add_tracer(pick(2) == 0 ? entity : other);
        break;
    }
  };
  add_tracer = [&](const Ref<Entity>& entity) {
    const auto tracer = AddTracer(entity);
    const auto meddle = [&, entity] {
      if (depth >= 3 || pick(2) != 0 || !entity) return;
      ++depth;
      ++hook_changes;
      change(entity);
      --depth;
    };
    tracer->on_enabled = meddle;
    tracer->on_disabled = meddle;
  };
  // The hooks reach into this test's locals: they go before the world's teardown disables the rest.
  const struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } unhook{[this] {
    for (const auto& tracer : Tracers()) tracer->on_enabled = tracer->on_disabled = nullptr;
  }};

  for (int r = 0; r < 2; ++r) {
    const auto root = world.CreateEntity("R" + std::to_string(r));
    for (int c = 0; c < 3; ++c) {
      const auto child = world.CreateEntity("C" + std::to_string(c), root);
      for (int t = 0; t < 3; ++t) add_tracer(child);
    }
  }

  std::map<std::string, bool> hearing;  // from the journal, which holds the set-up's hooks at first
  for (int step = 0; step < 1500; ++step) {
    const auto entities = Entities();
    const auto& entity = entities[pick(entities.size())];
    if (pick(8) == 0 && entities.size() > 10 && entity->ParentPointer()) {
      world.DestroyNow(entity);
    } else {
      change(entity);
    }
    for (const auto& line : journal.lines) {
      const auto dot = line.rfind('.');
      const std::string name = line.substr(0, dot);
      const std::string hook = line.substr(dot + 1);
      if (hook == "Enabled") {
        ASSERT_FALSE(hearing[name]) << "step " << step << ": " << name << " heard Enabled twice";
        hearing[name] = true;
      } else if (hook == "Disabled") {
        ASSERT_TRUE(hearing[name]) << "step " << step << ": " << name << " heard Disabled twice";
        hearing[name] = false;
      } else if (hook == "Destroyed") {
        ASSERT_FALSE(hearing[name]) << "step " << step << ": " << name << " was destroyed while it heard the engine";
      }
    }
    journal.Clear();
    for (const auto& [tracer, hears] : model.Snapshot())
      ASSERT_EQ(hearing[tracer->Name()], hears) << "step " << step << ": " << tracer->Name();
  }
  EXPECT_GT(hook_changes, 500) << "the run must change the tree from inside hooks";
}

// --- hooks that change the tree while a walk is under way

class ActivationReentryTest : public WorldTest {
 protected:
  // R (inactive) ─ A ─ A1
  //              ├ B
  //              ├ C (inactive) ─ C1
  //              └ D
  // each with one tracer named after it; Other is an active root with a tracer.
  ActivationReentryTest() {
    r = world.CreateEntity("R");
    r->SetSelfActive(false);
    a = world.CreateEntity("A", r);
    a1 = world.CreateEntity("A1", a);
    b = world.CreateEntity("B", r);
    c = world.CreateEntity("C", r);
    c->SetSelfActive(false);
    c1 = world.CreateEntity("C1", c);
    d = world.CreateEntity("D", r);
    other = world.CreateEntity("Other");
    for (const auto& e : {r, a, a1, b, c, c1, d, other}) tracers[e->Name()] = e->Add<Tracer>(journal, e->Name());
    journal.Clear();
  }

  Ref<Entity> r, a, a1, b, c, c1, d, other;
  std::map<std::string, Ref<Tracer>> tracers;
};

TEST_F(ActivationReentryTest, AnEnableHookThatSwitchesPartsOfTheTreeStillReachesEachOnce) {
  // A's hook turns B off before the walk reaches it, turns the inactive C on, and moves D out to the
  // scene root while D's tracer is still waiting for the walk.
  tracers["A"]->on_enabled = [&] {
    b->SetSelfActive(false);
    c->SetSelfActive(true);
    d->SetParent(nullptr);
  };
  r->SetSelfActive(true);
  EXPECT_THAT(journal.lines,
              ElementsAre("R.Enabled", "A.Enabled", "C.Enabled", "C1.Enabled", "D.Enabled", "A1.Enabled"));
  journal.Clear();
  r->SetSelfActive(false);
  EXPECT_THAT(journal.lines, ElementsAre("R.Disabled", "A.Disabled", "A1.Disabled", "C.Disabled", "C1.Disabled"));
  for (const auto& [name, tracer] : tracers)
    EXPECT_EQ(tracer->GetEntity().ActiveInTree(), name == "D" || name == "Other") << name;
}

TEST_F(ActivationReentryTest, ADisableHookThatTurnsTheTreeBackOnOrMovesPartsAway) {
  r->SetSelfActive(true);
  journal.Clear();
  // While R goes off: A's hook moves B under the active root and turns R back on; C1's tracer
  // disables itself on the way.
  tracers["A"]->on_disabled = [&] {
    tracers["A"]->on_disabled = nullptr;
    b->SetParent(other);
    r->SetSelfActive(true);
  };
  r->SetSelfActive(false);
  EXPECT_THAT(journal.lines, ElementsAre("R.Disabled", "A.Disabled", "R.Enabled", "A.Enabled"));
  journal.Clear();
  c->SetSelfActive(true);
  tracers["C1"]->on_enabled = [&] { tracers["C1"]->SetEnabled(false); };
  c->SetSelfActive(false);
  c->SetSelfActive(true);
  EXPECT_THAT(journal.lines, ElementsAre("C.Enabled", "C1.Enabled", "C.Disabled", "C1.Disabled", "C.Enabled",
                                         "C1.Enabled", "C1.Disabled"));
}

TEST_F(ActivationReentryTest, HooksThatAddAndDestroyDuringTheWalk) {
  // A's hook adds a child under A with a tracer (reached by the same walk) and destroys C1; B's hook
  // destroys D before the walk gets there.
  tracers["A"]->on_enabled = [&] {
    const auto late = world.CreateEntity("Late", a);
    tracers["Late"] = late->Add<Tracer>(journal, "Late");
    c->SetSelfActive(true);
    world.DestroyNow(c1);
  };
  tracers["B"]->on_enabled = [&] { world.DestroyNow(d); };
  r->SetSelfActive(true);
  // Late is enabled as it is added (A is active by then); D, still waiting for the walk, only dies.
  EXPECT_THAT(journal.lines,
              ElementsAre("R.Enabled", "A.Enabled", "Late.Created", "Late.Enabled", "C.Enabled", "C1.Enabled",
                          "C1.Disabled", "C1.Destroyed", "A1.Enabled", "B.Enabled", "D.Destroyed"));
  journal.Clear();
  r->SetSelfActive(false);
  EXPECT_THAT(journal.lines,
              ElementsAre("R.Disabled", "A.Disabled", "A1.Disabled", "Late.Disabled", "B.Disabled", "C.Disabled"));
}

TEST_F(ActivationWalkTest, AHookThatTakesOutOrMovesWhatTheWalkPassedDoesNotMakeItStepOverTheNext) {
  // Each hook shifts a list the walk is going through, under the place the walk has reached: the
  // entity or component that moves into that place is still reached, in tree order. The tree:
  //   R ─ A ─ A1
  //     ├ B (tracers B, B2, B3)
  //     └ D
  //   Other
  struct Tree {
    Ref<Entity> r, a, b, other;
    std::map<std::string, Ref<Tracer>> tracers;
  };
  struct Case {
    const char* name;
    bool start_active;
    std::function<void(World&, Tree&)> arrange;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"an enable hook moves its own entity to another parent", false,
       [](World&, Tree& t) { t.tracers["A"]->on_enabled = [&t] { t.a->SetParent(t.other); }; },
       {"R.Enabled", "A.Enabled", "A1.Enabled", "B.Enabled", "B2.Enabled", "B3.Enabled", "D.Enabled"}},
      {"an enable hook destroys its own component", false,
       [](World& w, Tree& t) { t.tracers["B"]->on_enabled = [&w, &t] { w.DestroyNow(t.tracers["B"]); }; },
       {"R.Enabled", "A.Enabled", "A1.Enabled", "B.Enabled", "B.Disabled", "B.Destroyed", "B2.Enabled", "B3.Enabled",
        "D.Enabled"}},
      {"a disable hook moves a later sibling to the front", true,
       [](World&, Tree& t) { t.tracers["A"]->on_disabled = [&t] { t.b->MoveToIndex(0); }; },
       {"R.Disabled", "A.Disabled", "A1.Disabled", "B.Disabled", "B2.Disabled", "B3.Disabled", "D.Disabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& root : world.RootEntities()) world.DestroyNow(root);
    Tree t;
    t.r = world.CreateEntity("R");
    t.r->SetSelfActive(c.start_active);
    t.a = world.CreateEntity("A", t.r);
    const auto a1 = world.CreateEntity("A1", t.a);
    t.b = world.CreateEntity("B", t.r);
    const auto d = world.CreateEntity("D", t.r);
    t.other = world.CreateEntity("Other");
    for (const auto& [name, entity] : std::vector<std::pair<std::string, Ref<Entity>>>{
             {"R", t.r}, {"A", t.a}, {"A1", a1}, {"B", t.b}, {"B2", t.b}, {"B3", t.b}, {"D", d}})
      t.tracers[name] = entity->Add<Tracer>(journal, name);
    c.arrange(world, t);
    journal.Clear();
    t.r->SetSelfActive(!c.start_active);
    EXPECT_EQ(journal.lines, c.expected);
    for (auto& [name, tracer] : t.tracers)
      if (tracer) tracer->on_enabled = tracer->on_disabled = nullptr;
  }
}

TEST_F(ActivationReentryTest, AComponentTurnedOnUnderAnInactiveParentWaitsForTheParent) {
  // C is inactive: enabling the tracer of its child says nothing until C comes on, and nothing
  // again when R goes off and on while C stays off.
  tracers["C1"]->SetEnabled(false);
  tracers["C1"]->SetEnabled(true);
  r->SetSelfActive(true);
  r->SetSelfActive(false);
  EXPECT_THAT(journal.lines, ElementsAre("R.Enabled", "A.Enabled", "A1.Enabled", "B.Enabled", "D.Enabled", "R.Disabled",
                                         "A.Disabled", "A1.Disabled", "B.Disabled", "D.Disabled"));
  journal.Clear();
  c->SetSelfActive(true);
  r->SetSelfActive(true);
  c->SetParent(other, false);
  EXPECT_THAT(journal.lines,
              ElementsAre("R.Enabled", "A.Enabled", "A1.Enabled", "B.Enabled", "C.Enabled", "C1.Enabled", "D.Enabled"));
  journal.Clear();
  other->SetSelfActive(false);
  EXPECT_THAT(journal.lines, ElementsAre("Other.Disabled", "C.Disabled", "C1.Disabled"));
}

TEST_F(ActivationReentryTest, FirstFramesFollowActivationAcrossAPooledRoundTrip) {
  // A tree switched on, off and on again before its first frame starts once, in creation order, and
  // never again across later round trips.
  r->SetSelfActive(true);
  r->SetSelfActive(false);
  r->SetSelfActive(true);
  journal.Clear();
  world.Step(0.0f);
  world.Step(0.0f);
  r->SetSelfActive(false);
  world.Step(0.0f);
  r->SetSelfActive(true);
  world.Step(0.0f);
  EXPECT_THAT(journal.lines,
              ElementsAre("R.FirstFrame", "A.FirstFrame", "A1.FirstFrame", "B.FirstFrame", "D.FirstFrame",
                          "Other.FirstFrame", "R.Disabled", "A.Disabled", "A1.Disabled", "B.Disabled", "D.Disabled",
                          "R.Enabled", "A.Enabled", "A1.Enabled", "B.Enabled", "D.Enabled"));
}

// --- hooks declared in every way a component type can declare them

// Public hooks, hooks from a base in between, only one of the two, and none at all: a walk calls
// what each type has, for components added and for their copies alike.
class PublicHooks : public Component {
 public:
  explicit PublicHooks(Journal* journal = nullptr) : journal_(journal) {}
  void OnEnabled() override { journal_->Add("Public.Enabled"); }
  void OnDisabled() override { journal_->Add("Public.Disabled"); }
  std::shared_ptr<Component> OnClone() const override { return std::make_shared<PublicHooks>(journal_); }

 protected:
  Journal* journal_;
};

class InheritedHooks : public PublicHooks {
 public:
  using PublicHooks::PublicHooks;
  std::shared_ptr<Component> OnClone() const override { return std::make_shared<InheritedHooks>(journal_); }
};

class DisableOnly : public Component {
 public:
  explicit DisableOnly(Journal* journal) : journal_(journal) {}

 protected:
  void OnDisabled() override { journal_->Add("DisableOnly.Disabled"); }
  std::shared_ptr<Component> OnClone() const override { return std::make_shared<DisableOnly>(journal_); }

 private:
  Journal* journal_;
};

class NoHooks : public Component {
 protected:
  std::shared_ptr<Component> OnClone() const override { return std::make_shared<NoHooks>(); }
};

TEST_F(ActivationWalkTest, EveryWayOfDeclaringHooksIsHeardByAddedComponentsAndTheirCopies) {
  const auto source = world.CreateEntity("Source");
  source->Add<NoHooks>();
  source->Add<PublicHooks>(&journal);
  source->Add<NoHooks>();
  source->Add<InheritedHooks>(&journal);
  source->Add<DisableOnly>(&journal);
  const auto copy = Clone(source);
  const std::vector<std::string> round_trip = {"Public.Disabled", "Public.Disabled", "DisableOnly.Disabled",
                                               "Public.Enabled", "Public.Enabled"};
  for (const auto& entity : {source, copy}) {
    for (int round = 0; round < 3; ++round) {  // a copy finds out about its type on its first disable
      journal.Clear();
      entity->SetSelfActive(false);
      entity->SetSelfActive(true);
      EXPECT_EQ(journal.lines, round_trip) << entity->Name() << ", round " << round;
    }
    journal.Clear();
    for (const auto& component : entity->Components()) component->SetEnabled(false);
    EXPECT_THAT(journal.lines, ElementsAre("Public.Disabled", "Public.Disabled", "DisableOnly.Disabled"));
  }
}

}  // namespace
}  // namespace engine::testing
