/*
 * Compares the game's clear count and state with those seen at the previous call and writes a line
 * when one has moved on. Entering BattleReady also records the stage and has LevelSummary list the
 * boxes built for it. AfterFrame is meant to run after every frame: several changes between two
 * calls would show as one.
 */
#include "showcase/record/GameJournal.h"

#include <algorithm>
#include <cstdio>

#include "game/screens/UiRating.h"
#include "game/userdata/UserDataManager.h"

namespace game::showcase {
namespace {

using State = BattleManager::E_GAME_STATE;

std::string Seconds(float seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds));
  return text;
}

}  // namespace

const char* GameStateName(State state) noexcept {
  switch (state) {
    case State::Home: return "Home";
    case State::BattleReady: return "BattleReady";
    case State::Battle: return "Battle";
    case State::Win: return "Win";
    case State::Lose: return "Lose";
  }
  return "?";
}

void GameJournal::AfterFrame(std::int64_t frame) {
  const auto battle = scene_.battle.Lock();
  const auto user = UserDataManager::GetInstance().Lock();
  // Leaves the remembered count and state alone, so a change made meanwhile is still noticed at a
  // later call.
  if (!battle || !user) return;

  // Clears first: the last clear and the win come in the same frame.
  const int clears = battle->GetClearGiftBoxCount();
  // The remembered state is still that of the previous call here, so the clear that wins the
  // battle is told although the game may already stand at Win.
  if (clears > clears_ && state_ == State::Battle) {
    // The combo count has just gone up past this clear; the rating is that of the count before it.
    const int combo = battle->GetComboCount() - 1;
    // A combo count of 3 gives combo 2 and the rating with value 2; combos beyond the last rating
    // stay at AWESOME.
    const auto rating = static_cast<E_COMBO_RATING>(std::clamp(combo, 0, static_cast<int>(E_COMBO_RATING::AWESOME)));
    Note(frame, "clear " + std::to_string(clears) + "/" + std::to_string(battle->GetRequestGiftBoxCount()) + " with " +
                    Seconds(battle->GetCountDownTimer()) + " s left: combo " + std::to_string(combo) + ", " +
                    std::string(ComboRatingName(rating)));
  }
  // Taken over even when no line was written, so a count that drops back is followed too.
  clears_ = clears;

  const State state = battle->GetGameState();
  // The flag lets the first state be written even when it is Home, the value the field starts
  // with.
  if (seen_state_ && state == state_) return;
  seen_state_ = true;
  state_ = state;
  std::string line = std::string("state ") + GameStateName(state);
  if (state == State::Home) line += " (level " + std::to_string(user->m_StageNum) + ")";
  if (state == State::Win) {
    // Without a callback the game's own stage is told; a callback that returns none means nothing
    // was kept.
    const std::optional<int> saved = saved_stage_ ? saved_stage_() : std::optional<int>(user->m_StageNum);
    line += saved ? " (saved stage now " + std::to_string(*saved) + ")" : std::string(" (nothing saved: no --data)");
  }
  if (state == State::Lose)
    line += " (" + std::to_string(clears) + " of " + std::to_string(battle->GetRequestGiftBoxCount()) + " boxes)";
  Note(frame, line);
  if (state == State::BattleReady) {
    // Must be set before LevelSummary, which prints it.
    played_stage_ = user->m_StageNum;
    clears_ = 0;
    LevelSummary(frame, *battle);
  }
}

// Counts a piece for each slot of every box's model and calls the rest extra: three boxes of 4
// slots and 15 pieces give 12 for the boxes and 3 extra. Every box must have its model and colour
// set.
void GameJournal::LevelSummary(std::int64_t frame, const BattleManager& battle) {
  const auto& boxes = battle.GetGiftInfoList();
  int boxPieces = 0;
  for (const auto& box : boxes) boxPieces += static_cast<int>(box.m_ModelTemplate->m_SettingPosList.size());
  const int pieces = static_cast<int>(battle.GetFieldObjectList().size());
  Note(frame, "level " + std::to_string(played_stage_) + ": " + std::to_string(boxes.size()) + " boxes, " +
                  std::to_string(pieces) + " pieces (" + std::to_string(boxPieces) + " for the boxes, " +
                  std::to_string(pieces - boxPieces) + " extra)");
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& box = boxes[i];
    Note(frame, "  box " + std::to_string(i + 1) + ": " + box.m_ColorData->Name() + " " +
                    box.m_ModelTemplate->GetEntity().Name() + " (" +
                    std::to_string(box.m_ModelTemplate->m_SettingPosList.size()) + " slots)");
  }
}

}  // namespace game::showcase
