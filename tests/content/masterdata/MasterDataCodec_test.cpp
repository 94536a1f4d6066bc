// The pure steps against answers made outside this code: the RSA step and the catalog key, the
// data key, the decryption and inflate of a catalog and a data file, and the records.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataRecords.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "engine/ByteTestSupport.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/NestedJson.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/CryptoError.h"
#include "content/masterdata/MasterDataTestFiles.h"

namespace vemlo {
namespace {

using engine::testing::FromHex;
using engine::testing::Hex;

// A 1024-bit key made with `openssl genrsa 1024`; each CP below is pow(m, d, n) in python3 with
// the key's private exponent, checked with pow(CP, 65537, n) == m.
const char* const kModulus =
    "a310eb99f31f346e3349e1872f416bd18f4b5cae5a2cb58427c14e87eb429d6027e1ccf3f3bb4dad56756bb8e8f13830cb38d159a47949a5efa0622aa1c6cc3"
    "167624d523cb0b783bb6db6718af269db9a1b4aada00769a18941c9272160c2091bbf43bdc4348afc05d7462f432fb79411ead9097fa48d8a3f5c7f8abbf12b1b";
// m = 2^247 - 1
const char* const kCpOf247Ones =
    "604216035958223844715842953373139398197271990084703549998838140956225371885874515886287835859309322940446888582592251845"
    "073433154346665796446622039221901503259996213676308099358129306881336579739805839643690577803540625652050761428568092348"
    "24538943424592165887578187404918700609922689316761954848568345959147";
// m = 2^248 - 1
const char* const kCpOf248Ones =
    "928892474701673998360644741552236748047443956303449904974443589943487806816615865338827478641427171028466050530609627758"
    "008822422031486597012177269635534107521122971444196385352339136217961861795669817783724008654515833681524259985178002310"
    "48100326723311140606596882696105127105769359859375834054136199360971";
// m = 2^247
const char* const kCpOf2To247 =
    "539374296749260993487676294638681646431371521986741871217180331388232555019619873590792487327513087083656749405270994052"
    "295181893074171842087865257957528911047733521169966144524728225921597481010438056335886071955040718615101536126080858632"
    "90499520831036695415768943902762681435920091546517462707374945317188";

engine::RsaPublicParameters TestKey() { return {FromHex(kModulus), FromHex("010001")}; }

TEST(MasterDataRsaStep, TheFormIsLittleEndianWithASignByteWhereTheTopBitIsSet) {
  // 2^247 - 1: 31 bytes of which the last is 7f; too short for a catalog key.
  const auto short_form = MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(kCpOf247Ones));
  EXPECT_EQ(short_form.size(), 31u);
  EXPECT_EQ(short_form.back(), 0x7f);
  EXPECT_THROW((void)MasterDataUtil::CatalogKey(short_form), MasterDataError);
  // 2^248 - 1: 31 bytes of ff and the extra 00: the key is 00 then 31 bytes of ff.
  const auto full = MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(kCpOf248Ones));
  ASSERT_EQ(full.size(), 32u);
  EXPECT_EQ(Hex(MasterDataUtil::CatalogKey(full)), "00" + std::string(62, 'f'));
  // 2^247: 248 bits, the top bit set, so 32 bytes and a key of 00 80 00 ... 00.
  const auto edge = MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(kCpOf2To247));
  EXPECT_EQ(Hex(MasterDataUtil::CatalogKey(edge)), "0080" + std::string(60, '0'));
}

TEST(MasterDataRsaStep, OnlyAPlainDecimalIsACipherText) {
  for (const char* refused : {"+5", "5 ", " 5", "5x", "-5", "", "0x10"})
    EXPECT_THROW((void)MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(refused)), engine::FormatError) << refused;
  try {
    (void)MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::nullopt);
    FAIL() << "an absent CP must be refused";
  } catch (const engine::ArgumentNullError& e) {
    EXPECT_NE(std::string(e.what()).find("cipherData"), std::string::npos);
  }
  EXPECT_EQ(Hex(MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string("0"))), "00");
  EXPECT_EQ(Hex(MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string("1"))), "01");
}

TEST(MasterDataRsaStep, ANumberLongerThanTheModulusCanMakeIsRefusedBeforeItIsConverted) {
  // The modulus has 309 decimal digits: a number of 309 is converted, one of 310 is not, and
  // leading zeros count for nothing.
  const auto digits = engine::BigEndianToDecimal(FromHex(kModulus)).size();
  ASSERT_EQ(digits, 309u);
  EXPECT_NO_THROW((void)MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(digits, '9')));
  EXPECT_THROW((void)MasterDataUtil::RSAPublicKeyDecryption(TestKey(), "1" + std::string(digits, '0')), engine::FormatError);
  EXPECT_EQ(Hex(MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(1000, '0') + "1")), "01");
  EXPECT_EQ(Hex(MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(1000, '0'))), "00");
  // Two million digits: refused at once, where converting them would take seconds.
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)MasterDataUtil::RSAPublicKeyDecryption(TestKey(), std::string(2000000, '7'));
    FAIL() << "a key number of two million digits must be refused";
  } catch (const engine::FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("2000000 digits, more than the key's modulus has"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(MasterDataKeys, TheDataKeyOfK1K2K3) {
  // python3: h=lambda k,m: hmac.new(k,m,hashlib.sha256).digest(); h(h(b'k3',b'k1'), h(b'k2',b'k1')).hex()
  EXPECT_EQ(Hex(MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3")), "18b92d393b5e4033745327e3a790bed37979694450d66a1e8214bdeedb2bfbcf");
  // hmac.new(b'key', b'message', hashlib.sha256).hexdigest()
  EXPECT_EQ(Hex(MasterDataUtil::makeHMAC(engine::AsBytes("message"), engine::AsBytes("key"))),
            "6e9ef29b75fffc5b7abae527d58fdadb2fe42e7219011976917343065f58ed4a");
}

// Made with python3 (zlib.compressobj(9, zlib.DEFLATED, -15) for the body) and
// `openssl enc -aes-256-cbc -K 0102...20 -iv $(md5 of "catalog")` over 16 zero bytes + body.
const char* const kCatalogFile =
    "3945357357c61a54409ce184392a66c0bc0a3c360ac00ed82fdff17d85453183f535b94940918865046ede289b64706678351bb252bebe0b92dec51253ada502"
    "6eaad304e9a81bce5e107b7812cf1887";

TEST(MasterDataFiles, ACatalogMadeByOpensslDecryptsAndParses) {
  engine::Bytes key;
  for (int i = 1; i <= 32; ++i) key.push_back(static_cast<std::uint8_t>(i));
  const auto plain = MasterDataSystem::Decrypt(FromHex(kCatalogFile), "catalog", key);
  const auto json = engine::ToText(MasterDataSystem::UnCompress(plain, 1 << 20));
  EXPECT_EQ(json, R"({"K1":"k1","K2":"k2","K3":"k3","Files":[{"H":"h1","NS":"A","PX":"","C":123}]})");
  const auto catalog = MasterDataManifestFile::Parse(json);
  EXPECT_EQ(catalog.K1, "k1");
  bool found = false;
  const auto entry = catalog.GetEntry("A", found);
  EXPECT_TRUE(found);
  EXPECT_EQ(entry.C, 123u);
  EXPECT_EQ(entry.BuildMasterDataFileName(), "A-h1.enc");
  EXPECT_EQ(entry.StoreHashKey(), "_HASH__A");
  (void)catalog.GetEntry("a", found);
  EXPECT_FALSE(found) << "namespaces compare byte for byte";
  key[0] ^= 1;
  EXPECT_THROW((void)MasterDataSystem::Decrypt(FromHex(kCatalogFile), "catalog", key), engine::CryptoError) << "a wrong key";
}

TEST(MasterDataFiles, ADataFileMadeByOpensslHasTheCrcOfItsBody) {
  // The same tools, with the data key of k1, k2, k3, the iv "A-h1.enc", 16 bytes of 55 and the
  // body of "A.x,1,2\ny,3"; the CRC-32/MPEG-2 from a bitwise python loop over the body.
  const auto key = MasterDataUtil::PasswordMakeLogic("k1", "k2", "k3");
  const auto plain = MasterDataSystem::Decrypt(FromHex("05e9db585dbce114ce85aa1e5e40ab9c0ba8ec7376b415d82c229161c408d388"), "A-h1.enc", key);
  EXPECT_EQ(SecurityHashCrc32::Update(0xFFFFFFFFu, plain), 3806896849u);
  EXPECT_EQ(engine::ToText(MasterDataSystem::UnCompress(plain, 1024)), "A.x,1,2\ny,3");
}

TEST(MasterDataFiles, InflateRunsToTheStreamsEndAndNoFurther) {
  // Longer than one 262,144-byte piece: the rows after the first piece are not lost.
  std::string text;
  for (int i = 0; text.size() < 3 * 262144 + 17; ++i) text += "N.k" + std::to_string(i) + ",v\n";
  const auto body = engine::RawDeflate(engine::AsBytes(text));
  EXPECT_EQ(engine::ToText(MasterDataSystem::UnCompress(body, text.size())), text);
  EXPECT_THROW((void)MasterDataSystem::UnCompress(body, text.size() - 1), engine::CompressionError) << "past the cap";
  const engine::Bytes truncated(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 2));
  EXPECT_THROW((void)MasterDataSystem::UnCompress(truncated, text.size()), engine::CompressionError) << "a stream that ends early";
}

TEST(MasterDataRecords, HashFilesCatalogsAndManifests) {
  EXPECT_TRUE(ParseHashFile(R"({"CP":"12","H":"ab"})").IsValid());
  EXPECT_FALSE(ParseHashFile(R"({"CP":"12"})").IsValid());
  EXPECT_FALSE(ParseHashFile(R"({"CP":"","H":"ab"})").IsValid());
  EXPECT_THROW((void)ParseHashFile("[1]"), engine::FormatError);
  EXPECT_THROW((void)ParseHashFile(R"({"CP":12,"H":"ab"})"), engine::FormatError);
  try {
    (void)MasterDataManifestFile::Parse(R"({"K1":"a","K2":"b","K3":"c"})");
    FAIL();
  } catch (const MasterDataError& e) {
    EXPECT_STREQ(e.what(), "Catalog parse error");
  }
  EXPECT_THROW((void)MasterDataManifestFile::Parse(R"({"Files":[{"C":-1}]})"), engine::FormatError);
  EXPECT_THROW((void)MasterDataManifestFile::Parse(R"({"Files":[{"C":4294967296}]})"), engine::FormatError);
  EXPECT_TRUE(MasterDataManifestFile::Parse(R"({"Files":[]})").Files.empty());
  EXPECT_EQ(MasterDataDebugManifest::Parse(R"({"Branches":["main","dev"]})").Branches, (std::vector<std::string>{"main", "dev"}));
}

TEST(MasterDataRecords, ANumberOutOfRangeIsTheRoadsFormatErrorNotTheLibrarys) {
  // The hash file 7b 22 48 22 3a 31 65 39 39 39 7d, and the same number in the other records.
  const std::string hashFile = engine::ToText(FromHex("7b2248223a31653939397d"));
  ASSERT_EQ(hashFile, R"({"H":1e999})");
  const std::vector<std::function<void()>> reads = {
      [&] { (void)ParseHashFile(hashFile); },
      [] { (void)MasterDataManifestFile::Parse(R"({"Files":[{"C":1e999}]})"); },
      [] { (void)MasterDataManifestFile::Parse(R"({"K1":-1e400,"Files":[]})"); },
      [] { (void)MasterDataDebugManifest::Parse(R"({"Branches":[],"x":1e999})"); },
  };
  for (std::size_t i = 0; i < reads.size(); ++i) {
    try {
      reads[i]();
      ADD_FAILURE() << "read " << i << " was accepted";
    } catch (const engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "read " << i << " escaped as " << e.what();
    }
  }
}

// Each record is held to the content limits while it is parsed: a member nested to the bound is
// read with the rest, one level more is the road's FormatError naming the bound.
TEST(MasterDataRecords, NestingPastTheContentBoundIsTheRoadsFormatError) {
  const auto member = [](std::size_t levels) { return engine::testing::NestedArrays(levels); };
  const std::size_t edge = engine::ContentLimits::kMaxNestingDepth - 1;  // below the record's own object
  const struct {
    const char* what;
    std::function<void(const std::string&)> read;
    std::string head;
  } records[] = {
      {"The hash file", [](const std::string& text) { EXPECT_TRUE(ParseHashFile(text).IsValid()); }, R"({"CP":"12","H":"ab","x":)"},
      {"The catalog", [](const std::string& text) { EXPECT_EQ(MasterDataManifestFile::Parse(text).Files.size(), 1u); },
       R"({"Files":[{"NS":"a"}],"x":)"},
      {"The development manifest", [](const std::string& text) { EXPECT_EQ(MasterDataDebugManifest::Parse(text).Branches.size(), 1u); },
       R"({"Branches":["main"],"x":)"},
  };
  for (const auto& record : records) {
    SCOPED_TRACE(record.what);
    record.read(record.head + member(edge) + "}");
    const std::string deep = record.head + member(edge + 1) + "}";
    try {
      record.read(deep);
      ADD_FAILURE() << "read";
    } catch (const engine::FormatError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(record.what) + " nests deeper than 256 levels (at byte " +
                                           std::to_string(record.head.size() + edge) + ").");
    }
  }
}

TEST(MasterDataUtilSplit2, SplitsAtTheFirstDelimiterOnly) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  for (const Case c : {Case{"A.x,1,2", "A.x", "1,2"}, Case{"y,3", "y", "3"}, Case{"novalue", "novalue", ""}, Case{",v", "", "v"},
                       Case{"k,", "k", ""}, Case{"", "", ""}, Case{"k,a\r", "k", "a\r"}}) {
    const auto pair = MasterDataUtil::Split2(c.text, ',');
    EXPECT_EQ(pair.Key, c.key) << c.text;
    EXPECT_EQ(pair.Value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace vemlo

#include <fstream>

#include "content/masterdata/MasterDataServerSetting.h"
#include "engine/assets/DataAssets.h"

namespace vemlo {
namespace {

TEST(MasterDataServerSettingAsset, IsReadFromItsJsonFileWithTheFlagsTrueByDefault) {
  engine::testing::TemporaryFolder folder;
  std::ofstream(folder.File("masterdata.json")) << R"({"ServerUrl": "https://md.example", "RepositoryPath": "repo", "DefaultBranch": "main",
                                                     "IgnoreCertification": false})";
  engine::DataAssets assets;
  assets.SetContentRoot(folder.Path());
  const auto setting = assets.Load<MasterDataServerSetting>("masterdata");
  EXPECT_EQ(setting->ServerUrl, "https://md.example");
  EXPECT_EQ(setting->RepositoryPath, "repo");
  EXPECT_EQ(setting->DefaultBranch, "main");
  EXPECT_TRUE(setting->UseGoogleAuth);
  EXPECT_FALSE(setting->IgnoreCertification);
}

}  // namespace
}  // namespace vemlo
