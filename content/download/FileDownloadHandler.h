#pragma once
// The receive handler of one download attempt: called by the web request on the main thread, it
// decides from the final response what the body is for the partial file (WritePlan), copies each
// piece of the body out of the shared receive buffer into a piece of its own for the writer, and
// tells the request to stop once the writer asks for it.
//
// The plan: a 200 replaces the partial file; a 206 whose Content-Range starts at the partial
// file's length (0 when no range was asked for) continues it, and the whole file's length is the
// range's total; a 206 of any other range is refused (the attempt fails and the file is cleared),
// and so is a 206 that continues the file but does not name the version the partial file was
// written under (see SameVersion: a server that ignored If-Range while the file changed, or one
// that sends no validator with its 206); a 416 whose "bytes */N" is the length asked from says the
// partial file is already whole; any other status is an error page and nothing of it is written.
//
// The validator kept beside a partial file is one text: the strong ETag of the response it came
// from, else its Last-Modified, else its weak ETag ("W/..."), else nothing. Only the first two
// can go into an If-Range and let a 206 be appended; a weak tag promises no bytes, so it only
// marks a partial file as of some version, never one to continue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/download/WriteQueue.h"
#include "engine/web/BodyReceiver.h"

namespace vemlo {

class FileDownloadHandler final : public engine::BodyReceiver {
 public:
  // `partialLength` is where a ranged request asked to start (0 without a range); `rangeAsked`
  // whether it asked; `storedValidator` the validator kept with the partial file (empty: none).
  FileDownloadHandler(std::shared_ptr<engine::Bytes> receiveBuffer, std::shared_ptr<WriteQueue> queue, std::uint64_t partialLength,
                      bool rangeAsked = true, std::string storedValidator = {});

  bool ReceiveData(engine::ByteSpan data) override;
  void ReceiveResponse(long status, const std::vector<Header>& headers) override;
  void ReceiveContentLengthHeader(std::uint64_t length) override;
  void CompleteContent() override;
  // While more than kMaxQueued bytes wait for the writer, the transfer is held back: a disk slower
  // than the network never makes the body pile up in memory.
  [[nodiscard]] bool ReadyForMore() const override;
  static constexpr std::uint64_t kMaxQueued = std::uint64_t{8} << 20;
  // Bytes received over the announced length; -1 while no length is known.
  [[nodiscard]] float GetProgress() const noexcept;

  // A Content-Range header "bytes START-END/TOTAL" (TOTAL may be "*": none); none when malformed.
  struct ContentRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::uint64_t> total;
  };
  [[nodiscard]] static std::optional<ContentRange> ParseContentRange(std::string_view header);
  // The total of a 416's "bytes */TOTAL"; none when malformed.
  [[nodiscard]] static std::optional<std::uint64_t> ParseUnsatisfiedRange(std::string_view header);

  // The longest validator kept: real ones are a few dozen characters.
  static constexpr std::size_t kMaxValidator = 256;
  // The validator to keep beside a partial file written from a response with these headers: its
  // strong ETag, else its Last-Modified, else its weak ETag, each only when it is printable,
  // without line breaks and at most kMaxValidator characters; empty when there is none.
  [[nodiscard]] static std::string ValidatorOf(const std::vector<Header>& headers);
  // Whether a partial file kept with `validator` may be continued with a range: when the
  // validator can be sent as an If-Range (a strong ETag or a date), or there is none at all.
  [[nodiscard]] static bool MayResumeUnder(std::string_view validator) noexcept;
  // Whether a response with these headers is of the version `stored` names: the same strong ETag,
  // or the same Last-Modified, as stored; when nothing was stored, a response that names no
  // version either (the server gives no validators: only a CRC tells a splice then). A weak tag
  // names no version for this.
  [[nodiscard]] static bool SameVersion(std::string_view stored, const std::vector<Header>& headers);
  // Whether `text` can be sent as a header value: printable, nothing that breaks the line.
  [[nodiscard]] static bool IsSendable(std::string_view text) noexcept;

  std::int64_t m_Downloaded = 0;
  std::shared_ptr<WriteQueue> m_Queue;

 private:
  std::uint64_t m_PartialLength;
  bool m_RangeAsked;
  std::string m_StoredValidator;
};

}  // namespace vemlo
