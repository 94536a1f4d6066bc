#pragma once
// Two connection time-outs a host may set; no part of the system reads them (the web service's own
// time-out and low-speed limit apply to every request).

#include <cstdint>

#include "foundation/singletons/SingletonCS.h"

namespace vemlo {

class HttpConfig final : public SingletonCS<HttpConfig> {
 public:
  [[nodiscard]] std::int32_t ConnectionTimeoutTotalTime() const noexcept { return m_ConnectionTimeoutTotalTime; }
  void SetConnectionTimeoutTotalTime(std::int32_t seconds) noexcept { m_ConnectionTimeoutTotalTime = seconds; }
  [[nodiscard]] std::int32_t ConnectionTimeoutNoData() const noexcept { return m_ConnectionTimeoutNoData; }
  void SetConnectionTimeoutNoData(std::int32_t seconds) noexcept { m_ConnectionTimeoutNoData = seconds; }

 protected:
  void OnDispose() override {}

 private:
  std::int32_t m_ConnectionTimeoutTotalTime = 0;
  std::int32_t m_ConnectionTimeoutNoData = 0;
};

}  // namespace vemlo
