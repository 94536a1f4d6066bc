#pragma once
// Base64 (RFC 4648) in its standard and URL-safe alphabets, decoded strictly.

#include <string>
#include <string_view>

#include "engine/io/Bytes.h"

namespace engine {

// Standard alphabet, padded with "=".
[[nodiscard]] std::string Base64Encode(ByteSpan data);
// Standard alphabet; the length must be a multiple of 4 with "=" only as final padding, and the
// unused bits of the last symbol must be 0. Anything else (whitespace included) raises FormatError.
[[nodiscard]] Bytes Base64Decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), without padding.
[[nodiscard]] std::string Base64UrlEncode(ByteSpan data);
// URL-safe alphabet, with or without the padding; otherwise as strict as Base64Decode.
[[nodiscard]] Bytes Base64UrlDecode(std::string_view text);

}  // namespace engine
