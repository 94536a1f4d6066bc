/*
 * Gives the main thread a handle on a transfer that the web worker runs. The setters fill the
 * shared WebTransfer, Send submits it, and each Poll takes out under the mutex what the worker
 * wrote, then calls the receiver with the lock released. A request is done once its outcome leaves
 * Pending, which happens at the end of Poll, in Abort or in Stop; later polls return at once
 * without touching the transfer.
 */
#include "engine/web/WebRequest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "engine/Errors.h"
#include "engine/web/HeaderName.h"
#include "engine/web/WebTransfer.h"
#include "engine/web/WebWorker.h"

namespace engine {
namespace {

// The NUL needs a search of its own, since a character set passed as a C string ends at its first
// NUL.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos; }

}  // namespace

WebRequest::WebRequest(std::string url, bool post) : transfer_(std::make_shared<internal::WebTransfer>()) {
  transfer_->url = std::move(url);
  transfer_->post = post;
  transfer_->timeout_ms = static_cast<long>(kDefaultTimeoutSeconds) * 1000L;
  transfer_->low_speed_bytes = kDefaultLowSpeedBytesPerSecond;
  transfer_->low_speed_seconds = kDefaultLowSpeedSeconds;
  transfer_->body_limit = kDefaultBodyLimit;
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), false)); }

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
  std::shared_ptr<WebRequest> request(new WebRequest(std::move(url), true));
  request->transfer_->post_body = form.Encoded();
  for (auto& [name, value] : form.Headers()) request->AddHeader(name, value);
  return request;
}

WebRequest::~WebRequest() {
  // The worker shares the transfer, so dropping this handle alone would not tell it to give up.
  if (sent_ && !IsDone()) Abort();
}

void WebRequest::RequireNotSent() const {
  if (sent_) throw InvalidOperationError("A web request cannot be changed once it is sent.");
}

void WebRequest::AddHeader(std::string name, std::string value) {
  RequireNotSent();
  if (name.empty() || name.find(':') != std::string::npos || HasLineBreak(name) || HasLineBreak(value))
    throw ArgumentError("A header name must be a non-empty text without a colon, and neither name nor value may break the line.");
  transfer_->headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetTimeout(int seconds) {
  RequireNotSent();
  if (seconds < 0) throw ArgumentOutOfRangeError("A web request's time-out cannot be negative.");
  transfer_->timeout_ms = static_cast<long>(seconds) * 1000L;
  // A time-out of 120 widens the window to 120 seconds, while 10 or 0 leaves it at 30. So lifting
  // the time-out keeps the default stall detection.
  if (!low_speed_set_) transfer_->low_speed_seconds = std::max(kDefaultLowSpeedSeconds, seconds);
}

void WebRequest::SetLowSpeedLimit(int bytesPerSecond, int seconds) {
  RequireNotSent();
  if (bytesPerSecond < 0 || seconds < 0) throw ArgumentOutOfRangeError("A web request's low-speed limit cannot be negative.");
  transfer_->low_speed_bytes = bytesPerSecond;
  transfer_->low_speed_seconds = seconds;
  low_speed_set_ = true;
}

void WebRequest::SetBodyLimit(std::uint64_t bytes) {
  RequireNotSent();
  transfer_->body_limit = bytes;
}

void WebRequest::SetBodyReceiver(std::shared_ptr<BodyReceiver> receiver) {
  RequireNotSent();
  receiver_ = std::move(receiver);
}

void WebRequest::SetCertificateCheck(std::shared_ptr<CertificateCheck> check) {
  RequireNotSent();
  transfer_->check = std::move(check);
}

void WebRequest::SetTrustedCertificates(std::string pem) {
  RequireNotSent();
  transfer_->trusted_pem = std::move(pem);
}

void WebRequest::Send() {
  RequireNotSent();
  sent_ = true;
  // Must be set before Submit, after which the worker may read the settings. The receiver itself
  // stays on this side and is called from Poll.
  transfer_->streaming = receiver_ != nullptr;
  internal::WebWorker::Shared().Submit(transfer_);
}

bool WebRequest::Poll() {
  if (!sent_) throw InvalidOperationError("A web request must be sent before it is polled.");
  if (IsDone()) return true;
  auto& t = *transfer_;
  std::deque<Bytes> chunks;
  bool ended = false;
  bool failed = false;
  bool timed_out = false;
  bool wake = false;
  bool response_known = false;
  // A receiver that cannot take more now leaves the pieces with the worker, which pauses the
  // transfer once its buffer is full: the body waits on the network side, not in memory.
  const bool ready = !receiver_ || receiver_->ReadyForMore();
  {
    std::lock_guard lock(t.mutex);
    if (ready) {
      // Swapping takes the whole queue without copying bytes, which keeps the lock short.
      chunks.swap(t.chunks);
      t.buffered = 0;
      // A pause already marked for resuming needs no second wake.
      if (t.paused && !t.resume) {
        t.resume = true;
        wake = true;
      }
    }
    if (t.response_known) {
      response_known = true;
      status_ = t.status;
      if (response_headers_.empty()) response_headers_ = t.response_headers;
      length_ = t.length;
    }
    if (!receiver_) received_ = t.received;
    // Pieces left behind by a receiver that was not ready keep the request pending even if the
    // transfer is over, so the end is reported after the last piece.
    ended = t.ended && t.chunks.empty();
    if (ended) {
      failed = t.failed;
      timed_out = t.timed_out;
      error_ = t.error;
      status_ = t.status;
      response_headers_ = t.response_headers;
      length_ = t.length;
      if (!receiver_ && !failed) body_ = std::move(t.body);  // part of a body is no body
    }
  }
  if (wake) internal::WebWorker::Shared().Wake();

  if (receiver_) {
    // The flags outlive this poll, so the response and the length are each announced once, ahead
    // of the pieces taken in the same poll.
    if (response_known && !response_announced_) {
      response_announced_ = true;
      receiver_->ReceiveResponse(status_, response_headers_);
    }
    if (length_ && !length_announced_) {
      length_announced_ = true;
      receiver_->ReceiveContentLengthHeader(*length_);
    }
    for (auto& chunk : chunks) {
      Deliver(std::move(chunk));
      // A refused piece has already set the outcome through Stop. Returning here drops the
      // remaining pieces and keeps the code below from replacing that outcome with Completed.
      if (IsDone()) return true;
    }
  }
  if (ended) {
    // The HTTP status plays no part: a 404 page that arrived whole is Completed, and IsHttpError
    // tells it apart. The outcome is set before CompleteContent, so the receiver already finds the
    // request done.
    outcome_ = !failed ? WebRequestOutcome::Completed : timed_out ? WebRequestOutcome::TimedOut : WebRequestOutcome::TransportError;
    if (!failed && receiver_) receiver_->CompleteContent();
  }
  return IsDone();
}

void WebRequest::Deliver(Bytes chunk) {
  const auto& buffer = receiver_->ReceiveBuffer();
  if (!buffer) {
    received_ += chunk.size();
    if (!receiver_->ReceiveData(chunk)) Stop(WebRequestOutcome::StoppedByReceiver, "the body receiver stopped the transfer");
    return;
  }
  // A 10-byte chunk and a 4-byte buffer give pieces of 4, 4 and 2. Each piece overwrites the one
  // before, so the receiver must use or copy the data before it returns. An empty buffer would
  // never advance the loop, which is why the BodyReceiver constructor rejects one.
  for (std::size_t offset = 0; offset < chunk.size();) {
    const std::size_t piece = std::min(buffer->size(), chunk.size() - offset);
    std::memcpy(buffer->data(), chunk.data() + offset, piece);
    offset += piece;
    received_ += piece;
    if (!receiver_->ReceiveData(ByteSpan(buffer->data(), piece))) {
      Stop(WebRequestOutcome::StoppedByReceiver, "the body receiver stopped the transfer");
      return;
    }
  }
}

void WebRequest::Abort() {
  if (IsDone()) return;
  if (!sent_) {
    // Later setters and Send now throw, while Poll returns true. The worker never got the
    // transfer, so there is nothing to cancel.
    sent_ = true;  // an aborted request is never sent
    outcome_ = WebRequestOutcome::Aborted;
    error_ = "the request was aborted";
    return;
  }
  Stop(WebRequestOutcome::Aborted, "the request was aborted");
}

void WebRequest::Stop(WebRequestOutcome outcome, std::string error) {
  outcome_ = outcome;
  error_ = std::move(error);
  // The flag is stored before the wake, so a worker roused by it can find the request cancelled.
  // The owner does not wait for that: the outcome above already makes the request done.
  transfer_->cancelled.store(true, std::memory_order_release);
  internal::WebWorker::Shared().Wake();
}

std::optional<std::string> WebRequest::ResponseHeader(std::string_view name) const {
  // When a name repeats, the first header in the list wins.
  for (const auto& [key, value] : response_headers_)
    if (SameHeaderName(key, name)) return value;
  return std::nullopt;
}

float WebRequest::Progress() const noexcept {
  if (outcome_ == WebRequestOutcome::Completed) return 1.0f;
  // An announced length of 0 would divide by zero below. Otherwise 3 bytes of 12 give 0.25, and
  // the cap holds the result at 1 if more arrives than was announced.
  if (!length_ || *length_ == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(received_) / static_cast<double>(*length_)));
}

std::size_t WebRequest::BufferedBytes() const {
  // The worker changes this count on its own thread, so even a plain read takes the lock.
  std::lock_guard lock(transfer_->mutex);
  return transfer_->buffered;
}

const std::string& WebRequest::Url() const noexcept { return transfer_->url; }
int WebRequest::TimeoutSeconds() const noexcept { return static_cast<int>(transfer_->timeout_ms / 1000L); }
int WebRequest::LowSpeedBytesPerSecond() const noexcept { return static_cast<int>(transfer_->low_speed_bytes); }
int WebRequest::LowSpeedSeconds() const noexcept { return static_cast<int>(transfer_->low_speed_seconds); }
std::uint64_t WebRequest::BodyLimit() const noexcept { return transfer_->body_limit; }

}  // namespace engine
