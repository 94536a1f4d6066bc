// One battle frame of the game: a step of the engine's frame loop with the UI system's update, the
// stage rules, the physics steps with every piece of the stage and the animators, in the demo scene,
// while the scripted player drags pieces into the boxes (its own work and the journal are not timed).
// For stage 1 and for the stage with the most pieces the level rules allow among the first 10000.
// Target: under 1% of a 60 Hz frame, 167 µs, on one core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "engine/World.h"
#include "engine/platform/RandomSource.h"
#include "engine/prefs/Preferences.h"
#include "game/battle/LevelRules.h"
#include "game/userdata/UserDataManager.h"
#include "presentation/ui/UiSystem.h"
#include "showcase/play/ScriptedPlayer.h"
#include "showcase/scene/DemoScene.h"

namespace {

using game::BattleManager;
using State = BattleManager::E_GAME_STATE;

constexpr float kFrame = 1.0f / 60.0f;

int PiecesOf(int stage, const BattleManager& battle) {
  const auto& models = battle.m_GiftBoxModelTemplateList;
  const int colors = static_cast<int>(battle.m_DataGiftBoxColorList->m_GiftBoxColorList.size());
  const int boxes = game::LevelRules::RequestGiftBoxCount(stage, battle.m_RequestGiftBoxMin, battle.m_RequestGiftBoxMax);
  int pieces = 0;
  for (const auto& pick : game::LevelRules::GiftBoxPicks(stage, boxes, colors, static_cast<int>(models.size())))
    pieces += static_cast<int>(models[static_cast<std::size_t>(pick.modelIndex)]->m_SettingPosList.size());
  pieces += static_cast<int>(game::LevelRules::DummyColorIndices(stage, battle.m_DummyFieldObjectCountMin,
                                                                 battle.m_DummyFieldObjectCountMax, colors).size());
  return pieces;
}

// A world with the demo scene at the given stage, and the scripted player.
class Game {
 public:
  explicit Game(int stage, game::showcase::ScriptedPlayer::Mode mode) {
    world_ = std::make_unique<engine::World>();
    auto store = std::make_shared<engine::MemoryPreferenceStore>();
    store->WriteInt(game::UserDataManager::USER_STAGE_NUM, stage);
    world_->Service<engine::Preferences>().Use(store);
    world_->Service<engine::RandomSource>().Seed(1);
    scene_ = game::showcase::DemoScene::Build(*world_);
    player_ = std::make_unique<game::showcase::ScriptedPlayer>(*world_, scene_, mode);
  }

  // Frames until a battle runs, starting a new one when the last has ended.
  void UntilBattle() {
    auto& battle = *scene_.battle.Get();
    while (battle.GetGameState() != State::Battle) {
      // Back home once the result screen is up, as the retry button would (a request made while
      // the result's own transition waits would be dropped).
      const bool over = battle.GetGameState() == State::Win || battle.GetGameState() == State::Lose;
      if (over && !vemlo::UiSystem::GetInstance()->IsTransitionRunning()) battle.RetryGame();
      Step();
    }
  }
  void Touch() { player_->BeforeFrame(); }
  void Step() {
    Touch();
    world_->Step(kFrame);
  }
  engine::World& World() { return *world_; }
  const game::showcase::DemoScene& Scene() const { return scene_; }

 private:
  std::unique_ptr<engine::World> world_;
  game::showcase::DemoScene scene_;
  std::unique_ptr<game::showcase::ScriptedPlayer> player_;
};

int MostPiecesStage() {
  static const int stage = [] {
    Game probe(1, game::showcase::ScriptedPlayer::Mode::Idle);
    const auto& battle = *probe.Scene().battle.Get();
    int best = 1;
    for (int s = 1; s <= 10000; ++s)
      if (PiecesOf(s, battle) > PiecesOf(best, battle)) best = s;
    return best;
  }();
  return stage;
}

void RunBattleFrames(benchmark::State& state, int stage, game::showcase::ScriptedPlayer::Mode mode) {
  Game game(stage, mode);
  game.UntilBattle();
  for (int i = 0; i < 90; ++i) game.Step();  // the pieces come to rest
  for (auto _ : state) {
    game.UntilBattle();
    game.Touch();
    const auto start = std::chrono::steady_clock::now();
    game.World().Step(kFrame);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["stage"] = stage;
  state.counters["pieces"] = PiecesOf(stage, *game.Scene().battle.Get());
}

void BM_BattleFrame_Stage1(benchmark::State& state) {
  RunBattleFrames(state, 1, game::showcase::ScriptedPlayer::Mode::Autoplay);
}
void BM_BattleFrame_MostPieces(benchmark::State& state) {
  RunBattleFrames(state, MostPiecesStage(), game::showcase::ScriptedPlayer::Mode::Autoplay);
}
// The field at rest: nobody touches it.
void BM_BattleFrame_MostPiecesIdle(benchmark::State& state) {
  RunBattleFrames(state, MostPiecesStage(), game::showcase::ScriptedPlayer::Mode::Idle);
}

BENCHMARK(BM_BattleFrame_Stage1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);
BENCHMARK(BM_BattleFrame_MostPieces)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);
BENCHMARK(BM_BattleFrame_MostPiecesIdle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
