/*
 * Compresses and inflates raw DEFLATE data with zlib, looping because zlib counts its input and
 * output room in unsigned ints while spans may be longer. RawInflate only collects what
 * RawInflatePieces hands over, so the size cap and the damage checks live in one place.
 */
#include "engine/crypto/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "engine/Errors.h"
#include "engine/crypto/CryptoError.h"

namespace engine {
namespace {

constexpr int kRawWindowBits = -15;  // negative: no header or trailer

uInt Clamp(std::size_t size) { return static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX)); }

}  // namespace

Bytes RawDeflate(ByteSpan data, int level) {
  if (level < -1 || level > 9) throw ArgumentOutOfRangeError("A compression level is -1 or 0 to 9.");
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw CompressionError("deflate set-up failed");
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  std::size_t in_left = data.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // The added 64 bytes guarantee growth whatever the size. The output pointer is set again each
    // round because resizing may move the buffer.
    if (z.total_out == out.size()) out.resize(out.size() * 2 + 64);
    z.next_out = out.data() + z.total_out;
    z.avail_out = Clamp(out.size() - z.total_out);
    z.avail_in = Clamp(in_left);
    const auto before = z.avail_in;
    // Z_FINISH may be given only when this round offers all the remaining input. Of 5368709120
    // bytes, the first round offers 4294967295 without it, and the rest follows in later rounds.
    status = deflate(&z, in_left == before ? Z_FINISH : Z_NO_FLUSH);
    in_left -= before - z.avail_in;
    // Z_BUF_ERROR only means that no progress was possible this round; the next one brings more
    // room or input.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw CompressionError("deflate failed");
    }
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void RawInflatePieces(ByteSpan data, std::size_t max_output, const std::function<void(ByteSpan)>& piece) {
  z_stream z{};
  if (inflateInit2(&z, kRawWindowBits) != Z_OK) throw CompressionError("inflate set-up failed");
  // Ends the inflater however the walk ends, the sink's own errors included.
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  Bytes buffer(kInflatePiece);
  z.next_in = const_cast<Bytef*>(data.data());
  std::size_t in_left = data.size();
  std::size_t produced = 0;
  for (;;) {
    // One byte more than the cap allows tells "exactly at the cap" from "past it".
    const std::size_t left = max_output - produced;
    // The cap check below keeps `produced` within `max_output`, so the subtraction cannot wrap,
    // and `left + 1` is at most the buffer's size. With a cap of 10 and 10 bytes produced, room is
    // 1, and one more byte raises the error.
    const std::size_t room = left >= kInflatePiece ? kInflatePiece : left + 1;
    z.next_out = buffer.data();
    z.avail_out = Clamp(room);
    z.avail_in = Clamp(in_left);
    const auto in_before = z.avail_in;
    const int status = inflate(&z, Z_NO_FLUSH);
    in_left -= in_before - z.avail_in;
    const std::size_t made = room - z.avail_out;
    produced += made;
    // Tested before the hand-over, so the sink never gets bytes past the cap, though it may
    // already have earlier pieces when an error comes.
    if (produced > max_output) throw CompressionError("inflated data is larger than " + std::to_string(max_output) + " bytes");
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) throw CompressionError("compressed data is damaged");
    if (made > 0) piece(ByteSpan(buffer.data(), made));
    // Must come before the cut-short test: a stream that ends properly can also leave no input and
    // spare room.
    if (status == Z_STREAM_END) return;
    // No progress and no input left: the stream was cut short.
    if (status == Z_BUF_ERROR || (in_left == 0 && z.avail_out > 0)) throw CompressionError("compressed data ends early");
  }
}

Bytes RawInflate(ByteSpan data, std::size_t max_output) {
  Bytes out;
  RawInflatePieces(data, max_output, [&out](ByteSpan piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace engine
