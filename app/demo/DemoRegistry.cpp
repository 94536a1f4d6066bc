#include "app/demo/DemoRegistry.h"

#include <algorithm>
#include <utility>

namespace vemlo::demo {
namespace {

// A function-local list, so registrations from other files' static initialisers find it made.
std::vector<DemoEntry>& Registered() {
  static std::vector<DemoEntry> entries;
  return entries;
}

}  // namespace

std::vector<DemoEntry> AllDemos() {
  auto entries = Registered();
  std::sort(entries.begin(), entries.end(), [](const DemoEntry& a, const DemoEntry& b) { return a.name < b.name; });
  return entries;
}

DemoRegistration::DemoRegistration(DemoEntry entry) { Registered().push_back(std::move(entry)); }

}  // namespace vemlo::demo
