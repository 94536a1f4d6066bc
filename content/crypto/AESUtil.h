#pragma once
// Whole-array encryption with the on-demand cipher stream, and MD5 helpers.

#include <string_view>

#include "engine/io/Bytes.h"

namespace vemlo {

class AESUtil {
 public:
  static constexpr int MEMORY_BUFFER_SIZE = 2048;

  [[nodiscard]] static engine::Bytes md5(std::string_view text);
  [[nodiscard]] static engine::Bytes md5(engine::ByteSpan bytes);

  // The cipher stream's transform of the whole source, with the password `key` and, as salt, the
  // MD5 of the iv (of its UTF-8 when it is a text). Output and input have the same length.
  [[nodiscard]] static engine::Bytes Encrypt(engine::ByteSpan source, std::string_view iv, std::string_view key);
  [[nodiscard]] static engine::Bytes Encrypt(engine::ByteSpan source, engine::ByteSpan iv, std::string_view key);
  [[nodiscard]] static engine::Bytes Decrypt(engine::ByteSpan source, std::string_view iv, std::string_view key);
  [[nodiscard]] static engine::Bytes Decrypt(engine::ByteSpan source, engine::ByteSpan iv, std::string_view key);
};

}  // namespace vemlo
