/*
 * Checks that integer preferences written through a store reach a JSON file and are found again by
 * another store opened on the same folder, which stands for the next run of the game. A store
 * reads its file when it is constructed and saves on each write, so the order of laying down
 * bytes, opening a store and calling WriteInt decides what a check sees. The tests compare what
 * the store answers from memory, what lies in the folder, and what the captured log took. The
 * closing test uses memory stores behind the world's Preferences service and touches no file.
 */
#include "engine/prefs/FilePreferenceStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "engine/AllocationWatch.h"
#include "engine/ContentLimits.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/NestedJson.h"
#include "engine/World.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/prefs/Preferences.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The log is captured in the constructor because a store already warns while it is being
// constructed; a capture set up later would miss that. Stores are locals of the test bodies, so
// they are gone before the destructor deletes the folder.
class FilePreferenceStoreTest : public ::testing::Test {
 protected:
  FilePreferenceStoreTest() : log(Log::Capture()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test runs going on at the same time apart, and the suite and test names
    // keep the tests of one run apart. Process 4711 running KeysMustBeText would get
    // "prefs-4711-FilePreferenceStoreTest-KeysMustBeText".
    folder = fs::temp_directory_path() /
             ("prefs-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // Process ids are reused, so an earlier run that died may have left this very folder. It is
    // removed and not made again: creating it is the store's job.
    fs::remove_all(folder);
  }
  ~FilePreferenceStoreTest() override {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(folder, ignored);
    Log::Reset();
  }

  fs::path File() const { return folder / FilePreferenceStore::kFileName; }
  void WriteFile(const std::string& bytes) const {
    fs::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // store opened next sees all the bytes. An existing file is truncated first.
    std::ofstream(File(), std::ios::binary) << bytes;
  }
  std::string ReadFile() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream text;
    // A file that is missing yields an empty string here, not an error.
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets the tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<CapturingLogSink> log;
  fs::path folder;
};

TEST_F(FilePreferenceStoreTest, ValuesSurviveARestart) {
  {
    FilePreferenceStore store(folder);  // the folder does not exist yet
    EXPECT_FALSE(store.ReadInt("USER_STAGE_NUM"));
    store.WriteInt("USER_STAGE_NUM", 2);
    // The same key written twice: the later value, 3, must be the one that is read back.
    store.WriteInt("USER_STAGE_NUM", 3);
    // The two ends of the 32-bit range, which must pass through the JSON text unchanged.
    store.WriteInt("low", INT_MIN);
    store.WriteInt("high", INT_MAX);
    store.WriteInt("ステージ", -1);
    store.WriteInt("gone", 9);
    store.Remove("gone");
  }
  FilePreferenceStore reopened(folder);
  EXPECT_EQ(reopened.ReadInt("USER_STAGE_NUM"), 3);
  EXPECT_EQ(reopened.ReadInt("low"), INT_MIN);
  EXPECT_EQ(reopened.ReadInt("high"), INT_MAX);
  EXPECT_EQ(reopened.ReadInt("ステージ"), -1);
  EXPECT_FALSE(reopened.Contains("gone"));
  reopened.Clear();
  // A fresh store reads the disk, so this shows that Clear saved by itself with no write after it.
  EXPECT_FALSE(FilePreferenceStore(folder).Contains("USER_STAGE_NUM"));
  EXPECT_EQ(log->Entries().size(), 0u);
}

TEST_F(FilePreferenceStoreTest, SavesLeaveNoTemporaryFileBehind) {
  FilePreferenceStore store(folder);
  // Five writes are five saves, so a scratch file left by any of them would show up in the
  // listing.
  for (int i = 0; i < 5; ++i) store.WriteInt("k" + std::to_string(i), i);
  EXPECT_THAT(FolderEntries(), ElementsAre("preferences.json"));
  EXPECT_TRUE(store.LastSaveSucceeded());
}

TEST_F(FilePreferenceStoreTest, FailedSaveKeepsTheOldFileAndTheNextSaveWritesEverything) {
  // Declared before the store so that it is destroyed after it; the store works through this
  // object.
  testing::RefusingFileSystem files;
  FilePreferenceStore store(folder, files);
  store.WriteInt("USER_STAGE_NUM", 4);
  const std::string saved = ReadFile();

  // The folder takes no writes, so the save cannot even begin.
  files.Refuse(true);
  store.WriteInt("USER_STAGE_NUM", 5);
  store.WriteInt("other", 1);
  EXPECT_FALSE(store.LastSaveSucceeded());
  // Two writes were tried and each failed save logs one error.
  EXPECT_EQ(log->Count(LogLevel::Error), 2u);
  EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 5);  // nothing lost in memory
  EXPECT_EQ(ReadFile(), saved);                   // the file is whole and old, not torn
  // This store uses the default file system and reads what is on disk: still 4, while the first
  // store answers 5 from memory.
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 4);

  files.Refuse(false);
  // A save writes the whole set of values, not just the changed one. The 5 and the 1 whose own
  // saves failed therefore reach the file together with this 3.
  store.WriteInt("third", 3);
  EXPECT_TRUE(store.LastSaveSucceeded());
  FilePreferenceStore reopened(folder);
  EXPECT_EQ(reopened.ReadInt("USER_STAGE_NUM"), 5);
  EXPECT_EQ(reopened.ReadInt("other"), 1);
  EXPECT_EQ(reopened.ReadInt("third"), 3);
}

// What another save left beside the file (a crash, or a save of another store running now) is
// never read, written through or removed: each save writes beside under a name of its own.
TEST_F(FilePreferenceStoreTest, LeftoverScratchFilesOfOtherSavesAreIgnoredAndLeftAsTheyAre) {
  FilePreferenceStore(folder).WriteInt("USER_STAGE_NUM", 6);
  // Half a JSON text: a store that picked it up could not answer 6 below.
  const std::string torn = "{\"ints\": {\"USER_STA";
  const std::vector<std::string> leftovers = {"preferences.json.tmp", FileSystem::ScratchNameBeside("preferences.json")};
  for (const auto& name : leftovers) std::ofstream(folder / name, std::ios::binary) << torn;
  FilePreferenceStore store(folder);
  EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 6);
  store.WriteInt("USER_STAGE_NUM", 7);
  EXPECT_TRUE(store.LastSaveSucceeded());
  // The preference file and the two leftovers make three entries, so the save's own scratch file
  // is gone.
  EXPECT_EQ(FolderEntries().size(), 1 + leftovers.size());
  for (const auto& name : leftovers) {
    std::ifstream in(folder / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), torn) << name;
  }
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 7);
}

TEST_F(FilePreferenceStoreTest, UnreadableFileReadsAsEmptyWithAWarningAndIsSetAsideAtTheNextSave) {
  // Damage to the file as a whole: it is not JSON, or it has no "ints" object, so no entry can be
  // saved from it. The binary case passes its length, 4, because a string made from the literal
  // alone would stop at the leading zero byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty file", ""},
      {"truncated", "{\"ints\": {\"USER_STAGE_NUM\": 3"},
      {"not JSON", "USER_STAGE_NUM=3"},
      {"binary", std::string("\x00\xff\xfe\x01", 4)},
      {"array", "[1, 2]"},
      {"no ints member", "{\"USER_STAGE_NUM\": 3}"},
      {"ints not an object", "{\"ints\": 3}"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The log and the folder are shared by the cases. Without clearing both, the count of one
    // warning and the listing of two files would fail from the second case on.
    log->Clear();
    fs::remove_all(folder);
    WriteFile(bytes);
    std::unique_ptr<FilePreferenceStore> store;
    ASSERT_NO_THROW(store = std::make_unique<FilePreferenceStore>(folder));
    EXPECT_FALSE(store->Contains("USER_STAGE_NUM"));
    ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
    EXPECT_THAT(log->Texts(LogLevel::Warning)[0], HasSubstr(File().string() + " is damaged"));
    store->WriteInt("USER_STAGE_NUM", 2);
    EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 2);
    EXPECT_THAT(FolderEntries(), ElementsAre("preferences.json", "preferences.json.damaged"));
    std::ifstream aside(folder / "preferences.json.damaged", std::ios::binary);
    // The file set aside must hold the damaged bytes exactly, so that nothing the player had is
    // lost by the new save.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bytes);
  }
}

TEST_F(FilePreferenceStoreTest, AFolderInTheFilesPlaceIsCalledAFolderAndMovedAsideByTheNextSave) {
  // Makes a folder named like the preference file. The folder inside it lets the test see that the
  // contents move along with it.
  fs::create_directories(File() / "inside");
  FilePreferenceStore store(folder);
  ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
  EXPECT_THAT(log->Texts(LogLevel::Warning)[0], HasSubstr(File().string() + " is damaged (it is a folder, not a file"));
  store.WriteInt("USER_STAGE_NUM", 2);
  ASSERT_TRUE(store.LastSaveSucceeded());
  EXPECT_EQ(store.SetAsidePath(), folder / "preferences.json.damaged");
  EXPECT_TRUE(fs::is_directory(folder / "preferences.json.damaged" / "inside"));
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 2);
}

TEST_F(FilePreferenceStoreTest, BadEntriesAreLeftOutAndNamedWhileEveryGoodOneIsKept) {
  // The two number cases lie just one past the range: 2147483648 is INT_MAX + 1 and -2147483649 is
  // INT_MIN - 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text", "\"3\""}, {"fraction", "1.5"},   {"too large", "2147483648"}, {"too small", "-2147483649"},
      {"null", "null"},  {"object", "{}"},      {"boolean", "true"},
  };
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    log->Clear();
    fs::remove_all(folder);
    // The bad entry stands between two good ones, so keeping both "a" and "z" shows that reading
    // goes on after it.
    WriteFile("{\"ints\": {\"a\": 1, \"USER_STAGE_NUM\": " + bad + ", \"z\": -7}}");
    FilePreferenceStore store(folder);
    EXPECT_FALSE(store.Contains("USER_STAGE_NUM"));
    EXPECT_EQ(store.ReadInt("a"), 1);
    EXPECT_EQ(store.ReadInt("z"), -7);
    ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
    EXPECT_THAT(log->Texts(LogLevel::Warning)[0], HasSubstr(File().string()));
    EXPECT_THAT(log->Texts(LogLevel::Warning)[0], HasSubstr("\"USER_STAGE_NUM\""));
  }
}

// The warning about bad entries quotes what the file holds short and escaped, in one line however
// many there are: a huge value, a crowd of bad entries, a key that would forge a log line.
TEST_F(FilePreferenceStoreTest, TheWarningAboutBadEntriesIsOneShortEscapedLine) {
  std::string crowd = "{\"ints\": {";
  // Starting at 1000000 gives all keys seven digits, k1000000 to k1199999, so sorting them as text
  // keeps their number order and the three that the warning names are known beforehand. Of 200000
  // entries, 3 are named and 199997 only counted.
  for (int i = 0; i < 200000; ++i) crowd += (i ? ",\"k" : "\"k") + std::to_string(1000000 + i) + "\": \"x\"";
  crowd += "}}";
  // Each case gives the file's text and the pieces its warning must contain. The long value is 20
  // << 20 = 20971520 bytes; its quote is cut to kLogQuoteCharacters, but the full length is still
  // told.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> says;
  } cases[] = {
      {"a 20 MiB value", "{\"ints\": {\"big\": \"" + std::string(20u << 20, 'v') + "\"}}",
       {"the entry \"big\" is \"" + std::string(kLogQuoteCharacters, 'v') + "\"... (20971520 bytes), not a 32-bit integer"}},
      {"200,000 bad entries", crowd,
       {"200000 entries are not 32-bit integers and are left out: \"k1000000\" is \"x\", \"k1000001\" is \"x\", "
        "\"k1000002\" is \"x\", and 199997 more"}},
      {"a key with a line break and a terminal escape",
       "{\"ints\": {\"a\\n[warning] forged\\u001b[2J\": 1.5, \"n\": {\"x\": 1}, \"m\": [1, 2]}}",
       {"\"a\\n[warning] forged\\u001b[2J\" is 1.5", "\"m\" is an array of 2 items", "\"n\" is an object of 1 members"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    // The stores in this loop only read, so nothing is set aside and the next case simply
    // overwrites the file.
    WriteFile(c.file);
    FilePreferenceStore store(folder);
    ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
    const std::string warning = log->Texts(LogLevel::Warning)[0];
    for (const auto& text : c.says) EXPECT_THAT(warning, HasSubstr(text));
    // The path is part of the warning and its length depends on the machine, so it is added to the
    // bound of 600.
    EXPECT_LT(warning.size(), 600u + File().string().size());
    EXPECT_EQ(warning.find_first_of("\n\r\x1b"), std::string::npos);
  }
}

TEST_F(FilePreferenceStoreTest, TheDamagedFileIsSetAsideOnceWithAFreeNameAndOnlyByASaveThatGetsThrough) {
  // One good and one bad entry. Even damage to a single entry sets the file aside, since the next
  // save writes the file without "b".
  const std::string damaged = "{\"ints\": {\"a\": 1, \"b\": \"x\"}}";
  WriteFile(damaged);
  fs::copy_file(File(), folder / "preferences.json.damaged");  // an earlier damage, kept
  testing::RefusingFileSystem files;
  FilePreferenceStore store(folder, files);

  // A save that cannot get through leaves the damaged file where it is.
  files.Refuse(true);
  // The value stays in memory although its save failed, and reaches the disk with the save of "d"
  // below.
  store.WriteInt("c", 3);
  EXPECT_FALSE(store.LastSaveSucceeded());
  EXPECT_EQ(ReadFile(), damaged);
  EXPECT_TRUE(store.SetAsidePath().empty());

  files.Refuse(false);
  store.WriteInt("d", 4);
  ASSERT_TRUE(store.LastSaveSucceeded());
  // The plain name is taken by the earlier copy, so the number 2 is added and that copy is not
  // overwritten.
  EXPECT_EQ(store.SetAsidePath(), folder / "preferences.json.damaged.2");
  EXPECT_THAT(FolderEntries(), ElementsAre("preferences.json", "preferences.json.damaged", "preferences.json.damaged.2"));
  store.WriteInt("e", 5);  // later saves set nothing more aside
  EXPECT_EQ(FolderEntries().size(), 3u);
  FilePreferenceStore reopened(folder);
  // "a" came from the damaged file, "c" from the write whose save failed and "e" from the last
  // save; only the bad "b" is gone.
  EXPECT_EQ(reopened.ReadInt("a"), 1);
  EXPECT_EQ(reopened.ReadInt("c"), 3);
  EXPECT_EQ(reopened.ReadInt("e"), 5);
  EXPECT_FALSE(reopened.Contains("b"));
}

// A file past the content limits is damaged like any other: it reads as empty, and the first save
// that gets through keeps it beside the new file.
TEST_F(FilePreferenceStoreTest, AFileNestedPastTheContentBoundReadsAsEmptyAndIsKeptAside) {
  const std::string head = R"({"ints": {"USER_STAGE_NUM": 3}, "later": )";
  // The outer object takes one level itself. With the limit of 256 that the warning names, 255
  // arrays inside it come to exactly 256 and are still accepted.
  const std::size_t edge = ContentLimits::kMaxNestingDepth - 1;  // below the file's own object
  WriteFile(head + testing::NestedArrays(edge) + "}");
  // This store is only read from, so it leaves the file in place to be overwritten with the deeper
  // one.
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 3);
  EXPECT_EQ(log->Count(LogLevel::Warning), 0u);

  const std::string deep = head + testing::NestedArrays(edge + 1) + "}";
  WriteFile(deep);
  FilePreferenceStore store(folder);
  EXPECT_FALSE(store.Contains("USER_STAGE_NUM"));
  ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
  // The position counts from zero: head fills the bytes before head.size(), the allowed brackets
  // take the next `edge` bytes, and the bracket at head.size() + edge is the first one too deep.
  EXPECT_THAT(log->Texts(LogLevel::Warning)[0], HasSubstr(File().string() + " is damaged (it nests deeper than 256 levels (at byte " +
                                                          std::to_string(head.size() + edge) + "); it reads as empty)"));
  store.WriteInt("USER_STAGE_NUM", 2);
  ASSERT_TRUE(store.LastSaveSucceeded());
  EXPECT_THAT(FolderEntries(), ElementsAre("preferences.json", "preferences.json.damaged"));
  std::ifstream aside(folder / "preferences.json.damaged", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), deep);
}

TEST_F(FilePreferenceStoreTest, AFileLongerThanAnyPreferenceFileIsNotReadAndIsMovedAside) {
  WriteFile("{}");
  // One byte past the limit, 67108864 + 1 = 67108865, the smallest length that must be refused.
  fs::resize_file(File(), ContentLimits::kMaxJsonBytes + 1);  // sparse: nothing is written
  std::unique_ptr<FilePreferenceStore> store;
  {
    // The watch lives only in this block, so it covers the constructor and not the saves that
    // follow.
    const testing::AllocationWatch watch;
    store = std::make_unique<FilePreferenceStore>(folder);
    // Where allocations cannot be watched this check is skipped; the warning below is checked
    // either way.
    if (testing::AllocationWatch::Available()) {
      EXPECT_LT(watch.LargestBytes(), std::size_t{1} << 20) << "the file was read";
    }
  }
  ASSERT_EQ(log->Count(LogLevel::Warning), 1u);
  EXPECT_THAT(log->Texts(LogLevel::Warning)[0],
              HasSubstr(" is damaged (it is 67108865 bytes long, more than the 67108864 a content text may be; it is not read and reads as empty)"));
  store->WriteInt("USER_STAGE_NUM", 2);
  ASSERT_TRUE(store->LastSaveSucceeded());
  EXPECT_EQ(store->SetAsidePath(), folder / "preferences.json.damaged");
  // The full length is still there, so the file was kept whole and not cut down to the limit.
  EXPECT_EQ(fs::file_size(folder / "preferences.json.damaged"), ContentLimits::kMaxJsonBytes + 1);
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 2);
}

// ReadInt answers from memory and SavedInt from what last reached the file, so the two differ only
// after a failed save: here 5 against 4.
TEST_F(FilePreferenceStoreTest, SavedIntTellsWhatTheFileHoldsAfterAFailedSave) {
  testing::RefusingFileSystem files;
  FilePreferenceStore store(folder, files);
  EXPECT_FALSE(store.SavedInt("USER_STAGE_NUM"));
  store.WriteInt("USER_STAGE_NUM", 4);
  EXPECT_EQ(store.SavedInt("USER_STAGE_NUM"), 4);
  EXPECT_TRUE(store.LastSaveError().empty());
  files.Refuse(true);
  store.WriteInt("USER_STAGE_NUM", 5);
  EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 5);
  EXPECT_EQ(store.SavedInt("USER_STAGE_NUM"), 4);
  EXPECT_FALSE(store.LastSaveError().empty());
  EXPECT_EQ(FilePreferenceStore(folder).SavedInt("USER_STAGE_NUM"), 4);
}

TEST_F(FilePreferenceStoreTest, UnknownMembersAreTolerated) {
  // Only "ints" matters to the reader; a "version" it does not know neither spoils the file nor
  // draws a warning.
  WriteFile("{\"version\": 9, \"ints\": {\"USER_STAGE_NUM\": 12}}");
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("USER_STAGE_NUM"), 12);
  EXPECT_EQ(log->Count(LogLevel::Warning), 0u);
}

TEST_F(FilePreferenceStoreTest, KeysMustBeText) {
  FilePreferenceStore store(folder);
  // The byte 0xff never occurs in UTF-8, so this key cannot be written as JSON text. It is refused
  // before any save starts, and the store stays usable for the next key.
  EXPECT_THROW(store.WriteInt(std::string("bad\xff", 4), 1), ArgumentError);
  EXPECT_FALSE(fs::exists(File()));  // nothing was saved
  store.WriteInt("good", 1);
  EXPECT_EQ(FilePreferenceStore(folder).ReadInt("good"), 1);
}

TEST(PreferencesTest, MemoryStoreUntilTheHostInstallsOne) {
  World world;
  auto& preferences = world.Service<Preferences>();
  preferences.Store().WriteInt("USER_STAGE_NUM", 3);
  EXPECT_EQ(preferences.Store().ReadInt("USER_STAGE_NUM"), 3);
  auto installed = std::make_shared<MemoryPreferenceStore>();
  preferences.Use(installed);
  // Installing a store swaps it in as it is: the 3 written to the earlier one is not carried over.
  EXPECT_FALSE(preferences.Store().Contains("USER_STAGE_NUM"));
  preferences.Store().WriteInt("USER_STAGE_NUM", 8);
  // The service writes to the very object the host handed in, so the host can read the value from
  // its own pointer.
  EXPECT_EQ(installed->ReadInt("USER_STAGE_NUM"), 8);
  EXPECT_THROW(preferences.Use(nullptr), ArgumentNullError);
}

}  // namespace
}  // namespace engine
