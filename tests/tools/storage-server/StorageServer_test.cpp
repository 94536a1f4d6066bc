// The storage server as a client sees it on the wire: its answers to whole and ranged requests,
// each fault mode's bytes, its credentials, its token endpoint, its journal and its command line.

#include "tools/storage-server/StorageServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/crypto/Base64.h"
#include "engine/time/RealClock.h"
#include "tools/storage-server/StorageServerCommandLine.h"
#include "tools/storage-server/WireClient.h"

namespace vemlo::tools {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using ::testing::HasSubstr;

// Many expected values below are written out for this size, such as "bytes 0-199999/200000" and
// the 199000 row that yields 1000 bytes. The cuts and stalls at 5000 and 70000 bytes must stay
// below it, and the rate test derives its duration from it, so changing it means changing those
// too.
constexpr std::size_t kSize = 200000;

// Gives each test a fresh folder with two files and a way to start a server over it. The tests
// send raw request text through Exchange, compare the reply with the bytes kept in memory, and
// read the server's journal for its own account of the same answer. The server a test starts goes
// away before the folder does, because a test's locals and a derived fixture's members are
// destroyed before this class's members.
class StorageServerThreads : public ::testing::Test {
 protected:
  StorageServerThreads() {
    // The fixed seed gives the same bytes on each run. The copy in memory is what reply bodies are
    // compared with, so a test that rewrites a.bin leaves this string describing the old version.
    content = engine::ToText(engine::testing::RandomBytes(kSize, 42));
    std::ofstream(folder.File("a.bin"), std::ios::binary) << content;
    std::filesystem::create_directory(folder.Path() / "sub");
    std::ofstream(folder.File("sub/b.txt")) << "bee";
  }

  // The root and the stall bound are set here, over whatever the caller put in them; the other
  // options pass through as given.
  std::unique_ptr<StorageServer> Start(StorageServer::Options options = {}) {
    options.root = folder.Path().string();
    options.stall_bound_ms = 5000;
    return std::make_unique<StorageServer>(std::move(options));
  }
  // The text stops after the last header without its line end. Extra headers therefore each begin
  // with "\r\n", and two of them are simply joined: "\r\nRange: bytes=1000-\r\nIf-Range: ...".
  // "Connection: close" asks the server to end the connection after its answer, so a reply can be
  // read up to the close.
  static std::string Get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close" + extra;
  }
  // The journal's entry `index` once its answer has ended (at most 5 s from now), or as it is then.
  static StorageServer::JournalEntry Ended(const StorageServer& server, std::size_t index) {
    // A client may hold its whole reply before the server has marked the entry as ended, so
    // reading the journal right after an exchange could see a half-finished entry. Polling against
    // a steady clock keeps the wait bounded and unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    const auto ended = [&] {
      const auto journal = server.Journal();
      return journal.size() > index && journal[index].ended;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    const auto journal = server.Journal();
    // The size is checked again because the wait may have run out with no such entry; the caller
    // then gets a default entry instead of a read past the end.
    return journal.size() > index ? journal[index] : StorageServer::JournalEntry{};
  }

  engine::testing::TemporaryFolder folder;
  std::string content;
};

TEST_F(StorageServerThreads, AnswersWholeRangedAndMissingFiles) {
  auto server = Start();
  const auto whole = Exchange(server->Port(), Get("/a.bin"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.Header("Content-Length"), std::to_string(kSize));
  EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.Header("Content-Range"), std::nullopt);
  // Bodies are compared inside EXPECT_TRUE rather than EXPECT_EQ, since a mismatch would otherwise
  // print up to 200000 random bytes into the test log.
  EXPECT_TRUE(whole.body == content);

  // Exactly the range asked for; several ranges get the whole file, and one that starts past the
  // end a 416, as HTTP allows.
  const struct {
    // The rows cover the edges of range arithmetic. An end past the file is clipped: 199000-900000
    // becomes 199000-199999, which is 1000 bytes because both ends count. A suffix counts from the
    // end: -100 starts at 200000 - 100 = 199900, and a suffix longer than the file means all of
    // it, still as a 206. A start of 200000 is one past the last byte and so a 416.
    const char* range;
    int status;
    // Offset and length of the expected body within content. The 416 rows leave them at 0, and the
    // loop does not look at them there.
    std::size_t from, count;
    const char* content_range;  // null: none
  } ranged[] = {
      {"bytes=0-", 206, 0, kSize, "bytes 0-199999/200000"},
      {"bytes=150000-", 206, 150000, 50000, "bytes 150000-199999/200000"},
      {"bytes=199999-", 206, 199999, 1, "bytes 199999-199999/200000"},
      {"bytes=0-0", 206, 0, 1, "bytes 0-0/200000"},
      {"bytes=1000-1999", 206, 1000, 1000, "bytes 1000-1999/200000"},
      {"bytes=199000-900000", 206, 199000, 1000, "bytes 199000-199999/200000"},
      {"bytes=-100", 206, 199900, 100, "bytes 199900-199999/200000"},
      {"bytes=-900000", 206, 0, kSize, "bytes 0-199999/200000"},
      {"bytes=200000-", 416, 0, 0, "bytes */200000"},
      {"bytes=5000000-5000001", 416, 0, 0, "bytes */200000"},
      {"bytes=-0", 416, 0, 0, "bytes */200000"},
      {"bytes=0-9,20-29", 200, 0, kSize, nullptr},
  };
  for (const auto& c : ranged) {
    SCOPED_TRACE(c.range);
    const auto reply = Exchange(server->Port(), Get("/a.bin", std::string("\r\nRange: ") + c.range));
    EXPECT_EQ(reply.status, c.status);
    // A null pointer must not reach std::string's constructor, so it is turned into nullopt, which
    // stands for a header that is absent.
    EXPECT_EQ(reply.Header("Content-Range"), c.content_range ? std::optional<std::string>(c.content_range) : std::nullopt);
    if (c.status != 416) {
      EXPECT_EQ(reply.Header("Content-Length"), std::to_string(c.count));
      EXPECT_TRUE(reply.body == content.substr(c.from, c.count));
    }
  }
  // A Range that does not parse (backwards, another unit, a number past 64 bits) is ignored, as
  // HTTP says: the whole file, journaled like any answer.
  for (const char* range : {"bytes=20-10", "bytes=5-2", "bytes=x-", "items=0-9", "bytes=99999999999999999999-"}) {
    SCOPED_TRACE(range);
    // Clearing first makes this request entry 0, so the index below and the count of one hold on
    // every pass through the loop.
    server->ClearJournal();
    const auto reply = Exchange(server->Port(), Get("/a.bin", std::string("\r\nRange: ") + range));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Range"), std::nullopt);
    EXPECT_TRUE(reply.body == content);
    const auto entry = Ended(*server, 0);
    EXPECT_EQ(server->Journal().size(), 1u);
    EXPECT_TRUE(entry.ended);
    // The journal keeps the Range text as the client sent it, even though the answer took no
    // notice of it.
    EXPECT_EQ(entry.range, range);
    EXPECT_EQ(entry.status, 200);
    EXPECT_EQ(entry.body_sent, kSize);
    EXPECT_FALSE(entry.cut);
  }

  // Directories get the same 404 as missing files. "/../a.bin" is telling because dropping the
  // ".." would find the real a.bin in the root and answer 200.
  for (const char* path : {"/missing.bin", "/sub", "/", "/../a.bin", "/sub/../../etc/passwd"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Exchange(server->Port(), Get(path)).status, 404);
  }
  // Shows that subfolders are served, so the 404 for "/sub" above comes from its being a directory
  // and not from its depth.
  EXPECT_EQ(Exchange(server->Port(), Get("/sub/b.txt")).body, "bee");
  // A link inside the root that points out of it is not followed.
  std::filesystem::create_symlink("/etc/hostname", folder.Path() / "out.txt");
  EXPECT_EQ(Exchange(server->Port(), Get("/out.txt")).status, 404);
}

TEST_F(StorageServerThreads, ARangeIsAnsweredOnlyForTheVersionItsIfRangeNames) {
  auto server = Start();
  const auto whole = Exchange(server->Port(), Get("/a.bin"));
  const auto etag = whole.Header("ETag");
  const auto modified = whole.Header("Last-Modified");
  // Both headers are dereferenced from here on, so the test stops if either is missing.
  ASSERT_TRUE(etag && modified);
  EXPECT_TRUE(etag->starts_with('"') && etag->ends_with('"')) << *etag;
  EXPECT_THAT(*modified, ::testing::EndsWith(" GMT"));
  // Reduces a conditional request to its status: 206 means the validator matched and the range was
  // honoured, 200 that the whole file came instead. Each call sets the path's faults anew, so a
  // call without the second argument runs with default faults whatever was set before it.
  const auto ranged = [&](const std::string& if_range, PathFaults faults = {}) {
    server->SetFaults("/a.bin", faults);
    return Exchange(server->Port(), Get("/a.bin", "\r\nRange: bytes=1000-\r\nIf-Range: " + if_range)).status;
  };
  EXPECT_EQ(ranged(*etag), 206);
  EXPECT_EQ(ranged(*modified), 206);
  EXPECT_EQ(ranged("\"another\""), 200);
  EXPECT_EQ(ranged("Thu, 01 Jan 1970 00:00:00 GMT"), 200);
  // The same tag that got a 200 two lines up now gets a 206: with this fault the range is served
  // although the version does not match, which is how a client ends up joining two versions of a
  // file.
  EXPECT_EQ(ranged("\"another\"", PathFaults{.ignore_if_range = true}), 206);
  // The helper gives the tag as it appears on the wire, quotes included, so a test can know a
  // file's tag without asking the server.
  EXPECT_EQ(StorageServer::ETagOf(folder.File("a.bin")), *etag);
  // Servers that name versions weakly, or not at all: nothing an If-Range could match.
  server->SetFaults("/a.bin", PathFaults{.validators = PathFaults::Validators::WeakETagOnly});
  const auto weak = Exchange(server->Port(), Get("/a.bin"));
  // The weak form is the strong tag with a prefix, so the quotes stay inside it: W/"...".
  EXPECT_EQ(weak.Header("ETag"), "W/" + *etag);
  EXPECT_EQ(weak.Header("Last-Modified"), std::nullopt);
  // The client sends back exactly the tag it was given and still gets the whole file, because
  // If-Range needs a strong match and a weak tag never makes one.
  EXPECT_EQ(ranged("W/" + *etag, PathFaults{.validators = PathFaults::Validators::WeakETagOnly}), 200);
  server->SetFaults("/a.bin", PathFaults{.validators = PathFaults::Validators::None});
  const auto bare = Exchange(server->Port(), Get("/a.bin", "\r\nRange: bytes=1000-"));
  // Without an If-Range there is nothing to match, so the range is served even though the reply
  // names no version.
  EXPECT_EQ(bare.status, 206);
  EXPECT_EQ(bare.Header("ETag"), std::nullopt);
  EXPECT_EQ(bare.Header("Last-Modified"), std::nullopt);
  // Another version of the file has another ETag.
  std::ofstream(folder.File("a.bin"), std::ios::binary) << content.substr(1);
  EXPECT_NE(Exchange(server->Port(), Get("/a.bin")).Header("ETag"), etag);
  // The tag read at the start of the test no longer names the rewritten file, so the range is
  // dropped and the whole new version is sent.
  EXPECT_EQ(ranged(*etag), 200);
}

TEST_F(StorageServerThreads, ARequestBodyOverTheCapIsRefusedBeforeItIsHeld) {
  StorageServer::Options options;
  options.account_key = engine::RsaPrivateKey::Generate(1024).PublicParameters();
  auto server = Start(options);
  // A request head without its end, like the one Get builds; each case adds its own length or
  // transfer header.
  const std::string post = "POST /token HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded";
  // Announced: refused at once, without waiting for two gigabytes.
  const auto start = std::chrono::steady_clock::now();
  // Only the 12 bytes of "grant_type=x" follow the announced 2000000000, so a server that waited
  // for the body would still be waiting when the 2 s limit below runs out.
  const auto announced = Exchange(server->Port(), post + "\r\nContent-Length: 2000000000", 3s, "grant_type=x");
  EXPECT_EQ(announced.status, 413);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Chunked, without a length: refused once the cap is passed.
  std::string chunks;
  const std::string piece(4096, 'a');
  // Chunk sizes are written in hexadecimal: 1000 is 4096, the length of piece. Eight chunks make
  // 32768 bytes, which must stay above the server's cap for this case to mean anything, while the
  // 35-byte form below must stay under it.
  for (int i = 0; i < 8; ++i) chunks += "1000\r\n" + piece + "\r\n";
  chunks += "0\r\n\r\n";
  EXPECT_EQ(Exchange(server->Port(), post + "\r\nTransfer-Encoding: chunked", 3s, chunks).status, 413);
  // Under the cap, the form is read: a grant that does not hold is a 400, not a 413.
  const std::string form = "grant_type=password&assertion=a.b.c";
  EXPECT_EQ(Exchange(server->Port(), post + "\r\nContent-Length: " + std::to_string(form.size()), 3s, form).status, 400);
  const auto journal = server->Journal("/token");
  // Refused requests are journaled as well, in the order they were sent.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].status, 413);
  EXPECT_EQ(journal[1].status, 413);
}

TEST_F(StorageServerThreads, AJournalEntryEndsWithItsAnswer) {
  auto server = Start();
  // The fault is used up by one request, so it cannot touch a later one.
  server->SetFaults("/a.bin", PathFaults{.times = 1, .stall_after = 5000});
  testing::WireReply reply;
  // The exchange blocks until the stall is released, so it needs its own thread while this one
  // looks at the journal and then releases it.
  std::thread client([&] { reply = Exchange(server->Port(), Get("/a.bin"), 5s); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Waiting for the stalled flag, rather than sleeping a fixed time, makes sure the 5000 bytes are
  // out and the answer is being held when the journal is read.
  while ((server->Journal().empty() || !server->Journal()[0].stalled) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  auto held = server->Journal();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_FALSE(held[0].ended) << "a stalled answer is not over";
  EXPECT_EQ(held[0].body_sent, 5000u);
  server->ReleaseStalls();
  // The join has to come before reply is read, as the client thread writes it.
  client.join();
  ASSERT_TRUE(reply.body == content);
  const auto over = Ended(*server, 0);
  EXPECT_TRUE(over.ended);
  EXPECT_EQ(over.body_sent, kSize);
  EXPECT_FALSE(over.cut);
  // A cut answer ends cut, with what it really sent.
  server->SetFaults("/a.bin", PathFaults{.cut_after = 70000});
  (void)Exchange(server->Port(), Get("/a.bin"), 2s);
  // The journal is not cleared in this test, so the second request is entry 1 and the one after it
  // entry 2.
  const auto cut = Ended(*server, 1);
  EXPECT_TRUE(cut.ended);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.body_sent, 70000u);
  // A client that goes away mid-answer: cut too, with what really went out.
  server->SetFaults("/a.bin", PathFaults{.times = 1, .stall_after = 5000});
  (void)Exchange(server->Port(), Get("/a.bin"), 300ms);  // reads what came before the stall, then leaves
  server->ReleaseStalls();
  const auto gone = Ended(*server, 2);
  EXPECT_TRUE(gone.ended);
  EXPECT_TRUE(gone.cut);
  // Only bounds can be given here. Once released, the server may hand more data to the socket
  // before it notices that the client has gone, so the count lies somewhere from 5000 up to, but
  // not including, the full size.
  EXPECT_GE(gone.body_sent, 5000u);
  EXPECT_LT(gone.body_sent, kSize);
  EXPECT_EQ(JournalLine(gone), R"(GET "/a.bin" -> 200, )" + std::to_string(gone.body_sent) + " bytes (cut)");
}

TEST_F(StorageServerThreads, EachFaultModePutsItsOwnBytesOnTheWire) {
  auto server = Start();
  // Replaces the path's faults and makes one request with a 300 ms limit. That limit is what lets
  // the stall cases end: the exchange returns with whatever has arrived and closed still false.
  const auto with = [&](PathFaults faults, const std::string& range = "") {
    server->SetFaults("/a.bin", std::move(faults));
    return Exchange(server->Port(), Get("/a.bin", range.empty() ? "" : "\r\nRange: " + range), 300ms);
  };
  {
    SCOPED_TRACE("cut after N: the whole length announced, N bytes sent, then closed");
    const auto reply = with(PathFaults{.cut_after = 70000});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(kSize));
    EXPECT_TRUE(reply.closed);
    EXPECT_TRUE(reply.body == content.substr(0, 70000));
    // The cut counts bytes of the answer, not offsets in the file: 1000 bytes from offset 100000,
    // so bytes 100000 to 100999.
    const auto ranged = with(PathFaults{.cut_after = 1000}, "bytes=100000-");
    EXPECT_EQ(ranged.status, 206);
    EXPECT_TRUE(ranged.body == content.substr(100000, 1000));
  }
  {
    SCOPED_TRACE("stall mid-body: N bytes, then nothing more while it holds");
    const auto reply = with(PathFaults{.stall_after = 5000});
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.closed);
    EXPECT_TRUE(reply.body == content.substr(0, 5000));
  }
  {
    SCOPED_TRACE("stall before headers: nothing at all");
    const auto reply = with(PathFaults{.stall_before_headers = true});
    EXPECT_TRUE(reply.raw.empty());
    EXPECT_FALSE(reply.closed);
  }
  {
    SCOPED_TRACE("fail the first K with a status, then serve");
    // The faults are set once and three plain requests follow; going through the helper would set
    // them afresh before each request, and the third is meant to find the two failures used up.
    server->SetFaults("/a.bin", PathFaults{.fail_first = 2, .fail_status = 500});
    EXPECT_EQ(Exchange(server->Port(), Get("/a.bin")).status, 500);
    EXPECT_EQ(Exchange(server->Port(), Get("/a.bin")).status, 500);
    EXPECT_EQ(Exchange(server->Port(), Get("/a.bin")).status, 200);
  }
  {
    SCOPED_TRACE("200 to a ranged request: the whole file, with its length");
    const auto reply = with(PathFaults{.ignore_range = true}, "bytes=1000-");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(kSize));
    EXPECT_EQ(reply.Header("Content-Range"), std::nullopt);
    EXPECT_TRUE(reply.body == content);
  }
  {
    SCOPED_TRACE("Accept-Ranges missing or none");
    // A server may honour ranges without advertising them, so the missing header goes with a 206.
    const auto missing = with(PathFaults{.accept_ranges = PathFaults::AcceptRanges::Missing}, "bytes=1000-");
    EXPECT_EQ(missing.status, 206);
    EXPECT_EQ(missing.Header("Accept-Ranges"), std::nullopt);
    const auto none = with(PathFaults{.accept_ranges = PathFaults::AcceptRanges::None});
    EXPECT_EQ(none.Header("Accept-Ranges"), "none");
  }
  {
    SCOPED_TRACE("chunked without a length, ranged or not");
    const auto reply = with(PathFaults{.chunked = true});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Length"), std::nullopt);
    EXPECT_EQ(reply.Header("Transfer-Encoding"), "chunked");
    // For a chunked reply, body holds the raw framing and Dechunked joins the data, which is why
    // the closing zero chunk can be checked on body itself.
    EXPECT_TRUE(reply.Dechunked() == content);
    EXPECT_TRUE(reply.body.ends_with("0\r\n\r\n"));
    const auto ranged = with(PathFaults{.chunked = true}, "bytes=150000-");
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.Header("Content-Range"), "bytes 150000-199999/200000");
    EXPECT_TRUE(ranged.Dechunked() == content.substr(150000));
    const auto cut = with(PathFaults{.cut_after = 3000, .chunked = true});
    EXPECT_TRUE(cut.Dechunked() == content.substr(0, 3000));
    EXPECT_FALSE(cut.body.ends_with("0\r\n\r\n"));  // no last chunk: the cut shows
  }
  {
    SCOPED_TRACE("a 206 of another range than asked");
    const auto reply = with(PathFaults{.wrong_content_range = true}, "bytes=1000-");
    EXPECT_EQ(reply.status, 206);
    // The header describes the body truthfully, all 200000 bytes from 0, but it is not what was
    // asked for. A client that trusted the 206 alone would write byte 0 at offset 1000.
    EXPECT_EQ(reply.Header("Content-Range"), "bytes 0-199999/200000");
    EXPECT_TRUE(reply.body == content);
  }
  {
    SCOPED_TRACE("close-delimited: no length, no chunks, the end is the close");
    const auto reply = with(PathFaults{.close_delimited = true});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Length"), std::nullopt);
    EXPECT_EQ(reply.Header("Transfer-Encoding"), std::nullopt);
    EXPECT_TRUE(reply.closed);
    EXPECT_TRUE(reply.body == content);
    const auto cut = with(PathFaults{.cut_after = 3000, .close_delimited = true});
    EXPECT_TRUE(cut.closed);
    EXPECT_TRUE(cut.body == content.substr(0, 3000));  // nothing on the wire tells it was cut
  }
  {
    SCOPED_TRACE("a rate: the body takes its time");
    const auto start = std::chrono::steady_clock::now();
    const auto reply = with(PathFaults{.bytes_per_second = 400000});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(reply.body == content);
    // 200000 bytes at 400000 a second take about half a second; 400 ms leaves room for coarse
    // pacing. The exchange runs with the helper's 300 ms limit, so a whole body also requires that
    // limit to apply to silence and not to the full duration.
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);
  }
  {
    SCOPED_TRACE("faults for the first N requests only");
    server->SetFaults("/a.bin", PathFaults{.times = 1, .cut_after = 10});
    EXPECT_EQ(Exchange(server->Port(), Get("/a.bin")).body.size(), 10u);
    EXPECT_EQ(Exchange(server->Port(), Get("/a.bin")).body.size(), kSize);
  }
  {
    SCOPED_TRACE("every N-th request fails");
    // Faults set for single paths are removed so that only the server-wide rule is at work.
    server->ClearFaults();
    server->SetFailEvery(3, 502);
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) statuses.push_back(Exchange(server->Port(), Get("/sub/b.txt")).status);
    // The third and sixth of these requests fail. Nineteen came before them on this server, so a
    // count running since its start would reach 21, and the first 502, at the second request here.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 502, 200, 200, 502}));
  }
}

TEST_F(StorageServerThreads, SeededRandomCutsRepeatRunForRun) {
  std::vector<std::vector<std::size_t>> runs;
  for (int run = 0; run < 2; ++run) {
    // A new server for each run starts the random sequence from its seed again; requests to one
    // shared server would go on along the same sequence.
    auto server = Start();
    server->SetFaults("/a.bin", PathFaults{.cut_random_seed = 7, .cut_random_share = 0.5});
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 8; ++i) sizes.push_back(Exchange(server->Port(), Get("/a.bin"), 300ms).body.size());
    runs.push_back(sizes);
    // Some answers are cut, some whole, and the journal says which.
    const auto journal = server->Journal("/a.bin");
    ASSERT_EQ(journal.size(), 8u);
    for (std::size_t i = 0; i < journal.size(); ++i) {
      EXPECT_EQ(journal[i].body_sent, sizes[i]);
      // An answer counts as cut exactly when the client received less than the whole file.
      EXPECT_EQ(journal[i].cut, sizes[i] < kSize);
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Two runs of nothing but whole answers, or nothing but cut ones, would also be equal. Requiring
  // between 1 and 7 whole answers out of 8 shows that the seed really decides something.
  EXPECT_GT(std::count(runs[0].begin(), runs[0].end(), kSize), 0);
  EXPECT_LT(std::count(runs[0].begin(), runs[0].end(), kSize), 8);
}

TEST_F(StorageServerThreads, StopEndsStallsAtOnce) {
  auto server = Start();
  server->SetFaults("/a.bin", PathFaults{.stall_before_headers = true});
  std::thread client([&] { (void)Exchange(server->Port(), Get("/a.bin"), 10s); });
  // Gives the request time to arrive and stall; otherwise Stop might have nothing to end.
  std::this_thread::sleep_for(100ms);
  const auto stopping = std::chrono::steady_clock::now();
  server->Stop();
  // The limit is well under both the client's 10 s and the 5000 ms stall bound from Start, so
  // neither of those running out can explain a quick stop.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
  client.join();
  server->Stop();  // harmless twice
}

TEST_F(StorageServerThreads, ReleasedStallsGoOnAsIfTheyHadNeverStalled) {
  auto server = Start();
  // Covers both places an answer can be held: before its first byte, and after 5000 bytes of the
  // body.
  for (const PathFaults& faults : {PathFaults{.stall_before_headers = true}, PathFaults{.stall_after = 5000}}) {
    server->SetFaults("/a.bin", faults);
    testing::WireReply reply;
    std::thread client([&] { reply = Exchange(server->Port(), Get("/a.bin"), 5s); });
    // Lets the request reach its stall before the release, so that there is something to release.
    std::this_thread::sleep_for(200ms);
    server->ReleaseStalls();
    client.join();
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == content);
  }
}

// A signed assertion as a service account makes it.
std::string Assertion(const engine::RsaPrivateKey& key, const nlohmann::ordered_json& claims,
                      const nlohmann::ordered_json& header = {{"typ", "JWT"}, {"alg", "RS256"}}) {
  // The first two parts of a JWT, each JSON text in base64url and joined by a dot. The signature
  // covers this encoded text, not the JSON, so it has to be built once and used for both signing
  // and sending.
  const std::string signed_part = engine::Base64UrlEncode(engine::AsBytes(header.dump())) + "." + engine::Base64UrlEncode(engine::AsBytes(claims.dump()));
  return signed_part + "." + engine::Base64UrlEncode(key.SignSha256(engine::AsBytes(signed_part)));
}

// Adds a running server with a service account to the files of the base fixture. Tests build
// claims, sign them with Assertion, post them to the token endpoint, and then read the reply or
// the server's list of grants.
class StorageServerTokenThreads : public StorageServerThreads {
 protected:
  StorageServerTokenThreads() {
    StorageServer::Options options;
    // The server gets only the public half, enough to check signatures; the private key stays with
    // the tests, which sign.
    options.account_key = key.PublicParameters();
    options.account_email = "reader@accounts.test";
    server = Start(options);
  }
  // Both times hang on one shifted clock reading, so a single argument spoils a single rule.
  // Claims(-4000) expires at -4000 + 3300 = 700 s ago; Claims(600) is issued ten minutes ahead;
  // Claims(0, 7200) lasts two hours. The default of 3300 s stays under the one-hour limit. The
  // server must be running already, as it supplies the audience.
  nlohmann::ordered_json Claims(std::int64_t iat_offset = 0, std::int64_t lifetime = 3300) const {
    const std::int64_t now = engine::RealClock::Current()->UtcSeconds() + iat_offset;
    return {{"iss", "reader@accounts.test"}, {"scope", "read"}, {"aud", server->TokenUrl()}, {"iat", now}, {"exp", now + lifetime}};
  }
  httplib::Result Post(const std::string& assertion, const std::string& grant = "urn:ietf:params:oauth:grant-type:jwt-bearer") const {
    httplib::Client client("127.0.0.1", server->Port());
    // The hanging token fault relies on this limit: without a short one that test would wait much
    // longer for its missing reply.
    client.set_read_timeout(1, 0);
    return client.Post("/token", httplib::Params{{"grant_type", grant}, {"assertion", assertion}});
  }

  // Declared with its own initializer, so the key exists before the constructor body hands its
  // public half to the server.
  engine::RsaPrivateKey key = engine::RsaPrivateKey::Generate(1024);
  std::unique_ptr<StorageServer> server;
};

TEST_F(StorageServerTokenThreads, IssuesATokenForAGoodAssertionAndAcceptsIt) {
  const auto reply = Post(Assertion(key, Claims()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const auto json = nlohmann::json::parse(reply->body);
  EXPECT_EQ(json["expires_in"], 3600);
  EXPECT_EQ(json["token_type"], "Bearer");
  const std::string token = json["access_token"];
  const auto grants = server->Grants();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_TRUE(grants[0].accepted);
  EXPECT_EQ(grants[0].token, token);
  EXPECT_EQ(nlohmann::json::parse(grants[0].claims_json)["aud"], server->TokenUrl());

  // With an account key set, files need a token the server itself issued; an unknown token and no
  // token at all both get a 401.
  EXPECT_EQ(Exchange(server->Port(), Get("/sub/b.txt", "\r\nAuthorization: Bearer " + token)).status, 200);
  EXPECT_EQ(Exchange(server->Port(), Get("/sub/b.txt", "\r\nAuthorization: Bearer tok-forged")).status, 401);
  EXPECT_EQ(Exchange(server->Port(), Get("/sub/b.txt")).status, 401);
}

TEST_F(StorageServerTokenThreads, RefusesAssertionsThatDoNotHold) {
  // Each altered set of claims differs from a good one in a single field and is signed with the
  // right key, so only the check under test can refuse it.
  auto wrong_aud = Claims();
  wrong_aud["aud"] = "https://elsewhere.test/token";
  auto wrong_iss = Claims();
  wrong_iss["iss"] = "someone@else.test";
  auto no_scope = Claims();
  no_scope.erase("scope");
  auto text_times = Claims();
  text_times["exp"] = "soon";
  const auto other_key = engine::RsaPrivateKey::Generate(1024);
  const struct {
    const char* name;
    std::string assertion;
    // Empty means the default grant type of Post; only the first row sends another.
    std::string grant;
    const char* refusal;
  } cases[] = {
      {"wrong grant", Assertion(key, Claims()), "password", "grant_type"},
      {"not three parts", "a.b", "", "three parts"},
      {"not base64url JSON", "a.b.c", "", "base64url JSON"},
      {"another key", Assertion(other_key, Claims()), "", "signature"},
      {"wrong aud", Assertion(key, wrong_aud), "", "aud"},
      {"wrong iss", Assertion(key, wrong_iss), "", "iss"},
      {"no scope", Assertion(key, no_scope), "", "scope"},
      {"expired", Assertion(key, Claims(-4000)), "", "expired"},
      {"from the future", Assertion(key, Claims(600)), "", "future"},
      {"too long", Assertion(key, Claims(0, 7200)), "", "longer than an hour"},
      {"times as text", Assertion(key, text_times), "", "whole numbers"},
      {"not RS256", Assertion(key, Claims(), {{"typ", "JWT"}, {"alg", "HS256"}}), "", "RS256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = c.grant.empty() ? Post(c.assertion) : Post(c.assertion, c.grant);
    ASSERT_TRUE(reply);
    // Every refusal is a plain 400 on the wire, so the reason is taken from the newest grant,
    // where refused attempts are recorded too.
    EXPECT_EQ(reply->status, 400);
    EXPECT_THAT(server->Grants().back().refusal, HasSubstr(c.refusal));
  }
}

TEST_F(StorageServerTokenThreads, TokenFaultsShapeTheReply) {
  const struct {
    TokenFault fault;
    int status;
    const char* body_has;
    // Text that must not appear, which keeps similar replies apart. For WrongTypes the number is
    // sent as the string "3600": the body then holds "expires_in":"3600", and the unquoted form is
    // not a part of it.
    const char* body_lacks;
  } cases[] = {
      {TokenFault::NoToken, 200, "\"expires_in\":3600", "access_token"},
      {TokenFault::EmptyToken, 200, "\"access_token\":\"\"", "tok-"},
      {TokenFault::ZeroExpiry, 200, "\"expires_in\":0", "3600"},
      {TokenFault::WrongTypes, 200, "\"expires_in\":\"3600\"", "\"expires_in\":3600"},
      {TokenFault::NotJson, 200, "<html>", "access_token"},
      {TokenFault::Status400, 400, "refused on purpose", "access_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body_has);
    server->SetTokenFault(c.fault);
    // The assertion is good in every case, so whatever is odd about the reply comes from the
    // fault. A fault stays in force until the next one replaces it.
    const auto reply = Post(Assertion(key, Claims()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_THAT(reply->body, HasSubstr(c.body_has));
    EXPECT_THAT(reply->body, ::testing::Not(HasSubstr(c.body_lacks)));
  }
  server->SetTokenFault(TokenFault::Hang);
  const auto hung = Post(Assertion(key, Claims()));  // the client gives up after 1 s
  EXPECT_FALSE(hung);
}

TEST_F(StorageServerThreads, CredentialsAreCheckedAndOneAuthorizationHeaderAtMost) {
  StorageServer::Options options;
  options.user = "reader";
  // The colon matters: Basic credentials are split at the first colon only, so "reader:s3cret:with
  // colon" has to give back a password that contains one.
  options.password = "s3cret:with colon";
  auto server = Start(options);
  const std::string right = "Basic " + engine::Base64Encode(engine::AsBytes("reader:s3cret:with colon"));
  const std::string wrong = "Basic " + engine::Base64Encode(engine::AsBytes("reader:guess"));
  const struct {
    const char* name;
    // Zero, one or two Authorization headers, each with its leading line break. The last row
    // spells the two names differently, so they are recognised as the same header only if case is
    // ignored.
    std::string headers;
    int status;
  } cases[] = {
      {"right", "\r\nAuthorization: " + right, 200},
      {"case of the name", "\r\nAUTHORIZATION: " + right, 200},
      {"wrong", "\r\nAuthorization: " + wrong, 401},
      {"none", "", 401},
      {"not base64", "\r\nAuthorization: Basic !!!", 401},
      {"two", "\r\nAUTHORIZATION: " + right + "\r\nAuthorization: Bearer x", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = Exchange(server->Port(), Get("/sub/b.txt", c.headers));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(reply.Header("WWW-Authenticate"), "Basic realm=\"storage\"");
    }
  }
  const auto journal = server->Journal("/sub/b.txt");
  // One entry for each row of the table, in order, so adding or moving rows shifts the indexes
  // used below.
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[5].authorization.size(), 2u);
  EXPECT_EQ(journal[0].authorization, std::vector<std::string>{right});
  // The printed line shows only the scheme of each header, although the entry itself holds the
  // full values. The 33 bytes are the body of the refusal, so rewording that message changes this
  // line.
  EXPECT_EQ(JournalLine(journal[5]), R"(GET "/sub/b.txt" auth="Basic" auth="Bearer" -> 400, 33 bytes)");
}

TEST(StorageServerCommandLineTest, ReadsEveryFlagAndNamesTheWrongOne) {
  const auto line = StorageServerCommandLine::Parse(
      {"--root", "/srv", "--port", "8080", "--user", "u", "--password", "p", "--idle", "5", "--journal", "--cut", "/a=10",
       "--cut-random", "/b=3:0.25", "--stall-headers", "/c", "--stall-body", "/d=7", "--fail", "/e=2:500", "--fail-every", "5:503",
       "--ignore-range", "/f", "--accept-ranges", "/g=none", "--chunked", "/h", "--wrong-range", "/i", "--times", "/a=1",
       "--token-fault", "zero-expiry", "--rate", "/j=4096", "--close-delimited", "/k", "--ignore-if-range", "/l", "--validators", "/m=weak",
       "--validators", "/n=none"});
  EXPECT_EQ(line.options.root, "/srv");
  EXPECT_EQ(line.options.port, 8080);
  EXPECT_EQ(line.options.user, "u");
  EXPECT_EQ(line.idle_seconds, 5);
  EXPECT_TRUE(line.journal);
  // --cut and --times both name "/a", far apart on the command line, and must end up in the same
  // set of faults without one wiping out the other.
  EXPECT_EQ(line.faults.at("/a").cut_after, 10u);
  EXPECT_EQ(line.faults.at("/a").times, 1);
  EXPECT_EQ(line.faults.at("/b").cut_random_seed, 3u);
  // Exact comparison is fine here, as 0.25 has an exact binary form.
  EXPECT_EQ(line.faults.at("/b").cut_random_share, 0.25);
  EXPECT_TRUE(line.faults.at("/c").stall_before_headers);
  EXPECT_EQ(line.faults.at("/d").stall_after, 7u);
  EXPECT_EQ(line.faults.at("/e").fail_first, 2);
  EXPECT_EQ(line.faults.at("/e").fail_status, 500);
  EXPECT_EQ(line.fail_every, 5);
  EXPECT_TRUE(line.faults.at("/f").ignore_range);
  EXPECT_EQ(line.faults.at("/g").accept_ranges, PathFaults::AcceptRanges::None);
  EXPECT_TRUE(line.faults.at("/h").chunked);
  EXPECT_TRUE(line.faults.at("/i").wrong_content_range);
  EXPECT_EQ(line.token_fault, TokenFault::ZeroExpiry);
  EXPECT_EQ(line.faults.at("/j").bytes_per_second, 4096u);
  EXPECT_TRUE(line.faults.at("/k").close_delimited);
  EXPECT_TRUE(line.faults.at("/l").ignore_if_range);
  EXPECT_EQ(line.faults.at("/m").validators, PathFaults::Validators::WeakETagOnly);
  // --validators appears twice, for two paths; a flag that sets faults for a path may be repeated,
  // unlike --journal, whose repetition is refused in the table below.
  EXPECT_EQ(line.faults.at("/n").validators, PathFaults::Validators::None);

  const struct {
    std::vector<std::string> arguments;
    // Part of the expected message. Some rows stop before the upper limit, so they pin the lower
    // bound and the wording without fixing the largest value.
    const char* says;
  } wrong[] = {
      {{}, "--root"},
      {{"--root"}, "--root needs a value"},
      {{"--root", "/srv", "--port", "eighty"}, "--port takes a whole number from 0 to 65535, not \"eighty\""},
      {{"--root", "/srv", "--port", "-1"}, "--port takes a whole number from 0 to 65535, not \"-1\""},
      {{"--root", "/srv", "--port", "65536"}, "--port takes a whole number from 0 to 65535"},
      {{"--root", "/srv", "--user", "u"}, "--user needs a password"},
      {{"--root", "/srv", "--password", "p"}, "--password needs --user"},
      {{"--root", "/srv", "--cert", "c.pem"}, "--cert needs --key"},
      {{"--root", "/srv", "--rate", "/a=0"}, "--rate takes a whole number from 1 to"},
      {{"--root", "/srv", "--cut", "/a=12abc"}, "--cut takes a whole number from 0 to 18446744073709551615, not \"12abc\""},
      {{"--root", "/srv", "--fail", "/a=2:700"}, "--fail's STATUS takes a whole number from 100 to 599, not \"700\""},
      {{"--root", "/srv", "--cut-random", "/a=3:1.5"}, "--cut-random's SHARE takes a number from 0 to 1, not \"1.5\""},
      {{"--root", "/srv", "--stall-headers", "/a=1"}, "--stall-headers takes a PATH alone, not \"/a=1\""},
      {{"--root", "/srv", "--idle", "0"}, "--idle takes a whole number from 1 to"},
      {{"--root", "/srv", "--journal", "--journal"}, "--journal is given more than once"},
      {{"--root", "/srv", "--cut", "a=1"}, "--cut needs a request path"},
      {{"--root", "/srv", "--cut", "/a"}, "--cut needs PATH=VALUE"},
      {{"--root", "/srv", "--accept-ranges", "/a=maybe"}, "--accept-ranges"},
      {{"--root", "/srv", "--validators", "/a=strong"}, "--validators takes weak or none, not \"strong\""},
      {{"--root", "/srv", "--token-fault", "sometimes"}, "--token-fault"},
      {{"--root", "/srv", "--verbose"}, "--verbose"},
  };
  for (const auto& c : wrong) {
    // The lookup passed in finds no variable, so a password set on the machine running the tests
    // cannot satisfy the "--user needs a password" row. Only a UsageError counts as a refusal; an
    // exception not derived from it fails the test.
    try {
      (void)StorageServerCommandLine::Parse(c.arguments, [](const char*) -> char* { return nullptr; });
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const cli::UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
}

TEST(StorageServerCommandLineTest, ThePasswordComesFromTheEnvironmentUnlessAFlagGivesIt) {
  const auto environment = [](const char* name) -> char* {
    // The lookup returns a char* as getenv does, so the text needs writable storage that outlives
    // the call, which the static string provides.
    static std::string password = "from-the-environment";
    return std::string_view(name) == "STORAGE_SERVER_PASSWORD" ? password.data() : nullptr;
  };
  EXPECT_EQ(StorageServerCommandLine::Parse({"--root", "/srv", "--user", "u"}, environment).options.password, "from-the-environment");
  // The variable is set here as well, so this shows the flag taking precedence and not merely
  // being read.
  EXPECT_EQ(StorageServerCommandLine::Parse({"--root", "/srv", "--user", "u", "--password", "flag"}, environment).options.password, "flag");
  // Without a user the environment's password is not asked for: no credentials at all.
  const auto open = StorageServerCommandLine::Parse({"--root", "/srv"}, environment);
  EXPECT_TRUE(open.options.user.empty());
  EXPECT_TRUE(open.options.password.empty());
}

TEST(StorageServerCommandLineTest, TheJournalPrintsEachRequestOnceItsAnswerHasEnded) {
  StorageServer::JournalEntry cut;
  cut.method = "GET";
  cut.path = "/a.bin";
  cut.status = 200;
  StorageServer::JournalEntry quick = cut;
  // Later in the journal than the entry still under way, yet the first to end.
  quick.path = "/b.bin";
  quick.body_sent = 3;
  quick.ended = true;
  // The printer remembers between calls what it has already reported, so it has to be given the
  // same journal each time, with entries keeping their places.
  JournalPrinter printer;
  std::vector<StorageServer::JournalEntry> journal = {cut, quick};
  // The finished second entry is printed while the first is passed over. Remembering only the
  // highest index printed would not do, because entry 0 would then never appear once it ended.
  EXPECT_EQ(printer.EndedSinceLastCall(journal), std::vector<std::string>{R"(GET "/b.bin" -> 200, 3 bytes)"});
  EXPECT_TRUE(printer.EndedSinceLastCall(journal).empty());
  journal[0].body_sent = 70000;  // the answer went on, and was cut
  journal[0].cut = true;
  journal[0].ended = true;
  // The line carries the values from the end of the answer, 70000 bytes and the cut, and "/b.bin"
  // is not printed a second time.
  EXPECT_EQ(printer.EndedSinceLastCall(journal), std::vector<std::string>{R"(GET "/a.bin" -> 200, 70000 bytes (cut))"});
}

}  // namespace
}  // namespace vemlo::tools
