#pragma once
// The software mixer's output format and the size of the pieces it mixes in.

#include <cstdint>

namespace engine::mix {

inline constexpr int kOutputRate = 48000;  // frames per second
inline constexpr int kOutputChannels = 2;  // interleaved left, right
// A frame's block is mixed in chunks of at most this many frames, so every buffer has a fixed size
// made once, and the pass allocates nothing however long the frame was.
inline constexpr int kChunkFrames = 512;
// The de-click window: a sound cut while heard fades to silence over it, and one that goes on after
// a pause fades in over it. 4 ms: short enough that a pause sounds at once, long enough that the
// fade's own step (level / 192 per frame) stays below the slope of most sounds.
inline constexpr int kDeclickFrames = 192;

}  // namespace engine::mix
