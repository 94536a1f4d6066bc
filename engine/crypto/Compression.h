#pragma once
// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper).

#include <cstddef>
#include <functional>

#include "engine/io/Bytes.h"

namespace engine {

// Level 0 (store) to 9 (smallest); -1 is the library's default.
[[nodiscard]] Bytes RawDeflate(ByteSpan data, int level = -1);
// Inflates a whole raw DEFLATE stream. Raises CompressionError when the data is damaged or ends
// before its last block, or when the output would grow past `max_output` bytes (so a small hostile
// input cannot fill memory). Bytes after the stream's end are ignored.
[[nodiscard]] Bytes RawInflate(ByteSpan data, std::size_t max_output);

// The largest run of inflated bytes RawInflatePieces hands over at once.
inline constexpr std::size_t kInflatePiece = 262144;

// Inflates a whole raw DEFLATE stream as RawInflate does (the same errors, the same cap), handing
// the output to `piece` in order, at most kInflatePiece bytes at a time, instead of keeping it: a
// reader that consumes the pieces as they come holds one piece, whatever the stream inflates to.
// A span is valid during its call only. An error of `piece` ends the inflate and passes through.
void RawInflatePieces(ByteSpan data, std::size_t max_output, const std::function<void(ByteSpan)>& piece);

}  // namespace engine
