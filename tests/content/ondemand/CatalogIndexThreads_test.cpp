// Two catalogs indexed into one SQLite store from two threads at once, the first update held after
// it read the names of the index there until the second reads them too (or a bound passes): the
// store ends holding one of the two whole, with nothing of the other or of the index before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "content/ondemand/OnDemandResourceCatalog.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/ByteTestSupport.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "tests/content/ondemand/CatalogTestSupport.h"

namespace vemlo {
namespace {

using Type = OnDemandResource::EntryType;

// Entries `prefix`0 … `prefix`<count-1> and "shared", each with one asset, one label of its own
// and a manifest copy.
OnDemandResourceCatalogData CatalogNamed(const std::string& prefix, int count) {
  // Each record's name derives from the entry's: for prefix "b" and i = 0 the entry "b0" has the
  // asset "b0-asset", the identifier "g-b0" and the label "label-b0". A test can therefore form
  // every lookup key from the entry name alone.
  OnDemandResourceCatalogData data;
  // "shared" is in every catalog made here, so two catalogs with different prefixes still have one
  // name in common, and its records must be found whichever of them is indexed last.
  std::vector<std::string> names = {"shared"};
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  for (const auto& name : names) {
    auto entry = testing::Entry(name, Type::AssetBundle, {name + "-asset"});
    entry.m_Labels = {"label-" + name};
    data.m_AssetBundleList.push_back(entry);
    // Pushed in step with its entry, so m_AssetList[i] is the asset of m_AssetBundleList[i]; the
    // thread test pairs the two lists by index.
    data.m_AssetList.push_back(testing::Asset(name + "-asset", name, "g-" + name));
    data.m_LabeledAsset.push_back(LabeledAsset{"label-" + name, {name}});
    SingleManifestCopy copy;
    copy.m_AssetBundleName = name;
    copy.m_HashStr = std::string(32, '1');
    data.m_ManifestAssetBundleList.push_back(name + "_" + copy.m_HashStr);
    data.m_ManifestCopyList.push_back(copy);
  }
  data.m_ManifestVariantList = data.m_ManifestAssetBundleList;
  return data;
}

// The names keep the order of the list, so comparing them with an indexed catalog's names checks
// the order as well as the set.
std::vector<std::string> EntryNames(const OnDemandResourceCatalogData& data) {
  std::vector<std::string> names;
  for (const auto& e : data.m_AssetBundleList) names.push_back(e.m_Name);
  return names;
}

// The real store, except that the first read of the index's name summary waits until a second
// read of it begins, or half a second passes.
class FirstNamesReadWaits final : public engine::KeyValueStore {
 public:
  explicit FirstNamesReadWaits(std::shared_ptr<engine::KeyValueStore> real) : real_(std::move(real)) {}

  // Whether a second read of the names began while the first waited.
  [[nodiscard]] bool Overlapped() const {
    const std::scoped_lock lock(mutex_);
    return overlapped_;
  }
  // Until this is called, reads of the summary are neither counted nor held, so the index that
  // fills the store beforehand does not use up the one wait.
  void Arm() {
    const std::scoped_lock lock(mutex_);
    armed_ = true;
  }

  [[nodiscard]] bool IsValid() const override { return real_->IsValid(); }
  [[nodiscard]] bool HasKey(engine::ByteSpan key) const override { return real_->HasKey(key); }
  [[nodiscard]] engine::Bytes Get(engine::ByteSpan key) const override {
    if (engine::ToText(engine::Bytes(key.begin(), key.end())) == OnDemandResourceCatalog::K_INDEXED_NAMES) {
      // The lock lives only inside this block: the forwarded read below runs without it, so the
      // wrapper does not itself serialize the two threads' access to the real store.
      std::unique_lock lock(mutex_);
      if (armed_) {
        if (++reads_ == 1) {
          first_waiting_ = true;
          // Waiting releases the mutex, which lets a second reader come in, raise reads_ to 2 and
          // end the wait. If updates take turns, no second read can come while this one waits, and
          // it goes on after 500 ms.
          changed_.wait_for(lock, std::chrono::milliseconds(500), [&] { return reads_ > 1; });
          first_waiting_ = false;
        } else if (first_waiting_) {
          // Set only while the first reader is still waiting. A read that comes after the wait ran
          // out is the second update taking its turn, and does not count as overlap.
          overlapped_ = true;
          changed_.notify_all();
        }
      }
    }
    return real_->Get(key);
  }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override { return real_->Put(key, value); }
  bool Remove(engine::ByteSpan key) override { return real_->Remove(key); }
  void Reset() override { real_->Reset(); }
  void BeginBatch() override { real_->BeginBatch(); }
  void CommitBatch() override { real_->CommitBatch(); }
  void RollBackBatch() noexcept override { real_->RollBackBatch(); }

 private:
  std::shared_ptr<engine::KeyValueStore> real_;
  // Mutable, like the state below, because Get and Overlapped are const yet have to lock it, and
  // Get has to count its reads.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int reads_ = 0;
  mutable bool first_waiting_ = false;
  mutable bool overlapped_ = false;
  bool armed_ = false;
};

TEST(CatalogIndexUpdateThreads, TwoUpdatesOfOneStoreAtOnceLeaveOneCatalogWhole) {
  engine::testing::TemporaryFolder folder;
  // The test keeps its own pointer to the wrapper, so it can arm it and ask for the overlap after
  // the locator has taken the store.
  auto gate = std::make_shared<FirstNamesReadWaits>(std::make_shared<engine::SqliteKeyValueStore>((folder.Path() / "store.db").string()));
  const auto store = std::make_shared<HostKeyValueLocator>(gate);
  const auto before = CatalogNamed("a", 6);
  (void)OnDemandResourceCatalog::CreateFromCatalogData(before, store);
  // Armed after the "a" catalog is indexed and before either thread starts, so the first read held
  // back belongs to one of the two competing updates.
  gate->Arm();

  const auto b = CatalogNamed("b", 5);
  const auto c = CatalogNamed("c", 4);
  std::thread first([&] { (void)OnDemandResourceCatalog::CreateFromCatalogData(b, store); });
  std::thread second([&] { (void)OnDemandResourceCatalog::CreateFromCatalogData(c, store); });
  // Both updates must have ended before the overlap flag and the store are judged; the threads
  // also hold references to the locals b, c and store.
  first.join();
  second.join();
  EXPECT_FALSE(gate->Overlapped()) << "the second update read the names while the first was under way";

  const auto catalog = OnDemandResourceCatalog::Create(store);
  const auto names = catalog->GetAllAssetBundleNames();
  ASSERT_TRUE(names == EntryNames(b) || names == EntryNames(c)) << "the name list is one catalog's";
  // Either thread may go last, so the expected catalog is picked by the names found; both outcomes
  // are right as long as no mixture is left.
  const auto& last = names == EntryNames(b) ? b : c;
  for (const auto* data : {&before, &b, &c}) {
    for (std::size_t i = 0; i < data->m_AssetBundleList.size(); ++i) {
      const auto& name = data->m_AssetBundleList[i].m_Name;
      // True for the names of the winning catalog, "shared" among them. With "b" last, "b0" has to
      // be found by every lookup below, while "a0" and "c0" have to be absent from all of them.
      const bool kept = std::find(names.begin(), names.end(), name) != names.end();
      SCOPED_TRACE(name);
      EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName(name) != nullptr, kept);
      EXPECT_EQ(catalog->FindAssetByAssetName(data->m_AssetList[i].m_AssetName) != nullptr, kept);
      EXPECT_EQ(catalog->FindAssetByAssetGUID(data->m_AssetList[i].m_GUID) != nullptr, kept);
      EXPECT_EQ(catalog->GetLabeledAsset("label-" + name) != nullptr, kept);
      EXPECT_EQ(catalog->GetSingleManifestCopy(name) != nullptr, kept);
    }
  }
  EXPECT_EQ(catalog->GetAllAssetBundles(), last.m_ManifestAssetBundleList);
}

TEST(CatalogIndexUpdateThreads, ALockHeldForAnotherStoreIsRefused) {
  engine::testing::TemporaryFolder folder;
  const auto one = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>((folder.Path() / "one.db").string()));
  const auto other = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>((folder.Path() / "other.db").string()));
  // Held through both calls below. The lock is tied to the store it was made for: passing it with
  // the other store throws, while the same lock with its own store lets the update run.
  const OnDemandResourceCatalog::IndexUpdateLock held(*one);
  EXPECT_THROW((void)OnDemandResourceCatalog::CreateFromCatalogData(CatalogNamed("a", 1), other, held), engine::ArgumentError);
  EXPECT_NO_THROW((void)OnDemandResourceCatalog::CreateFromCatalogData(CatalogNamed("a", 1), one, held));
}

}  // namespace
}  // namespace vemlo
