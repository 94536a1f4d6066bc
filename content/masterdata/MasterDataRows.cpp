#include "content/masterdata/MasterDataRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Whether every byte is below 0x80, eight at a time.
bool IsAscii(std::string_view text) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080u) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// The row as text: itself when it is UTF-8, otherwise a copy with each malformed sequence replaced.
std::string_view AsUtf8(std::string_view row, std::string& scratch) {
  if (IsAscii(row)) return row;
  scratch = BinaryUtil::StringifyUTF8(engine::AsBytes(row));
  return scratch;
}

// Calls `row` with each row of the file's inflated text, as the pieces come; an empty text has
// none. Only a row that spans pieces is gathered in a buffer of its own.
template <class F>
void ForEachRow(engine::ByteSpan plain, std::size_t maxInflated, F&& row) {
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
    if (start < text.size()) carry.append(text.substr(start));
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

// The entry keys a file writes, gathered while it is stored in one buffer (no string per key).
class WrittenKeys {
 public:
  void Add(std::string_view key) {
    if (key.find('\n') != std::string_view::npos) return;  // a splitter's key the record cannot hold: never retired
    m_Spans.emplace_back(m_Text.size(), key.size());
    m_Text.append(key);
  }
  // Sorted, without repeats.
  [[nodiscard]] std::vector<std::string_view> Sorted() const {
    std::vector<std::string_view> keys;
    keys.reserve(m_Spans.size());
    for (const auto& [at, size] : m_Spans) keys.push_back(std::string_view(m_Text).substr(at, size));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

 private:
  std::string m_Text;
  std::vector<std::pair<std::size_t, std::size_t>> m_Spans;
};

// The entry keys the namespace's stored file wrote, one per line, and whether they come from its
// record. A namespace stored before the record was kept has only its list, which names the rows
// of the form NS.key (rows that named keys outside the namespace are not known, and stay).
struct PreviousFile {
  std::string keys;
  bool recorded = false;
};

PreviousFile PreviousKeys(const MasterDataRowJob& job) {
  auto& store = *job.store;
  const auto& ns = job.entry.NS;
  const auto record = std::string(MasterDataDefine::PREFIX_ROW_KEYS) + ns;
  if (KeyValueLocatorUtil::HasKey(store, record)) return {KeyValueLocatorUtil::GetString(store, record), true};
  const auto nsKey = std::string(MasterDataDefine::PREFIX_NS) + ns;
  PreviousFile previous;
  if (!KeyValueLocatorUtil::HasKey(store, nsKey + "_length")) return previous;
  LocatorStringPairList list(job.store, nsKey);
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const auto item = list.GetAt(i);
    if (item.Key.empty() || item.Key.find('\n') != std::string::npos) continue;
    if (!previous.keys.empty()) previous.keys += '\n';
    previous.keys += ns + "." + item.Key;
  }
  return previous;
}

// Removes the previous file's entries that the new file did not write, and keeps the new file's
// record in their place (a file that writes the same keys as the last one leaves both alone).
void RetireRows(const MasterDataRowJob& job, const PreviousFile& previous, const WrittenKeys& written) {
  auto& store = *job.store;
  const auto now = written.Sorted();
  std::string record;
  for (const auto& k : now) {
    if (!record.empty()) record += '\n';
    record.append(k);
  }
  if (previous.recorded && record == previous.keys) return;
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  const std::string_view keys = previous.keys;
  for (std::size_t start = 0; start < keys.size();) {
    auto end = keys.find('\n', start);
    if (end == std::string_view::npos) end = keys.size();
    const auto old = keys.substr(start, end - start);
    start = end + 1;
    if (old.empty() || std::binary_search(now.begin(), now.end(), old)) continue;
    key.resize(prefix);
    key.append(old);
    if (!KeyValueLocatorUtil::Remove(store, key)) FailStore();
  }
  Put(store, std::string(MasterDataDefine::PREFIX_ROW_KEYS) + job.entry.NS, record);
}

void StoreSplitterRows(const MasterDataRowJob& job, ICustomMasterDataSplitter& splitter, engine::ByteSpan plain, WrittenKeys& written) {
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
      written.Add(parts[j].Key);
      const auto& list = lists.at(j);
      if (!list) throw engine::NullReferenceError("A splitter's table list is null.");
      Add(*list, parts[j]);
    }
  });
}

void StoreStandardRows(const MasterDataRowJob& job, engine::ByteSpan plain, WrittenKeys& written) {
  auto& store = *job.store;
  const std::string nsKey = std::string(MasterDataDefine::PREFIX_NS) + job.entry.NS;
  LocatorStringPairList list(job.store, nsKey);
  list.Clear();
  Put(store, nsKey, job.entry.H);
  auto append = list.AppendMany();  // the count is written once, after the last row
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  StringPair item;  // one pair for every row: its texts keep their room
  ForEachRow(plain, job.maxInflated, [&](std::string_view row) {
    const auto split = SplitRow(row);
    key.resize(prefix);
    key.append(split.key);
    Put(store, key, split.value);
    written.Add(split.key);
    item.Key.assign(AfterFirstDot(split.key));
    item.Value.assign(split.value);
    if (!append.Add(item)) FailStore();
  });
  append.Finish();
}

// What a first pass over the rows found, before anything is written: the rows are well formed and
// the file within the cap; what storing them will hold in memory follows from the sizes.
struct RowCensus {
  std::size_t bytes = 0;
  std::size_t rows = 0;
  std::size_t longest = 0;
};

RowCensus CountRows(engine::ByteSpan plain, std::size_t maxInflated) {
  RowCensus census;
  ForEachRow(plain, maxInflated, [&](std::string_view row) {
    (void)SplitRow(row);
    census.bytes += row.size() + 1;
    census.rows += 1;
    census.longest = std::max(census.longest, row.size());
  });
  return census;
}

// The bookkeeping a store batch keeps for one row beside its bytes: two writes of about 70 bytes
// each, the keys' prefixes and the list item's JSON frame.
constexpr std::size_t kBatchBytesPerRow = 256;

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
  // Bad rows and files past the cap are refused before anything is held or written; then the
  // stage holds what its batch will keep (each pass writes every row and its list item once).
  const auto census = CountRows(plain, job.maxInflated);
  std::size_t passes = 1;
  for (const auto& splitter : job.splitters) passes += splitter->IsUse(job.entry.NS) ? 1 : 0;
  // The row keys of the file it replaces, and of this one, are held too.
  const auto previous = PreviousKeys(job);
  const MasterDataInflateBudget::Hold held(engine::kInflatePiece + census.longest + previous.keys.size() +
                                           passes * (3 * census.bytes + census.rows * kBatchBytesPerRow));
  // The catalog may have moved on while the file was on its way: its rows are kept, with the
  // final hash, only while it still lists them; the lock keeps a catalog step from writing its
  // markers between this check and the commit. The batch is opened before the lock is taken, as
  // the catalog step does.
  std::unique_lock<std::mutex> listing;
  LocatorBatch batch(*job.store);
  try {
    WrittenKeys written;
    for (const auto& splitter : job.splitters)
      if (splitter->IsUse(job.entry.NS)) StoreSplitterRows(job, *splitter, plain, written);
    StoreStandardRows(job, plain, written);
    RetireRows(job, previous, written);
    if (job.hashKeyLock) listing = std::unique_lock<std::mutex>(*job.hashKeyLock);
    if (!StillListed(job)) {
      batch.RollBack();
      return false;
    }
    Put(*job.store, job.entry.StoreHashKey(), job.entry.H);
  } catch (...) {
    batch.RollBack();  // the stage reports its own failure
    throw;
  }
  try {
    batch.Commit();
  } catch (const engine::StorageError&) {
    FailStore();
  }
  return true;
}

}  // namespace vemlo
