#pragma once
// One run of the game, headless: a world with the demo scene, its preference store, the scripted
// player, the journal and the snapshots, stepped frame by frame at 60 frames a second through the
// engine's real frame loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/prefs/FilePreferenceStore.h"
#include "engine/prefs/PreferenceStore.h"
#include "showcase/play/ScriptedPlayer.h"
#include "showcase/play/SessionOptions.h"
#include "showcase/record/GameJournal.h"
#include "showcase/scene/DemoScene.h"

namespace game::showcase {

// The scene lacks content the game needs; the text lists every missing piece, one a line.
class SceneContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SessionResult {
  bool ended = false;  // a result screen came up
  BattleManager::E_GAME_STATE state = BattleManager::E_GAME_STATE::Home;
  int playedStage = 0;
  // What the data folder holds; none without a data folder, where nothing is kept.
  std::optional<int> savedStage;
  std::int64_t frames = 0;
  std::size_t engineErrors = 0;
  // Why the saved stage could not be written to the data folder; empty when it was (or when
  // nothing was to be written).
  std::string saveError;
  int snapshots = 0;  // pictures written

  // "result: Win stage 3, saved stage 4": the saved stage is what the data folder holds, so after a
  // save that failed it is still the stage saved before. Without a data folder:
  // "result: Win stage 3, saved stage: none (no --data)".
  [[nodiscard]] std::string Line() const;
};

class GameSession {
 public:
  static constexpr float FRAME_TIME = 1.0f / 60.0f;
  // Frames the result screen stays up before Run stops: a second, so the last pictures show it.
  static constexpr int RESULT_HOLD_FRAMES = 60;

  // Builds the world and checks its content (SceneContentError when something is missing). The
  // journal also goes to `journal` when it is given.
  GameSession(const SessionOptions& options, std::ostream* journal);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // One frame: the player's touches, the world's step, the journal, a snapshot when one is due.
  void Frame();
  // Frames until a result screen has been up for RESULT_HOLD_FRAMES, or the frame bound is reached.
  SessionResult Run();
  // A result screen is up: the stage was won or lost and the transition to its screen has run.
  [[nodiscard]] bool IsOver() const;
  [[nodiscard]] SessionResult Result() const;

  [[nodiscard]] engine::World& GetWorld() noexcept { return world_; }
  [[nodiscard]] const DemoScene& Scene() const noexcept { return scene_; }
  [[nodiscard]] const GameJournal& Journal() const noexcept { return *journal_; }
  [[nodiscard]] std::int64_t FrameCount() const noexcept { return frame_; }
  // The scripted player can be switched off, so that a test's own touches are the only ones.
  void SetPlayerEnabled(bool enabled) noexcept { player_enabled_ = enabled; }
  // The saved stage as the store underneath holds it: what the data folder holds, the stage the next
  // run starts from, even when the last save failed. None without a data folder: the game counts
  // in memory, and the next run starts at stage 1 whatever this one did.
  [[nodiscard]] std::optional<int> SavedStage() const;
  // "the saved stage could not be written to DIR: reason" after a failed save; else empty.
  [[nodiscard]] std::string SaveError() const;

 private:
  class CountingSink;

  void Snapshot();

  SessionOptions options_;
  std::shared_ptr<CountingSink> sink_;
  engine::World world_;
  std::shared_ptr<engine::IPreferenceStore> saved_;
  std::shared_ptr<engine::FilePreferenceStore> file_;  // the data folder's store, when there is one
  DemoScene scene_;
  std::unique_ptr<ScriptedPlayer> player_;
  std::unique_ptr<GameJournal> journal_;
  std::int64_t frame_ = 0;
  bool player_enabled_ = true;
  std::optional<std::int64_t> result_frame_;  // the frame after which the result screen came up
  int snapshots_ = 0;
};

}  // namespace game::showcase
