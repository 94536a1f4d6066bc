// A hundred downloads of a 4 MiB file (many receive pieces, so appends under cuts are exercised)
// through answers cut at seeded random points, with and without a length and a CRC, served from
// loopback as fast as it goes: each ends with the file byte for byte or with OK false and no
// destination, never with a truncated file reported as a success, and every resume asks from
// exactly where its partial file ends. Also stalls past a time-out on the manual clock: an
// error, retried, that keeps what it got.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/download/DownloadTestSupport.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using tools::PathFaults;
using testing::ReadAll;

class DownloadSoakThreads : public testing::DownloadTest {
 protected:
  DownloadSoakThreads() : content(testing::RandomFile(kSize, 2024)) { StartServer(); }
  // Sixteen receive pieces: a cut lands anywhere among them.
  static constexpr std::size_t kSize = std::size_t{4} << 20;
  engine::Bytes content;
};

TEST_F(DownloadSoakThreads, AHundredCutDownloadsEndWholeOrFailedNeverTruncated) {
  constexpr int kDownloads = 100;
  const std::uint32_t crc = testing::CrcOf(content);
  const std::string digest = Sha256Hex(content);
  std::vector<std::shared_ptr<ResumableDownloader>> downloads;
  std::vector<std::shared_ptr<DownloadStatus>> statuses(kDownloads);
  for (int i = 0; i < kDownloads; ++i) {
    const std::string name = "soak" + std::to_string(i) + ".bin";
    Serve(name, content);
    // A quarter each: with a length or chunked, with a CRC or without.
    server->SetFaults("/" + name, PathFaults{.cut_random_seed = static_cast<std::uint32_t>(1000 + i), .cut_random_share = 0.5, .chunked = (i % 4) >= 2});
    auto downloader = Make("/" + name, name);
    if (i % 2 == 1) downloader->SetFileCRC(crc);
    downloader->then([&statuses, i](std::shared_ptr<DownloadStatus> status) { statuses[i] = std::move(status); });
    downloads.push_back(group->AddTask(downloader, 20));
  }
  // A bound that fails a hang, with room for the thread checker, which runs this several times slower
  // (30 s on a quiet machine) and more so beside the other test programs.
  ASSERT_TRUE(FramesUntil([&] { return std::all_of(downloads.begin(), downloads.end(), [](const auto& d) { return d->IsDone(); }); }, 180s));

  int whole = 0;
  int resumed = 0;
  for (int i = 0; i < kDownloads; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "soak" + std::to_string(i) + ".bin";
    ASSERT_NE(statuses[i], nullptr);
    if (statuses[i]->OK) {
      ++whole;
      EXPECT_EQ(Sha256Hex(ReadAll(Destination(name))), digest);
    } else {
      EXPECT_EQ(statuses[i]->Code, Code::NETWORK_ERROR);
      EXPECT_FALSE(std::filesystem::exists(Destination(name)));
    }
    // Each request after a cut asks from where the partial file ends: the bytes that came so far.
    const auto journal = server->Journal("/" + name);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0].range, "");
    for (std::size_t k = 1; k < journal.size(); ++k) {
      const auto& before = journal[k - 1];
      EXPECT_TRUE(before.cut);
      EXPECT_EQ(journal[k].range, "bytes=" + std::to_string(before.range_start + before.body_sent) + "-");
      ++resumed;
    }
    EXPECT_EQ(journal.back().cut, !statuses[i]->OK);
  }
  EXPECT_GT(whole, 90);
  EXPECT_GT(resumed, 50);
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
}

TEST_F(DownloadSoakThreads, AStallPastTheTimeOutIsAnErrorAndIsRetried) {
  // Long enough that ten attempts of 10000 bytes each cannot finish it.
  const engine::Bytes big = engine::testing::RandomBytes(150000, 7);
  Serve("stall.bin", big);
  const struct {
    const char* name;
    PathFaults faults;
    bool ok;
    Code code;
    std::size_t requests;
    std::optional<std::uintmax_t> partial_after;  // what the partial file keeps for a later resume (a failure's); none: no file
  } cases[] = {
      // A success after failed attempts keeps the code of the last failure.
      {"once, mid-body: resumed", {.times = 1, .stall_after = 10000}, true, Code::CONNECTION_TIMEOUT, 2, std::nullopt},
      {"always, mid-body: ten attempts", {.stall_after = 10000}, false, Code::CONNECTION_TIMEOUT, 10, 100000},
      // No response at all: retried as a network error, and the time-out is the final word; with
      // nothing received, no partial file is left.
      {"always, before the headers", {.stall_before_headers = true}, false, Code::CONNECTION_TIMEOUT, 10, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearJournal();
    server->SetFaults("/stall.bin", c.faults);
    const std::string name = "stall" + std::to_string(++n) + ".bin";
    auto downloader = Make("/stall.bin", name);
    downloader->SetTimeout(1);
    std::shared_ptr<DownloadStatus> status;
    downloader->then([&status](std::shared_ptr<DownloadStatus> result) { status = std::move(result); });
    group->AddTask(downloader, 20);
    // While the server holds an answer and everything it sent has reached the partial file, the
    // manual clock moves 100 ms a frame: the attempt is aborted once 2 whole seconds have passed.
    std::size_t seen = 0;
    ASSERT_TRUE(FramesUntil([&] {
      const auto journal = server->Journal("/stall.bin");
      // A new request means the one before it was aborted: its server thread is let go.
      for (; seen + 1 < journal.size(); ++seen) server->ReleaseStall(seen);
      if (!journal.empty() && journal.back().stalled) {
        std::error_code missing;
        const auto size = std::filesystem::file_size(downloader->CacheFilePath(), missing);
        if ((missing ? 0 : size) == journal.back().range_start + journal.back().body_sent) clock->Advance(100);
      }
      return downloader->IsDone();
    }, 30s));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->OK, c.ok);
    EXPECT_EQ(status->Code, c.code);
    const auto journal = server->Journal("/stall.bin");
    ASSERT_EQ(journal.size(), c.requests);
    if (c.ok) {
      EXPECT_EQ(journal[1].range, "bytes=10000-");
      EXPECT_TRUE(ReadAll(Destination(name)) == big);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Destination(name)));
      EXPECT_EQ(status->Reason, "nothing came for more than 1 s");
      if (c.partial_after) {
        std::error_code missing;
        EXPECT_EQ(std::filesystem::file_size(downloader->CacheFilePath(), missing), *c.partial_after);
        EXPECT_FALSE(missing);
      } else {
        EXPECT_FALSE(std::filesystem::exists(downloader->CacheFilePath()));
      }
    }
  }
}

}  // namespace
}  // namespace vemlo
