// One writer per partial file: two downloads of one URL into one destination, the second started
// while the first writes. The second waits for the first to let go of the partial file, so every
// download that reports OK leaves the destination byte for byte the served file, and a second
// that finds the first's file left for a resume continues it. A holder that never lets go (a
// stopped process) ends the wait at the time-out, and a waiter keeps no other work of its group
// from starting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/io/FileSystem.h"
#include "tools/download/DownloadTestSupport.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using tools::PathFaults;
using testing::ReadAll;

class DownloadWritersThreads : public testing::DownloadTest {
 protected:
  DownloadWritersThreads() {
    StartServer();
    Serve("a.bin", content);
  }

  // What a download saw when it ended: its OK and the destination's digest then.
  struct Ending {
    bool ok = false;
    Code code = Code::NONE;
    std::string destination;
  };
  std::shared_ptr<ResumableDownloader> Watched(std::vector<Ending>& endings) {
    auto downloader = Make("/a.bin", "shared.bin");
    downloader->then([this, &endings](std::shared_ptr<DownloadStatus> status) {
      endings.push_back({status->OK, status->Code, Sha256Hex(ReadAll(Destination("shared.bin")))});
    });
    return downloader;
  }
  // Starts the first download, and the second once the first has written a part of the file;
  // `second_asked` gets the destination's digest when the second request reaches the server.
  void RunTwo(std::vector<Ending>& endings, std::size_t second_request, std::string& second_asked) {
    auto first = Watched(endings);
    group->AddTask(first, 20);
    ASSERT_TRUE(FramesUntil([&] {
      std::error_code missing;
      return std::filesystem::file_size(first->CacheFilePath(), missing) > 100000 && !missing;
    }));
    auto second = Watched(endings);
    group->AddTask(second, 20);
    ASSERT_TRUE(FramesUntil([&] {
      if (second_asked.empty() && server->Journal("/a.bin").size() > second_request) second_asked = Sha256Hex(ReadAll(Destination("shared.bin")));
      return first->IsDone() && second->IsDone();
    }, 30s));
  }

  engine::Bytes content = testing::RandomFile(std::size_t{1} << 20, 11);
};

TEST_F(DownloadWritersThreads, TheSecondDownloaderOfADestinationWaitsForTheFirst) {
  // The first answer takes about half a second, so the second starts while the first writes.
  server->SetFaults("/a.bin", PathFaults{.times = 1, .bytes_per_second = 2u << 20});
  std::vector<Ending> endings;
  std::string second_asked;
  RunTwo(endings, 1, second_asked);
  ASSERT_EQ(endings.size(), 2u);
  for (const auto& ending : endings) {
    EXPECT_TRUE(ending.ok);
    EXPECT_EQ(ending.destination, Sha256Hex(content));
  }
  EXPECT_EQ(second_asked, Sha256Hex(content)) << "the second asked for nothing until the first's file was in place";
  const auto journal = server->Journal("/a.bin");
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].range, "") << "the first's file was in place: the second starts afresh";
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
}

TEST_F(DownloadWritersThreads, ASecondDownloaderContinuesWhatTheFirstLeft) {
  // Every answer to the first is cut: it fails after its ten attempts and leaves its partial file.
  server->SetFaults("/a.bin", PathFaults{.times = 10, .cut_after = 20000, .bytes_per_second = 1u << 20});
  std::vector<Ending> endings;
  std::string second_asked;
  RunTwo(endings, 10, second_asked);
  ASSERT_EQ(endings.size(), 2u);
  EXPECT_FALSE(endings[0].ok);
  EXPECT_EQ(endings[0].code, Code::NETWORK_ERROR);
  EXPECT_TRUE(endings[1].ok);
  EXPECT_EQ(endings[1].destination, Sha256Hex(content));
  const auto journal = server->Journal("/a.bin");
  ASSERT_EQ(journal.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(journal[i].cut) << "request " << i << " is the first's";
  EXPECT_EQ(journal[10].range, "bytes=200000-");
}

TEST_F(DownloadWritersThreads, AWaitForAHolderThatNeverLetsGoEndsAtTheTimeOutAndHoldsNoPlace) {
  group->SetPararelExecuteNum(1);
  auto waiter = Make("/a.bin", "held.bin");
  waiter->SetTimeout(1);
  // A holder stopped in a debugger: the partial file is held, and never let go in this test.
  engine::FileSystem::Local().MakePrivateFolder(folder.File("tmp"));
  const auto holder = engine::FileSystem::Local().OpenHeld(waiter->CacheFilePath());
  ASSERT_NE(holder, nullptr);
  std::shared_ptr<DownloadStatus> status;
  waiter->then([&status](std::shared_ptr<DownloadStatus> result) { status = std::move(result); });
  group->AddTask(waiter, 20);
  for (int i = 0; i < 5; ++i) Pass();  // the waiter is started and waits
  // The group's one place is free while the waiter waits: another download starts and ends.
  auto other = Make("/a.bin", "other.bin");
  group->AddTask(other, 20);
  ASSERT_TRUE(FramesUntil([&] { return other->IsDone(); })) << "a waiter held the group's place";
  EXPECT_TRUE(ReadAll(Destination("other.bin")) == content);
  EXPECT_FALSE(waiter->IsDone()) << "no time has passed on the clock";
  EXPECT_EQ(group->WaitingNum(), 1);
  // Past the time-out on the real clock the wait ends, and nothing was asked of the server.
  clock->Advance(2000);
  ASSERT_TRUE(FramesUntil([&] { return waiter->IsDone(); }, 5s)) << "the wait has no end";
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->OK);
  EXPECT_EQ(status->Code, Code::DESTINATION_HELD);
  EXPECT_EQ(status->Reason, "another download held the partial file for more than 1 s");
  EXPECT_FALSE(DownloaderErrorCodeUtil::IsHttpError(status->Code));
  EXPECT_EQ(waiter->GetProgress(), 100);
  EXPECT_EQ(server->Journal("/a.bin").size(), 1u) << "the other's request only";
  EXPECT_FALSE(std::filesystem::exists(Destination("held.bin")));
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
  EXPECT_EQ(ResumableDownloader::GlobalPararelDownloadLimit(), 3) << "the other's success; the wait says nothing of the network";
  EXPECT_TRUE(holder->IsAtPath()) << "the holder's file is left as it is";
}

}  // namespace
}  // namespace vemlo
