#include "content/masterdata/MasterDataInflateBudget.h"

#include <algorithm>
#include <limits>

#include "engine/crypto/Compression.h"

namespace vemlo {

std::string MasterDataInflateBudget::InflateWhole(engine::ByteSpan compressed, std::size_t cap, Hold& hold) {
  std::string text;
  hold.Resize(engine::kInflatePiece);
  engine::RawInflatePieces(compressed, std::numeric_limits<std::size_t>::max(), [&](engine::ByteSpan piece) {
    if (piece.size() > cap - text.size()) throw MasterDataRefusedError("it inflates past the cap of " + std::to_string(cap) + " bytes");
    // Grown by doubling, with the budget held for the larger buffer before it is made.
    if (text.size() + piece.size() > text.capacity()) {
      const auto capacity = std::max(text.size() + piece.size(), 2 * text.capacity());
      hold.Resize(engine::kInflatePiece + capacity);
      text.reserve(capacity);
    }
    text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  return text;
}

}  // namespace vemlo
