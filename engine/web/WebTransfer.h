#pragma once
// Internal: what a web request and the web worker share about one transfer.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/Bytes.h"
#include "engine/web/CertificateCheck.h"

namespace engine {
enum class WebRequestOutcome : std::uint8_t;
}

namespace engine::internal {

struct WebTransfer {
  using Header = std::pair<std::string, std::string>;

  // How much body the worker keeps for a body receiver before it pauses the transfer: what one
  // poll can take, so at 60 polls a second a transfer can reach about 240 MiB/s.
  static constexpr std::size_t kMaxBuffered = std::size_t{4} << 20;

  // Set by the request before it is sent; read-only afterwards.
  std::string url;
  bool post = false;
  std::string post_body;
  std::vector<Header> headers;
  long timeout_ms = 0;
  long low_speed_bytes = 0;  // below this many bytes per second ...
  long low_speed_seconds = 0;  // ... for this long, the transfer fails; 0: no such limit
  std::uint64_t body_limit = 0;  // without a body receiver: the longest body kept; 0: no limit
  std::shared_ptr<CertificateCheck> check;
  std::string trusted_pem;
  bool streaming = false;  // a body receiver takes the body in pieces

  // The request gave up on it (aborted, or its receiver refused more): the worker drops it.
  std::atomic<bool> cancelled{false};

  // Written by the worker, taken by the request's polls; all under `mutex`.
  std::mutex mutex;
  std::deque<Bytes> chunks;  // streaming: body pieces not handed over yet
  std::size_t buffered = 0;  // their total size
  Bytes body;                // otherwise: the body so far
  std::uint64_t received = 0;
  bool paused = false;       // the worker paused it because the buffer is full
  bool resume = false;       // a poll drained the buffer of a paused transfer
  bool response_known = false;
  long status = 0;
  std::vector<Header> response_headers;
  std::optional<std::uint64_t> length;
  bool ended = false;
  bool failed = false;  // ended without a whole response
  bool timed_out = false;  // ... because the time-out or the low-speed limit ran out
  std::string error;
};

}  // namespace engine::internal
