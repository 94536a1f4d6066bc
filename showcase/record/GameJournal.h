#pragma once
// The readable journal of a run: the game's state changes, the level each stage builds (every box
// with its colour and model), each clear with its combo and rating, what the player did, and the
// result. It watches the game after every frame and writes lines as things happen; nothing in it
// depends on the wall clock, so two runs with the same seed write the same journal.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "showcase/record/FrameJournal.h"
#include "showcase/scene/DemoScene.h"

namespace game::showcase {

class GameJournal {
 public:
  // Lines also go to `out` when it is given. `savedStage` tells the stage the store holds (after a
  // failed save, not the one the game counts), or none when nothing is kept; without it the game's
  // own count is told.
  GameJournal(const DemoScene& scene, std::ostream* out, std::function<std::optional<int>()> savedStage = nullptr)
      : scene_(scene), journal_(out), saved_stage_(std::move(savedStage)) {}

  // Looks at the game after a frame.
  void AfterFrame(std::int64_t frame);
  // A line of the frame under way.
  void Note(std::int64_t frame, const std::string& text) { journal_.Note(frame, text); }
  [[nodiscard]] const std::vector<std::string>& Lines() const noexcept { return journal_.Lines(); }
  // The stage the last battle was built for; 0 before the first.
  [[nodiscard]] int PlayedStage() const noexcept { return played_stage_; }

 private:
  void LevelSummary(std::int64_t frame, const BattleManager& battle);

  DemoScene scene_;
  FrameJournal journal_;
  std::function<std::optional<int>()> saved_stage_;
  bool seen_state_ = false;
  BattleManager::E_GAME_STATE state_ = BattleManager::E_GAME_STATE::Home;
  int clears_ = 0;
  int played_stage_ = 0;
};

// The state's name as the journal writes it.
[[nodiscard]] const char* GameStateName(BattleManager::E_GAME_STATE state) noexcept;

}  // namespace game::showcase
