#pragma once
// What inflating master data may cost. Two bounds:
//   the cap      how many bytes one catalog or data file may inflate to in all (256 MiB unless
//                set otherwise); past it the file is refused;
//   the budget   how much memory the running stages together hold for what they inflated (192
//                MiB unless set otherwise): a catalog stage its text, which it parses whole; a
//                data stage its file, its rows (each row's key and value once, with a few bytes of
//                its own) and the record of their keys, which its store batch writes at the
//                commit (see MasterDataRows.h).
// A stage measures what it needs first, in a pass that inflates without keeping anything and
// refuses the file as soon as what it has counted passes the budget (a row longer than the
// budget is refused as it grows, never gathered), and then holds all of it before it keeps
// anything: it waits until that fits beside what the other stages hold, and is refused only when
// it alone needs more than the whole budget. Stages hold nothing while they wait, and never wait
// while they hold, so the waits always end. A refusal is a MasterDataRefusedError, which is a
// CompressionError and says which bound refused it.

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
  enum class Bound { Cap, Budget };
  MasterDataRefusedError(Bound bound, const std::string& what) : engine::CompressionError(what), m_Bound(bound) {}
  [[nodiscard]] Bound RefusedBy() const noexcept { return m_Bound; }

  // The refusals of a file past the cap and of one that needs more than the budget.
  [[nodiscard]] static MasterDataRefusedError PastTheCap(std::size_t cap);
  [[nodiscard]] static MasterDataRefusedError PastTheBudget(std::size_t needed, std::size_t budget, bool atLeast);

 private:
  Bound m_Bound;
};

class MasterDataInflateBudget {
 public:
  static constexpr std::size_t DEFAULT_BYTES = std::size_t{192} << 20;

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
