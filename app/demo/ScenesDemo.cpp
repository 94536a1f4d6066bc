// The scenes demo: a director kept across scene loads steps the touch tracker, a state machine whose
// flow is a data asset, and the scene system, whose transitions load the engine scenes of the flow's
// states.

#include "app/demo/ScenesDemo.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "showcase/record/FrameCanvas.h"
#include "app/demo/DemoRegistry.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "engine/assets/DataAssets.h"
#include "engine/display/Screen.h"
#include "engine/input/Input.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/UiEventDispatcher.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRoot.h"
#include "engine/ui/UiText.h"
#include "presentation/fsm/FsmAssetTypes.h"
#include "presentation/fsm/FsmController.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"
#include "presentation/input/InputSystem.h"
#include "presentation/motion/InOutEffectAnimation.h"
#include "presentation/motion/MotionController.h"
#include "presentation/scene/SceneObject.h"
#include "presentation/scene/SceneSystem.h"

#ifndef VEMLO_DEMO_CONTENT
#define VEMLO_DEMO_CONTENT "app/demo/content"
#endif

namespace vemlo::demo {
namespace {

using engine::Color;
using engine::Vector2;

constexpr int kScreenWidth = 1080;
constexpr int kScreenHeight = 1920;
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr int kFramesPerLoad = 3;
constexpr int kSnapshotWidth = 270;
constexpr char kTitlePath[] = "demo/title";
constexpr char kStagePath[] = "demo/stage";
constexpr float kCurtainSeconds = 0.5f;  // to slide over the screen, and again to slide off it
const Vector2 kNextButton = kScenesDemoNextButton;

// A state's payload in the flow file: the line the journal shows when the state is entered.
class ScenesDemoCaption : public FsmStateData {
 public:
  void ReadFields(const engine::AssetReader& reader) override {
    FsmStateData::ReadFields(reader);
    reader.Read("m_Caption", m_Caption);
  }
  std::string m_Caption;
};

// The journal: one line per event, numbered by frame.
class Journal {
 public:
  Journal(std::ostream& out, const engine::World& world) : out_(out), world_(world) {}
  void Line(const char* kind, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "f%04lld  %-6s ", static_cast<long long>(world_.GetTime().FrameCount()), kind);
    out_ << head << text << '\n';
  }

 private:
  std::ostream& out_;
  const engine::World& world_;
};

Journal* g_journal = nullptr;  // for the scene objects, which the scene system makes by default construction

// The scene objects of the two states.
template <const char* Path>
class DemoScene : public SceneObject {
 public:
  explicit DemoScene(std::string name) : name_(std::move(name)) {}
  void SceneInitialize() override {
    SceneObject::SceneInitialize();
    if (g_journal) g_journal->Line("scene", name_ + " initialised");
  }
  void SceneFinalize() override {
    SceneObject::SceneFinalize();
    if (g_journal) g_journal->Line("scene", name_ + " finalised");
  }
  [[nodiscard]] std::string GetScenePath() const override { return Path; }
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

 private:
  std::string name_;
};
class TitleScene : public DemoScene<kTitlePath> {
 public:
  TitleScene() : DemoScene("TitleScene") {}
};
class StageScene : public DemoScene<kStagePath> {
 public:
  StageScene() : DemoScene("StageScene") {}
};

// --- the engine scenes

engine::Ref<engine::Entity> UiElement(engine::World& world, const engine::Ref<engine::Entity>& parent, std::string name,
                                      Vector2 size, Vector2 offset) {
  const auto entity = world.CreateEntity(std::move(name), parent);
  auto& rect = engine::UiRect::Require(*entity.Get());
  rect.SetSize(size);
  rect.SetOffsetFromAnchor(offset);
  return entity;
}

void AddText(const engine::Ref<engine::Entity>& entity, std::string text, int size) {
  const auto label = entity->Add<engine::UiText>();
  label->SetText(std::move(text));
  label->SetFontSize(size);
  label->SetAlignment(engine::TextAlign::Center);
  label->SetHitTestable(false);
}

// A full-screen UI with a backdrop that touches go through and a caption.
engine::Ref<engine::Entity> ScreenUi(engine::World& world, const std::string& name, const Color& backdrop,
                                   const std::string& caption) {
  const auto root = world.CreateEntity(name);
  root->Add<engine::UiRoot>();
  const auto back = world.CreateEntity("Backdrop", root);
  const auto image = back->Add<engine::UiImage>();
  image->Rect().SetAnchors({0, 0}, {1, 1});
  image->Rect().SetSize({0, 0});
  image->SetColor(backdrop);
  image->SetHitTestable(false);
  AddText(UiElement(world, root, "Caption", {900, 200}, {0, 500}), caption, 96);
  return root;
}

void BuildTitle(engine::World& world) {
  const auto root = ScreenUi(world, "TitleUi", {0.15f, 0.2f, 0.45f, 1.0f}, "TITLE");
  const auto next = UiElement(world, root, "Next", {360, 140}, kNextButton - Vector2{540, 960});
  next->Add<engine::UiImage>()->SetColor({0.95f, 0.75f, 0.2f, 1.0f});
  AddText(UiElement(world, next, "Label", {360, 140}, {0, 0}), "NEXT", 64);
}

void BuildStage(engine::World& world) {
  ScreenUi(world, "StageUi", {0.15f, 0.45f, 0.25f, 1.0f}, "STAGE");
  world.CreateEntity("Field");
}

// --- the curtain: a full-screen panel kept across loads, slid over the screen before a scene switch
// and off it after, by an in/out effect playing two clips on its motion controller

struct Curtain {
  engine::Ref<engine::Entity> root;
  engine::Ref<MotionController> motion;
  std::shared_ptr<InOutEffectAnimation> effect;
};

std::shared_ptr<engine::AnimationClip> Slide(const char* name, float from, float to) {
  auto clip = engine::AnimationClip::Create(name, kCurtainSeconds);
  clip->AddCurve("Panel", engine::CurveProperty::LocalPosition,
                 engine::KeyframeCurve{{0.0f, {from, 0, 0}}, {kCurtainSeconds, {to, 0, 0}}});
  return clip;
}

Curtain BuildCurtain(engine::World& world) {
  Curtain curtain;
  curtain.root = world.CreateEntity("Curtain");
  world.Service<engine::SceneLoader>().KeepAcrossLoads(curtain.root);
  curtain.root->Add<engine::UiRoot>();
  const auto panel = world.CreateEntity("Panel", curtain.root);
  const auto image = panel->Add<engine::UiImage>();
  image->Rect().SetAnchors({0, 0}, {1, 1});
  image->Rect().SetSize({0, 0});
  image->SetColor({0.1f, 0.08f, 0.12f, 1.0f});
  image->SetHitTestable(false);
  AddText(UiElement(world, panel, "Label", {900, 200}, {0, 0}), "LOADING", 96);
  panel->GetTransform().SetLocalPosition({static_cast<float>(kScreenWidth), 0, 0});  // waits off to the right
  curtain.root->Add<engine::AnimationController>();
  curtain.motion = curtain.root->Add<MotionController>();
  curtain.motion->InitializeMotionController();
  curtain.motion->SetEnabled(false);  // the effect enables it while a clip plays
  const auto width = static_cast<float>(kScreenWidth);
  curtain.effect = std::make_shared<InOutEffectAnimation>(curtain.motion, Slide("CurtainIn", width, 0.0f),
                                                          Slide("CurtainOut", 0.0f, -width));
  return curtain;
}

// --- the director

// The class name of the scene object the system holds ("TitleScene", "StageScene"), or empty.
std::string ShownScene(const SceneSystem& scenes) {
  const auto scene = scenes.GetCurrentScene();
  if (std::dynamic_pointer_cast<TitleScene>(scene)) return "TitleScene";
  if (std::dynamic_pointer_cast<StageScene>(scene)) return "StageScene";
  return {};
}

class ScenesDirector : public engine::Component {
 public:
  ScenesDirector(Journal& journal, std::shared_ptr<FsmFlow> flow, bool touchesDuringTransitions)
      : journal_(journal), flow_(std::move(flow)), touches_during_transitions_(touchesDuringTransitions) {}

  // The transitions' cover; without one they switch bare.
  std::shared_ptr<IInOutEffect> curtain;

  [[nodiscard]] const FsmController& Fsm() const noexcept { return fsm_; }
  [[nodiscard]] int Transitions() const noexcept { return transitions_; }
  [[nodiscard]] const SceneSystem& Scenes() const { return *scenes_.Get(); }

 protected:
  void OnCreated() override {
    master_ = GetEntity().Add<MasterDeltaTimeSystem>();
    master_->SystemInitialize();
    scenes_ = GetEntity().Add<SceneSystem>();
    scenes_->SceneInitialize();
    scenes_->AddOnTransitionStart([this] { journal_.Line("scene", "transition starts"); });
    scenes_->AddOnTransitionInterval(
        [this] { journal_.Line("scene", "interval: '" + GetWorld().Service<engine::SceneLoader>().LoadedPath() + "' loaded"); });
    scenes_->AddOnTransitionEnd([this] {
      ++transitions_;
      journal_.Line("scene", "transition ends");
      TransitionEnded();
    });
    touches_ = GetEntity().Add<InputSystem>();
    touches_->SetCallUpdate(true);  // read in this director's frame, in its order
    fsm_.SetFlow({flow_});
    fsm_.AddListenerOnEnterState([this](FsmController& fsm) { Entered(fsm); });
    fsm_.AddListenerOnLeaveState(
        [this](FsmController& fsm) { journal_.Line("state", "leave " + fsm.GetCurrentStateInfo().m_Name.value_or("?")); });
  }

  void OnFrame() override {
    master_->SystemUpdate();  // before the curtain's motion reads it
    touches_->CallUpdate();
    ReadTouches();
    // The title's 3 s count only while it can be seen, not while the curtain covers it.
    if (scenes_->IsTransitionRunning() && InTitle()) fsm_.SetParameter("TitleTime", 0.0f);
    fsm_.CallUpdate();
    scenes_->SceneUpdate();
    ReportProgress();
  }
  void OnLateFrame() override { scenes_->SceneLateUpdate(); }

 private:
  void Entered(FsmController& fsm) {
    const FsmStateInfo state = fsm.GetCurrentStateInfo();
    const auto caption = std::dynamic_pointer_cast<ScenesDemoCaption>(state.m_Action);
    journal_.Line("state", "enter " + state.m_Name.value_or("?") + (caption ? " (" + caption->m_Caption + ")" : ""));
    RequestSceneOfState();
  }

  [[nodiscard]] bool InTitle() const { return fsm_.GetCurrentStateInfo().m_Name == "Title"; }

  // Asks for the scene of the machine's state unless it shows already. While a transition runs the
  // scene system would drop the request, so it waits for the transition's end, which asks again.
  void RequestSceneOfState() {
    const bool title = InTitle();
    const char* scene = title ? "TitleScene" : "StageScene";
    if (scenes_->IsTransitionRunning()) {
      journal_.Line("scene", std::string("request waits for the running transition: ") + scene);
      return;
    }
    if (ShownScene(*scenes_) == scene) return;
    if (title)
      scenes_->ExecuteTransition<TitleScene>(curtain);
    else
      scenes_->ExecuteTransition<StageScene>(curtain);
    journal_.Line("scene", std::string("request: ") + scene);
  }

  // The curtain has left the screen: the machine's state may have changed meanwhile (its request
  // waited), and the title's 3 s count from now, when it can be seen.
  void TransitionEnded() {
    RequestSceneOfState();
    if (!scenes_->IsTransitionRunning() && InTitle()) {
      fsm_.SetParameter("TitleTime", 0.0f);
      journal_.Line("state", "the title shows: its 3 s start");
    }
  }

  void ReadTouches() {
    const std::string state = fsm_.GetCurrentStateInfo().m_Name.value_or("");
    for (const auto region : {E_TOUCH_REGION::GAME, E_TOUCH_REGION::UI}) {
      const bool ui = region == E_TOUCH_REGION::UI;
      const int count = ui ? touches_->GetTouchUiCount() : touches_->GetTouchGameCount();
      for (int i = 0; i < count; ++i) {
        const InputTouch& touch = (ui ? touches_->GetTouchUi(i) : touches_->GetTouchGame(i))->m_Touch;
        if (touch.m_State != engine::TouchState::Pressed && !IsLifted(touch)) continue;
        const bool down = touch.m_State == engine::TouchState::Pressed;
        // Behind the curtain the screen the finger meant is going or not there yet.
        const bool ignored = down && scenes_->IsTransitionRunning() && !touches_during_transitions_;
        char text[128];
        std::snprintf(text, sizeof text, "%s finger %d %s at (%.0f, %.0f)%s", ui ? "UI" : "GAME", touch.m_FingerId,
                      down ? "down" : "up", touch.m_Position.x, touch.m_Position.y,
                      ignored ? ", ignored: a transition runs" : "");
        journal_.Line("touch", text);
        if (!down || ignored) continue;
        if (ui && state == "Title" && OnNextButton(touch.m_Position)) fsm_.SetParameter("Next", true);
        if (!ui && state == "Stage") fsm_.SetParameter("GameTouch", true);
      }
    }
  }
  static bool IsLifted(const InputTouch& touch) {
    return touch.m_State == engine::TouchState::Lifted || touch.m_State == engine::TouchState::Cancelled;
  }
  bool OnNextButton(const Vector2& position) const {
    const auto hit = GetWorld().Service<engine::UiEventDispatcher>().Raycast(position);
    return hit && hit->graphic->GetEntity().Name() == "Next";
  }

  void ReportProgress() {
    const auto load = GetWorld().Service<engine::SceneLoader>().LoadUnderWay();
    if (!load) return;
    const int percent = static_cast<int>(std::lround(load->Progress() * 100.0f));
    if (load == reported_load_ && percent == reported_percent_) return;
    reported_load_ = load;
    reported_percent_ = percent;
    journal_.Line("scene", "loading '" + load->Path() + "' " + std::to_string(percent) + "%");
  }

  Journal& journal_;
  std::shared_ptr<FsmFlow> flow_;
  bool touches_during_transitions_;
  FsmController fsm_;
  engine::Ref<MasterDeltaTimeSystem> master_;
  engine::Ref<SceneSystem> scenes_;
  engine::Ref<InputSystem> touches_;
  std::shared_ptr<const engine::SceneLoad> reported_load_;
  int reported_percent_ = -1;
  int transitions_ = 0;
};

// --- snapshots: the UI as its rectangles show it, the touches and a status line

void DrawUi(game::showcase::FrameCanvas& canvas, const engine::Entity& entity, float scale) {
  if (!entity.ActiveInTree()) return;
  for (const auto& component : entity.Components()) {
    if (component->IsDestroyed()) continue;
    if (const auto* image = dynamic_cast<const engine::UiImage*>(component.get())) {
      const engine::Rect r = image->Rect().ScreenRect();
      canvas.FillRect(r.MinX() * scale, r.MinY() * scale, r.MaxX() * scale, r.MaxY() * scale, image->GetColor());
    } else if (const auto* text = dynamic_cast<const engine::UiText*>(component.get())) {
      const engine::Rect r = text->Rect().ScreenRect();
      const float pixel = std::max(1.0f, static_cast<float>(text->FontSize()) * scale / 9.0f);
      canvas.DrawText(text->Text(), r.MinX() * scale, r.MinY() * scale, r.MaxX() * scale, r.MaxY() * scale, pixel,
                      text->Alignment(), Color::White());
    }
  }
  for (std::size_t i = 0; i < entity.ChildCount(); ++i) DrawUi(canvas, *entity.Child(i).Get(), scale);
}

void Snapshot(engine::World& world, const ScenesDirector& director, const std::filesystem::path& folder) {
  const float scale = static_cast<float>(kSnapshotWidth) / static_cast<float>(kScreenWidth);
  game::showcase::FrameCanvas canvas(kSnapshotWidth, kScreenHeight * kSnapshotWidth / kScreenWidth);
  canvas.Fill(Color::Black());
  // The curtain covers every screen: drawn last.
  const auto curtain = world.Find("Curtain");
  for (const auto& root : world.RootEntities())
    if (root != curtain) DrawUi(canvas, *root.Get(), scale);
  if (curtain) DrawUi(canvas, *curtain.Get(), scale);
  for (const engine::Touch& touch : world.Service<engine::Input>().Touches())
    canvas.FillEllipse(touch.position.x * scale, touch.position.y * scale, 12, 12, {1.0f, 1.0f, 1.0f, 0.7f});
  // The status line: the state, and while a scene loads, a bar of its progress.
  const auto top = static_cast<float>(canvas.Height());
  const auto width = static_cast<float>(canvas.Width());
  canvas.FillRect(0, top - 24, width, top, {0.0f, 0.0f, 0.0f, 0.6f});
  std::string status = director.Fsm().GetCurrentStateInfo().m_Name.value_or("-");
  if (const auto load = world.Service<engine::SceneLoader>().LoadUnderWay()) {
    status += " LOADING";
    canvas.StrokeRect(160, top - 18, width - 6, top - 6, 1.0f, Color::White());
    canvas.FillRect(160, top - 18, 160 + (width - 166) * load->Progress(), top - 6, Color::White());
  }
  canvas.DrawText(status, 4, top - 22, 156, top - 2, 1.5f, engine::TextAlign::CenterLeft, Color::White());
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(world.GetTime().FrameCount()));
  canvas.WritePng(folder / name);
}

const DemoRegistration kRegistration(MakeDemo<ScenesDemoOptions>(
    "scenes", "scene transitions, the touch tracker and a state machine read from a flow file", &DeclareScenesDemo,
    [](const ScenesDemoOptions& read) {
      ScenesDemoOptions options = read;
      options.content = VEMLO_DEMO_CONTENT;
      return RunScenesDemo(options, std::cout);
    }));

}  // namespace

std::vector<ScriptedTouch> ScenesDemoOptions::DefaultScript() {
  // Each transition takes about 70 frames behind the curtain; the touches come once it has opened.
  return {
      {90, 'B', 0, {200, 1500}},  // the title's backdrop: a GAME touch, which the title ignores
      {92, 'E', 0, {}},
      {120, 'B', 0, kScenesDemoNextButton},  // NEXT: a UI touch, Title -> Stage
      {122, 'E', 0, {}},
      {270, 'B', 1, kScenesDemoField},  // the stage's field: a GAME touch, Stage -> Title
      {273, 'M', 1, {600, 1150}},
      {276, 'E', 1, {}},
      // and then 3 s on the title: Stage again by time
  };
}

void DeclareScenesDemo(cli::CommandLine& line, ScenesDemoOptions& options) {
  line.Number("--frames", "N", "run N frames of 1/60 s", options.frames, 1, std::numeric_limits<int>::max());
  line.Path("--snapshot", "DIR", "write every K-th frame and the last as PNG pictures into DIR, made when missing",
            options.snapshotDir);
  line.Number("--every", "K", "one picture every K frames", options.every, 1, std::numeric_limits<int>::max())
      .Needs("--snapshot");
}

ScenesDemoOptions ParseScenesDemoOptions(const std::vector<std::string>& args) {
  ScenesDemoOptions options;
  options.content = VEMLO_DEMO_CONTENT;
  cli::CommandLine line("vemlo-demo scenes", "");
  DeclareScenesDemo(line, options);
  (void)line.Parse(args);
  return options;
}

int RunScenesDemo(const ScenesDemoOptions& options, std::ostream& out) {
  engine::World world;
  world.Service<engine::Screen>().SetResolution(kScreenWidth, kScreenHeight);
  auto& assets = world.Service<engine::DataAssets>();
  assets.SetContentRoot(options.content);
  RegisterFsmAssetTypes(assets);
  assets.RegisterType<ScenesDemoCaption>("ScenesDemoCaption");
  const auto flow = assets.Load<FsmFlow>("flows/scenes");

  auto& loader = world.Service<engine::SceneLoader>();
  loader.Register(kTitlePath, BuildTitle);
  loader.Register(kStagePath, BuildStage);
  loader.SetFramesPerLoad(kFramesPerLoad);
  if (options.snapshotDir) cli::MakeFolder("--snapshot", *options.snapshotDir);

  Journal journal(out, world);
  g_journal = &journal;
  struct Forget {
    ~Forget() { g_journal = nullptr; }
  } forget;
  out << "scenes demo: " << options.frames << " frames of " << kFrameStep << " s, loads of " << kFramesPerLoad
      << " frames, flow '" << flow->AssetPath() << "'\n";

  MasterDeltaTimeSystem::ResetForTests();  // class-wide registrations start empty in every run
  SceneSystem::ResetForTests();
  struct ForgetSingletons {
    ~ForgetSingletons() {
      MasterDeltaTimeSystem::ResetForTests();
      SceneSystem::ResetForTests();
    }
  } forget_singletons;
  const auto director_entity = world.CreateEntity("Director");
  loader.KeepAcrossLoads(director_entity);
  // The curtain's effect is handed to the director before its first frame asks for a transition;
  // its motion controller comes after the director, so it evaluates after the director's update.
  const auto director = director_entity->Add<ScenesDirector>(journal, flow, options.touchesDuringTransitions);
  const Curtain curtain = BuildCurtain(world);
  director->curtain = curtain.effect;

  auto& input = world.Service<engine::Input>();
  for (int frame = 1; frame <= options.frames; ++frame) {
    for (const ScriptedTouch& touch : options.script) {
      if (touch.frame != frame) continue;
      if (touch.kind == 'B') input.BeginTouch(touch.finger, touch.at);
      if (touch.kind == 'M') input.MoveTouch(touch.finger, touch.at);
      if (touch.kind == 'E') input.EndTouch(touch.finger);
    }
    world.Step(kFrameStep);
    if (options.watch) {
      options.watch({frame, director->Fsm().GetCurrentStateInfo().m_Name.value_or(""), ShownScene(director->Scenes()),
                     director->Scenes().IsTransitionRunning(), loader.LoadedPath()});
    }
    const bool last = frame == options.frames;
    if (options.snapshotDir && (frame % options.every == 0 || last)) Snapshot(world, *director.Get(), *options.snapshotDir);
  }
  const auto current = director->Fsm().GetCurrentStateInfo().m_Name.value_or("-");
  out << "done: " << options.frames << " frames, " << director->Transitions() << " scene transitions, state " << current
      << ", scene '" << loader.LoadedPath() << "'\n";
  return 0;
}

}  // namespace vemlo::demo
