/*
 * Checks what a DebugMenuSaveAttribute reads, writes and keeps in memory, using the store that its
 * static locator points at. Table-driven tests write raw bytes under a key, load them through a
 * mark, or save a value and compare the bytes that reach the store. The on-master flag picks both
 * the default that applies and the key, plain or prefixed. Later tests hang marks on the fields of
 * a registered settings type and reopen one database file over several runs. Locator and flag are
 * static state shared by the marks, so the fixture's reset has to separate one run from the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug/DebugTestSupport.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "debug/menu/DebugMenuSaveAttribute.h"
#include "engine/World.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {
namespace {

using engine::BoxedValue;
using engine::Bytes;
using engine::LogLevel;
using engine::testing::FromHex;
using engine::testing::Hex;

// Gives the tables a boxed enumeration, a kind that SetDefault doesn't store and that a load turns
// into none.
enum class Quality { Low = 0, High = 1 };

using SavedValuesTest = testing::DebugStateTest;

// What LoadSavedValue makes of each kind of default, for a stored value that is present, absent or
// shorter than the kind, with the on-master flag cleared and set.
TEST_F(SavedValuesTest, LoadSavedValueReadsTheStoredValueInTheKindOfTheDefault) {
  // One row per kind of default. The develop and master defaults differ wherever the kind allows
  // it, so a load that changed the wrong one shows up.
  struct Kind {
    const char* name;
    BoxedValue develop;
    BoxedValue master;
    Bytes stored;
    BoxedValue loaded;  // what the stored bytes become
    Bytes short_bytes;
    std::optional<BoxedValue> loaded_from_short;  // none: refused as too short
  };
  // Stored numbers are little-endian: 07000000 is 7 and 0000803f is the float bit pattern
  // 3f800000, which is 1.0. The bool row stores 02 to show that a byte other than 1 also reads as
  // true. The double row stores the eight bytes of 3.0, equal to its develop default, and still
  // expects none, so a value that was merely left alone would fail.
  const Kind kinds[] = {
      {"bool", false, true, FromHex("02"), true, {}, std::nullopt},
      {"int32", 3, 30, FromHex("07000000"), 7, FromHex("0700"), std::nullopt},
      {"float", 3.0f, -1.5f, FromHex("0000803f"), 1.0f, FromHex("000080"), std::nullopt},
      {"text", "abc", "xyz", {'h', 'e', 'l', 'l', 'o'}, "hello", {'h', 'i'}, BoxedValue("hi")},
      // Kinds that are never stored become none once a value is saved, whatever its length.
      {"double", 3.0, 4.0, FromHex("0000000000000840"), BoxedValue(), FromHex("01"), BoxedValue()},
      {"enumeration", BoxedValue::OfEnum(Quality::High), BoxedValue::OfEnum(Quality::Low), FromHex("0100000000000000"),
       BoxedValue(), FromHex("01"), BoxedValue()},
      {"none", BoxedValue(), BoxedValue(), FromHex("01"), BoxedValue(), {}, BoxedValue()},
  };
  enum class Stored { Present, Absent, TooShort };
  const auto store = OpenStore();
  int case_number = 0;
  for (const auto& kind : kinds) {
    for (const Stored stored : {Stored::Present, Stored::Absent, Stored::TooShort}) {
      for (const bool on_master : {false, true}) {
        // All cases share one store, so each takes a new key. Seven kinds, three stored states and
        // two flag values make 42 cases, k0 to k41; a reused key would let an earlier case's bytes
        // turn an absent value into a present one.
        const std::string key = "k" + std::to_string(case_number++);
        const std::string what = std::string(kind.name) + (stored == Stored::Present  ? " present"
                                                           : stored == Stored::Absent ? " absent"
                                                                                      : " too short") +
                                 (on_master ? " on master" : "");
        // The mark is built before the flag is set for its case, so the flag has to be consulted
        // when loading. A flag captured at construction would be the one left over from the
        // previous case.
        DebugMenuSaveAttribute mark(key, kind.develop, kind.master);
        DebugMenuSaveAttribute::SetOnMaster(on_master);
        // With the flag set, key k1 is looked up as __debug_on_master_k1.
        const std::string stored_key = on_master ? "__debug_on_master_" + key : key;
        if (stored != Stored::Absent)
          KeyValueLocatorUtil::Put(*store, stored_key, stored == Stored::Present ? kind.stored : kind.short_bytes);
        // A value under the other set of keys is never read.
        KeyValueLocatorUtil::Put(*store, on_master ? key : "__debug_on_master_" + key, kind.stored);

        // Cleared right before the load, so that the warning counts below belong to this load
        // alone.
        log->Clear();
        const bool loaded = mark.LoadSavedValue();
        const BoxedValue& applying = on_master ? mark.DefaultMasterValue() : mark.DefaultDevelopValue();
        const BoxedValue& other = on_master ? mark.DefaultDevelopValue() : mark.DefaultMasterValue();
        const BoxedValue& made = on_master ? kind.master : kind.develop;
        EXPECT_EQ(other, on_master ? kind.develop : kind.master) << what << ": the other default is left alone";
        if (stored == Stored::Absent) {
          EXPECT_FALSE(loaded) << what;
          EXPECT_EQ(applying, made) << what;
        } else if (stored == Stored::TooShort && !kind.loaded_from_short) {
          // Two bytes can't fill an int32 and three can't fill a float. Such a load returns false,
          // as for an absent key, but also logs exactly one warning.
          EXPECT_FALSE(loaded) << what;
          EXPECT_EQ(applying, made) << what << ": the default is kept";
          EXPECT_EQ(log->Count(LogLevel::Warning), 1u) << what;
        } else {
          // Short values land here too when the row names a result for them: text takes any
          // length, so "hi" loads as it is, and kinds that are never stored become none. The
          // branch above has taken the rows without such a result, so the optional holds a value
          // when it is dereferenced.
          EXPECT_TRUE(loaded) << what;
          EXPECT_EQ(applying, stored == Stored::Present ? kind.loaded : *kind.loaded_from_short) << what;
          EXPECT_EQ(applying, mark.GetDefault()) << what;
          EXPECT_EQ(log->Count(LogLevel::Warning), 0u) << what;
        }
      }
    }
  }
}

// Without a locator, loading reports false and saving does nothing, while asking for a converted
// value directly raises. Callers of GetLDBToType therefore need a store in place first.
TEST_F(SavedValuesTest, WithoutAStoreNothingLoadsAndNothingIsSaved) {
  DebugMenuSaveAttribute mark("lives", 3);
  EXPECT_FALSE(mark.LoadSavedValue());
  EXPECT_EQ(mark.GetDefault(), BoxedValue(3));
  mark.SetDefault(5);  // no store: nothing, and no error
  EXPECT_THROW((void)mark.GetLDBToType("lives", 3), engine::InvalidOperationError);
}

TEST_F(SavedValuesTest, SetDefaultStoresTheFourKindsByTheirExactKindAndNothingElse) {
  struct Case {
    BoxedValue value;
    const char* hex;  // nullptr: nothing is stored
  };
  // The 7 rows show that the exact type decides: an int is stored as four bytes, while the same
  // number as a 64-bit, 8-bit or unsigned integer is not stored at all. -2 is written in two's
  // complement, lowest byte first, and text as its UTF-8 bytes without a terminator.
  const Case cases[] = {
      {true, "01"},
      {false, "00"},
      {7, "07000000"},
      {-2, "feffffff"},
      {1.0f, "0000803f"},
      {"h\xC3\xA9", "68c3a9"},
      {"", ""},
      {3.0, nullptr},
      {std::int64_t{7}, nullptr},
      {std::int8_t{7}, nullptr},
      {std::uint32_t{7}, nullptr},
      {BoxedValue::OfEnum(Quality::High), nullptr},
      {BoxedValue(), nullptr},
  };
  const auto store = OpenStore();
  for (const bool on_master : {false, true}) {
    DebugMenuSaveAttribute::SetOnMaster(on_master);
    int index = 0;
    for (const auto& c : cases) {
      const std::string key = "value" + std::to_string(index++);
      // The defaults are ints in every case, whatever is saved, so it is the kind of the saved
      // value and not that of the default that decides whether it is stored.
      const DebugMenuSaveAttribute mark(key, 42, 43);
      mark.SetDefault(c.value);
      const std::string stored_key = on_master ? "__debug_on_master_" + key : key;
      const std::string what = c.value.ToText() + (on_master ? " on master" : "");
      if (c.hex) {
        EXPECT_TRUE(KeyValueLocatorUtil::HasKey(*store, stored_key)) << what;
        EXPECT_EQ(Hex(KeyValueLocatorUtil::Get(*store, stored_key)), c.hex) << what;
      } else {
        EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, stored_key)) << what;
      }
      EXPECT_EQ(mark.DefaultDevelopValue(), BoxedValue(42)) << what << ": the defaults in memory stay";
      EXPECT_EQ(mark.DefaultMasterValue(), BoxedValue(43)) << what;
    }
  }
}

TEST_F(SavedValuesTest, AValueTheStoreRefusesIsRaisedNamingItsKey) {
  const std::string file = folder.File("refusing.db");
  auto closed = std::make_shared<engine::SqliteKeyValueStore>(file);
  closed->Close();  // refuses every write from now on
  DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(closed));
  const DebugMenuSaveAttribute mark("lives", 3);
  try {
    mark.SetDefault(5);
    // Reached only if SetDefault returns normally. A try block is used because the message of the
    // exception is examined as well as its type.
    ADD_FAILURE() << "a refused value raised nothing";
  } catch (const engine::StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("\"lives\""), std::string::npos) << e.what();
  }
  // The store is still closed, so this call would raise if it got as far as a write.
  mark.SetDefault(3.0);  // a kind that is never stored: nothing to refuse
  EXPECT_FALSE(engine::SqliteKeyValueStore(file).HasKey(engine::AsBytes("lives")));
}

// A settings object whose fields carry save marks, as a host's debug window would keep it.
struct DebugSettings {
  // These initial values equal the develop defaults given to the marks below, but LoadSettings
  // overwrites each of them with the default of its mark.
  bool m_ShowFps = false;
  int m_Lives = 3;
  float m_Speed = 1.5f;
  std::string m_Name = "player";
};

// The first two marks carry separate develop and master defaults, such as 3 and 9 lives. The last
// two are given a single default, which applies on master as well.
void RegisterSettings() {
  engine::TypeRegistry::Register<DebugSettings>(
      "DebugSettings", engine::TypeDeclaration<DebugSettings>()
                           .Field("m_ShowFps", &DebugSettings::m_ShowFps).With(DebugMenuSaveAttribute("show_fps", false, true))
                           .Field("m_Lives", &DebugSettings::m_Lives).With(DebugMenuSaveAttribute("lives", 3, 9))
                           .Field("m_Speed", &DebugSettings::m_Speed).With(DebugMenuSaveAttribute("speed", 1.5f))
                           .Field("m_Name", &DebugSettings::m_Name).With(DebugMenuSaveAttribute("name", "player")));
}

// Each saved field takes the default that applies after loading it.
DebugSettings LoadSettings() {
  DebugSettings settings;
  for (const auto& field : engine::Type::Of<DebugSettings>().Fields(engine::kInstanceMembers)) {
    auto* mark = field->FindAttribute<DebugMenuSaveAttribute>();
    // The result can be ignored: when nothing is loaded the mark keeps its default, and GetDefault
    // then returns that.
    mark->LoadSavedValue();
    field.WriteToObject(settings, mark->GetDefault());
  }
  return settings;
}

// Writes every field, changed or not, so a default that was merely loaded also ends up in the
// store under the key of the current flag.
void SaveSettings(const DebugSettings& settings) {
  for (const auto& field : engine::Type::Of<DebugSettings>().Fields(engine::kInstanceMembers))
    field->FindAttribute<DebugMenuSaveAttribute>()->SetDefault(field.ReadFromObject(settings));
}

TEST_F(SavedValuesTest, ValuesSavedThroughTheirFieldsComeBackFromTheReopenedStore) {
  const std::string file = folder.File("debug_values.db");
  // One run of a program: a world, the store opened, the settings loaded, changed and saved, the
  // store closed.
  const auto run = [&](bool on_master, const std::function<void(DebugSettings&)>& change) {
    engine::World world;
    RegisterSettings();
    auto sqlite = std::make_shared<engine::SqliteKeyValueStore>(file);
    DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(sqlite));
    DebugMenuSaveAttribute::SetOnMaster(on_master);
    DebugSettings settings = LoadSettings();
    // Copied before the change is applied, so a run returns what it found in the store and not
    // what it saved.
    const DebugSettings loaded = settings;
    if (change) {
      change(settings);
      SaveSettings(settings);
    }
    sqlite->Close();
    Reset();  // a new program: nothing of this run stays in memory
    return loaded;
  };

  const DebugSettings first = run(false, [](DebugSettings& s) {
    s.m_ShowFps = true;
    s.m_Lives = 5;
    s.m_Speed = 0.25f;
    s.m_Name = "tester";
  });
  EXPECT_EQ(first.m_Lives, 3) << "nothing saved yet: the develop defaults";
  EXPECT_EQ(first.m_Name, "player");

  // An empty function means a run that only loads: it changes nothing and saves nothing.
  const DebugSettings second = run(false, nullptr);
  EXPECT_TRUE(second.m_ShowFps);
  EXPECT_EQ(second.m_Lives, 5);
  EXPECT_EQ(second.m_Speed, 0.25f);
  EXPECT_EQ(second.m_Name, "tester");

  // On master the keys carry the prefix: the master defaults apply and the develop keys stay.
  const DebugSettings master = run(true, [](DebugSettings& s) {
    s.m_Lives = 99;
    s.m_Name = "master";
  });
  EXPECT_TRUE(master.m_ShowFps) << "the master default";
  EXPECT_EQ(master.m_Lives, 9);
  EXPECT_EQ(master.m_Name, "player");
  const DebugSettings master_again = run(true, nullptr);
  EXPECT_EQ(master_again.m_Lives, 99);
  EXPECT_EQ(master_again.m_Name, "master");
  EXPECT_EQ(master_again.m_Speed, 1.5f) << "the master default, saved again under the prefixed key";

  // Reads the file by literal key, without a mark or the on-master flag in between, to prove that
  // both sets of keys exist side by side.
  HostKeyValueLocator raw(std::make_shared<engine::SqliteKeyValueStore>(file));
  EXPECT_EQ(KeyValueLocatorUtil::GetInt(raw, "lives"), 5) << "the develop key is untouched";
  EXPECT_EQ(KeyValueLocatorUtil::GetString(raw, "name"), "tester");
  EXPECT_EQ(KeyValueLocatorUtil::GetFloat(raw, "speed"), 0.25f);
  EXPECT_EQ(KeyValueLocatorUtil::GetInt(raw, "__debug_on_master_lives"), 99);
  const DebugSettings develop_again = run(false, nullptr);
  EXPECT_EQ(develop_again.m_Lives, 5);
  EXPECT_EQ(develop_again.m_Name, "tester");
}

TEST_F(SavedValuesTest, TheResetPutsBackTheDefaultsThatLoadsChanged) {
  RegisterSettings();
  const auto store = OpenStore();
  KeyValueLocatorUtil::Put(*store, "lives", 8);
  auto* mark = engine::Type::Of<DebugSettings>().FindField("m_Lives", engine::kInstanceMembers)->Info().FindAttribute<DebugMenuSaveAttribute>();
  ASSERT_TRUE(mark->LoadSavedValue());
  EXPECT_EQ(mark->GetDefault(), BoxedValue(8));
  // The flag is set only so that the reset has something to clear. The reset must undo three
  // things: the loaded 8 goes back to 3, the flag to false and the locator to null.
  DebugMenuSaveAttribute::SetOnMaster(true);
  DebugMenuSaveAttribute::ResetForTests();
  EXPECT_EQ(mark->DefaultDevelopValue(), BoxedValue(3));
  EXPECT_FALSE(DebugMenuSaveAttribute::OnMaster());
  EXPECT_EQ(DebugMenuSaveAttribute::DebugSettingLocator(), nullptr);
}

}  // namespace
}  // namespace vemlo
