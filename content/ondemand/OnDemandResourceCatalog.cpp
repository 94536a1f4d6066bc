/*
 * Turns a decoded catalog into keyed records in a key-value store and answers lookups by reading
 * those records back. CreateFromCatalogData asks IndexedNames what the index there holds, retires
 * what the new data lacks, writes the new records through IndexWriter and commits the batch, with
 * an IndexUpdateLock held throughout. A lookup builds its key from a prefix and a name and decodes
 * the value found; one that needs a related record chains two such reads. LabeledAssetIndexer
 * stands apart: it answers label questions from memory and does not touch the store.
 */
#include "content/ondemand/OnDemandResourceCatalog.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "content/store/KeyValueLocatorList.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/LocatorBatch.h"
#include "engine/LogQuote.h"
#include "engine/serialization/BinaryRecordSerializer.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo {
namespace {

std::string Key(std::string_view prefix, const std::string& name) {
  std::string key;
  key.reserve(prefix.size() + name.size());
  key.append(prefix);
  key.append(name);
  return key;
}

// Writes one value of the index; a store that refuses it fails the index (inside the host's
// batch its commit would refuse the whole batch anyway).
void Write(IKeyValueLocator& store, const std::string& key, engine::ByteSpan value) {
  if (!KeyValueLocatorUtil::Put(store, key, value)) throw engine::StorageError("The store refused the catalog index entry " + engine::QuoteForLog(key) + ".");
}

// Writes the index's values, each encoded into one buffer and keyed in one text that every write
// reuses: an index of many records allocates nothing per record.
class IndexWriter {
 public:
  explicit IndexWriter(IKeyValueLocator& store) : m_Store(store) {}

  template <class Stored>
  void Record(std::string_view prefix, const std::string& name, const Stored& record) {
    EncodeRecord(record, m_Value);
    Put(prefix, name);
  }
  void List(std::string_view key, const std::vector<std::string>& list) {
    engine::RecordStreamWriter(m_Value).TextList(list);
    // The key is complete already, so the name part stays empty.
    Put(key, {});
  }
  // A value that `fill` writes into the stream.
  template <class Fill>
  void Value(std::string_view key, Fill&& fill) {
    engine::RecordStreamWriter writer(m_Value);
    fill(writer);
    Put(key, {});
  }

 private:
  // Expects m_Value to hold the encoded value by now: Record, List and Value each fill it before
  // they call here.
  void Put(std::string_view prefix, std::string_view name) {
    m_Key.assign(prefix);
    m_Key.append(name);
    Write(m_Store, m_Key, m_Value);
  }

  IKeyValueLocator& m_Store;
  std::string m_Key;
  engine::Bytes m_Value;
};

// Retires a record: its key goes. (Indexes written before keys could be removed left empty values,
// which every lookup reads as absent too.)
void Retire(IKeyValueLocator& store, const std::string& key) {
  if (!KeyValueLocatorUtil::Remove(store, key)) throw engine::StorageError("The store kept the retired catalog index entry " + engine::QuoteForLog(key) + ".");
}

// Retires the records under `prefix` of the old names that no new record names (by `field`). A
// list that did not change (a new catalog often only changes hashes) is passed by in one compare.
template <class Record>
void RetireMissing(IKeyValueLocator& store, std::string_view prefix, const std::vector<std::string>& old,
                   const std::vector<Record>& records, const std::string Record::*field) {
  if (old.empty()) return;
  // The compare is by position: old names a, b against new names a, b return here, while b, a go
  // on to the set below, which finds both and retires nothing.
  if (old.size() == records.size() &&
      std::equal(old.begin(), old.end(), records.begin(), [field](const std::string& name, const Record& r) { return name == r.*field; }))
    return;
  // The views point into the strings of `records`, which outlives this set, so no name is copied.
  std::unordered_set<std::string_view> kept;
  kept.reserve(records.size());
  for (const auto& record : records) kept.insert(record.*field);
  for (const auto& name : old)
    if (!kept.contains(name)) Retire(store, Key(prefix, name));
}

// A manifest name without its "_" + 32-digit hash.
std::string PlainBundleName(const std::string& nameWithHash) {
  // Cuts at the last underscore, and only if a hash follows it: "ui_main_" plus 32 digits gives
  // "ui_main", while a bare "ui_main" stays whole because "main" is no hash.
  const auto cut = nameWithHash.rfind('_');
  if (cut == std::string::npos || !engine::BundleFormat::IsGuid(std::string_view(nameWithHash).substr(cut + 1))) return nameWithHash;
  return nameWithHash.substr(0, cut);
}

// What a store is known by for its index updates: the host's store behind a locator, so two
// locators over one store share a lock.
const void* StoreIdentity(const IKeyValueLocator& store) {
  // A locator of another type is known by its own address, so two of those do not share a lock
  // even if they write to the same place.
  if (const auto* host = dynamic_cast<const HostKeyValueLocator*>(&store)) return &host->Store();
  return &store;
}

// The mutex of a store's index updates, made on first use and gone with its last holder.
std::shared_ptr<std::mutex> IndexUpdateMutexOf(const void* store) {
  // Guards the map only, and is let go on return; the caller locks the store's mutex afterwards,
  // so a long update of one store does not hold up the others here.
  static std::mutex guard;
  static std::map<const void*, std::weak_ptr<std::mutex>> mutexes;
  const std::scoped_lock lock(guard);
  // Makes an empty slot for a store not seen before. Its lock() gives null, just as for a slot
  // whose last holder is gone, so both cases lead to a new mutex.
  auto& slot = mutexes[store];
  auto mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    // Set before the sweep below, so that this store's own entry is no longer expired and survives
    // it. The sweep runs only when a mutex is made, which keeps the map from growing with stores
    // no longer in use.
    slot = mutex;
    std::erase_if(mutexes, [](const auto& entry) { return entry.second.expired(); });
  }
  return mutex;
}

}  // namespace

// Relies on the declaration order of the members: the identity selects the mutex, and the mutex
// must exist before m_Lock takes it. Destruction runs the other way, so the mutex is unlocked
// before this object's share of it goes.
OnDemandResourceCatalog::IndexUpdateLock::IndexUpdateLock(const IKeyValueLocator& store)
    : m_Store(StoreIdentity(store)), m_Mutex(IndexUpdateMutexOf(m_Store)), m_Lock(*m_Mutex) {}

// Compares identities, not locator addresses: a lock taken through one HostKeyValueLocator also
// counts for a second one over the same host store.
bool OnDemandResourceCatalog::IndexUpdateLock::IsFor(const IKeyValueLocator& store) const noexcept {
  return m_Store == StoreIdentity(store);
}

OnDemandResourceCatalog::OnDemandResourceCatalog(std::shared_ptr<IKeyValueLocator> store) : m_DictionaryCache(std::move(store)) {
  RegisterCatalogRecordTypes();
}

std::shared_ptr<OnDemandResourceCatalog> OnDemandResourceCatalog::Create(std::shared_ptr<IKeyValueLocator> store) {
  return std::make_shared<OnDemandResourceCatalog>(std::move(store));
}

std::shared_ptr<OnDemandResourceCatalog> OnDemandResourceCatalog::CreateFromCatalogData(const OnDemandResourceCatalogData& data,
                                                                                        std::shared_ptr<IKeyValueLocator> store) {
  // Checked before the lock is made, since that dereferences the store.
  if (!store) throw engine::ArgumentNullError("The catalog needs a store to index into.");
  // Lives until this function returns, so the commit inside the call below happens while the lock
  // is still held.
  const IndexUpdateLock held(*store);
  return CreateFromCatalogData(data, std::move(store), held);
}

std::shared_ptr<OnDemandResourceCatalog> OnDemandResourceCatalog::CreateFromCatalogData(const OnDemandResourceCatalogData& data,
                                                                                        std::shared_ptr<IKeyValueLocator> store,
                                                                                        const IndexUpdateLock& held) {
  if (!store) throw engine::ArgumentNullError("The catalog needs a store to index into.");
  // Without this check, a caller holding the lock of store A could update store B at the same time
  // as another thread does.
  if (!held.IsFor(*store)) throw engine::ArgumentError("The index update lock held is another store's.");
  auto catalog = std::make_shared<OnDemandResourceCatalog>(store);
  auto& s = *store;
  // Opened ahead of the first removal, so that retiring and writing end in the same commit.
  LocatorBatch batch(s);
  KeyValueLocatorStringList names(store, K_ALL_ASSET_BUNDLE_NAMES);

  // Retire what the index holds and the new catalog lacks: entries, assets (also those dropped from
  // an entry that stays), identifiers, label records and manifest copies.
  const auto old = catalog->IndexedNames(names);
  // The old names had to be read before this point: the removals and writes from here on change
  // the very records and lists that IndexedNames reads.
  RetireMissing(s, ASSET_NAME_BUNDLE_PREFIX, old.entries, data.m_AssetBundleList, &OnDemandResourceEntry::m_Name);
  RetireMissing(s, ASSET_DICTIONARY_PREFIX, old.assets, data.m_AssetList, &AssetEntry::m_AssetName);
  // Goes by identifier, apart from the names above: an asset that keeps its name but gets a new
  // identifier loses only its old identifier record.
  RetireMissing(s, ASSET_GUID_PREFIX, old.guids, data.m_AssetList, &AssetEntry::m_GUID);
  RetireMissing(s, K_ASSET_LABELES_PREFIX, old.labels, data.m_LabeledAsset, &LabeledAsset::m_Label);
  // Manifest copies are not in the names summary; their old names come from the stored bundle
  // list, which must be read before index.List replaces it further down.
  if (const auto old_bundles = catalog->GetAllAssetBundles(); !old_bundles.empty()) {
    std::unordered_set<std::string_view> new_copies;
    for (const auto& c : data.m_ManifestCopyList) new_copies.insert(c.m_AssetBundleName);
    for (const auto& old_bundle : old_bundles) {
      // The stored list may carry hashes in its names, while the copies are keyed without them. An
      // old "ui_" plus hash is therefore kept when the new data has a copy named "ui", whatever
      // the new hash is.
      const auto plain = PlainBundleName(old_bundle);
      if (!new_copies.contains(plain)) Retire(s, Key(MANIFEST_COPY_PREFIX, plain));
    }
  }

  IndexWriter index(s);
  for (const auto& a : data.m_AssetList) index.Record(ASSET_DICTIONARY_PREFIX, a.m_AssetName, a);
  // The whole asset is stored a second time under its identifier, so FindAssetByAssetGUID needs
  // one read and no step through the name.
  for (const auto& a : data.m_AssetList) index.Record(ASSET_GUID_PREFIX, a.m_GUID, a);
  // The name list's count is written once, after its last name (the batch keeps both or neither).
  names.Clear();
  auto appender = names.AppendMany();
  for (const auto& e : data.m_AssetBundleList) {
    // The record gives access by name, the appended name gives the enumeration that
    // GetAllAssetBundleNames walks; an entry needs both.
    index.Record(ASSET_NAME_BUNDLE_PREFIX, e.m_Name, e);
    if (!appender.Add(e.m_Name)) throw engine::StorageError("The store refused the catalog's name " + engine::QuoteForLog(e.m_Name) + ".");
  }
  appender.Finish();
  for (const auto& l : data.m_LabeledAsset) index.Record(K_ASSET_LABELES_PREFIX, l.m_Label, l);
  index.List(K_ALL_ASSET_BUNDLES, data.m_ManifestAssetBundleList);
  index.List(K_VARIANT_LIST, data.m_ManifestVariantList);
  for (const auto& c : data.m_ManifestCopyList) index.Record(MANIFEST_COPY_PREFIX, c.m_AssetBundleName, c);
  // The summary the next index reads: entry names, asset names, identifiers, label names.
  index.Value(K_INDEXED_NAMES, [&data](engine::RecordStreamWriter& summary) {
    // Writes a count and then that many texts, the shape IndexedNames decodes as one inner list.
    // `field` picks the member, so m_AssetList can be listed twice, by name and by identifier.
    const auto list = [&summary](const auto& records, const auto field) {
      summary.List(records.size());
      for (const auto& record : records) summary.Text(record.*field);
    };
    // IndexedNames takes these lists by position and knows this count, so a change to the order or
    // number of lists here must be matched there.
    summary.List(4);
    list(data.m_AssetBundleList, &OnDemandResourceEntry::m_Name);
    list(data.m_AssetList, &AssetEntry::m_AssetName);
    list(data.m_AssetList, &AssetEntry::m_GUID);
    list(data.m_LabeledAsset, &LabeledAsset::m_Label);
  });
  batch.Commit();
  // The catalog was made before the writes, but it keeps only the store, so its lookups see the
  // new index.
  return catalog;
}

// Tries the one-value summary first and falls back to walking the entries. The result may name
// records that are already gone or cannot be decoded; it only has to cover what may need retiring.
OnDemandResourceCatalog::Names OnDemandResourceCatalog::IndexedNames(KeyValueLocatorStringList& names) const {
  Names old;
  const auto entryOf = [this](const std::string& name) -> std::shared_ptr<OnDemandResourceEntry> {
    try {
      return FindAssetBundleByAssetBundleName(name);
    } catch (const engine::SerializationError&) {
      // A damaged record counts as absent, so one bad entry does not stop the update that would
      // replace it.
      return nullptr;
    }
  };
  // The labels the entries carry name the label records, where the summary does not.
  std::unordered_set<std::string> labels_seen;
  const auto addLabels = [&](const OnDemandResourceEntry& entry) {
    // The set makes each label appear once in old.labels, in the order first met, though many
    // entries may carry it.
    for (const auto& label : entry.m_Labels)
      if (labels_seen.insert(label).second) old.labels.push_back(label);
  };
  if (const auto bytes = KeyValueLocatorUtil::Get(*m_DictionaryCache, K_INDEXED_NAMES); !bytes.empty()) {
    try {
      // Decoded in full before `old` is touched: if this throws, the walk below starts from empty
      // lists and adds nothing twice.
      auto lists = engine::SerialTraits<std::vector<std::vector<std::string>>>::From(engine::BinaryRecordSerializer::Decode(bytes));
      // Any other count fits neither layout and goes on to the walk below.
      if (lists.size() == 3 || lists.size() == 4) {
        old.entries = std::move(lists[0]);
        old.assets = std::move(lists[1]);
        old.guids = std::move(lists[2]);
        if (lists.size() == 4) {
          old.labels = std::move(lists[3]);
        } else {  // a summary written before it carried the label names
          for (const auto& name : old.entries)
            if (const auto entry = entryOf(name)) addLabels(*entry);
        }
        return old;
      }
    } catch (const engine::SerializationError&) {
    }
  }
  // An index written without the summary (or a damaged one): its entries tell their assets and
  // labels, and the records of those assets their identifiers.
  for (std::int32_t i = 0; i < names.Count(); ++i) {
    // Added before the record is looked up, so an entry whose record is damaged is still retired
    // when the new catalog lacks it.
    old.entries.push_back(names.GetAt(i));
    const auto entry = entryOf(old.entries.back());
    if (!entry) continue;
    addLabels(*entry);
    for (const auto& asset_name : entry->m_AssetNames) {
      // The name is kept even if the asset's record cannot be read; only its identifier is then
      // left out, because nothing else here tells it.
      old.assets.push_back(asset_name);
      std::shared_ptr<AssetEntry> asset;
      try {
        asset = FindAssetByAssetName(asset_name);
      } catch (const engine::SerializationError&) {
      }
      if (asset) old.guids.push_back(asset->m_GUID);
    }
  }
  return old;
}

// The prefix keeps the kinds of record apart: the name "a" is read from "Asset2_a" as an asset and
// from "Asset_Name2_a" as an entry. Callers must pair T with the prefix it was written under. No
// store, no value and an empty value all give null.
template <class T>
std::shared_ptr<T> OnDemandResourceCatalog::Find(std::string_view prefix, const std::string& name) const {
  if (!m_DictionaryCache) return nullptr;
  const auto bytes = KeyValueLocatorUtil::Get(*m_DictionaryCache, Key(prefix, name));
  if (bytes.empty()) return nullptr;
  return engine::BinaryRecordSerializer::TryDeserialize<T>(bytes);
}

std::shared_ptr<AssetEntry> OnDemandResourceCatalog::FindAssetByAssetName(const std::string& name) const {
  return Find<AssetEntry>(ASSET_DICTIONARY_PREFIX, name);
}
std::shared_ptr<AssetEntry> OnDemandResourceCatalog::FindAssetByAssetGUID(const std::string& guid) const {
  return Find<AssetEntry>(ASSET_GUID_PREFIX, guid);
}
std::shared_ptr<OnDemandResourceEntry> OnDemandResourceCatalog::FindAssetBundleByAssetBundleName(const std::string& name) const {
  return Find<OnDemandResourceEntry>(ASSET_NAME_BUNDLE_PREFIX, name);
}
std::shared_ptr<OnDemandResourceEntry> OnDemandResourceCatalog::FindAssetBundleByAssetName(const std::string& assetName) const {
  const auto asset = FindAssetByAssetName(assetName);
  // Null if either step fails: the asset is unknown, or the entry it names is not in the index.
  return asset ? FindAssetBundleByAssetBundleName(asset->m_AssetBundleName) : nullptr;
}
std::shared_ptr<OnDemandResourceEntry> OnDemandResourceCatalog::FindAssetBundleByAssetGUID(const std::string& guid) const {
  const auto asset = FindAssetByAssetGUID(guid);
  return asset ? FindAssetBundleByAssetBundleName(asset->m_AssetBundleName) : nullptr;
}
std::shared_ptr<std::vector<std::shared_ptr<AssetEntry>>> OnDemandResourceCatalog::FindAssetByAssetBundleName(const std::string& name) const {
  const auto entry = FindAssetBundleByAssetBundleName(name);
  if (!entry) return nullptr;
  auto list = std::make_shared<std::vector<std::shared_ptr<AssetEntry>>>();
  // A null is pushed for a missing asset instead of skipping it, so item i still belongs to
  // m_AssetNames[i].
  for (const auto& asset : entry->m_AssetNames) list->push_back(FindAssetByAssetName(asset));
  return list;
}
std::shared_ptr<LabeledAsset> OnDemandResourceCatalog::GetLabeledAsset(const std::string& label) const {
  return Find<LabeledAsset>(K_ASSET_LABELES_PREFIX, label);
}
std::shared_ptr<SingleManifestCopy> OnDemandResourceCatalog::GetSingleManifestCopy(const std::string& name) const {
  return Find<SingleManifestCopy>(MANIFEST_COPY_PREFIX, name);
}
std::shared_ptr<std::vector<std::string>> OnDemandResourceCatalog::GetAllDependencies(const std::string& name) const {
  const auto copy = GetSingleManifestCopy(name);
  // Null means there is no manifest copy under this name; a bundle that depends on nothing gives
  // an empty list instead. The caller gets its own copy of the list.
  return copy ? std::make_shared<std::vector<std::string>>(copy->m_Dependencies) : nullptr;
}
std::shared_ptr<std::vector<std::string>> OnDemandResourceCatalog::GetDirectDependencies(const std::string& name) const {
  const auto copy = GetSingleManifestCopy(name);
  return copy ? std::make_shared<std::vector<std::string>>(copy->m_DirectDependencies) : nullptr;
}
engine::BundleHash OnDemandResourceCatalog::GetAssetBundleHash(const std::string& name) const {
  const auto copy = GetSingleManifestCopy(name);
  return copy ? copy->m_Hash : engine::BundleHash{};
}
std::vector<std::string> OnDemandResourceCatalog::GetAllAssetBundleNames() const {
  std::vector<std::string> out;
  if (!m_DictionaryCache) return out;
  KeyValueLocatorStringList names(m_DictionaryCache, K_ALL_ASSET_BUNDLE_NAMES);
  for (std::int32_t i = 0; i < names.Count(); ++i) out.push_back(names.GetAt(i));
  return out;
}
// An absent key and a stored empty list both come back as an empty vector. A value that does not
// decode is not caught here and throws to the caller.
std::vector<std::string> OnDemandResourceCatalog::GetList(std::string_view key) const {
  if (!m_DictionaryCache) return {};
  const auto bytes = KeyValueLocatorUtil::Get(*m_DictionaryCache, key);
  if (bytes.empty()) return {};
  return engine::SerialTraits<std::vector<std::string>>::From(engine::BinaryRecordSerializer::Decode(bytes));
}
std::vector<std::string> OnDemandResourceCatalog::GetAllAssetBundles() const { return GetList(K_ALL_ASSET_BUNDLES); }
std::vector<std::string> OnDemandResourceCatalog::GetAllAssetBundlesWithVariant() const { return GetList(K_VARIANT_LIST); }

// Turns the records around, from label to names into name to labels: "hd" listing a and b, and
// "base" listing a, give a the set {base, hd} and b the set {hd}.
LabeledAssetIndexer::LabeledAssetIndexer(const std::vector<LabeledAsset>& labeledAssets) {
  for (const auto& record : labeledAssets)
    for (const auto& name : record.m_OnDemandResourceNames) m_AssetBundleLabel[name].insert(record.m_Label);
}

// One shared label is enough. An unknown name gives false, and so does an empty `labels`, which
// therefore does not mean "no filter".
bool LabeledAssetIndexer::HasAnyLabel(const std::string& name, const std::vector<std::string>& labels) const {
  const auto it = m_AssetBundleLabel.find(name);
  if (it == m_AssetBundleLabel.end()) return false;
  for (const auto& label : labels)
    if (it->second.contains(label)) return true;
  return false;
}

}  // namespace vemlo
