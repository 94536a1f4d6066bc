#pragma once
// The bearer-token record an owner shares with every downloader it makes: the downloaders read its
// token when their attempts start, and the owner refreshes it in place (Update), so they all send
// the new token from their next attempt on. Main thread only. The token is wiped when the record
// goes.

#include <cstdint>
#include <memory>
#include <string>

namespace vemlo {

class PriorityTaskBase;

class GoogleAuthResult {
 public:
  // Seconds before its real end at which a token already counts as expired.
  static constexpr std::int64_t kExpiryMargin = 300;

  GoogleAuthResult() = default;
  GoogleAuthResult(const GoogleAuthResult& other);
  GoogleAuthResult& operator=(const GoogleAuthResult& other);
  ~GoogleAuthResult();

  // AuthedTime + ExpiresIn - now - 300 <= 0, now in whole seconds since 1970 UTC (64-bit, from the
  // real clock): a new record is expired.
  [[nodiscard]] bool IsExpired() const;
  // Takes OK, AccessToken, ExpiresIn and AuthedTime from the fresh record.
  void Update(const GoogleAuthResult& fresh);

  bool OK = false;
  std::string AccessToken;
  std::int32_t ExpiresIn = 0;
  std::int64_t AuthedTime = 0;

 private:
  friend class GoogleAuthRefresh;
  // The refresh of this record that is still running, if any (not copied by Update).
  std::weak_ptr<PriorityTaskBase> m_PendingRefresh;
};

}  // namespace vemlo
