// Every reader of content on the delivery side and in the content tools reads regular files only: a
// FIFO in a content file's place is refused at once, with the reader's own error, and never waited on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "content/buildinfo/PackagedFileReader.h"
#include "content/crypto/BinaryUtil.h"
#include "content/crypto/EncryptFileStream.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/crypto/VolatilePassword.h"
#include "content/ondemand/OnDemandResourceCatalogData.h"
#include "engine/ByteTestSupport.h"
#include "engine/FifoTestSupport.h"
#include "engine/RunProgram.h"
#include "engine/io/IoErrors.h"
#include "tools/masterdata-fetch/MasterDataFetch.h"
#include "tools/masterdata-tree/MasterDataTree.h"
#include "tools/ondemand-tree/OnDemandTreeBuilder.h"

namespace vemlo {
namespace {

namespace fs = std::filesystem;
using engine::testing::MakeFifo;
using engine::testing::WithinSeconds;
using ::testing::HasSubstr;

// Puts a FIFO where each reader expects its file and demands that reader's own failure within a
// time limit. Opening a FIFO for reading normally blocks until a writer appears, so a reader that
// opens first and checks later would hang. Each table row pairs the FIFO's path with a read, and
// the loop at the end runs the rows one by one. Library readers must throw, while the two programs
// must return 1 and name the cause in their error output.
TEST(ContentReaders, EachRefusesAFifoWithItsOwnErrorWithoutWaiting) {
  engine::testing::TemporaryFolder folder;
  const auto at = [&](const std::string& name) { return (folder.Path() / name).string(); };
  const auto password = std::make_shared<const VolatilePassword>(engine::ToBytes("key"));
  // The rows folder holds a real row file, so that the key file is what stops the master-data
  // tree's build.
  fs::create_directories(at("rows"));
  std::ofstream(at("rows/A.txt")) << "A.x,1\n";

  // The FIFOs are made while the table is being filled, but the reads only run in the loop below.
  // The lambdas capture the test's locals by reference, which holds because the table does not
  // outlive them.
  const struct {
    const char* name;
    fs::path fifo;
    std::function<void()> read;
  } cases[] = {
      {"a file's MD5", MakeFifo(at("md5.bin")), [&] { EXPECT_THROW((void)HashUtil::GetFileMD5(at("md5.bin")), engine::IoError); }},
      {"a file's CRC check", MakeFifo(at("crc.bin")),
       [&] { EXPECT_THROW((void)SecurityHashCrc32::CheckFile(at("crc.bin"), 0), engine::IoError); }},
      {"an enciphered raw file", MakeFifo(at("raw.bin")),
       [&] {
         EXPECT_THROW(EncryptFileStream(at("raw.bin"), engine::FileMode::Existing, engine::OpenFor::Reading, *password,
                                        engine::AsBytes("salt")),
                      engine::IoError);
       }},
      {"a downloaded catalog", MakeFifo(at("catalog.bin")),
       [&] { EXPECT_THROW((void)OnDemandResourceCatalogData::CreateFromFile(at("catalog.bin"), password, "hash"), engine::IoError); }},
      {"a packaged file (not missing: refused)", MakeFifo(at("build_info.bytes")),
       [&] { EXPECT_THROW((void)PackagedFileReader::ReadFile(at("build_info.bytes")), engine::IoError); }},
      {"the master-data tree's key file", MakeFifo(at("keys/key.pem")),
       [&] {
         // The message is matched from the file name onwards, which shows that the key file was
         // refused and not the rows or the output folder.
         tools::MasterDataTreeOptions options{at("rows"), at("served"), "repo", "main", at("keys/key.pem"), {}};
         EXPECT_THAT([&] { (void)tools::MasterDataTree::Build(options); },
                     ::testing::ThrowsMessage<tools::MasterDataTreeError>(HasSubstr("key.pem\": cannot be read")));
       }},
      {"the on-demand tree's layout", MakeFifo(at("layout/") + tools::OnDemandTreeBuilder::kLayoutFile),
       [&] {
         EXPECT_THAT([&] { (void)tools::OnDemandTreeBuilder::Build(at("layout"), at("tree")); },
                     ::testing::ThrowsMessage<tools::TreeBuildError>(HasSubstr("cannot be read")));
       }},
      {"the master-data client's public key", MakeFifo(at("public.pem")),
       [&] {
         // Only the key file is set, since the client has to stop there before it needs its other
         // options.
         tools::MasterDataFetchOptions options;
         options.public_key_file = at("public.pem");
         std::ostringstream out, err;
         EXPECT_EQ(tools::MasterDataFetch::Run(options, out, err), 1);
         EXPECT_THAT(err.str(), HasSubstr("public.pem\" cannot be read"));
       }},
      {"the storage server's account key", MakeFifo(at("account.p12")),
       [&] {
         // The server runs as a process of its own, so its refusal shows in the exit code and
         // error text. The time limit of 20 seconds keeps a hanging server from blocking the test.
         const auto run = engine::testing::RunProgram(STORAGE_SERVER_PROGRAM, {"--root", folder.Path().string(), "--account", at("account.p12")},
                                                      std::chrono::seconds(20));
         EXPECT_EQ(run.exitCode, 1);
         EXPECT_THAT(run.err, HasSubstr("is not a regular file"));
       }},
  };
  for (const auto& c : cases) {
    // The trace names the reader in a failure message, as the checks themselves sit inside the
    // lambdas.
    SCOPED_TRACE(c.name);
    WithinSeconds(c.fifo, c.read);
  }
}

}  // namespace
}  // namespace vemlo
