/*
 * Reads this process's memory figures from the kernel's text files under /proc/self, afresh on
 * each call, and resets the peak there.
 */
#include "engine/platform/ResidentMemory.h"

#include <fstream>
#include <string>

namespace engine {
namespace {

// A "Name: N kB" line of /proc/self/status, in bytes.
std::int64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    // The field must include its colon, which >> reads as part of the word.
    if (name == field) {
      std::int64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

}  // namespace

std::int64_t ResidentMemory::Bytes() { return StatusBytes("VmRSS:"); }
std::int64_t ResidentMemory::PeakBytes() { return StatusBytes("VmHWM:"); }
void ResidentMemory::ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace engine
