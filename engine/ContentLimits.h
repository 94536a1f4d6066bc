#pragma once
// Every bound on what one piece of content (a file, a bundle, a payload, a JSON text) may make the
// engine do, in one place. Content comes from outside (a download, a packaged file, an author's
// folder) and is hostile until read: each reader checks these before it allocates or recurses, and
// a piece that passes one is refused with a FormatError that names the bound, never a crash.
// Content files are read from regular files only (ContentFile), sized before they are read.
//
//   bound                   value      checked by
//   kMaxNestingDepth        256        the JSON parse of content (ContentJson.h); reading records
//                                      from JSON and saving them (AssetReader, AssetWriter); the
//                                      object dumper's walk, whatever its counter (ObjectDumper)
//   kMaxRecordDepth         64         binary record streams (BinaryRecordSerializer): the reader,
//                                      and the writer, which refuses a value its reader would
//   kMaxListItems           1048576    the JSON parse (items of one array, members of one object);
//                                      a bundle's asset and dependency counts (BundleFormat)
//   kMaxDocumentValues      4194304    the JSON parse that builds a document (ContentJson.h): the
//                                      values of the whole text, each object key counted as one
//   kMaxJsonBytes           64 MiB     a JSON text read whole into a document: data-asset files,
//                                      bundle payloads, authoring files, master-data records and
//                                      row values, records read back from the store, the build
//                                      information, the token reply, the preference file
//   kMaxInflatedBytes       256 MiB    what one compressed content file may inflate to (master
//                                      data's files), and a JSON text read as it streams (the
//                                      catalog)
//   kMaxTextureSide         16384      each side of a texture (bundles, their writer, PNG output)
//                                      and of a picture the PNG service writes or reads, whose
//                                      pixels are allocated only once its image data is found to
//                                      inflate to every row (Png.h)
//   kMaxSoundFileBytes      128 MiB    a WAV file read into a sound clip (WavFile), from a file
//                                      or from bytes in memory
//
// The numbers are far above what real content holds (a large catalog is tens of megabytes, a
// data asset a few levels deep) and far below what would exhaust the stack or memory.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

struct ContentLimits {
  // Levels of nesting: the root object or array is level 1.
  static constexpr std::size_t kMaxNestingDepth = 256;
  static constexpr std::size_t kMaxListItems = std::size_t{1} << 20;
  // Levels of values below the root of a binary record stream: the root is level 0.
  static constexpr std::size_t kMaxRecordDepth = 64;
  // Values in one JSON document, each object key counted as one more: a value costs up to about a
  // hundred bytes as a document however short its text, so this, not the text's length, bounds
  // what a document costs (about 400 MiB at the most).
  static constexpr std::size_t kMaxDocumentValues = std::size_t{1} << 22;
  static constexpr std::size_t kMaxJsonBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;
  static constexpr std::uint32_t kMaxTextureSide = 16384;
  // One sound clip's file: about 11 minutes of 48 kHz stereo. Its samples cost twice as much as
  // floats, and nothing else is held.
  static constexpr std::uint64_t kMaxSoundFileBytes = std::uint64_t{128} << 20;

  // The bytes of a width × height RGBA8 image; none when a side is above kMaxTextureSide. With
  // both sides capped the product cannot overflow (at most 2^30 bytes).
  [[nodiscard]] static constexpr std::optional<std::uint64_t> TextureBytes(std::uint32_t width, std::uint32_t height) noexcept {
    if (width > kMaxTextureSide || height > kMaxTextureSide) return std::nullopt;
    return std::uint64_t{width} * std::uint64_t{height} * 4u;
  }
};

}  // namespace engine
