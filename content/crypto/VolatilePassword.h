#pragma once
// The on-demand content password. Its text is never kept: it is derived from the bytes of the
// packaged key file each time it is asked for, so no part of it is stored in the program.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/io/Bytes.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

class VolatilePassword {
 public:
  static constexpr std::string_view SUFFIX_BASE = "_key.bytes";

  // How tasks and streams hold a password.
  using Ptr = std::shared_ptr<const VolatilePassword>;

  // The task that loads the password of `path`: the packaged file path + "_key.bytes" is read,
  // then a pool thread wraps its bytes in a new password, handed on as a task of its own. A missing
  // key file is not a failure: the task succeeds with a password that has no key file. The caller
  // adds the task to its group.
  [[nodiscard]] static std::shared_ptr<PriorityTask<Ptr>> Create(std::string_view path);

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
