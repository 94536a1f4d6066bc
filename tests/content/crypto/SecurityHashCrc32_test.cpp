// Known answers come from tests/content/crypto/reference_vectors.py (a bit-by-bit CRC-32/MPEG-2 in
// python3) and from the catalogued check value of the variant (0x0376E6E7 over "123456789").
#include "content/crypto/SecurityHashCrc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <vector>

#include "content/crypto/BinaryUtil.h"
#include "engine/ByteTestSupport.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

using engine::AsBytes;
using engine::Bytes;
using engine::testing::Hex;
using engine::testing::RandomBytes;
using engine::testing::TemporaryFolder;

Bytes Pattern(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return data;
}

std::uint32_t CrcOf(engine::ByteSpan data) {
  SecurityHashCrc32 crc;
  crc.UpdateHash(data);
  return crc.GetCRC32();
}

TEST(SecurityHashCrc32Test, IsTheMpeg2VariantNotZlibs) {
  EXPECT_EQ(CrcOf(AsBytes("123456789")), 0x0376E6E7u);
  EXPECT_NE(CrcOf(AsBytes("123456789")), crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9));
  EXPECT_EQ(CrcOf(AsBytes("hello")), 0xE6CE9AC2u);
  EXPECT_EQ(CrcOf(Pattern(1000)), 0x21A89BCBu);
  EXPECT_EQ(SecurityHashCrc32::crc32_table[1], 0x04C11DB7u);
  EXPECT_EQ(SecurityHashCrc32::crc32_table[128], 0x690CE0EEu);
  EXPECT_EQ(SecurityHashCrc32::crc32_table[255], 0xB1F740B4u);
}

TEST(SecurityHashCrc32Test, EmptyInputAndFinalBytes) {
  SecurityHashCrc32 crc;
  EXPECT_EQ(crc.GetCRC32(), 0xFFFFFFFFu);
  EXPECT_EQ(Hex(crc.HashFinal()), "ffffffff");
  crc.UpdateHash(AsBytes("123456789"));
  EXPECT_EQ(Hex(crc.HashFinal()), "e7e67603");  // little-endian, not inverted
  crc.Initialize();
  EXPECT_EQ(crc.GetCRC32(), 0xFFFFFFFFu);
  EXPECT_EQ(Hex(crc.ComputeHash(AsBytes("123456789"))), "e7e67603");
  EXPECT_EQ(crc.GetCRC32(), 0xFFFFFFFFu);  // ComputeHash starts over afterwards
}

// Every split of the input must give the CRC of the whole: catches a sliced step that mishandles
// lengths or alignment.
TEST(SecurityHashCrc32Test, PiecesAtEveryLengthAndOffsetAgreeWithTheWhole) {
  const auto data = Pattern(1000);
  const auto whole = CrcOf(data);
  for (std::size_t cut = 0; cut <= 40; ++cut) {
    SecurityHashCrc32 crc;
    crc.HashCore(data, 0, static_cast<std::int32_t>(cut));
    crc.HashCore(data, static_cast<std::int32_t>(cut), static_cast<std::int32_t>(data.size() - cut));
    ASSERT_EQ(crc.GetCRC32(), whole) << cut;
  }
  SecurityHashCrc32 crc;
  crc.HashCore(data, 5, 0);
  crc.HashCore(data, 5, -3);
  EXPECT_EQ(crc.GetCRC32(), 0xFFFFFFFFu);  // counts <= 0 feed nothing
  EXPECT_THROW(crc.HashCore(data, 990, 11), engine::ArgumentOutOfRangeError);
}

TEST(SecurityHashCrc32Test, UpdateHashFeedsEachValueInItsByteForm) {
  const struct {
    const char* name;
    std::function<void(SecurityHashCrc32&)> feed;
    Bytes bytes;
  } cases[] = {
      {"text A", [](auto& c) { c.UpdateHash("A"); }, {0x41, 0x00}},
      {"text é (one UTF-16 unit)", [](auto& c) { c.UpdateHash(std::string_view("\xC3\xA9")); }, {0xE9, 0x00}},
      {"text U+1F600 (surrogate pair)", [](auto& c) { c.UpdateHash("\xF0\x9F\x98\x80"); }, {0x3D, 0xD8, 0x00, 0xDE}},
      {"int32 1", [](auto& c) { c.UpdateHash(std::int32_t{1}); }, {1, 0, 0, 0}},
      {"int64 -2", [](auto& c) { c.UpdateHash(std::int64_t{-2}); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float 1", [](auto& c) { c.UpdateHash(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"double 1", [](auto& c) { c.UpdateHash(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"true", [](auto& c) { c.UpdateHash(true); }, {1}},
      {"false", [](auto& c) { c.UpdateHash(false); }, {0}},
      {"vector", [](auto& c) { c.UpdateHash(engine::Vector3{1.0f, 0.0f, -2.0f}); },
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"rotation", [](auto& c) { c.UpdateHash(engine::Quaternion{0.0f, 0.0f, 0.0f, 1.0f}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"first 2 bytes", [](auto& c) { c.UpdateHash(Bytes{7, 8, 9}, 2); }, {7, 8}},
  };
  for (const auto& c : cases) {
    SecurityHashCrc32 crc;
    c.feed(crc);
    EXPECT_EQ(crc.GetCRC32(), CrcOf(c.bytes)) << c.name;
  }
  SecurityHashCrc32 crc;
  crc.UpdateHash("content");
  EXPECT_EQ(crc.GetCRC32(), 0xB2F88244u);  // the reference script over "content" as UTF-16LE
  EXPECT_THROW(crc.UpdateHash(Bytes{1, 2}, 3), engine::ArgumentOutOfRangeError);
}

TEST(SecurityHashCrc32Test, CheckFileStreamsTheFileInFixedPieces) {
  TemporaryFolder folder;
  const auto write = [&](const char* name, const Bytes& data) {
    std::ofstream(folder.File(name), std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                             static_cast<std::streamsize>(data.size()));
    return folder.File(name);
  };
  for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
    const auto data = Pattern(size);
    const auto path = write("f.bin", data);
    EXPECT_TRUE(SecurityHashCrc32::CheckFile(path, CrcOf(data))) << size;
    EXPECT_FALSE(SecurityHashCrc32::CheckFile(path, CrcOf(data) ^ 1u)) << size;
  }
  EXPECT_TRUE(SecurityHashCrc32::CheckFile(write("empty", {}), 0xFFFFFFFFu));
  EXPECT_THROW((void)SecurityHashCrc32::CheckFile(folder.File("missing"), 0), engine::FileNotFoundError);
}

// The definition, one bit at a time: each message bit, top bit first, enters at the register's top.
std::uint32_t Bitwise(std::uint32_t reg, std::uint8_t byte) {
  reg ^= static_cast<std::uint32_t>(byte) << 24;
  for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  return reg;
}

std::uint32_t Bitwise(std::uint32_t reg, engine::ByteSpan bytes) {
  for (const auto byte : bytes) reg = Bitwise(reg, byte);
  return reg;
}

// Update's two paths: the folding one is the tables wherever the processor cannot fold.
struct Path {
  const char* name;
  std::uint32_t (*update)(std::uint32_t, engine::ByteSpan) noexcept;
};
const Path kPaths[] = {{"folding", crc32_paths::WithFolding}, {"tables", crc32_paths::WithTables}};

// Forces the tables for as long as it lives.
class TablesForced {
 public:
  TablesForced() { crc32_paths::ForceTables(true); }
  ~TablesForced() { crc32_paths::ForceTables(false); }
  TablesForced(const TablesForced&) = delete;
  TablesForced& operator=(const TablesForced&) = delete;
};

// Every length from 0 to 4096 (the folding path's set-up, main loop, 16-byte steps and tail all
// take their turn), from the usual register and from an arbitrary one, at an even and an odd start.
TEST(SecurityHashCrc32PathsTest, EveryLengthUpTo4096MatchesTheBitwiseDefinition) {
  if (!crc32_paths::ProcessorCanFold()) std::printf("this processor cannot fold: both paths are the tables\n");
  const auto data = RandomBytes(4096 + 16, 21);
  for (const std::size_t start : {0u, 7u}) {
    for (const std::uint32_t initial : {0xFFFFFFFFu, 0x5EED1234u}) {
      std::uint32_t expected = initial;
      for (std::size_t length = 0; length <= 4096; ++length) {
        const auto bytes = engine::ByteSpan(data).subspan(start, length);
        for (const auto& path : kPaths)
          ASSERT_EQ(path.update(initial, bytes), expected) << path.name << " start " << start << " length " << length;
        expected = Bitwise(expected, data[start + length]);
      }
    }
  }
}

TEST(SecurityHashCrc32PathsTest, LargeRandomLengthsAtEveryAlignmentMatchTheBitwiseDefinition) {
  constexpr std::size_t kMost = 150000;
  const auto data = RandomBytes(kMost + 16, 22);
  std::mt19937 random(23);
  for (std::size_t start = 0; start < 16; ++start) {
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 3; ++i) lengths.push_back(4097 + random() % (kMost - 4097));
    lengths.push_back(kMost);
    std::sort(lengths.begin(), lengths.end());
    // The definition's register at each chosen length, in one pass.
    std::uint32_t reg = 0xFFFFFFFFu;
    std::size_t fed = 0;
    for (const auto length : lengths) {
      reg = Bitwise(reg, engine::ByteSpan(data).subspan(start + fed, length - fed));
      fed = length;
      for (const auto& path : kPaths)
        ASSERT_EQ(path.update(0xFFFFFFFFu, engine::ByteSpan(data).subspan(start, length)), reg)
            << path.name << " start " << start << " length " << length;
    }
  }
}

// Pieces of random sizes, some shorter than a folding step and some far longer, through the
// public operations: the register carried between calls must give the CRC of the whole.
TEST(SecurityHashCrc32PathsTest, UpdatesSplitAtRandomPointsGiveTheCrcOfTheWhole) {
  const auto data = RandomBytes(70000, 24);
  const auto whole = Bitwise(0xFFFFFFFFu, data);
  std::mt19937 random(25);
  for (int trial = 0; trial < 40; ++trial) {
    SecurityHashCrc32 crc;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t most = trial % 2 == 0 ? 200 : 20000;
      const auto length = std::min<std::size_t>(random() % most, data.size() - at);
      if (trial % 3 == 0) crc.UpdateHash(engine::ByteSpan(data).subspan(at, length));
      else crc.HashCore(data, static_cast<std::int32_t>(at), static_cast<std::int32_t>(length));
      at += length;
    }
    ASSERT_EQ(crc.GetCRC32(), whole) << "trial " << trial;
  }
}

TEST(SecurityHashCrc32PathsTest, TheTablesCanBeForcedAndGiveTheSameRegisters) {
  EXPECT_EQ(crc32_paths::Folding(), crc32_paths::ProcessorCanFold());
  const auto data = RandomBytes(100000, 26);
  {
    TablesForced forced;
    EXPECT_FALSE(crc32_paths::Folding());
    for (const std::size_t length : {0u, 15u, 64u, 1000u, 65537u, 100000u}) {
      const auto bytes = engine::ByteSpan(data).first(length);
      EXPECT_EQ(SecurityHashCrc32::Update(0xFFFFFFFFu, bytes), Bitwise(0xFFFFFFFFu, bytes)) << length;
    }
    EXPECT_EQ(CrcOf(AsBytes("123456789")), 0x0376E6E7u);
  }
  EXPECT_EQ(crc32_paths::Folding(), crc32_paths::ProcessorCanFold());
  EXPECT_EQ(SecurityHashCrc32::Update(0xFFFFFFFFu, data), Bitwise(0xFFFFFFFFu, data));
}

}  // namespace
}  // namespace vemlo
