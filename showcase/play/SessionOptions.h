#pragma once
// What one headless run of the game is told: who plays, which stage, where the saved stage lives,
// how long it may take, how the pieces are placed, and which frames are written as pictures.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/io/FileSystem.h"
#include "showcase/play/ScriptedPlayer.h"

namespace game::showcase {

struct SessionOptions {
  using Mode = ScriptedPlayer::Mode;

  Mode mode = Mode::Autoplay;
  std::optional<int> stage;            // start at this stage instead of the saved one
  std::optional<std::string> dataDir;  // where the preference store lives (else in memory)
  const engine::FileSystem* files = nullptr;  // what the store saves through (else the local file system); outlives the run
  std::int64_t maxFrames = 6000;       // give up after this many frames
  std::optional<std::uint64_t> seed;   // the uniform random source's seed (else unseeded)
  std::optional<std::string> snapshotDir;  // write frames as PNG pictures there
  int snapshotEvery = 30;                  // one picture every this many frames
  int snapshotWidth = 270;                 // pixels across
};

}  // namespace game::showcase
