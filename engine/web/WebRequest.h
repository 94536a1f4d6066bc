#pragma once
// An HTTP(S) GET or form POST, or the read of a local file:// URL, run by the engine's web worker
// off the main thread and polled from the main thread: a routine sends a request, then calls Poll
// once per frame until it reports the request done.
//
// The body is kept in memory (Body), up to a limit, unless a BodyReceiver is set, which gets it
// piece by piece inside Poll; then at most about 4 MiB wait between the worker and the
// receiver, and the transfer pauses while the owner does not poll. Redirects are followed (http
// and https only), but never from https down to plain http, at any hop. A local file has no HTTP
// status (StatusCode 0); a file URL that names a folder fails as a missing file. Only http, https
// and file URLs are accepted. A response that announces two different lengths fails.
//
// Every request has a time-out and a low-speed limit unless its owner lifts them, so a server
// that stops answering cannot hold a request for ever. A request that sets its own time-out
// governs its stall detection too: the default low-speed window is never shorter than that
// time-out, so a stall is not cut before the owner's time-out says so.
//
// A request belongs to the thread that made it: every call comes from there. Dropping a request
// that is still running aborts it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/Bytes.h"
#include "engine/web/CertificateCheck.h"
#include "engine/web/BodyReceiver.h"
#include "engine/web/WebForm.h"

namespace engine {

namespace internal {
struct WebTransfer;
}

// How a request ended.
enum class WebRequestOutcome : std::uint8_t {
  Pending,           // not done yet
  Completed,         // a whole response arrived, whatever its status, or a local file was read
  TransportError,    // no whole response: no connection, a broken one, a failed TLS check, or a
                     // local file that could not be read
  TimedOut,          // the time-out or the low-speed limit ended it before a whole response came
  Aborted,           // the owner aborted it
  StoppedByReceiver,  // the body receiver refused more data
};

class WebRequest {
 public:
  using Header = std::pair<std::string, std::string>;

  // A GET of `url`.
  [[nodiscard]] static std::shared_ptr<WebRequest> Get(std::string url);
  // A POST of the URL-encoded form, with the form's headers set.
  [[nodiscard]] static std::shared_ptr<WebRequest> Post(std::string url, const WebForm& form);

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // --- set before Send (InvalidOperationError after it)

  // Adds a request header, sent in the order added. A name or value with a line break, or a name
  // that is empty or holds a colon, is an ArgumentError: it could smuggle in headers of its own.
  void AddHeader(std::string name, std::string value);
  static constexpr int kDefaultTimeoutSeconds = 300;
  static constexpr int kDefaultLowSpeedBytesPerSecond = 1;
  static constexpr int kDefaultLowSpeedSeconds = 30;
  static constexpr std::uint64_t kDefaultBodyLimit = std::uint64_t{32} << 20;

  // The whole request must end within this many seconds, or it ends as timed out; 0 sets no
  // limit. The default is kDefaultTimeoutSeconds. Until the owner sets a low-speed limit of its
  // own, the default one's window grows to this time-out when that is longer.
  void SetTimeout(int seconds);
  // The request ends as timed out once its rate (averaged over the last few seconds) stays below
  // `bytesPerSecond` for `seconds` seconds in a row, waiting for the response included and a
  // transfer paused by an owner that does not poll excluded; either 0 lifts the limit. Default: 1
  // byte a second for kDefaultLowSpeedSeconds, or for the time-out when the owner set a longer one.
  void SetLowSpeedLimit(int bytesPerSecond, int seconds);
  // Without a body receiver, a body longer than this ends the request as a transport error (the
  // body is kept in memory); 0 lifts the limit. Default: kDefaultBodyLimit.
  void SetBodyLimit(std::uint64_t bytes);
  void SetBodyReceiver(std::shared_ptr<BodyReceiver> receiver);
  void SetCertificateCheck(std::shared_ptr<CertificateCheck> check);
  // Trusts only the certificate authorities of this PEM text for https, in place of the system's
  // (a private storage server's own authority, or a test's).
  void SetTrustedCertificates(std::string pem);

  // Hands the request to the web worker. Once only (InvalidOperationError after that).
  void Send();

  // --- main-thread polling

  // Hands what arrived since the last poll to the body receiver (or the body), and tells
  // whether the request is done: it ended and everything it received has been handed over.
  bool Poll();
  // Ends the request at once: it is done, as aborted; nothing more reaches the receiver. Harmless
  // when it is done already.
  void Abort();

  [[nodiscard]] bool IsSent() const noexcept { return sent_; }
  // As of the last Poll (or Abort).
  [[nodiscard]] bool IsDone() const noexcept { return outcome_ != WebRequestOutcome::Pending; }
  [[nodiscard]] WebRequestOutcome Outcome() const noexcept { return outcome_; }
  // A whole response came with a status of 400 or more.
  [[nodiscard]] bool IsHttpError() const noexcept { return outcome_ == WebRequestOutcome::Completed && status_ >= 400; }
  // The final response's HTTP status; 0 before it is known and for a local file.
  [[nodiscard]] long StatusCode() const noexcept { return status_; }
  // A header of the final response by name, ignoring case; none when it is missing.
  [[nodiscard]] std::optional<std::string> ResponseHeader(std::string_view name) const;
  [[nodiscard]] const std::vector<Header>& ResponseHeaders() const noexcept { return response_headers_; }
  // What went wrong, for logs; empty after a completed request.
  [[nodiscard]] const std::string& ErrorText() const noexcept { return error_; }

  // Body bytes handed over so far, and the fraction of the announced length they make (0 while no
  // length is known; 1 once the request has completed).
  [[nodiscard]] std::uint64_t ReceivedBytes() const noexcept { return received_; }
  [[nodiscard]] float Progress() const noexcept;
  // Bytes the worker holds that no poll has handed over yet.
  [[nodiscard]] std::size_t BufferedBytes() const;

  // The body, when no body receiver is set.
  [[nodiscard]] const Bytes& Body() const noexcept { return body_; }
  [[nodiscard]] Bytes TakeBody() noexcept { return std::move(body_); }
  [[nodiscard]] std::string Text() const { return ToText(body_); }

  [[nodiscard]] const std::string& Url() const noexcept;
  // The limits as set (seconds, bytes per second, bytes; 0: none).
  [[nodiscard]] int TimeoutSeconds() const noexcept;
  [[nodiscard]] int LowSpeedBytesPerSecond() const noexcept;
  [[nodiscard]] int LowSpeedSeconds() const noexcept;
  [[nodiscard]] std::uint64_t BodyLimit() const noexcept;

 private:
  WebRequest(std::string url, bool post);

  void RequireNotSent() const;
  void Deliver(Bytes chunk);
  void Stop(WebRequestOutcome outcome, std::string error);

  std::shared_ptr<internal::WebTransfer> transfer_;
  std::shared_ptr<BodyReceiver> receiver_;
  Bytes body_;
  std::vector<Header> response_headers_;
  std::string error_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> length_;
  long status_ = 0;
  WebRequestOutcome outcome_ = WebRequestOutcome::Pending;
  bool sent_ = false;
  bool response_announced_ = false;
  bool length_announced_ = false;
  bool low_speed_set_ = false;  // the owner chose the low-speed limit: the time-out leaves it be
};

}  // namespace engine
