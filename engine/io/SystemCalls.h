#pragma once
// Internal: the two habits every file-system call of engine/io shares.

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/io/IoErrors.h"

namespace engine::internal {

// Repeats a system call that a signal interrupted.
template <class Call>
int Retrying(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// IoError of `what` with the system's reason.
[[noreturn]] inline void ThrowErrno(const std::string& what, int error) { throw IoError(what + ": " + std::strerror(error)); }

}  // namespace engine::internal
