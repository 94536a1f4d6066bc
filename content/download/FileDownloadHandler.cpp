#include "content/download/FileDownloadHandler.h"

#include <charconv>

#include "engine/web/HeaderName.h"

namespace vemlo {
namespace {

bool ReadNumber(std::string_view& text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

FileDownloadHandler::FileDownloadHandler(std::shared_ptr<engine::Bytes> receiveBuffer, std::shared_ptr<WriteQueue> queue,
                                         std::uint64_t partialLength)
    : BodyReceiver(std::move(receiveBuffer)), m_Queue(std::move(queue)), m_PartialLength(partialLength) {}

std::optional<FileDownloadHandler::ContentRange> FileDownloadHandler::ParseContentRange(std::string_view header) {
  constexpr std::string_view unit = "bytes ";
  if (!header.starts_with(unit)) return std::nullopt;
  header.remove_prefix(unit.size());
  ContentRange range;
  if (!ReadNumber(header, range.start) || !header.starts_with('-')) return std::nullopt;
  header.remove_prefix(1);
  if (!ReadNumber(header, range.end) || !header.starts_with('/') || range.end < range.start) return std::nullopt;
  header.remove_prefix(1);
  if (header == "*") return range;
  std::uint64_t total = 0;
  if (!ReadNumber(header, total) || !header.empty() || total <= range.end) return std::nullopt;
  range.total = total;
  return range;
}

void FileDownloadHandler::ReceiveResponse(long status, const std::vector<Header>& headers) {
  auto& queue = *m_Queue;
  WritePlan plan = WritePlan::Discard;
  if (status == 200) {
    plan = WritePlan::Replace;
  } else if (status == 206) {
    std::optional<ContentRange> range;
    for (const auto& [name, value] : headers)
      if (engine::SameHeaderName(name, "Content-Range")) range = ParseContentRange(value);
    if (range && range->start == m_PartialLength) {
      plan = range->start == 0 ? WritePlan::Replace : WritePlan::Append;
      queue.m_ExpectedTotal.store(range->total.value_or(0), std::memory_order_release);
    } else {
      plan = WritePlan::Refuse;
      queue.m_Error.store(true, std::memory_order_release);
      queue.m_ClearFile.store(true, std::memory_order_release);
    }
  }
  queue.m_Plan.store(plan, std::memory_order_release);
}

bool FileDownloadHandler::ReceiveData(engine::ByteSpan data) {
  auto& queue = *m_Queue;
  switch (queue.m_Plan.load(std::memory_order_acquire)) {
    case WritePlan::Refuse: return false;
    case WritePlan::Discard: return true;
    case WritePlan::Undecided:
    case WritePlan::Replace:
    case WritePlan::Append: break;
  }
  queue.m_QueuedBytes.fetch_add(data.size(), std::memory_order_acq_rel);
  queue.m_Buffer.Enqueue(engine::Bytes(data.begin(), data.end()));
  m_Downloaded += static_cast<std::int64_t>(data.size());
  return queue.m_ContinueDownload.load(std::memory_order_acquire);
}

void FileDownloadHandler::ReceiveContentLengthHeader(std::uint64_t length) { m_Queue->m_ContentLength.store(length, std::memory_order_release); }

void FileDownloadHandler::CompleteContent() {
  m_Queue->m_BodyComplete.store(true, std::memory_order_release);
  m_Queue->m_DownloadFinised.store(true, std::memory_order_release);
}

bool FileDownloadHandler::ReadyForMore() const {
  const auto& queue = *m_Queue;
  // A writer that stopped takes nothing more: the next piece is refused, which ends the transfer.
  if (!queue.m_ContinueDownload.load(std::memory_order_acquire)) return true;
  return queue.m_QueuedBytes.load(std::memory_order_acquire) <= kMaxQueued;
}

float FileDownloadHandler::GetProgress() const noexcept {
  const std::uint64_t length = m_Queue->m_ContentLength.load(std::memory_order_acquire);
  if (length == 0) return -1.0f;
  return static_cast<float>(static_cast<double>(m_Downloaded) / static_cast<double>(length));
}

}  // namespace vemlo
