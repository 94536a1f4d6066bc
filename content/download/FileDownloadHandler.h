#pragma once
// The receive handler of one download attempt: called by the web request on the main thread, it
// decides from the final response what the body is for the partial file (WritePlan), copies each
// piece of the body out of the shared receive buffer into a piece of its own for the writer, and
// tells the request to stop once the writer asks for it.
//
// The plan: a 200 replaces the partial file; a 206 whose Content-Range starts at the partial
// file's length (0 when no range was asked for) continues it, and the whole file's length is the
// range's total; a 206 of any other range is refused (the attempt fails and the file is cleared);
// any other status is an error page and nothing of it is written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "content/download/WriteQueue.h"
#include "engine/web/BodyReceiver.h"

namespace vemlo {

class FileDownloadHandler final : public engine::BodyReceiver {
 public:
  // `partialLength` is where a ranged request asked to start (0 without a range).
  FileDownloadHandler(std::shared_ptr<engine::Bytes> receiveBuffer, std::shared_ptr<WriteQueue> queue, std::uint64_t partialLength);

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

  std::int64_t m_Downloaded = 0;
  std::shared_ptr<WriteQueue> m_Queue;

 private:
  std::uint64_t m_PartialLength;
};

}  // namespace vemlo
