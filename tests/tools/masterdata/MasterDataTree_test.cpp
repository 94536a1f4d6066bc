// The tree builder: the files it writes read back with the system's own decoding, rebuilds that
// change only what changed, and bad input refused with the tree left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "content/crypto/RSAPublicReader.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/ByteTestSupport.h"
#include "tools/masterdata-tree/MasterDataTree.h"

namespace vemlo::tools {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MasterDataTreeTest : public ::testing::Test {
 protected:
  MasterDataTreeTest() {
    options.source = folder.File("rows");
    options.out = folder.File("www");
    options.repo = "repo";
    options.branch = "main";
    options.key_file = folder.File("keys/key.pem");
    fs::create_directories(options.source);
  }
  void Rows(const std::string& ns, const std::string& text) { std::ofstream(fs::path(options.source) / (ns + ".txt"), std::ios::binary) << text; }
  [[nodiscard]] std::string Fails() {
    try {
      (void)MasterDataTree::Build(options);
    } catch (const MasterDataTreeError& e) {
      return e.what();
    }
    return "built";
  }
  // Every file of the served folder with its bytes.
  [[nodiscard]] std::map<std::string, std::string> Served() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(options.out)) return files;
    for (const auto& item : fs::recursive_directory_iterator(options.out))
      if (item.is_regular_file()) files[fs::relative(item.path(), options.out).string()] = Read(item.path());
    return files;
  }

  engine::testing::TemporaryFolder folder;
  MasterDataTreeOptions options;
};

TEST_F(MasterDataTreeTest, TheFilesReadBackWithTheSystemsDecoding) {
  Rows("A", "A.x,1,2\ny,3\n");
  Rows("E", "");
  const auto tree = MasterDataTree::Build(options);
  const fs::path branch = fs::path(options.out) / "repo/main";
  ASSERT_EQ(tree.branch_folder, branch.string());

  // hash.json: CP undone with the public key written for the host gives the catalog key.
  const auto hash = ParseHashFile(Read(branch / "hash.json"));
  EXPECT_EQ(hash.H, tree.catalog_hash);
  const auto publicKey = RSAPublicReader::Parse(Read(tree.public_key_file));
  const auto key = MasterDataUtil::CatalogKey(MasterDataUtil::RSAPublicKeyDecryption(publicKey, hash.CP));
  const auto catalogFile = engine::ToBytes(Read(branch / ("catalog-" + hash.H + ".enc")));
  const auto json = engine::ToText(MasterDataSystem::UnCompress(MasterDataSystem::Decrypt(catalogFile, "catalog", key), 1 << 20));
  const auto catalog = MasterDataManifestFile::Parse(json);
  EXPECT_EQ(Read(tree.catalog_file), nlohmann::ordered_json::parse(json).dump(2)) << "the decoded catalog beside the key";
  ASSERT_EQ(catalog.Files.size(), 2u);

  bool found = false;
  const auto a = catalog.GetEntry("A", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(a.PX, "");
  const auto name = a.BuildMasterDataFileName();
  const auto plain = MasterDataSystem::Decrypt(engine::ToBytes(Read(branch / name)), name,
                                               MasterDataUtil::PasswordMakeLogic(catalog.K1, catalog.K2, catalog.K3));
  EXPECT_EQ(SecurityHashCrc32::Update(0xFFFFFFFFu, plain), a.C);
  EXPECT_EQ(engine::ToText(MasterDataSystem::UnCompress(plain, 1024)), "A.x,1,2\ny,3") << "no final line feed";
  EXPECT_EQ(Read(fs::path(options.out) / "repo/Manifest.bin"), R"({"Branches":["main"]})");
  EXPECT_FALSE(fs::exists(fs::path(options.out) / "public.pem"));
}

TEST_F(MasterDataTreeTest, ARebuildWithOneNamespaceChangedChangesOnlyItsHash) {
  Rows("A", "A.x,1");
  Rows("B", "B.y,1");
  const auto first = MasterDataTree::Build(options);
  const auto firstFiles = Served();
  EXPECT_EQ(MasterDataTree::Build(options).catalog_hash, first.catalog_hash) << "the same rows make the same files";
  EXPECT_EQ(Served(), firstFiles);
  Rows("B", "B.y,2");
  const auto second = MasterDataTree::Build(options);
  EXPECT_NE(second.catalog_hash, first.catalog_hash);
  EXPECT_EQ(second.catalog.Files[0], first.catalog.Files[0]);
  EXPECT_NE(second.catalog.Files[1].H, first.catalog.Files[1].H);
  EXPECT_EQ(second.catalog.K1, first.catalog.K1) << "the key texts stay with the key";
  EXPECT_EQ(Served().count("repo/main/" + first.catalog.Files[1].BuildMasterDataFileName()), 0u) << "the old branch is replaced whole";
}

TEST_F(MasterDataTreeTest, BadInputIsRefusedAndTheTreeStaysAsItWas) {
  Rows("A", "A.x,1");
  (void)MasterDataTree::Build(options);
  const auto before = Served();
  struct Case {
    const char* ns;
    const char* text;
    const char* message;
  };
  for (const Case c : {Case{"B", "B.x,1\n,2", "B.txt line 2: a row needs a key"}, Case{"B", "B.x,1\n\nB.y,2", "line 2"},
                       Case{"B", "B.x,1\n\n", "line 2"}, Case{"B", ",v", "line 1"}}) {
    Rows(c.ns, c.text);
    EXPECT_NE(Fails().find(c.message), std::string::npos) << c.text;
    EXPECT_EQ(Served(), before) << c.text;
    fs::remove(fs::path(options.source) / (std::string(c.ns) + ".txt"));
  }
  auto bad = options;
  bad.branch = "../up";
  options = bad;
  EXPECT_NE(Fails().find("not a plain file name"), std::string::npos);
  options.branch = "main";
  options.secrets = options.out + "/keys";
  EXPECT_NE(Fails().find("outside the served folder"), std::string::npos);
  options.secrets.clear();
  std::ofstream(options.key_file) << "not a key";
  EXPECT_NE(Fails().find("not a PEM RSA private key"), std::string::npos);
  EXPECT_EQ(Served(), before);
}

}  // namespace
}  // namespace vemlo::tools
