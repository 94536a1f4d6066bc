/*
 * Checks when the before-save and after-load hooks of assets, nested records and components run,
 * and what saving, cloning and reloading keep. Hooks append a line to one global journal, and the
 * tests compare that journal with the exact order they expect, clearing it between phases. The
 * fixture registers Entry and Book, captures the log so that failures inside hooks can be read,
 * and offers a small library of two files that most tests load first. The closing tests run the
 * hooks directly on entity trees and on very deep chains.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/assets/RecordHooks.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shared by all hooks in this file. The fixture empties it before each test, and a test empties it
// again when the lines of its set-up would get in the way.
std::vector<std::string> g_journal;

// A nested record with hooks; `m_Throws` makes its after-load hook fail.
struct Entry : RecordHooks {
  std::string m_Name;
  bool m_Throws = false;
  std::shared_ptr<Entry> m_Child;
  int m_Scratch = 0;  // transient: never saved

  void BeforeSave() override {
    g_journal.push_back("save " + m_Name);
    // Clears a transient field, so a save also changes the live record and not only the JSON made
    // from it.
    m_Scratch = 0;
  }
  void AfterLoad() override {
    // Written before the throw below, so the journal shows that a failing hook was reached.
    g_journal.push_back("load " + m_Name);
    if (m_Throws) throw Error("entry " + m_Name + " refused");
  }
};
// Declared ahead because the two overloads call each other: the pointer one fills the record it
// has made, and the record one reads its child through a pointer.
void ReadAsset(const AssetReader& reader, Entry& entry);
// An explicit null empties the pointer; otherwise a fresh Entry replaces whatever was there, so
// nothing of an earlier record mixes with what is read.
void ReadAsset(const AssetReader& reader, std::shared_ptr<Entry>& entry) {
  if (reader.Json().is_null()) return entry.reset();
  entry = std::make_shared<Entry>();
  ReadAsset(reader, *entry);
}
void ReadAsset(const AssetReader& reader, Entry& entry) {
  reader.Read("m_Name", entry.m_Name);
  reader.Read("m_Throws", entry.m_Throws);
  // Without this check a record with no m_Child would be asked for a member it lacks; with it the
  // pointer simply stays null and the recursion ends.
  if (reader.Has("m_Child")) ReadAsset(reader.Member("m_Child"), entry.m_Child);
}

// A data asset that is hooked itself and holds records, lists, an asset in place and one by path.
class Book : public DataAsset, public RecordHooks {
 public:
  // The order of reading does not set the order of hooks: m_Shared is read next to last, yet its
  // hooks run before any of this book's, because it is a load of its own.
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Title", m_Title);
    if (reader.Has("m_Lead")) ReadAsset(reader.Member("m_Lead"), m_Lead);
    reader.Read("m_Entries", m_Entries);
    reader.Read("m_Appendix", m_Appendix);
    reader.Read("m_Shared", m_Shared);
    reader.Read("m_Ratio", m_Ratio);
  }
  void BeforeSave() override { g_journal.push_back("save book " + m_Title); }
  void AfterLoad() override { g_journal.push_back("load book " + m_Title); }

  std::string m_Title;
  std::shared_ptr<Entry> m_Lead;
  std::vector<Entry> m_Entries;
  // The same type as m_Shared. The file decides which is which: an object is an asset in place
  // that belongs to this book, a string is the path of a shared one.
  std::shared_ptr<Book> m_Appendix;
  std::shared_ptr<Book> m_Shared;
  float m_Ratio = 0.0f;
  Ref<Entity> m_Shelf;     // a scene object: saved as null
  std::string m_Cursor;    // transient
  std::shared_ptr<Entry> m_Draft;  // transient: neither saved nor hooked

 protected:
  // Runs once the after-load hooks of the loaded asset and of what it holds are done, hence
  // "enabled main" closes each load below.
  void OnEnabled() override { g_journal.push_back("enabled " + m_Title); }
};

class RecordHooksTest : public ::testing::Test {
 protected:
  // Capturing the log starts in the initialiser, before any service exists. Both the journal and
  // the type registry outlive a test, so both are emptied here. Transient() marks the field
  // declared just before it, so moving a line in these chains can change which field is left out
  // of a save.
  RecordHooksTest() : log(Log::Capture()) {
    g_journal.clear();
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Entry, RecordHooks>("Entry", TypeDeclaration<Entry>()
                                                            .Field("m_Name", &Entry::m_Name)
                                                            .Field("m_Throws", &Entry::m_Throws)
                                                            .Field("m_Child", &Entry::m_Child)
                                                            .Field("m_Scratch", &Entry::m_Scratch).Transient());
    TypeRegistry::Register<Book, DataAsset, RecordHooks>("Book", TypeDeclaration<Book>()
                                                                     .Field("m_Title", &Book::m_Title)
                                                                     .Field("m_Lead", &Book::m_Lead)
                                                                     .Field("m_Entries", &Book::m_Entries)
                                                                     .Field("m_Appendix", &Book::m_Appendix)
                                                                     .Field("m_Shared", &Book::m_Shared)
                                                                     .Field("m_Ratio", &Book::m_Ratio)
                                                                     .Field("m_Shelf", &Book::m_Shelf)
                                                                     .Field("m_Cursor", &Book::m_Cursor).Transient()
                                                                     .Field("m_Draft", &Book::m_Draft).Transient());
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Book>("Book");
  }
  // Undoes both process-wide changes of the constructor, the registered classes and the captured
  // log.
  ~RecordHooksTest() override {
    TypeRegistry::ResetForTests();
    Log::Reset();
  }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(folder.Path() / relative, std::ios::binary) << text;
  }
  // Writes two books: one reached by path, and a main one with a lead, two entries and an appendix
  // written in place. The journals below spell out this exact tree, so adding or reordering a
  // record here changes what they must expect.
  void WriteLibrary() {
    Write("shared.json", R"({"m_Title": "shared"})");
    Write("book.json", R"({
      "m_Title": "main",
      "m_Lead": {"m_Name": "lead", "m_Child": {"m_Name": "lead.child"}},
      "m_Entries": [{"m_Name": "e0", "m_Child": {"m_Name": "e0.child"}}, {"m_Name": "e1"}],
      "m_Appendix": {"$type": "Book", "m_Title": "appendix", "m_Lead": {"m_Name": "appendix.lead"}},
      "m_Shared": "shared",
      "m_Ratio": 0.1
    })");
  }

  std::shared_ptr<CapturingLogSink> log;
  testing::TemporaryFolder folder;
  World world;
  DataAssets assets{world};
};

TEST_F(RecordHooksTest, AfterLoadHooksRunInDocumentOrderBeforeTheLoadIsDone) {
  WriteLibrary();
  const auto book = assets.Load<Book>("book");
  // The holder comes before what it holds, and each record before its child, in the order of the
  // declared fields. The appendix runs its hooks as part of the main book, and no "enabled
  // appendix" line appears.
  EXPECT_THAT(g_journal, ElementsAre(
                             // the asset shared by path loads (and hooks) on its own, while the book reads
                             "load book shared", "enabled shared",
                             "load book main", "load lead", "load lead.child", "load e0", "load e0.child", "load e1",
                             "load book appendix", "load appendix.lead",
                             "enabled main"));
  EXPECT_EQ(book->m_Shared, assets.Load<Book>("shared"));
  g_journal.clear();
  (void)assets.Load<Book>("book");
  EXPECT_TRUE(g_journal.empty()) << "a cached asset is not loaded again";
}

TEST_F(RecordHooksTest, AThrowingHookIsLoggedAndTheOthersAndTheLoadGoOn) {
  Write("book.json", R"({"m_Title": "main", "m_Entries": [{"m_Name": "a"}, {"m_Name": "b", "m_Throws": true}, {"m_Name": "c"}]})");
  const auto book = assets.Load<Book>("book");
  ASSERT_TRUE(book);
  // The failing entry leaves its own line, and neither the entry after it nor the enabling of the
  // book is skipped.
  EXPECT_THAT(g_journal, ElementsAre("load book main", "load a", "load b", "load c", "enabled main"));
  const auto errors = log->Texts(LogLevel::Error);
  // One failure gives one log line, which names the phase, the asset and the exception's own text.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("after-load"));
  EXPECT_THAT(errors[0], HasSubstr("\"book\""));
  EXPECT_THAT(errors[0], HasSubstr("entry b refused"));
  EXPECT_TRUE(assets.IsLoaded("book"));
}

TEST_F(RecordHooksTest, SaveWritesSerialisedFieldsAfterTheBeforeSaveHooks) {
  WriteLibrary();
  const auto book = assets.Load<Book>("book");
  book->m_Cursor = "page 3";
  // Together with the cursor above and the shelf and draft below, this fills fields whose contents
  // must not reach the JSON.
  book->m_Lead->m_Scratch = 9;
  const auto entity = world.CreateEntity("shelf");
  book->m_Shelf = entity;
  book->m_Draft = std::make_shared<Entry>();
  book->m_Draft->m_Name = "draft";
  // Drops the lines written by loading, so that only those of the save remain.
  g_journal.clear();

  const AssetJson saved = assets.Save(book);
  // Two lines are absent on purpose: "save book shared", because that asset is written only as a
  // path, and "save draft", because a transient field is not searched for hooks.
  EXPECT_THAT(g_journal, ElementsAre("save book main", "save lead", "save lead.child", "save e0", "save e0.child",
                                     "save e1", "save book appendix", "save appendix.lead"));
  EXPECT_EQ(saved["$type"], "Book");
  EXPECT_EQ(saved["m_Title"], "main");
  EXPECT_EQ(saved["m_Shared"], "shared") << "an asset shared by path is saved as its path";
  EXPECT_EQ(saved["m_Appendix"]["$type"], "Book") << "one written in place is saved in place";
  EXPECT_EQ(saved["m_Appendix"]["m_Title"], "appendix");
  EXPECT_EQ(saved["m_Entries"][0]["m_Child"]["m_Name"], "e0.child");
  // An empty record pointer is written as null and not left out, unlike a transient field.
  EXPECT_TRUE(saved["m_Entries"][1]["m_Child"].is_null());
  // Compared as a float: 0.1f must come back to the same bits, whatever digits the JSON number
  // holds.
  EXPECT_EQ(saved["m_Ratio"].get<float>(), 0.1f);
  EXPECT_TRUE(saved["m_Shelf"].is_null()) << "scene objects are not kept in files";
  EXPECT_FALSE(saved.contains("m_Cursor")) << "transient fields are never saved";
  EXPECT_FALSE(saved.contains("m_Draft"));
  EXPECT_FALSE(saved["m_Lead"].contains("m_Scratch"));
}

TEST_F(RecordHooksTest, CloneIsSaveThenLoadWithBothHooksAndKeepsSharedAssetsShared) {
  WriteLibrary();
  const auto book = assets.Load<Book>("book");
  book->m_Cursor = "page 3";
  g_journal.clear();

  const auto copy = assets.Clone(book);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, book);
  // The copy keeps the name of its source although it has no path from which one could be derived.
  EXPECT_EQ(copy->Name(), "book");
  EXPECT_TRUE(copy->AssetPath().empty()) << "a copy belongs to no path";
  EXPECT_EQ(assets.Load<Book>("book"), book) << "the path still holds the original";
  EXPECT_EQ(copy->m_Title, "main");
  EXPECT_EQ(copy->m_Lead->m_Child->m_Name, "lead.child");
  EXPECT_NE(copy->m_Lead, book->m_Lead) << "records are copied";
  ASSERT_EQ(copy->m_Entries.size(), 2u);
  EXPECT_EQ(copy->m_Entries[1].m_Name, "e1");
  EXPECT_NE(copy->m_Appendix, book->m_Appendix) << "an asset written in place is copied";
  EXPECT_EQ(copy->m_Appendix->m_Title, "appendix");
  EXPECT_EQ(copy->m_Shared, book->m_Shared) << "an asset shared by path stays shared";
  EXPECT_EQ(copy->m_Ratio, 0.1f);
  EXPECT_TRUE(copy->m_Cursor.empty()) << "transient state is not carried over";

  // Eight is the number of save lines for this tree: main, lead, lead.child, e0, e0.child, e1,
  // appendix and appendix.lead. The split shows that every save hook runs before the first load
  // hook. It needs at least eight lines in the journal, or the iterators would run past its end.
  const std::vector<std::string> saves(g_journal.begin(), g_journal.begin() + 8);
  const std::vector<std::string> rest(g_journal.begin() + 8, g_journal.end());
  EXPECT_EQ(saves.front(), "save book main");
  // No line for the shared book: the copy takes the object already loaded for that path, so its
  // hooks do not run again.
  EXPECT_THAT(rest, ElementsAre("load book main", "load lead", "load lead.child", "load e0", "load e0.child", "load e1",
                                "load book appendix", "load appendix.lead", "enabled main"));
}

TEST_F(RecordHooksTest, SavedFilesLoadBackAndASelfHoldingRecordIsRefused) {
  WriteLibrary();
  const auto book = assets.Load<Book>("book");
  book->m_Title = "edited";
  // emplace_back returns the new element, which is given its name in the same statement; the rest
  // keeps its defaults.
  book->m_Entries.emplace_back().m_Name = "e2";
  // A link planted beside the file (where an older save wrote first) is neither written through
  // nor removed: the save writes beside under a name of its own.
  testing::TemporaryFolder elsewhere;
  const auto outside = elsewhere.Path() / "outside.txt";
  std::ofstream(outside) << "untouched";
  std::filesystem::create_symlink(outside, folder.Path() / "edited.json.saving");
  assets.SaveToFile("edited", book);
  // "untouched" is nine bytes, so a write through the link would show as another size.
  EXPECT_EQ(std::filesystem::file_size(outside), 9u);
  EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / "edited.json.saving"));

  // A new service has nothing cached, so the book must be rebuilt from the saved file, including
  // the reference to shared.json.
  DataAssets fresh(world);
  fresh.SetContentRoot(folder.Path());
  fresh.RegisterType<Book>("Book");
  const auto loaded = fresh.Load<Book>("edited");
  EXPECT_EQ(loaded->m_Title, "edited");
  ASSERT_EQ(loaded->m_Entries.size(), 3u);
  EXPECT_EQ(loaded->m_Entries[2].m_Name, "e2");
  EXPECT_EQ(loaded->m_Shared->m_Title, "shared");

  // Makes the lead its own child, a loop that would have no end if it were written out as nested
  // JSON.
  book->m_Lead->m_Child = book->m_Lead;
  EXPECT_THROW((void)assets.Save(book), InvalidOperationError);
  EXPECT_THROW(assets.SaveToFile("edited", book), InvalidOperationError);
  EXPECT_EQ(fresh.Load<Book>("edited")->m_Title, "edited") << "a failed save leaves the file whole";
  // Breaks the loop, which also lets the record be freed: while it holds a shared pointer to
  // itself, its count cannot reach zero.
  book->m_Lead->m_Child = nullptr;
  // Saving applies the same rule to paths as loading: nothing is written above the content root.
  EXPECT_THROW(assets.SaveToFile("../outside", book), ArgumentError);

  // Nothing is saved that a load could not make again.
  class Unregistered final : public DataAsset {};
  EXPECT_THROW((void)assets.Save(std::make_shared<Unregistered>()), InvalidOperationError);
  EXPECT_THROW((void)assets.Save(nullptr), ArgumentNullError);
}

// A component that is hooked itself and holds a hooked record.
class Shelf final : public Component, public RecordHooks {
 public:
  // A registered field, so the walk over a component finds this record's hooks as well as the
  // component's own.
  Entry m_Entry;
  // Reads the name before the entry's own hook has run, since the holder comes first.
  void AfterLoad() override { g_journal.push_back("load shelf " + m_Entry.m_Name); }
};

TEST_F(RecordHooksTest, AnEntityTreeRunsTheHooksOfItsComponentsInTreeOrder) {
  TypeRegistry::Register<Shelf, Component, RecordHooks>("Shelf", TypeDeclaration<Shelf>().Field("m_Entry", &Shelf::m_Entry));
  const auto root = world.CreateTemplate("root");
  root->Add<Shelf>()->m_Entry.m_Name = "a";
  const auto child = world.CreateEntity("child", root);
  child->Add<Shelf>()->m_Entry.m_Name = "b";
  // An inactive entity is still visited, as the two lines for b below show.
  child->SetSelfActive(false);
  root->Add<Shelf>()->m_Entry.m_Name = "c";
  // Three shelves with one entry each, and a hook on both, make six calls.
  EXPECT_EQ(RunAfterLoadHooksOfTree(root, "root"), 6u);
  // The order follows the tree and not the time of adding: c was added last, but it sits on the
  // root, so it comes before the child's b.
  EXPECT_THAT(g_journal, ElementsAre("load shelf a", "load a", "load shelf c", "load c", "load shelf b", "load b"));
  // An empty reference is accepted and counts no hooks.
  EXPECT_EQ(RunAfterLoadHooksOfTree(Ref<Entity>(), "none"), 0u);
}

// Records and trees made in code nest as deep as their maker liked: the walks that find their
// hooks keep stacks of their own.
TEST_F(RecordHooksTest, DeepRecordsAndDeepTreesRunEveryHookInOrder) {
  constexpr int kDepth = 100'000;
  auto root = std::make_shared<Entry>();
  Entry* last = root.get();
  // Starts at 1 because the root is already the first record, which gives exactly kDepth records
  // in the chain.
  for (int i = 1; i < kDepth; ++i) {
    last->m_Child = std::make_shared<Entry>();
    last = last->m_Child.get();
  }
  last->m_Name = "bottom";
  // The result counts the hooks that ran, one per record. Only the last record has a name, so
  // finding it at the end of the journal shows that the walk went from the top down.
  EXPECT_EQ(RunAfterLoadHooks(root, "deep"), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(g_journal.back(), "load bottom");
  // Taken apart from the top: the records' own destructors would recurse.
  for (auto next = std::move(root); next;) next = std::move(next->m_Child);

  // Registered here and not in the fixture, since only the tests on trees use this component.
  TypeRegistry::Register<Shelf, Component, RecordHooks>("Shelf", TypeDeclaration<Shelf>().Field("m_Entry", &Shelf::m_Entry));
  g_journal.clear();
  const auto tree = world.CreateTemplate("tree");
  Ref<Entity> below = tree;
  // Each pass hangs a new entity under the previous one, so the shelf ends up 100,000 levels below
  // the root, far too deep for a walk that used a call per level.
  for (int i = 0; i < kDepth; ++i) below = world.CreateEntity("link", below);
  below->Add<Shelf>()->m_Entry.m_Name = "deepest";
  // Two hooks run but one line appears: Shelf does not override BeforeSave, so its inherited hook
  // is counted without writing to the journal, and only the entry's hook leaves a line.
  EXPECT_EQ(RunBeforeSaveHooksOfTree(tree, "tree"), 2u);
  EXPECT_THAT(g_journal, ElementsAre("save deepest"));
}

}  // namespace
}  // namespace engine
