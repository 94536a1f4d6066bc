/*
 * Plays one headless run from options to result. The constructor installs the log sink, seeds the
 * random source and picks the preference store before it builds and checks the scene, then
 * attaches the player and journal. Run repeats Frame, which moves the world on one step and
 * records when a result screen came up; Result then gathers the counters, the battle state and the
 * saved stage. file_ stays null without a data folder, and the saved-stage and save-error queries
 * go by that.
 */
#include "showcase/play/GameSession.h"

#include <cstdio>
#include <filesystem>

#include "engine/platform/RandomSource.h"
#include "engine/prefs/FilePreferenceStore.h"
#include "engine/prefs/Preferences.h"
#include "game/screens/UiResult.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/play/StageOverrideStore.h"
#include "showcase/record/FrameSnapshot.h"
#include "showcase/scene/SceneCheck.h"

namespace game::showcase {

// Writes the engine log to stderr, as the default sink does, and counts its errors.
class GameSession::CountingSink final : public engine::ILogSink {
 public:
  void Write(engine::LogLevel level, std::string_view text) override {
    if (level == engine::LogLevel::Error) ++errors;
    stderr_.Write(level, text);
  }
  std::size_t errors = 0;

 private:
  engine::StderrLogSink stderr_;
};

std::string SessionResult::Line() const {
  const char* outcome = state == BattleManager::E_GAME_STATE::Win ? "Win" : "Lose";
  return std::string("result: ") + outcome + " stage " + std::to_string(playedStage) +
         (savedStage ? ", saved stage " + std::to_string(*savedStage) : std::string(", saved stage: none (no --data)"));
}

GameSession::GameSession(const SessionOptions& options, std::ostream* journal)
    : options_(options), sink_(std::make_shared<CountingSink>()) {
  // Installed before the scene is built, so that errors logged during building count too. The
  // destructor takes the sink out again.
  engine::Log::SetSink(sink_);
  if (options_.seed) world_.Service<engine::RandomSource>().Seed(*options_.seed);

  if (options_.dataDir) {
    file_ = std::make_shared<engine::FilePreferenceStore>(*options_.dataDir, options_.files ? *options_.files : engine::FileSystem::Local());
    saved_ = file_;
  } else {
    saved_ = std::make_shared<engine::MemoryPreferenceStore>();
  }
  std::shared_ptr<engine::IPreferenceStore> store = saved_;
  // Only the game sees the override; SavedStage reads file_ directly. With stage 5 chosen and 2 on
  // disk, the game starts at 5 while SavedStage still gives 2 until the game saves.
  if (options_.stage)
    store = std::make_shared<StageOverrideStore>(saved_, std::string(UserDataManager::USER_STAGE_NUM), *options_.stage);
  world_.Service<engine::Preferences>().Use(store);

  scene_ = DemoScene::Build(world_);
  const auto problems = SceneCheck::Problems(world_);
  if (!problems.empty()) {
    std::string text;
    for (const auto& problem : problems) text += "  missing: " + problem + "\n";
    throw SceneContentError(text);
  }
  player_ = std::make_unique<ScriptedPlayer>(world_, scene_, options_.mode);
  journal_ = std::make_unique<GameJournal>(scene_, journal, [this] { return SavedStage(); });
  // The player acts before frame_ is raised, so the coming frame's number is frame_ + 1: an action
  // at frame_ 29 is noted under 30, the number AfterFrame then gets.
  player_->OnAction = [this](const std::string& what) { journal_->Note(frame_ + 1, "player: " + what); };
  if (options_.snapshotDir) std::filesystem::create_directories(*options_.snapshotDir);
}

GameSession::~GameSession() { engine::Log::Reset(); }

std::optional<int> GameSession::SavedStage() const {
  if (!file_) return std::nullopt;
  const int stored = file_->SavedInt(UserDataManager::USER_STAGE_NUM).value_or(UserDataManager::DEFAULT_STAGE_NUM);
  // A missing number, or one below 1 such as 0, reads as the default stage.
  return stored < 1 ? UserDataManager::DEFAULT_STAGE_NUM : stored;
}

std::string GameSession::SaveError() const {
  if (!file_ || file_->LastSaveSucceeded()) return {};
  return "the saved stage could not be written to " + file_->Folder().string() + ": " + file_->LastSaveError();
}

void GameSession::Frame() {
  if (player_enabled_) player_->BeforeFrame();
  world_.Step(FRAME_TIME);
  ++frame_;
  journal_->AfterFrame(frame_);
  // Holds the first frame of an unbroken stretch with a result screen up; if the screen goes away,
  // the count starts afresh.
  if (!IsOver()) result_frame_.reset();
  else if (!result_frame_) result_frame_ = frame_;
  if (options_.snapshotDir && frame_ % options_.snapshotEvery == 0) Snapshot();
}

// The battle state alone is not enough: the matching screen must also be registered and active.
bool GameSession::IsOver() const {
  const auto battle = scene_.battle.Lock();
  const auto ui = vemlo::UiSystem::GetInstance().Lock();
  if (!battle || !ui) return false;
  switch (battle->GetGameState()) {
    case BattleManager::E_GAME_STATE::Win: {
      const auto win = ui->GetUiObject<UiResultWin>();
      return win && win->IsActive();
    }
    case BattleManager::E_GAME_STATE::Lose: {
      const auto lose = ui->GetUiObject<UiResultLose>();
      return lose && lose->IsActive();
    }
    default:
      return false;
  }
}

SessionResult GameSession::Result() const {
  SessionResult result;
  result.ended = IsOver();
  if (const auto battle = scene_.battle.Lock()) result.state = battle->GetGameState();
  result.playedStage = journal_->PlayedStage();
  result.savedStage = SavedStage();
  result.frames = frame_;
  result.engineErrors = sink_->errors;
  result.saveError = SaveError();
  result.snapshots = snapshots_;
  return result;
}

SessionResult GameSession::Run() {
  // A result screen that came up at frame 400 ends the run after frame 460. maxFrames bounds the
  // session's total, including frames stepped before Run.
  const auto held = [this] { return result_frame_ && frame_ - *result_frame_ >= RESULT_HOLD_FRAMES; };
  while (frame_ < options_.maxFrames && !held()) Frame();
  // Frame has already drawn multiples of snapshotEvery: ending at 460 with 30 adds one picture,
  // ending at 450 adds none.
  if (options_.snapshotDir && frame_ % options_.snapshotEvery != 0) Snapshot();  // the last frame too
  return Result();
}

void GameSession::Snapshot() {
  char name[32];
  // Zero padding keeps the names in frame order when sorted: 460 becomes frame_000460.png.
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame_));
  FrameSnapshot::Draw(world_, {scene_.mainCamera, scene_.uiRoot, {scene_.dropZone}}, options_.snapshotWidth)
      .WritePng(std::filesystem::path(*options_.snapshotDir) / name);
  ++snapshots_;
}

}  // namespace game::showcase
