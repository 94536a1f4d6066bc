/*
 * Turns the response of one download attempt into work for the writer of the partial file.
 * ReceiveResponse picks the plan from the status and headers, ReceiveData then queues, drops or
 * refuses each piece accordingly, and CompleteContent marks the end. The WriteQueue is the state
 * shared with the writer: its atomic flags and counters carry the plan, the sizes and the errors
 * one way and the request to stop the other. The static helpers decide which stored validators and
 * range headers may be relied on to continue a file.
 */
#include "content/download/FileDownloadHandler.h"

#include <algorithm>
#include <charconv>

#include "engine/web/HeaderName.h"

namespace vemlo {
namespace {

// Reads decimal digits from the front of the text and drops them, so calls can be chained along a
// header. A missing digit, a sign or a number past 64 bits gives false and leaves both arguments
// unchanged.
bool ReadNumber(std::string_view& text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

FileDownloadHandler::FileDownloadHandler(std::shared_ptr<engine::Bytes> receiveBuffer, std::shared_ptr<WriteQueue> queue,
                                         std::uint64_t partialLength, bool rangeAsked, std::string storedValidator)
    : BodyReceiver(std::move(receiveBuffer)),
      m_Queue(std::move(queue)),
      m_PartialLength(partialLength),
      m_RangeAsked(rangeAsked),
      m_StoredValidator(std::move(storedValidator)) {}

std::optional<std::uint64_t> FileDownloadHandler::ParseUnsatisfiedRange(std::string_view header) {
  constexpr std::string_view unit = "bytes */";
  if (!header.starts_with(unit)) return std::nullopt;
  header.remove_prefix(unit.size());
  std::uint64_t total = 0;
  if (!ReadNumber(header, total) || !header.empty()) return std::nullopt;
  return total;
}

bool FileDownloadHandler::IsSendable(std::string_view text) noexcept {
  // The cast matters where char is signed: a byte such as 0xE9 would otherwise compare as negative
  // and be refused. Tabs are refused with the other control characters.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

namespace {

bool IsWeakTag(std::string_view validator) noexcept { return validator.starts_with("W/"); }
bool IsTag(std::string_view validator) noexcept { return validator.starts_with('"') || IsWeakTag(validator); }

// The last value of a header; none when it is missing.
std::optional<std::string_view> HeaderValue(const std::vector<FileDownloadHandler::Header>& headers, std::string_view wanted) {
  // The view points into the caller's headers and is valid only as long as they are.
  std::optional<std::string_view> found;
  for (const auto& [name, value] : headers)
    if (engine::SameHeaderName(name, wanted)) found = value;
  return found;
}

}  // namespace

// The first usable strong ETag ends the search at once; the other two kinds are only remembered,
// because a strong ETag may still follow.
std::string FileDownloadHandler::ValidatorOf(const std::vector<Header>& headers) {
  const auto usable = [](std::string_view value) { return !value.empty() && value.size() <= kMaxValidator && IsSendable(value); };
  std::string last_modified;
  std::string weak;
  for (const auto& [name, value] : headers) {
    if (engine::SameHeaderName(name, "ETag") && usable(value)) {
      // A weak ETag may not go into an If-Range: it does not promise the same bytes.
      if (!IsWeakTag(value)) return value;
      weak = value;
    }
    if (engine::SameHeaderName(name, "Last-Modified") && usable(value)) last_modified = value;
  }
  return last_modified.empty() ? weak : last_modified;
}

bool FileDownloadHandler::MayResumeUnder(std::string_view validator) noexcept { return !IsWeakTag(validator); }

bool FileDownloadHandler::SameVersion(std::string_view stored, const std::vector<Header>& headers) {
  const auto etag = HeaderValue(headers, "ETag");
  const auto last_modified = HeaderValue(headers, "Last-Modified");
  // An empty stored text matches only a response that has neither header, so a server that starts
  // to send validators is not taken for the same version.
  if (stored.empty()) return !etag && !last_modified;
  if (IsWeakTag(stored)) return false;
  // Weak tags are gone by now, so this compares strong ETags exactly; a response without the
  // header compares unequal.
  if (IsTag(stored)) return etag == stored;
  return last_modified == stored;
}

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
  // END is the offset of the last byte, so the total must exceed it: "bytes 100-199/200" is
  // accepted, "bytes 100-199/199" is not.
  if (!ReadNumber(header, total) || !header.empty() || total <= range.end) return std::nullopt;
  range.total = total;
  return range;
}

void FileDownloadHandler::ReceiveResponse(long status, const std::vector<Header>& headers) {
  auto& queue = *m_Queue;
  std::optional<std::string> content_range;
  for (const auto& [name, value] : headers)
    if (engine::SameHeaderName(name, "Content-Range")) content_range = value;
  queue.m_Validator = ValidatorOf(headers);
  WritePlan plan = WritePlan::Discard;
  if (status == 200) {
    plan = WritePlan::Replace;
  } else if (status == 206) {
    const auto range = content_range ? ParseContentRange(*content_range) : std::nullopt;
    // Appending a 206 that does not name the partial file's version could splice two versions;
    // one from byte 0 replaces the whole file and splices nothing.
    const bool same_version = range && (range->start == 0 || SameVersion(m_StoredValidator, headers));
    // With 1000 bytes on disk, "bytes 1000-4999/5000" of the same version appends and expects 5000
    // bytes in the end, while "bytes 500-4999/5000" is refused. An expected total of 0 stands for
    // a total the server did not give.
    if (range && range->start == m_PartialLength && same_version) {
      plan = range->start == 0 ? WritePlan::Replace : WritePlan::Append;
      queue.m_ExpectedTotal.store(range->total.value_or(0), std::memory_order_release);
    } else {
      plan = WritePlan::Refuse;
      queue.m_Error.store(true, std::memory_order_release);
      queue.m_ClearFile.store(true, std::memory_order_release);
    }
  } else if (status == 416 && m_RangeAsked && content_range && ParseUnsatisfiedRange(*content_range) == m_PartialLength) {
    // The partial file was already whole (the process ended before it was moved).
    plan = WritePlan::Complete;
    queue.m_ExpectedTotal.store(m_PartialLength, std::memory_order_release);
  }
  // Stored last, with release order: a thread that reads this plan with acquire order also sees
  // the validator, total and flags set above.
  queue.m_Plan.store(plan, std::memory_order_release);
}

bool FileDownloadHandler::ReceiveData(engine::ByteSpan data) {
  auto& queue = *m_Queue;
  switch (queue.m_Plan.load(std::memory_order_acquire)) {
    case WritePlan::Refuse: return false;
    case WritePlan::Complete:
    case WritePlan::Discard: return true;
    case WritePlan::Undecided:
    case WritePlan::Replace:
    case WritePlan::Append: break;
  }
  // Counted before it is queued, so the count never lags behind a piece the writer can already
  // take.
  queue.m_QueuedBytes.fetch_add(data.size(), std::memory_order_acq_rel);
  // The span lies in the shared receive buffer, so the writer gets a copy of its own.
  queue.m_Buffer.Enqueue(engine::Bytes(data.begin(), data.end()));
  m_Downloaded += static_cast<std::int64_t>(data.size());
  return queue.m_ContinueDownload.load(std::memory_order_acquire);
}

void FileDownloadHandler::ReceiveContentLengthHeader(std::uint64_t length) { m_Queue->m_ContentLength.store(length, std::memory_order_release); }

void FileDownloadHandler::CompleteContent() {
  // Set before the finished flag, so a reader that sees the download finished also sees that the
  // body was complete.
  m_Queue->m_BodyComplete.store(true, std::memory_order_release);
  m_Queue->m_DownloadFinised.store(true, std::memory_order_release);
}

bool FileDownloadHandler::ReadyForMore() const {
  const auto& queue = *m_Queue;
  // A writer that stopped takes nothing more: the next piece is refused, which ends the transfer.
  if (!queue.m_ContinueDownload.load(std::memory_order_acquire)) return true;
  // Exactly 8388608 waiting bytes still let the next piece in; one more holds the transfer back.
  return queue.m_QueuedBytes.load(std::memory_order_acquire) <= kMaxQueued;
}

float FileDownloadHandler::GetProgress() const noexcept {
  const std::uint64_t length = m_Queue->m_ContentLength.load(std::memory_order_acquire);
  // Zero stands for a length not announced, and the test also prevents a division by zero. Only
  // queued bytes of this response count: 250 of 1000 gives 0.25.
  if (length == 0) return -1.0f;
  return static_cast<float>(static_cast<double>(m_Downloaded) / static_cast<double>(length));
}

}  // namespace vemlo
