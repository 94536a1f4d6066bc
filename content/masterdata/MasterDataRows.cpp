#include "content/masterdata/MasterDataRows.h"

// Index: store helpers · mending UTF-8 as the bytes come · rows as the pieces come · what the rows
// will hold · the rows kept once · the previous file's keys · writes at the commit · splitters ·
// storing a file

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "content/crypto/SecurityHashCrc32.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/crypto/Compression.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/text/Utf8.h"

namespace vemlo {

namespace {

// ---------------------------------------------------------------- store helpers

[[noreturn]] void FailStore() { throw MasterDataError("LDB error"); }

void Put(IKeyValueLocator& store, std::string_view key, std::string_view value) {
  if (!KeyValueLocatorUtil::Put(store, key, value)) FailStore();
}

void Add(LocatorStringPairList& list, const StringPair& pair) {
  const auto before = list.Count();
  list.Add(pair);
  if (list.Count() != before + 1) FailStore();
}

// The writes a batch makes at its commit, seen as a store that is only written, so that their
// stored forms come from KeyValueLocatorUtil as every other write's do.
class LateLocator final : public IKeyValueLocator {
 public:
  explicit LateLocator(engine::KeyValueWrites& writes) : m_Writes(writes) {}
  bool isValid() override { return true; }
  bool HasKey(engine::ByteSpan) override { throw engine::InvalidOperationError("A commit's late writes cannot be read back."); }
  engine::Bytes Get(engine::ByteSpan) override { throw engine::InvalidOperationError("A commit's late writes cannot be read back."); }
  bool Put(engine::ByteSpan key, engine::ByteSpan value) override { return m_Writes.Put(key, value); }
  void Reset() override { throw engine::InvalidOperationError("A commit's late writes cannot reset the store."); }
  bool Remove(engine::ByteSpan key) override { return m_Writes.Remove(key); }

 private:
  engine::KeyValueWrites& m_Writes;
};

// ---------------------------------------------------------------- mending UTF-8 as the bytes come

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

std::uint64_t WordAt(const char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

// Turns what is not UTF-8 into U+FFFD as BinaryUtil::StringifyUTF8 does for a whole text (each
// maximal malformed subsequence becomes one), for a text that comes in parts: a sequence cut
// between two parts is finished in the next, and Flush ends the text. What is valid is passed on
// as spans of the parts themselves.
class Utf8Mender {
 public:
  template <class Emit>
  void Feed(std::string_view s, Emit&& emit);
  template <class Emit>
  void Flush(Emit&& emit) {
    if (m_Have == 0) return;
    m_Have = 0;
    emit(kReplacement);
  }

 private:
  char m_Pending[4] = {};
  std::size_t m_Have = 0;  // bytes of the cut sequence so far
  engine::utf8::Lead m_Lead;
};

template <class Emit>
void Utf8Mender::Feed(std::string_view s, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  // The end of a sequence the part before began.
  while (m_Have > 0 && i < n) {
    if (!engine::utf8::Continues(m_Lead, m_Have, p[i])) {
      Flush(emit);  // the byte that broke it is read again below
      break;
    }
    m_Pending[m_Have & 3] = s[i++];  // a cut sequence has at most 3 bytes before its last
    ++m_Have;
    if (m_Have == m_Lead.length) {
      m_Have = 0;
      emit(std::string_view(m_Pending, m_Lead.length));
    }
  }
  std::size_t run = i;  // s[run, i) is valid text not passed on yet
  const auto passRun = [&] {
    if (i > run) emit(s.substr(run, i - run));
  };
  while (i < n) {
    while (i + 8 <= n && (WordAt(s.data() + i) & kHighs) == 0) i += 8;
    if (i == n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const auto lead = engine::utf8::LeadOf(p[i]);
    std::size_t j = 1;
    if (lead.length > 0) {
      for (; j < lead.length && i + j < n; ++j) {
        if (!engine::utf8::Continues(lead, j, p[i + j])) break;
      }
      if (j == lead.length) {
        i += j;
        continue;
      }
    }
    passRun();
    if (lead.length > 0 && i + j == n) {  // cut by the part's end: finished by the next part
      std::memcpy(m_Pending, s.data() + i, j);
      m_Have = j;
      m_Lead = lead;
      return;
    }
    emit(kReplacement);
    i += j;
    run = i;
  }
  passRun();
}

// The bytes that JSON escapes add to a text (StringPair's JSON text: a quote, a backslash and the
// control characters; \b \f \n \r \t take two bytes, the others six).
std::size_t JsonGrowth(std::string_view text) noexcept {
  const auto grows = [](unsigned char c) -> std::size_t {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 1;
    return c < 0x20 ? 5 : 0;
  };
  std::size_t growth = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const auto word = WordAt(text.data() + i);
    const auto quote = word ^ (kOnes * '"');
    const auto slash = word ^ (kOnes * '\\');
    const auto hits = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
    if ((hits & kHighs) == 0) continue;
    for (std::size_t j = 0; j < 8; ++j) growth += grows(static_cast<unsigned char>(text[i + j]));
  }
  for (; i < text.size(); ++i) growth += grows(static_cast<unsigned char>(text[i]));
  return growth;
}

// ---------------------------------------------------------------- rows as the pieces come

// Walks the rows of the file's inflated text as its pieces come, mending each as
// BinaryUtil::StringifyUTF8 would mend the whole row: `sink.Key` and `sink.Value` get the mended
// parts of the open row's key and value (the value is everything after the row's first comma),
// `sink.EndRow` ends each row, `sink.EndPiece` each piece. Nothing of a row is gathered here. An
// empty text has no rows; a row with an empty key is "Entry Parse error", a text past the cap a
// refusal.
template <class Sink>
void ScanRows(engine::ByteSpan plain, std::size_t maxInflated, Sink& sink) {
  Utf8Mender mender;
  bool inKey = true;
  bool keyEmpty = true;
  std::size_t total = 0;
  const auto key = [&](std::string_view part) { sink.Key(part); };
  const auto value = [&](std::string_view part) { sink.Value(part); };
  const auto endRow = [&] {
    if (inKey) {
      mender.Flush(key);
    } else {
      mender.Flush(value);
    }
    if (keyEmpty) throw MasterDataError("Entry Parse error");
    sink.EndRow();
    inKey = true;
    keyEmpty = true;
  };
  // The cap is counted here rather than in the inflater, so that passing it is a refusal.
  engine::RawInflatePieces(plain, std::numeric_limits<std::size_t>::max(), [&](engine::ByteSpan piece) {
    total += piece.size();
    if (total > maxInflated) throw MasterDataRefusedError::PastTheCap(maxInflated);
    const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      const auto row = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
      if (inKey) {
        const auto comma = row.find(',');
        const auto keyPart = row.substr(0, comma);
        keyEmpty = keyEmpty && keyPart.empty();
        mender.Feed(keyPart, key);
        if (comma != std::string_view::npos) {
          mender.Flush(key);
          inKey = false;
          mender.Feed(row.substr(comma + 1), value);
        }
      } else {
        mender.Feed(row, value);
      }
      if (end == std::string_view::npos) break;
      endRow();
      start = end + 1;
    }
    sink.EndPiece();
  });
  if (total > 0) endRow();
}

// The part of a row key after its first ".", or "" (Split2's Value).
std::string_view AfterFirstDot(std::string_view key) {
  const auto dot = key.find('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
}

// ---------------------------------------------------------------- what the rows will hold

// Where a row lies in the kept rows: its start and its key's length (the kept text is at most
// kMaxKeptText bytes, so both fit 32 bits).
struct RowRef {
  std::uint32_t at = 0;
  std::uint32_t keySize = 0;
};
constexpr std::size_t kMaxKeptText = std::numeric_limits<std::uint32_t>::max();

// What a file's rows hold once kept, counted before anything is.
struct RowCensus {
  std::size_t text = 0;  // the rows mended as they are kept: key, comma, value, line feed
  std::size_t keys = 0;  // their keys' bytes
  std::size_t rows = 0;
  std::size_t longestKey = 0;
  std::size_t longestRow = 0;   // key and value
  std::size_t longestItem = 0;  // a row's list item, its JSON text
};

// The JSON text of a list item around its key and value: {"Key":"","Value":""}.
constexpr std::size_t kItemFrame = 21;

// What keeping and storing the rows holds: the kept rows with their references, the record of
// their keys, and the entry key and list item being written; for each splitter pass, its store
// batch (about three times the text, with the bookkeeping of two writes a row) and the row it
// gathers.
constexpr std::size_t kSplitterBytesPerRow = 256;

std::size_t RowsNeed(const RowCensus& c, std::size_t splitterPasses) {
  const std::size_t standard = c.text + c.rows * sizeof(RowRef) + (c.keys + c.rows) + (c.longestKey + 16) + c.longestItem;
  return standard + splitterPasses * (3 * c.text + c.rows * kSplitterBytesPerRow + 3 * c.longestRow);
}

// Counts the rows without keeping any, and refuses the file as soon as what it has counted, with
// `base`, passes the budget: a row longer than the budget is refused as it grows.
class CensusSink {
 public:
  CensusSink(std::size_t base, std::size_t splitterPasses) : m_Base(base), m_Passes(splitterPasses) {}
  void Key(std::string_view part) {
    m_Key += part.size();
    m_Escapes += JsonGrowth(part);
  }
  void Value(std::string_view part) {
    m_Value += part.size();
    m_Escapes += JsonGrowth(part);
  }
  void EndRow() {
    m_Census = WithOpenRow();
    m_Key = m_Value = m_Escapes = 0;
  }
  void EndPiece() {
    const auto now = WithOpenRow();
    // Every row keeps at least three bytes, so a text of 32-bit size has fewer rows than a list
    // can count.
    if (now.text > kMaxKeptText)
      throw MasterDataRefusedError(MasterDataRefusedError::Bound::Cap, "its rows pass the " + std::to_string(kMaxKeptText) + " bytes one stage keeps");
    const auto need = m_Base + RowsNeed(now, m_Passes);
    if (const auto limit = MasterDataInflateBudget::Limit(); need > limit) throw MasterDataRefusedError::PastTheBudget(need, limit, true);
  }
  [[nodiscard]] const RowCensus& Census() const noexcept { return m_Census; }

 private:
  // The rows counted so far with the open one as if it ended here.
  [[nodiscard]] RowCensus WithOpenRow() const {
    auto c = m_Census;
    c.text += m_Key + m_Value + 2;
    c.keys += m_Key;
    c.rows += 1;
    c.longestKey = std::max(c.longestKey, m_Key);
    c.longestRow = std::max(c.longestRow, m_Key + m_Value);
    c.longestItem = std::max(c.longestItem, kItemFrame + m_Key + m_Value + m_Escapes);
    return c;
  }

  std::size_t m_Base;
  std::size_t m_Passes;
  RowCensus m_Census;
  std::size_t m_Key = 0, m_Value = 0, m_Escapes = 0;  // the open row
};

// ---------------------------------------------------------------- the rows kept once

// The rows of a file, mended, back to back as "key,value\n" in one buffer of the size the census
// counted, with where each key lies; sorted by key for the record and the removals.
class KeptRows {
 public:
  explicit KeptRows(const RowCensus& census) {
    m_Text.reserve(census.text);
    m_Refs.reserve(census.rows);
  }
  void Key(std::string_view part) { m_Text.append(part); }
  void Value(std::string_view part) {
    EndKey();
    m_Text.append(part);
  }
  void EndRow() {
    EndKey();
    m_Text += '\n';
    m_InKey = true;
    m_RowStart = m_Text.size();
  }
  void EndPiece() {}

  void SortKeys() {
    std::sort(m_Refs.begin(), m_Refs.end(), [this](const RowRef& a, const RowRef& b) { return KeyOf(a) < KeyOf(b); });
  }
  // Whether a row has the key (after SortKeys).
  [[nodiscard]] bool Has(std::string_view key) const {
    const auto it = std::lower_bound(m_Refs.begin(), m_Refs.end(), key, [this](const RowRef& ref, std::string_view k) { return KeyOf(ref) < k; });
    return it != m_Refs.end() && KeyOf(*it) == key;
  }
  // The keys in order, each once (after SortKeys).
  template <class F>
  void ForEachKey(F&& f) const {
    for (std::size_t i = 0; i < m_Refs.size(); ++i)
      if (i == 0 || KeyOf(m_Refs[i]) != KeyOf(m_Refs[i - 1])) f(KeyOf(m_Refs[i]));
  }
  // The rows in file order: f(key, value).
  template <class F>
  void ForEachRow(F&& f) const {
    const std::string_view text = m_Text;
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      const auto row = text.substr(start, end - start);
      const auto comma = row.find(',');
      f(row.substr(0, comma), row.substr(comma + 1));
      start = end + 1;
    }
  }
  [[nodiscard]] std::size_t Rows() const noexcept { return m_Refs.size(); }

 private:
  [[nodiscard]] std::string_view KeyOf(const RowRef& ref) const noexcept { return std::string_view(m_Text).substr(ref.at, ref.keySize); }
  void EndKey() {
    if (!m_InKey) return;
    m_Refs.push_back({static_cast<std::uint32_t>(m_RowStart), static_cast<std::uint32_t>(m_Text.size() - m_RowStart)});
    m_Text += ',';
    m_InKey = false;
  }

  std::string m_Text;
  std::vector<RowRef> m_Refs;
  std::size_t m_RowStart = 0;
  bool m_InKey = true;
};

// The entry keys a splitter's parts write, gathered in one buffer (no string per key).
class WrittenKeys {
 public:
  void Add(std::string_view key) {
    if (key.find('\n') != std::string_view::npos) return;  // a key the record cannot hold: never retired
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

// Calls f(key) with each entry key a file writes, the rows' and the splitters' parts', sorted,
// each once: the lines of its record.
template <class F>
void ForEachRecordKey(const KeptRows& rows, const std::vector<std::string_view>& parts, F&& f) {
  auto part = parts.begin();
  rows.ForEachKey([&](std::string_view key) {
    for (; part != parts.end() && *part < key; ++part) f(*part);
    if (part != parts.end() && *part == key) ++part;
    f(key);
  });
  for (; part != parts.end(); ++part) f(*part);
}

// The record of the entry keys a file writes, one per line.
std::string RecordOf(const KeptRows& rows, const std::vector<std::string_view>& parts, const RowCensus& census) {
  std::string record;
  record.reserve(census.keys + census.rows);
  ForEachRecordKey(rows, parts, [&](std::string_view key) {
    if (!record.empty()) record += '\n';
    record.append(key);
  });
  return record;
}

// Whether `record` lists exactly the keys the file writes, read without making the file's record.
bool SameRecord(const KeptRows& rows, const std::vector<std::string_view>& parts, std::string_view record) {
  std::size_t at = 0;
  bool same = true;
  bool first = true;
  ForEachRecordKey(rows, parts, [&](std::string_view key) {
    if (!same) return;
    if (!first) same = at < record.size() && record[at++] == '\n';
    first = false;
    same = same && record.substr(at, key.size()) == key;
    at += key.size();
  });
  return same && at == record.size();
}

// ---------------------------------------------------------------- the previous file's keys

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

// ---------------------------------------------------------------- writes at the commit

// Removes the previous file's entries that the new file does not write.
void RetireRows(IKeyValueLocator& store, const PreviousFile& previous, const KeptRows& rows, const std::vector<std::string_view>& parts) {
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  const std::string_view keys = previous.keys;
  for (std::size_t start = 0; start < keys.size();) {
    auto end = keys.find('\n', start);
    if (end == std::string_view::npos) end = keys.size();
    const auto old = keys.substr(start, end - start);
    start = end + 1;
    if (old.empty() || rows.Has(old) || std::binary_search(parts.begin(), parts.end(), old)) continue;
    key.resize(prefix);
    key.append(old);
    if (!KeyValueLocatorUtil::Remove(store, key)) FailStore();
  }
}

// Every row's entry and list item, in file order, then the list's count.
void WriteRows(IKeyValueLocator& store, const MasterDataRowJob& job, const KeptRows& rows, const RowCensus& census) {
  const std::string nsKey = std::string(MasterDataDefine::PREFIX_NS) + job.entry.NS;
  Put(store, nsKey, job.entry.H);
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto entryPrefix = key.size();
  key.reserve(entryPrefix + census.longestKey);
  std::string itemKey = nsKey + std::string(LocatorStringPairList::INDEX_KEY_SUFFIX);
  const auto itemPrefix = itemKey.size();
  std::string item;
  item.reserve(census.longestItem);
  std::int32_t index = 0;
  rows.ForEachRow([&](std::string_view rowKey, std::string_view value) {
    key.resize(entryPrefix);
    key.append(rowKey);
    Put(store, key, value);
    char digits[12];
    itemKey.resize(itemPrefix);
    itemKey.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
    item.clear();
    AppendJsonText(AfterFirstDot(rowKey), value, item);
    Put(store, itemKey, item);
    ++index;
  });
  if (!KeyValueLocatorUtil::Put(store, nsKey + std::string(LocatorStringPairList::LENGTH_KEY_SUFFIX), index)) FailStore();
}

// ---------------------------------------------------------------- splitters

// Calls row(key, value) with each whole row: a splitter takes its rows as pairs.
template <class F>
void ForEachWholeRow(engine::ByteSpan plain, std::size_t maxInflated, F&& row) {
  struct Gather {
    F& row;
    std::string key, value;
    void Key(std::string_view part) { key.append(part); }
    void Value(std::string_view part) { value.append(part); }
    void EndRow() {
      row(key, value);
      key.clear();
      value.clear();
    }
    void EndPiece() {}
  } gather{row, {}, {}};
  ScanRows(plain, maxInflated, gather);
}

void StoreSplitterRows(const MasterDataRowJob& job, ICustomMasterDataSplitter& splitter, engine::ByteSpan plain, WrittenKeys& written) {
  auto& store = *job.store;
  auto lists = splitter.SplitTable(job.store, MasterDataDefine::PREFIX_NS, job.entry.NS);
  std::string key = MasterDataDefine::PREFIX_ONE_ENTRY;
  const auto prefix = key.size();
  ForEachWholeRow(plain, job.maxInflated, [&](const std::string& rowKey, const std::string& value) {
    StringPair pair{rowKey, value};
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

}  // namespace

// ---------------------------------------------------------------- storing a file

bool MasterDataRows::StillListed(const MasterDataRowJob& job) {
  auto& store = *job.store;
  if (!job.catalogHash.empty() && !job.catalogHashKey.empty() && KeyValueLocatorUtil::GetString(store, job.catalogHashKey) == job.catalogHash)
    return true;
  if (!job.catalogs) throw engine::ArgumentNullError("A data file's job needs the stored catalog.");
  const auto current = job.catalogs->Current(store);
  const auto* entry = current->Find(job.entry.NS);
  return entry && entry->H == job.entry.H && entry->PX == job.entry.PX;
}

bool MasterDataRows::StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted) {
  if (!job.store) throw engine::ArgumentNullError("The store of a data file cannot be null.");
  if (!job.decrypt || !job.catalogs) throw engine::ArgumentNullError("A data file's job needs its decryption and the stored catalog.");
  const auto plain = job.decrypt(encrypted, job.name, job.dataKey);
  if (SecurityHashCrc32::Update(0xFFFFFFFFu, plain) != job.entry.C) throw MasterDataError("checksum is not correct");
  if (!StillListed(job)) return false;  // replaced already: not worth a write
  std::vector<ICustomMasterDataSplitter*> splitters;
  for (const auto& splitter : job.splitters)
    if (splitter->IsUse(job.entry.NS)) splitters.push_back(splitter.get());
  // Bad rows and files past the cap or the budget are refused before anything is held or
  // written; then the stage holds all that it will keep: its file, one inflate piece, the
  // previous file's keys and its rows.
  auto previous = PreviousKeys(job);
  const std::size_t listKeys = std::string_view(MasterDataDefine::PREFIX_NS).size() + job.entry.NS.size() + 32;
  const std::size_t base = encrypted.size() + plain.size() + engine::kInflatePiece + previous.keys.size() + listKeys;
  CensusSink counted(base, splitters.size());
  ScanRows(plain, job.maxInflated, counted);
  const auto& census = counted.Census();
  const MasterDataInflateBudget::Hold held(base + RowsNeed(census, splitters.size()));
  // The catalog may have moved on while the file was on its way: its rows are kept, with the
  // final hash, only while it still lists them; the lock keeps a catalog step from writing its
  // markers between this check and the commit. The batch is opened before the lock is taken, as
  // the catalog step does.
  std::unique_lock<std::mutex> listing;
  LocatorBatch batch(*job.store);
  KeptRows rows(census);
  std::vector<std::string_view> parts;
  std::string record;
  bool sameKeys = false;
  WrittenKeys written;
  try {
    for (auto* splitter : splitters) StoreSplitterRows(job, *splitter, plain, written);
    parts = written.Sorted();
    ScanRows(plain, job.maxInflated, rows);
    rows.SortKeys();
    // Most files of a namespace write the keys of the one before: then nothing is removed and the
    // record stays, and neither record is held while the rows are written.
    sameKeys = previous.recorded && SameRecord(rows, parts, previous.keys);
    if (sameKeys) {
      std::string().swap(previous.keys);
    } else {
      record = RecordOf(rows, parts, census);
    }
    if (job.hashKeyLock) listing = std::unique_lock<std::mutex>(*job.hashKeyLock);
    if (!StillListed(job)) {
      batch.RollBack();
      return false;
    }
  } catch (...) {
    batch.RollBack();  // the stage reports its own failure
    throw;
  }
  // The rows' writes are made from the kept rows as the batch commits, with the final hash last,
  // so a store without batches has it only once every row is there.
  try {
    batch.CommitWith([&](engine::KeyValueWrites& writes) {
      LateLocator late(writes);
      WriteRows(late, job, rows, census);
      if (!sameKeys) {
        RetireRows(late, previous, rows, parts);
        Put(late, std::string(MasterDataDefine::PREFIX_ROW_KEYS) + job.entry.NS, record);
      }
      Put(late, job.entry.StoreHashKey(), job.entry.H);
    });
  } catch (const engine::StorageError&) {
    FailStore();
  }
  return true;
}

}  // namespace vemlo
