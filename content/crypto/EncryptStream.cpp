#include "content/crypto/EncryptStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "content/crypto/Pbkdf1.h"
#include "content/crypto/VolatilePassword.h"
#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

// Counter blocks enciphered per cipher call. Larger batches measured no faster: 4 KiB of keystream
// stays in the first-level cache beside the piece it is XORed into.
constexpr std::size_t kBlocksPerBatch = 256;
// Writes up to the bundle readers' piece size encipher into a buffer on the stack.
constexpr std::size_t kWriteOnStack = 16 * 1024;

// The two loops over every block and byte, written once and built for each width of vector the
// processor may have; Loops() picks the widest it has the first time it is asked.
[[gnu::always_inline]] inline void FillCounterBlocksBody(std::uint64_t* words, std::uint64_t first_counter,
                                                         std::size_t blocks, std::uint64_t nonce_low,
                                                         std::uint64_t nonce_high) noexcept {
  for (std::size_t i = 0; i < blocks; ++i) {
    // The counter's bytes are little-endian whatever the processor; the XOR with the nonce is done
    // on the stored bytes.
    std::uint64_t counter = first_counter + i;
    if constexpr (std::endian::native == std::endian::big) counter = __builtin_bswap64(counter);
    words[2 * i] = counter ^ nonce_low;
    words[2 * i + 1] = nonce_high;
  }
}

// out[i] = in[i] ^ key[i]; `out` may be `in`.
[[gnu::always_inline]] inline void XorKeystreamBody(const std::uint8_t* in, const std::uint8_t* __restrict key,
                                                    std::uint8_t* out, std::size_t size) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::uint64_t mask;
    std::memcpy(&word, in + i, 8);
    std::memcpy(&mask, key + i, 8);
    word ^= mask;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < size; ++i) out[i] = in[i] ^ key[i];
}

struct KeystreamLoops {
  // Counter blocks first_counter, first_counter + 1, ... as 64-bit words, two a block.
  void (*fill_counter_blocks)(std::uint64_t* words, std::uint64_t first_counter, std::size_t blocks,
                              std::uint64_t nonce_low, std::uint64_t nonce_high) noexcept;
  void (*xor_keystream)(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out, std::size_t size) noexcept;
};

#define VEMLO_KEYSTREAM_LOOPS(name, attributes)                                                                  \
  attributes void FillCounterBlocks##name(std::uint64_t* words, std::uint64_t first_counter, std::size_t blocks, \
                                          std::uint64_t nonce_low, std::uint64_t nonce_high) noexcept {          \
    FillCounterBlocksBody(words, first_counter, blocks, nonce_low, nonce_high);                                  \
  }                                                                                                              \
  attributes void XorKeystream##name(const std::uint8_t* in, const std::uint8_t* __restrict key,                 \
                                     std::uint8_t* out, std::size_t size) noexcept {                             \
    XorKeystreamBody(in, key, out, size);                                                                        \
  }                                                                                                              \
  constexpr KeystreamLoops k##name##Loops{FillCounterBlocks##name, XorKeystream##name};

VEMLO_KEYSTREAM_LOOPS(Baseline, )
#if defined(__x86_64__) && defined(__GNUC__)
#define VEMLO_KEYSTREAM_WIDE 1
VEMLO_KEYSTREAM_LOOPS(Avx2, __attribute__((target("avx2"))))
VEMLO_KEYSTREAM_LOOPS(Avx512, __attribute__((target("avx512f"))))
#endif

const KeystreamLoops& Loops() noexcept {
  static const KeystreamLoops loops = [] {
#ifdef VEMLO_KEYSTREAM_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kAvx512Loops;
    if (__builtin_cpu_supports("avx2")) return kAvx2Loops;
#endif
    return kBaselineLoops;
  }();
  return loops;
}

// The keystream of `size` bytes from stream position `position` on, made a batch of counter blocks
// per cipher call; use(offset, key, count) receives each run of it in order, `offset` counted from
// the first byte.
template <class Use>
void ForEachKeystreamRun(engine::AesBlockCipher& cipher, const std::array<std::uint8_t, 16>& nonce,
                         std::int64_t position, std::size_t size, Use&& use) {
  alignas(64) std::uint64_t words[kBlocksPerBatch * 2];
  auto* const keystream = reinterpret_cast<std::uint8_t*>(words);
  std::uint64_t nonce_low = 0;
  std::uint64_t nonce_high = 0;
  std::memcpy(&nonce_low, nonce.data(), 8);
  std::memcpy(&nonce_high, nonce.data() + 8, 8);
  const auto& loops = Loops();
  std::size_t done = 0;
  while (done < size) {
    const auto at = static_cast<std::uint64_t>(position) + done;
    const std::uint64_t first_counter = at / 16 + 1;
    const std::size_t offset = at % 16;
    const std::size_t blocks = std::min(kBlocksPerBatch, (offset + (size - done) + 15) / 16);
    loops.fill_counter_blocks(words, first_counter, blocks, nonce_low, nonce_high);
    const engine::MutableByteSpan batch(keystream, blocks * 16);
    cipher.TransformBlocks(batch, batch);
    const std::size_t take = std::min(blocks * 16 - offset, size - done);
    use(done, keystream + offset, take);
    done += take;
  }
}

}  // namespace

EncryptStream::EncryptStream(std::shared_ptr<engine::Stream> baseStream, std::string_view password, engine::ByteSpan salt) {
  Init(std::move(baseStream), password, salt);
}

EncryptStream::EncryptStream(std::shared_ptr<engine::Stream> baseStream, const VolatilePassword& password,
                             engine::ByteSpan salt) {
  Init(std::move(baseStream), password, salt);
}

EncryptStream::~EncryptStream() { Dispose(); }

void EncryptStream::Init(std::shared_ptr<engine::Stream> base, std::string_view password, engine::ByteSpan salt) {
  if (!base) throw engine::ArgumentNullError("EncryptStream: the base stream is null");
  auto key = Pbkdf1Sha1(engine::AsBytes(password), salt, PASSWORD_ITERATIONS, 16);
  encryptor = std::make_unique<engine::AesBlockCipher>(key);
  engine::SecureWipe(key);
  const auto iv = engine::Md5(salt);
  std::copy(iv.begin(), iv.end(), m_IV.begin());
  baseStream = std::move(base);
  m_Disposed = false;
}

void EncryptStream::Init(std::shared_ptr<engine::Stream> base, const VolatilePassword& password, engine::ByteSpan salt) {
  auto text = password.ToString();
  Init(std::move(base), text, salt);
  engine::SecureWipe(engine::MutableByteSpan(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

engine::Stream& EncryptStream::Base() const {
  if (m_Disposed) throw engine::StreamClosedError("EncryptStream: used after it was disposed");
  if (!baseStream) throw engine::InvalidOperationError("The cipher stream is not set up.");
  return *baseStream;
}

void EncryptStream::ThrowUnlessTransformable(std::int64_t position) const {
  if (!encryptor) throw engine::StreamClosedError("EncryptStream: the cipher is gone (stream disposed)");
  if (position < 0)
    throw engine::ArgumentOutOfRangeError("EncryptStream: a position cannot be negative (got " +
                                          std::to_string(position) + ")");
}

void EncryptStream::Transform(engine::MutableByteSpan data, std::int64_t position) {
  ThrowUnlessTransformable(position);
  std::uint8_t* const bytes = data.data();
  ForEachKeystreamRun(*encryptor, m_IV, position, data.size(),
                      [bytes, &loops = Loops()](std::size_t offset, const std::uint8_t* key, std::size_t count) {
                        loops.xor_keystream(bytes + offset, key, bytes + offset, count);
                      });
}

std::size_t EncryptStream::Read(engine::MutableByteSpan buffer) {
  auto& base = Base();
  const auto position = base.Position();
  const auto n = base.Read(buffer);
  Transform(buffer.first(n), position);
  return n;
}

void EncryptStream::Write(engine::ByteSpan data) {
  auto& base = Base();
  const auto position = base.Position();
  ThrowUnlessTransformable(position);
  // The caller's bytes stay as they are: the enciphered ones are made beside them in one pass (on
  // the stack for a piece of the usual size) and handed to the base stream in one write.
  alignas(64) std::uint8_t on_stack[kWriteOnStack];
  std::unique_ptr<std::uint8_t[]> on_heap;
  std::uint8_t* out = on_stack;
  if (data.size() > kWriteOnStack) {
    on_heap = std::make_unique_for_overwrite<std::uint8_t[]>(data.size());
    out = on_heap.get();
  }
  ForEachKeystreamRun(*encryptor, m_IV, position, data.size(),
                      [in = data.data(), out, &loops = Loops()](std::size_t offset, const std::uint8_t* key,
                                                                std::size_t count) {
                        loops.xor_keystream(in + offset, key, out + offset, count);
                      });
  base.Write(engine::ByteSpan(out, data.size()));
}

void EncryptStream::WriteInPlace(engine::MutableByteSpan buffer) {
  auto& base = Base();
  Transform(buffer, base.Position());
  base.Write(buffer);
}

void EncryptStream::Dispose() {
  if (m_Disposed) return;
  m_Disposed = true;
  encryptor.reset();
  if (m_AutoDisposeBaseStream && baseStream) baseStream->Dispose();
}

}  // namespace vemlo
