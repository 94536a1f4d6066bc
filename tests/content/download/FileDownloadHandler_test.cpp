// The receive handler's reading of a response: the Content-Range it accepts, the validator it
// keeps, and what each final status makes of the partial file.

#include "content/download/FileDownloadHandler.h"

#include <gtest/gtest.h>

namespace vemlo {
namespace {

// Each row goes through the static parser alone, with no handler or queue. A refused header must
// give an empty optional, not a range of zeros, so the zeros in the refused rows are fillers that
// are never compared.
TEST(FileDownloadHandlerTest, ReadsAContentRangeStrictly) {
  const struct {
    const char* header;
    bool valid;
    std::uint64_t start, end;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"bytes 0-99/100", true, 0, 99, 100},
      {"bytes 30000-199999/200000", true, 30000, 199999, 200000},
      {"bytes 5-9/*", true, 5, 9, std::nullopt},
      {"bytes 5-9/9", false, 0, 0, std::nullopt},   // the end lies past the total
      {"bytes 9-5/100", false, 0, 0, std::nullopt},  // backwards
      {"bytes */100", false, 0, 0, std::nullopt},    // a 416's form
      {"items 0-9/10", false, 0, 0, std::nullopt},
      {"bytes 0-9/10x", false, 0, 0, std::nullopt},
      {"bytes -1-9/10", false, 0, 0, std::nullopt},
      {"", false, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto range = FileDownloadHandler::ParseContentRange(c.header);
    ASSERT_EQ(range.has_value(), c.valid);
    if (!range) continue;
    EXPECT_EQ(range->start, c.start);
    EXPECT_EQ(range->end, c.end);
    EXPECT_EQ(range->total, c.total);
  }
}

// Each row feeds one response and then one three-byte piece to a new handler, and reads the
// outcome from the queue it shares with the writer. The response has to come first, since the plan
// it sets decides what happens to the piece.
TEST(FileDownloadHandlerTest, TheFinalStatusDecidesWhatTheBodyIsForThePartialFile) {
  const struct {
    const char* name;
    std::uint64_t partial;
    long status;
    const char* content_range;  // null: none
    WritePlan plan;
    // 0 where the response settles no length. The 416 at 0 bytes also expects 0, so there only the
    // plan tells a whole empty file from a discarded body.
    std::uint64_t expected_total;
    bool refused;  // the handler stops the transfer and marks the file wrong
    bool range_asked = true;
    // Null and "" differ: null keeps no validator and sends no ETag, while "" keeps "v1" for the
    // partial file and leaves the ETag out of the answer.
    const char* stored_validator = nullptr;  // set: the partial file's is "v1", the answer's ETag is this
  } cases[] = {
      {"a 200 replaces", 500, 200, nullptr, WritePlan::Replace, 0, false},
      {"a 206 from the partial length appends", 500, 206, "bytes 500-999/1000", WritePlan::Append, 1000, false},
      {"a 206 from 0 without a range replaces", 0, 206, "bytes 0-999/1000", WritePlan::Replace, 1000, false},
      {"a 206 from elsewhere is refused", 500, 206, "bytes 0-999/1000", WritePlan::Refuse, 0, true},
      {"a 206 without a Content-Range is refused", 500, 206, nullptr, WritePlan::Refuse, 0, true},
      {"an error page is discarded", 500, 404, nullptr, WritePlan::Discard, 0, false},
      {"a 416 of another length is discarded", 500, 416, "bytes */400", WritePlan::Discard, 0, false},
      {"a 416 at the partial length: it is whole", 500, 416, "bytes */500", WritePlan::Complete, 500, false},
      {"a 416 at 0 bytes: an empty file is whole", 0, 416, "bytes */0", WritePlan::Complete, 0, false},
      {"a 416 to a request without a range is discarded", 500, 416, "bytes */500", WritePlan::Discard, 0, false, false},
      {"a 206 of the kept version appends", 500, 206, "bytes 500-999/1000", WritePlan::Append, 1000, false, true, "\"v1\""},
      {"a 206 of another version is refused", 500, 206, "bytes 500-999/1000", WritePlan::Refuse, 0, true, true, "\"v2\""},
      {"a 206 that names no version, where the partial file's is kept, is refused", 500, 206, "bytes 500-999/1000", WritePlan::Refuse, 0,
       true, true, ""},
      {"a 206 of the kept tag made weak is refused", 500, 206, "bytes 500-999/1000", WritePlan::Refuse, 0, true, true, "W/\"v1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for each row, because the plan and the error flags stay set on it and would leak
    // into the next case.
    auto queue = std::make_shared<WriteQueue>();
    FileDownloadHandler handler(std::make_shared<engine::Bytes>(16), queue, c.partial, c.range_asked, c.stored_validator ? "\"v1\"" : "");
    std::vector<engine::BodyReceiver::Header> headers;
    // The name is in lower case here and capitalised in the version test below, so the handler's
    // lookup has to ignore case.
    if (c.content_range) headers.emplace_back("content-range", c.content_range);
    if (c.stored_validator && *c.stored_validator) headers.emplace_back("ETag", c.stored_validator);
    handler.ReceiveResponse(c.status, headers);
    EXPECT_EQ(queue->m_Plan.load(), c.plan);
    EXPECT_EQ(queue->m_ExpectedTotal.load(), c.expected_total);
    EXPECT_EQ(queue->m_Error.load(), c.refused);
    EXPECT_EQ(queue->m_ClearFile.load(), c.refused);
    const engine::Bytes piece{1, 2, 3};
    // Only a refusal stops the transfer. Under Discard and Complete the piece is accepted but
    // dropped, so an error page is read to its end without reaching the file.
    EXPECT_EQ(handler.ReceiveData(piece), !c.refused);
    const bool queued = c.plan == WritePlan::Replace || c.plan == WritePlan::Append;
    EXPECT_EQ(queue->m_Buffer.Count(), queued ? 1u : 0u);
    // Counts the bytes queued from this response, not the partial file's: the append at 500
    // expects 3, not 503.
    EXPECT_EQ(handler.m_Downloaded, queued ? 3 : 0);
  }
}

// The version rule is checked twice for each row, once through the static comparison and once
// through a handler resuming at 500, so the two cannot drift apart.
TEST(FileDownloadHandlerTest, AppendsA206OnlyOfTheVersionThePartialFileWasWrittenUnder) {
  using Headers = std::vector<engine::BodyReceiver::Header>;
  const std::string date = "Mon, 01 Jan 2024 00:00:00 GMT";
  const std::string later = "Tue, 02 Jan 2024 00:00:00 GMT";
  const struct {
    const char* name;
    std::string stored;  // beside the partial file
    Headers headers;     // of the 206
    bool appended;
  } cases[] = {
      {"the same strong ETag", "\"v1\"", {{"ETag", "\"v1\""}, {"Last-Modified", later}}, true},
      {"another strong ETag", "\"v1\"", {{"ETag", "\"v2\""}}, false},
      {"a kept ETag, the 206 only a date", "\"v1\"", {{"Last-Modified", date}}, false},
      {"a kept ETag, the 206 nothing", "\"v1\"", {}, false},
      {"the same date", date, {{"Last-Modified", date}}, true},
      {"the same date beside a new ETag", date, {{"ETag", "\"v9\""}, {"Last-Modified", date}}, true},
      {"a later date", date, {{"Last-Modified", later}}, false},
      {"a kept date, the 206 nothing", date, {}, false},
      // A weak tag promises no bytes: never appended to, whatever comes.
      {"a kept weak tag, the same weak tag", "W/\"v1\"", {{"ETag", "W/\"v1\""}}, false},
      {"a kept weak tag, nothing", "W/\"v1\"", {}, false},
      // A server that names no versions: nothing to compare, so only a CRC tells a splice.
      {"nothing kept, nothing named", "", {{"Content-Length", "500"}}, true},
      {"nothing kept, the 206 names a version", "", {{"ETag", "\"v1\""}}, false},
      {"nothing kept, the 206 names a weak one", "", {{"ETag", "W/\"v1\""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared before the Content-Range is added, so the helper sees just the row's own headers.
    EXPECT_EQ(FileDownloadHandler::SameVersion(c.stored, c.headers), c.appended);
    auto queue = std::make_shared<WriteQueue>();
    FileDownloadHandler handler(std::make_shared<engine::Bytes>(16), queue, 500, true, c.stored);
    Headers headers = c.headers;
    // The range starts exactly at the partial length of 500, so a refusal can come only from the
    // version and not from the offset.
    headers.emplace_back("Content-Range", "bytes 500-999/1000");
    handler.ReceiveResponse(206, headers);
    EXPECT_EQ(queue->m_Plan.load(), c.appended ? WritePlan::Append : WritePlan::Refuse);
  }
  // This question takes the kept validator alone, with no response to compare. An empty one still
  // allows a resume, while a weak tag rules it out.
  EXPECT_TRUE(FileDownloadHandler::MayResumeUnder("\"v1\""));
  EXPECT_TRUE(FileDownloadHandler::MayResumeUnder(date));
  EXPECT_TRUE(FileDownloadHandler::MayResumeUnder(""));
  EXPECT_FALSE(FileDownloadHandler::MayResumeUnder("W/\"v1\""));
}

// The choice goes by strength and not by header order: the first row lists the date ahead of a
// lower-case etag, and the tag still wins. A value that cannot be kept gives an empty string, the
// same as none.
TEST(FileDownloadHandlerTest, KeepsTheStrongETagElseTheLastModifiedElseTheWeakETag) {
  using Headers = std::vector<engine::BodyReceiver::Header>;
  // One character past the limit, the shortest length that is too long.
  const std::string too_long(FileDownloadHandler::kMaxValidator + 1, 'x');
  const struct {
    const char* name;
    Headers headers;
    std::string validator;
  } cases[] = {
      {"a strong ETag", {{"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}, {"etag", "\"abc\""}}, "\"abc\""},
      {"a weak ETag promises no bytes: the date", {{"ETag", "W/\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}},
       "Mon, 01 Jan 2024 00:00:00 GMT"},
      {"a weak ETag alone: kept, to compare", {{"ETag", "W/\"abc\""}}, "W/\"abc\""},
      {"none", {{"Content-Length", "5"}}, ""},
      {"one that would break the header line", {{"ETag", "\"a\r\nX: 1\""}}, ""},
      {"one too long to be real", {{"ETag", too_long}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileDownloadHandler::ValidatorOf(c.headers), c.validator);
  }
  EXPECT_EQ(FileDownloadHandler::ParseUnsatisfiedRange("bytes */1234"), 1234u);
  EXPECT_EQ(FileDownloadHandler::ParseUnsatisfiedRange("bytes 0-1/2"), std::nullopt);
  EXPECT_EQ(FileDownloadHandler::ParseUnsatisfiedRange("bytes */12x"), std::nullopt);
}

// ReceiveData does not refuse a piece because of the backlog; the brake is ReadyForMore, which the
// transfer has to ask. The test pins the limit only loosely: 7 MiB queued is still ready, 9 MiB is
// not.
TEST(FileDownloadHandlerTest, HoldsTheTransferBackWhileTheWriterIsBehind) {
  auto queue = std::make_shared<WriteQueue>();
  FileDownloadHandler handler(std::make_shared<engine::Bytes>(16), queue, 0);
  handler.ReceiveResponse(200, {});
  EXPECT_TRUE(handler.ReadyForMore());
  // Parentheses matter: this is 1,048,576 bytes of value 7, where braces would list the elements.
  const engine::Bytes piece(1 << 20, 7);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(handler.ReceiveData(piece));
  EXPECT_EQ(queue->m_QueuedBytes.load(), 9u << 20);
  EXPECT_FALSE(handler.ReadyForMore());
  // The test plays the writer by lowering the shared counter itself: 9 MiB less 2 leaves 7, and
  // the transfer may go on.
  queue->m_QueuedBytes -= 2u << 20;  // the writer wrote two pieces
  EXPECT_TRUE(handler.ReadyForMore());
  // Raises the backlog to 11 MiB, above the 9 that was held back, so the last check can pass only
  // because of the stop flag.
  queue->m_QueuedBytes += 4u << 20;
  queue->m_ContinueDownload = false;  // a writer that stopped never catches up: let the refusal through
  EXPECT_TRUE(handler.ReadyForMore());
}

// Progress is -1 until a length is announced, which keeps "unknown" apart from 0. After that it is
// received over announced: 2 of 8 bytes give 0.25, which a float holds exactly, so plain equality
// works.
TEST(FileDownloadHandlerTest, ProgressIsTheShareOfTheAnnouncedLength) {
  auto queue = std::make_shared<WriteQueue>();
  FileDownloadHandler handler(std::make_shared<engine::Bytes>(16), queue, 0);
  handler.ReceiveResponse(200, {});
  EXPECT_EQ(handler.GetProgress(), -1.0f);
  handler.ReceiveContentLengthHeader(8);
  EXPECT_TRUE(handler.ReceiveData(engine::Bytes{1, 2}));
  EXPECT_EQ(handler.GetProgress(), 0.25f);
  // The flag is shared through the queue and takes effect at the next piece, whose false return
  // tells the transfer to end.
  queue->m_ContinueDownload = false;  // the writer asks to stop
  EXPECT_FALSE(handler.ReceiveData(engine::Bytes{3}));
  handler.CompleteContent();
  EXPECT_TRUE(queue->m_DownloadFinised.load());
  EXPECT_TRUE(queue->m_BodyComplete.load());
}

}  // namespace
}  // namespace vemlo
