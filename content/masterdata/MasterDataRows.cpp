#include "content/masterdata/MasterDataRows.h"

#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo {

namespace {

[[noreturn]] void FailStore() { throw MasterDataError("LDB error"); }

void Put(IKeyValueLocator& store, const std::string& key, std::string_view value) {
  if (!KeyValueLocatorUtil::Put(store, key, value)) FailStore();
}

void Add(LocatorStringPairList& list, const StringPair& pair) {
  const auto before = list.Count();
  list.Add(pair);
  if (list.Count() != before + 1) FailStore();
}

// Calls `row` with each row of the text; an empty text has none.
template <class F>
void ForEachRow(std::string_view text, F&& row) {
  if (text.empty()) return;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    row(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

StringPair SplitRow(std::string_view row) {
  auto pair = MasterDataUtil::Split2(row, ',');
  if (pair.Key.empty()) throw MasterDataError("Entry Parse error");
  return pair;
}

}  // namespace

void MasterDataRows::StoreRows(const MasterDataRowJob& job, std::string_view text) {
  auto& store = *job.store;
  const auto& ns = job.entry.NS;
  const std::string entryPrefix = MasterDataDefine::PREFIX_ONE_ENTRY;
  for (const auto& splitter : job.splitters) {
    if (!splitter->IsUse(ns)) continue;
    auto lists = splitter->SplitTable(job.store, MasterDataDefine::PREFIX_NS, ns);
    ForEachRow(text, [&](std::string_view row) {
      auto pair = SplitRow(row);
      auto parts = splitter->SplitBeforeStore(pair);
      for (std::size_t j = 0; j < parts.size(); ++j) {
        Put(store, entryPrefix + parts[j].Key, parts[j].Value);
        const auto& list = lists.at(j);
        if (!list) throw engine::NullReferenceError("A splitter's table list is null.");
        Add(*list, parts[j]);
      }
    });
  }
  const std::string nsKey = std::string(MasterDataDefine::PREFIX_NS) + ns;
  LocatorStringPairList list(job.store, nsKey);
  list.Clear();
  Put(store, nsKey, job.entry.H);
  ForEachRow(text, [&](std::string_view row) {
    auto pair = SplitRow(row);
    Put(store, entryPrefix + pair.Key, pair.Value);
    Add(list, StringPair(MasterDataUtil::Split2(pair.Key, '.').Value, std::move(pair.Value)));
  });
}

bool MasterDataRows::StoreFinalHash(const MasterDataRowJob& job) {
  std::unique_lock<std::mutex> hold;
  if (job.hashKeyLock) hold = std::unique_lock<std::mutex>(*job.hashKeyLock);
  bool found = false;
  const auto current = MasterDataSystem::GetCatalog(*job.store).GetEntry(job.entry.NS, found);
  if (!found || current.H != job.entry.H || current.PX != job.entry.PX) return false;
  Put(*job.store, job.entry.StoreHashKey(), job.entry.H);
  return true;
}

bool MasterDataRows::StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted) {
  if (!job.store) throw engine::ArgumentNullError("The store of a data file cannot be null.");
  const auto plain = MasterDataSystem::Decrypt(encrypted, job.name, job.dataKey);
  if (SecurityHashCrc32::Update(0xFFFFFFFFu, plain) != job.entry.C) throw MasterDataError("checksum is not correct");
  const auto inflated = MasterDataSystem::UnCompress(plain, job.maxInflated);
  {
    LocatorBatch batch(*job.store);
    StoreRows(job, engine::ToText(inflated));
    try {
      batch.Commit();
    } catch (const engine::StorageError&) {
      FailStore();
    }
  }
  return StoreFinalHash(job);
}

}  // namespace vemlo
