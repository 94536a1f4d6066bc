// Subscription tokens, the object pool and the small static helpers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/CheckedList.h"
#include "engine/Errors.h"
#include "engine/Event.h"
#include "engine/types/Type.h"
#include "engine/types/TypeRegistry.h"
#include "engine/World.h"
#include "foundation/util/EngineWeakReference.h"
#include "foundation/util/ObjectPool.h"
#include "foundation/util/StringUtil.h"
#include "foundation/util/TypeUtil.h"
#include "foundation/util/Unsubscriber.h"
#include "foundation/util/Utilities.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;

// The callback sees the count before the removal, hence 2 and then 1. Dispose is not limited to
// one use: each call removes one more equal value while the list holds one. The third call finds
// no 4 and skips the callback too.
TEST(UnsubscriberTest, TheListFormCallsItsCallbackBeforeRemovingOneCopy) {
  auto list = std::make_shared<engine::CheckedList<int>>();
  for (int v : {4, 4}) list->Add(v);
  std::vector<std::size_t> count_seen_by_callback;
  Unsubscriber<int> token(list, 4, [&](const int&) { count_seen_by_callback.push_back(list->Count()); });
  token.Dispose();
  token.Dispose();
  token.Dispose();  // nothing left
  EXPECT_THAT(count_seen_by_callback, ElementsAre(2u, 1u));
  EXPECT_TRUE(list->Empty());
}

TEST(UnsubscriberTest, TheCollectionFormCreateDoesNotAddAndADummyDoesNothing) {
  auto observers = std::make_shared<std::vector<std::string>>();
  auto subscribed = Unsubscriber<std::string, std::vector<std::string>>::SubscribeAndCreate(observers, "a");
  EXPECT_THAT(*observers, ElementsAre("a"));
  // Create only makes the token, so the caller has to see to the adding. Disposal goes by value,
  // which is why this token can remove a "b" that it never added.
  auto created = Unsubscriber<std::string, std::vector<std::string>>::Create(observers, "b");
  EXPECT_THAT(*observers, ElementsAre("a"));
  observers->push_back("b");  // somebody else adds it
  created->Dispose();
  EXPECT_THAT(*observers, ElementsAre("a"));
  Unsubscriber<std::string, std::vector<std::string>>::CreateDummy()->Dispose();
  subscribed->Dispose();
  EXPECT_TRUE(observers->empty());
}

TEST(UnsubscriberTest, TheDictionaryFormRemovesTheKeyBeforeItsCallback) {
  using Map = std::map<std::string, int>;
  auto dictionary = std::make_shared<Map>();
  std::vector<bool> key_present_in_callback;
  // The order is the reverse of the list form: the key is already gone when the callback runs, so
  // it records false. The second Dispose finds no key and does not call back.
  auto token = Unsubscriber<int, std::string, Map>::SubscribeAndCreate(dictionary, "k", 1, [&](const std::string& key) {
    key_present_in_callback.push_back(dictionary->contains(key));
  });
  // The returned token is dropped at once, yet the entry stays: only Dispose unsubscribes, not
  // destruction. The first token works by key alone, so it later removes this replacement value
  // too.
  Unsubscriber<int, std::string, Map>::SubscribeAndCreate(dictionary, "k", 2);  // replaces
  EXPECT_EQ(dictionary->at("k"), 2);
  token->Dispose();
  token->Dispose();
  EXPECT_THAT(key_present_in_callback, ElementsAre(false));
  auto dummy = Unsubscriber<int, std::string, Map>::CreateDummy();
  (*dictionary)[""] = 0;
  dummy->Dispose();
  EXPECT_EQ(dictionary->size(), 1u);
}

TEST(DictionaryUtilTest, CountsGoUpAndComeDownToRemoval) {
  struct Case {
    int start;
    bool present_after;
    int value_after;
  };
  // A count of 1 or less is removed rather than stored as zero or below, while 3 becomes 2.
  // Entries that start at 0 or -2 go as well.
  for (const Case& c : {Case{1, false, 0}, Case{3, true, 2}, Case{0, false, 0}, Case{-2, false, 0}}) {
    SCOPED_TRACE(c.start);
    std::unordered_map<std::string, int> counts{{"k", c.start}};
    DictionaryUtil::CountDownAndRemove(counts, std::string("k"));
    EXPECT_EQ(counts.contains("k"), c.present_after);
    if (c.present_after) {
      EXPECT_EQ(counts.at("k"), c.value_after);
    }
  }
  std::unordered_map<std::string, int> counts;
  // A missing key must not be inserted on the way, as indexing the map with operator[] would do.
  DictionaryUtil::CountDownAndRemove(counts, std::string("missing"));
  EXPECT_TRUE(counts.empty());
  DictionaryUtil::CountUp(counts, std::string("k"));
  DictionaryUtil::CountUp(counts, std::string("k"));
  EXPECT_EQ(counts.at("k"), 2);
}

struct LoggedDisposal final : engine::Disposable {
  LoggedDisposal(std::vector<std::string>* log, std::string name, bool fails = false) : log(log), name(std::move(name)), fails(fails) {}
  // The name is logged before the throw, so a failed disposal still appears in the log.
  void Dispose() override {
    log->push_back(name);
    if (fails) throw std::runtime_error("dispose failed");
  }
  std::vector<std::string>* log;
  std::string name;
  bool fails;
};

TEST(DisposeUtilTest, DisposesInOrderAndStopsAtTheFirstFailure) {
  std::vector<std::string> log;
  // The null entry is skipped. "b" logs itself and throws, the exception reaches the caller, and
  // "c" is never disposed.
  std::vector<std::shared_ptr<engine::Disposable>> items{std::make_shared<LoggedDisposal>(&log, "a"), nullptr,
                                                          std::make_shared<LoggedDisposal>(&log, "b", true),
                                                          std::make_shared<LoggedDisposal>(&log, "c")};
  EXPECT_THROW(DisposeUtil::DisposeALL(items), std::runtime_error);
  EXPECT_THAT(log, ElementsAre("a", "b"));

  log.clear();
  // A std::map iterates by key, so "one" comes first although it is listed second. The container
  // keeps its entries: disposal does not empty it.
  std::map<int, std::shared_ptr<LoggedDisposal>> by_key{{2, std::make_shared<LoggedDisposal>(&log, "two")},
                                                    {1, std::make_shared<LoggedDisposal>(&log, "one")}};
  DisposeUtil::DisposeALL(by_key);
  EXPECT_THAT(log, ElementsAre("one", "two"));
  EXPECT_EQ(by_key.size(), 2u);
}

TEST(SmallHelpersTest, AddUniqueAndHandlerCounts) {
  std::vector<int> list{1};
  ListUtil::AddUnique(list, 1);
  ListUtil::AddUnique(list, 2);
  EXPECT_THAT(list, ElementsAre(1, 2));

  engine::Event<int> callback;
  EXPECT_EQ(DelegateUtil::GetLength(callback), 0);
  for (int i = 0; i < 3; ++i) callback.Add([](int) {});
  EXPECT_EQ(DelegateUtil::GetLength(callback), 3);
  // A delegate with no target counts as zero handlers.
  EXPECT_EQ(DelegateUtil::GetLength(engine::Delegate<void()>()), 0);
}

TEST(StringUtilTest, NumbersAsTextWithAndWithoutAFormat) {
  EXPECT_EQ(StringUtil::ToStringFast(-42), "-42");
  EXPECT_EQ(StringUtil::ToStringFast(7, "03d"), "007");
  EXPECT_EQ(StringUtil::ToStringFast(0.1f), "0.1");  // shortest text that reads back the same
  EXPECT_EQ(StringUtil::ToStringFast(1.5f, ".2f"), "1.50");
  // The leading percent sign is optional, and flags such as + are accepted.
  EXPECT_EQ(StringUtil::ToStringFast(2.0f, "%+.1f"), "+2.0");
  EXPECT_EQ(StringUtil::DefaultProvider().DecimalSeparator, '.');
}

TEST(StringUtilTest, AFormatThatIsNotOneConversionOfTheValuesKindIsRefused) {
  // Exactly one conversion that fits an integer is allowed, with no text after it. In printf-style
  // formatting a conversion that does not match its argument is undefined behaviour, so the kind
  // of the value matters as well: "d" is refused for a float and "f" for an int.
  for (const char* bad : {"s", "%s", "d%n", "x", "5", "", ".2f extra", "%.2f%s"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)StringUtil::ToStringFast(1, bad), engine::FormatError);
  }
  EXPECT_THROW((void)StringUtil::ToStringFast(1.0f, "d"), engine::FormatError);
  EXPECT_THROW((void)StringUtil::ToStringFast(1, "f"), engine::FormatError);
}

struct Pooled {
  virtual ~Pooled() = default;
};
struct PooledChild : Pooled {};
// Has no relation to Pooled, so that an instance of it cannot be cast to the pool's element type.
struct NotPooled {
  virtual ~NotPooled() = default;
};

class PoolTest : public ::testing::Test {
 protected:
  // The registry is static, so types registered by one test would otherwise still be there in the
  // next.
  PoolTest() { engine::TypeRegistry::ResetForTests(); }
  ~PoolTest() override { engine::TypeRegistry::ResetForTests(); }
  ObjectPool<Pooled> pool;
};

TEST_F(PoolTest, CountsTrackPushesAndPullsAndADoublePushIsIgnored) {
  auto a = std::make_shared<Pooled>();
  pool.Push(a);
  pool.Push(a);
  EXPECT_EQ(pool.Count(), 1);
  pool.Push(std::make_shared<Pooled>());
  pool.Push(std::make_shared<Pooled>());
  EXPECT_EQ(pool.Count(), 3);
  // The pulls take the third and then the second object, which leaves `a`. Count falls from 3 to
  // 1, but MaxCount keeps the highest level reached.
  auto last_in = pool.Pull();
  pool.Pull();
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool.MaxCount(), 3);
  EXPECT_EQ(pool.Pull(), a);  // last in, first out
  auto fresh = pool.Pull();   // empty: a new object, the count untouched
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_THROW(pool.Push(nullptr), engine::ArgumentNullError);
}

TEST_F(PoolTest, ObjectsAreFiledUnderTheirRunTimeType) {
  auto child = std::make_shared<PooledChild>();
  pool.Push(child);
  // The only pooled object is filed as PooledChild, so a plain Pull finds nothing under Pooled and
  // makes a new object. The count therefore stays at 1.
  auto base = pool.Pull();
  EXPECT_EQ(dynamic_cast<PooledChild*>(base.get()), nullptr);
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool.Pull<PooledChild>(), child);
  EXPECT_EQ(pool.Count(), 0);
}

TEST_F(PoolTest, PullingAndPushingByTypeMakesInstancesOfThatType) {
  // The second template argument names the base, which makes this type usable by a pool of Pooled.
  // The other type is registered without one, and pulling it must throw without touching the
  // count.
  const auto child_type = engine::TypeRegistry::Core().Register<PooledChild, Pooled>("test::PooledChild");
  const auto alien = engine::TypeRegistry::Core().Register<NotPooled>("test::NotPooled");
  pool.Push(child_type, 2);
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_NE(dynamic_cast<PooledChild*>(pool.Pull(child_type).get()), nullptr);
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_THROW((void)pool.Pull(alien), engine::InvalidCastError);
  // A null type is treated differently by each call: CreateInstance returns null, Push ignores it
  // and Pull throws.
  EXPECT_EQ(ObjectPool<Pooled>::CreateInstance(nullptr), nullptr);
  pool.Push(engine::Type(), 2);  // nothing to make
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_THROW((void)pool.Pull(engine::Type()), engine::ArgumentNullError);
}

class TypeUtilTest : public ::testing::Test {
 protected:
  TypeUtilTest() {
    engine::TypeRegistry::ResetForTests();
    // TypeUtil keeps its answers in static state, so it is reset together with the registry.
    // Otherwise a name resolved in one test would still give its old answer in the next.
    TypeUtil::ResetForTests();
  }
  ~TypeUtilTest() override {
    engine::TypeRegistry::ResetForTests();
    TypeUtil::ResetForTests();
  }
};

TEST_F(TypeUtilTest, ANameIsLookedUpInTheCoreThenInEachModuleAndEveryAnswerIsKept) {
  auto& game = engine::TypeRegistry::LoadModule("game");
  const auto shape = game.Register<Pooled>("game::Shape");
  EXPECT_EQ(TypeUtil::GetType("game::Shape"), shape);
  EXPECT_TRUE(TypeUtil::GetType("game::Missing").IsNull());
  // Taken after one hit and one miss. The count must not move below, which proves that both
  // answers come from the cache. A type therefore has to be registered before its name is first
  // asked for.
  const auto lookups = game.LookupCount();
  // Known afterwards, but the miss was kept: no second search.
  game.Register<PooledChild>("game::Missing");
  EXPECT_TRUE(TypeUtil::GetType("game::Missing").IsNull());
  EXPECT_EQ(TypeUtil::GetType("game::Shape"), shape);
  EXPECT_EQ(game.LookupCount(), lookups);
}

TEST_F(TypeUtilTest, TheFirstMatchingMethodByNameAndFlags) {
  const auto type =
      engine::TypeRegistry::Core().Register<Pooled>("test::Pooled", {{"Load", true, false}, {"Load", false, true}, {"Load", false, false}});
  using engine::MemberFilter;
  // The Instance filter rules out entry 0. NonPublic alone selects entry 2, but with Public added
  // entry 1 matches earlier in the table and wins. The pointers are compared because the result
  // points into the type's own method list.
  EXPECT_EQ(TypeUtil::GetMethodInfoFirst(type, "Load", MemberFilter::Instance | MemberFilter::NonPublic), &type.Methods()[2]);
  EXPECT_EQ(TypeUtil::GetMethodInfoFirst(type, "Load", MemberFilter::Instance | MemberFilter::Public | MemberFilter::NonPublic),
            &type.Methods()[1]);
  EXPECT_EQ(TypeUtil::GetMethodInfoFirst(type, "Save", MemberFilter::Instance | MemberFilter::Public), nullptr);
}

TEST(EngineWeakReferenceTest, ADestroyedEngineObjectCountsAsGoneButIsStillHandedOut) {
  engine::World world;
  const auto entity = world.CreateEntity("E");
  auto object = entity.Lock();
  EngineWeakReference<engine::Entity> reference(object);
  std::shared_ptr<engine::Entity> target;
  EXPECT_TRUE(reference.TryGetTarget(target));
  // `object` still owns the memory, so the weak pointer itself has not expired. TryGetTarget
  // reports false because the entity is destroyed, yet it fills `target` all the same, so callers
  // must go by the return value and not by a null check.
  world.DestroyNow(entity);
  EXPECT_FALSE(reference.TryGetTarget(target));
  EXPECT_EQ(target, object);

  auto plain = std::make_shared<int>(3);
  EngineWeakReference<int> plain_reference(plain);
  std::shared_ptr<int> out;
  EXPECT_TRUE(plain_reference.TryGetTarget(out));
  plain.reset();
  // The successful call above made `out` an owner too. Both must let go before the int is freed
  // and the reference expires.
  out.reset();
  EXPECT_FALSE(plain_reference.TryGetTarget(out));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace vemlo
