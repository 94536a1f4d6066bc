// The tree builder: the files it writes read back with the system's own decoding, rebuilds that
// change only what changed, and bad input refused with the tree left as it was.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "content/crypto/RSAPublicReader.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "engine/ByteTestSupport.h"
#include "tools/masterdata-tree/MasterDataTree.h"

namespace vemlo::tools {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as it lies on disk, which the encrypted files need. A path that
// cannot be opened gives an empty string and no error here, so a missing file first shows in the
// parse or comparison that uses the result.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a temporary folder of its own, with the rows, the served tree and the keys side
// by side, so the key file lies outside the served folder. Only the rows folder is made here: the
// first Build has to create the key and the tree itself.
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
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next Build. A second call for the same namespace replaces its rows, and binary mode lets
  // "\r\n" and broken UTF-8 through unchanged.
  void Rows(const std::string& ns, const std::string& text) { std::ofstream(fs::path(options.source) / (ns + ".txt"), std::ios::binary) << text; }
  // Turns a build into text a test can compare: the refusal's message, or "built" when nothing was
  // thrown. Only MasterDataTreeError is caught; another exception passes through and fails the
  // test, or ends the program when it leaves a thread.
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
    // Iterating a folder that does not exist would throw, so a tree not yet built counts as empty.
    if (!fs::exists(options.out)) return files;
    for (const auto& item : fs::recursive_directory_iterator(options.out))
      if (item.is_regular_file()) files[fs::relative(item.path(), options.out).string()] = Read(item.path());
    return files;
  }

  engine::testing::TemporaryFolder folder;
  MasterDataTreeOptions options;
};

// Follows a client's path: the public key turns CP into the catalog key, the catalog key opens the
// catalog, and K1 to K3 from the catalog open the data file.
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
  // The catalog is decrypted under the fixed name "catalog", while a data file further down takes
  // its full file name. The name has to match the one used for writing.
  const auto json = engine::ToText(MasterDataSystem::UnCompress(MasterDataSystem::Decrypt(catalogFile, "catalog", key), 1 << 20));
  const auto catalog = MasterDataManifestFile::Parse(json);
  EXPECT_EQ(Read(tree.catalog_file), nlohmann::ordered_json::parse(json).dump(2)) << "the decoded catalog beside the key";
  // Two entries, as the empty E.txt is still a namespace of the catalog.
  ASSERT_EQ(catalog.Files.size(), 2u);

  bool found = false;
  const auto a = catalog.GetEntry("A", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(a.PX, "");
  const auto name = a.BuildMasterDataFileName();
  const auto plain = MasterDataSystem::Decrypt(engine::ToBytes(Read(branch / name)), name,
                                               MasterDataUtil::PasswordMakeLogic(catalog.K1, catalog.K2, catalog.K3));
  // C covers the decrypted but still compressed bytes, so it is checked before UnCompress.
  EXPECT_EQ(SecurityHashCrc32::Update(0xFFFFFFFFu, plain), a.C);
  EXPECT_EQ(engine::ToText(MasterDataSystem::UnCompress(plain, 1024)), "A.x,1,2\ny,3") << "no final line feed";
  EXPECT_EQ(Read(fs::path(options.out) / "repo/Manifest.bin"), R"({"Branches":["main"]})");
  EXPECT_FALSE(fs::exists(fs::path(options.out) / "public.pem"));
}

// Two runs of the builder over one tree at once: each writes beside under names of its own, so
// both get through, neither finds its file gone or taken, and the tree they leave reads back.
class MasterDataTreeThreads : public MasterDataTreeTest {};

TEST_F(MasterDataTreeThreads, TwoBuildsAtOnceBothGetThroughAndLeaveAWholeTree) {
  Rows("A", "A.x,0\n");
  ASSERT_EQ(Fails(), "built");  // the key, made once before the runs race
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rows("A", "A.x," + std::to_string(round) + "\n");
    // A new namespace each round makes the catalog grow: round 3 builds A, B1, B2 and B3.
    Rows("B" + std::to_string(round), "B.y,1\n");
    std::string results[2];
    {
      // Both threads only read the options, and each writes its own element of results. The
      // jthreads join at the end of this block, so the results and the tree are read only after
      // both builds are over.
      std::jthread first([&] { results[0] = Fails(); });
      std::jthread second([&] { results[1] = Fails(); });
    }
    EXPECT_EQ(results[0], "built");
    EXPECT_EQ(results[1], "built");
    const fs::path branch = fs::path(options.out) / "repo/main";
    const auto hash = ParseHashFile(Read(branch / "hash.json"));
    EXPECT_TRUE(fs::is_regular_file(branch / ("catalog-" + hash.H + ".enc"))) << "the hash file names a catalog that is there";
    for (const auto& [name, bytes] : Served()) EXPECT_EQ(name.find(".partial-"), std::string::npos) << name << " left behind";
  }
}

TEST_F(MasterDataTreeTest, ARebuildWithOneNamespaceChangedChangesOnlyItsHash) {
  Rows("A", "A.x,1");
  Rows("B", "B.y,1");
  const auto first = MasterDataTree::Build(options);
  const auto firstFiles = Served();
  EXPECT_EQ(MasterDataTree::Build(options).catalog_hash, first.catalog_hash) << "the same rows make the same files";
  // Compares names and bytes, so encryption too must give the same output for the same rows and
  // key.
  EXPECT_EQ(Served(), firstFiles);
  Rows("B", "B.y,2");
  const auto second = MasterDataTree::Build(options);
  EXPECT_NE(second.catalog_hash, first.catalog_hash);
  // The indexes rely on the catalog listing A before B.
  EXPECT_EQ(second.catalog.Files[0], first.catalog.Files[0]);
  EXPECT_NE(second.catalog.Files[1].H, first.catalog.Files[1].H);
  EXPECT_EQ(second.catalog.K1, first.catalog.K1) << "the key texts stay with the key";
}

TEST_F(MasterDataTreeTest, ARebuildKeepsTheGenerationBeforeIt) {
  // A client that read the previous hash file still finds that generation's catalog and data
  // files; the one before that goes.
  const auto file = [](const MasterDataTreeResult& tree, const std::string& ns) {
    // The file name changes with the namespace's content, so B has a different file in each
    // generation while the unchanged A keeps one. The last return spells out std::string because a
    // lambda's returns must all deduce the same type.
    for (const auto& entry : tree.catalog.Files)
      if (entry.NS == ns) return "repo/main/" + entry.BuildMasterDataFileName();
    return std::string("none");
  };
  const auto catalog = [](const MasterDataTreeResult& tree) { return "repo/main/catalog-" + tree.catalog_hash + ".enc"; };
  Rows("A", "A.x,1");
  Rows("B", "B.y,1");
  const auto first = MasterDataTree::Build(options);
  Rows("B", "B.y,2");
  const auto second = MasterDataTree::Build(options);
  auto served = Served();
  for (const auto& name : {file(first, "B"), catalog(first), file(second, "B"), catalog(second), file(second, "A")})
    EXPECT_EQ(served.count(name), 1u) << name;
  EXPECT_EQ(ParseHashFile(served.at("repo/main/hash.json")).H, second.catalog_hash);
  Rows("B", "B.y,3");
  const auto third = MasterDataTree::Build(options);
  served = Served();
  EXPECT_EQ(served.count(file(first, "B")), 0u);
  EXPECT_EQ(served.count(catalog(first)), 0u);
  for (const auto& name : {file(second, "B"), catalog(second), file(third, "B"), catalog(third)}) EXPECT_EQ(served.count(name), 1u) << name;
  EXPECT_EQ(served.size(), 7u) << "hash.json, Manifest.bin, A, two catalogs and two B files: nothing half-written";
}

TEST_F(MasterDataTreeTest, TheKeyAndTheDecodedCatalogAreOwnerOnly) {
  Rows("A", "A.x,1");
  const auto tree = MasterDataTree::Build(options);
  for (const auto& path : {options.key_file, tree.catalog_file}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits from st_mode, leaving the permissions: 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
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
  for (const Case c : {Case{"B", "B.x,1\n,2", "B.txt\" line 2: a row needs a key"}, Case{"B", "B.x,1\n\nB.y,2", "line 2"},
                       Case{"B", "B.x,1\n\n", "line 2"}, Case{"B", ",v", "line 1"},
                       Case{"B", "\xEF\xBB\xBF" "B.x,1", "B.txt\" line 1: starts with a byte-order mark"},
                       Case{"B", "B.x,1\r\nB.y,2\r\n", "B.txt\" line 1: holds a carriage return"},
                       Case{"B", "B.x,1\nB.y,\xC3(", "B.txt\" line 2: is not UTF-8"}, Case{"B", "B.x,\xED\xA0\x80", "line 1: is not UTF-8"},
                       Case{"a b", "a b.x,1", "the namespace of"}, Case{"caf\xC3\xA9", "x,1", "is not a plain file name"},
                       Case{"50%", "x,1", "is not a plain file name"}}) {
    Rows(c.ns, c.text);
    EXPECT_NE(Fails().find(c.message), std::string::npos) << c.text;
    EXPECT_EQ(Served(), before) << c.text;
    // Takes the bad file away so that the next case can fail only for its own reason.
    fs::remove(fs::path(options.source) / (std::string(c.ns) + ".txt"));
  }
  auto bad = options;
  bad.branch = "../up";
  options = bad;
  EXPECT_NE(Fails().find("not a plain file name"), std::string::npos);
  options.branch = "main";
  options.secrets = options.out + "/keys";
  EXPECT_NE(Fails().find("outside the served folder"), std::string::npos);
  // Cleared so that the next refusal comes from the key file and not from the secrets folder.
  options.secrets.clear();
  std::ofstream(options.key_file) << "not a key";
  EXPECT_NE(Fails().find("not a PEM RSA private key"), std::string::npos);
  EXPECT_EQ(Served(), before);
}

}  // namespace
}  // namespace vemlo::tools
