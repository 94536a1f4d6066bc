// What a partial file comes to across outages and changes: a refused connection keeps it for the
// next download, a file changed on the server since comes back whole instead of spliced, a
// partial file that is already whole is checked and moved, and a body that ends with its
// connection is only known whole by its CRC.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/IoErrors.h"
#include "tools/download/DownloadTestSupport.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using tools::PathFaults;
using testing::CrcOf;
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
  WriteAll(refused->CacheFilePath(), head);
  server.reset();  // the port now refuses connections
  const auto status = Run(refused);
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->OK);
  EXPECT_EQ(status->Code, Code::NETWORK_ERROR);
  EXPECT_FALSE(DownloaderErrorCodeUtil::IsHttpError(status->Code));
  EXPECT_TRUE(ReadAll(refused->CacheFilePath()) == head) << "the partial file is what a resume needs";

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

TEST_F(DownloadResumeThreads, AFileChangedSinceThePartialFileComesBackWhole) {
  StartServer();
  const struct {
    const char* name;
    PathFaults faults;  // of the second download's answers
    std::vector<std::pair<std::string, int>> requests;
    Code code;
  } cases[] = {
      {"If-Range honoured: the new file at once", {}, {{"bytes=100000-", 200}}, Code::NONE},
      // A server that does not know If-Range answers the range of the new file: its other ETag
      // shows, the answer is refused and the file fetched whole.
      {"If-Range ignored: the other version's range is refused", {.ignore_if_range = true}, {{"bytes=100000-", 206}, {"", 200}},
       Code::FILE_ERROR},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("a.bin", content);
    const std::string name = "changed" + std::to_string(++n) + ".bin";
    // The first download is cut on every attempt and leaves 100000 bytes of the old file.
    server->SetFaults("/a.bin", PathFaults{.cut_after = 10000});
    const auto cut = Run(Make("/a.bin", name));
    ASSERT_NE(cut, nullptr);
    ASSERT_FALSE(cut->OK);
    ChangeServedFile();
    server->ClearFaults();
    server->SetFaults("/a.bin", c.faults);
    server->ClearJournal();
    const auto status = Run(Make("/a.bin", name));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->OK);
    EXPECT_EQ(status->Code, c.code);
    EXPECT_EQ(Requests("/a.bin"), c.requests);
    EXPECT_TRUE(ReadAll(Destination(name)) == changed) << "a splice of the two versions";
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
