// The packaged-file read as a priority task: through a path on a pool thread, pass by pass, and
// through a URL against a loopback server and local file URLs, with its 2000 ms budget.

#include "content/buildinfo/PackagedFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine/ByteTestSupport.h"
#include "engine/ChildProcess.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "content/PackagedFolderTestSupport.h"
#include "engine/web/LoopbackServer.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using engine::HostFolders;
using Clock = std::chrono::steady_clock;

// What one reader task came to, and in which pass.
struct Outcome {
  std::optional<PackagedFileReader::Result> result;  // set by the then handler
  std::exception_ptr error;                          // set by the failed handler
  int done_at = 0;
};

std::shared_ptr<PackagedFileReader> Observed(const std::string& path, Outcome* outcome, const int* pass) {
  auto reader = std::make_shared<PackagedFileReader>(path);
  reader->then([outcome](PackagedFileReader::Result result) { outcome->result = std::move(result); });
  reader->failed([outcome](Exception error) { outcome->error = std::move(error); });
  reader->finished([outcome, pass] { outcome->done_at = *pass + 1; });  // `pass` counts the passes before this one
  return reader;
}

// The result a then handler saw: the bytes of `content`, or null when `content` is.
void ExpectContent(const Outcome& outcome, const char* content) {
  ASSERT_TRUE(outcome.result.has_value()) << "no result";
  if (!content) {
    EXPECT_EQ(*outcome.result, nullptr);
    return;
  }
  ASSERT_NE(*outcome.result, nullptr);
  EXPECT_EQ(engine::ToText(**outcome.result), content);
}

using testing::WriteFile;

class PackagedFileReaderTest : public testing::HeldPackagedFolderTest {};

TEST_F(PackagedFileReaderTest, APlainReadRunsOnThePoolAndEndsThePassAfterItsJob) {
  WriteFile(folder.File("present.bytes"), "packaged bytes");
  std::filesystem::create_directory(folder.Path() / "folder");
  const struct {
    const char* path;
    const char* content;  // null: the result is null
    bool fails;
  } cases[] = {
      {"present.bytes", "packaged bytes", false},
      {"missing.bytes", nullptr, false},  // a missing file is no failure
      {"folder", nullptr, true},          // a read error of something that exists is one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome outcome;
    const int first = passes;
    const auto reader = group->AddTask(Observed(c.path, &outcome, &passes), 5);
    Pass();
    EXPECT_EQ(held->HeldCount(), 0u);  // started this pass; its first step comes in the next
    Pass();
    EXPECT_EQ(held->HeldCount(), 1u);  // the read waits on the pool; the task waits for it
    EXPECT_FALSE(reader->IsDone());
    held->ReleaseAll();
    Pass();
    EXPECT_TRUE(reader->IsDone());
    EXPECT_EQ(outcome.done_at, first + 3);
    if (c.fails) {
      EXPECT_TRUE(reader->IsFailed());
      EXPECT_FALSE(outcome.result.has_value());
      EXPECT_THROW(std::rethrow_exception(testing::InnerOf(outcome.error)), engine::IoError);
    } else {
      EXPECT_TRUE(reader->IsSucess());
      ExpectContent(outcome, c.content);
    }
  }
}

TEST_F(PackagedFileReaderTest, ThePooledReadKeepsItsOwnPath) {
  // A job still queued when its task is gone reads what the task was made for.
  WriteFile(folder.File("late.bytes"), "late");
  Outcome outcome;
  std::weak_ptr<PackagedFileReader> gone;
  {
    const auto reader = group->AddTask(Observed("late.bytes", &outcome, &passes), 5);
    gone = reader;
    Pass();
    Pass();
  }
  group_token->Dispose();  // nothing holds the chain any more
  group_token.reset();
  group.reset();
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(held->ReleaseAll(), 1u);
  EXPECT_FALSE(outcome.result.has_value());
}

// Only a file that does not exist reads as missing; anything else that stops the read is an error.
TEST(PackagedFileReadTest, OnlyAFileThatIsNotThereIsMissing) {
  engine::testing::TemporaryFolder folder;
  WriteFile(folder.File("present.bytes"), "bytes");
  std::filesystem::create_directory(folder.Path() / "folder");
  std::filesystem::create_symlink(folder.Path() / "loop", folder.Path() / "loop");
  std::string deep = folder.Path().string();
  while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
  const struct {
    std::string path;
    bool missing;  // else the read raises IoError
  } cases[] = {
      {folder.File("missing.bytes"), true},
      {folder.File("no-such-folder/file.bytes"), true},
      {folder.File("present.bytes/file.bytes"), true},  // a file where a folder would be
      {folder.File("folder"), false},
      {folder.File("loop"), false},
      {folder.File("loop/file.bytes"), false},
      {folder.File(std::string(300, 'n')), false},  // a name too long
      {deep + "/file.bytes", false},                 // a path too long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 120));
    if (c.missing) {
      EXPECT_EQ(PackagedFileReader::ReadFile(c.path), nullptr);
    } else {
      EXPECT_THROW((void)PackagedFileReader::ReadFile(c.path), engine::IoError);
    }
  }
}

// A folder that this process may not look into. Run in a child that gives up the super-user's
// rights first, since they would open the folder anyway.
TEST(PackagedFileReadTest, AFileInAFolderThatCannotBeReadFailsTheRead) {
  engine::testing::TemporaryFolder folder;
  std::filesystem::create_directory(folder.Path() / "locked");
  WriteFile(folder.File("locked/key.bytes"), "key");
  std::filesystem::permissions(folder.Path() / "locked", std::filesystem::perms::none);
  engine::testing::ChildProcess child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    try {
      return PackagedFileReader::ReadFile(folder.File("locked/key.bytes")) ? 11 : 12;
    } catch (const engine::IoError&) {
      return 0;
    }
  });
  ASSERT_TRUE(child.Started());
  const int status = child.Wait();
  std::filesystem::permissions(folder.Path() / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(status, 0) << "10: could not give up rights, 11: read bytes, 12: read as missing, 99: another error";
}

class PackagedFileReaderThreads : public testing::PooledPackagedFolderTest {
 protected:
  // Reads `path` and steps frames until the reader is done; the real time it took.
  std::chrono::milliseconds ReadToTheEnd(const std::string& path, Outcome* outcome) {
    const auto reader = group->AddTask(Observed(path, outcome, &passes), 5);
    const auto started = Clock::now();
    EXPECT_TRUE(FramesUntil([&] { return reader->IsDone(); }));
    EXPECT_TRUE(reader->IsSucess());
    EXPECT_FALSE(outcome->error) << testing::WhatOf(outcome->error);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  }
};

TEST_F(PackagedFileReaderThreads, APlainReadOnTheSharedPool) {
  const engine::Bytes content = engine::testing::RandomBytes(300000, 11);
  std::ofstream(folder.File("big.bytes"), std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
  Outcome outcome;
  ReadToTheEnd("big.bytes", &outcome);
  ASSERT_TRUE(outcome.result.has_value() && *outcome.result);
  EXPECT_EQ(**outcome.result, content);
}

TEST_F(PackagedFileReaderThreads, AReadThroughAUrlGivesTheBodyOfASuccessOnly) {
  engine::testing::LoopbackServer server;
  server.Http().Get("/assets/build_info.bytes", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"bundleVersion":"2"})", "application/octet-stream");
  });
  server.Http().Get("/assets/slow.bytes", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(300ms);  // well inside the budget
    response.set_content("slow", "application/octet-stream");
  });
  server.Http().Get("/assets/broken.bytes", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content("<html>server error</html>", "text/html");
  });
  // Anything else is the server's 404 page.
  const struct {
    std::string folder;
    const char* path;
    const char* content;  // null: a null result
  } cases[] = {
      {server.Url("/assets"), "build_info.bytes", R"({"bundleVersion":"2"})"},
      {server.Url("/assets"), "slow.bytes", "slow"},
      {server.Url("/assets"), "missing.bytes", nullptr},  // 404: its page is not the file
      {server.Url("/assets"), "broken.bytes", nullptr},
      {engine::testing::ClosedPortUrl("/assets"), "build_info.bytes", nullptr},  // no server at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.path);
    HostFolders::SetPackagedFolder(c.folder);
    Outcome outcome;
    const auto took = ReadToTheEnd(c.path, &outcome);
    EXPECT_LT(took, 2000ms);
    ExpectContent(outcome, c.content);
  }
}

TEST_F(PackagedFileReaderThreads, AServerThatHoldsItsAnswerGivesNullAfterTwoSeconds) {
  engine::testing::LoopbackServer server;
  std::atomic<int> asked{0};
  server.Http().Get("/assets/held.bytes", [&](const httplib::Request&, httplib::Response& response) {
    asked.fetch_add(1);
    server.gate.Wait();
    response.set_content("too late", "application/octet-stream");
  });
  HostFolders::SetPackagedFolder(server.Url("/assets"));
  Outcome outcome;
  const auto took = ReadToTheEnd("held.bytes", &outcome);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_GE(took, 2000ms);
  EXPECT_LT(took, 3500ms);
  ExpectContent(outcome, nullptr);
  EXPECT_TRUE(engine::testing::WebWorkerIdle());  // the request was aborted, not left running
}

TEST_F(PackagedFileReaderThreads, AFileUrlFolderIsReadThroughTheWebRoute) {
  WriteFile(folder.File("key_file.bytes"), "local bytes");
  HostFolders::SetPackagedFolder("file://" + folder.Path().string());
  ASSERT_TRUE(PackagedFileReader("key_file.bytes").IsWebRead());
  Outcome present;
  ReadToTheEnd("key_file.bytes", &present);
  ExpectContent(present, "local bytes");
  Outcome missing;
  ReadToTheEnd("missing.bytes", &missing);
  ExpectContent(missing, nullptr);
}

}  // namespace
}  // namespace vemlo
