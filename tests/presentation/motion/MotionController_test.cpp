// Motion playback through the real frame loop: when layers end and wrap, how cross-fades weigh the
// two clips, what layer masks let through, the speeds the graph is given, and the mended faults.

#include "presentation/motion/MotionController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "presentation/motion/MotionTestSupport.h"

namespace vemlo::testing {
namespace {

using E_FIXED_FPS_MODE = MasterDeltaTimeSystem::E_FIXED_FPS_MODE;

// One playback setup and the updates at which its flags must come. The expected update is (length
// - start_frame) divided by the frames gained per update, which is the speed times 60 over the
// fixed rate.
struct EndCase {
  const char* name;
  float seconds;
  bool loop;
  float speed;
  float start_frame;
  enum class Rate { Target60, Fixed30, VSync60, Unlimited } rate;
  // This is the clip's seconds times 60, whatever the rate: 1.5 s is 90 in the 30 fps case too.
  float length;      // the layer's length in frames
  int end_update;    // the owner update that sets the end flag; 0 = none within 400
  int first_wrap;    // the first update that sets the loop-end flag; 0 = none
};

// The updates are counted by the fixture's controller, so the expected numbers are owner updates
// and not seconds.
class MotionEndTest : public MotionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MotionEndTest, TheLayerEndsOrWrapsOnTheUpdateItsFramesReachTheLength) {
  const EndCase& c = GetParam();
  // Target60 changes nothing and so relies on the rate the fixture starts with. At Fixed30 an
  // update is worth two sixtieths, which is why 90 frames are reached in 45 updates.
  switch (c.rate) {
    case EndCase::Rate::Target60: break;
    case EndCase::Rate::Fixed30: master->SetFixedFrameRate(30, 30, E_FIXED_FPS_MODE::TARGET_FRAME_RATE); break;
    case EndCase::Rate::VSync60: master->SetFrameRate(60, E_FIXED_FPS_MODE::V_SYNC); break;  // engine target -1
    case EndCase::Rate::Unlimited: master->SetFrameRate(0, E_FIXED_FPS_MODE::TARGET_FRAME_RATE); break;
  }
  // The third from last argument is the fade curve, then come the layer and the start frame.
  // Starting at frame 30 leaves 60 of the 90 frames to play.
  motion->SetMotion(MoveClip("clip", c.seconds, 1.0f, c.loop), 0.0f, nullptr, 0, c.start_frame);
  motion->SetMotionSpeed(c.speed);
  EXPECT_FLOAT_EQ(motion->GetMotionLength(), c.length);
  int end_update = 0;
  int first_wrap = 0;
  // The loop stops at the first end flag. The cases that never end, speed 0 and the loops, run all
  // 400 frames, which is what proves their expected 0.
  for (int frame = 1; frame <= 400 && !end_update; ++frame) {
    Frame();
    if (motion->IsMotionEnd()) end_update = motion->updates;
    // Only the first wrap is kept, since the 90-frame loop wraps again at 180, 270 and 360 within
    // the 400 frames.
    if (motion->IsMotionLoopEnd() && !first_wrap) first_wrap = motion->updates;
  }
  EXPECT_EQ(end_update, c.end_update);
  EXPECT_EQ(first_wrap, c.first_wrap);
  // An ended layer must rest exactly on its length, without running past it.
  if (c.end_update) {
    EXPECT_FLOAT_EQ(motion->GetMotionFrame(), c.length);
  }
}

// Speed 2 halves the 90 updates to 45 and speed 0.5 doubles them to 180. With no length there is
// nothing to play: the plain clip ends on update 1, while the empty loop raises neither flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionEndTest,
    ::testing::Values(EndCase{"Speed1", 1.5f, false, 1.0f, 0.0f, EndCase::Rate::Target60, 90, 90, 0},
                      EndCase{"Speed2", 1.5f, false, 2.0f, 0.0f, EndCase::Rate::Target60, 90, 45, 0},
                      EndCase{"SpeedHalf", 1.5f, false, 0.5f, 0.0f, EndCase::Rate::Target60, 90, 180, 0},
                      EndCase{"StartFrame30", 1.5f, false, 1.0f, 30.0f, EndCase::Rate::Target60, 90, 60, 0},
                      EndCase{"Fixed30", 1.5f, false, 1.0f, 0.0f, EndCase::Rate::Fixed30, 90, 45, 0},
                      EndCase{"Speed0", 1.5f, false, 0.0f, 0.0f, EndCase::Rate::Target60, 90, 0, 0},
                      EndCase{"LoopWrapsNeverEnds", 1.5f, true, 1.0f, 0.0f, EndCase::Rate::Target60, 90, 0, 90},
                      // the length counts in sixtieths whatever the engine's frame-rate setting
                      EndCase{"VSyncTargetUnset", 1.5f, false, 1.0f, 0.0f, EndCase::Rate::VSync60, 90, 90, 0},
                      EndCase{"MasterRateUnlimitedCountsAs60", 1.5f, false, 1.0f, 0.0f, EndCase::Rate::Unlimited, 90, 90, 0},
                      EndCase{"EmptyClipEndsAtOnce", 0.0f, false, 1.0f, 0.0f, EndCase::Rate::Target60, 0, 1, 0},
                      EndCase{"EmptyLoopStaysAtFrame0", 0.0f, true, 1.0f, 0.0f, EndCase::Rate::Target60, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The loop is 30 frames long, so 70 updates wrap at 30 and 60 and leave the layer on frame 10. A
// flag that was not cleared would put 31 and its followers into the list.
TEST_F(MotionTest, TheLoopEndFlagHoldsForTheWrappingUpdateOnly) {
  motion->SetMotion(MoveClip("loop", 0.5f, 1.0f, true));
  std::vector<int> wraps;
  for (int i = 0; i < 70; ++i) {
    Frame();
    if (motion->IsMotionLoopEnd()) wraps.push_back(motion->updates);
  }
  EXPECT_THAT(wraps, ::testing::ElementsAre(30, 60));
  EXPECT_FALSE(motion->IsMotionEnd());
  EXPECT_NEAR(motion->GetMotionFrame(), 10.0f, 1e-3f);
}

// The pose moves by the time gathered in owner updates, not by the frames the engine runs. After
// 30 updates x is 30, and five more frames without an update must leave it there, with the clip
// node's speed at 0.
TEST_F(MotionTest, TheGraphPosesTheFigureByTheTimeTheOwnerGathered) {
  motion->SetMotion(MoveClip("walk", 1.0f, 60.0f));  // one unit per frame
  Frames(30);
  EXPECT_NEAR(FigureX(), 30.0f, 1e-3f);
  owner->update = false;  // no owner update: the graph is evaluated by 0 s and stands still
  Frames(5);
  EXPECT_NEAR(FigureX(), 30.0f, 1e-3f);
  EXPECT_FLOAT_EQ(motion->GetPlayer(0)->GetCurrentClipNode().Speed(), 0.0f);
}

// The speeds are set in the opposite order to the clips, and each must land on its own layer.
TEST_F(MotionTest, ALayersNodeSpeedIsItsSpeedRelativeToTheControllersTime) {
  motion->SetMotion(MoveClip("a", 5.0f), 0.0f, nullptr, 0);
  motion->SetMotion(MoveClip("b", 5.0f), 0.0f, nullptr, 1);
  motion->SetMotionSpeed(2.0f, 1);
  motion->SetMotionSpeed(0.5f, 0);
  Frame();
  EXPECT_FLOAT_EQ(motion->GetPlayer(0)->GetCurrentClipNode().Speed(), 0.5f);
  EXPECT_FLOAT_EQ(motion->GetPlayer(1)->GetCurrentClipNode().Speed(), 2.0f);
  // The gathered time must be back at 0 after the evaluation; left standing, it would be counted
  // again in the next frame.
  EXPECT_FLOAT_EQ(motion->GetGameDeltaTimeSecond(), 0.0f);  // used up by the evaluation
}

// Without a curve the new clip's weight after evaluation k is k / inter_frame. With one, that
// ratio goes through the curve and the result is held at 0 from below.
struct FadeCase {
  const char* name;
  float inter_frame;
  bool curve;  // the curve from -1 to 1: its first half would weigh the new clip below 0
  std::vector<float> weights;  // the new clip's weight after each evaluation
};

class MotionFadeTest : public MotionTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(MotionFadeTest, TheNewClipsWeightRisesOverTheInterFrames) {
  const FadeCase& c = GetParam();
  // The first clip asks for 10 inter frames but has no clip to fade from, so the layer must report
  // an inter frame of 0, no previous node and full weight at once.
  motion->SetMotion(MoveClip("idle", 10.0f), 10.0f);  // the first clip cuts in whatever the inter frame
  Frame();
  const auto* layer = motion->GetPlayer(0);
  auto mixer = motion->GetPlayer(0)->GetPrevClipNode();
  EXPECT_FALSE(layer->GetPrevClipNode().IsValid());
  EXPECT_FLOAT_EQ(layer->GetInterFrame(), 0.0f);
  // GetPlayer gives a const player, and the mixer is reached through a non-const method, hence the
  // cast. The reference is kept across the second SetMotion, so the weights are read from the same
  // layer mixer.
  auto& layer_mixer = const_cast<MotionPlayer*>(layer)->GetMixer();
  EXPECT_FLOAT_EQ(layer_mixer.InputWeight(0), 1.0f);

  // The curve runs in a straight line from -1 to 1, so its value at ratio t is 2t - 1, which is
  // negative up to the middle of the fade.
  const auto curve = std::make_shared<engine::AnimationCurve>(engine::AnimationCurve{{0.0f, -1.0f}, {1.0f, 1.0f}});
  motion->SetMotion(MoveClip("walk", 10.0f), c.inter_frame, c.curve ? curve : nullptr);
  std::vector<float> weights;
  for (std::size_t i = 0; i < c.weights.size(); ++i) {
    Frame();
    // Input 0 is the new clip and input 1 the one fading out.
    weights.push_back(layer_mixer.InputWeight(0));
    // When the fade is over the old clip's node is done and its input empty, so there is no second
    // weight left to compare.
    if (layer->GetPrevClipNode().IsDone()) continue;
    EXPECT_FLOAT_EQ(layer_mixer.InputWeight(1), 1.0f - layer_mixer.InputWeight(0));
  }
  for (std::size_t i = 0; i < c.weights.size(); ++i) EXPECT_NEAR(weights[i], c.weights[i], 1e-5f) << "evaluation " << i + 1;
  // The weights listed in a case span its whole fade, so after the last one the old clip must be
  // finished and taken off the mixer.
  EXPECT_TRUE(layer->GetPrevClipNode().IsDone());
  EXPECT_FALSE(layer_mixer.Input(1).IsValid());
  (void)mixer;
}

// Under the curve evaluation 5 gives 2 x 0.5 - 1 = 0 and evaluation 6 gives 2 x 0.6 - 1 = 0.2. A
// cut has the full weight from its first evaluation.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionFadeTest,
    ::testing::Values(FadeCase{"Cut", 0.0f, false, {1.0f}},
                      FadeCase{"TenFrames", 10.0f, false, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}},
                      FadeCase{"CurveClampedAt0", 10.0f, true, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionTest, AFadeBlendsThePosesOfTheTwoClips) {
  // This clip moves the figure by 0, so the blended x is just the running clip's position times
  // its weight.
  motion->SetMotion(MoveClip("stay", 10.0f, 0.0f));
  Frame();
  motion->SetMotion(MoveClip("run", 10.0f, 600.0f), 4.0f);  // one unit per frame, x 60
  Frames(2);
  // run has played 2 frames (x = 2); its weight is 2 / 4
  EXPECT_NEAR(FigureX(), 0.5f * 2.0f, 1e-3f);
}

// The wave moves the arm one unit per frame and its clock runs on while the layer is not to be
// seen. The expected positions therefore follow the frames since the start: 11 at half weight,
// then 13 at full weight.
TEST_F(MotionTest, AnUpperLayerShowsOnlyThroughItsMaskAndWeight) {
  motion->SetMotion(MoveClip("base", 10.0f, 0.0f));
  motion->SetMotion(MoveClip("wave", 1.0f, 60.0f, false, "Arm"), 0.0f, nullptr, 1);
  Frames(10);
  EXPECT_FLOAT_EQ(arm->GetTransform().LocalPosition().x, 0.0f) << "layer 1 starts with weight 0";
  motion->SetLayerMask(1, std::make_shared<engine::BodyMask>(engine::BodyMask{"Arm"}), 0.5f);
  Frame();
  EXPECT_NEAR(arm->GetTransform().LocalPosition().x, 0.5f * 11.0f, 1e-3f);
  // A mask for another body part hides the wave even at full weight. This frame is the wave's
  // 12th, which is why the next visible position is 13.
  motion->SetLayerMask(1, std::make_shared<engine::BodyMask>(engine::BodyMask{"Leg"}), 1.0f);
  Frame();
  EXPECT_FLOAT_EQ(arm->GetTransform().LocalPosition().x, 0.0f) << "outside the mask";
  motion->SetLayerMask(1, std::make_shared<engine::BodyMask>(engine::BodyMask{"Arm"}), 1.0f);
  motion->SetLayerMask(7, nullptr, 0.0f);  // above the layers: nothing
  Frame();
  EXPECT_NEAR(arm->GetTransform().LocalPosition().x, 13.0f, 1e-3f);
  // A null mask on an existing layer takes its weight to 0, overriding the 1.0 passed with it.
  motion->SetLayerMask(1, nullptr, 1.0f);  // silenced
  Frame();
  EXPECT_FLOAT_EQ(motion->GetLayerMixer().InputWeight(1), 0.0f);
  EXPECT_FLOAT_EQ(arm->GetTransform().LocalPosition().x, 0.0f);
}

// Layers run from 0 to 4. Setting a clip on layer 5 is dropped, asking for its player gives null,
// and the end query for a layer that does not exist answers false.
TEST_F(MotionTest, SetMotionIgnoresANullClipAndLayersAboveFour) {
  motion->SetMotion(nullptr);
  motion->SetMotion(MoveClip("x", 1.0f), 0.0f, nullptr, 5);
  Frame();
  EXPECT_EQ(motion->GetPlayer(0)->GetSeqId(), MotionPlayer::E_GRAPH_API_SEQUENCE_ID::INVALID);
  EXPECT_EQ(motion->GetPlayer(5), nullptr);
  EXPECT_FALSE(motion->IsMotionEnd(9));
}

// Had the states been allowed to pose, the far clip would put the figure at about 50 after three
// frames (1000 x 3 / 60) instead of 3.
TEST_F(MotionTest, TheControllersOwnStatesPoseNothingWhileTheMotionControllerDoes) {
  auto states = std::make_shared<engine::ControllerGraph>();
  states->AddState("Far", MoveClip("far", 1.0f, 1000.0f, true));
  animator->SetGraph(states);
  motion->SetMotion(MoveClip("near", 1.0f, 60.0f));
  Frames(3);
  EXPECT_NEAR(FigureX(), 3.0f, 1e-3f);
}

// A missing animation controller costs the output but not the graph, so clips can still be set and
// updated. The error count is checked again after the frames to show that playing adds no further
// errors.
TEST_F(MotionTest, WithoutAnAnimationControllerTheGraphStaysWithoutAnOutputAndAnErrorIsLogged) {
  const auto lone = world.CreateEntity("Lone")->Add<MotionController>();
  lone->InitializeMotionController();
  EXPECT_TRUE(lone->GetGraph().IsValid());
  EXPECT_FALSE(lone->GetGraphOutput().IsValid());
  EXPECT_EQ(lone->GetGraph().OutputCount(), 0u);
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 1u);
  lone->SetMotion(MoveClip("x", 1.0f));
  Frames(2);  // plays without posing, and without failing
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 1u);
}

// The copied handle refers to the first graph, so its turning invalid shows that the second
// initialise destroyed that graph and did not just replace the handle.
TEST_F(MotionTest, ASecondInitialiseDestroysTheFirstGraphAndFinaliseTheLast) {
  const engine::AnimationGraph first = motion->GetGraph();
  motion->InitializeMotionController();
  EXPECT_FALSE(first.IsValid());
  EXPECT_TRUE(motion->GetGraph().IsValid());
  EXPECT_EQ(motion->GetGraph().OutputCount(), 1u);
  motion->FinalizeMotionController();
  EXPECT_FALSE(motion->GetGraph().IsValid());
  // Finalising must also release the animation controller, not only the graph.
  EXPECT_FALSE(animator->IsPosedByGraph());
  Frame();  // evaluation without a graph does nothing
}

// The old controller must be let go as the new one is taken on, so that the graph poses one of
// them at a time. The null at the end must leave the present output in place.
TEST_F(MotionTest, SwitchAnimatorMovesTheOutputToAnotherController) {
  const auto other = world.CreateEntity("Other")->Add<engine::AnimationController>();
  motion->SwitchAnimator(other);
  EXPECT_FALSE(animator->IsPosedByGraph());
  EXPECT_TRUE(other->IsPosedByGraph());
  EXPECT_EQ(motion->GetGraphOutput().Name(), "Other");
  motion->SwitchAnimator(nullptr);  // ignored
  EXPECT_TRUE(other->IsPosedByGraph());
}

// A frame of engine time still counts as one frame of motion, so 30 updates reach frame 30. The
// single warning over 30 updates shows that it is not repeated per update.
TEST_F(MotionTest, WithoutALiveMasterMotionCountsTheEnginesFrameTimeAndWarnsOnce) {
  world.DestroyNow(master);
  motion->SetMotion(MoveClip("walk", 1.0f, 60.0f));
  Frames(30);
  EXPECT_EQ(motion->updates, 30);
  EXPECT_FLOAT_EQ(motion->GetMotionFrame(), 30.0f);
  EXPECT_NEAR(FigureX(), 30.0f, 1e-2f);
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), 1u);
}

// InitializeMotionController is not called on this one, so there is no graph or layer to work on.
// The calls must return without effect, and the end query must answer false.
TEST_F(MotionTest, BeforeInitialisationNothingHappens) {
  const auto fresh = world.CreateEntity("Fresh")->Add<MotionController>();
  fresh->SetMotion(MoveClip("x", 1.0f));
  fresh->UpdateMotionController();
  fresh->SetLayerMask(1, std::make_shared<engine::BodyMask>(), 1.0f);
  Frame();
  EXPECT_FALSE(fresh->IsMotionEnd());
  EXPECT_FALSE(fresh->GetGraph().IsValid());
}

}  // namespace
}  // namespace vemlo::testing
