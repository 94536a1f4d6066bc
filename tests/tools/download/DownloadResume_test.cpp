// What a partial file comes to across outages and changes: a refused connection keeps it for the
// next download, a file changed on the server since comes back whole instead of spliced, a
// partial file that is already whole is checked and moved, and a body that ends with its
// connection is only known whole by its CRC.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/FifoTestSupport.h"
#include "engine/io/IoErrors.h"
#include "tools/download/DownloadTestSupport.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using tools::PathFaults;
using testing::CrcOf;
using testing::LeavePartial;
using testing::ReadAll;
using testing::WriteAll;

class DownloadResumeThreads : public testing::DownloadTest {
 protected:
  DownloadResumeThreads() { Serve("a.bin", content); }

  // The Range header and status of each request for `path`, in order.
  std::vector<std::pair<std::string, int>> Requests(const std::string& path) const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& entry : server->Journal(path)) out.emplace_back(entry.range, entry.status);
    return out;
  }
  // A new version of the served file: other bytes, the same size, a later modification time.
  void ChangeServedFile() {
    Serve("a.bin", changed);
    const auto path = folder.File("www/a.bin");
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
  }

  engine::Bytes content = engine::testing::RandomBytes(200000, 21);
  engine::Bytes changed = engine::testing::RandomBytes(200000, 22);
  engine::Bytes head{content.begin(), content.begin() + 120000};
};

TEST_F(DownloadResumeThreads, ARefusedConnectionKeepsThePartialFileForTheNextDownload) {
  StartServer();
  const int port = server->Port();
  auto refused = Make("/a.bin", "a.bin");
  LeavePartial(*refused, head, ServedETag("a.bin"));
  auto fresh = Make("/a.bin", "fresh.bin");
  server.reset();  // the port now refuses connections
  const auto status = Run(refused);
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->OK);
  EXPECT_EQ(status->Code, Code::NETWORK_ERROR);
  EXPECT_FALSE(DownloaderErrorCodeUtil::IsHttpError(status->Code));
  EXPECT_FALSE(status->Reason.empty()) << "the transport's words";
  EXPECT_TRUE(ReadAll(refused->CacheFilePath()) == head) << "the partial file is what a resume needs";
  // A download that never received a byte leaves no partial file of its own behind.
  const auto nothing = Run(fresh);
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->Code, Code::NETWORK_ERROR);
  EXPECT_FALSE(std::filesystem::exists(fresh->CacheFilePath()));
  EXPECT_FALSE(std::filesystem::exists(fresh->ValidatorFilePath()));

  tools::StorageServer::Options options;
  options.port = port;
  try {
    StartServer(options);
  } catch (const engine::IoError&) {
    GTEST_SKIP() << "port " << port << " was taken meanwhile";
  }
  const auto resumed = Run(Make("/a.bin", "a.bin"));
  ASSERT_NE(resumed, nullptr);
  EXPECT_TRUE(resumed->OK);
  EXPECT_EQ(Requests("/a.bin"), (std::vector<std::pair<std::string, int>>{{"bytes=120000-", 206}}));
  EXPECT_TRUE(ReadAll(Destination("a.bin")) == content);
}

TEST_F(DownloadResumeThreads, AFifoInTheValidatorsPlaceIsRefusedAtOnceAndTheFileComesWhole) {
  StartServer();
  auto downloader = Make("/a.bin", "a.bin");
  LeavePartial(*downloader, head, "");
  engine::testing::MakeFifo(downloader->ValidatorFilePath());
  engine::testing::WithinSeconds(downloader->ValidatorFilePath(), [&] {
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->OK);
  });
  EXPECT_EQ(Requests("/a.bin"), (std::vector<std::pair<std::string, int>>{{"", 200}})) << "no version is known to resume";
  EXPECT_TRUE(ReadAll(Destination("a.bin")) == content);
}

TEST_F(DownloadResumeThreads, AFileChangedSinceThePartialFileComesBackWholeNeverSpliced) {
  StartServer();
  using Validators = PathFaults::Validators;
  const engine::Bytes splice = [&] {
    engine::Bytes both(content.begin(), content.begin() + 100000);
    both.insert(both.end(), changed.begin() + 100000, changed.end());
    return both;
  }();
  const struct {
    const char* name;
    Validators first;   // what the server names versions with while the first download is cut
    PathFaults second;  // the second download's answers
    bool crc;               // the second download knows the new file's CRC
    std::vector<std::pair<std::string, int>> requests;
    Code code;
    bool spliced;  // the one case nothing can catch without a CRC
  } cases[] = {
      {"If-Range honoured: the new file at once", Validators::Strong, {}, false, {{"bytes=100000-", 200}}, Code::NONE, false},
      // A server that does not know If-Range answers the range of the new file: its other ETag
      // shows, the answer is refused and the file fetched whole.
      {"If-Range ignored: the other version's range is refused", Validators::Strong, {.ignore_if_range = true}, false,
       {{"bytes=100000-", 206}, {"", 200}}, Code::FILE_ERROR, false},
      // The partial file was written under an ETag; a 206 that names no version cannot be of it.
      {"a 206 without a validator where the partial file has one is refused", Validators::Strong,
       {.ignore_if_range = true, .validators = Validators::None}, false,
       {{"bytes=100000-", 206}, {"", 200}}, Code::FILE_ERROR, false},
      // A weak tag is kept but promises no bytes: the partial file is not continued at all.
      {"a weak ETag only: fetched whole", Validators::WeakETagOnly, {.validators = Validators::WeakETagOnly}, false, {{"", 200}}, Code::NONE, false},
      // No validator at all: nothing on the wire tells the versions apart, only a CRC does.
      {"no validator, no CRC: spliced", Validators::None, {.validators = Validators::None}, false, {{"bytes=100000-", 206}}, Code::NONE, true},
      {"no validator, with its CRC: caught and fetched whole", Validators::None, {.validators = Validators::None}, true, {{"bytes=100000-", 206}, {"", 200}},
       Code::FILE_ERROR, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("a.bin", content);
    const std::string name = "changed" + std::to_string(++n) + ".bin";
    // The first download is cut on every attempt and leaves part of the old file.
    server->ClearFaults();
    server->SetFaults("/a.bin", PathFaults{.cut_after = 10000, .validators = c.first});
    const auto cut = Run(Make("/a.bin", name));
    ASSERT_NE(cut, nullptr);
    ASSERT_FALSE(cut->OK);
    ChangeServedFile();
    server->ClearFaults();
    server->SetFaults("/a.bin", c.second);
    server->ClearJournal();
    auto downloader = Make("/a.bin", name);
    if (c.crc) downloader->SetFileCRC(CrcOf(changed));
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->OK);
    EXPECT_EQ(status->Code, c.code);
    EXPECT_EQ(Requests("/a.bin"), c.requests);
    const auto saved = ReadAll(Destination(name));
    if (c.spliced) {
      EXPECT_TRUE(saved == splice) << "a splice, as documented: only a CRC tells";
    } else {
      EXPECT_TRUE(saved == changed) << "a splice of the two versions";
    }
  }
}

TEST_F(DownloadResumeThreads, APartialFileAlreadyWholeIsCheckedAndMoved) {
  StartServer();
  Serve("empty.bin", engine::Bytes{});
  const struct {
    const char* name;
    std::string path;
    engine::Bytes served;
    std::optional<std::uint32_t> crc;
    bool ok;
    Code code;
    std::vector<std::string> ranges;
  } cases[] = {
      {"without a CRC", "/a.bin", content, std::nullopt, true, Code::NONE, {"bytes=200000-"}},
      {"with its CRC", "/a.bin", content, CrcOf(content), true, Code::NONE, {"bytes=200000-"}},
      {"with another CRC: cleared and fetched again", "/a.bin", content, CrcOf(content) ^ 1u, false, Code::FILE_ERROR, {"bytes=200000-", "", ""}},
      {"an empty file, whole at 0 bytes", "/empty.bin", engine::Bytes{}, std::nullopt, true, Code::NONE, {"bytes=0-"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearJournal();
    const std::string name = "whole" + std::to_string(++n) + ".bin";
    auto downloader = Make(c.path, name);
    WriteAll(downloader->CacheFilePath(), c.served);
    if (c.crc) downloader->SetFileCRC(*c.crc);
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->OK, c.ok);
    EXPECT_EQ(status->Code, c.code);
    std::vector<std::string> ranges;
    for (const auto& entry : server->Journal(c.path)) ranges.push_back(entry.range);
    EXPECT_EQ(ranges, c.ranges);
    if (c.ok) {
      EXPECT_TRUE(ReadAll(Destination(name)) == c.served);
      EXPECT_FALSE(std::filesystem::exists(downloader->CacheFilePath()));
    }
  }
}

TEST_F(DownloadResumeThreads, ABodyEndedByItsConnectionIsOnlyKnownWholeByItsCrc) {
  StartServer();
  const struct {
    const char* name;
    bool crc;
    std::size_t requests;
    Code code;
    std::size_t saved;
  } cases[] = {
      // Nothing on the wire tells this cut from the end: the truncated file is taken.
      {"without a CRC, the cut is taken for the end", false, 1, Code::NONE, 50000},
      {"with a CRC, it is caught and fetched again", true, 2, Code::FILE_ERROR, 200000},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearJournal();
    server->SetFaults("/a.bin", PathFaults{.times = 1, .cut_after = 50000, .close_delimited = true});
    const std::string name = "closed" + std::to_string(++n) + ".bin";
    auto downloader = Make("/a.bin", name);
    if (c.crc) downloader->SetFileCRC(CrcOf(content));
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->OK);
    EXPECT_EQ(status->Code, c.code);
    EXPECT_EQ(server->Journal("/a.bin").size(), c.requests);
    const auto saved = ReadAll(Destination(name));
    EXPECT_EQ(saved.size(), c.saved);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), content.begin()));
  }
}

}  // namespace
}  // namespace vemlo
