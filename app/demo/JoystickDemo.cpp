// vemlo-demo joystick: a scripted finger presses the on-screen joystick's area, circles past the
// joystick's radius and lets go, through the engine's input and UI event dispatcher. Every frame the
// two axes, as a reader gets them by name, are compared with the finger's offset from the pad; the
// journal prints them every 10 frames, tells each frame where they differ, and ends with the
// verdict; --snapshot writes frames that show the pad and the knob.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "showcase/record/FrameCanvas.h"
#include "app/demo/DemoRegistry.h"
#include "app/demo/FingerFollowCheck.h"
#include "cli/CommandLine.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "engine/World.h"
#include "engine/display/Screen.h"
#include "engine/input/Input.h"
#include "engine/input/VirtualAxes.h"
#include "engine/ui/UiEventDispatcher.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRoot.h"
#include "game/joystick/MovableJoystick.h"

namespace vemlo::demo {
namespace {

using engine::Color;
using engine::Vector2;

constexpr int kScreenWidth = 1080;
constexpr int kScreenHeight = 1920;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kLastFrame = 170;
const Vector2 kPress{360, 480};
// Frames whose difference the journal tells in full; the rest are counted in the result.
constexpr int kMissesTold = 5;

std::string Line(int frame, const std::string& text) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "[frame %5d] ", frame);
  return prefix + text;
}

std::string Fixed(float value, int decimals = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

struct JoystickScene {
  engine::Ref<engine::Entity> area;
  engine::Ref<game::MovableJoystick> joystick;
  engine::Ref<engine::UiImage> pad;
  engine::Ref<engine::UiImage> knob;
};

// The joystick takes fingers on the lower half of the screen.
JoystickScene Build(engine::World& world) {
  world.Service<engine::Screen>().SetResolution(kScreenWidth, kScreenHeight);
  const auto root = world.CreateEntity("UiRoot");
  root->Add<engine::UiRoot>();
  JoystickScene scene;
  scene.area = world.CreateEntity("Joystick", root);
  scene.area->SetSelfActive(false);  // configured before its first enable
  auto& area = engine::UiRect::Require(*scene.area.Get());
  area.SetAnchors({0, 0}, {1, 0.5f});
  area.SetSize({0, 0});
  area.SetPivot({0.5f, 0.5f});
  area.SetOffsetFromAnchor({0, 0});
  scene.area->Add<engine::UiImage>()->SetColor(Color::Clear());
  scene.pad = world.CreateEntity("Pad", scene.area)->Add<engine::UiImage>();
  scene.pad->SetColor({0.6f, 0.6f, 0.65f, 0.5f});
  scene.pad->SetHitTestable(false);
  scene.knob = world.CreateEntity("Knob", scene.area)->Add<engine::UiImage>();
  scene.knob->Rect().SetSize({80, 80});
  scene.knob->SetColor({0.95f, 0.95f, 1.0f, 1.0f});
  scene.knob->SetHitTestable(false);
  scene.joystick = scene.area->Add<game::MovableJoystick>();
  scene.joystick->SetContent(RefTo(&scene.pad->Rect()));
  scene.joystick->SetStick(RefTo(&scene.knob->Rect()));
  scene.area->SetSelfActive(true);
  return scene;
}

// Where the finger is in a frame of the script, or none while it is up.
std::optional<Vector2> FingerAt(int frame) {
  if (frame < 10 || frame > 150) return std::nullopt;
  const float t = static_cast<float>(frame - 10);
  // Out from the press to 160 pixels, round once and a half, then back in to 40.
  const float reach = frame <= 130 ? std::min(160.0f, 8.0f * t) : 40.0f;
  const float angle = t * 4.5f * 3.14159265f / 180.0f;
  return kPress + Vector2{reach * std::cos(angle), reach * std::sin(angle)};
}

void Snapshot(const JoystickScene& scene, engine::VirtualAxes& axes, const std::filesystem::path& file) {
  constexpr float kScale = 0.25f;
  game::showcase::FrameCanvas canvas(static_cast<int>(kScreenWidth * kScale), static_cast<int>(kScreenHeight * kScale));
  canvas.Fill({0.12f, 0.13f, 0.16f, 1.0f});
  canvas.FillRect(0, 0, kScreenWidth * kScale, kScreenHeight * 0.5f * kScale, {0.18f, 0.2f, 0.24f, 1.0f});
  const auto pad = scene.pad->GetTransform().Position();
  const float pad_radius = scene.pad->Rect().RectSize().x * 0.5f;
  canvas.FillEllipse(pad.x * kScale, pad.y * kScale, pad_radius * kScale, pad_radius * kScale, scene.pad->GetColor());
  const auto knob = scene.knob->GetTransform().Position();
  const float knob_radius = scene.knob->Rect().RectSize().x * 0.5f;
  canvas.FillEllipse(knob.x * kScale, knob.y * kScale, knob_radius * kScale, knob_radius * kScale, scene.knob->GetColor());
  const std::string text = "H " + Fixed(axes.Value("Horizontal")) + "  V " + Fixed(axes.Value("Vertical"));
  canvas.DrawText(text, 0, canvas.Height() - 40.0f, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()),
                  2.0f, engine::TextAlign::Center, Color::White());
  canvas.WritePng(file);
}

struct JoystickOptions {
  std::optional<std::filesystem::path> snapshots;
  int every = 10;
};

void DeclareJoystick(cli::CommandLine& line, JoystickOptions& options) {
  line.Path("--snapshot", "DIR", "write every K-th frame as a PNG picture of the pad and the knob into DIR, made when missing",
            options.snapshots);
  line.Number("--every", "K", "one picture every K frames", options.every, 1, std::numeric_limits<int>::max())
      .Needs("--snapshot");
}

int RunJoystick(const JoystickOptions& options) {
  const auto& snapshots = options.snapshots;
  const int every = options.every;
  if (snapshots) cli::MakeFolder("--snapshot", *snapshots);

  const auto log = engine::Log::Capture();
  engine::World world;
  const JoystickScene scene = Build(world);
  auto& input = world.Service<engine::Input>();
  auto& axes = world.Service<engine::VirtualAxes>();
  std::cout << Line(0, "joystick: radius " + Fixed(scene.joystick->Radius(), 0) + ", axes \"" +
                           scene.joystick->HorizontalAxisName() + "\" and \"" + scene.joystick->VerticalAxisName() + "\"")
            << "\n";

  FingerFollowCheck check(scene.joystick->Radius(), world.Service<engine::UiEventDispatcher>().DragThreshold());
  bool down = false;
  for (int frame = 1; frame <= kLastFrame; ++frame) {
    const auto finger = FingerAt(frame);
    if (finger && !down) {
      input.BeginTouch(0, *finger);
      check.Press(*finger);
      std::cout << Line(frame, "finger down at (" + Fixed(finger->x, 0) + ", " + Fixed(finger->y, 0) + ")") << "\n";
    } else if (finger) {
      input.MoveTouch(0, *finger);
      check.Move(*finger);
    } else if (down) {
      input.EndTouch(0);
      check.Lift();
      std::cout << Line(frame, "finger up") << "\n";
    }
    down = finger.has_value();
    world.Step(kFrame);
    // The axes as a reader gets them, against what the finger asks of them.
    const std::string miss = check.Compare(frame, {axes.Value("Horizontal"), axes.Value("Vertical")});
    if (!miss.empty() && check.Missed() <= kMissesTold) std::cout << Line(frame, "differs: " + miss) << "\n";
    if (frame % 10 == 0) {
      const auto pad = scene.pad->GetTransform().Position();
      const auto knob = scene.knob->GetTransform().LocalPosition();
      std::cout << Line(frame, "Horizontal " + Fixed(axes.Value("Horizontal"), 3) + "  Vertical " +
                                   Fixed(axes.Value("Vertical"), 3) + "  pad (" + Fixed(pad.x, 0) + ", " + Fixed(pad.y, 0) +
                                   ")  knob +(" + Fixed(knob.x, 1) + ", " + Fixed(knob.y, 1) + ")")
                << "\n";
    }
    if (snapshots && frame % every == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "joystick_%04d.png", frame);
      Snapshot(scene, axes, *snapshots / name);
    }
  }

  const auto problems = log->Count(engine::LogLevel::Warning) + log->Count(engine::LogLevel::Error);
  for (const auto& entry : log->Entries())
    if (entry.level != engine::LogLevel::Info) std::cerr << engine::LogLevelName(entry.level) << ": " << entry.text << "\n";
  engine::Log::Reset();
  std::cout << "result: " << check.Verdict();
  if (problems > 0) std::cout << "; the engine logged " << problems << " warning(s) or error(s)";
  std::cout << "\n";
  return problems == 0 && check.Missed() == 0 ? 0 : 1;
}

const DemoRegistration registration(MakeDemo<JoystickOptions>(
    "joystick", "a scripted finger drives the on-screen joystick; the journal prints its axes by name", &DeclareJoystick,
    &RunJoystick));

}  // namespace
}  // namespace vemlo::demo
