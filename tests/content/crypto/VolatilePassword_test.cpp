// The password task: the packaged key file is read, wrapped into a password and handed on, each on
// a pool thread of its own pass, through a real group and pump.

#include "content/crypto/VolatilePassword.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "content/buildinfo/OnDemandResource.h"
#include "content/buildinfo/PackagedFileReader.h"
#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "content/PackagedFolderTestSupport.h"
#include "engine/web/LoopbackServer.h"

namespace vemlo {
namespace {

using namespace std::chrono_literals;
using engine::HostFolders;

const std::string kKeyName(OnDemandResource::OnDemandResourcePasswordPath());

// What the password task handed over, and in which pass.
struct Seen {
  VolatilePassword::Ptr password;
  bool completed = false;
  std::exception_ptr error;
  int completed_at = 0;
  int done_at = 0;
};

std::shared_ptr<PriorityTask<VolatilePassword::Ptr>> Observed(std::string_view path, Seen* seen, const int* pass) {
  auto task = VolatilePassword::Create(path);
  // `pass` counts the passes before the one under way.
  task->then([seen, pass](VolatilePassword::Ptr password) {
    seen->password = std::move(password);
    seen->completed = true;
    seen->completed_at = *pass + 1;
  });
  task->failed([seen](Exception error) { seen->error = std::move(error); });
  task->finished([seen, pass] { seen->done_at = *pass + 1; });
  return task;
}

using testing::WriteFile;

class PasswordTaskTest : public testing::HeldPackagedFolderTest {
 protected:
  // One pass; then how many pooled jobs it left waiting, which are let run before the next pass.
  std::size_t PassAndRelease() {
    Pass();
    const std::size_t waiting = held->HeldCount();
    held->ReleaseAll();
    return waiting;
  }
};

TEST_F(PasswordTaskTest, TheKeyFileIsReadThenWrappedThenHandedOnInPassesOfTheirOwn) {
  WriteFile(folder.File(kKeyName + "_key.bytes"), "first key");
  Seen seen;
  const auto task = group->AddTask(Observed(kKeyName, &seen, &passes), 5);
  // The chain's root is the packaged read of the key file.
  const auto reader = std::dynamic_pointer_cast<PackagedFileReader>(task->Root());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Path(), folder.File("OnDemandResourceKey_key.bytes"));

  EXPECT_EQ(PassAndRelease(), 0u);  // pass 1: the reader is started
  Pass();                           // pass 2: the reader's first step hands the read to the pool
  ASSERT_EQ(held->HeldCount(), 1u);
  // The file is read by that job, not before: what it finds when it runs is what counts.
  WriteFile(folder.File(kKeyName + "_key.bytes"), "second key");
  held->ReleaseAll();
  EXPECT_EQ(PassAndRelease(), 1u);  // pass 3: the bytes are in; the pooled stage wraps them
  EXPECT_FALSE(seen.completed);
  EXPECT_EQ(PassAndRelease(), 1u);  // pass 4: the password is made; the converted task reads it
  EXPECT_FALSE(seen.completed);
  EXPECT_EQ(PassAndRelease(), 0u);  // pass 5: the converted task completes, and the chain ends

  EXPECT_EQ(seen.completed_at, 5);
  EXPECT_EQ(seen.done_at, 5);
  EXPECT_TRUE(task->IsSucess());
  ASSERT_NE(seen.password, nullptr);
  EXPECT_TRUE(seen.password->HasKeyFile());
  EXPECT_EQ(seen.password->ToString(), VolatilePassword(engine::ToBytes("second key")).ToString());
  EXPECT_FALSE(seen.error);
  EXPECT_TRUE(reader->IsDone());  // the root's end marks the end of the whole chain
}

TEST_F(PasswordTaskTest, AMissingKeyFileGivesAPasswordWithoutText) {
  Seen seen;
  const auto task = group->AddTask(Observed(kKeyName, &seen, &passes), 5);
  ASSERT_TRUE(PassReleasingUntil([&] { return task->IsDone(); }));
  EXPECT_TRUE(task->IsSucess());
  EXPECT_FALSE(task->IsFailed());
  EXPECT_FALSE(seen.error);
  ASSERT_NE(seen.password, nullptr);
  EXPECT_FALSE(seen.password->HasKeyFile());
  EXPECT_THROW((void)seen.password->ToString(), engine::ArgumentNullError);
}

TEST_F(PasswordTaskTest, AKeyFileThatCannotBeReadFailsTheTask) {
  // A folder in the key file's place, and a key file behind a loop of links: neither is missing,
  // so neither may give a password without text.
  const auto key = folder.Path() / (kKeyName + "_key.bytes");
  const std::function<void()> damages[] = {
      [&] { std::filesystem::create_directory(key); },
      [&] { std::filesystem::create_symlink(key, key); },
  };
  for (const auto& damage : damages) {
    std::filesystem::remove_all(key);
    damage();
    Seen seen;
    const auto task = group->AddTask(Observed(kKeyName, &seen, &passes), 5);
    ASSERT_TRUE(PassReleasingUntil([&] { return task->IsDone(); }));
    EXPECT_TRUE(task->IsFailed());
    EXPECT_FALSE(seen.completed);
    ASSERT_TRUE(seen.error);
    EXPECT_THROW(std::rethrow_exception(testing::InnerOf(seen.error)), engine::IoError);
  }
}

TEST_F(PasswordTaskTest, TheKeyFileNameComesFromThePath) {
  for (const char* path : {"../outside", "/etc/key"}) EXPECT_THROW((void)VolatilePassword::Create(path), engine::ArgumentError) << path;
  WriteFile(folder.File("Other_key.bytes"), "other");
  Seen seen;
  group->AddTask(Observed("Other", &seen, &passes), 5);
  ASSERT_TRUE(PassReleasingUntil([&] { return seen.done_at != 0; }));
  ASSERT_NE(seen.password, nullptr);
  EXPECT_EQ(seen.password->ToString(), VolatilePassword(engine::ToBytes("other")).ToString());
}

// On the shared pool, with the key file on disk and behind a loopback server.
class PasswordTaskThreads : public testing::PooledPackagedFolderTest {
 protected:
  Seen Load() {
    Seen seen;
    const auto task = group->AddTask(Observed(kKeyName, &seen, &passes), 5);
    EXPECT_TRUE(FramesUntil([&] { return task->IsDone(); }));
    EXPECT_TRUE(task->IsSucess());
    return seen;
  }
};

TEST_F(PasswordTaskThreads, LoadsFromAFolderAndFromAUrl) {
  const std::string expected = VolatilePassword(engine::ToBytes("served key")).ToString();
  WriteFile(folder.File(kKeyName + "_key.bytes"), "served key");
  const Seen from_folder = Load();
  ASSERT_NE(from_folder.password, nullptr);
  EXPECT_EQ(from_folder.password->ToString(), expected);

  engine::testing::LoopbackServer server;
  server.Http().Get("/assets/" + kKeyName + "_key.bytes", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("served key", "application/octet-stream");
  });
  HostFolders::SetPackagedFolder(server.Url("/assets"));
  const Seen from_url = Load();
  ASSERT_NE(from_url.password, nullptr);
  EXPECT_EQ(from_url.password->ToString(), expected);
}

}  // namespace
}  // namespace vemlo
