#pragma once
// The resident memory of this process as the kernel counts it, for status screens, memory tests
// and benchmarks. Linux: read from /proc/self; 0 where the kernel does not say.

#include <cstdint>

namespace engine {

class ResidentMemory {
 public:
  // Resident now, in bytes.
  [[nodiscard]] static std::int64_t Bytes();
  // The most resident at once since the process started or the last ResetPeak.
  [[nodiscard]] static std::int64_t PeakBytes();
  // Brings the peak down to what is resident now.
  static void ResetPeak();
};

}  // namespace engine
