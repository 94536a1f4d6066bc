/*
 * Exercises DataAssets against JSON files written under a temporary content root: field reading,
 * caching by path, path and link checks, error texts, the choice of class by "$type", references
 * and loops between files. The fixture takes the service from a World and registers the two
 * concrete state classes; a test writes its files first and then loads them as Settings, StateData
 * or Flow. During a load the service hands a reader to the asset's ReadFields, which pulls members
 * out by name. The last test stands outside the fixture because it needs a service that has no
 * content root yet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/HeapPeak.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/math/Vector3.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Records of every readable kind, and a base that files must name through "$type".
struct Row {
  std::string m_Name;
  int m_Count = 0;
};
// Fills one element of m_Rows. Nothing here calls it by name, so it has to stay a free function in
// Row's own namespace, where the reader can find it through its argument.
void ReadAsset(const AssetReader& reader, Row& row) {
  reader.Read("m_Name", row.m_Name);
  reader.Read("m_Count", row.m_Count);
}

// Files hold the enumerator's number, so "m_Kind": 2 reads as C, and renumbering would change what
// existing text means.
enum class Kind : std::int32_t { A = 0, B = 1, C = 2 };

class Settings : public DataAsset {
 public:
  // Each read is independent: a name the JSON lacks leaves the field at its initialiser, and a
  // value of the wrong kind throws with the member's name in the message. The names passed here
  // are the ones the expected error texts below repeat.
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Flag", m_Flag);
    reader.Read("m_Int", m_Int);
    reader.Read("m_Byte", m_Byte);
    reader.Read("m_Float", m_Float);
    reader.Read("m_Text", m_Text);
    reader.Read("m_Kind", m_Kind);
    reader.Read("m_Offset", m_Offset);
    reader.Read("m_Rows", m_Rows);
  }
  bool m_Flag = false;
  int m_Int = -7;  // a default the file may leave in place
  // Eight bits wide so that the range check is seen to follow the field's type: 255 is accepted,
  // while 256 and -1 are refused although both would fit an int.
  std::uint8_t m_Byte = 0;
  float m_Float = 0.0f;
  std::string m_Text = "default";
  Kind m_Kind = Kind::A;
  Vector3 m_Offset;
  std::vector<Row> m_Rows;
};

// Weight is pure virtual, so no object of exactly this class can exist. The value it returns, 10
// or 1, tells the tests which derived class a load has picked.
class StateData : public DataAsset {
 public:
  virtual int Weight() const = 0;
};
class HeavyState : public StateData {
 public:
  int Weight() const override { return 10; }
};
class LightState : public StateData {
 public:
  int Weight() const override { return 1; }
};

// Covers three shapes of reference: one to a concrete class, a list of an abstract base, and one
// to its own class. The last makes chains and loops between files possible.
class Flow : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Settings", m_Settings);
    reader.Read("m_States", m_States);
    reader.Read("m_Next", m_Next);
  }
  std::shared_ptr<Settings> m_Settings;
  std::vector<std::shared_ptr<StateData>> m_States;
  std::shared_ptr<Flow> m_Next;
};

class DataAssetsTest : public ::testing::Test {
 protected:
  // The random number keeps folders of separate runs apart. The content root is a subfolder of
  // root, which leaves room beside it for the files that must stay out of reach. The folder has to
  // exist before SetContentRoot, which throws on a missing one. Flow is not registered here; a
  // test whose files name it in "$type" does that itself.
  DataAssetsTest() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("data_assets_" + std::to_string(seed()));
    fs::create_directories(root / "content");
    assets.SetContentRoot(root / "content");
    assets.RegisterType<HeavyState>("HeavyState");
    assets.RegisterType<LightState>("LightState");
  }
  // The overload taking an error code reports a failed clean-up without throwing, which matters
  // because an exception leaving a destructor would end the test program.
  ~DataAssetsTest() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // The path may climb with "..", which is how tests place files beside the content root. An
  // existing file is replaced. The stream is a temporary, so it is flushed and closed at the end
  // of the statement and a load that follows sees the whole text. Binary mode keeps the bytes as
  // given.
  void Write(const fs::path& relative, const std::string& text) {
    const auto file = root / "content" / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  fs::path root;
  World world;
  // Bound through world, so it must be declared after it: members are initialised in order of
  // declaration.
  DataAssets& assets = world.Service<DataAssets>();
};

TEST_F(DataAssetsTest, ReadsEveryKindOfFieldAndKeepsDefaultsForMissingMembers) {
  Write("settings/main.json", R"({
    "m_Flag": true, "m_Byte": 255, "m_Float": 0.1, "m_Text": "h\u00e9llo", "m_Kind": 2,
    "m_Offset": {"x": 1, "y": -2.5},
    "m_Rows": [{"m_Name": "a", "m_Count": 3}, {"m_Name": "b"}],
    "m_Unknown": "members the class does not read are left alone"
  })");
  const auto settings = assets.Load<Settings>("settings/main");
  EXPECT_TRUE(settings->m_Flag);
  // The file has no m_Int, so the initialiser survives; -7 is used because a zeroed field would
  // otherwise look the same as an untouched one.
  EXPECT_EQ(settings->m_Int, -7);
  EXPECT_EQ(settings->m_Byte, 255);
  EXPECT_EQ(settings->m_Float, 0.1f);
  EXPECT_EQ(settings->m_Text, "h\xC3\xA9llo");
  EXPECT_EQ(settings->m_Kind, Kind::C);
  EXPECT_EQ(settings->m_Offset.x, 1.0f);
  EXPECT_EQ(settings->m_Offset.y, -2.5f);
  // A missing member inside a nested object keeps its default too, just as the second row below
  // keeps a count of 0.
  EXPECT_EQ(settings->m_Offset.z, 0.0f);
  ASSERT_EQ(settings->m_Rows.size(), 2u);
  EXPECT_EQ(settings->m_Rows[0].m_Name, "a");
  EXPECT_EQ(settings->m_Rows[0].m_Count, 3);
  EXPECT_EQ(settings->m_Rows[1].m_Count, 0);
  // Name is the part after the last slash, while AssetPath keeps the whole path without the
  // extension.
  EXPECT_EQ(settings->Name(), "main");
  EXPECT_EQ(settings->AssetPath(), "settings/main");
}

TEST_F(DataAssetsTest, FloatsAreParsedStraightToSinglePrecision) {
  // Just above the midpoint between 1 and the next float: read through a double it would round to
  // the midpoint and then, by ties-to-even, down to 1.
  Write("f.json", R"({"m_Float": 1.0000000596046447753906250000001})");
  // The next float above 1 is 1 + 2^-23, and the text lies a hair over half that step, so a single
  // rounding must go up.
  EXPECT_EQ(assets.Load<Settings>("f")->m_Float, std::nextafter(1.0f, 2.0f));
  Write("g.json", R"({"m_Float": 16777217})");  // an integer rounds once, to the nearest float
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
  // even one, 16777216.
  EXPECT_EQ(assets.Load<Settings>("g")->m_Float, 16777216.0f);
}

TEST_F(DataAssetsTest, EachPathLoadsOnceAndEveryCallerSharesTheAsset) {
  Write("a.json", R"({"m_Int": 1})");
  const auto first = assets.Load<Settings>("a");
  // The file now says 2, yet the loads that follow return the first object with its 1: once a path
  // is loaded, its file is not read again.
  Write("a.json", R"({"m_Int": 2})");
  EXPECT_EQ(assets.Load<Settings>("a"), first);
  EXPECT_EQ(assets.Load<Settings>("a.json"), first);  // the extension names the same file
  EXPECT_TRUE(assets.IsLoaded("a"));
  EXPECT_EQ(first->m_Int, 1);

  // Clear drops the service's own hold on its assets, so the next load reads the file afresh and
  // sees the 2 written above.
  assets.Clear();
  EXPECT_FALSE(assets.IsLoaded("a"));
  const auto reloaded = assets.Load<Settings>("a");
  // Comparing addresses is sound here because first still keeps the old object alive, so its
  // memory cannot be reused for the new one.
  EXPECT_NE(reloaded, first);
  EXPECT_EQ(reloaded->m_Int, 2);
  EXPECT_EQ(first->m_Int, 1);  // a forgotten asset stays valid for whoever holds it
}

TEST_F(DataAssetsTest, AMissingFileIsAKeyNotFoundErrorOrNullFromTryLoad) {
  EXPECT_THROW((void)assets.Load<Settings>("nothing/here"), KeyNotFoundError);
  EXPECT_EQ(assets.TryLoad<Settings>("nothing/here"), nullptr);
  // The folder carries the .json extension so that the path "folder" does resolve to something on
  // disk, just not to a regular file.
  fs::create_directories(root / "content" / "folder.json");  // a folder is not an asset either
  EXPECT_EQ(assets.TryLoad<Settings>("folder"), nullptr);
  Write("late.json", "{}");
  EXPECT_NE(assets.TryLoad<Settings>("late"), nullptr);
}

// One refused path, with the part of the error text that must explain the refusal.
struct UnsafePath {
  std::string path;
  std::string reason;
};

TEST_F(DataAssetsTest, RefusesPathsThatCouldLeaveTheContentRoot) {
  // A real file outside the root, so that "../outside" would find something to load if the path
  // were let through.
  Write("../outside.json", R"({"m_Int": 666})");
  Write("inside.json", "{}");
  // Paths are judged by their form, not by where they lead: "./inside" names an existing file in
  // the root and is still refused. The explicit length of 7 keeps the null character inside the
  // string, which would otherwise end at "in".
  const std::vector<UnsafePath> cases = {
      {"", "empty"},
      {"/etc/passwd", "absolute"},
      {"../outside", "'..'"},
      {"a/../../outside", "'..'"},
      {"a/..", "'..'"},
      {"./inside", "'.'"},
      {"a//b", "empty segment"},
      {"a/", "empty segment"},
      {"..\\outside", "backslash"},
      {"C:/windows/x", "colon"},
      {std::string("in\0side", 7), "control character"},
      {"in\nside", "control character"},
      {"in\x7fside", "control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // TryLoad returns null for a file that is merely absent, so a path that passes the check
    // reaches the failure line instead of throwing some other error.
    try {
      (void)assets.TryLoad<Settings>(c.path);
      ADD_FAILURE() << "the path was accepted";
    } catch (const ArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
  // The refused path is quoted in the message with its newline written as \x0A, so the error text
  // does not break into two lines.
  EXPECT_THAT([&] { (void)assets.Load<Settings>(std::string("in\nside")); },
              ::testing::ThrowsMessage<ArgumentError>(HasSubstr("'in\\x0Aside'")));
}

// These paths have no ".." or other telltale in their text, so the refusal has to come from
// resolving the links. One link stands for a folder in the path, the other for the file itself.
TEST_F(DataAssetsTest, RefusesALinkThatLeadsOutsideTheContentRoot) {
  Write("../secret/key.json", R"({"m_Int": 666})");
  fs::create_directory_symlink(root / "secret", root / "content" / "linked");
  fs::create_symlink(root / "secret" / "key.json", root / "content" / "key.json");
  EXPECT_THROW((void)assets.Load<Settings>("linked/key"), ArgumentError);
  EXPECT_THROW((void)assets.Load<Settings>("key"), ArgumentError);
  // The target does not exist, yet the answer is an error and not null: for a path through such a
  // link, the check of where it leads wins over the check that the file is there.
  EXPECT_THROW((void)assets.TryLoad<Settings>("linked/missing"), ArgumentError);

  // A link that stays inside is an ordinary path.
  Write("real/value.json", R"({"m_Int": 5})");
  fs::create_directory_symlink(root / "content" / "real", root / "content" / "alias");
  // The alias resolves to content/real, so the file read is real/value.json with its 5.
  EXPECT_EQ(assets.Load<Settings>("alias/value")->m_Int, 5);
}

struct DamagedFile {
  std::string text;
  std::string message;  // a part of the error text that tells the author what is wrong
};

TEST_F(DataAssetsTest, DamagedFilesAreFormatErrorsThatNameTheAssetAndTheMember) {
  // The cases run from text that does not parse, through a wrong root, to wrong members.
  // 3000000000 parses as an integer but is past the int maximum of 2147483647. 1e39 is past the
  // largest float, about 3.4e38, and is the one bad member whose expected text gives no member
  // name. List positions in a member path count from zero, so the second row is m_Rows[1].
  const std::vector<DamagedFile> cases = {
      {"", "not valid JSON"},
      {R"({"m_Int": 1)", "not valid JSON"},
      {"[1, 2]", "expected an object, found array"},
      {R"({"m_Int": "3"})", "at m_Int: expected an integer, found string"},
      {R"({"m_Int": 1.5})", "at m_Int: expected an integer, found a number with a fraction"},
      {R"({"m_Int": 3000000000})", "at m_Int: the integer 3000000000 is out of range"},
      {R"({"m_Int": -3000000000})", "at m_Int: the integer -3000000000 is out of range"},
      {R"({"m_Byte": 256})", "at m_Byte: the integer 256 is out of range"},
      {R"({"m_Byte": -1})", "at m_Byte: the integer -1 is out of range"},
      {R"({"m_Flag": 1})", "at m_Flag: expected a boolean, found number"},
      {R"({"m_Float": null})", "at m_Float: expected a number, found null"},
      {R"({"m_Float": 1e39})", "number overflow"},
      {R"({"m_Text": 5})", "at m_Text: expected a string"},
      {R"({"m_Offset": [1, 2, 3]})", "at m_Offset: expected an object, found array"},
      {R"({"m_Rows": {}})", "at m_Rows: expected an array, found object"},
      {R"({"m_Rows": [{"m_Count": 1}, {"m_Count": "x"}]})", "at m_Rows[1].m_Count: expected an integer"},
      {R"({"$type": "NoSuchClass"})", "at $type: names the class 'NoSuchClass', which is not registered"},
      {R"({"$type": 3})", "at $type: expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one path, so a failed load that stayed in the cache would hide the text of
    // the next case.
    Write("broken.json", c.text);
    try {
      (void)assets.Load<Settings>("broken");
      ADD_FAILURE() << "the file was accepted";
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Data asset 'broken'"));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_FALSE(assets.IsLoaded("broken"));
  }
  // A failed load is not kept: the mended file loads.
  Write("broken.json", R"({"m_Int": 4})");
  EXPECT_EQ(assets.Load<Settings>("broken")->m_Int, 4);
}

TEST_F(DataAssetsTest, TypeNamesPickTheClassAndAMismatchIsAnInvalidCast) {
  Write("states/heavy.json", R"({"$type": "HeavyState"})");
  Write("states/plain.json", "{}");
  EXPECT_EQ(assets.Load<StateData>("states/heavy")->Weight(), 10);
  // The class asked for does not take part in the cache lookup: both calls return the same object,
  // seen through different pointer types.
  EXPECT_EQ(assets.Load<HeavyState>("states/heavy"), assets.Load<StateData>("states/heavy"));
  // The asset is already loaded as a HeavyState, so the request fails on the cast and not on the
  // file. The message is matched in pieces, leaving room for text in front of each class name.
  EXPECT_THAT([&] { (void)assets.Load<LightState>("states/heavy"); },
              ::testing::ThrowsMessage<InvalidCastError>(
                  ::testing::AllOf(HasSubstr("'states/heavy' is a "), HasSubstr("HeavyState, not a "),
                                   HasSubstr("LightState"))));
  // A base that cannot be made by itself needs the file to name the class.
  EXPECT_THAT([&] { (void)assets.Load<StateData>("states/plain"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("names no \"$type\"")));

  assets.RegisterType<HeavyState>("HeavyState");  // the same class again: harmless
  // A name stands for one class: giving it to another throws instead of replacing the first.
  EXPECT_THROW(assets.RegisterType<LightState>("HeavyState"), ArgumentError);
}

TEST_F(DataAssetsTest, ReferencesLoadTheSharedAssetsTheyName) {
  Write("settings/main.json", R"({"m_Int": 11})");
  Write("states/heavy.json", R"({"$type": "HeavyState"})");
  Write("states/light.json", R"({"$type": "LightState"})");
  Write("flows/intro.json", R"({
    "m_Settings": "settings/main",
    "m_States": ["states/heavy", null, "states/light"],
    "m_Next": null
  })");
  const auto flow = assets.Load<Flow>("flows/intro");
  // The reference and a direct load of the same path give one shared object, whichever comes
  // first.
  EXPECT_EQ(flow->m_Settings, assets.Load<Settings>("settings/main"));
  EXPECT_EQ(flow->m_Settings->m_Int, 11);
  ASSERT_EQ(flow->m_States.size(), 3u);
  EXPECT_EQ(flow->m_States[0]->Weight(), 10);
  // A null entry keeps its place in the list, so the light state stays at index 2.
  EXPECT_EQ(flow->m_States[1], nullptr);
  EXPECT_EQ(flow->m_States[2]->Weight(), 1);
  EXPECT_EQ(flow->m_Next, nullptr);
}

TEST_F(DataAssetsTest, BadReferencesAreClearErrors) {
  Write("settings/main.json", "{}");
  (void)assets.Load<Settings>("settings/main");
  // The path is valid and already loaded, but as Settings where a Flow is wanted. A direct load
  // would report an invalid cast; through a reference it is a format error that names the member
  // at fault.
  Write("flows/wrong_class.json", R"({"m_Next": "settings/main"})");
  EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/wrong_class"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("at m_Next: refers to 'settings/main'")));
  Write("flows/missing.json", R"({"m_Settings": "settings/none"})");
  // A missing target keeps the error type of a direct load, and so does a forbidden path in the
  // next case: references go through the same path checks.
  EXPECT_THROW((void)assets.Load<Flow>("flows/missing"), KeyNotFoundError);
  Write("flows/escape.json", R"({"m_Settings": "../../etc/passwd"})");
  EXPECT_THROW((void)assets.Load<Flow>("flows/escape"), ArgumentError);
  Write("flows/number.json", R"({"m_Settings": 4})");
  EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/number"); },
              ::testing::ThrowsMessage<FormatError>(
                  HasSubstr("expected the path of a data asset, an asset written in place, or null")));
}

TEST_F(DataAssetsTest, ALoopOfReferencesIsAFormatErrorNotAnEndlessLoad) {
  Write("loop/a.json", R"({"m_Next": "loop/b"})");
  Write("loop/b.json", R"({"m_Next": "loop/a"})");
  Write("loop/self.json", R"({"m_Next": "loop/self"})");
  // Loading a reads b, which asks for a while a is still being read. The message lists the chain
  // from the repeated path back to itself.
  EXPECT_THAT([&] { (void)assets.Load<Flow>("loop/a"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("'loop/a' -> 'loop/b' -> 'loop/a'")));
  EXPECT_THROW((void)assets.Load<Flow>("loop/self"), FormatError);
  // Neither half of the loop may stay cached, or a later load would return an asset whose m_Next
  // was never filled.
  EXPECT_FALSE(assets.IsLoaded("loop/a"));
  EXPECT_FALSE(assets.IsLoaded("loop/b"));

  // After the failure the service is usable as before.
  Write("loop/b.json", "{}");
  EXPECT_EQ(assets.Load<Flow>("loop/a")->m_Next, assets.Load<Flow>("loop/b"));
}

TEST_F(DataAssetsTest, AReferenceWrittenInPlaceIsMadeOfItsRegisteredTypeAndBelongsToItsHolder) {
  Write("flows/inline.json", R"({
    "m_States": [{"$type": "HeavyState"}, {"$type": "LightState"}, null],
    "m_Next": {"$type": "Flow", "m_States": [{"$type": "LightState"}]}
  })");
  // Needed because m_Next names Flow in its "$type". The outer file needs no such name, since the
  // caller asks for Flow directly.
  assets.RegisterType<Flow>("Flow");
  const auto flow = assets.Load<Flow>("flows/inline");
  ASSERT_EQ(flow->m_States.size(), 3u);
  EXPECT_EQ(flow->m_States[0]->Weight(), 10);
  EXPECT_EQ(flow->m_States[1]->Weight(), 1);
  EXPECT_EQ(flow->m_States[2], nullptr);
  // An asset written in place gets the path of its holder, a '#' and the member path. Its Name is
  // again what follows the last slash, so the '#' part stays in it.
  EXPECT_EQ(flow->m_States[1]->AssetPath(), "flows/inline#m_States[1]");
  EXPECT_EQ(flow->m_States[1]->Name(), "inline#m_States[1]");
  ASSERT_TRUE(flow->m_Next);
  EXPECT_EQ(flow->m_Next->m_States.at(0)->Weight(), 1);
  EXPECT_FALSE(assets.IsLoaded("flows/inline#m_Next")) << "not shared through the cache";

  // Only registered classes are made, and a class is always named.
  Write("flows/unknown.json", R"({"m_States": [{"$type": "GhostState"}]})");
  EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/unknown"); },
              ::testing::ThrowsMessage<FormatError>(
                  HasSubstr("at m_States[0].$type: names the class 'GhostState', which is not registered")));
  // Flow could be made without help, yet the name is still required here, unlike at the top of a
  // file, where the class the caller asks for is enough.
  Write("flows/untyped.json", R"({"m_Next": {"m_States": []}})");
  EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/untyped"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("at m_Next: an asset written in place must name its class")));
  // HeavyState is registered and is a data asset, but not a Settings, so the refusal is about the
  // fit and quotes the in-place path.
  Write("flows/mistyped.json", R"({"m_Settings": {"$type": "HeavyState"}})");
  EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/mistyped"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("refers to 'flows/mistyped#m_Settings', a")));
}

// A text within every other bound, of lists each just under the item bound of one list, costs its
// load a small multiple of its length: the count of the whole document's values stops it. Empty
// objects are the items that cost most for their text.
TEST_F(DataAssetsTest, AHugeDocumentOfSmallItemsCostsASmallMultipleOfItsText) {
  // Declared outside the block so that only the length outlives it; the text and list strings are
  // freed before the heap is measured.
  std::size_t size = 0;
  {
    std::string text = "[";
    std::string list = "[";
    // Makes kMaxListItems - 1 empty objects, one below the bound for a single list, with a comma
    // before each but the first.
    for (std::size_t i = 0; i + 1 < ContentLimits::kMaxListItems; ++i) list += i ? ",{}" : "{}";
    list += "]";
    while (text.size() + list.size() + 2 < ContentLimits::kMaxJsonBytes) text += (text.size() > 1 ? "," : "") + list;
    text += "]";
    Write("huge.json", text);
    size = text.size();
  }
  // Confirms that the text really fills the byte limit to within 4 MiB; a shorter one might never
  // reach the bound on the count of values.
  ASSERT_GT(size, ContentLimits::kMaxJsonBytes - (4u << 20));
  const testing::HeapPeak heap;
  // The root is an array, which Settings could not be read from in any case; the expected message
  // shows that the count stops the load before that is noticed.
  EXPECT_THAT([&] { (void)assets.Load<Settings>("huge"); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("Data asset 'huge' holds more than 4194304 values and keys in all")));
  EXPECT_LE(heap.Bytes(), static_cast<std::int64_t>(8 * size)) << "a peak of " << heap.Bytes() << " bytes for a text of " << size;
}

// A "$type" that names a class the type registry knows, but no data asset class registered to
// load, says which it is.
TEST_F(DataAssetsTest, AClassOfAnotherKindWhereADataAssetIsWrittenInPlaceIsNamedForWhatItIs) {
  struct PlainRecord {
    int m_Value = 0;
  };
  // The type registry is shared by the whole process, so it is emptied before this test fills it
  // and again at the end.
  TypeRegistry::ResetForTests();
  TypeRegistry::Register<PlainRecord>("PlainRecord", TypeDeclaration<PlainRecord>().Field("m_Value", &PlainRecord::m_Value));
  // Known to the type registry but not passed to assets.RegisterType, which is the difference the
  // second case depends on.
  TypeRegistry::Register<Settings, DataAsset>("Settings", TypeDeclaration<Settings>());
  assets.RegisterType<Flow>("Flow");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PlainRecord", "at m_Next.$type: names the class 'PlainRecord', a record class, where a data asset is expected"},
      {"Settings", "at m_Next.$type: names the class 'Settings', a data asset class that is not registered as one to load"},
      {"Nothing", "at m_Next.$type: names the class 'Nothing', which is not registered"},
  };
  for (const auto& [type, message] : cases) {
    SCOPED_TRACE(type);
    // The pieces join to a text such as {"m_Next": {"$type": "PlainRecord"}}.
    Write("flows/typed.json", R"({"m_Next": {"$type": ")" + type + R"("}})");
    EXPECT_THAT([&] { (void)assets.Load<Flow>("flows/typed"); }, ::testing::ThrowsMessage<FormatError>(HasSubstr(message)));
  }
  TypeRegistry::ResetForTests();
}

TEST(DataAssetsRoot, LoadingNeedsAnExistingContentRoot) {
  DataAssets assets;
  EXPECT_THROW((void)assets.Load<Settings>("a"), InvalidOperationError);
  // A missing folder is refused when the root is set, not at the first load.
  EXPECT_THROW(assets.SetContentRoot("/no/such/folder/anywhere"), ArgumentError);
}

}  // namespace
}  // namespace engine
