#pragma once
// What one download attempt's receive handler (main thread), file writer (pool thread) and routine
// share. Each flag has one writing side and is atomic, so the other side sees it; the queue of
// received pieces is the one synchronised structure.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/Bytes.h"
#include "engine/threading/SharedQueue.h"

namespace vemlo {

// What the response makes of the partial file; decided by the handler from the final status and
// headers before the first piece is queued.
enum class WritePlan : std::uint8_t {
  Undecided,  // no response (yet): the file stays as it is
  Replace,    // a whole file from byte 0 (a 200, or a 206 from 0): the file is emptied first
  Append,     // the rest of the partial file (a 206 that starts at its length)
  Complete,   // a 416 whose total is the partial file's length: it is whole, nothing is written
  Discard,    // an error page: nothing is written
  Refuse,     // a 206 of some other range, or not of the partial file's version: the transfer
              // stops, the file is cleared
};

struct WriteQueue {
  engine::SharedQueue<engine::Bytes> m_Buffer;
  std::atomic<bool> m_DownloadFinised{false};
  std::atomic<bool> m_ContinueDownload{true};
  std::atomic<std::uint64_t> m_ContentLength{0};
  std::atomic<bool> m_Error{false};
  std::atomic<bool> m_ClearFile{false};
  std::vector<std::string> m_ErrorMsg;

  std::atomic<WritePlan> m_Plan{WritePlan::Undecided};
  // The whole file's length from a 206's Content-Range; 0: take the announced length.
  std::atomic<std::uint64_t> m_ExpectedTotal{0};
  // The download was dropped before the attempt ended: the writer leaves at once.
  std::atomic<bool> m_Abandoned{false};
  // Bytes received and not yet written; the handler holds the transfer back above a bound.
  std::atomic<std::uint64_t> m_QueuedBytes{0};
  // The whole body arrived (the handler's end of content); a body cut short is not CRC-checked,
  // so its partial file stays for the resume.
  std::atomic<bool> m_BodyComplete{false};
  // What names the version of the file that the response is of (its strong ETag, else its
  // Last-Modified, else its weak ETag); empty when it gave none. Written by the handler before it stores the plan, so
  // whoever has read a decided plan may read it.
  std::string m_Validator;

  // The length the finished partial file must have; 0 when unknown (for a whole partial file of
  // a 416, its length exactly).
  [[nodiscard]] std::uint64_t ExpectedLength() const noexcept {
    const std::uint64_t total = m_ExpectedTotal.load(std::memory_order_acquire);
    if (m_Plan.load(std::memory_order_acquire) == WritePlan::Complete) return total;
    return total != 0 ? total : m_ContentLength.load(std::memory_order_acquire);
  }
};

}  // namespace vemlo
