#pragma once
// What inflating master data may cost. Two bounds:
//   the cap      how many bytes one catalog or data file may inflate to in all (256 MiB unless
//                set otherwise); past it the file is refused;
//   the budget   how much memory the running stages together hold for what they inflated (64 MiB
//                unless set otherwise): a catalog stage its text, which it parses whole; a data
//                stage one inflate piece, its longest row, and its store batch, which keeps every
//                row and list item until the commit (about twice the inflated size).
// A stage measures what it needs first, in a pass that inflates without keeping anything, and
// then holds all of it before it writes: it waits until that fits beside what the other stages
// hold, and is refused only when it alone needs more than the whole budget. Stages hold nothing
// while they wait, and never wait while they hold, so the waits always end. A refusal is a
// MasterDataRefusedError, which is a CompressionError.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "engine/crypto/CryptoError.h"
#include "engine/io/Bytes.h"

namespace vemlo {

class MasterDataRefusedError : public engine::CompressionError {
 public:
  explicit MasterDataRefusedError(const std::string& what) : engine::CompressionError(what) {}
};

class MasterDataInflateBudget {
 public:
  static constexpr std::size_t DEFAULT_BYTES = std::size_t{64} << 20;

  static void SetLimit(std::size_t bytes);
  [[nodiscard]] static std::size_t Limit();
  // What the running stages hold now, and the most they held at once since ResetPeak.
  [[nodiscard]] static std::size_t InUse();
  [[nodiscard]] static std::size_t Peak();
  static void ResetPeak();

  // The part of the budget one stage holds, given back when it goes.
  class Hold {
   public:
    // Waits until `bytes` fit beside what the other stages hold; MasterDataRefusedError at once
    // when `bytes` is more than the whole budget.
    explicit Hold(std::size_t bytes);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    [[nodiscard]] std::size_t Bytes() const noexcept { return m_Bytes; }

   private:
    std::size_t m_Bytes;
  };

  // How much a raw DEFLATE stream inflates to, without keeping it; refused past `cap`,
  // CompressionError when damaged.
  [[nodiscard]] static std::size_t InflatedSize(engine::ByteSpan compressed, std::size_t cap);
  // The whole inflated text (a catalog, which is parsed whole), held in `hold` while it lives.
  [[nodiscard]] static std::string InflateWhole(engine::ByteSpan compressed, std::size_t cap, std::optional<Hold>& hold);

 private:
  static std::mutex s_Mutex;
  static std::condition_variable s_Freed;
  static std::size_t s_Limit;
  static std::size_t s_InUse;
  static std::size_t s_Peak;
};

}  // namespace vemlo
