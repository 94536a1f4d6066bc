#pragma once
// Receives the body of a web request piece by piece instead of having it kept whole in memory. Its
// calls come from WebRequest::Poll, on the thread that polls (the main thread), in this order: the
// final response's status and headers once (when a response arrived; after any redirects), the
// announced length once (when the response gave one), the body in order, then the end of the body
// (only when the whole response arrived). So a receiver knows what the body is (a whole file, the
// rest of one, an error page) before its first byte.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/io/Bytes.h"

namespace engine {

class BodyReceiver {
 public:
  // Pieces are handed over as they arrived.
  BodyReceiver() = default;
  // Each piece is first copied into `receiveBuffer` (the caller's, kept across requests), so no
  // piece is longer than the buffer.
  explicit BodyReceiver(std::shared_ptr<Bytes> receiveBuffer) : receiveBuffer_(std::move(receiveBuffer)) {
    if (!receiveBuffer_ || receiveBuffer_->empty()) throw ArgumentError("A receive buffer cannot be empty.");
  }
  virtual ~BodyReceiver() = default;
  BodyReceiver(const BodyReceiver&) = delete;
  BodyReceiver& operator=(const BodyReceiver&) = delete;

  // The next piece of the body. Returning false stops the transfer: nothing more is handed over and
  // the request ends as stopped by its receiver.
  virtual bool ReceiveData(ByteSpan data) = 0;
  using Header = std::pair<std::string, std::string>;

  // The final response's status (0 for a local file) and its headers, as they came.
  virtual void ReceiveResponse(long status, const std::vector<Header>& headers) {
    (void)status;
    (void)headers;
  }
  // The body's length as the response announced it, before the first piece.
  virtual void ReceiveContentLengthHeader(std::uint64_t length) { (void)length; }
  // The whole body has been handed over.
  virtual void CompleteContent() {}
  // Asked before each poll hands pieces over: false holds them back until a later poll (the
  // transfer pauses meanwhile), so a receiver that passes the body to a slower consumer (a disk)
  // keeps what waits in memory bounded. A receiver that answers false must answer true again
  // once its consumer caught up, or stopped.
  [[nodiscard]] virtual bool ReadyForMore() const { return true; }

  [[nodiscard]] const std::shared_ptr<Bytes>& ReceiveBuffer() const noexcept { return receiveBuffer_; }

 private:
  std::shared_ptr<Bytes> receiveBuffer_;
};

}  // namespace engine
