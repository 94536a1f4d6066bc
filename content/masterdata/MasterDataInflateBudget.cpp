/*
 * Accounts for inflation memory with static counters under one mutex, and a condition variable
 * that wakes stages waiting for room. A Hold reserves its bytes on construction and returns them
 * on destruction, so a stage's share follows the object's lifetime. InflateWhole inflates twice:
 * once to measure, then, with its Hold taken, to keep the text.
 */
#include "content/masterdata/MasterDataInflateBudget.h"

#include <algorithm>
#include <limits>

#include "engine/crypto/Compression.h"

namespace vemlo {

MasterDataRefusedError MasterDataRefusedError::PastTheCap(std::size_t cap) {
  return {Bound::Cap, "it inflates past the cap of " + std::to_string(cap) + " bytes"};
}

MasterDataRefusedError MasterDataRefusedError::PastTheBudget(std::size_t needed, std::size_t budget, bool atLeast) {
  return {Bound::Budget, std::string("it needs ") + (atLeast ? "at least " : "") + std::to_string(needed) + " bytes, more than the budget of " +
                             std::to_string(budget) + " bytes that master-data stages share"};
}

std::mutex MasterDataInflateBudget::s_Mutex;
std::condition_variable MasterDataInflateBudget::s_Freed;
std::size_t MasterDataInflateBudget::s_Limit = DEFAULT_BYTES;
std::size_t MasterDataInflateBudget::s_InUse = 0;
std::size_t MasterDataInflateBudget::s_Peak = 0;

void MasterDataInflateBudget::SetLimit(std::size_t bytes) {
  {
    const std::lock_guard<std::mutex> hold(s_Mutex);
    // Lowering the limit takes nothing back from existing holds; new ones wait until enough has
    // been returned.
    s_Limit = bytes;
  }
  s_Freed.notify_all();  // a larger budget may let a waiting stage in
}

std::size_t MasterDataInflateBudget::Limit() {
  const std::lock_guard<std::mutex> hold(s_Mutex);
  return s_Limit;
}

std::size_t MasterDataInflateBudget::InUse() {
  const std::lock_guard<std::mutex> hold(s_Mutex);
  return s_InUse;
}

std::size_t MasterDataInflateBudget::Peak() {
  const std::lock_guard<std::mutex> hold(s_Mutex);
  return s_Peak;
}

void MasterDataInflateBudget::ResetPeak() {
  const std::lock_guard<std::mutex> hold(s_Mutex);
  // Starts from the present use, not zero, since holds still alive count towards the next peak.
  s_Peak = s_InUse;
}

MasterDataInflateBudget::Hold::Hold(std::size_t bytes) : m_Bytes(bytes) {
  std::unique_lock<std::mutex> hold(s_Mutex);
  // Testing bytes against the limit first keeps the subtraction from wrapping below zero. With a
  // limit of 100 and 70 in use, 30 fits (70 <= 70) but 31 does not (70 > 69).
  const auto fits = [&] { return bytes <= s_Limit && s_InUse <= s_Limit - bytes; };
  while (!fits()) {
    // Checked again after each wake-up, because SetLimit may have shrunk the budget below this
    // request during the wait.
    if (bytes > s_Limit) throw MasterDataRefusedError::PastTheBudget(bytes, s_Limit, false);
    s_Freed.wait(hold);
  }
  s_InUse += bytes;
  s_Peak = std::max(s_Peak, s_InUse);
}

MasterDataInflateBudget::Hold::~Hold() {
  {
    const std::lock_guard<std::mutex> hold(s_Mutex);
    s_InUse -= m_Bytes;
  }
  s_Freed.notify_all();
}

std::size_t MasterDataInflateBudget::InflatedSize(engine::ByteSpan compressed, std::size_t cap) {
  std::size_t total = 0;
  engine::RawInflatePieces(compressed, std::numeric_limits<std::size_t>::max(), [&](engine::ByteSpan piece) {
    total += piece.size();
    // Throwing from the callback ends the pass at the first piece beyond the cap; a total equal to
    // the cap is accepted.
    if (total > cap) throw MasterDataRefusedError::PastTheCap(cap);
  });
  return total;
}

std::string MasterDataInflateBudget::InflateWhole(engine::ByteSpan compressed, std::size_t cap, std::optional<Hold>& hold) {
  const auto size = InflatedSize(compressed, cap);
  // Taken before the text is allocated, with room for one more piece. A Hold already in the
  // optional is released first, so the wait never includes the caller's own old share.
  hold.emplace(size + engine::kInflatePiece);
  std::string text;
  text.reserve(size);
  engine::RawInflatePieces(compressed, size, [&](engine::ByteSpan piece) { text.append(reinterpret_cast<const char*>(piece.data()), piece.size()); });
  return text;
}

}  // namespace vemlo
