// Every file call of a download made to fail in turn (the partial file, the validator beside it,
// the folders, the flushes and the move): the first call, then the second, and so on until a run
// meets no failure. After each run the destination holds exactly the old file or exactly the new
// one, a success holds the new one, a failure the download could not get over is reported, no
// stream is left open, nothing is left beside the destination, and the next download (on the
// real file system) ends with the new file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/FailingFileSystem.h"
#include "tools/download/DownloadTestSupport.h"
#include "tools/storage-server/WireClient.h"

namespace vemlo {
namespace {

using Code = E_DOWNLOAD_ERROR_CODE;
using testing::ReadAll;
using testing::WriteAll;

class DownloaderFaults : public testing::DownloadTest {
 protected:
  DownloaderFaults() {
    StartServer();
    Serve("a.bin", content);
  }

  engine::Bytes content = engine::testing::RandomBytes(100000, 31);
  const engine::Bytes old = engine::ToBytes("the old file");
};

TEST_F(DownloaderFaults, EveryFailingFileCallLeavesTheDestinationOldOrNewAndIsReported) {
  const std::uint32_t crc = testing::CrcOf(content);
  const struct {
    const char* name;
    std::optional<engine::Bytes> partial;  // before the download
    bool validator;                        // the partial file's validator is kept beside it
    bool crc;
  } scenarios[] = {
      {"a fresh download", std::nullopt, false, false},
      {"a resume, with its validator, and a CRC", engine::Bytes(content.begin(), content.begin() + 40000), true, true},
      {"a partial file already whole", content, false, true},
  };
  const std::string destination = Destination("swept.bin");
  // The served file's validator: what a first, cut download would have kept.
  const std::string etag =
      tools::testing::Exchange(server->Port(), "GET /a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close").Header("ETag").value_or("");
  ASSERT_FALSE(etag.empty());
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    int failures = 0;
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 500) << "the sweep does not end";
      SCOPED_TRACE("call " + std::to_string(n) + " fails");
      auto downloader = Make("/a.bin", "swept.bin");
      downloader->SetBufferSize(32 * 1024);  // a few pieces, so a few writes
      if (scenario.crc) downloader->SetFileCRC(crc);
      std::filesystem::remove_all(folder.File("tmp"));
      std::filesystem::remove_all(folder.File("save"));
      WriteAll(destination, old);
      if (scenario.partial) WriteAll(downloader->CacheFilePath(), *scenario.partial);
      if (scenario.validator) WriteAll(downloader->ValidatorFilePath(), engine::AsBytes(etag));

      engine::testing::FailingFileSystem files(n);
      downloader->SetFileSystem(files);
      const auto status = Run(downloader);
      ASSERT_NE(status, nullptr);
      const auto now = ReadAll(destination);
      EXPECT_TRUE(now == old || now == content) << files.FailedCall();
      if (status->OK) {
        EXPECT_TRUE(now == content) << files.FailedCall();
      } else {
        EXPECT_EQ(status->Code, Code::FILE_ERROR) << files.FailedCall();
      }
      EXPECT_EQ(files.OpenStreams(), 0) << files.FailedCall();
      std::vector<std::string> beside;
      for (const auto& entry : std::filesystem::directory_iterator(folder.File("save"))) beside.push_back(entry.path().filename().string());
      EXPECT_EQ(beside, std::vector<std::string>{"swept.bin"}) << files.FailedCall();
      if (!files.Failed()) {
        EXPECT_TRUE(status->OK);
        break;
      }
      ++failures;
      // Whatever the failure left (a partial file, a validator), the next download gets over it.
      const auto next = Run(Make("/a.bin", "swept.bin"));
      ASSERT_NE(next, nullptr);
      EXPECT_TRUE(next->OK) << files.FailedCall();
      EXPECT_TRUE(ReadAll(destination) == content) << files.FailedCall();
    }
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
}  // namespace vemlo
