// The resumable downloader against the storage server on loopback: a table of attempts (faults,
// partial files, CRCs) and what each comes to, the process-wide limit, progress, the partial
// file's name, downloads dropped unfinished, and input that must be refused.

#include "content/download/ResumableDownloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "tools/download/DownloadTestSupport.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/io/FileSizeLimit.h"
#include "engine/threading/ThreadPool.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using Code = E_DOWNLOAD_ERROR_CODE;
using tools::PathFaults;
using testing::CrcOf;
using testing::LeavePartial;
using testing::ReadAll;
using testing::WriteAll;

constexpr std::size_t kSize = 200000;

class ResumableDownloaderThreads : public testing::DownloadTest {
 protected:
  ResumableDownloaderThreads() : content(engine::testing::RandomBytes(kSize, 5)) {
    StartServer();
    Serve("a.bin", content);
  }
  engine::Bytes content;
};

TEST_F(ResumableDownloaderThreads, EachAttemptComesToWhatItsAnswersSay) {
  const engine::Bytes garbage = engine::testing::RandomBytes(30000, 99);
  const engine::Bytes head(content.begin(), content.begin() + 30000);
  const engine::Bytes too_long = engine::testing::RandomBytes(kSize + 50000, 98);
  const struct {
    const char* name;
    std::string path;
    PathFaults faults;
    std::optional<engine::Bytes> partial;  // the partial file before the download
    std::optional<std::uint32_t> crc;
    bool ok;
    Code code;
    std::vector<std::string> ranges;  // the Range header of each request in turn ("" for none)
    std::optional<std::size_t> partial_after;  // the partial file's size afterwards; none: gone
    bool validator = true;  // the partial file is kept with the served file's validator
  } cases[] = {
      {"a whole file", "/a.bin", {}, std::nullopt, std::nullopt, true, Code::NONE, {""}, std::nullopt},
      {"a resume appends the rest", "/a.bin", {}, head, std::nullopt, true, Code::NONE, {"bytes=30000-"}, std::nullopt},
      {"an empty partial file still asks from 0", "/a.bin", {}, engine::Bytes{}, std::nullopt, true, Code::NONE, {"bytes=0-"}, std::nullopt},
      {"404 is tried 3 times", "/missing.bin", {}, head, std::nullopt, false, Code::HTTP_NOT_FOUND, {"bytes=30000-", "", ""}, std::nullopt},
      {"a wrong CRC clears and retries", "/a.bin", {}, std::nullopt, CrcOf(content) ^ 1u, false, Code::FILE_ERROR, {"", "", ""}, std::nullopt},
      {"the right CRC", "/a.bin", {}, head, CrcOf(content), true, Code::NONE, {"bytes=30000-"}, std::nullopt},
      {"CRC 0 checks nothing", "/a.bin", {}, std::nullopt, 0u, true, Code::NONE, {""}, std::nullopt},
      // A success after failed attempts keeps the code of the last failure: OK is what tells.
      {"a cut is resumed where it stopped", "/a.bin", {.times = 1, .cut_after = 50000}, std::nullopt, CrcOf(content), true, Code::NETWORK_ERROR,
       {"", "bytes=50000-"}, std::nullopt},
      {"cut every time: 10 attempts, the partial file kept", "/a.bin", {.cut_after = 1000}, std::nullopt, std::nullopt, false,
       Code::NETWORK_ERROR,
       {"", "bytes=1000-", "bytes=2000-", "bytes=3000-", "bytes=4000-", "bytes=5000-", "bytes=6000-", "bytes=7000-", "bytes=8000-",
        "bytes=9000-"},
       10000},
      {"Accept-Ranges none on a resume clears it", "/a.bin", {.accept_ranges = PathFaults::AcceptRanges::None}, head, std::nullopt, true,
       Code::NONE, {"bytes=30000-", ""}, std::nullopt},  // an error without a code of its own
      {"a 206 needs no Accept-Ranges", "/a.bin", {.accept_ranges = PathFaults::AcceptRanges::Missing}, head, std::nullopt, true,
       Code::NONE, {"bytes=30000-"}, std::nullopt},
      {"a 200 to a range replaces the partial file", "/a.bin", {.ignore_range = true}, garbage, std::nullopt, true, Code::NONE,
       {"bytes=30000-"}, std::nullopt},
      {"a 206 of another range clears and starts over", "/a.bin", {.times = 1, .wrong_content_range = true}, garbage, std::nullopt, true,
       Code::FILE_ERROR, {"bytes=30000-", ""}, std::nullopt},
      {"chunked without a length", "/a.bin", {.chunked = true}, std::nullopt, std::nullopt, true, Code::NONE, {""}, std::nullopt},
      {"a cut chunked body is resumed", "/a.bin", {.times = 1, .cut_after = 50000, .chunked = true}, std::nullopt, std::nullopt, true,
       Code::NETWORK_ERROR, {"", "bytes=50000-"}, std::nullopt},
      {"two failures, then a success", "/a.bin", {.fail_first = 2, .fail_status = 503}, std::nullopt, std::nullopt, true, Code::HTTP_REJECT,
       {"", "", ""}, std::nullopt},
      {"three failures end it", "/a.bin", {.fail_first = 3, .fail_status = 503}, head, std::nullopt, false, Code::HTTP_REJECT,
       {"bytes=30000-", "", ""}, std::nullopt},
      {"a partial file longer than the file: 416, then from 0", "/a.bin", {}, too_long, std::nullopt, true, Code::HTTP_REJECT,
       {"bytes=250000-", ""}, std::nullopt},
      // Kept without a validator, yet the 206 names a version: which one the partial file holds is
      // not known, so nothing is appended to it.
      {"a partial file without a validator from a server that gives one: fetched whole", "/a.bin", {}, head, std::nullopt, true,
       Code::FILE_ERROR, {"bytes=30000-", ""}, std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearFaults();
    server->ClearJournal();
    server->SetFaults(c.path, c.faults);
    const std::string name = "case" + std::to_string(++n) + ".bin";
    auto downloader = Make(c.path, name);
    if (c.partial) LeavePartial(*downloader, *c.partial, c.validator ? ServedETag(c.path.substr(1)) : "");
    if (c.crc) downloader->SetFileCRC(*c.crc);
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->OK, c.ok);
    EXPECT_EQ(status->Code, c.code);
    EXPECT_EQ(status->URL, server->Url(c.path));
    EXPECT_EQ(status->SavePath, Destination(name));
    EXPECT_FALSE(status->IsFromNetwork);
    std::vector<std::string> ranges;
    for (const auto& entry : server->Journal(c.path)) ranges.push_back(entry.range);
    EXPECT_EQ(ranges, c.ranges);
    if (c.partial_after) {
      EXPECT_EQ(std::filesystem::file_size(downloader->CacheFilePath()), *c.partial_after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(downloader->CacheFilePath()));
    }
    if (c.ok) {
      EXPECT_TRUE(ReadAll(Destination(name)) == content);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Destination(name)));
    }
    EXPECT_EQ(downloader->GetProgress(), 100);
    EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
  }
  EXPECT_EQ(log->Entries().size(), 0u) << "a download writes no log";
}

TEST_F(ResumableDownloaderThreads, ASuccessReplacesTheDestinationAndAFailureLeavesIt) {
  WriteAll(Destination("kept.bin"), engine::AsBytes("the old file"));
  const auto failed = Run(Make("/missing.bin", "kept.bin"));
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(failed->OK);
  EXPECT_EQ(engine::ToText(ReadAll(Destination("kept.bin"))), "the old file");

  const auto replaced = Run(Make("/a.bin", "kept.bin"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_TRUE(replaced->OK);
  EXPECT_TRUE(ReadAll(Destination("kept.bin")) == content);
  // A destination in folders that do not exist yet.
  EXPECT_TRUE(Run(std::make_shared<ResumableDownloader>(server->Url("/a.bin"), folder.File("save/deep/er/a.bin")))->OK);
  EXPECT_TRUE(ReadAll(folder.File("save/deep/er/a.bin")) == content);
}

TEST_F(ResumableDownloaderThreads, TheLimitAdaptsAfterEachDownloadBetweenOneAndThree) {
  EXPECT_EQ(ResumableDownloader::GlobalPararelDownloadLimit(), 2);
  const struct {
    const char* path;
    int limit_after;
  } steps[] = {{"/a.bin", 3}, {"/a.bin", 3}, {"/missing.bin", 2}, {"/missing.bin", 1}, {"/missing.bin", 1}, {"/a.bin", 2}};
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(n) + " " + step.path);
    (void)Run(Make(step.path, "limit" + std::to_string(++n) + ".bin"));
    EXPECT_EQ(ResumableDownloader::GlobalPararelDownloadLimit(), step.limit_after);
  }
}

TEST_F(ResumableDownloaderThreads, AThirdDownloadWaitsForASlot) {
  server->SetFaults("/a.bin", PathFaults{.stall_before_headers = true});
  std::vector<std::shared_ptr<ResumableDownloader>> downloads;
  for (int i = 0; i < 3; ++i) downloads.push_back(group->AddTask(Make("/a.bin", "wait" + std::to_string(i) + ".bin"), 20));
  // The first two take the limit's two slots and send their requests; the third yields each frame.
  ASSERT_TRUE(FramesUntil([&] { return server->Journal("/a.bin").size() == 2; }, 5s));
  for (int i = 0; i < 50; ++i) Pass();
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 2);
  EXPECT_EQ(server->Journal("/a.bin").size(), 2u);
  server->ClearFaults();
  server->ReleaseStalls();
  ASSERT_TRUE(FramesUntil([&] { return downloads[2]->IsDone(); }));
  EXPECT_EQ(server->Journal("/a.bin").size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadAll(Destination("wait" + std::to_string(i) + ".bin")) == content);
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
  EXPECT_EQ(ResumableDownloader::GlobalPararelDownloadLimit(), 3);
}

TEST_F(ResumableDownloaderThreads, ProgressReadsAtMost80DuringTheTransferAt95BeforeTheMoveThen100) {
  server->SetFaults("/a.bin", PathFaults{.times = 1, .stall_after = 100000});
  auto downloader = Make("/a.bin", "progress.bin");
  group->AddTask(downloader, 20);
  std::vector<int> seen;
  const auto note = [&] {
    if (seen.empty() || seen.back() != downloader->GetProgress()) seen.push_back(downloader->GetProgress());
  };
  // Half the body arrives, then the server holds the rest.
  ASSERT_TRUE(FramesUntil([&] {
    note();
    return downloader->GetProgress() >= 35;
  }));
  EXPECT_LE(downloader->GetProgress(), 80);
  server->ReleaseStalls();
  ASSERT_TRUE(FramesUntil([&] {
    note();
    return downloader->IsDone();
  }));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), 100);
  // 95 stands from the writer's clean end until the finished file is moved into place; when that move
  // ends within the same frame, no frame sees it. Whatever a frame saw above 80 before the end is 95.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    if (seen[i] > 80) {
      EXPECT_EQ(seen[i], 95) << "at sample " << i;
    }
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(ResumableDownloaderThreads, ProgressOverACutAndResumedDownloadNeverGoesDown) {
  const engine::Bytes big = testing::RandomFile(std::size_t{1} << 20, 6);
  Serve("big.bin", big);
  // Paced so that frames see the transfer; cut once a bit past half.
  server->SetFaults("/big.bin", PathFaults{.times = 1, .cut_after = 600000, .bytes_per_second = 4u << 20});
  auto downloader = Make("/big.bin", "progress.bin");
  group->AddTask(downloader, 20);
  std::vector<int> seen;
  int before_resume = 0;  // the most a frame saw before the resumed answer's first byte
  ASSERT_TRUE(FramesUntil([&] {
    const int now = downloader->GetProgress();
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    const auto journal = server->Journal("/big.bin");
    if (journal.size() < 2 || journal[1].body_sent == 0) before_resume = std::max(before_resume, now);
    return downloader->IsDone();
  }, 20s));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
  EXPECT_GE(before_resume, 40) << "the cut attempt's share counts for the whole file";
  EXPECT_LE(before_resume, 80) << "95 comes only after an attempt that succeeded";
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(ReadAll(Destination("progress.bin")) == big);
}

TEST_F(ResumableDownloaderThreads, TheTimeOutEndsASilentAttemptOnTheRealClockButNotASlowOne) {
  const engine::ScopedRealClock real(std::make_shared<engine::SystemRealClock>());
  Serve("stalled.bin", content);
  Serve("slow.bin", content);
  const struct {
    const char* name;
    std::string path;
    PathFaults faults;
    Code code;
    std::vector<std::string> ranges;
    std::chrono::milliseconds at_least;
  } cases[] = {
      // Silent for more than a whole second after 50000 bytes: aborted, then resumed.
      {"a stall", "/stalled.bin", {.times = 1, .stall_after = 50000}, Code::CONNECTION_TIMEOUT, {"", "bytes=50000-"}, 1900ms},
      // 2.5 s in all from a server that ignores ranges, never silent for a second: one attempt.
      {"a slow, steady answer", "/slow.bin", {.ignore_range = true, .bytes_per_second = 80000}, Code::NONE, {""}, 2400ms},
  };
  // Both at once, each against its own path: the two take their time side by side.
  std::vector<std::shared_ptr<ResumableDownloader>> downloads;
  std::vector<std::shared_ptr<DownloadStatus>> statuses(std::size(cases));
  std::vector<std::chrono::steady_clock::time_point> ended(std::size(cases));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server->SetFaults(cases[i].path, cases[i].faults);
    auto downloader = Make(cases[i].path, "timed" + std::to_string(i) + ".bin");
    downloader->SetTimeout(1);
    downloader->then([&statuses, &ended, i](std::shared_ptr<DownloadStatus> status) {
      statuses[i] = std::move(status);
      ended[i] = std::chrono::steady_clock::now();
    });
    downloads.push_back(group->AddTask(downloader, 20));
  }
  ASSERT_TRUE(FramesUntil([&] { return downloads[0]->IsDone() && downloads[1]->IsDone(); }, 15s));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_NE(statuses[i], nullptr);
    EXPECT_TRUE(statuses[i]->OK);
    EXPECT_EQ(statuses[i]->Code, c.code);
    std::vector<std::string> ranges;
    for (const auto& entry : server->Journal(c.path)) ranges.push_back(entry.range);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_GE(ended[i] - start, c.at_least);
    EXPECT_LT(ended[i] - start, 8s);
    EXPECT_TRUE(ReadAll(Destination("timed" + std::to_string(i) + ".bin")) == content);
  }
}

TEST_F(ResumableDownloaderThreads, AReplacedDestinationKeepsItsPermissionsAndThePartialFileStaysPrivate) {
  const auto mode_of = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  const mode_t mask = ::umask(022);
  ::umask(mask);
  WriteAll(Destination("shared.bin"), engine::AsBytes("old"));
  ::chmod(Destination("shared.bin").c_str(), 0664);
  ASSERT_TRUE(Run(Make("/a.bin", "shared.bin"))->OK);
  EXPECT_EQ(mode_of(Destination("shared.bin")), 0664u);
  ASSERT_TRUE(Run(Make("/a.bin", "new.bin"))->OK);
  EXPECT_EQ(mode_of(Destination("new.bin")), 0644u & ~mask);
  // A partial file left for a resume is the owner's alone.
  server->SetFaults("/a.bin", PathFaults{.cut_after = 1000});
  auto cut = Make("/a.bin", "cut.bin");
  ASSERT_FALSE(Run(cut)->OK);
  EXPECT_EQ(mode_of(cut->CacheFilePath()), 0600u);
}

TEST_F(ResumableDownloaderThreads, TheFinishedFileIsFlushedBeforeItsMoveAndItsFolderAfter) {
  engine::testing::RecordingFileSystem files;
  auto downloader = Make("/a.bin", "flushed.bin");
  downloader->SetFileSystem(files);
  ASSERT_TRUE(Run(downloader)->OK);
  const auto calls = files.Calls();
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const auto flush = at("flush to disk " + downloader->CacheFilePath());
  const auto move = at("move over " + downloader->CacheFilePath() + " -> " + Destination("flushed.bin"));
  const auto folder_flush = at("flush folder " + folder.File("save"));
  ASSERT_LT(move, static_cast<std::ptrdiff_t>(calls.size())) << ::testing::PrintToString(calls);
  EXPECT_LT(flush, move);
  EXPECT_LT(move, folder_flush);
  EXPECT_LT(folder_flush, static_cast<std::ptrdiff_t>(calls.size()));
  EXPECT_EQ(files.OpenStreams(), 0);
}

TEST_F(ResumableDownloaderThreads, ThePartialFileIsNamedByTheSha256OfUrlAndSavePath) {
  const auto a = Make("/a.bin", "one.bin");
  const auto b = Make("/a.bin", "one.bin");
  const auto c = Make("/a.bin", "two.bin");
  EXPECT_EQ(a->CacheFilePath(), b->CacheFilePath());
  EXPECT_NE(a->CacheFilePath(), c->CacheFilePath());
  // SHA-256 of the UTF-16LE text of the URL followed by the save path, in lower-case hex.
  std::string utf16;
  for (const char ch : server->Url("/a.bin") + Destination("one.bin")) utf16 += std::string{ch, '\0'};
  EXPECT_EQ(a->CacheFilePath(), folder.File("tmp") + "/" + Sha256Hex(engine::AsBytes(utf16)));
  a->SetCacheDirectory(folder.File("elsewhere"));
  EXPECT_EQ(a->CacheFilePath(), folder.File("elsewhere") + "/" + Sha256Hex(engine::AsBytes(utf16)));
  EXPECT_EQ(std::filesystem::path(a->CacheFilePath()).filename().string().size(), 64u);
}

TEST_F(ResumableDownloaderThreads, ADroppedDownloadGivesItsSlotBackAndStopsItsWriter) {
  (void)Run(Make("/missing.bin", "fail.bin"));  // the limit is now 1: one lost slot would stop everything
  ASSERT_EQ(ResumableDownloader::GlobalPararelDownloadLimit(), 1);
  const std::size_t busy_before = engine::ThreadPool::Shared().BusyCount();
  server->SetFaults("/a.bin", PathFaults{.times = 1, .stall_after = 50000});
  std::weak_ptr<ResumableDownloader> gone;
  {
    auto downloader = Make("/a.bin", "dropped.bin");
    gone = downloader;
    group->AddTask(downloader, 20);
    ASSERT_TRUE(FramesUntil([&] { return downloader->GetProgress() > 0; }));
    EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 1);
  }
  // The owner lets go of its group: the chain goes with it.
  group_token->Dispose();
  group = std::make_shared<PriorityTaskGroup>(4);
  group_token = pump->RegisterTaskGroup(group);
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(ResumableDownloader::GlobalCurrentDownloadNum(), 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (engine::ThreadPool::Shared().BusyCount() > busy_before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_LE(engine::ThreadPool::Shared().BusyCount(), busy_before) << "the writer still runs";
  server->ReleaseStalls();
  // The next download gets the slot.
  const auto next = Run(Make("/a.bin", "next.bin"));
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->OK);
}

TEST_F(ResumableDownloaderThreads, UnsafeInputEndsTheDownloadAtOnceWithAClearCode) {
  std::filesystem::create_directories(folder.Path() / "save" / "a-folder");
  const struct {
    const char* name;
    std::string url;
    std::string save;
    bool credentials;
    Code code;
  } cases[] = {
      {"not http", "ftp://127.0.0.1/a.bin", Destination("x.bin"), false, Code::INVALID_URL},
      {"a file URL", "file:///etc/hostname", Destination("x.bin"), false, Code::INVALID_URL},
      {"not a URL", "a.bin", Destination("x.bin"), false, Code::INVALID_URL},
      {"a space in the URL", server->Url("/a b.bin"), Destination("x.bin"), false, Code::INVALID_URL},
      {"credentials over plain http to another host", "http://storage.invalid/a.bin", Destination("x.bin"), true, Code::INVALID_URL},
      {"an empty save path", server->Url("/a.bin"), "", false, Code::FILE_ERROR},
      {"a parent step in the save path", server->Url("/a.bin"), folder.File("save/../../x.bin"), false, Code::FILE_ERROR},
      {"a folder as the save path", server->Url("/a.bin"), folder.File("save/a-folder"), false, Code::FILE_ERROR},
      {"a line break in the save path", server->Url("/a.bin"), folder.File("save/x\n.bin"), false, Code::FILE_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearJournal();
    auto downloader = std::make_shared<ResumableDownloader>(c.url, c.save);
    if (c.credentials) downloader->SetBasicAuthnication(std::make_shared<BasicAuthSetting>("reader", "secret"));
    const auto status = Run(downloader, 5s);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->OK);
    EXPECT_EQ(status->Code, c.code);
    EXPECT_TRUE(server->Journal().empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "save" / "a-folder"));
  EXPECT_FALSE(std::filesystem::exists(folder.File("x.bin")));
}

TEST_F(ResumableDownloaderThreads, APartialFileFolderThatIsNotPrivateIsAFileError) {
  std::filesystem::create_directories(folder.Path() / "shared");
  ::chmod(folder.File("shared").c_str(), 0777);
  std::filesystem::create_directories(folder.Path() / "real");
  std::filesystem::create_directory_symlink(folder.File("real"), folder.File("link"));
  WriteAll(folder.File("plain-file"), engine::AsBytes("x"));
  for (const std::string& tmp : {folder.File("shared"), folder.File("link"), folder.File("plain-file")}) {
    SCOPED_TRACE(tmp);
    server->ClearJournal();
    auto downloader = Make("/a.bin", "private.bin");
    downloader->SetCacheDirectory(tmp);
    const auto status = Run(downloader);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->OK);
    EXPECT_EQ(status->Code, Code::FILE_ERROR);
    EXPECT_TRUE(server->Journal().empty()) << "no body is fetched that could not be kept";
    EXPECT_FALSE(std::filesystem::exists(Destination("private.bin")));
  }
  // Nothing was written through the link or into the shared folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("real")));
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("shared")));
  EXPECT_EQ(engine::ToText(ReadAll(folder.File("plain-file"))), "x");
}

TEST_F(ResumableDownloaderThreads, AFailingDiskWriteIsAFileErrorAndLeavesTheDestination) {
  WriteAll(Destination("full.bin"), engine::AsBytes("the old file"));
  std::shared_ptr<DownloadStatus> status;
  {
    const engine::testing::FileSizeLimit limit(20000);  // below the file: the writer's writes fail
    ASSERT_TRUE(limit.Set());
    status = Run(Make("/a.bin", "full.bin"));
  }
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->OK);
  EXPECT_EQ(status->Code, Code::FILE_ERROR);
  EXPECT_EQ(engine::ToText(ReadAll(Destination("full.bin"))), "the old file");
}

}  // namespace
}  // namespace vemlo
