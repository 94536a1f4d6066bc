#pragma once
// The byte layout of the engine's asset bundles, and its checked reader. All numbers little-endian;
// texts are u32 length + UTF-8 bytes.
//
//   file     := magic "VBND" · version u32 (1) · hash[16] · body
//   body     := name · u32 dependency count · dependency names · u32 asset count · asset records ·
//               payloads
//   record   := name · identifier (32 lower-case hexadecimal digits, no length) · kind u8 ·
//               payload offset u64 (from the start of the file) · payload length u64
//   payloads := per kind: data asset = UTF-8 JSON of one object with "$type"; texture = width u32 ·
//               height u32 · width × height RGBA8 pixels; raw bytes = the bytes as they are;
//               entity template = UTF-8 JSON of one entity object
//   hash     := MD5 of the body: the bundle's 128-bit content hash
//
// Bytes from outside (a damaged download, a wrong key) are read defensively: every count, text
// length and payload range is checked against what the file can still hold before anything is
// allocated, counts against ContentLimits, names and identifiers must be unique, and kinds must be
// known. Any fault is a FormatError, never a crash or a huge allocation.
//
// The hash is checked where the whole body passes by anyway: a bundle opened from memory is
// refused when its body's MD5 is not the stored hash. A bundle opened from a stream is read on
// demand, header first and each payload when it is asked for, and its hash is not checked (open it
// from memory to have it checked).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/Digest.h"
#include "engine/io/Bytes.h"
#include "engine/io/Stream.h"

namespace engine {

enum class BundleAssetKind : std::uint8_t {
  Data = 0,     // a data asset: JSON with "$type"
  Texture = 1,  // RGBA8 pixels
  Raw = 2,      // bytes as they are
  Entity = 3,   // an entity template: UTF-8 JSON of its tree (AssetBundles describes it)
};

using BundleHash = std::array<std::uint8_t, 16>;

struct BundleAssetRecord {
  std::string name;
  std::string guid;
  BundleAssetKind kind = BundleAssetKind::Raw;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The records of a bundle by name and by identifier, built once when it opens. It holds positions
// in the record list it was built from, so it goes with that list (copied or moved together).
class BundleAssetIndex {
 public:
  enum class Added { Yes, NameTaken, GuidTaken };

  // Makes room for `count` records; clears what was indexed.
  void Reset(std::size_t count);
  // Indexes records[at], unless its name or identifier is indexed already.
  Added Add(const std::vector<BundleAssetRecord>& records, std::size_t at);
  // The first record, in file order, whose name or identifier is `nameOrGuid`; null when none is.
  [[nodiscard]] const BundleAssetRecord* Find(const std::vector<BundleAssetRecord>& records, std::string_view nameOrGuid) const;

 private:
  // Open addressing: each slot is 0 (empty) or a record's position + 1.
  [[nodiscard]] std::size_t Slot(const std::vector<std::uint32_t>& table, const std::vector<BundleAssetRecord>& records,
                                 std::string_view key, std::size_t hash, bool by_name) const;
  std::vector<std::uint32_t> by_name_;
  std::vector<std::uint32_t> by_guid_;
};

struct BundleHeader {
  std::string name;
  BundleHash hash{};
  std::vector<std::string> dependencies;
  std::vector<BundleAssetRecord> assets;
  BundleAssetIndex index;  // of `assets`

  [[nodiscard]] const BundleAssetRecord* FindRecord(std::string_view nameOrGuid) const { return index.Find(assets, nameOrGuid); }
};

// The MD5 of a bundle file's body (what its stored hash must be), fed the file's bytes in order
// from its first byte: for a reader that has the whole file pass by anyway (while deciphering it,
// say), so the check needs no pass of its own.
class BundleBodyHasher {
 public:
  BundleBodyHasher();
  void Update(ByteSpan file_bytes);
  [[nodiscard]] BundleHash Finish();

 private:
  Digest md5_;
  std::uint64_t seen_ = 0;
};

class BundleFormat {
 public:
  static constexpr std::string_view kMagic = "VBND";
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::size_t kGuidLength = 32;
  static constexpr std::size_t kMaxTextLength = 4096;
  // What a record takes at least: empty name, identifier, kind, offset and length.
  static constexpr std::size_t kMinRecordSize = 4 + kGuidLength + 1 + 8 + 8;

  // Reads and checks the header at the stream's start (the stream must be seekable and readable);
  // FormatError on any fault. Leaves the stream's position anywhere.
  [[nodiscard]] static BundleHeader ReadHeader(Stream& stream);
  // Where the body starts: after magic, version and hash.
  static constexpr std::size_t kBodyOffset = 4 + 4 + 16;

  // The MD5 of a whole file's body; FormatError when the file is too short to have one.
  [[nodiscard]] static BundleHash BodyHash(ByteSpan file);
  // Reads exactly `length` payload bytes at `offset`, looping until the range is whole; FormatError
  // when the stream ends first.
  [[nodiscard]] static Bytes ReadRange(Stream& stream, std::uint64_t offset, std::uint64_t length);

  // 32 lower-case hexadecimal digits, and back (false when the text is no such hash).
  [[nodiscard]] static std::string HashText(const BundleHash& hash);
  [[nodiscard]] static bool ParseHash(std::string_view text, BundleHash& hash);
  [[nodiscard]] static bool IsGuid(std::string_view text) noexcept;
};

}  // namespace engine
