// `vemlo-demo effects [--snapshot DIR --every K]`: a figure walks across the screen on its motion
// controller; a looping aura follows its "Hand" joint for 2 s and ends in a puff (CONTINUOUS, then
// played again from its pool), and sparks are left behind at its "Foot" every 0.5 s (INSTANT). The
// effect setups are data assets (app/demo/content/effects) that name templates made here. The
// journal tells each play as new or reused, each phase change and the pool sizes; --snapshot writes
// PNG pictures of every K-th frame and the last, with the particles drawn, and the journal tells
// where the hand joint is in each picture.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"
#include "cli/CommandLine.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "engine/assets/DataAssets.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/particles/ParticleSystem.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/effects/VfxSetup.h"
#include "presentation/effects/VfxSubObject.h"
#include "presentation/effects/VfxSystem.h"
#include "presentation/motion/MotionController.h"
#include "showcase/record/FrameCanvas.h"

#ifndef VEMLO_DEMO_CONTENT
#define VEMLO_DEMO_CONTENT "app/demo/content"
#endif

namespace vemlo::demo {
namespace {

using engine::Color;
using engine::Vector3;

constexpr int kFrames = 360;  // 6 s
constexpr float kFrameStep = 1.0f / 60.0f;
// With the 16-unit picture, x from 1 to 15 keeps the figure one unit inside each edge, 40 to 600
// pixels; a longer walk would carry it out of view.
constexpr float kWalkFrom = 1.0f;
constexpr float kWalkTo = 15.0f;
constexpr int kSparkEvery = 30;  // frames: 0.5 s
// The picture: 16 × 9 world units at 40 pixels each; like the canvas, y runs up from the lower left.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 360;
constexpr float kPixelsPerUnit = 40.0f;

// The journal's line prefix: frame 7 gives "f0007  ". The buffer holds the widest int, and
// snprintf would cut rather than overrun.
std::string Frame(int frame) {
  char head[16];
  std::snprintf(head, sizeof head, "f%04d  ", frame);
  return head;
}

std::string Number(float value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
  return text;
}

// --- the templates the setups name

engine::Ref<engine::Entity> ParticleTemplate(engine::World& world, const std::string& name, const std::string& part,
                                             const engine::ParticleSettings& settings, const Color& color, int sorting) {
  // The template is a bare root with the particle system on a named child.
  const auto root = world.CreateTemplate(name);
  const auto child = world.CreateEntity(part, root);
  child->Add<engine::ParticleSystem>(settings);
  // DrawParticles sorts by this layer, so the aura and its puff (2) are painted over the sparks
  // (1).
  child->Add<engine::ParticleRenderer>(color, 1.0f)->SetSortingLayerId(sorting);
  return root;
}

void BuildTemplates(engine::World& world) {
  engine::ParticleSettings glow;
  glow.duration = 1.0f;
  glow.loop = true;
  glow.rate = 40.0f;
  glow.start_lifetime = 0.4f;
  glow.start_speed = 0.5f;
  glow.start_size = 0.3f;
  glow.shape = engine::EmitterShape::Sphere;
  glow.radius = 0.15f;
  glow.seed = 11;
  // This name, like "AuraPuff" and "SparksFx" below, is what the setup assets refer to; a renamed
  // template needs the same change in them.
  ParticleTemplate(world, "AuraFx", "Glow", glow, {0.3f, 0.9f, 1.0f, 0.85f}, 2);

  engine::ParticleSettings puff;
  puff.duration = 0.5f;
  puff.loop = false;
  // With no steady rate, the particles come from the burst at time 0 alone. The sparks below are
  // set up the same way.
  puff.rate = 0.0f;
  puff.bursts = {{0.0f, 24}};
  puff.start_lifetime = 0.5f;
  puff.start_speed = 1.5f;
  puff.start_size = 0.2f;
  puff.seed = 12;
  ParticleTemplate(world, "AuraPuff", "Puff", puff, {1.0f, 1.0f, 0.75f, 0.9f}, 2);

  engine::ParticleSettings sparks;
  sparks.duration = 0.6f;
  sparks.loop = false;
  sparks.rate = 0.0f;
  sparks.bursts = {{0.0f, 12}};
  sparks.start_lifetime = 0.6f;
  sparks.start_speed = 2.5f;
  sparks.start_size = 0.12f;
  sparks.shape = engine::EmitterShape::Cone;
  sparks.cone_angle = 35.0f;
  sparks.radius = 0.1f;
  sparks.gravity = {0.0f, -6.0f, 0.0f};
  sparks.seed = 13;
  ParticleTemplate(world, "SparksFx", "Spark", sparks, {1.0f, 0.6f, 0.1f, 1.0f}, 1);
}

// --- the figure

struct Figure {
  engine::Ref<engine::Entity> root, body, hand;
  engine::Ref<MotionController> motion;
};

// Builds Figure with the children Body and Foot, and Hand under Body. The names are a contract:
// WalkClip addresses "Body" and "Body/Hand" by path, and the effects look for the joints "Hand"
// and "Foot". Foot gets no offset, so it stays at the root's position.
Figure BuildFigure(engine::World& world) {
  Figure figure;
  figure.root = world.CreateEntity("Figure");
  // Height 1 is the top of the ground strip that Snapshot paints; OnFrame keeps the same height
  // while it moves x.
  figure.root->GetTransform().SetPosition({kWalkFrom, 1.0f, 0.0f});
  figure.body = world.CreateEntity("Body", figure.root);
  figure.body->GetTransform().SetLocalPosition({0.0f, 1.0f, 0.0f});
  figure.hand = world.CreateEntity("Hand", figure.body);
  world.CreateEntity("Foot", figure.root);
  figure.root->Add<engine::AnimationController>();
  figure.motion = figure.root->Add<MotionController>();
  return figure;
}

// A step a second: the body bobs twice, the hand swings forward and back.
std::shared_ptr<engine::AnimationClip> WalkClip() {
  // The curves move only the body and the hand, leaving the root to the director, which places it
  // each frame. Both curves end on the value they start with, so the looping clip has no jump at
  // its seam.
  auto walk = engine::AnimationClip::Create("Walk", 1.0f, true);
  walk->AddCurve("Body", engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {0, 1.0f, 0}}, {0.25f, {0, 1.12f, 0}}, {0.5f, {0, 1.0f, 0}},
                                       {0.75f, {0, 1.12f, 0}}, {1.0f, {0, 1.0f, 0}}});
  walk->AddCurve("Body/Hand", engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {0.6f, 0.1f, 0}}, {0.5f, {-0.6f, 0.1f, 0}}, {1.0f, {0.6f, 0.1f, 0}}});
  return walk;
}

// --- the director: the owner of the scene, created first so its updates come first

class EffectsDirector : public engine::Component {
 public:
  EffectsDirector(Figure figure, std::shared_ptr<const VfxSetup> aura, std::shared_ptr<const VfxSetup> sparks)
      : figure_(std::move(figure)), aura_(std::move(aura)), sparks_(std::move(sparks)) {}

  // RunEffects fills in both references after adding the component and before the first step;
  // OnFrame and the pool queries use them unchecked.
  engine::Ref<MasterDeltaTimeSystem> master;
  engine::Ref<VfxSystem> effects;
  int frame = 0;
  int plays = 0;
  int reused = 0;

 protected:
  // The order matters: the clock steps before the motion that reads it, and the figure is moved
  // before anything is played, so a new effect starts from this frame's root position. Effects are
  // updated last, including those played in this same frame.
  void OnFrame() override {
    ++frame;
    master->SystemUpdate();
    figure_.motion->UpdateMotionController();
    const float walked = static_cast<float>(frame) / static_cast<float>(kFrames);
    // Computed from the frame number and not added up, so rounding can't accumulate: frame 180
    // gives x = 8 and frame 360 gives exactly 15.
    figure_.root->GetTransform().SetPosition({kWalkFrom + (kWalkTo - kWalkFrom) * walked, 1.0f, 0.0f});
    // Stays false when the play fails, so the next frame tries again.
    if (!aura_playing_) aura_playing_ = Play(*aura_);
    // Matches frames 1, 31, 61 and so on to 331, twelve plays in a run. The interval must be at
    // least 2, since a remainder by 1 is never 1.
    if (frame % kSparkEvery == 1) Play(*sparks_);
    for (const auto& played : played_)
      if (played.vfx) played.vfx->VfxUpdate();
  }

  // Follows each played effect until it goes inactive and journals what changed since the last
  // frame.
  void OnLateFrame() override {
    for (auto& played : played_) {
      if (!played.vfx) continue;
      played.vfx->VfxLateUpdate();
      const auto phase = played.vfx->GetPhase();
      // Tested before the phase, so an effect that has finished is reported once as returned and
      // not also as a phase change.
      if (!played.vfx->IsActive()) {
        Say(played.name + " back to its pool (pool " + std::to_string(PoolSize(played.setup)) + ")");
        // Lets the next OnFrame play the aura again. Sparks don't touch the flag, as they are
        // played by the frame count.
        if (played.setup == aura_.get()) aura_playing_ = false;
        played.vfx = nullptr;
      } else if (phase != played.phase) {
        Say(played.name + (phase == VfxObject::E_PHASE::STOPED ? " stopped: its end effect plays" : " playing"));
      }
      played.phase = phase;
    }
    // Finished entries are only emptied in the loop and removed here, because erasing inside it
    // would invalidate the iteration.
    std::erase_if(played_, [](const Played& p) { return !p.vfx; });
  }

 private:
  struct Played {
    engine::Ref<VfxObject> vfx;
    // Borrowed from aura_ or sparks_, which the director holds for its whole life; also compared
    // by address to tell the aura from the sparks.
    const VfxSetup* setup;
    std::string name;
    VfxObject::E_PHASE phase;
  };

  void Say(const std::string& text) const { std::cout << Frame(frame) << text << "\n"; }
  std::size_t PoolSize(const VfxSetup* setup) const {
    const auto* pool = effects->FindPool(setup->Name());
    return pool ? pool->Entries().size() : 0;
  }
  // Numbers objects in the order they are first seen, aura and sparks together. The new entry is
  // already counted when size() is read, so the first object becomes #1. A reused object keeps its
  // number, which makes reuse visible in the journal.
  std::string NameOf(const engine::Ref<VfxObject>& vfx) {
    auto [it, added] = ids_.try_emplace(vfx->ObjectId(), 0);
    if (added) it->second = static_cast<int>(ids_.size());
    return vfx->GetEntity().Name() + "#" + std::to_string(it->second);
  }

  bool Play(const VfxSetup& setup) {
    // Must be read before the play below, which changes the pool: an empty pool is taken to mean
    // that a new object will be made.
    const bool fresh = PoolSize(&setup) == 0;
    const auto vfx = effects->Play(VfxBaseName(setup.Name()), figure_.root);
    if (!vfx) return false;
    ++plays;
    if (!fresh) ++reused;
    const std::string name = NameOf(vfx);
    const Vector3 at = vfx->GetTransform().Position();
    Say("play " + name + (fresh ? " (new)" : " (reused)") + " at (" + Number(at.x, 2) + ", " + Number(at.y, 2) +
        "), pool now " + std::to_string(PoolSize(&setup)));
    // Storing the phase at the start makes OnLateFrame report only later changes. OnFrame calls
    // Play before it loops over this vector, so growing it here disturbs no iteration.
    played_.push_back({vfx, &setup, name, vfx->GetPhase()});
    return true;
  }

  Figure figure_;
  std::shared_ptr<const VfxSetup> aura_;
  std::shared_ptr<const VfxSetup> sparks_;
  std::vector<Played> played_;
  std::map<std::uint64_t, int> ids_;
  bool aura_playing_ = false;
};

// --- pictures

struct Pixel {
  float x, y;
};
// Drops z and scales: world (15, 1) becomes pixel (600, 40). No flip is needed, as y runs up in
// both.
Pixel ToPicture(const Vector3& world) {
  return {world.x * kPixelsPerUnit, world.y * kPixelsPerUnit};
}

void DrawParticles(game::showcase::FrameCanvas& canvas, engine::World& world) {
  struct Drawn {
    // Plain pointers are enough here, since the world isn't stepped while the picture is drawn.
    const engine::ParticleSystem* system;
    const engine::ParticleRenderer* renderer;
  };
  std::vector<Drawn> drawn;
  for (const auto& system : world.FindAllInScene<engine::ParticleSystem>()) {
    const auto renderer = system->FindComponent<engine::ParticleRenderer>();
    if (renderer) drawn.push_back({system.Lock().get(), renderer.Lock().get()});
  }
  // Lower layers come first and so end up underneath; the stable sort keeps the found order within
  // a layer.
  std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return a.renderer->SortingLayerId() < b.renderer->SortingLayerId();
  });
  for (const auto& [system, renderer] : drawn) {
    const auto& transform = system->GetTransform();
    for (const auto& particle : system->Particles()) {
      // Particle positions are local to their system, so its transform is applied before scaling
      // to pixels.
      const Pixel at = ToPicture(transform.PointToWorld(particle.position));
      Color color = renderer->GetColor();
      // Alpha falls to 40% of its start by the end of life: the glow's 0.85 goes down to 0.34.
      color.a *= 1.0f - 0.6f * (particle.age / particle.lifetime);  // fading as it ages
      // Size is a diameter in world units, hence the half: a glow particle of 0.3 gets a radius of
      // 6 pixels.
      const float radius = particle.size * renderer->Size() * kPixelsPerUnit * 0.5f;
      canvas.FillEllipse(at.x, at.y, radius, radius, color);
    }
  }
}

// Paints from back to front: ground, figure, particles, then the caption. Returns the hand's pixel
// position so that the journal states the very point drawn.
Pixel Snapshot(engine::World& world, const Figure& figure, int frame, const std::filesystem::path& file) {
  game::showcase::FrameCanvas canvas(kPictureWidth, kPictureHeight);
  canvas.Fill({0.08f, 0.09f, 0.16f, 1.0f});
  const Pixel ground = ToPicture({0.0f, 1.0f, 0.0f});
  canvas.FillRect(0, 0, static_cast<float>(kPictureWidth), ground.y, {0.18f, 0.22f, 0.18f, 1.0f});
  const Pixel body = ToPicture(figure.body->GetTransform().Position());
  const Pixel feet = ToPicture(figure.root->GetTransform().Position());
  const Color figure_color{0.55f, 0.55f, 0.6f, 1.0f};
  // The torso ends 24 pixels above the body joint, exactly where the head's circle, centred at 36
  // with radius 12, begins.
  canvas.FillRect(body.x - 10, feet.y, body.x + 10, body.y + 24, figure_color);
  canvas.FillEllipse(body.x, body.y + 36, 12, 12, figure_color);
  const Pixel hand = ToPicture(figure.hand->GetTransform().Position());
  canvas.FillEllipse(hand.x, hand.y, 5, 5, figure_color);
  DrawParticles(canvas, world);
  const auto top = static_cast<float>(kPictureHeight);
  canvas.DrawText("frame " + std::to_string(frame), 4, top - 20, 200, top - 4, 1.5f, engine::TextAlign::CenterLeft,
                  Color::White());
  canvas.WritePng(file);
  return hand;
}

struct EffectsOptions {
  std::optional<std::filesystem::path> snapshots;
  int every = 30;
};

// MakeDemo also calls this just to build the synopsis, so it should only bind options and have no
// other effect.
void DeclareEffects(cli::CommandLine& line, EffectsOptions& options) {
  line.Path("--snapshot", "DIR", "write every K-th frame and the last as PNG pictures with the particles drawn into DIR, "
            "made when missing", options.snapshots);
  // The minimum of 1 also protects the frame % every test in RunEffects from a division by zero.
  line.Number("--every", "K", "one picture every K frames", options.every, 1, std::numeric_limits<int>::max())
      .Needs("--snapshot");
}

int RunEffects(const EffectsOptions& options) {
  const auto& snapshots = options.snapshots;
  const int every = options.every;
  if (snapshots) cli::MakeFolder("--snapshot", *snapshots);

  // Captured before the world exists, so warnings raised while templates and assets load count
  // against the result too.
  const auto log = engine::Log::Capture();
  VfxSystem::ResetForTests();  // class-wide registrations start empty in every run
  MasterDeltaTimeSystem::ResetForTests();
  int result = 1;
  {
    // The inner block destroys the world before the class-wide state is reset and the log is
    // released below.
    engine::World world;
    auto& assets = world.Service<engine::DataAssets>();
    assets.SetContentRoot(VEMLO_DEMO_CONTENT);
    BuildTemplates(world);  // before the setups that name them are read
    const auto aura = assets.Load<VfxSetup>("effects/aura.vfx_setup");
    const auto sparks = assets.Load<VfxSetup>("effects/sparks.vfx_setup");

    const auto director_entity = world.CreateEntity("Director");
    const auto master = director_entity->Add<MasterDeltaTimeSystem>();
    master->SystemInitialize();
    const auto effects = world.CreateEntity("Effects")->Add<VfxSystem>();
    // Creates both pools up front; the summaries before and after the loop dereference FindPool's
    // result unchecked and rely on this.
    effects->GenerateVfxPool({aura, sparks});
    Figure figure = BuildFigure(world);
    const auto director = director_entity->Add<EffectsDirector>(figure, aura, sparks);
    director->master = master;
    director->effects = effects;
    figure.motion->InitializeMotionController();
    figure.motion->SetMotion(WalkClip());

    std::cout << "effects demo: " << kFrames << " frames of " << Number(kFrameStep, 4) << " s; pools: aura "
              << effects->FindPool(aura->Name())->Entries().size() << ", sparks "
              << effects->FindPool(sparks->Name())->Entries().size() << "\n";
    // Counts from 1 to agree with the director, which increments its own frame number at the start
    // of OnFrame.
    for (int frame = 1; frame <= kFrames; ++frame) {
      world.Step(kFrameStep);
      // With --every 100 this picks frames 100, 200, 300 and 360; a last frame that is also a
      // multiple is written once.
      if (snapshots && (frame % every == 0 || frame == kFrames)) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", frame);
        const Pixel hand = Snapshot(world, figure, frame, *snapshots / name);
        std::cout << Frame(frame) << "snapshot " << name << ": Hand at (" << Number(hand.x, 1) << ", "
                  << Number(hand.y, 1) << ") px from the lower left\n";
      }
    }
    figure.motion->FinalizeMotionController();
    // Taken after the motion controller is finalised, so that anything it logs then is included.
    const auto problems = log->Count(engine::LogLevel::Warning) + log->Count(engine::LogLevel::Error);
    for (const auto& entry : log->Entries())
      if (entry.level != engine::LogLevel::Info) std::cerr << engine::LogLevelName(entry.level) << ": " << entry.text << "\n";
    std::cout << "done: " << director->plays << " plays, " << director->reused << " reused, pools: aura "
              << effects->FindPool(aura->Name())->Entries().size() << ", sparks "
              << effects->FindPool(sparks->Name())->Entries().size() << "\n";
    // A clean log isn't enough: at least one play must have come from a pool, so a run in which
    // every play made a new object fails.
    result = problems == 0 && director->reused > 0 ? 0 : 1;
  }
  VfxSystem::ResetForTests();
  MasterDeltaTimeSystem::ResetForTests();
  engine::Log::Reset();
  return result;
}

// Constructed during static initialisation, which puts the demo in the registry before main looks
// it up by name.
const DemoRegistration registration(MakeDemo<EffectsOptions>(
    "effects", "a walking figure with a pooled aura on its hand and sparks left behind; frames draw the particles",
    &DeclareEffects, &RunEffects));

}  // namespace
}  // namespace vemlo::demo
