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
// allocated, names and identifiers must be unique, and kinds must be known. Any fault is a
// FormatError, never a crash or a huge allocation.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct BundleHeader {
  std::string name;
  BundleHash hash{};
  std::vector<std::string> dependencies;
  std::vector<BundleAssetRecord> assets;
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
  // Reads exactly `length` payload bytes at `offset`, looping until the range is whole; FormatError
  // when the stream ends first.
  [[nodiscard]] static Bytes ReadRange(Stream& stream, std::uint64_t offset, std::uint64_t length);

  // 32 lower-case hexadecimal digits, and back (false when the text is no such hash).
  [[nodiscard]] static std::string HashText(const BundleHash& hash);
  [[nodiscard]] static bool ParseHash(std::string_view text, BundleHash& hash);
  [[nodiscard]] static bool IsGuid(std::string_view text) noexcept;
};

}  // namespace engine
