#pragma once
// The on-demand content password. Its text is never kept: it is derived from the bytes of the
// packaged key file each time it is asked for, so no part of it is stored in the program.

#include <optional>
#include <string>
#include <string_view>

#include "engine/io/Bytes.h"

namespace vemlo {

class VolatilePassword {
 public:
  static constexpr std::string_view SUFFIX_BASE = "_key.bytes";

  // The key file's bytes; none when the file was missing.
  explicit VolatilePassword(std::optional<engine::Bytes> keyFile);
  ~VolatilePassword();
  VolatilePassword(const VolatilePassword&) = delete;
  VolatilePassword& operator=(const VolatilePassword&) = delete;

  // The packaged file that holds the key of `path`: path + "_key.bytes".
  [[nodiscard]] static std::string KeyFilePath(std::string_view path);

  [[nodiscard]] bool HasKeyFile() const noexcept { return m_Base.has_value(); }
  // 64 lower-case hexadecimal digits; ArgumentNullError when the key file was missing.
  [[nodiscard]] std::string ToString() const;

 private:
  std::optional<engine::Bytes> m_Base;
};

}  // namespace vemlo
