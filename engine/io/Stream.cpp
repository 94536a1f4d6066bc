#include "engine/io/Stream.h"

namespace engine {

Bytes Stream::ReadToEnd() {
  Bytes out;
  if (CanSeek()) {
    const auto remaining = Length() - Position();
    if (remaining > 0) out.reserve(static_cast<std::size_t>(remaining));
  }
  std::uint8_t piece[16384];
  while (const auto n = Read(piece)) out.insert(out.end(), piece, piece + n);
  return out;
}

}  // namespace engine
