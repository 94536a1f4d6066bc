// Content delivery's two byte paths against what bounds them, each pair interleaved in one run:
// - CRC-32/MPEG-2 against zlib's CRC-32 (another polynomial and bit order, the same work per byte)
//   on 16 KiB, 256 KiB and 1 MiB; target: at least twice zlib's speed at 256 KiB and 1 MiB.
// - The cipher stream reading and writing 1 MiB in 16 KiB pieces (the bundle readers' piece size)
//   against the least a piece needs: a copy from the base stream's buffer, raw AES-128 over the
//   piece's counter blocks and one XOR of the two; target: at least 0.9 of that.
// Raw AES-128 over whole buffers is reported alone too.
//
//   taskset -c 2 build/release/bench/bench_content_crypto

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "bench/RatioBench.h"
#include "content/crypto/EncryptStream.h"
#include "content/crypto/Pbkdf1.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Digest.h"
#include "engine/io/MemoryStream.h"

namespace {

using vemlo::bench::RatioKind;

constexpr std::size_t kPiece = 16 * 1024;
constexpr std::size_t kStreamSize = 1 << 20;
constexpr const char* kPassword = "benchmark password";
constexpr const char* kSalt = "salt";

engine::Bytes Pattern(std::size_t size) {
  engine::Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

std::string SizeText(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

void BM_Crc32Mpeg2VsZlib(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto data = Pattern(size);
  std::optional<double> target;
  if (size >= 256 * 1024) target = 2.0;
  vemlo::bench::RunInterleaved(
      state, {"CRC-32/MPEG-2 / zlib crc32, " + SizeText(size), RatioKind::Speed, target, static_cast<double>(size)},
      [&] { benchmark::DoNotOptimize(vemlo::SecurityHashCrc32::Update(0xFFFFFFFFu, data)); },
      [&] { benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size()))); });
}
BENCHMARK(BM_Crc32Mpeg2VsZlib)->Arg(16 * 1024)->Arg(256 * 1024)->Arg(1 << 20)->Apply(vemlo::bench::Interleaved);

// out := in XOR key over a chunk, in the widest words the processor has (as the stream does); `out`
// may be `in`. (The loader picks the build; sanitizers, which cannot run that early, get one.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void XorChunk(const std::uint8_t* in, const std::uint8_t* __restrict key, std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word;
    std::uint64_t mask;
    std::memcpy(&word, in + i, 8);
    std::memcpy(&mask, key + i, 8);
    word ^= mask;
    std::memcpy(out + i, &word, 8);
  }
}

// The least work of one piece: raw AES-128 over its counter blocks and one XOR with the data, in
// chunks small enough for the keystream to stay in the first-level cache. The counter blocks are
// made once, outside the timing (making them is part of the stream's work, not of the bound), and
// since AES takes as long over any blocks, every piece reuses the first piece's; its result is
// checked against the stream's.
class LeastWork {
 public:
  LeastWork()
      : aes_(vemlo::Pbkdf1Sha1(engine::AsBytes(kPassword), engine::AsBytes(kSalt),
                               vemlo::EncryptStream::PASSWORD_ITERATIONS, 16)),
        counters_(kPiece),
        keystream_(kChunk) {
    const auto nonce = engine::Md5(engine::AsBytes(kSalt));
    for (std::size_t block = 0; block < kPiece / 16; ++block) {
      std::uint64_t counter = block + 1;
      if constexpr (std::endian::native == std::endian::big) counter = __builtin_bswap64(counter);
      std::memcpy(&counters_[16 * block], &counter, 8);
      for (int i = 0; i < 16; ++i) counters_[16 * block + i] ^= nonce[i];
    }
  }

  // data ^= the piece's keystream.
  void Decipher(std::uint8_t* data) {
    for (std::size_t chunk = 0; chunk < kPiece; chunk += kChunk) {
      aes_.TransformBlocks(engine::ByteSpan(counters_).subspan(chunk, kChunk), keystream_);
      XorChunk(data + chunk, keystream_.data(), data + chunk, kChunk);
    }
  }

  // out := in XOR the piece's keystream.
  void Encipher(const std::uint8_t* __restrict in, std::uint8_t* __restrict out) {
    for (std::size_t chunk = 0; chunk < kPiece; chunk += kChunk) {
      aes_.TransformBlocks(engine::ByteSpan(counters_).subspan(chunk, kChunk), keystream_);
      XorChunk(in + chunk, keystream_.data(), out + chunk, kChunk);
    }
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  engine::AesBlockCipher aes_;
  engine::Bytes counters_;
  engine::Bytes keystream_;
};

void BM_CipherStreamReadVsLeastWork(benchmark::State& state) {
  auto base = std::make_shared<engine::MemoryStream>(Pattern(kStreamSize));
  vemlo::EncryptStream stream(base, kPassword, engine::AsBytes(kSalt));
  LeastWork least;
  engine::Bytes piece(kPiece);

  const auto* source = base->Data().data();
  stream.SetPosition(0);
  stream.Read(piece);
  engine::Bytes expected(kPiece);
  std::memcpy(expected.data(), source, kPiece);
  least.Decipher(expected.data());
  if (piece != expected) state.SkipWithError("the reference does not decipher what the stream does");

  vemlo::bench::RunInterleaved(
      state, {"cipher stream read / least work, 16 KiB pieces of 1 MiB", RatioKind::Speed, 0.9, kStreamSize},
      [&] {
        stream.SetPosition(0);
        for (std::size_t at = 0; at < kStreamSize; at += kPiece) stream.Read(piece);
        benchmark::ClobberMemory();
      },
      [&] {
        for (std::size_t at = 0; at < kStreamSize; at += kPiece) {
          std::memcpy(piece.data(), source + at, kPiece);
          least.Decipher(piece.data());
        }
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_CipherStreamReadVsLeastWork)->Apply(vemlo::bench::Interleaved);

// Writing keeps the caller's bytes as they are, so the enciphered piece is made beside them and
// then copied into the base stream's buffer.
void BM_CipherStreamWriteVsLeastWork(benchmark::State& state) {
  const auto plain = Pattern(kStreamSize);
  auto base = std::make_shared<engine::MemoryStream>(engine::Bytes(kStreamSize));
  vemlo::EncryptStream stream(base, kPassword, engine::AsBytes(kSalt));
  LeastWork least;
  engine::Bytes enciphered(kPiece);
  engine::Bytes destination(kStreamSize);

  stream.SetPosition(0);
  stream.Write(engine::ByteSpan(plain).first(kPiece));
  least.Encipher(plain.data(), enciphered.data());
  if (!std::equal(enciphered.begin(), enciphered.end(), base->Data().begin()))
    state.SkipWithError("the reference does not encipher what the stream does");

  vemlo::bench::RunInterleaved(
      state, {"cipher stream write / least work, 16 KiB pieces of 1 MiB", RatioKind::Speed, 0.9, kStreamSize},
      [&] {
        stream.SetPosition(0);
        for (std::size_t at = 0; at < kStreamSize; at += kPiece) stream.Write(engine::ByteSpan(plain).subspan(at, kPiece));
        benchmark::ClobberMemory();
      },
      [&] {
        for (std::size_t at = 0; at < kStreamSize; at += kPiece) {
          least.Encipher(plain.data() + at, enciphered.data());
          std::memcpy(destination.data() + at, enciphered.data(), kPiece);
        }
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_CipherStreamWriteVsLeastWork)->Apply(vemlo::bench::Interleaved);

// Raw AES-128 alone, one call over the whole buffer.
void BM_RawAes128(benchmark::State& state) {
  const auto in = Pattern(static_cast<std::size_t>(state.range(0)));
  engine::Bytes out(in.size());
  engine::AesBlockCipher aes(engine::Bytes(16, 0x42));
  for (auto _ : state) {
    aes.TransformBlocks(in, out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAes128)->Arg(16 * 1024)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  if (!vemlo::crc32_paths::ProcessorCanFold())
    vemlo::bench::Note("this processor has no carry-less multiplication: CRC-32/MPEG-2 runs on its sliced tables");
  return vemlo::bench::RunAndSummarise(argc, argv);
}
