// vemlo-demo debug: the debug tools on their own. A tab bar ("Game", "Audio", "Effects") and a window
// header are built from the generated textures and used by touch; a settings object whose fields
// carry save marks is loaded from the SQLite store in --data DIR, printed with the object dumper,
// changed and saved, so the next run prints what this one saved. --on-master uses the on-master set
// of keys; --textures DIR writes the five generated textures as PNG pictures.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"
#include "cli/CommandLine.h"
#include "content/store/HostKeyValueLocator.h"
#include "debug/dumper/ContentTypes.h"
#include "debug/dumper/ObjectDumper.h"
#include "debug/menu/DebugMenuAttributes.h"
#include "debug/menu/DebugMenuSaveAttribute.h"
#include "debug/menu/DebugMenuTabs.h"
#include "debug/menu/DebugMenuUtility.h"
#include "debug/menu/DebugMenuWindowHeader.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "engine/World.h"
#include "engine/display/Screen.h"
#include "engine/image/Png.h"
#include "engine/input/Input.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiPointerTrigger.h"
#include "engine/ui/UiRoot.h"
#include "engine/ui/UiScrollView.h"
#include "engine/ui/UiText.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo::demo {
namespace {

using engine::Vector2;

constexpr float kFrame = 1.0f / 60.0f;

// The values a debug window would show and keep between runs.
struct DemoSettings {
  // Fields with a save mark are overwritten by LoadSettings, so these starting values matter
  // mainly for m_ApiToken, which has none and is neither loaded nor saved.
  bool m_ShowFps = false;
  int m_Lives = 3;
  float m_Speed = 1.0f;
  std::string m_PlayerName = "guest";
  std::string m_ApiToken = "not-for-logs";  // never printed
};

// Describes the fields to the type registry. LoadSettings, SaveSettings and the dumper find them
// through it, so this must run before any of them. A new field is kept between runs only if it is
// listed here with a DebugMenuSaveAttribute.
void RegisterSettings() {
  engine::TypeRegistry::Register<DemoSettings>(
      "DemoSettings",
      engine::TypeDeclaration<DemoSettings>()
          .Field("m_ShowFps", &DemoSettings::m_ShowFps).NonPublic()
              .With(DebugMenuHeaderAttribute("Game")).With(DebugMenuFieldAttribute("Show FPS"))
              .With(DebugMenuSaveAttribute("show_fps", false, true))
          .Field("m_Lives", &DemoSettings::m_Lives).NonPublic().With(DebugMenuSaveAttribute("lives", 3, 1))
          .Field("m_Speed", &DemoSettings::m_Speed).NonPublic().With(DebugMenuSaveAttribute("speed", 1.0f))
          .Field("m_PlayerName", &DemoSettings::m_PlayerName).NonPublic().With(DebugMenuSaveAttribute("player_name", "guest"))
          .Field("m_ApiToken", &DemoSettings::m_ApiToken).NonPublic().Secret().With(DebugMenuReadonlyAttribute()));
}

std::string Text(float value) {
  char text[32];
  // %g drops trailing zeros and keeps six significant digits, so 800.0 prints as "800" and 0.25 as
  // "0.25".
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string RectText(const engine::Entity& entity) {
  const auto* rect = engine::UiRect::Of(entity);
  // Entities without a UI rectangle still appear in the tree, with an empty position.
  if (!rect) return "";
  const auto r = rect->ScreenRect(nullptr);
  return "(" + Text(r.MinX()) + ", " + Text(r.MinY()) + ")-(" + Text(r.MaxX()) + ", " + Text(r.MaxY()) + ")";
}

// What the kit put on an entity, in a few words.
std::string Parts(const engine::Entity& entity) {
  std::string parts;
  // Puts the separator before each part except the first, so the checks below can add parts in any
  // combination.
  const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  if (const auto image = entity.FindComponent<engine::UiImage>())
    add(image->GetPicture() ? "sliced picture " + std::to_string(image->GetPicture()->GetTexture()->Width()) + "px" : "image");
  if (const auto mask = entity.FindComponent<engine::UiMask>()) add(mask->ShowsGraphic() ? "mask" : "mask (graphic hidden)");
  if (entity.FindComponent<engine::UiScrollView>()) add("scroll view");
  if (const auto layout = entity.FindComponent<engine::UiLinearLayout>()) add("row, spacing " + Text(layout->Spacing()));
  if (entity.FindComponent<engine::UiSizeFitter>()) add("width fitter");
  if (entity.FindComponent<engine::UiButton>()) add("button");
  if (entity.FindComponent<engine::UiPointerTrigger>()) add("drag trigger");
  if (const auto text = entity.FindComponent<engine::UiText>())
    add("text \"" + text->Text() + "\" " + std::to_string(text->FontSize()) + " in " + text->GetFont()->Name());
  return parts;
}

// Prints parents before children, indented by two spaces plus two per level: depth 0 gets two
// spaces and depth 2 gets six.
void PrintTree(const engine::Entity& entity, int depth) {
  std::cout << std::string(static_cast<std::size_t>(2 * depth + 2), ' ') << entity.Name() << " " << RectText(entity) << ": "
            << Parts(entity) << "\n";
  for (const auto& child : entity.Children()) PrintTree(*child, depth + 1);
}

// Each saved field takes the default that applies once its saved value is loaded.
void LoadSettings(DemoSettings& settings) {
  for (const auto& field : engine::Type::Of<DemoSettings>().Fields(engine::kInstanceMembers))
    if (auto* mark = field->FindAttribute<DebugMenuSaveAttribute>()) {
      // Must come before GetDefault. Loading changes the default held by the mark, and that
      // default is then written into the settings whether or not a value was stored; the result
      // only decides between "saved" and "default" in the output.
      const bool saved = mark->LoadSavedValue();
      field.WriteToObject(settings, mark->GetDefault());
      std::cout << "  " << mark->Key() << ": " << (saved ? "saved " : "default ") << mark->GetDefault().ToText() << "\n";
    }
}

void SaveSettings(const DemoSettings& settings) {
  // The mirror of LoadSettings: goes through the same marked fields and hands the current value to
  // the mark, which is the step that stores it. Fields without a mark are skipped.
  for (const auto& field : engine::Type::Of<DemoSettings>().Fields(engine::kInstanceMembers))
    if (const auto* mark = field->FindAttribute<DebugMenuSaveAttribute>()) mark->SetDefault(field.ReadFromObject(settings));
}

// A texture eight times larger, its alpha kept, so a picture viewer shows its transparent parts
// over a backdrop of its own.
void WriteTexture(const engine::Texture& texture, const std::filesystem::path& file) {
  constexpr int kZoom = 8;
  const int width = texture.Width() * kZoom;
  const int height = texture.Height() * kZoom;
  const auto& pixels = texture.PixelsRgba8();
  engine::Bytes rgba;
  // Four bytes for each enlarged pixel, reserved once so that the loop does not keep reallocating.
  rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  for (int y = height - 1; y >= 0; --y)  // PNG rows run top down, the texture's bottom up
    for (int x = 0; x < width; ++x) {
      // The pixels are stored row by row. Integer division turns each 8 by 8 block into one source
      // pixel: x from 0 to 7 reads column 0, and x = 17 reads column 2. In a texture 4 pixels
      // high, the first row written has y = 31 and reads row 3, the top one.
      const engine::Rgba8& c = pixels.at(static_cast<std::size_t>(y / kZoom) * static_cast<std::size_t>(texture.Width()) +
                                         static_cast<std::size_t>(x / kZoom));
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  engine::WritePngFile(file.string(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
}

void WriteTextures(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Pairs a file name with the function that makes its texture. The generators share one
  // signature, so another texture needs just another row.
  const std::pair<const char*, std::shared_ptr<engine::Texture> (*)(int)> textures[] = {
      {"rect.png", &DebugMenuUtility::GenerateRectTexture},
      {"convex_rect.png", &DebugMenuUtility::GenerateConvexRectTexture},
      {"sunken_rect.png", &DebugMenuUtility::GenerateSunkenRectTexture},
      {"checkmark.png", &DebugMenuUtility::GenerateCheckmarkTexture},
      {"arrow.png", &DebugMenuUtility::GenerateArrowTexture},
  };
  for (const auto& [name, generate] : textures) {
    WriteTexture(*generate(DebugMenuUtility::SLICED_TEXTURE_SIZE), folder / name);
    std::cout << "  wrote " << (folder / name).string() << "\n";
  }
}

// The entity must have a UI rectangle, since the result of Of is used without a check. The
// rectangle also has to be laid out already, or the centre is that of an old layout.
Vector2 Centre(const engine::Entity& entity) {
  const auto r = engine::UiRect::Of(entity)->ScreenRect(nullptr);
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// Press and release fall in separate frames, so the UI gets to process the touch as down before it
// sees it lifted.
void Tap(engine::World& world, const Vector2& at) {
  auto& input = world.Service<engine::Input>();
  input.BeginTouch(0, at);
  world.Step(kFrame);
  input.EndTouch(0);
  world.Step(kFrame);
}

// Moves one touch in equal parts, one per frame, and lands exactly on `to` because the last
// fraction is steps / steps. With `steps` at 0 the loop is skipped and the touch lifts where it
// began.
void Drag(engine::World& world, const Vector2& from, const Vector2& to, int steps) {
  auto& input = world.Service<engine::Input>();
  input.BeginTouch(0, from);
  world.Step(kFrame);
  for (int i = 1; i <= steps; ++i) {
    input.MoveTouch(0, Vector2::Lerp(from, to, static_cast<float>(i) / static_cast<float>(steps)));
    world.Step(kFrame);
  }
  input.EndTouch(0);
  world.Step(kFrame);
}

// The tab bar and a window with its header, used by touch.
void ShowMenu() {
  engine::World world;
  // The fixed touch points further down are pixels of this resolution. Changing it, or the
  // window's size, means choosing new points.
  world.Service<engine::Screen>().SetResolution(1080, 1920);
  const auto root = world.CreateEntity("UiRoot");
  root->Add<engine::UiRoot>();

  const auto bar = world.CreateEntity("DebugTabs", root);
  const auto tabs = bar->Add<DebugMenuTabs>();
  tabs->Setup();
  // The callback copies a pointer to a string literal, which lives as long as the program, so it
  // stays valid after the loop.
  for (const char* name : {"Game", "Audio", "Effects"})
    tabs->AddMenu(name, [name] { std::cout << "  tab \"" << name << "\" pressed\n"; });

  const auto window = world.CreateEntity("DebugWindow", root);
  auto& window_rect = engine::UiRect::Require(*window.Get());
  window_rect.SetSize({800, 900});
  window->Add<engine::UiImage>()->SetColor({0.1f, 0.1f, 0.1f, 0.8f});
  const auto header = world.CreateEntity("Header", window);
  // The header itself does not move anything: this code passes it one callback that shifts the
  // whole window by the pointer's delta, and one that deactivates the window on close.
  header->Add<DebugMenuWindowHeader>()->Setup(
      "Debug Settings",
      [window](engine::PointerData& data) { window->GetTransform().MoveBy({data.delta.x, data.delta.y, 0}); },
      [window] {
        std::cout << "  close pressed: the window hides\n";
        window->SetSelfActive(false);
      });
  // Has to come before PrintTree and the touches, which depend on the positions it produces.
  world.Step(kFrame);  // lays the UI out

  std::cout << "menu:\n";
  PrintTree(*bar.Get(), 0);
  PrintTree(*window.Get(), 0);

  std::cout << "touches:\n";
  Tap(world, {460, 1870});  // the second tab
  // Five moves of (-20, -40) each, 100 pixels left and 200 down in total. The drag callback gets
  // them as deltas, so the window follows in small steps.
  Drag(world, {400, 1370}, {300, 1170}, 5);
  std::cout << "  header dragged: the window is now at " << RectText(*window.Get()) << "\n";
  // The button has moved with the window, so its centre is looked up now instead of being a fixed
  // point like the touches above.
  Tap(world, Centre(*header->Find("Close Button").Get()));
}

// The settings through their save marks: loaded, printed, changed, saved, printed.
void RoundTripSettings(const std::filesystem::path& data, bool on_master) {
  engine::World world;  // the store and the marks outlive no run
  RegisterContentTypes();
  RegisterSettings();
  const auto file = (data / "debug_values.db").string();
  auto sqlite = std::make_shared<engine::SqliteKeyValueStore>(file);
  // The marks reach the store through this static locator, so it must be set before LoadSettings.
  DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(sqlite));
  // Chooses which set of keys is used, so it has to be set before loading. It stays the same until
  // after the save, so both use the same set.
  DebugMenuSaveAttribute::SetOnMaster(on_master);
  std::cout << "settings in " << file << (on_master ? " (on master: keys begin with \"__debug_on_master_\")" : "")
            << ":\n";

  DemoSettings settings;
  LoadSettings(settings);
  // Boxes a copy, so the dump works on its own object and the changes below do not touch it.
  const auto boxed = engine::BoxedValue::OfObject(std::make_shared<DemoSettings>(settings));
  std::cout << "loaded: " << ObjectDumper::VarDump(boxed, ObjectDumper::MAX_ITERATION) << "\n";

  // The changes build on what was loaded, so successive runs differ. Lives 3 and speed 1 become 4
  // and 1.25 with the name "player 4"; the next run starts there and saves 5, 1.5 and "player 5",
  // while m_ShowFps flips each time. The name is built after the lives are raised and so carries
  // the new number.
  settings.m_ShowFps = !settings.m_ShowFps;
  settings.m_Lives += 1;
  settings.m_Speed += 0.25f;
  settings.m_PlayerName = "player " + std::to_string(settings.m_Lives);
  SaveSettings(settings);
  const auto saved = engine::BoxedValue::OfObject(std::make_shared<DemoSettings>(settings));
  std::cout << "saved:  " << ObjectDumper::VarDump(saved, ObjectDumper::MAX_ITERATION) << "\n";

  // The locator is static and would outlive this function, so it is cleared before the store
  // behind it is closed.
  DebugMenuSaveAttribute::SetDebugSettingLocator(nullptr);
  sqlite->Close();
}

struct DebugOptions {
  std::filesystem::path data;
  // Optional, so that leaving out --textures can be told from giving a folder.
  std::optional<std::filesystem::path> textures;
  bool on_master = false;
};

void DeclareDebug(cli::CommandLine& line, DebugOptions& options) {
  line.Path("--data", "DIR", "the folder of the SQLite store the settings are loaded from and saved to, made when missing",
            options.data)
      .Required();
  line.Flag("--on-master", "load and save under the \"__debug_on_master_\" keys with the master defaults", options.on_master);
  line.Path("--textures", "DIR", "write the five generated textures as PNG pictures, eight times larger, into DIR, made "
            "when missing", options.textures);
}

int RunDebug(const DebugOptions& options) {
  const auto& data = options.data;
  const auto& textures = options.textures;
  const bool on_master = options.on_master;
  // The folders are made before anything else runs; the SQLite file is opened inside the data
  // folder later on.
  cli::MakeFolder("--data", data);
  if (textures) cli::MakeFolder("--textures", *textures);

  // Started before the tools run, so their messages are collected and can be judged at the end.
  const auto log = engine::Log::Capture();
  ShowMenu();
  RoundTripSettings(data, on_master);
  if (textures) {
    std::cout << "textures:\n";
    WriteTextures(*textures);
  }
  // Warnings count as well as errors here, so a run that logs a single warning returns 1.
  const auto problems = log->Count(engine::LogLevel::Warning) + log->Count(engine::LogLevel::Error);
  for (const auto& entry : log->Entries())
    if (entry.level != engine::LogLevel::Info) std::cerr << engine::LogLevelName(entry.level) << ": " << entry.text << "\n";
  engine::Log::Reset();
  return problems == 0 ? 0 : 1;
}

// Registered during static initialisation by constructing this constant. DeclareDebug binds the
// arguments to a DebugOptions, which RunDebug then receives.
const DemoRegistration registration(MakeDemo<DebugOptions>(
    "debug", "the debug menu kit and the object dumper: tab bar, window header, saved debug values in SQLite",
    &DeclareDebug, &RunDebug));

}  // namespace
}  // namespace vemlo::demo
