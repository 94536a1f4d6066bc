#include "engine/storage/SqliteJournalCheck.h"

#include <array>
#include <cstdint>
#include <memory>

#include "engine/io/FileStream.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

// The log's layout, as SQLite documents its file format: a 32-byte header (magic, format
// version, page size, checkpoint sequence, two salts, two checksum words), then frames of a
// 24-byte header (page number, database size for a commit frame, the two salts, two checksum
// words) followed by one page. Header numbers are big-endian; the magic's low bit names the byte
// order of the checksum's input words.
constexpr std::uint32_t kMagicLittleEndian = 0x377f0682;
constexpr std::uint32_t kMagicBigEndian = 0x377f0683;
constexpr std::uint32_t kFormatVersion = 3007000;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}
std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]};
}

struct Checksum {
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;
  friend bool operator==(const Checksum&, const Checksum&) = default;
};

Checksum StoredChecksum(const std::uint8_t* p) { return {BigEndian32(p), BigEndian32(p + 4)}; }

// The log's running checksum over pairs of 32-bit words.
Checksum Extend(Checksum sum, const std::uint8_t* data, std::size_t size, bool bigEndianWords) {
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const auto first = bigEndianWords ? BigEndian32(data + i) : LittleEndian32(data + i);
    const auto second = bigEndianWords ? BigEndian32(data + i + 4) : LittleEndian32(data + i + 4);
    sum.s0 += first + sum.s1;
    sum.s1 += second + sum.s0;
  }
  return sum;
}

bool IsPageSize(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The page size that the database file's own header gives, or 0.
std::uint32_t DatabasePageSize(const std::string& databasePath) {
  try {
    const auto file = FileStream::OpenRead(databasePath);
    std::array<std::uint8_t, 18> header{};
    if (file->Read(header) < header.size()) return 0;
    const std::uint32_t size = std::uint32_t{header[16]} << 8 | header[17];
    return size == 1 ? 65536 : size;
  } catch (const IoError&) {
    return 0;
  }
}

// Walks the frames once with the checksum words read in one byte order. SQLite keeps the frames
// while the running checksum matches; after the first that does not, a commit frame that matches
// when the running checksum is taken as its predecessor stored it shows that a transaction after
// the break had been written whole. Only a commit frame counts: SQLite rewrites pages of the
// transaction under way in place and fixes their checksums when it commits, so before that the
// frames of an unfinished transaction may fail and be followed by frames that match.
std::optional<std::string> Walk(Stream& log, const std::array<std::uint8_t, kHeaderBytes>& header, bool headerWhole,
                                std::uint32_t pageSize, bool bigEndianWords) {
  log.SetPosition(kHeaderBytes);
  std::vector<std::uint8_t> frame(kFrameHeaderBytes + pageSize);
  std::uint32_t salt1 = BigEndian32(&header[16]);
  std::uint32_t salt2 = BigEndian32(&header[20]);
  Checksum running = StoredChecksum(&header[24]);
  Checksum previous_stored = running;
  bool kept = headerWhole;
  std::size_t first_dropped = headerWhole ? 0 : 1;
  for (std::size_t index = 1; log.Read(frame) == frame.size(); ++index) {
    if (!headerWhole && index == 1) {
      // The header's salts cannot be trusted; the first frame's name the log's generation.
      salt1 = BigEndian32(&frame[8]);
      salt2 = BigEndian32(&frame[12]);
    }
    const bool ours = BigEndian32(&frame[0]) != 0 && BigEndian32(&frame[8]) == salt1 && BigEndian32(&frame[12]) == salt2;
    const auto stored = StoredChecksum(&frame[16]);
    const auto over = [&](Checksum seed) {
      return Extend(Extend(seed, frame.data(), 8, bigEndianWords), frame.data() + kFrameHeaderBytes, pageSize, bigEndianWords);
    };
    if (kept) {
      running = over(running);
      if (ours && running == stored) {
        previous_stored = stored;
        continue;
      }
      kept = false;
      first_dropped = index;
    } else if (ours && BigEndian32(&frame[4]) != 0 && over(previous_stored) == stored) {
      return first_dropped == 1 && !headerWhole
                 ? std::string("has a damaged header, so SQLite would drop every commit in it")
                 : "has a damaged frame " + std::to_string(first_dropped) + ", so SQLite would drop the commits after it";
    }
    previous_stored = stored;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindWriteAheadLogDamage(const std::string& databasePath) {
  const auto logPath = databasePath + "-wal";
  std::unique_ptr<FileStream> log;
  std::array<std::uint8_t, kHeaderBytes> header{};
  try {
    log = FileStream::OpenRead(logPath);
    if (log->Read(header) < header.size()) return std::nullopt;  // no frame was ever written
  } catch (const IoError&) {
    return std::nullopt;  // no log, or one that SQLite will fail to read and report itself
  }
  const auto magic = BigEndian32(&header[0]);
  const bool known_magic = magic == kMagicLittleEndian || magic == kMagicBigEndian;
  const bool big_endian_words = magic == kMagicBigEndian;
  const auto header_page_size = BigEndian32(&header[8]);
  const bool header_whole = known_magic && BigEndian32(&header[4]) == kFormatVersion && IsPageSize(header_page_size) &&
                            Extend({}, header.data(), 24, big_endian_words) == StoredChecksum(&header[24]);
  const auto page_size = IsPageSize(header_page_size) ? header_page_size : DatabasePageSize(databasePath);
  if (!IsPageSize(page_size)) return std::nullopt;

  std::optional<std::string> damage;
  try {
    damage = Walk(*log, header, header_whole, page_size, big_endian_words);
    // A damaged magic number hides the byte order: try the other one too.
    if (!damage && !known_magic) damage = Walk(*log, header, header_whole, page_size, !big_endian_words);
  } catch (const IoError&) {
    return std::nullopt;
  }
  if (!damage) return std::nullopt;
  return "its write-ahead log '" + logPath + "' " + *damage;
}

}  // namespace engine
