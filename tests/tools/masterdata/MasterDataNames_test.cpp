// One naming rule for the tree builder and the client: every namespace the builder accepts is
// fetched by the client, and a name it refuses is refused by the client too, with a warning that
// names the namespace and without a request.

#include <gtest/gtest.h>

#include "content/masterdata/MasterDataTestFiles.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/LogQuote.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

class MasterDataNamesThreads : public MasterDataServerTest {};

TEST_F(MasterDataNamesThreads, EveryNameTheBuilderAcceptsIsFetched) {
  // Each mark of the rule in a name of its own, the letters and digits, a leading and a doubled
  // dot, and the longest name.
  std::vector<std::string> names = {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", ".hidden", "a..b",
                                    std::string(MasterDataUtil::MAX_NAME_LENGTH, 'n')};
  for (const char mark : std::string("-._~!$&'()*+;=@")) names.push_back(std::string("n") + mark + "x");
  std::map<std::string, std::string> namespaces;
  for (const auto& ns : names) namespaces[ns] = ns + ".k,value of " + ns;
  BuildTree(namespaces);
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  for (const auto& ns : names) {
    SCOPED_TRACE(ns);
    const auto loader = MasterDataSystem::CreateLoader(ns, "k");
    ASSERT_TRUE(LoadAll(loader));
    EXPECT_TRUE(loader->OK());
    EXPECT_FALSE(loader->Error());
    EXPECT_EQ(loader->GetRaw(), "value of " + ns);
  }
  EXPECT_EQ(log->Count(engine::LogLevel::Warning) + log->Count(engine::LogLevel::Error), 0u);
}

TEST_F(MasterDataNamesThreads, ANameTheBuilderRefusesTheClientRefusesWithAWarning) {
  const std::vector<std::string> refused = {"a b", "a,b", "caf\xC3\xA9", "50%", "a\"b", "x#y", "tab\there", std::string(MasterDataUtil::MAX_NAME_LENGTH + 1, 'n')};
  for (const auto& ns : refused) {
    SCOPED_TRACE(ns);
    std::filesystem::remove_all(folder.File("rows-main"));
    std::filesystem::create_directories(folder.File("rows-main"));
    std::ofstream(folder.File("rows-main/" + ns + ".txt")) << "x,1";
    tools::MasterDataTreeOptions options;
    options.source = folder.File("rows-main");
    options.out = folder.File("www");
    options.repo = kRepo;
    options.branch = "main";
    options.key_file = folder.File("keys/key.pem");
    EXPECT_THROW((void)tools::MasterDataTree::Build(options), tools::MasterDataTreeError);
  }

  // The same names in a catalog made by hand.
  const auto key = MasterDataUtil::PasswordMakeLogic("a", "b", "c");
  std::string files;
  for (const auto& ns : refused) {
    nlohmann::ordered_json entry = MasterDataManifestEntry{"h1", ns, "", 1};
    files += (files.empty() ? "" : ",") + entry.dump();
  }
  const std::string json = R"({"K1":"a","K2":"b","K3":"c","Files":[)" + files + "]}";
  engine::Bytes catalogKey(32, 0x41);
  Serve("repo/main/hash.json", engine::AsBytes(R"({"CP":")" + engine::BigEndianToDecimal(TreeKey().PrivatePower(catalogKey)) + R"(","H":"h"})"));
  Serve("repo/main/catalog-h.enc", EncryptText(json, "catalog", catalogKey));
  StartSystem();
  system->LoadInit();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(system->IsCatalogReady());
  server->ClearJournal();
  log->Clear();
  int count = 0;
  for (const auto& ns : refused) {
    SCOPED_TRACE(ns);
    const auto loader = MasterDataSystem::CreateLoader(ns, "x");
    ASSERT_TRUE(LoadAll(loader));
    EXPECT_TRUE(loader->DownloadError());
    EXPECT_EQ(system->ErrorCount(), ++count) << "refused like a failed download, and counted";
    EXPECT_EQ(Logged("MasterData: the data file of namespace " + engine::QuoteForLog(ns) + " cannot be fetched"), 1u);
  }
  EXPECT_EQ(log->Count(engine::LogLevel::Warning), refused.size());
  EXPECT_TRUE(server->Journal().empty()) << "no request for a name a URL cannot carry as it is";
}

}  // namespace
}  // namespace vemlo::testing
