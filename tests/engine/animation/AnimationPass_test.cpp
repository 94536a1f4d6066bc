// The animation pass's membership: which controllers one pass advances, and in which order, under
// seeded runs of enable, disable, destroy, reparent and manual-update changes made between frames,
// from the controllers' own activation hooks and from clip events while the pass is under way. The
// pass is checked against a plain model: a list that a controller joins (at its end) when it hears
// OnEnabled and leaves when it hears OnDisabled, copied when the pass starts; the pass then
// advances each copied controller that, when the pass reaches it, is alive, not on manual update and
// active and enabled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/WorldTestSupport.h"
#include "engine/animation/AnimationController.h"
#include "engine/animation/AnimationSystem.h"
#include "engine/animation/ClipEvents.h"

namespace engine::testing {
namespace {

class TickingController;

// The model, and the random changes that the run and the hooks make.
struct PassModel : std::enable_shared_from_this<PassModel> {
  explicit PassModel(World& w, std::uint32_t seed) : world(w), random(seed) {}

  // What the pass checks when it reaches a controller; one whose memory is gone is dead too.
  static bool Advanceable(const std::weak_ptr<TickingController>& c);

  void Join(TickingController* c) {
    if (std::find(members.begin(), members.end(), c) == members.end()) members.push_back(c);
    if (in_pass) ++changes_in_pass;
  }
  void Leave(TickingController* c) {
    std::erase(members, c);
    if (in_pass) ++changes_in_pass;
  }
  void BeginPass();
  void Advanced(TickingController* c);
  void EndPass();
  void Fault(const std::string& what) {
    if (faults.size() < 10) faults.push_back("frame " + std::to_string(frame) + ": " + what);
  }

  // One random change; inside hooks and events only while `depth` allows, so a run always ends.
  void Act();
  void AddController(Entity& under);

  // Nothing here keeps an entity or a controller alive: one destroyed in a clip event handler goes
  // while the pass is still under way, as it would in a game.
  World& world;
  std::mt19937 random;
  std::vector<std::weak_ptr<Entity>> entities;
  std::vector<std::weak_ptr<TickingController>> made;
  std::vector<TickingController*> members;             // each hears the engine, so it is alive
  std::vector<std::weak_ptr<TickingController>> copy;  // the members as the pass started
  std::size_t next = 0;                                // the copy's next controller the pass may reach
  bool in_pass = false;
  bool quiet = false;  // teardown: hooks only keep the model
  int depth = 0;
  int next_id = 0;
  int frame = 0;
  int advances = 0;
  int changes_in_pass = 0;
  int freed_in_pass = 0;  // controllers of the pass's copy whose memory went during the pass
  std::vector<std::string> faults;
};

std::shared_ptr<const ControllerGraph> TickGraph() {
  // One step of a quarter second covers exactly one event: each advance is one Tick.
  static const auto graph = [] {
    auto clip = AnimationClip::Create("Loop", 0.25f, true);
    clip->AddEvent(0.125f, "Tick");
    auto g = std::make_shared<ControllerGraph>();
    g->AddState("Loop", clip);
    return g;
  }();
  return graph;
}

// A controller that tells the model when it joins, leaves and advances, and makes random changes
// from each of those.
class TickingController : public AnimationController, public IClipEventReceiver {
 public:
  TickingController(std::shared_ptr<PassModel> model, int id)
      : AnimationController(TickGraph()), model_(std::move(model)), id_(id) {}

  [[nodiscard]] int Id() const { return id_; }

  bool ReceiveClipEvent(std::string_view handler) override {
    if (handler != "Tick") return false;
    model_->Advanced(this);
    ActFromHook();
    return true;
  }

 protected:
  void OnEnabled() override {
    AnimationController::OnEnabled();
    model_->Join(this);
    ActFromHook();
  }
  void OnDisabled() override {
    AnimationController::OnDisabled();
    model_->Leave(this);
    ActFromHook();
  }

 private:
  void ActFromHook() {
    PassModel& m = *model_;
    if (m.quiet || m.depth >= 2 || m.random() % 3 != 0) return;
    ++m.depth;
    m.Act();
    --m.depth;
  }

  std::shared_ptr<PassModel> model_;
  int id_;
};

int Depth(const Entity& entity) {
  int depth = 0;
  for (const Entity* e = entity.ParentPointer(); e; e = e->ParentPointer()) ++depth;
  return depth;
}

std::string Name(const TickingController* c) { return "controller " + std::to_string(c->Id()); }

bool PassModel::Advanceable(const std::weak_ptr<TickingController>& weak) {
  const auto c = weak.lock();
  return c && !c->IsDestroyed() && !c->ManualUpdate() && c->ReceivesCallbacks();
}

void PassModel::BeginPass() {
  in_pass = true;
  copy.clear();
  for (auto* c : members)
    if (!c->IsDestroyed()) copy.push_back(std::static_pointer_cast<TickingController>(c->shared_from_this()));
  next = 0;
}

void PassModel::Advanced(TickingController* c) {
  ++advances;
  if (!in_pass) return Fault(Name(c) + " advanced outside the pass");
  if (!world.Service<AnimationSystem>().InPass()) return Fault("the pass does not say it is under way");
  while (next < copy.size() && !Advanceable(copy[next])) ++next;
  if (next == copy.size()) return Fault(Name(c) + " advanced, but the model has nothing left to advance");
  const auto expected = copy[next].lock();
  if (expected.get() != c) return Fault(Name(c) + " advanced where the model expects " + Name(expected.get()));
  ++next;
}

void PassModel::EndPass() {
  for (; next < copy.size(); ++next)
    if (Advanceable(copy[next])) Fault(Name(copy[next].lock().get()) + " was not advanced");
  const auto& system = world.Service<AnimationSystem>();
  if (system.InPass()) Fault("the pass says it is still under way");
  for (const auto& weak : made) {
    const auto c = weak.lock();
    if (!c) continue;
    const bool member = std::find(members.begin(), members.end(), c.get()) != members.end();
    if (system.IsMember(*c) != member)
      Fault(Name(c.get()) + (member ? " should be a member" : " should not be a member"));
  }
  for (const auto& c : copy) freed_in_pass += c.expired() ? 1 : 0;
  in_pass = false;
  ++frame;
}

void PassModel::Act() {
  // Held for this change only.
  std::vector<std::shared_ptr<Entity>> live_entities;
  for (const auto& weak : entities)
    if (auto e = weak.lock(); e && !e->IsDestroyed()) live_entities.push_back(std::move(e));
  std::vector<std::shared_ptr<TickingController>> live;
  for (const auto& weak : made)
    if (auto c = weak.lock(); c && !c->IsDestroyed()) live.push_back(std::move(c));
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  if (live_entities.empty()) return;
  // Parents are taken near the root: a deep chain would leave most controllers under something
  // switched off.
  std::vector<Entity*> parents;
  for (const auto& e : live_entities)
    if (Depth(*e) < 2) parents.push_back(e.get());
  Entity& entity = *live_entities[pick(live_entities.size())];
  TickingController* const controller = live.empty() ? nullptr : live[pick(live.size())].get();
  // Switching off is rarer than switching on, so that most controllers are advancing most of the time.
  switch (pick(12)) {
    case 0:
    case 1:
    case 2:
      if (!entity.SelfActive() || pick(4) == 0) entity.SetSelfActive(!entity.SelfActive());
      break;
    case 3:
    case 4:
      if (controller && (!controller->Enabled() || pick(2) == 0)) controller->SetEnabled(!controller->Enabled());
      break;
    case 5:
      if (controller && (controller->ManualUpdate() || pick(3) == 0))
        controller->SetManualUpdate(!controller->ManualUpdate());
      break;
    case 6:
      if (controller && live.size() > 6) {
        if (pick(2) == 0)
          world.DestroyNow(RefTo(controller));
        else
          world.Destroy(RefTo(controller));
      }
      break;
    case 7:
      if (live_entities.size() > 8 && entity.ParentPointer() && entity.ChildCount() == 0)
        world.DestroyNow(RefTo(&entity));
      break;
    case 8: {
      Entity& parent = *parents[pick(parents.size())];
      if (entity.ParentPointer() && !parent.IsDescendantOf(entity)) entity.SetParent(RefTo(&parent), false);
      break;
    }
    case 9:
      // Off and on again at once, as a pool does: a member that does this during the pass keeps
      // its place in that pass.
      if (pick(2) == 0 && entity.SelfActive()) {
        entity.SetSelfActive(false);
        if (!entity.IsDestroyed()) entity.SetSelfActive(true);
      } else if (controller && controller->Enabled()) {
        controller->SetEnabled(false);
        if (!controller->IsDestroyed()) controller->SetEnabled(true);
      }
      break;
    default:
      if (live.size() < 40) AddController(*parents[pick(parents.size())]);
      break;
  }
}

void PassModel::AddController(Entity& under) {
  // One controller per entity: an event reaches every receiver on its entity.
  const auto entity = world.CreateEntity("E" + std::to_string(next_id), RefTo(&under)).Lock();
  entities.push_back(entity);
  if (random() % 4 == 0) entity->SetSelfActive(false);
  const int id = next_id++;
  made.push_back(entity->Add<TickingController>(shared_from_this(), id).LockEvenIfDestroyed());
  // Its hooks may have destroyed it already; the weak handle then tells.
}

class AnimationPassTest : public WorldTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  // The model's pass marks go around the animation pass: one registered before it, one after.
  AnimationPassTest() : model(std::make_shared<PassModel>(world, GetParam())) {
    world.GetTime().SetMaxStep(1.0f);
    world.AddPass(FramePhase::Animation, [m = model.get()] { m->BeginPass(); });
    world.Service<AnimationSystem>();
    world.AddPass(FramePhase::Animation, [m = model.get()] { m->EndPass(); });
    const auto root = world.CreateEntity("Root").Lock();
    model->entities.push_back(root);
    for (int i = 0; i < 12; ++i) model->AddController(*root);
  }
  // The world's teardown disables every controller: the model only listens from then on.
  ~AnimationPassTest() override { model->quiet = true; }

  std::shared_ptr<PassModel> model;
};

TEST_P(AnimationPassTest, SeededChangesAdvanceWhatThePlainListWouldInItsOrder) {
  for (int frame = 0; frame < 400; ++frame) {
    // Some frames see one change, some a long run of them, so that the list between two passes
    // both barely changes and churns.
    const int changes = model->random() % 5 == 0 ? 40 : static_cast<int>(model->random() % 3);
    for (int i = 0; i < changes; ++i) model->Act();
    world.Step(0.25f);
    ASSERT_TRUE(model->faults.empty()) << model->faults.front();
  }
  EXPECT_GT(model->advances, 2000) << "the run must keep controllers advancing";
  EXPECT_GT(model->changes_in_pass, 100) << "the run must change the list while the pass is under way";
  EXPECT_GT(model->freed_in_pass, 10) << "the run must free controllers while the pass may still reach them";
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnimationPassTest, ::testing::Values(20260101u, 7u, 99991u));

}  // namespace
}  // namespace engine::testing
