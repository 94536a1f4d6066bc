// The cipher stream's batched keystream against the keystream as it was first written, kept here as
// the reference: counter blocks made one at a time, 256 of them enciphered per call, XORed a byte
// at a time, and Write enciphering a full copy of the caller's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <random>

#include "content/crypto/EncryptStream.h"
#include "content/crypto/Pbkdf1.h"
#include "engine/ByteTestSupport.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Digest.h"
#include "engine/io/MemoryStream.h"

namespace vemlo {
namespace {

using engine::AsBytes;
using engine::Bytes;
using engine::MemoryStream;
using engine::testing::RandomBytes;

constexpr const char* kPassword = "reference password";
constexpr const char* kSalt = "reference salt";

class ReferenceKeystream {
 public:
  ReferenceKeystream()
      : aes_(Pbkdf1Sha1(AsBytes(kPassword), AsBytes(kSalt), EncryptStream::PASSWORD_ITERATIONS, 16)) {
    const auto iv = engine::Md5(AsBytes(kSalt));
    std::copy(iv.begin(), iv.end(), iv_.begin());
  }

  void Transform(engine::MutableByteSpan data, std::int64_t position) {
    constexpr std::size_t kBlocksPerBatch = 256;
    alignas(16) std::uint8_t keystream[kBlocksPerBatch * 16];
    std::uint64_t iv_low = 0;
    std::uint64_t iv_high = 0;
    std::memcpy(&iv_low, iv_.data(), 8);
    std::memcpy(&iv_high, iv_.data() + 8, 8);
    std::size_t done = 0;
    while (done < data.size()) {
      const auto at = static_cast<std::uint64_t>(position) + done;
      const std::uint64_t first_block = at / 16;
      const std::size_t offset = at % 16;
      const std::size_t blocks = std::min(kBlocksPerBatch, (offset + (data.size() - done) + 15) / 16);
      for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t counter = first_block + i + 1;
        if constexpr (std::endian::native == std::endian::big) counter = __builtin_bswap64(counter);
        counter ^= iv_low;
        std::memcpy(keystream + 16 * i, &counter, 8);
        std::memcpy(keystream + 16 * i + 8, &iv_high, 8);
      }
      aes_.TransformBlocks(engine::ByteSpan(keystream, blocks * 16), engine::MutableByteSpan(keystream, blocks * 16));
      const std::size_t take = std::min(blocks * 16 - offset, data.size() - done);
      std::uint8_t* out = data.data() + done;
      const std::uint8_t* key = keystream + offset;
      for (std::size_t i = 0; i < take; ++i) out[i] ^= key[i];
      done += take;
    }
  }

  std::size_t Read(engine::Stream& base, engine::MutableByteSpan buffer) {
    const auto position = base.Position();
    const auto n = base.Read(buffer);
    Transform(buffer.first(n), position);
    return n;
  }

  void Write(engine::Stream& base, engine::ByteSpan data) {
    Bytes copy(data.begin(), data.end());
    WriteInPlace(base, copy);
  }

  void WriteInPlace(engine::Stream& base, engine::MutableByteSpan buffer) {
    Transform(buffer, base.Position());
    base.Write(buffer);
  }

 private:
  engine::AesBlockCipher aes_;
  std::array<std::uint8_t, 16> iv_{};
};

EncryptStream Over(std::shared_ptr<engine::Stream> base) {
  return EncryptStream(std::move(base), kPassword, AsBytes(kSalt));
}

// Lengths around the batch sizes and the stack buffer of writes, and random ones.
std::size_t SomeLength(std::mt19937& random, std::size_t most) {
  static constexpr std::size_t kEdges[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 16383, 16384, 16385, 65536};
  const auto pick = random() % 3;
  std::size_t length = pick == 0   ? kEdges[random() % std::size(kEdges)]
                       : pick == 1 ? random() % 64
                                   : random() % 70000;
  return std::min(length, most);
}

TEST(EncryptStreamBatchesTest, TransformMatchesTheReferenceAtRandomPositionsAndLengths) {
  auto stream = Over(std::make_shared<MemoryStream>());
  ReferenceKeystream reference;
  std::mt19937 random(31);
  // Positions near where the counter's low bytes carry, and far along the stream.
  const std::int64_t kBases[] = {0, 4096 * 16 - 40, (std::int64_t{1} << 36) - 5000, (std::int64_t{1} << 44) + 3,
                                 (std::int64_t{1} << 62) - 100000};
  for (int trial = 0; trial < 300; ++trial) {
    const auto position = kBases[random() % std::size(kBases)] + static_cast<std::int64_t>(random() % 70000);
    auto ours = RandomBytes(SomeLength(random, 70000), static_cast<std::uint32_t>(trial));
    auto theirs = ours;
    stream.Transform(ours, position);
    reference.Transform(theirs, position);
    ASSERT_EQ(ours, theirs) << "position " << position << " length " << ours.size();
  }
}

// Reads after every kind of move (from the start, the current position and the end) give what
// the reference reads from a copy of the same cipher text.
TEST(EncryptStreamBatchesTest, ReadsAfterRandomSeeksMatchTheReference) {
  const auto cipher = RandomBytes(150000, 32);
  auto ours_base = std::make_shared<MemoryStream>(cipher);
  auto stream = Over(ours_base);
  MemoryStream theirs_base(cipher);
  ReferenceKeystream reference;
  std::mt19937 random(33);
  for (int trial = 0; trial < 400; ++trial) {
    const auto length = static_cast<std::int64_t>(cipher.size());
    switch (random() % 4) {
      case 0: stream.SetPosition(static_cast<std::int64_t>(random() % (cipher.size() + 100))); break;
      case 1: stream.Seek(-static_cast<std::int64_t>(random() % 20000), engine::SeekFrom::Length); break;
      case 2: stream.Seek(std::min<std::int64_t>(random() % 5000, length - stream.Position()), engine::SeekFrom::Position); break;
      default: break;  // go on from where the last read ended
    }
    theirs_base.SetPosition(stream.Position());
    const auto size = SomeLength(random, 70000);
    // One byte more than is read, so that even an empty buffer has an address to copy to.
    Bytes ours(size + 1, 0xA5);
    Bytes theirs(size + 1, 0xA5);
    const auto read = stream.Read(engine::MutableByteSpan(ours).first(size));
    ASSERT_EQ(read, reference.Read(theirs_base, engine::MutableByteSpan(theirs).first(size))) << "trial " << trial;
    ASSERT_EQ(ours, theirs) << "trial " << trial << " at " << theirs_base.Position() - static_cast<std::int64_t>(read);
    ASSERT_EQ(stream.Position(), theirs_base.Position());
  }
}

// Write and WriteInPlace at random positions, inside the data, at its end and past it, build the
// same base stream as the reference; Write leaves the caller's bytes alone and WriteInPlace leaves
// the reference's enciphered bytes in them.
TEST(EncryptStreamBatchesTest, WritesAtRandomPositionsMatchTheReference) {
  const auto initial = RandomBytes(40000, 34);
  auto ours_base = std::make_shared<MemoryStream>(initial);
  auto stream = Over(ours_base);
  MemoryStream theirs_base(initial);
  ReferenceKeystream reference;
  std::mt19937 random(35);
  for (int trial = 0; trial < 300; ++trial) {
    const auto end = ours_base->Length();
    const auto position = random() % 5 == 0 ? end + static_cast<std::int64_t>(random() % 100)
                                            : static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(end + 1));
    stream.SetPosition(position);
    theirs_base.SetPosition(position);
    const auto plain = RandomBytes(SomeLength(random, 40000), static_cast<std::uint32_t>(1000 + trial));
    if (trial % 2 == 0) {
      stream.Write(plain);
      reference.Write(theirs_base, plain);
      ASSERT_EQ(plain, RandomBytes(plain.size(), static_cast<std::uint32_t>(1000 + trial))) << "trial " << trial;
    } else {
      auto ours = plain;
      auto theirs = plain;
      stream.WriteInPlace(ours);
      reference.WriteInPlace(theirs_base, theirs);
      ASSERT_EQ(ours, theirs) << "trial " << trial;
    }
    ASSERT_EQ(stream.Position(), theirs_base.Position()) << "trial " << trial;
    ASSERT_EQ(ours_base->CopyOfBytes(), theirs_base.CopyOfBytes()) << "trial " << trial << " at " << position;
  }
}

}  // namespace
}  // namespace vemlo
