/*
 * Builds the demo's content in code: gift box colours, animation graphs, rating pictures and floor
 * images. The graph methods share one pattern: make clips with their curves and events, add them
 * as states, then join the states by transitions. Many event, trigger and state names are plain
 * strings that must match the ones the game uses, and the compiler cannot check them. Poses where
 * one clip hands over to the next are mostly kept equal, so that changing state does not make the
 * object jump.
 */
#include "showcase/scene/DemoContent.h"

#include <string>

#include "engine/animation/AnimationClip.h"
#include "engine/render/Material.h"
#include "engine/ui/Texture.h"
#include "game/giftbox/GiftBoxBase.h"
#include "game/giftbox/GiftBoxModel.h"
#include "game/giftbox/MatchEffect.h"
#include "game/screens/UiRating.h"
#include "showcase/record/FrameCanvas.h"

namespace game::showcase {
namespace {

using engine::AnimationClip;
using engine::Color;
using engine::ControllerGraph;
using engine::CurveProperty;
using engine::KeyframeCurve;
using engine::Vector3;

struct ColorDef {
  const char* name;
  Color main;
};

// Both the vivid and the pastel list are made from this table, so an entry added here appears in
// both, in the same order.
constexpr ColorDef COLORS[] = {
    {"Red", {0.90f, 0.20f, 0.20f, 1.0f}},    {"Blue", {0.20f, 0.40f, 0.95f, 1.0f}},
    {"Green", {0.20f, 0.75f, 0.30f, 1.0f}},  {"Yellow", {0.95f, 0.85f, 0.15f, 1.0f}},
    {"Purple", {0.60f, 0.30f, 0.85f, 1.0f}}, {"Orange", {0.98f, 0.55f, 0.10f, 1.0f}},
};

// A t of 0 gives a and 1 gives b. The result is opaque whatever the alpha of the two.
Color Mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

// The second colour is mixed from the already lightened main one, so it stays lighter than the
// main colour in both lists. Red's green channel of 0.20 gives 0.20 and 0.64 in the vivid list,
// and 0.56 and about 0.80 in the pastel one.
std::shared_ptr<DataGiftBoxColorList> MakeColors(const char* listName, float towardWhite) {
  auto list = std::make_shared<DataGiftBoxColorList>();
  list->SetName(listName);
  for (const auto& def : COLORS) {
    const Color main = Mix(def.main, Color::White(), towardWhite);
    const Color sub = Mix(main, Color::White(), 0.55f);
    auto color = std::make_shared<DataGiftBoxColor>(engine::Material::Create(std::string(def.name) + "_Main", main),
                                                    engine::Material::Create(std::string(def.name) + "_Sub", sub));
    color->SetName(def.name);
    list->m_GiftBoxColorList.push_back(std::move(color));
  }
  return list;
}

std::shared_ptr<AnimationClip> Clip(const char* name, float length, bool loop = false) {
  return AnimationClip::Create(name, length, loop);
}

// A standing state's clip: it holds one pose, since a pose lasts only while its state plays.
std::shared_ptr<AnimationClip> Hold(const char* name, CurveProperty property, const Vector3& value) {
  // One key at time zero is the whole clip, so it needs no length.
  auto clip = Clip(name, 0.0f);
  clip->AddCurve("", property, KeyframeCurve{{0.0f, value}});
  return clip;
}

}  // namespace

std::shared_ptr<DataGiftBoxColorList> DemoContent::VividColors() { return MakeColors("GiftBoxColorListVivid", 0.0f); }
std::shared_ptr<DataGiftBoxColorList> DemoContent::PastelColors() {
  return MakeColors("GiftBoxColorListPastel", 0.45f);
}

// A box slides in from x = -6 to 0, rests there, and leaves to x = 6.5 once cleared. Wait has no
// clip, and Clear has no transition out, so a box goes through the graph once.
std::shared_ptr<const ControllerGraph> DemoContent::GiftBoxGraph() {
  const Vector3 wait{-6.0f, 0.0f, 0.0f};
  const Vector3 place{0.0f, 0.0f, 0.0f};
  const Vector3 gone{6.5f, 0.0f, 0.0f};

  auto ready = Clip("GiftBoxReady", READY_LENGTH);
  ready->AddCurve("", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, wait}, {READY_LENGTH, place}});
  // Sits at the time of the last key, so it marks the moment the box reaches its place.
  ready->AddEvent(READY_LENGTH, "OnReadyAnimEnd");

  auto clear = Clip("GiftBoxClear", CLEAR_LENGTH);
  // The second key repeats the first to hold the box still until CLEAR_MOVE_START; without it the
  // box would start to drift away at once.
  clear->AddCurve("", CurveProperty::LocalPosition,
                  KeyframeCurve{{0.0f, place}, {CLEAR_MOVE_START, place}, {CLEAR_LENGTH, gone}});
  clear->AddEvent(0.0f, "OnClearAnimStart");
  clear->AddEvent(CLEAR_MOVE_START, "OnClearMoveStart");
  clear->AddEvent(CLEAR_LENGTH, "OnClearAnimEnd");

  auto graph = std::make_shared<ControllerGraph>();
  graph->AddTrigger(std::string(GiftBoxBase::PRESENT_BOX_STANBY_TRIGGER));
  graph->AddTrigger(std::string(GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER));
  auto idle = Hold("GiftBoxIdle", CurveProperty::LocalPosition, place);

  graph->AddState("Wait");
  graph->AddState("Ready", ready);
  graph->AddState("Idle", idle);
  graph->AddState("Clear", clear);
  graph->AddTransition("Wait", "Ready", {{std::string(GiftBoxBase::PRESENT_BOX_STANBY_TRIGGER)}});
  // Needs no trigger, unlike the other transitions here.
  graph->AddTransition("Ready", "Idle", {}, 1.0f);
  // Lets a box be cleared while it is still sliding in, without passing through Idle.
  graph->AddTransition("Ready", "Clear", {{std::string(GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER)}});
  graph->AddTransition("Idle", "Clear", {{std::string(GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER)}});
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::GiftBoxModelGraph() {
  // Swells to 1.15 halfway and comes back to 1, the scale that Idle holds, so the return does not
  // show.
  auto bound = Clip("GiftBoxModelObjectBound", BOUND_LENGTH);
  bound->AddCurve("", CurveProperty::LocalScale,
                  KeyframeCurve{{0.0f, Vector3::One()}, {BOUND_LENGTH * 0.5f, {1.15f, 1.15f, 1.15f}}, {BOUND_LENGTH, Vector3::One()}});
  bound->AddEvent(BOUND_LENGTH, "OnBoundAnimEnd");
  auto idle = Hold("GiftBoxModelIdle", CurveProperty::LocalScale, Vector3::One());
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Idle", idle);
  graph->AddState(std::string(GiftBoxModel::BOUND_STATE_NAME), bound);
  graph->AddTransition(GiftBoxModel::BOUND_STATE_NAME, "Idle", {}, 1.0f);
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::TimerGraph() {
  auto hurry = Clip("TimerHurry", 0.5f, true);
  // The first and last keys are equal, so the loop runs on without a jump, one pulse each half
  // second.
  hurry->AddCurve("", CurveProperty::LocalScale,
                  KeyframeCurve{{0.0f, Vector3::One()}, {0.25f, {1.2f, 1.2f, 1.2f}}, {0.5f, Vector3::One()}});
  auto normal = Hold("TimerNormal", CurveProperty::LocalScale, Vector3::One());
  auto graph = std::make_shared<ControllerGraph>();
  // A bool, not a trigger: the pulse lasts as long as the value is true, and each direction has
  // its own transition.
  graph->AddBool("IsHurry");
  graph->AddState("Normal", normal);
  graph->AddState("Hurry", hurry);
  graph->AddTransition("Normal", "Hurry", {{"IsHurry", true}});
  graph->AddTransition("Hurry", "Normal", {{"IsHurry", false}});
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::CountDownGraph() {
  // Scale zero hides the number between counts.
  auto init = Hold("CountDownInit", CurveProperty::LocalScale, Vector3::Zero());
  auto count = Clip("CountDown", 0.8f);
  // The number appears at 1.8 times its size, shrinks to normal in a quarter of a second and then
  // holds until 0.8, when the graph goes back to the hidden state.
  count->AddCurve("", CurveProperty::LocalScale,
                  KeyframeCurve{{0.0f, {1.8f, 1.8f, 1.8f}}, {0.25f, Vector3::One()}, {0.8f, Vector3::One()}});
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddTrigger("DoCountDown");
  graph->AddState("Init", init);
  graph->AddState("CountDown", count);
  graph->AddTransition("Init", "CountDown", {{"DoCountDown"}});
  graph->AddTransition("CountDown", "Init", {}, 1.0f);
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::ComboTextGraph() {
  auto show = Clip("ComboShow", 0.3f);
  // Starts enlarged and ends at the scale that Idle holds. Only Idle has a transition on the
  // trigger.
  show->AddCurve("", CurveProperty::LocalScale,
                 KeyframeCurve{{0.0f, {COMBO_POP_SCALE, COMBO_POP_SCALE, COMBO_POP_SCALE}}, {0.3f, Vector3::One()}});
  auto idle = Hold("ComboIdle", CurveProperty::LocalScale, Vector3::One());
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddTrigger("ShowCombo");
  graph->AddState("Idle", idle);
  graph->AddState("Show", show);
  graph->AddTransition("Idle", "Show", {{"ShowCombo"}});
  graph->AddTransition("Show", "Idle", {}, 1.0f);
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::RatingPopupGraph() {
  auto popup = Clip("RatingPopup", 0.8f);
  // The curve moves what lies at the path "Image", which must exist under that name in the popup;
  // it rises 90 units in 0.8 seconds.
  popup->AddCurve("Image", CurveProperty::LocalPosition, KeyframeCurve{{0.0f, Vector3::Zero()}, {0.8f, {0.0f, 90.0f, 0.0f}}});
  popup->AddEvent(0.8f, "OnAnimEnd");
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Popup", popup);
  return graph;
}

std::shared_ptr<const ControllerGraph> DemoContent::MatchEffectGraph() {
  auto play = Clip("MatchEffect", MATCH_EFFECT_LENGTH);
  // Grows in x and y only; z stays at 1. The end event comes with the last key, when the effect is
  // at its largest.
  play->AddCurve("", CurveProperty::LocalScale,
                 KeyframeCurve{{0.0f, {0.6f, 0.6f, 1.0f}}, {MATCH_EFFECT_LENGTH, {1.3f, 1.3f, 1.0f}}});
  play->AddEvent(MATCH_EFFECT_LENGTH, std::string(MatchEffect::END_EVENT));
  auto graph = std::make_shared<ControllerGraph>();
  graph->AddState("Play", play);
  return graph;
}

// The index in the result is the rating's numeric value, so the colours here must stay in the
// order of the ratings, one for each turn of the loop.
std::vector<std::shared_ptr<engine::Picture>> DemoContent::RatingPictures() {
  const Color colors[] = {{0.30f, 0.80f, 0.35f, 1.0f}, {0.25f, 0.55f, 0.95f, 1.0f}, {0.70f, 0.35f, 0.90f, 1.0f},
                          {1.00f, 0.78f, 0.10f, 1.0f}};
  constexpr int WIDTH = 240;
  constexpr int HEIGHT = 80;
  // A character takes 6 font pixels, so 30 canvas pixels at this size; seven letters make 210 of
  // the 240.
  constexpr float LETTER_PIXEL = 5.0f;  // "AMAZING" and "AWESOME" fill most of the bar
  const Color ink{0.08f, 0.08f, 0.12f, 1.0f};
  std::vector<std::shared_ptr<engine::Picture>> pictures;
  for (int i = 0; i < 4; ++i) {
    const std::string name(ComboRatingName(static_cast<E_COMBO_RATING>(i)));
    // The bar in the rating's colour with the rating's word on it, so a popup reads as its rating.
    FrameCanvas canvas(WIDTH, HEIGHT);
    canvas.Fill(colors[i]);
    canvas.DrawText(name, 0.0f, 0.0f, WIDTH, HEIGHT, LETTER_PIXEL, engine::TextAlign::Center, ink);
    std::vector<Color> pixels;
    pixels.reserve(WIDTH * HEIGHT);
    // Copies row by row from the bottom, as the canvas has its origin there: pixel (3, 2) lands at
    // index 2 * 240 + 3 = 483.
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x) pixels.push_back(canvas.At(x, y));
    auto texture = engine::Texture::Create(WIDTH, HEIGHT);
    texture->SetName(name);
    // The pixels go in before the texture is handed to the picture, because the move below leaves
    // this pointer empty.
    texture->SetAllPixels(pixels);
    texture->Apply();
    auto picture = engine::Picture::Create(std::move(texture));
    picture->SetName(name);
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// Four scales, as many as there are rating pictures, growing with the index.
std::vector<float> DemoContent::RatingScales() { return {1.0f, 1.1f, 1.25f, 1.4f}; }

// The three differ only in name and colour.
std::vector<std::shared_ptr<engine::FlatImage>> DemoContent::FloorPictures() {
  return {engine::FlatImage::Create("FloorWood", 512, 512, 32.0f, {0.80f, 0.68f, 0.52f, 1.0f}),
          engine::FlatImage::Create("FloorMint", 512, 512, 32.0f, {0.72f, 0.88f, 0.80f, 1.0f}),
          engine::FlatImage::Create("FloorNight", 512, 512, 32.0f, {0.30f, 0.32f, 0.45f, 1.0f})};
}

}  // namespace game::showcase
