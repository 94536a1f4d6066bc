// Effect clips and sub-objects: the track states through set-up, plays, stops, force-stops and
// updates; sub-objects without clips or never played.

#include "presentation/effects/VfxClip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "presentation/effects/VfxTestSupport.h"

namespace vemlo::testing {
namespace {

using S = VfxClip::E_STATE;

// One clip driven by a string of operations, and the states expected at its end. An empty string
// checks what set-up alone leaves behind.
struct TrackCase {
  const char* name;
  bool particles;
  bool loop_particles;
  int animator;  // 0 none, 1 a 0.5 s clip, 2 a looping one
  bool active_at_setup;
  // Operations: P play, S stop, F force-stop, u update by 0.1 s, W update by 2 s, A activate the entity.
  const char* ops;
  S particle;  // after the operations
  S animator_state;
  bool finished;
};

class VfxClipTrackTest : public VfxTest, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(VfxClipTrackTest, TheTracksGoThroughTheirStates) {
  const TrackCase& c = GetParam();
  // The components go on a child, because set-up puts clips on the entities below the sub-object
  // and none on its own entity.
  const auto sub_entity = world.CreateEntity("Sub");
  const auto fx = world.CreateEntity("Fx", sub_entity);
  if (c.particles) fx->Add<engine::ParticleSystem>(BurstSettings(3, 0.5f, 1.0f, c.loop_particles));
  if (c.animator) fx->Add<engine::AnimationController>(OneStateGraph(0.5f, c.animator == 2));
  // Done before set-up and the operations, so that a P finds the entity inactive and the tracks
  // wait for A instead of starting.
  if (!c.active_at_setup) fx->SetSelfActive(false);
  const auto sub = sub_entity->Add<VfxObject::VfxSubObject>();
  sub->SetupVfxClips();
  ASSERT_EQ(sub->GetClips().size(), 1u);
  const auto clip = sub->GetClips()[0];
  // Set-up has left this entity inactive, and the test drives the clip directly instead of calling
  // the sub-object's Play, which would have activated it.
  sub_entity->SetSelfActive(true);  // as a play would
  for (const char* op = c.ops; *op; ++op) {
    switch (*op) {
      case 'P': clip->Play(); break;
      case 'S': clip->Stop(); break;
      case 'F': clip->ForceStop(); break;
      case 'u': clip->ClipUpdate(0.1f); break;
      case 'W': clip->ClipUpdate(2.0f); break;
      case 'A': fx->SetSelfActive(true); break;
    }
  }
  EXPECT_EQ(clip->GetStateParticle(), c.particle);
  EXPECT_EQ(clip->GetStateAnimator(), c.animator_state);
  EXPECT_EQ(clip->IsFinished(), c.finished);
}

// A play puts a track in START and the next update makes it ACTIVE, so a stop right after a play
// finishes it at once. Stopped later, a track stays in WAIT_FINISH until its particles or
// animation have run out. A looping animation has no end to wait for, so there the stop finishes
// both tracks. A missing component leaves its track at NONE, which counts as finished.
INSTANTIATE_TEST_SUITE_P(
    Cases, VfxClipTrackTest,
    ::testing::Values(
        TrackCase{"SetUp", true, false, 1, true, "", S::IDLE, S::IDLE, false},
        TrackCase{"NeitherComponentIsFinishedFromTheStart", false, false, 0, true, "P", S::NONE, S::NONE, true},
        TrackCase{"Played", true, false, 1, true, "P", S::START, S::START, false},
        TrackCase{"Running", true, false, 1, true, "Pu", S::ACTIVE, S::ACTIVE, false},
        TrackCase{"BurstDiesOutAndTheDurationPasses", true, false, 0, true, "PuW", S::FINISHED, S::NONE, true},
        TrackCase{"StoppedLetsParticlesDieOut", true, true, 0, true, "PuS", S::WAIT_FINISH, S::NONE, false},
        TrackCase{"StoppedLoopEndsOnceEmpty", true, true, 0, true, "PuSW", S::FINISHED, S::NONE, true},
        TrackCase{"LoopWithoutStopRunsOn", true, true, 0, true, "PuWW", S::ACTIVE, S::NONE, false},
        TrackCase{"StopBeforeTheFirstStepFinishesIt", true, false, 0, true, "PS", S::FINISHED, S::NONE, true},
        TrackCase{"ForceStop", true, false, 1, true, "PuF", S::FINISHED, S::FINISHED, true},
        TrackCase{"InactiveAtSetUpWaits", true, false, 1, false, "Pu", S::WAIT_ACTIVATE, S::WAIT_ACTIVATE, false},
        TrackCase{"StartsOnceActive", true, false, 1, false, "PuAu", S::ACTIVE, S::ACTIVE, false},
        TrackCase{"StopWhileWaitingFinishes", true, false, 1, false, "PS", S::FINISHED, S::FINISHED, true},
        TrackCase{"AnimatorEndsItsClip", false, false, 1, true, "PuW", S::NONE, S::FINISHED, true},
        TrackCase{"LoopingAnimatorEndsTheWholeClipAtStop", true, true, 2, true, "PuS", S::FINISHED, S::FINISHED, true},
        TrackCase{"StoppedAnimatorRunsToItsEnd", false, false, 1, true, "PuS", S::NONE, S::WAIT_FINISH, false},
        TrackCase{"PlayAgainRestarts", true, false, 1, true, "PuFP", S::START, S::START, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Clips are listed depth first, parents before their children and inactive entities included. The
// phase reads PLAYING although nothing has been played, so it cannot tell whether Play was called.
TEST_F(VfxTest, SetUpPutsAClipOnEveryEntityBelowAndDeactivatesTheSubObject) {
  const auto root = world.CreateEntity("Root");
  const auto a = world.CreateEntity("A", root);
  const auto hidden = world.CreateEntity("Hidden", a);
  hidden->SetSelfActive(false);
  world.CreateEntity("B", root);
  const auto sub = root->Add<VfxObject::VfxSubObject>();
  sub->SetupVfxClips();
  std::vector<std::string> names;
  for (const auto& clip : sub->GetClips()) names.push_back(clip->GetEntity().Name());
  EXPECT_THAT(names, ::testing::ElementsAre("A", "Hidden", "B"));
  EXPECT_FALSE(root->FindComponent<VfxClip>());
  EXPECT_FALSE(root->SelfActive());
  EXPECT_EQ(sub->GetPhase(), VfxObject::VfxSubObject::E_PHASE::PLAYING);
}

TEST_F(VfxTest, ASubObjectWithoutClipsFinishesInItsFirstUpdateAfterPlay) {
  const auto sub = world.CreateEntity("Empty")->Add<VfxObject::VfxSubObject>();
  sub->SetupVfxClips();
  sub->Play();
  EXPECT_TRUE(sub->GetEntity().SelfActive());
  EXPECT_FALSE(sub->IsFinished());
  // With no clip to wait for, the end is still noticed by an update and not by Play itself. The
  // same update deactivates the entity again.
  sub->UpdateVfxSubObject(0.1f);
  EXPECT_TRUE(sub->IsFinished());
  EXPECT_FALSE(sub->GetEntity().SelfActive());
  sub->UpdateVfxSubObject(0.1f);  // finished: nothing more
  EXPECT_TRUE(sub->IsFinished());
}

TEST_F(VfxTest, ASubObjectNeverPlayedIsNotFinished) {
  const auto root = world.CreateEntity("Sub");
  world.CreateEntity("Fx", root)->Add<engine::ParticleSystem>(BurstSettings());
  const auto sub = root->Add<VfxObject::VfxSubObject>();
  sub->SetupVfxClips();
  // Ten seconds of updates leave the clip at IDLE. Updates alone do not finish an unplayed
  // sub-object, which matters to an effect that waits for its sub-objects to end.
  for (int i = 0; i < 10; ++i) sub->UpdateVfxSubObject(1.0f);
  EXPECT_FALSE(sub->IsFinished());
  EXPECT_EQ(sub->GetClips()[0]->GetStateParticle(), S::IDLE);
}

}  // namespace
}  // namespace vemlo::testing
