/*
 * Drives an animation graph with explicit time steps and checks the poses and node times that come
 * out. Clip nodes feed an output directly or through a mixer; the output is bound to a controller,
 * and evaluating the graph advances the nodes and writes the blended local positions to that
 * controller's entity and its child. Weights and masks changed between evaluations take effect at
 * the next one. The last test checks curve interpolation alone, without a world.
 */
#include "engine/animation/AnimationGraph.h"

#include <gtest/gtest.h>

#include "engine/WorldTestSupport.h"
#include "engine/animation/AnimationController.h"
#include "engine/animation/AnimationCurve.h"

namespace engine::testing {
namespace {

// A clip that moves `path` along x from 0 to `to` over one second.
std::shared_ptr<AnimationClip> MoveX(const std::string& path, float to, bool loop = false) {
  auto clip = AnimationClip::Create("move" + path, 1.0f, loop);
  // The path is relative to the controller's entity: empty means that entity itself. With `to` =
  // 10 the keys join linearly, so half a second in gives x = 5.
  clip->AddCurve(path, CurveProperty::LocalPosition, KeyframeCurve{{0.0f, {0, 0, 0}}, {1.0f, {to, 0, 0}}});
  return clip;
}

class AnimationGraphTest : public WorldTest {
 protected:
  AnimationGraphTest() {
    body = world.CreateEntity("Body");
    arm = world.CreateEntity("Arm", body);
    arm->GetTransform().SetLocalPosition({0, 7, 0});  // its rest pose
    controller = body->Add<AnimationController>();
    graph = AnimationGraph::Create(world, "test");
    // Keeps world.Step from evaluating the graph, so that only explicit Evaluate calls move its
    // nodes; the test of automatic graphs switches this off again.
    graph.SetManualUpdate(true);
  }
  float BodyX() const { return body->GetTransform().LocalPosition().x; }
  Vector3 ArmAt() const { return arm->GetTransform().LocalPosition(); }

  Ref<Entity> body;
  Ref<Entity> arm;
  Ref<AnimationController> controller;
  AnimationGraph graph;
};

TEST_F(AnimationGraphTest, AClipNodeAdvancesBySecondsTimesSpeedAndHoldsOrWrapsAtItsEnd) {
  auto hold = graph.CreateClipNode(MoveX("", 10));
  auto wrap = graph.CreateClipNode(MoveX("", 10, true));
  hold.SetSpeed(2.0f);
  // Nodes advance even though no output uses them: 0.25 s at speed 2 is 0.5, at the default speed
  // 0.25.
  graph.Evaluate(0.25f);
  EXPECT_FLOAT_EQ(hold.LocalTime(), 0.5f);
  EXPECT_FLOAT_EQ(wrap.LocalTime(), 0.25f);
  // The first clip would reach 0.5 + 2 = 2.5 and is held at its length, 1; the looping one reaches
  // 1.25 and wraps to 0.25.
  graph.Evaluate(1.0f);
  EXPECT_FLOAT_EQ(hold.LocalTime(), 1.0f);
  EXPECT_FLOAT_EQ(wrap.LocalTime(), 0.25f);
  hold.SetSpeed(0.0f);
  graph.Evaluate(0.5f);
  EXPECT_FLOAT_EQ(hold.LocalTime(), 1.0f);
}

TEST_F(AnimationGraphTest, AMixerBlendsByNormalisedWeightsAndAnOutputPosesTheControllersEntity) {
  auto a = graph.CreateClipNode(MoveX("", 10));
  auto b = graph.CreateClipNode(MoveX("", 20));
  auto mixer = graph.CreateMixer(2);
  mixer.Connect(a, 0);
  mixer.Connect(b, 1);
  mixer.SetInputWeight(0, 3.0f);  // 3 : 1, normalised to 0.75 : 0.25
  mixer.SetInputWeight(1, 1.0f);
  auto output = graph.CreateOutput("Body", controller, mixer);
  EXPECT_TRUE(controller->IsPosedByGraph());
  graph.Evaluate(0.5f);
  EXPECT_FLOAT_EQ(BodyX(), 0.75f * 5.0f + 0.25f * 10.0f);
  mixer.Disconnect(1);
  // A zero step poses again without moving time. The one input left has weight 3, which normalises
  // to 1, so x is the first clip's 5 alone.
  graph.Evaluate(0.0f);
  EXPECT_FLOAT_EQ(BodyX(), 5.0f);
  output.Destroy();
  EXPECT_FALSE(output.IsValid());
  EXPECT_FALSE(controller->IsPosedByGraph());
}

TEST_F(AnimationGraphTest, AChannelOnlySomeInputsAnimateBlendsWithItsRestValue) {
  auto arm_clip = AnimationClip::Create("arm", 1.0f);
  arm_clip->AddCurve("Arm", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, {0, 1, 0}}});
  auto a = graph.CreateClipNode(arm_clip);
  auto b = graph.CreateClipNode(MoveX("", 10));
  auto mixer = graph.CreateMixer(2);
  mixer.Connect(a, 0);
  mixer.Connect(b, 1);
  mixer.SetInputWeight(0, 0.5f);
  mixer.SetInputWeight(1, 0.5f);
  (void)graph.CreateOutput("Body", controller, mixer);
  graph.Evaluate(1.0f);
  // The second clip has no arm curve, so its half share is the arm's rest y of 7: 0.5 + 3.5 = 4.
  // Leaving that share out would give 1.
  EXPECT_FLOAT_EQ(ArmAt().y, 0.5f * 1.0f + 0.5f * 7.0f);
  EXPECT_FLOAT_EQ(BodyX(), 0.5f * 10.0f);
}

TEST_F(AnimationGraphTest, ALayerOverridesOnlyTheChannelsOfItsMaskByItsWeight) {
  auto both = AnimationClip::Create("both", 1.0f);
  both->AddCurve("", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, {100, 0, 0}}});
  both->AddCurve("Arm", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, {0, 100, 0}}});
  auto base = graph.CreateClipNode(MoveX("", 10));
  auto layer = graph.CreateClipNode(both);
  auto layers = graph.CreateLayerMixer(2);
  layers.Connect(base, 0);
  layers.Connect(layer, 1);
  layers.SetInputWeight(0, 1.0f);
  // Layer weights are not normalised against each other: 0.5 moves the result halfway from the
  // base to the layer. Shares of 2/3 and 1/3 would make the unmasked x below 40, not 55.
  layers.SetInputWeight(1, 0.5f);
  (void)graph.CreateOutput("Body", controller, layers);

  layers.SetLayerMask(1, std::make_shared<BodyMask>(BodyMask{"Arm"}));
  graph.Evaluate(1.0f);
  EXPECT_FLOAT_EQ(BodyX(), 10.0f);                  // not in the mask: the base alone
  EXPECT_FLOAT_EQ(ArmAt().y, 0.5f * 7 + 0.5f * 100);  // over its rest value

  layers.SetLayerMask(1, nullptr);  // no mask: every channel
  graph.Evaluate(0.0f);
  EXPECT_FLOAT_EQ(BodyX(), 0.5f * 10 + 0.5f * 100);
  layers.SetInputWeight(1, 0.0f);
  graph.Evaluate(0.0f);
  EXPECT_FLOAT_EQ(BodyX(), 10.0f);
  EXPECT_FLOAT_EQ(ArmAt().y, 7.0f);  // back to rest once nothing animates it
}

TEST_F(AnimationGraphTest, TheControllersOwnStatesPoseNothingWhileAnOutputTargetsIt) {
  auto states = std::make_shared<ControllerGraph>();
  states->AddState("Move", MoveX("", 50, true));
  controller->SetGraph(states);
  auto node = graph.CreateClipNode(MoveX("", 10));
  (void)graph.CreateOutput("Body", controller, node);
  world.Step(0.5f);  // the controller's own pass advances its state
  EXPECT_FLOAT_EQ(BodyX(), 0.0f);
  graph.Evaluate(0.5f);
  EXPECT_FLOAT_EQ(BodyX(), 5.0f);
  graph.Destroy();
  // The state's time kept running while the graph posed the body. Had it stood still, this step
  // would bring it to 0.25 s and x to 12.5, short of the 20 asked for.
  world.Step(0.25f);
  EXPECT_GT(BodyX(), 20.0f);  // posed by its states again
}

TEST_F(AnimationGraphTest, AnAutomaticGraphIsEvaluatedByTheFramesScaledStepOncePlayed) {
  graph.SetManualUpdate(false);
  auto node = graph.CreateClipNode(MoveX("", 10));
  (void)graph.CreateOutput("Body", controller, node);
  world.Step(0.25f);
  EXPECT_FLOAT_EQ(node.LocalTime(), 0.0f);  // not played yet
  graph.Play();
  world.GetTime().SetTimeScale(2.0f);
  // 0.25 s at time scale 2 moves the node by 0.5 s; the unscaled step would leave it at 0.25.
  world.Step(0.25f);
  EXPECT_FLOAT_EQ(node.LocalTime(), 0.5f);
}

TEST_F(AnimationGraphTest, DestroyedHandlesTestInvalidAndUsingThemIsADefinedError) {
  auto node = graph.CreateClipNode(MoveX("", 10));
  auto mixer = graph.CreateMixer(1);
  mixer.Connect(node, 0);
  // Destroying a node also empties the mixer slot it fed; its own handle can still be asked
  // IsValid.
  node.Destroy();
  EXPECT_FALSE(node.IsValid());
  EXPECT_FALSE(mixer.Input(0).IsValid());
  EXPECT_THROW((void)node.LocalTime(), InvalidOperationError);
  EXPECT_THROW(mixer.Connect(mixer, 0), ArgumentError);  // a loop
  EXPECT_THROW(mixer.Connect(graph.CreateClipNode(MoveX("", 1)), 1), ArgumentOutOfRangeError);
  EXPECT_THROW(graph.Evaluate(-1.0f), ArgumentOutOfRangeError);
  graph.Destroy();
  EXPECT_FALSE(graph.IsValid());
  EXPECT_FALSE(mixer.IsValid());
  EXPECT_THROW(graph.Evaluate(0.0f), InvalidOperationError);
  EXPECT_THROW(mixer.SetInputWeight(0, 1.0f), InvalidOperationError);
  EXPECT_FALSE(AnimationGraph().IsValid());
}

TEST(AnimationCurveTest, KeysWithoutTangentsJoinByLinesAndTangentsShapeTheSpan) {
  const AnimationCurve line{{0.0f, 0.0f}, {10.0f, 1.0f}};
  EXPECT_FLOAT_EQ(line.Evaluate(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(line.Evaluate(2.5f), 0.25f);
  EXPECT_FLOAT_EQ(line.Evaluate(11.0f), 1.0f);
  AnimationCurve ease;
  ease.AddKey(0.0f, 0.0f, 0.0f, 0.0f);
  ease.AddKey(1.0f, 1.0f, 0.0f, 0.0f);
  // By symmetry the middle is 0.5, just as on a straight line, so only the quarter point tells the
  // eased curve from one.
  EXPECT_FLOAT_EQ(ease.Evaluate(0.5f), 0.5f);
  EXPECT_LT(ease.Evaluate(0.25f), 0.25f);  // flat tangents: slow at the ends
  EXPECT_FLOAT_EQ(AnimationCurve().Evaluate(3.0f), 0.0f);
  AnimationCurve bad;
  EXPECT_THROW(bad.AddKey(NAN, 0.0f), ArgumentError);
}

}  // namespace
}  // namespace engine::testing
