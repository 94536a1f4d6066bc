// Hostile bundles: every one is refused with an error (the open's or the asset's), none takes the
// process down or makes it allocate what the bytes do not hold. One row per way a bundle was seen
// to do harm: texture sides, nesting of each kind, changed bytes, many assets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/io/MemoryStream.h"
#include "tests/engine/ByteTestSupport.h"
#include "tests/engine/bundles/BundleTestSupport.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using testing::NestedJson;
using testing::OneAssetBundle;
using testing::Reseal;

// Builds hostile bundle bytes, opens them through the bundle service and asks for their assets,
// then checks the error text, the built asset or the log. Tests open a file with Open and fetch
// from it with Load, while BuildOne chains both for tables of single payloads. Requests finish
// only when the world is stepped, so the helpers step it once after each request. The writer is
// tested as well, since its own checks would keep some of these payloads from being made.
const std::string kGuidA = "a0000000000000000000000000000000";
const std::string kGuidB = "b0000000000000000000000000000000";

using Item = testing::BundleItem;

class BundleHostileTest : public testing::BundleTest {
 protected:
  // One step must be enough to finish the request. Neither a refusal nor an unfinished request
  // stops this helper, so callers check Bundle() and Error() themselves.
  std::shared_ptr<BundleOpenRequest> Open(Bytes bytes, bool from_stream = false) {
    auto request = from_stream ? bundles.OpenFromStreamAsync(std::make_shared<MemoryStream>(std::move(bytes), false))
                               : bundles.OpenFromMemoryAsync(std::move(bytes));
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    return request;
  }
  std::shared_ptr<BundleAssetRequest> Load(const std::shared_ptr<AssetBundle>& bundle, const std::string& key) {
    auto request = bundle->RequestAsset(key);
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    return request;
  }
  // The asset of a one-asset bundle, opened from memory; its request tells why it is missing.
  std::shared_ptr<BundleAssetRequest> BuildOne(BundleAssetKind kind, Bytes payload) {
    // OneAssetBundle writes the payload as raw bytes, then changes the kind byte and reseals the
    // hash. That gets payloads past the writer's checks and the memory open's hash check, up to
    // the reader under test.
    const auto open = Open(OneAssetBundle("one", "asset", kGuidA, kind, std::move(payload)));
    EXPECT_TRUE(open->Bundle()) << open->Error();
    // ASSERT macros need a function returning void, so a failed open yields null here and each
    // caller asserts on the result.
    if (!open->Bundle()) return nullptr;
    auto request = Load(open->Bundle(), "asset");
    // Table tests reopen a bundle with this same name and identifier for every row, so each one is
    // unloaded first. The request stays usable afterwards for its asset and error.
    open->Bundle()->Unload();
    return request;
  }
};

// The reported file: a 2147483648 x 2147483648 texture of 8 bytes, whose size check wrapped to 0.
TEST_F(BundleHostileTest, TheReportedWrappingTextureIsRefused) {
  const auto file = testing::FromHex(
      "56424e4401000000c5fedbe0e2885b2f501d291e5ea1b7270400000074657862000000000100000003000000746578313131313131313131"
      "313131313131313131313131313131313131313131313101600000000000000008000000000000000000008000000080");
  // The memory pass reaches the texture only because the hash stored in these bytes matches their
  // body. An edit to the bytes needs a new hash too.
  for (const bool from_stream : {false, true}) {
    SCOPED_TRACE(from_stream ? "stream" : "memory");
    const auto open = Open(file, from_stream);
    ASSERT_TRUE(open->Bundle()) << open->Error();
    const auto request = Load(open->Bundle(), "tex");
    EXPECT_EQ(request->Asset(), nullptr);
    // The bundle itself opens, and the refusal comes when the asset is requested. At 4 bytes a
    // pixel, 2^31 x 2^31 x 4 is 2^64, which is 0 in 64 bits, so the sides have to be bounded
    // before they are multiplied.
    EXPECT_THAT(request->Error(), HasSubstr("is 2147483648x2147483648, larger than the 16384 a side may be"));
    open->Bundle()->Unload();
  }
}

TEST_F(BundleHostileTest, TextureSidesAreBoundAndThePixelsMustFillThem) {
  struct Case {
    std::uint32_t width, height;
    std::size_t pixel_bytes;
    const char* error;  // null: built
  };
  // pixel_bytes leaves out the 8 bytes of the sides. The 16385 rows carry exactly 16385 x 4 =
  // 65540 bytes, so only the side bound can refuse them. 16384 x 16384 has allowed sides but needs
  // 2^30 bytes and holds none, and 2 x 2 needs 16 and gets 15. An empty 0 x 0 texture is valid.
  const std::vector<Case> cases = {
      {2, 1, 8, nullptr},
      {0, 0, 0, nullptr},
      {1, 16384, 65536, nullptr},
      {1, 16385, 65540, "larger than the 16384 a side may be"},
      {16385, 1, 65540, "larger than the 16384 a side may be"},
      {0x80000000u, 0x80000000u, 0, "larger than the 16384 a side may be"},
      {0xffffffffu, 1, 4, "larger than the 16384 a side may be"},
      {16384, 16384, 0, "does not hold width x height pixels"},
      {2, 2, 15, "does not hold width x height pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto request = BuildOne(BundleAssetKind::Texture, testing::TexturePayload(c.width, c.height, c.pixel_bytes));
    ASSERT_TRUE(request);
    if (!c.error) {
      const auto texture = request->AssetAs<BundleTexture>();
      ASSERT_TRUE(texture) << request->Error();
      EXPECT_EQ(texture->Pixels().size(), c.pixel_bytes);
    } else {
      EXPECT_EQ(request->Asset(), nullptr);
      EXPECT_THAT(request->Error(), HasSubstr(c.error));
    }
  }
  AssetBundleWriter writer("w");
  // With no pixels given, a product wrapped to 0 would match the empty buffer, so this call throws
  // only if the sides are judged without wrapping.
  EXPECT_THROW(writer.AddTexture("t", kGuidA, 0x80000000u, 0x80000000u, {}), ArgumentError) << "the writer's check cannot wrap";
  EXPECT_THROW(writer.AddTexture("t", kGuidA, 16385, 1, Bytes(65540)), ArgumentError);
  // The bound is inclusive: a side of exactly 16384 with its 65536 bytes is accepted.
  EXPECT_NO_THROW(writer.AddTexture("t", kGuidA, 16384, 1, Bytes(65536)));
}

TEST_F(BundleHostileTest, DeepDataAssetsAndTemplatesAreRefusedWhateverTheyNest) {
  struct Case {
    const char* name;
    BundleAssetKind kind;
    std::string json;
  };
  // Far past the limit of 256, so that a reader recursing once per level without a bound would be
  // likely to exhaust the stack. The template row nests an object and an array per child, about
  // 60,000 JSON levels.
  const std::size_t kDeep = 30'000;
  const std::vector<Case> cases = {
      {"data asset, arrays", BundleAssetKind::Data, R"({"$type": "Item", "m_Deep": )" + NestedJson(kDeep, "[", "]", "0") + "}"},
      {"data asset, objects", BundleAssetKind::Data,
       R"({"$type": "Item", "m_Deep": )" + NestedJson(kDeep, R"({"m": )", "}", R"({"$ref": ")" + kGuidB + R"("})") + "}"},
      {"entity template, children", BundleAssetKind::Entity,
       NestedJson(kDeep, R"({"m_Name": "n", "m_Children": [)", "]}", R"({"m_Name": "last"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = BuildOne(c.kind, ToBytes(c.json));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Asset(), nullptr);
    // The expected text stops before the byte position because that differs from row to row.
    EXPECT_THAT(request->Error(), HasSubstr("it nests deeper than 256 levels (at byte "));
    // The tooling readers of the same payloads.
    const auto read = [&] {
      if (c.kind == BundleAssetKind::Data) (void)bundles.ReadDataAsset("deep", c.json);
      else (void)bundles.ReadEntityTemplate("deep", c.json);
    };
    // Called directly, the readers throw, whereas the same refusal met while loading from a bundle
    // becomes the request's error text.
    EXPECT_THROW(read(), FormatError);
  }
  // The writer refuses to make such a bundle in the first place.
  AssetBundleWriter writer("w");
  // These indexes pick the first data row and the entity row of the table above, so reordering the
  // cases means changing them here. The writer reports ArgumentError, not the readers'
  // FormatError.
  EXPECT_THROW(writer.AddDataAsset("d", kGuidA, cases[0].json), ArgumentError);
  EXPECT_THROW(writer.AddEntityTemplate("e", kGuidB, cases[2].json), ArgumentError);
}

TEST_F(BundleHostileTest, NestingWithinTheBoundIsReadWholeReferencesAndChildrenIncluded) {
  // A reference at the bottom of 250 levels is still resolved, and 100 levels of children (two
  // JSON levels each) are built, each read in full.
  AssetBundleWriter writer("deep");
  writer.AddDataAsset("target", kGuidB, R"({"$type": "Item", "m_Value": 5})");
  // The outer object, 250 arrays and the innermost reference object make 252 levels, just inside
  // the 256 allowed.
  writer.AddDataAsset("holder", kGuidA,
                      R"({"$type": "Item", "m_Other": {"$ref": ")" + kGuidB + R"("}, "m_Deep": )" +
                          NestedJson(250, "[", "]", R"({"$ref": ")" + kGuidB + R"("})") + "}");
  const std::string kGuidE = "e0000000000000000000000000000000";
  writer.AddEntityTemplate("tree", kGuidE,
                           NestedJson(100, R"({"m_Name": "n", "m_Children": [)", "]}", R"({"m_Name": "last", "m_Active": false})"));
  const auto open = Open(writer.Write());
  ASSERT_TRUE(open->Bundle()) << open->Error();
  const auto holder = Load(open->Bundle(), "holder")->AssetAs<Item>();
  ASSERT_TRUE(holder && holder->m_Other);
  EXPECT_EQ(holder->m_Other->m_Value, 5);
  const auto tree = Load(open->Bundle(), "tree")->AssetAs<Entity>();
  ASSERT_TRUE(tree);
  // Lock() yields a temporary that is gone after each statement, so this raw pointer relies on the
  // tree, held by the open bundle and `tree`, to keep its entities alive. The 100 wrappers and the
  // last entity make 101 entities, hence 100 steps down.
  const Entity* last = tree.get();
  int depth = 0;
  while (last->ChildCount() > 0) {
    last = last->Child(0).Lock().get();
    ++depth;
  }
  EXPECT_EQ(depth, 100);
  EXPECT_EQ(last->Name(), "last");
  EXPECT_FALSE(last->SelfActive()) << "the deepest entity's own members are read too";
}

TEST_F(BundleHostileTest, AReferenceThatNothingResolvesIsNamedByItsPlace) {
  const std::string missing = "f0000000000000000000000000000000";
  const auto request = BuildOne(BundleAssetKind::Data,
                                ToBytes(R"({"$type": "Item", "m_List": [0, {"m_Other": {"$ref": ")" + missing + R"("}}]})"));
  // An unresolved reference does not fail the load: the asset is still built and the problem goes
  // to the log.
  ASSERT_TRUE(request && request->AssetAs<Item>()) << (request ? request->Error() : "");
  // Item never reads m_List, yet the reference inside it is reported, so the search covers the
  // whole payload and not just the fields read. The place starts with the asset's name, and the
  // index is 1 because the number 0 comes first in the list.
  EXPECT_THAT(LogText(), HasSubstr("The reference \"asset.m_List[1].m_Other\" names \"" + missing + "\", which no open bundle holds"));
}

// What a payload names is quoted short and escaped: a reference can neither flood the log nor
// forge a line of it.
TEST_F(BundleHostileTest, AReferenceIsQuotedShortAndEscapedInTheLog) {
  // The doubled backslashes leave JSON escapes in the payload, so the line break and the escape
  // character first appear when the reader decodes the string. The log has to escape them again.
  const std::string forged = "x\\n[error] forged\\u001b[2J" + std::string(20000, 'y');
  const auto request = BuildOne(BundleAssetKind::Data, ToBytes(R"({"$type": "Item", "m_Other": {"$ref": ")" + forged + R"("}})"));
  ASSERT_TRUE(request && request->AssetAs<Item>()) << (request ? request->Error() : "");
  const std::string log = LogText();
  EXPECT_THAT(log, HasSubstr("names \"x\\n[error] forged\\u001b[2J"));
  // The log reports the length after decoding: 20 bytes of prefix and 20,000 of filler make
  // 20,020, although the payload spells the prefix with 26.
  const std::size_t decoded = std::string("x\n[error] forged\x1b[2J").size() + 20000;
  EXPECT_THAT(log, HasSubstr("\"... (" + std::to_string(decoded) + " bytes), which no open bundle holds"));
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_LT(log.size(), 1000u);
}

TEST_F(BundleHostileTest, AMemoryOpenChecksTheHashAndAStreamOpenDoesNot) {
  AssetBundleWriter writer("sealed");
  writer.AddRawBytes("blob", kGuidA, Bytes(64, 1));
  const auto good = writer.Write();
  auto changed = good;
  changed.back() ^= 0x40;  // a payload byte
  auto stored = good;
  // The hash starts at byte 8, after the 4-byte magic and the 4-byte version.
  stored[8] ^= 0x01;  // the stored hash itself

  EXPECT_TRUE(Open(good)->Bundle());
  bundles.UnloadAll();
  for (const auto& [name, bytes] : {std::pair{"changed payload", changed}, std::pair{"changed hash", stored}}) {
    SCOPED_TRACE(name);
    const auto open = Open(bytes);
    EXPECT_EQ(open->Bundle(), nullptr);
    EXPECT_THAT(open->Error(), HasSubstr("its content does not match its hash"));
  }
  // Read on demand, a stream open cannot check the hash: the changed payload opens, and its asset
  // holds the changed bytes (as the format's description says).
  const auto streamed = Open(changed, true);
  ASSERT_TRUE(streamed->Bundle());
  // The blob was filled with 1, so the flipped bit makes its last byte 0x41.
  EXPECT_EQ(Load(streamed->Bundle(), "blob")->AssetAs<BundleRawBytes>()->GetBytes().back(), 1 ^ 0x40);
  bundles.UnloadAll();

  // A hash the caller computed while the bytes passed by, in pieces of any size.
  for (const std::size_t piece : {1u, 7u, 23u, 24u, 25u, 4096u}) {
    // Magic, version and hash take 24 bytes and are not part of the body. Pieces of 23, 24 and 25
    // end just before, at and just after that boundary, and 4096 passes this small file in one go.
    SCOPED_TRACE(piece);
    BundleBodyHasher hasher;
    for (std::size_t at = 0; at < good.size(); at += piece)
      hasher.Update(ByteSpan(good).subspan(at, std::min(piece, good.size() - at)));
    EXPECT_EQ(hasher.Finish(), BundleFormat::BodyHash(good));
  }
  const auto with_hash = bundles.OpenFromMemoryAsync(good, BundleFormat::BodyHash(good));
  world.Step(0.016f);
  EXPECT_TRUE(with_hash->Bundle()) << with_hash->Error();
  bundles.UnloadAll();
  // The bytes are intact and only the supplied hash is wrong, so a refusal shows that the caller's
  // value is really compared.
  const auto wrong_hash = bundles.OpenFromMemoryAsync(good, BundleFormat::BodyHash(changed));
  world.Step(0.016f);
  EXPECT_EQ(wrong_hash->Bundle(), nullptr);
}

TEST_F(BundleHostileTest, TooManyRecordsAreRefusedBeforeTheyAreRead) {
  // A header that claims one asset more than a bundle may hold, in a file long enough for them.
  for (const std::uint32_t count : {static_cast<std::uint32_t>(ContentLimits::kMaxListItems) + 1,
                                    static_cast<std::uint32_t>(ContentLimits::kMaxListItems)}) {
    SCOPED_TRACE(count);
    Bytes file(BundleFormat::kMagic.begin(), BundleFormat::kMagic.end());
    testing::PutU32(file, BundleFormat::kVersion);
    // The hash field stays zero, which works only because the file is opened as a stream below.
    file.resize(file.size() + 16);
    testing::PutU32(file, 1);
    file.push_back('n');
    testing::PutU32(file, 0);  // dependencies
    testing::PutU32(file, count);
    // Zero-filled records of the smallest size make the file long enough for its count, so it
    // cannot be refused as too short. At the bound, the first record then fails for its empty
    // name.
    file.resize(file.size() + std::size_t{count} * BundleFormat::kMinRecordSize);
    const auto open = Open(std::move(file), true);
    EXPECT_EQ(open->Bundle(), nullptr);
    if (count > ContentLimits::kMaxListItems) {
      EXPECT_THAT(open->Error(), HasSubstr("1048577 asset records, more than the 1048576 a bundle may hold"));
    } else {
      EXPECT_THAT(open->Error(), HasSubstr("an asset has no name")) << "at the bound the records are read";
    }
  }
}

TEST_F(BundleHostileTest, ManyAssetsAreFoundByNameAndIdentifierWithoutAScan) {
  constexpr std::size_t kAssets = 100'000;
  AssetBundleWriter writer("many");
  // Pads the decimal number to the 32 digits of an identifier: 7 becomes 31 zeros and a 7.
  const auto guid_of = [](std::size_t i) {
    std::string digits = std::to_string(i);
    return std::string(32 - digits.size(), '0') + digits;
  };
  for (std::size_t i = 0; i < kAssets; ++i) writer.AddRawBytes("asset" + std::to_string(i), guid_of(i), {});
  const auto open = Open(writer.Write());
  ASSERT_TRUE(open->Bundle()) << open->Error();
  const auto& bundle = *open->Bundle();
  // The last assets of the table: a scan would compare against every record before them.
  const auto start = std::chrono::steady_clock::now();
  // 2,000 assets looked up in two ways are 4,000 look-ups. Scanning about 99,000 records for each
  // would take close to 400 million comparisons, which the time limit below is meant to expose.
  for (std::size_t i = kAssets - 2'000; i < kAssets; ++i) {
    const auto* by_name = bundle.FindRecord("asset" + std::to_string(i));
    const auto* by_guid = bundle.FindRecord(guid_of(i));
    ASSERT_TRUE(by_name && by_guid);
    ASSERT_EQ(by_name, by_guid);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(500)) << "4,000 look-ups among 100,000 assets";
  EXPECT_EQ(bundle.FindRecord("asset100000"), nullptr);
  EXPECT_EQ(bundle.FindRecord(guid_of(kAssets)), nullptr);
}

TEST_F(BundleHostileTest, ANameThatSpellsAnotherAssetsIdentifierFindsTheEarlierAsset) {
  AssetBundleWriter writer("odd");
  writer.AddRawBytes("first", kGuidA, Bytes{1});
  writer.AddRawBytes(kGuidA, kGuidB, Bytes{2});  // named as the first asset's identifier
  const auto open = Open(writer.Write());
  ASSERT_TRUE(open->Bundle());
  // The key is both the first asset's identifier and the second asset's name. The earlier record
  // wins, and the second stays reachable by its own identifier.
  EXPECT_EQ(open->Bundle()->FindRecord(kGuidA)->name, "first");
  EXPECT_EQ(open->Bundle()->FindRecord(kGuidB)->name, kGuidA);
}

}  // namespace
}  // namespace engine
