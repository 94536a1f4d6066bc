/*
 * Compares the one-line text ObjectDumper writes for boxed values with exact expected strings. The
 * fixture registers the small records below with the core type registry, and a dump lists their
 * members in the order they were declared there. The base fixture resets that registry around each
 * test, so the registrations belong to the constructor. The tests follow the counter that limits
 * nesting, the marks and bounds that end loops, long chains and huge texts, and the hiding of
 * secret members.
 */
#include "debug/dumper/ObjectDumper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/crypto/VolatilePassword.h"
#include "content/store/StringPair.h"
#include "debug/DebugTestSupport.h"
#include "debug/dumper/ContentTypes.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {
namespace {

using engine::BoxedValue;
using engine::BoxTraits;
using engine::TypeDeclaration;

// Registered with a name for each number, so a dump shows the name: Colour::Red is written as
// "(Colour):Red", not as 1.
enum class Colour { Red = 1, Green = 2 };

// Registered as an interface, which makes a member of this type print as "..." both when it is
// null, as in Numbers, and when it is set, as in Linked.
class Contract {
 public:
  virtual ~Contract() = default;
};

// With nothing to list, both halves of the dump fall back to their placeholders: "{no field},{no
// property}".
struct Empty {};
struct Inner {
  int m_Value = 5;
};
// Holds a record by value, to show what one level of nesting costs: with counter 1 m_Inner prints
// as "{...,...}", with counter 3 its m_Value is reached.
struct Outer {
  int m_Count = 2;
  Inner m_Inner;
};
struct Marked {
  int m_Old = 1;
  int m_New = 2;
};
struct Numbers {
  float m_Ratio = 0.100000024f;  // needs 9 digits to read back
  double m_Exact = 0.1;
  Colour m_Colour = Colour::Green;
  std::string m_Name = "box";
  // A text builder prints its content as a string does, "(TextBuilder)m_Log:line", not a list of
  // members.
  std::shared_ptr<engine::TextBuilder> m_Log = std::make_shared<engine::TextBuilder>("line");
  std::shared_ptr<engine::TextBuilder> m_NoLog;
  // A null reference to a registered record prints "{null}", inside the braces of a nested object,
  // while the null text builder above prints a bare "null".
  std::shared_ptr<Inner> m_Missing;
  std::shared_ptr<Contract> m_Contract;
  std::vector<int> m_List{7};
};
struct Props {
  std::vector<int> items{1};
  [[nodiscard]] int Count() const { return 4; }
  // Reading this needs an index that the dumper does not have, so the entry prints as
  // "(int32)[]:..." and the registered name "Item" does not appear.
  [[nodiscard]] int At(int index) const { return items.at(static_cast<std::size_t>(index)); }
  // With a setter and no getter there is no value to read. The entry stays empty but keeps its
  // comma, which gives the two commas after "Count:4".
  void SetSecret(std::string) {}
  [[nodiscard]] float Ratio() const { return 0.5f; }
};
struct Credentials {
  std::string m_User = "ann";
  std::string m_Password = "hunter2";
  [[nodiscard]] std::string Token() const { return "bearer-abc"; }
};
// A getter that throws must not end the dump: Boom prints "(error)" without the exception's text,
// and Fine after it is still read and prints 1.
struct Throwing {
  [[nodiscard]] int Boom() const { throw std::runtime_error("no value here"); }
  [[nodiscard]] int Fine() const { return 1; }
};
// A contract-typed member in both lists: named by its type, its value not followed.
struct Linked {
  std::shared_ptr<Contract> m_Link = std::make_shared<Contract>();
  [[nodiscard]] std::shared_ptr<Contract> Link() const { return m_Link; }
};
// The write-only property stands last here, so its empty entry leaves the whole dump ending in a
// comma.
struct WriteOnlyLast {
  [[nodiscard]] int Count() const { return 4; }
  void SetSecret(std::string) {}
};

// Records that refer to others of their kind: chains, loops and shared branches.
struct Node {
  int m_Id = 0;
  std::shared_ptr<Node> m_Next;
  std::shared_ptr<Node> m_Other;
  std::string m_Text;
};

class ObjectDumperTest : public testing::DebugStateTest {
 protected:
  // The base constructor has reset the registry by now, so each test registers these names from
  // the same starting state.
  ObjectDumperTest() {
    auto& types = engine::TypeRegistry::Core();
    types.RegisterEnum<Colour>("Colour", {{1, "Red"}, {2, "Green"}});
    types.Register<Contract>("Contract", TypeDeclaration<Contract>().AsInterface());
    types.Register<Empty>("Empty", TypeDeclaration<Empty>());
    types.Register<Inner>("Inner", TypeDeclaration<Inner>().Field("m_Value", &Inner::m_Value));
    // NonPublic applies to m_Inner, declared just before it. The field still appears in the
    // expected dumps, so being non-public does not hide a member.
    types.Register<Outer>("Outer", TypeDeclaration<Outer>().Field("m_Count", &Outer::m_Count).Field("m_Inner", &Outer::m_Inner).NonPublic());
    // Obsolete applies to the field before it: m_Old prints "(obsolete)" in place of its 1, and
    // m_New prints its 2.
    types.Register<Marked>("Marked", TypeDeclaration<Marked>().Field("m_Old", &Marked::m_Old).Obsolete().Field("m_New", &Marked::m_New));
    types.Register<Numbers>("Numbers", TypeDeclaration<Numbers>()
                                           .Field("m_Ratio", &Numbers::m_Ratio)
                                           .Field("m_Exact", &Numbers::m_Exact)
                                           .Field("m_Colour", &Numbers::m_Colour)
                                           .Field("m_Name", &Numbers::m_Name)
                                           .Field("m_Log", &Numbers::m_Log)
                                           .Field("m_NoLog", &Numbers::m_NoLog)
                                           .Field("m_Missing", &Numbers::m_Missing)
                                           .Field("m_Contract", &Numbers::m_Contract)
                                           .Field("m_List", &Numbers::m_List));
    // Items is boxed by hand under the general sequence type, so it is announced as "(array)",
    // while its content still names the real element type: "(int32[])[]:{(int32):1}".
    types.Register<Props>("Props", TypeDeclaration<Props>()
                                       .Property("Count", &Props::Count)
                                       .WriteOnlyProperty<std::string>("Secret", &Props::SetSecret)
                                       .IndexedProperty<int, int>("Item", &Props::At)
                                       .Property("Ratio", &Props::Ratio)
                                       .BoxedProperty<engine::SequenceBase>("Items", [](const Props& p) { return BoxTraits<std::vector<int>>::Box(p.items); }));
    // Secret replaces the value with "(hidden)" and leaves the type and name readable. Token
    // carries Secret alone and is hidden too, so it is this mark that counts, for fields and
    // properties alike.
    types.Register<Credentials>("Credentials", TypeDeclaration<Credentials>()
                                                   .Field("m_User", &Credentials::m_User)
                                                   .Field("m_Password", &Credentials::m_Password).NonPublic().Secret()
                                                   .Property("Token", &Credentials::Token).Secret());
    types.Register<Throwing>("Throwing", TypeDeclaration<Throwing>().Property("Boom", &Throwing::Boom).Property("Fine", &Throwing::Fine));
    types.Register<Linked>("Linked", TypeDeclaration<Linked>().Field("m_Link", &Linked::m_Link).Property("Link", &Linked::Link));
    types.Register<WriteOnlyLast>("WriteOnlyLast", TypeDeclaration<WriteOnlyLast>()
                                                       .Property("Count", &WriteOnlyLast::Count)
                                                       .WriteOnlyProperty<std::string>("Secret", &WriteOnlyLast::SetSecret));
    types.Register<Node>("Node", TypeDeclaration<Node>()
                                     .Field("m_Id", &Node::m_Id)
                                     .Field("m_Next", &Node::m_Next)
                                     .Field("m_Other", &Node::m_Other)
                                     .Field("m_Text", &Node::m_Text));
    RegisterContentTypes();
  }
  // Boxes a record as an object held by a new shared pointer; without an argument the record keeps
  // its default member values, which are the ones in the expected texts.
  template <class T>
  static BoxedValue Object(T value = {}) {
    return BoxedValue::OfObject(std::make_shared<T>(std::move(value)));
  }
};

TEST_F(ObjectDumperTest, DumpsValuesSequencesAndObjectsAsOneLine) {
  struct Case {
    const char* what;
    BoxedValue obj;
    int counter;
    std::string dump;
  };
  // The second value is the counter a dump starts with. A spent counter gives "..." for each thing
  // not followed: two list items at 0 print "{......}", and an object at 0 prints "...,...", once
  // for fields and once for properties. With counter 1 the properties still print "{no property}",
  // so the fields have not used up their count.
  const Case cases[] = {
      {"none", BoxedValue(), 3, "null"},
      {"counter -1", 5, -1, "..."},
      {"the integer 5", 5, 3, "(int32):5"},
      {"a text, not its characters", "hello", 3, "(string):hello"},
      {"a list of two integers", BoxTraits<std::vector<int>>::Box({1, 2}), 3, "(int32[])[]:{(int32):1(int32):2}"},
      {"items past the counter", BoxTraits<std::vector<int>>::Box({1, 2}), 0, "(int32[])[]:{......}"},
      {"an enumeration value", BoxedValue::OfEnum(Colour::Red), 3, "(Colour):Red"},
      {"no fields", Object<Empty>(), 3, "{no field},{no property}"},
      {"counter 1 with a nested object", Object<Outer>(), 1, "(int32)m_Count:2,(class:Inner)m_Inner:{...,...},{no property}"},
      {"counter 3 with a nested object", Object<Outer>(), 3,
       "(int32)m_Count:2,(class:Inner)m_Inner:{(int32)m_Value:5,{no property}},{no property}"},
      {"counter 0", Object<Outer>(), 0, "...,..."},
      {"obsolete", Object<Marked>(), 3, "(int32)m_Old:(obsolete),(int32)m_New:2,{no property}"},
      {"floats, an enumeration, texts, builders, none, an interface and a list", Object<Numbers>(), 3,
       "(float)m_Ratio:0.100000024,(double)m_Exact:0.1,(Colour)m_Colour:Green,(string)m_Name:box,"
       "(TextBuilder)m_Log:line,(TextBuilder)m_NoLog:null,(class:Inner)m_Missing:{null},(Contract)m_Contract:...,"
       "(class:int32[])m_List:{(int32[])[]:{(int32):7}},{no property}"},
      {"indexed and unreadable properties", Object<Props>(), 3,
       "{no field},(int32)Count:4,,(int32)[]:...,(float)Ratio:0.5,(array)Items:{(int32[])[]:{(int32):1}}"},
      {"an interface-typed field and property", Object<Linked>(), 3, "(Contract)m_Link:...,(Contract)Link:..."},
      {"an unreadable property last", Object<WriteOnlyLast>(), 3, "{no field},(int32)Count:4,"},
      {"secrets", Object<Credentials>(), 3, "(string)m_User:ann,(string)m_Password:(hidden),(string)Token:(hidden)"},
      {"a throwing getter", Object<Throwing>(), 3, "{no field},(int32)Boom:(error),(int32)Fine:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectDumper::VarDump(c.obj, c.counter), c.dump) << c.what;

  // Fewer digits would not read back to the same float.
  EXPECT_NE(std::strtof("0.10000002", nullptr), 0.100000024f);
  // The two texts are the eight-digit neighbours of 0.100000024, one below and one above. Neither
  // reads back to the same float, so the ninth digit in m_Ratio's dump is needed.
  EXPECT_NE(std::strtof("0.10000003", nullptr), 0.100000024f);
}

TEST_F(ObjectDumperTest, TheCountIsTheCallersAndEachListLowersItByOne) {
  const auto outer = Object<Outer>();
  int count = 3;
  // The count is changed in the caller's variable, from 3 to 2 here, even though there is no
  // property to list.
  EXPECT_EQ(ObjectDumper::ToStringProperties(outer, count), "{no property}");
  EXPECT_EQ(count, 2);
  // Starts with 2 and passes the lowered 1 on to m_Inner, which is still enough to print m_Value.
  EXPECT_EQ(ObjectDumper::ToStringFields(outer, count), "(int32)m_Count:2,(class:Inner)m_Inner:{(int32)m_Value:5,{no property}}");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ObjectDumper::ToStringFields(outer, count), "(int32)m_Count:2,(class:Inner)m_Inner:{...,...}")
      << "the nested object gets the lowered count";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ObjectDumper::ToStringFields(outer, count), "...");
  EXPECT_EQ(count, 0) << "a spent count stays";
  EXPECT_EQ(ObjectDumper::MAX_ITERATION, 3);
}

// A dump of any graph ends, however large its counter: an object met again on its own path is
// marked and not followed round, the depth is held to the content limits' nesting, and the text
// is bounded.
TEST_F(ObjectDumperTest, LoopsChainsAndSharedBranchesEndWithinBounds) {
  const auto node = [](int id) {
    auto made = std::make_shared<Node>();
    made->m_Id = id;
    return made;
  };
  // Loops: a record that holds itself, and two that hold each other; a record met twice side by
  // side, not on its own path, is dumped both times.
  const auto self = node(1);
  self->m_Next = self;
  // The counter is far larger than the loop needs, so it is the mark for a repeated object that
  // has to end this dump, not a spent count.
  EXPECT_EQ(ObjectDumper::VarDump(BoxedValue::OfObject(self), 13000),
            "(int32)m_Id:1,(class:Node)m_Next:{(met again above)},(class:Node)m_Other:{null},(string)m_Text:,{no property}");
  const auto a = node(1);
  const auto b = node(2);
  a->m_Next = b;
  b->m_Next = a;
  // Node 3 is reached through a and b and also straight from a. Neither path holds it twice, so
  // the expected text spells it out in both places.
  b->m_Other = node(3);
  a->m_Other = b->m_Other;
  EXPECT_EQ(ObjectDumper::VarDump(BoxedValue::OfObject(a), 100000),
            "(int32)m_Id:1,(class:Node)m_Next:{(int32)m_Id:2,(class:Node)m_Next:{(met again above)},"
            "(class:Node)m_Other:{(int32)m_Id:3,(class:Node)m_Next:{null},(class:Node)m_Other:{null},(string)m_Text:,{no property}},"
            "(string)m_Text:,{no property}},"
            "(class:Node)m_Other:{(int32)m_Id:3,(class:Node)m_Next:{null},(class:Node)m_Other:{null},(string)m_Text:,{no property}},"
            "(string)m_Text:,{no property}");
  // The loops are made of owning pointers, so these records would never be freed unless one link
  // of each loop is cut.
  self->m_Next.reset();
  a->m_Next.reset();

  // A chain of 20,000 records: 256 levels are written, then "..." as when the counter runs out.
  const auto head = node(0);
  auto last = head;
  // Reads from the right: the new record is hung behind the old last one, then last moves on to
  // it, so the ids run from 0 at head to 19,999.
  for (int i = 1; i < 20000; ++i) last = last->m_Next = node(i);
  const std::string chain = ObjectDumper::VarDump(BoxedValue::OfObject(head), 20000);
  std::size_t written = 0;
  // Each level writes its id once, so the number of matches is the number of levels.
  for (auto at = chain.find("(int32)m_Id:"); at != std::string::npos; at = chain.find("(int32)m_Id:", at + 1)) ++written;
  EXPECT_EQ(written, static_cast<std::size_t>(ObjectDumper::kMaxDepth));
  // Ids start at 0, so record 255 is the 256th level and the last one written.
  EXPECT_NE(chain.find("(int32)m_Id:255,(class:Node)m_Next:{...,...}"), std::string::npos);
  // Left to its destructors, the chain would free each record from inside the one before,
  // thousands of calls deep, and could overflow the stack. Moving the link out first frees one
  // record per step.
  for (auto at = head; at;) at = std::move(at->m_Next);  // taken apart link by link

  // Branches shared 2^40 ways, and a 20 MiB text: the text stops at its bound.
  auto shared = node(40);
  // Both links of a record lead to the same record below, so 41 records make 2^40 paths. No path
  // repeats a record and the depth stays far below kMaxDepth, which leaves the text bound to stop
  // the dump.
  for (int i = 39; i >= 0; --i) {
    auto above = node(i);
    above->m_Next = shared;
    above->m_Other = shared;
    shared = above;
  }
  const std::string wide = ObjectDumper::VarDump(BoxedValue::OfObject(shared), ObjectDumper::kMaxDepth);
  EXPECT_EQ(wide.size(), ObjectDumper::kMaxTextBytes + 3);
  EXPECT_TRUE(wide.ends_with("..."));
  const auto text = node(1);
  text->m_Text = std::string(20u << 20, 't') + "ü";
  const std::string longText = ObjectDumper::VarDump(BoxedValue::OfObject(text), 3);
  EXPECT_LE(longText.size(), ObjectDumper::kMaxTextBytes + 3);
  // The "ü" straddles the bound: its first byte is the last within it.
  const std::size_t before = std::string("(int32)m_Id:1,(class:Node)m_Next:{null},(class:Node)m_Other:{null},(string)m_Text:").size();
  // Fills the dump to one byte short of kMaxTextBytes, counting the text ahead of m_Text in
  // before. Only the first of the two bytes of "ü" would fit, so the character has to go as a
  // whole.
  text->m_Text = std::string(ObjectDumper::kMaxTextBytes - 1 - before, 't') + "ü";
  const std::string straddling = ObjectDumper::VarDump(BoxedValue::OfObject(text), 3);
  EXPECT_EQ(straddling.size(), ObjectDumper::kMaxTextBytes - 1 + 3) << "cut before the character, not inside it";
}

TEST_F(ObjectDumperTest, TheContentPasswordsKeyMaterialIsHidden) {
  const auto password = std::make_shared<VolatilePassword>(engine::Bytes{1, 2, 3, 4});
  EXPECT_EQ(ObjectDumper::VarDump(BoxedValue::OfObject(password), ObjectDumper::MAX_ITERATION),
            "(uint8[])m_Base:(hidden),(bool)HasKeyFile:true");
  RegisterContentTypes();  // again: nothing changes
  // Dumped after the second registration, to show that Key and Value are still listed once each.
  const auto pair = BoxedValue::OfObject(std::make_shared<StringPair>("k", "v"));
  EXPECT_EQ(ObjectDumper::VarDump(pair, 3), "(string)Key:k,(string)Value:v,{no property}");
}

}  // namespace
}  // namespace vemlo
