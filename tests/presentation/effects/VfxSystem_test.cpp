// The effect system and its effect objects: pools, names, clocks, durations, following, offsets,
// billboards, the overflow trim, and the mended faults.

#include "presentation/effects/VfxSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "engine/camera/Camera.h"
#include "foundation/math/MathExtOrientation.h"
#include "foundation/timing/DeltaTimeController.h"
#include "presentation/effects/VfxTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using Phase = VfxObject::E_PHASE;
using engine::Quaternion;
using engine::Vector3;

void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// --- pools and names

TEST_F(VfxTest, APoolIsMadeOnceWithItsInitialInstancesInactiveUnderTheSystem) {
  auto setup = Setup("spark", ParticleTemplate("SparkFx"));
  setup->m_NumInitialLoad = 3;
  system->GenerateVfxPool(setup);
  // The second call finds the pool made by the first and adds nothing: three entries, not six.
  // Pools are found under the setup's full name, "spark.vfx_setup", while Play takes the part
  // before the suffix.
  system->GenerateVfxPool(setup);
  const auto* pool = system->FindPool("spark.vfx_setup");
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->Entries().size(), 3u);
  for (const auto& vfx : pool->Entries()) {
    EXPECT_EQ(vfx->GetEntity().Name(), "spark");
    EXPECT_FALSE(vfx->GetEntity().SelfActive());
    EXPECT_EQ(vfx->GetEntity().ParentPointer(), &system->GetEntity());
    EXPECT_EQ(vfx->GetPhase(), Phase::POOLED);
    EXPECT_FALSE(vfx->IsActive());
    ASSERT_TRUE(vfx->GetSubObject());
    EXPECT_EQ(vfx->GetSubObject()->GetClips().size(), 1u);
  }
}

TEST_F(VfxTest, PoolsAreStacksAndAnEmptyOneMakesANewInstance) {
  auto setup = Setup("spark", ParticleTemplate("SparkFx"));
  setup->m_NumInitialLoad = 2;
  system->GenerateVfxPool(setup);
  // Instances are taken from the back of the list, so the back entry is the next one to be played.
  const auto top = system->FindPool("spark.vfx_setup")->Entries().back();
  EXPECT_EQ(system->Play("spark", nullptr), top);
  const auto second = system->Play(setup, nullptr);  // by setup: under its base name
  const auto made = system->Play("spark", nullptr);
  EXPECT_TRUE(made);
  EXPECT_NE(made, top);
  EXPECT_NE(made, second);
  EXPECT_TRUE(made->GetEntity().SelfActive());
  EXPECT_EQ(made->GetPhase(), Phase::PLAYING);
  system->ReturnVfxObject(second);
  system->ReturnVfxObject(top);
  EXPECT_EQ(system->Play("spark", nullptr), top);  // the last returned comes first
  EXPECT_FALSE(system->Play("unknown", nullptr)) << "pools are never made on demand";
}

TEST_F(VfxTest, DeadPooledInstancesAreSkipped) {
  auto setup = Setup("spark", ParticleTemplate("SparkFx"));
  setup->m_NumInitialLoad = 2;
  system->GenerateVfxPool(setup);
  // A copy of the list, so both references stay at hand whatever happens to the pool afterwards.
  // Entry 1 is on top and would be next; once it is destroyed, the play passes over it to entry 0.
  const auto entries = system->FindPool("spark.vfx_setup")->Entries();
  world.DestroyNow(entries[1]->EntityRef());
  EXPECT_EQ(system->Play("spark", nullptr), entries[0]);
}

TEST_F(VfxTest, ASetupNameThatCannotLeadBackToItsPoolIsRefused) {
  // A pool can be reached by name only if the setup's name is a base name without a dot, followed
  // by exactly ".vfx_setup". The list breaks this in turn: no suffix, a second dot, text after the
  // suffix, no base name, and nothing at all.
  for (const char* bad : {"spark", "spark.fx.vfx_setup", "spark.vfx_setupx", ".vfx_setup", ""}) {
    auto setup = Setup("x");
    setup->SetName(bad);
    EXPECT_THROW(system->GenerateVfxPool(setup), engine::ArgumentError) << bad;
  }
  EXPECT_THROW(system->GenerateVfxPool(std::shared_ptr<VfxSetup>()), engine::ArgumentError);
  EXPECT_EQ(system->FindPool("spark.vfx_setup"), nullptr);
}

TEST_F(VfxTest, WithoutATemplateTheDummySubObjectSitsUnderItsEffectAndBothBranchesArePooled) {
  // Built directly, without a pool. With no template the effect still gets a sub-object, one
  // without clips, so code working on the sub-object does not meet null.
  const auto vfx = VfxObject::GenerateVfxObject(Setup("empty"));
  ASSERT_TRUE(vfx->GetSubObject());
  EXPECT_EQ(vfx->GetSubObject()->GetEntity().Name(), "dummy");
  EXPECT_EQ(vfx->GetSubObject()->GetEntity().ParentPointer(), &vfx->GetEntity());
  EXPECT_TRUE(vfx->GetSubObject()->GetClips().empty());
  EXPECT_EQ(vfx->GetPhase(), Phase::POOLED);
  EXPECT_FALSE(vfx->IsActive());
  EXPECT_EQ(VfxObject::GenerateDummyVfxObject()->GetEntity().Name(), "dummy");
}

TEST_F(VfxTest, AReturnedEffectWithoutAPoolIsDestroyed) {
  const auto vfx = VfxObject::GenerateVfxObject(Setup("orphan", ParticleTemplate("OrphanFx")));
  system->ReturnVfxObject(vfx);
  Frame();
  EXPECT_FALSE(vfx);
}

TEST_F(VfxTest, AReturnWithNoEffectSystemDestroysTheObjectWithAWarning) {
  system->GenerateVfxPool(Setup("puff"));
  const auto vfx = PlayTracked("puff");
  // Takes the instance away while the effect is out, so that its own return finds no system. The
  // single warning shows that the return was tried once although two frames ran.
  VfxSystem::ResetForTests();
  Frame();  // the dummy finishes at once: the effect goes back
  Frame();
  EXPECT_FALSE(vfx);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 1u);
}

// --- phases and durations

TEST_F(VfxTest, AnEffectThatEndsByItselfGoesBackWithoutItsEndEffect) {
  auto setup = Setup("spark", ParticleTemplate("SparkFx", BurstSettings(3, 0.1f, 0.2f)));
  setup->m_EndTemplate = ParticleTemplate("SparkEnd");
  system->GenerateVfxPool(setup);
  const auto vfx = PlayTracked("spark");
  for (int i = 0; i < 30 && vfx->IsActive(); ++i) Frame();
  EXPECT_FALSE(vfx->IsActive());
  EXPECT_EQ(vfx->GetPhase(), Phase::PLAYING) << "the phase stays until the next play";
  EXPECT_EQ(vfx->GetEndSubObject()->GetClips()[0]->GetStateParticle(), VfxClip::E_STATE::IDLE);
  EXPECT_FALSE(vfx->GetEntity().SelfActive());
  EXPECT_EQ(system->FindPool("spark.vfx_setup")->Entries().size(), 1u);
}

TEST_F(VfxTest, ADurationOf2SecondsOnAHalfSecondClockStopsInTheFourthLateUpdate) {
  // Fixes the master's clock at 2 frames per second, so each frame counts 0.5 s. The timer of 2 s
  // then goes 1.5, 1.0, 0.5, 0 and the stop falls in the fourth late update.
  master->SetFixedFrameRate(2, 2, MasterDeltaTimeSystem::E_FIXED_FPS_MODE::TARGET_FRAME_RATE);
  auto setup = Setup("aura", ParticleTemplate("AuraFx", BurstSettings(3, 10.0f, 10.0f, true)));
  setup->m_Duration = 2.0f;
  setup->m_EndTemplate = ParticleTemplate("AuraEnd", BurstSettings(2, 0.5f, 0.5f));
  system->GenerateVfxPool(setup);
  const auto vfx = PlayTracked("aura");
  int stopped_in = 0;
  for (int frame = 1; frame <= 6 && !stopped_in; ++frame) {
    Frame();
    if (vfx->GetPhase() == Phase::STOPED) stopped_in = driver->late_updates;
  }
  EXPECT_EQ(stopped_in, 4);
  EXPECT_TRUE(vfx->GetEndSubObject()->GetEntity().SelfActive()) << "the end effect plays";
  // Stopping is not the end: the effect stays active until its looping particles have died out and
  // the end effect is over, and only then goes back.
  for (int i = 0; i < 60 && vfx->IsActive(); ++i) Frame();
  EXPECT_FALSE(vfx->IsActive()) << "back once the aura's particles and the end puff are gone";
}

// Two endings meet in the second late update, as 2 * 0.5 s uses up the duration of 1 s. The
// duration's stop has to win: taking the finished sub-object as the end of the whole effect would
// send it back to the pool before its end effect was seen.
TEST_F(VfxTest, ADurationStopAndTheSubObjectsOwnEndInOneLateUpdateKeepTheEndEffectPlaying) {
  master->SetFixedFrameRate(2, 2, MasterDeltaTimeSystem::E_FIXED_FPS_MODE::TARGET_FRAME_RATE);
  auto setup = Setup("flash", ParticleTemplate("FlashFx", BurstSettings(1, 0.25f, 0.5f)));
  setup->m_Duration = 1.0f;  // runs out in the late update in which the flash ends (its second)
  setup->m_EndTemplate = ParticleTemplate("FlashEnd", BurstSettings(2, 1.0f, 1.0f));
  system->GenerateVfxPool(setup);
  const auto vfx = PlayTracked("flash");
  Frame();  // 0.5 s: the first particle step
  Frame();  // the flash is over and the duration runs out
  EXPECT_EQ(vfx->GetPhase(), Phase::STOPED);
  EXPECT_TRUE(vfx->IsActive());
  EXPECT_TRUE(vfx->GetEndSubObject()->GetEntity().SelfActive());
  for (int i = 0; i < 10 && vfx->IsActive(); ++i) Frame();
  EXPECT_FALSE(vfx->IsActive());
}

TEST_F(VfxTest, ForceStopWhilePlayingAlsoEndsTheUnplayedEndEffectSoTheEffectGoesBack) {
  auto setup = Setup("aura", ParticleTemplate("AuraFx", BurstSettings(3, 10.0f, 10.0f, true)));
  setup->m_EndTemplate = ParticleTemplate("AuraEnd");
  system->GenerateVfxPool(setup);
  const auto vfx = PlayTracked("aura");
  Frame();
  // A sub-object that was never played does not report itself finished, however many updates it
  // gets. ForceStop therefore has to finish the end sub-object as well; otherwise the effect would
  // wait for it forever and not return to the pool.
  vfx->ForceStop();
  EXPECT_EQ(vfx->GetPhase(), Phase::STOPED);
  EXPECT_FALSE(vfx->GetEndSubObject()->GetEntity().SelfActive()) << "not played";
  Frame();
  EXPECT_FALSE(vfx->IsActive());
  EXPECT_EQ(system->FindPool("aura.vfx_setup")->Entries().size(), 1u);
}

TEST_F(VfxTest, StopTypesDecideHowTheRunningEffectEnds) {
  for (const auto type : {VfxObject::E_STOP_TYPE::DEFAULT, VfxObject::E_STOP_TYPE::FORCE_STOP}) {
    // Each type gets a name of its own, because a pool is made once per name and the second setup
    // would otherwise add nothing.
    auto setup = Setup(type == VfxObject::E_STOP_TYPE::DEFAULT ? "soft" : "hard",
                       ParticleTemplate("Fx", BurstSettings(3, 10.0f, 10.0f, true)));
    setup->m_StopType = type;
    system->GenerateVfxPool(setup);
    const auto vfx = PlayTracked(VfxBaseName(setup->Name()));
    Frame();
    vfx->Stop();
    const auto state = vfx->GetSubObject()->GetClips()[0]->GetStateParticle();
    EXPECT_EQ(state, type == VfxObject::E_STOP_TYPE::DEFAULT ? VfxClip::E_STATE::WAIT_FINISH : VfxClip::E_STATE::FINISHED);
    // The phase is STOPED by now, so this call changes nothing. ForceStop still works in that
    // phase and ends particles that a soft stop has left to die out.
    vfx->Stop();  // only while playing
    vfx->ForceStop();
    EXPECT_EQ(vfx->GetSubObject()->GetClips()[0]->GetStateParticle(), VfxClip::E_STATE::FINISHED);
  }
}

// --- clocks

struct ClockCase {
  const char* name;
  VfxObject::E_DELTA_TIME_TYPE type;
  bool given;         // a controller is handed to Play
  bool game;          // the system has a game controller
  const char* stored; // "given", "game" or "none"
  float step;         // seconds counted by one VfxUpdate
};

class VfxClockTest : public VfxTest, public ::testing::WithParamInterface<ClockCase> {};

// A frame of the master is 0.1 s. The given controller counts 0.1 * 0.5 * 0.2 = 0.01 s of it and
// the game controller 0.1 * 0.5 = 0.05 s. An effect without a controller counts the plain 0.1 s,
// because the master's slow rate of 0.5 reaches an effect only through a controller.
TEST_P(VfxClockTest, TheClockTypeDecidesWhichControllerCounts) {
  const ClockCase& c = GetParam();
  master->SetFixedFrameRate(10, 10, MasterDeltaTimeSystem::E_FIXED_FPS_MODE::TARGET_FRAME_RATE);
  master->SetSlow(0.5f, 1000.0f);  // the master's slow rate: only controllers include it
  // Runs before the controllers' updates, so that they work from the master's frame time and slow
  // rate of this frame.
  master->SystemUpdate();
  auto given = std::make_shared<DeltaTimeController>();
  given->InitializeDeltaTimeController(0);
  given->SetSlow(0, 0.2f, 1000.0f, true);
  given->UpdateDeltaTimeController();
  auto game = std::make_shared<DeltaTimeController>();
  game->InitializeDeltaTimeController(0);
  game->UpdateDeltaTimeController();
  if (c.game) system->SetGameDeltaTimeController(game);
  auto setup = Setup("tick");
  setup->m_DeltaTimeType = c.type;
  system->GenerateVfxPool(setup);
  const auto vfx = system->Play("tick", nullptr, c.given ? given : nullptr);
  const auto& stored = vfx->GetDeltaTimeController();
  const std::string which = stored == given ? "given" : stored == game ? "game" : stored ? "other" : "none";
  EXPECT_EQ(which, c.stored);
  vfx->SetDeltaTimeController(given);  // stored only on the caller's clock
  EXPECT_EQ(vfx->GetDeltaTimeController() == given, c.type == VfxObject::E_DELTA_TIME_TYPE::DEFAULT);
  vfx->SetDeltaTimeController(stored);
  // The timer shows what one update counted.
  setup->m_Duration = 100.0f;
  // Played again because a play starts the timer from the setup's duration, which was changed only
  // just now. One update and one late update by hand then count exactly one step.
  vfx->Play(nullptr, c.given ? given : nullptr);
  vfx->VfxUpdate();
  vfx->VfxLateUpdate();
  EXPECT_NEAR(100.0f - vfx->GetTimer(), c.step, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VfxClockTest,
    ::testing::Values(ClockCase{"DefaultGiven", VfxObject::E_DELTA_TIME_TYPE::DEFAULT, true, true, "given", 0.1f * 0.5f * 0.2f},
                      ClockCase{"DefaultNoneFallsToMaster", VfxObject::E_DELTA_TIME_TYPE::DEFAULT, false, true, "none", 0.1f},
                      ClockCase{"GameIgnoresTheGiven", VfxObject::E_DELTA_TIME_TYPE::GAME, true, true, "game", 0.1f * 0.5f},
                      ClockCase{"GameWithoutOne", VfxObject::E_DELTA_TIME_TYPE::GAME, true, false, "none", 0.1f},
                      ClockCase{"MasterIgnoresTheGiven", VfxObject::E_DELTA_TIME_TYPE::MASTER, true, true, "none", 0.1f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VfxTest, WithoutAControllerOrMasterTheEnginesScaledFrameTimeCounts) {
  // With the master gone and no controller given, the effect falls back to the engine's frame
  // time: 0.2 s at a time scale of 0.5 counts as 0.1 s.
  world.DestroyNow(master);
  auto setup = Setup("tick");
  setup->m_Duration = 10.0f;
  system->GenerateVfxPool(setup);
  const auto vfx = PlayTracked("tick");
  world.GetTime().SetTimeScale(0.5f);
  Frame(0.2f);
  EXPECT_NEAR(10.0f - vfx->GetTimer(), 0.1f, 1e-5f);
}

// --- following

class VfxFollowTest : public VfxTest {
 protected:
  // Builds a figure with two joints named "Hand", one under the turned "Root" and one directly
  // under "Body", so that a search by name has to choose. With the figure at (10, 0, 0) the second
  // is at (11, 0, 0).
  VfxFollowTest() {
    figure = world.CreateEntity("Figure");
    const auto body = world.CreateEntity("Body", figure);
    root_joint = world.CreateEntity("Root", body);
    root_joint->GetTransform().SetLocalEulerDegrees({0, 0, 45});
    hand_a = world.CreateEntity("Hand", root_joint);
    hand_a->GetTransform().SetLocalPosition({0, 2, 0});
    hand_b = world.CreateEntity("Hand", body);  // later in tree order
    hand_b->SetSelfActive(false);                   // inactive ones count too
    hand_b->GetTransform().SetLocalPosition({1, 0, 0});
    figure->GetTransform().SetPosition({10, 0, 0});
  }
  std::shared_ptr<VfxSetup> Following(const char* name, VfxObject::E_CONSTRAINT_TYPE type, std::string joint = "") {
    auto setup = Setup(name);
    setup->m_ConstraintType = type;
    setup->m_ConstraintJointName = std::move(joint);
    setup->m_DeltaTimeType = VfxObject::E_DELTA_TIME_TYPE::MASTER;
    setup->m_Duration = 100.0f;  // the dummy would return the effect at once; let it stay
    return setup;
  }
  Vector3 At(const engine::Ref<VfxObject>& vfx) const { return vfx->GetTransform().Position(); }

  engine::Ref<engine::Entity> figure, root_joint, hand_a, hand_b;
};

TEST_F(VfxFollowTest, AContinuousEffectFollowsTheLastJointOfItsNameEveryLateUpdate) {
  system->GenerateVfxPool(Following("aura", VfxObject::E_CONSTRAINT_TYPE::CONTINUOUS, "Hand"));
  const auto vfx = PlayTracked("aura", figure);
  // The entity hand_b comes after hand_a in tree order and is chosen even though it is inactive. A
  // search that took the first match or skipped inactive entities would give hand_a.
  EXPECT_EQ(vfx->GetPositionConstraintTarget(), hand_b);
  ExpectNear(At(vfx), hand_b->GetTransform().Position());
  figure->GetTransform().SetPosition({0, 5, 0});
  Frame();
  ExpectNear(At(vfx), hand_b->GetTransform().Position());
}

TEST_F(VfxFollowTest, AnInstantEffectIsPlacedWhenPlayedAndInItsNextLateUpdateThenStays) {
  system->GenerateVfxPool(Following("spark", VfxObject::E_CONSTRAINT_TYPE::INSTANT));
  const auto vfx = PlayTracked("spark", figure);
  ExpectNear(At(vfx), {10, 0, 0});
  // Moved after the play but before the late update: the instant effect takes up this position too
  // and lets go of the target only then, so the later move to x = 30 no longer reaches it.
  figure->GetTransform().SetPosition({20, 0, 0});
  Frame();
  ExpectNear(At(vfx), {20, 0, 0});
  EXPECT_FALSE(vfx->GetPositionConstraintTarget());
  figure->GetTransform().SetPosition({30, 0, 0});
  Frame();
  ExpectNear(At(vfx), {20, 0, 0});
}

TEST_F(VfxFollowTest, RotationFollowsTheTargetTheRootJointOrNothing) {
  auto setup = Following("ring", VfxObject::E_CONSTRAINT_TYPE::CONTINUOUS, "Hand");
  setup->m_RotationConstraintType = VfxObject::E_ROTATION_CONSTRAINT_TYPE::ROOT_JOINT;
  system->GenerateVfxPool(setup);
  auto vfx = PlayTracked("ring", figure);
  EXPECT_EQ(vfx->GetRotationConstraintTarget(), root_joint);
  EXPECT_NEAR(Quaternion::Angle(vfx->GetTransform().Rotation(), root_joint->GetTransform().Rotation()), 0.0f, 1e-2f);
  // SetConstraint searches for the joint by name again, and finding none it clears the rotation
  // target instead of keeping the old one.
  root_joint->SetName("NotRoot");  // none named "Root": no rotation target
  vfx->SetConstraint(figure);
  EXPECT_FALSE(vfx->GetRotationConstraintTarget());
  // The effect reads these settings from its setup at each SetConstraint and keeps no copy, so
  // changing a shared setup also reaches effects that were played earlier.
  setup->m_RotationConstraintType = VfxObject::E_ROTATION_CONSTRAINT_TYPE::NO_CONSTRAINT;
  vfx->SetConstraint(figure);
  EXPECT_FALSE(vfx->GetRotationConstraintTarget());
  EXPECT_TRUE(vfx->GetPositionConstraintTarget());
  setup->m_ConstraintType = VfxObject::E_CONSTRAINT_TYPE::NONE;
  vfx->SetConstraint(figure);
  EXPECT_FALSE(vfx->GetPositionConstraintTarget());
  vfx->SetConstraint(VfxObject::E_CONSTRAINT_TYPE::CONTINUOUS, figure, nullptr);
  EXPECT_EQ(vfx->GetPositionConstraintTarget(), figure);
  vfx->IgnoreParentRotation(false);
  EXPECT_FALSE(vfx->GetRotationConstraintTarget());
}

struct OffsetCase {
  const char* name;
  VfxObject::E_OFFSET_ORDER order;
  bool ignore_scale;
  Vector3 position;
};

class VfxOffsetTest : public VfxTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(VfxOffsetTest, OffsetsApplyInTheirOrderOnAParentTurnedAndScaled) {
  const OffsetCase& c = GetParam();
  const auto parent = world.CreateEntity("Parent");
  parent->GetTransform().SetPosition({1, 0, 0});
  parent->GetTransform().SetLocalEulerDegrees({0, 90, 0});  // +X becomes -Z, +Z becomes +X
  parent->GetTransform().SetLocalScale({2, 2, 2});
  auto setup = Setup("offset");
  setup->m_ConstraintType = VfxObject::E_CONSTRAINT_TYPE::CONTINUOUS;
  setup->m_PositionOffset = {1, 0, 0};
  setup->m_RotationOffset = {0, 90, 0};
  setup->m_ScaleOffset = {0, 3, 0};  // zeros count as 1
  setup->m_OffsetOrder = c.order;
  setup->m_IgnoreParentScale = c.ignore_scale;
  setup->m_Duration = 100.0f;
  system->GenerateVfxPool(setup);
  const auto vfx = system->Play("offset", parent);
  ExpectNear(vfx->GetScaleOffset(), {1, 3, 1});
  ExpectNear(vfx->GetTransform().Position(), c.position);
  // The parent's scale ends up in the effect's local scale, times the offset with its zeros
  // replaced: 2 * (1, 3, 1) = (2, 6, 2), or (1, 3, 1) when the parent's scale is ignored.
  const float s = c.ignore_scale ? 1.0f : 2.0f;
  ExpectNear(vfx->GetTransform().LocalScale(), {s, 3 * s, s});
  // both orders turn the effect by the parent's 90° and the offset's 90°
  EXPECT_NEAR(Quaternion::Angle(vfx->GetTransform().Rotation(), Quaternion::FromEulerDegrees(0, 180, 0)), 0.0f, 1e-2f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VfxOffsetTest,
    ::testing::Values(
        // rotation first: the offset (1,0,0) turns by 180° in all: (-2, 0, 0) at scale 2
        OffsetCase{"RotationPosition", VfxObject::E_OFFSET_ORDER::ROTATION_POSITION, false, {1 - 2, 0, 0}},
        // position first: it turns by the parent's 90° only: (0, 0, -2)
        OffsetCase{"PositionRotation", VfxObject::E_OFFSET_ORDER::POSITION_ROTATION, false, {1, 0, -2}},
        OffsetCase{"PositionRotationIgnoringScale", VfxObject::E_OFFSET_ORDER::POSITION_ROTATION, true, {1, 0, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VfxTest, ZeroScaleComponentsCountAsOne) {
  ExpectNear(VfxObject::ReplaceZeroWithOne({0, 2, 0}), {1, 2, 1});
  ExpectNear(VfxObject::ReplaceZeroWithOne({-1, 0, 0.5f}), {-1, 1, 0.5f});
}

// --- billboards

class VfxBillboardTest : public VfxTest {
 protected:
  // Plays an effect on a target at z = 10 and leaves that target in the member. The name depends
  // on the type, so each type gets a pool of its own. The effect is placed during Play already,
  // and these tests read it with no frame in between, so a test that wants a camera has to call
  // MakeCamera first.
  engine::Ref<VfxObject> Billboard(VfxObject::E_BILLBOARD_TYPE type) {
    auto setup = Setup(type == VfxObject::E_BILLBOARD_TYPE::BILLBOARD ? "board" : "shift");
    setup->m_ConstraintType = VfxObject::E_CONSTRAINT_TYPE::CONTINUOUS;
    setup->m_BillboardType = type;
    setup->m_BillboardOffset = 2.0f;
    setup->m_Duration = 100.0f;
    system->GenerateVfxPool(setup);
    target = world.CreateEntity("Target");
    target->GetTransform().SetPosition({0, 0, 10});
    return system->Play(VfxBaseName(setup->Name()), target);
  }
  engine::Ref<engine::Camera> MakeCamera(bool orthographic) {
    const auto camera = world.CreateEntity("Camera")->Add<engine::Camera>();
    camera->SetMain(true);
    if (orthographic) camera->SetProjection(engine::CameraProjection::Orthographic);
    camera->GetTransform().SetPosition({10, 0, 10});  // to the target's right, looking along -X...
    camera->GetTransform().SetLocalEulerDegrees({0, -90, 0});
    system->SetMainCamera(camera);
    return camera;
  }
  engine::Ref<engine::Entity> target;
};

TEST_F(VfxBillboardTest, WithoutACameraTheShiftGoesAlongMinusZ) {
  // With no camera the rotation is taken as identity, whose backward direction is -Z: the offset
  // of 2 moves the effect from z = 10 to z = 8.
  const auto vfx = Billboard(VfxObject::E_BILLBOARD_TYPE::POSITION_ONLY);
  ExpectNear(vfx->GetTransform().Position(), {0, 0, 8});
  ExpectNear(system->GetCameraRotation({1, 2, 3}).ToEulerDegrees(), {0, 0, 0});
}

TEST_F(VfxBillboardTest, APerspectiveCameraLooksAtTheEffectAndTheBillboardFacesIt) {
  MakeCamera(false);
  const auto vfx = Billboard(VfxObject::E_BILLBOARD_TYPE::BILLBOARD);
  // the camera at (10,0,10) looks towards (0,0,10) along -X; backwards is +X: 2 towards the camera
  ExpectNear(vfx->GetTransform().Position(), {2, 0, 10});
  ExpectNear(MathExt::GetAxisZ(vfx->GetTransform().Rotation()), {1, 0, 0});  // faces the camera
}

TEST_F(VfxBillboardTest, AnOrthographicCameraGivesItsOwnRotation) {
  const auto camera = MakeCamera(true);
  // Backward is now +Z, so the shift leads to z = 10 + 2 = 12. A perspective camera at the same
  // place would look towards the effect and shift it along +X to (2, 0, 10) instead.
  camera->GetTransform().SetLocalEulerDegrees({0, 180, 0});  // looks along -Z whatever the position
  const auto vfx = Billboard(VfxObject::E_BILLBOARD_TYPE::POSITION_ONLY);
  ExpectNear(vfx->GetTransform().Position(), {0, 0, 12});
  EXPECT_NEAR(Quaternion::Angle(vfx->GetTransform().Rotation(), Quaternion::Identity()), 0.0f, 1e-2f) << "position only";
}

// --- the overflow trim

struct OverflowCase {
  const char* name;
  std::vector<int> limits;  // per pool, 4 instances each; -1: no limit
  int count;
  std::vector<int> left;  // instances left per pool
};

class VfxOverflowTest : public VfxTest, public ::testing::WithParamInterface<OverflowCase> {};

// Pools are trimmed in the order in which they were made, each down to its limit, until the count
// is used up. With limits 2 and 1 and a count of 3, the first pool gives up 2 of its 4 instances
// and the second only 1, leaving 2 and 3.
TEST_P(VfxOverflowTest, TrimsFromTheTopOfEachPoolInOrder) {
  const OverflowCase& c = GetParam();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < c.limits.size(); ++i) {
    auto setup = Setup("fx" + std::to_string(i));
    setup->m_NumInitialLoad = 4;
    setup->m_MaxNumPool = c.limits[i];
    system->GenerateVfxPool(setup);
    names.push_back(setup->Name());
  }
  // This instance is expected to survive, so a new case has to leave at least one in its first
  // pool.
  const auto bottom = system->FindPool(names[0])->Entries().front();
  system->DestroyOverflowedPooledVfx(c.count);
  std::vector<int> left;
  for (const auto& name : names) left.push_back(static_cast<int>(system->FindPool(name)->Entries().size()));
  EXPECT_EQ(left, c.left);
  // Lets the destructions take effect before the world is searched. The search includes inactive
  // objects, as pooled ones are, and would find an instance dropped from its list but left alive.
  Frame();
  EXPECT_TRUE(bottom) << "the bottom of the stack stays";
  EXPECT_EQ(world.FindAllInScene<VfxObject>(true).size(),
            static_cast<std::size_t>(std::accumulate(c.left.begin(), c.left.end(), 0)));
}

// In the long case the count of 12 is spent as 6 from the first six pools, 4 from the pool with
// limit 0 and 1 from each of the next two. The last three pools stay untouched, although one of
// them has the limit 0 as well.
INSTANTIATE_TEST_SUITE_P(Cases, VfxOverflowTest,
                         ::testing::Values(OverflowCase{"TwoFromAPoolOfLimit1", {1}, 2, {2}},
                                           OverflowCase{"DownToTheLimit", {1}, 10, {1}},
                                           OverflowCase{"AtLeastOneEvenForZero", {1}, 0, {3}},
                                           OverflowCase{"NoLimitKeepsAll", {-1}, 5, {4}},
                                           OverflowCase{"OnIntoTheNextPool", {2, 1}, 3, {2, 3}},
                                           OverflowCase{"StopsOnceCounted", {2, 1}, 2, {2, 4}},
                                           // Enough pools that no hash order would pass for the order of making.
                                           OverflowCase{"InTheOrderThePoolsWereMade",
                                                        {3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 0, 3},
                                                        12,
                                                        {3, 3, 3, 3, 3, 3, 0, 3, 3, 4, 4, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VfxTest, ClearingDestroysThePooledEntities) {
  auto a = Setup("a");
  a->m_NumInitialLoad = 2;
  auto b = Setup("b");
  b->m_MaxNumPool = 0;
  system->GenerateVfxPool({a, b});
  system->ClearPooledVfx(a);
  EXPECT_EQ(system->FindPool("a.vfx_setup"), nullptr);
  EXPECT_NE(system->FindPool("b.vfx_setup"), nullptr);
  EXPECT_EQ(system->Play("a", nullptr), nullptr);
  system->ClearPooledVfx(a);  // none: nothing
  system->DestroyOverflowedPooledVfx(5);  // the trim passes over the cleared pool
  // Limit 0 lets the trim empty this pool, yet the pool itself stays until it is cleared.
  EXPECT_TRUE(system->FindPool("b.vfx_setup")->Entries().empty());
  system->ClearPooledVfx();
  EXPECT_EQ(system->FindPool("b.vfx_setup"), nullptr);
  Frame();
  EXPECT_TRUE(world.FindAllInScene<VfxObject>(true).empty());
}

TEST_F(VfxTest, RenderersAreCollectedOnDemandAndTakeLayerAndSortingOrder) {
  system->GenerateVfxPool(Setup("spark", ParticleTemplate("SparkFx")));
  const auto vfx = system->Play("spark", nullptr);
  vfx->SetLayer(3);  // no list yet: nothing
  EXPECT_EQ(vfx->GetRenderers(), nullptr);
  // The list of renderers stays null until this call, so a layer set before it is lost and has to
  // be set again.
  vfx->CacheRenderers();
  ASSERT_EQ(vfx->GetRenderers()->size(), 1u);
  vfx->SetLayer(3);
  vfx->SetSortingOrder(7);
  const auto& renderer = (*vfx->GetRenderers())[0];
  EXPECT_EQ(renderer->GetEntity().Layer(), 3);
  EXPECT_EQ(renderer->SortingLayerId(), 7);
}

TEST_F(VfxTest, ASetupReadFromJsonNamesItsTemplatesByTheWorldsTemplateNames) {
  // Called for its side effect: the template becomes known to the world by its name, which is how
  // the string in the JSON finds it.
  ParticleTemplate("SparkFx");
  engine::AssetJson json = engine::AssetJson::parse(R"({"m_Template": "SparkFx", "m_EndTemplate": null,
      "m_NumInitialLoad": 2, "m_ConstraintType": 2, "m_ScaleOffset": {"x": 0, "y": 2, "z": 0}, "m_Duration": 0.5})");
  VfxSetup setup;
  setup.ReadFields(engine::AssetReader(json, "fx/spark.vfx_setup"));
  EXPECT_EQ(setup.m_Template->Name(), "SparkFx");
  EXPECT_FALSE(setup.m_EndTemplate);
  EXPECT_EQ(setup.m_NumInitialLoad, 2);
  // The 2 in the JSON is the number of the enum value, so renumbering the enum would change the
  // meaning of stored setups.
  EXPECT_EQ(setup.m_ConstraintType, VfxObject::E_CONSTRAINT_TYPE::INSTANT);
  EXPECT_FLOAT_EQ(setup.m_ScaleOffset.y, 2.0f);
  json = engine::AssetJson::parse(R"({"m_Template": "Missing"})");
  // An unknown template name is an error, while null, as for the end template above, is accepted
  // and means there is none.
  EXPECT_THROW(setup.ReadFields(engine::AssetReader(json, "fx/bad.vfx_setup")), engine::FormatError);
}

}  // namespace
}  // namespace vemlo::testing
