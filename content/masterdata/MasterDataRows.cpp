#include "content/masterdata/MasterDataRows.h"

#include <algorithm>
#include <limits>

#include "content/crypto/BinaryUtil.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/crypto/Compression.h"
#include "engine/storage/KeyValueStore.h"

namespace vemlo {

namespace {

[[noreturn]] void FailStore() { throw MasterDataError("LDB error"); }

void Put(IKeyValueLocator& store, std::string_view key, std::string_view value) {
  if (!KeyValueLocatorUtil::Put(store, key, value)) FailStore();
}

void Add(LocatorStringPairList& list, const StringPair& pair) {
  const auto before = list.Count();
  list.Add(pair);
  if (list.Count() != before + 1) FailStore();
}

// The row as text: itself when it is UTF-8, otherwise a copy with each malformed sequence replaced.
std::string_view AsUtf8(std::string_view row, std::string& scratch) {
  if (std::all_of(row.begin(), row.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return row;
  scratch = BinaryUtil::StringifyUTF8(engine::AsBytes(row));
  return scratch;
}

// Calls `row` with each row of the file's inflated text, as the pieces come; an empty text has
// none. A row that spans pieces is gathered in a buffer of its own, counted against the budget.
template <class F>
void ForEachRow(engine::ByteSpan plain, std::size_t maxInflated, F&& row) {
  MasterDataInflateBudget::Hold hold;
  hold.Resize(engine::kInflatePiece);
  std::string carry;
  std::string scratch;
  std::size_t total = 0;
  // The cap is counted here rather than in the inflater, so that passing it is a refusal.
  engine::RawInflatePieces(plain, std::numeric_limits<std::size_t>::max(), [&](engine::ByteSpan piece) {
    total += piece.size();
    if (total > maxInflated) throw MasterDataRefusedError("it inflates past the cap of " + std::to_string(maxInflated) + " bytes");
    const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
      if (carry.empty()) {
        row(AsUtf8(text.substr(start, end - start), scratch));
      } else {
        carry.append(text.substr(start, end - start));
        row(AsUtf8(carry, scratch));
        carry.clear();
      }
      start = end + 1;
    }
    if (start < text.size()) {
      carry.append(text.substr(start));
      hold.Resize(engine::kInflatePiece + carry.capacity());
    }
  });
  if (total > 0) row(AsUtf8(carry, scratch));
}

// A row split at its first comma, as MasterDataUtil::Split2 splits it, without copies.
struct RowParts {
  std::string_view key;
  std::string_view value;
};

RowParts SplitRow(std::string_view row) {
  const auto comma = row.find(',');
  RowParts parts{row.substr(0, comma), comma == std::string_view::npos ? std::string_view() : row.substr(comma + 1)};
  if (parts.key.empty()) throw MasterDataError("Entry Parse error");
  return parts;
}

// The part of a row key after its first ".", or "" (Split2's Value).
std::string_view AfterFirstDot(std::string_view key) {
  const auto dot = key.find('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
}

void StoreSplitterRows(const MasterDataRowJob& job, ICustomMasterDataSplitter& splitter, engine::ByteSpan plain) {
  auto& store = *job.store;
  const auto& ns = job.entry.NS;
  auto lists = splitter.SplitTable(job.store, MasterDataDefine::PREFIX_NS, ns);
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  ForEachRow(plain, job.maxInflated, [&](std::string_view row) {
    const auto split = SplitRow(row);
    StringPair pair{std::string(split.key), std::string(split.value)};
    auto parts = splitter.SplitBeforeStore(pair);
    for (std::size_t j = 0; j < parts.size(); ++j) {
      key.resize(prefix);
      key.append(parts[j].Key);
      Put(store, key, parts[j].Value);
      const auto& list = lists.at(j);
      if (!list) throw engine::NullReferenceError("A splitter's table list is null.");
      Add(*list, parts[j]);
    }
  });
}

void StoreStandardRows(const MasterDataRowJob& job, engine::ByteSpan plain) {
  auto& store = *job.store;
  const std::string nsKey = std::string(MasterDataDefine::PREFIX_NS) + job.entry.NS;
  LocatorStringPairList list(job.store, nsKey);
  list.Clear();
  Put(store, nsKey, job.entry.H);
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  ForEachRow(plain, job.maxInflated, [&](std::string_view row) {
    const auto split = SplitRow(row);
    key.resize(prefix);
    key.append(split.key);
    Put(store, key, split.value);
    Add(list, StringPair(std::string(AfterFirstDot(split.key)), std::string(split.value)));
  });
}

}  // namespace

bool MasterDataRows::StillListed(const MasterDataRowJob& job) {
  auto& store = *job.store;
  if (!job.catalogHash.empty() && KeyValueLocatorUtil::GetString(store, MasterDataSystem::STORE_CATALOG_HASH_KEY) == job.catalogHash) return true;
  const auto current =
      job.catalogs ? job.catalogs->Current(store) : std::make_shared<const MasterDataParsedCatalog>("", MasterDataSystem::GetCatalog(store));
  const auto* entry = current->Find(job.entry.NS);
  return entry && entry->H == job.entry.H && entry->PX == job.entry.PX;
}

bool MasterDataRows::StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted) {
  if (!job.store) throw engine::ArgumentNullError("The store of a data file cannot be null.");
  const auto plain = MasterDataSystem::Decrypt(encrypted, job.name, job.dataKey);
  if (SecurityHashCrc32::Update(0xFFFFFFFFu, plain) != job.entry.C) throw MasterDataError("checksum is not correct");
  if (!StillListed(job)) return false;  // replaced already: not worth a write
  LocatorBatch batch(*job.store);
  for (const auto& splitter : job.splitters)
    if (splitter->IsUse(job.entry.NS)) StoreSplitterRows(job, *splitter, plain);
  StoreStandardRows(job, plain);
  // The catalog may have moved on while the file was on its way: its rows are kept, with the
  // final hash, only while it still lists them; the lock keeps a catalog step from writing its
  // markers between this check and the commit.
  std::unique_lock<std::mutex> hold;
  if (job.hashKeyLock) hold = std::unique_lock<std::mutex>(*job.hashKeyLock);
  if (!StillListed(job)) return false;
  Put(*job.store, job.entry.StoreHashKey(), job.entry.H);
  try {
    batch.Commit();
  } catch (const engine::StorageError&) {
    FailStore();
  }
  return true;
}

}  // namespace vemlo
