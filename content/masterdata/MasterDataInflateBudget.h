#pragma once
// What inflating master data may cost. Two bounds:
//   the cap      how many bytes one catalog or data file may inflate to in all (256 MiB unless
//                set otherwise); past it the file is refused;
//   the budget   how many inflated bytes the running stages together hold in memory at once
//                (64 MiB unless set otherwise). A data stage holds one inflate piece and the row
//                it has not finished; a catalog stage holds its whole text, which it parses.
// A stage that would go past the budget is refused at once rather than made to wait: stages never
// wait on one another. Either refusal is a MasterDataRefusedError, which is a CompressionError.

#include <atomic>
#include <cstddef>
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

  static void SetLimit(std::size_t bytes) noexcept { s_Limit.store(bytes, std::memory_order_relaxed); }
  [[nodiscard]] static std::size_t Limit() noexcept { return s_Limit.load(std::memory_order_relaxed); }
  // What the running stages hold now.
  [[nodiscard]] static std::size_t InUse() noexcept { return s_InUse.load(std::memory_order_relaxed); }

  // The part of the budget one stage holds, given back when it goes. For one thread.
  class Hold {
   public:
    Hold() = default;
    ~Hold() { s_InUse.fetch_sub(m_Bytes, std::memory_order_relaxed); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Holds `bytes` in all (more or fewer than before); MasterDataRefusedError, holding what it
    // held, when the budget has not that much left.
    void Resize(std::size_t bytes);
    [[nodiscard]] std::size_t Bytes() const noexcept { return m_Bytes; }

   private:
    std::size_t m_Bytes = 0;
  };

  // The whole inflated text of a raw DEFLATE stream (a catalog, which is parsed whole), held in
  // `hold` as it grows; refused past `cap` bytes or the budget, and CompressionError when damaged.
  [[nodiscard]] static std::string InflateWhole(engine::ByteSpan compressed, std::size_t cap, Hold& hold);

 private:
  static inline std::atomic<std::size_t> s_Limit{DEFAULT_BYTES};
  static inline std::atomic<std::size_t> s_InUse{0};
};

inline void MasterDataInflateBudget::Hold::Resize(std::size_t bytes) {
  if (bytes <= m_Bytes) {
    s_InUse.fetch_sub(m_Bytes - bytes, std::memory_order_relaxed);
    m_Bytes = bytes;
    return;
  }
  const std::size_t more = bytes - m_Bytes;
  const std::size_t limit = Limit();
  std::size_t used = s_InUse.load(std::memory_order_relaxed);
  do {
    if (used > limit || more > limit - used)
      throw MasterDataRefusedError("inflating it would hold more than the budget of " + std::to_string(limit) +
                                   " inflated bytes that master-data stages share");
  } while (!s_InUse.compare_exchange_weak(used, used + more, std::memory_order_relaxed));
  m_Bytes = bytes;
}

}  // namespace vemlo
