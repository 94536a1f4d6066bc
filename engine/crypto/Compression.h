#pragma once
// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper).

#include "engine/io/Bytes.h"

namespace engine {

// Level 0 (store) to 9 (smallest); -1 is the library's default.
[[nodiscard]] Bytes RawDeflate(ByteSpan data, int level = -1);
// Inflates a whole raw DEFLATE stream. Raises CompressionError when the data is damaged or ends
// before its last block, or when the output would grow past `max_output` bytes (so a small hostile
// input cannot fill memory). Bytes after the stream's end are ignored.
[[nodiscard]] Bytes RawInflate(ByteSpan data, std::size_t max_output);

}  // namespace engine
