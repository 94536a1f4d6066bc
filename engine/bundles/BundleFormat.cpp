/*
 * Parses a bundle's header from a seekable stream into asset records and an index over them, and
 * reads and hashes the bytes behind it. ReadHeader takes its fields through HeaderCursor, which
 * holds sizes and counts against the bytes left before memory is set aside for them. Each record
 * then goes into BundleAssetIndex, where a repeated name or identifier fails the read. The index
 * keeps positions, not pointers, so its calls need the same record vector, in the same order, that
 * it was filled from. Damage found while reading is thrown as FormatError through Fail.
 */
#include "engine/bundles/BundleFormat.h"

#include <functional>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"

namespace engine {
namespace {

[[noreturn]] void Fail(const std::string& problem) { throw FormatError("The asset bundle is damaged: " + problem + "."); }

// Reads the header front to back, never past the file's length.
class HeaderCursor {
 public:
  HeaderCursor(Stream& stream, std::uint64_t length) : stream_(stream), length_(length) {}

  [[nodiscard]] std::uint64_t Remaining() const noexcept { return length_ - position_; }
  [[nodiscard]] std::uint64_t Position() const noexcept { return position_; }

  void Exact(MutableByteSpan out) {
    // Checking before reading keeps position_ at or below length_, so the subtraction in
    // Remaining() cannot wrap.
    if (out.size() > Remaining()) Fail("it ends inside its header");
    std::size_t filled = 0;
    // A stream may hand over fewer bytes than asked, so reading goes on until the span is full;
    // zero bytes means the stream ended before its stated length.
    while (filled < out.size()) {
      const auto got = stream_.Read(out.subspan(filled));
      if (got == 0) Fail("it ends inside its header");
      filled += got;
    }
    position_ += out.size();
  }
  std::uint8_t U8() {
    std::uint8_t b = 0;
    Exact({&b, 1});
    return b;
  }
  std::uint32_t U32() {
    std::array<std::uint8_t, 4> b{};
    Exact(b);
    // Lowest byte first, whatever the host's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513.
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }
  std::uint64_t U64() {
    // The low half is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated; two U32 calls in one expression could swap the halves.
    const std::uint64_t low = U32();
    return low | std::uint64_t{U32()} << 32;
  }
  std::string Text(const char* what) {
    const auto size = U32();
    if (size > BundleFormat::kMaxTextLength || size > Remaining()) Fail(std::string("a ") + what + " is longer than the file allows");
    std::string text(size, '\0');
    Exact({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    return text;
  }
  // A count of items that take at least `min_size` bytes each.
  std::uint32_t Count(std::size_t min_size, const char* what) {
    const auto count = U32();
    // Widened to 64 bits so the product cannot wrap. With 100 bytes left and 4 bytes per item, a
    // count of 26 needs 104 and is refused before the caller reserves room for it.
    if (std::uint64_t{count} * min_size > Remaining()) Fail(std::string("its ") + what + " count runs past the end");
    if (count > ContentLimits::kMaxListItems)
      Fail(std::string("it has ") + std::to_string(count) + " " + what + " records, more than the " +
           std::to_string(ContentLimits::kMaxListItems) + " a bundle may hold");
    return count;
  }

 private:
  Stream& stream_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

}  // namespace

bool BundleFormat::IsGuid(std::string_view text) noexcept {
  if (text.size() != kGuidLength) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string BundleFormat::HashText(const BundleHash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (const auto b : hash) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

bool BundleFormat::ParseHash(std::string_view text, BundleHash& hash) {
  // Beyond refusing bad text, this check makes the loop valid: digit() is right only for 0-9 and
  // a-f, and the loop reads characters 0 to 31. "a7" becomes 10 * 16 + 7 = 167. On failure hash is
  // left untouched.
  if (!IsGuid(text)) return false;
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < 16; ++i) hash[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  return true;
}

BundleHeader BundleFormat::ReadHeader(Stream& stream) {
  const auto length = stream.Length();
  if (length < 0) Fail("its length is unknown");
  stream.SetPosition(0);
  HeaderCursor in(stream, static_cast<std::uint64_t>(length));
  std::array<std::uint8_t, 4> magic{};
  if (in.Remaining() < 8) Fail("it is too short to be a bundle");
  in.Exact(magic);
  if (ToText(magic) != kMagic) Fail("it does not start as a bundle (wrong key or not a bundle)");
  if (in.U32() != kVersion) Fail("its format version is unknown");
  BundleHeader header;
  in.Exact(header.hash);
  header.name = in.Text("name");
  if (header.name.empty()) Fail("it has no name");
  // A dependency takes at least 4 bytes, the length in front of its text.
  const auto dependencies = in.Count(4, "dependency");
  header.dependencies.reserve(dependencies);
  for (std::uint32_t i = 0; i < dependencies; ++i) header.dependencies.push_back(in.Text("dependency name"));
  const auto assets = in.Count(kMinRecordSize, "asset");
  header.assets.reserve(assets);
  header.index.Reset(assets);
  for (std::uint32_t i = 0; i < assets; ++i) {
    BundleAssetRecord record;
    record.name = in.Text("asset name");
    if (record.name.empty()) Fail("an asset has no name");
    record.guid.resize(kGuidLength);
    in.Exact({reinterpret_cast<std::uint8_t*>(record.guid.data()), kGuidLength});
    if (!IsGuid(record.guid)) Fail("the asset '" + record.name + "' has no valid identifier");
    const auto kind = in.U8();
    if (kind > static_cast<std::uint8_t>(BundleAssetKind::Entity)) Fail("the asset '" + record.name + "' is of an unknown kind");
    record.kind = static_cast<BundleAssetKind>(kind);
    record.offset = in.U64();
    record.length = in.U64();
    // Stored before it is indexed, since Add reads the record from the vector; record is moved
    // from here on, so the messages below use back().
    header.assets.push_back(std::move(record));
    switch (header.index.Add(header.assets, i)) {
      case BundleAssetIndex::Added::NameTaken: Fail("two assets are named '" + header.assets.back().name + "'");
      case BundleAssetIndex::Added::GuidTaken: Fail("two assets have the identifier " + header.assets.back().guid);
      case BundleAssetIndex::Added::Yes: break;
    }
  }
  // Payload ranges wait until all records are read, because only then does in.Position() mark the
  // header's end, which no payload may start before.
  const auto body_end = static_cast<std::uint64_t>(length);
  for (const auto& record : header.assets) {
    // The length is compared with the room left, as offset + length could wrap. In a file of 1000
    // bytes, offset 900 allows a length of 100 but not 101.
    if (record.offset < in.Position() || record.offset > body_end || record.length > body_end - record.offset)
      Fail("the payload of '" + record.name + "' lies outside the file");
  }
  return header;
}

// --- BundleAssetIndex

void BundleAssetIndex::Reset(std::size_t count) {
  // At most half full, so probes stay short.
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  // Zero marks a free slot, so entries hold the record's position plus one. The size stays a power
  // of two, which the mask in Slot relies on: 20 records get 64 slots.
  by_name_.assign(size, 0);
  by_guid_.assign(size, 0);
}

// Returns the slot holding key, or the free slot where it would go. Probing steps forward and
// wraps at the end; it stops because Add keeps at least half the slots free. The table must not be
// empty, or the mask is meaningless.
std::size_t BundleAssetIndex::Slot(const std::vector<std::uint32_t>& table, const std::vector<BundleAssetRecord>& records,
                                   std::string_view key, std::size_t hash, bool by_name) const {
  const std::size_t mask = table.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const auto entry = table[slot];
    if (entry == 0) return slot;
    const auto& record = records[entry - 1];
    if ((by_name ? record.name : record.guid) == key) return slot;
  }
}

BundleAssetIndex::Added BundleAssetIndex::Add(const std::vector<BundleAssetRecord>& records, std::size_t at) {
  if (2 * (at + 1) > by_name_.size()) {
    // More records than Reset made room for: rebuild larger from the ones before this one.
    Reset(2 * (at + 1));
    // The new tables have at least 4 * (at + 1) slots, so these inner calls cannot trigger another
    // rebuild. The ninth record, arriving at 16 slots, moves everything to 64.
    for (std::size_t i = 0; i < at; ++i) (void)Add(records, i);
  }
  const auto& record = records[at];
  const auto name_slot = Slot(by_name_, records, record.name, std::hash<std::string_view>{}(record.name), true);
  if (by_name_[name_slot] != 0) return Added::NameTaken;
  const auto guid_slot = Slot(by_guid_, records, record.guid, std::hash<std::string_view>{}(record.guid), false);
  if (by_guid_[guid_slot] != 0) return Added::GuidTaken;
  // Written only after both lookups passed, so a refused record leaves neither table changed.
  by_name_[name_slot] = static_cast<std::uint32_t>(at + 1);
  by_guid_[guid_slot] = static_cast<std::uint32_t>(at + 1);
  return Added::Yes;
}

const BundleAssetRecord* BundleAssetIndex::Find(const std::vector<BundleAssetRecord>& records, std::string_view nameOrGuid) const {
  // Before the first Reset there are no slots to probe.
  if (by_name_.empty()) return nullptr;
  const auto hash = std::hash<std::string_view>{}(nameOrGuid);
  const auto by_name = by_name_[Slot(by_name_, records, nameOrGuid, hash, true)];
  const auto by_guid = by_guid_[Slot(by_guid_, records, nameOrGuid, hash, false)];
  // A name may spell another record's identifier: the earlier record wins, as in a scan.
  if (by_name == 0 && by_guid == 0) return nullptr;
  // Entries grow with the record's position, so the smaller one is the earlier record: by_name 5
  // and by_guid 2 give records[1].
  if (by_name == 0 || (by_guid != 0 && by_guid < by_name)) return &records[by_guid - 1];
  return &records[by_name - 1];
}

// --- BundleBodyHasher

BundleBodyHasher::BundleBodyHasher() : md5_(DigestAlgorithm::Md5) {}

// Takes the file from its first byte, in order and in pieces of any size, and leaves the first
// kBodyOffset bytes out of the hash. If 4 of those are still to come and a piece has 10 bytes, 4
// are dropped and 6 hashed.
void BundleBodyHasher::Update(ByteSpan file_bytes) {
  if (seen_ < BundleFormat::kBodyOffset) {
    const auto skip = std::min<std::uint64_t>(BundleFormat::kBodyOffset - seen_, file_bytes.size());
    seen_ += skip;
    file_bytes = file_bytes.subspan(static_cast<std::size_t>(skip));
  }
  seen_ += file_bytes.size();
  if (!file_bytes.empty()) md5_.Update(file_bytes);
}

BundleHash BundleBodyHasher::Finish() {
  const auto digest = md5_.Final();
  BundleHash hash{};
  // An MD5 digest has 16 bytes; BundleHash must have room for them, as the copy checks nothing.
  std::copy(digest.begin(), digest.end(), hash.begin());
  return hash;
}

BundleHash BundleFormat::BodyHash(ByteSpan file) {
  // A file of exactly kBodyOffset bytes passes and gets the hash of an empty body.
  if (file.size() < kBodyOffset) Fail("it is too short to be a bundle");
  BundleBodyHasher hasher;
  hasher.Update(file);
  return hasher.Finish();
}

Bytes BundleFormat::ReadRange(Stream& stream, std::uint64_t offset, std::uint64_t length) {
  const auto size = stream.Length();
  // Checked before the buffer is made, so a damaged length cannot ask for more memory than the
  // file's size. A zero length at the very end is valid and gives no bytes.
  if (size < 0 || offset > static_cast<std::uint64_t>(size) || length > static_cast<std::uint64_t>(size) - offset)
    Fail("a payload lies outside the file");
  stream.SetPosition(static_cast<std::int64_t>(offset));
  Bytes out(static_cast<std::size_t>(length));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto got = stream.Read(MutableByteSpan(out).subspan(filled));
    if (got == 0) Fail("it ends inside a payload");
    filled += got;
  }
  return out;
}

}  // namespace engine
