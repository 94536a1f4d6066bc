#pragma once
// The framework demos that `vemlo-demo NAME [args]` runs. Each demo lives in a file of its own in this
// folder and registers itself with a file-scope `DemoRegistration`; the demo sources are compiled
// straight into the executable, so no registration is dropped by the linker.

#include <functional>
#include <string>
#include <vector>

namespace vemlo::demo {

struct DemoEntry {
  std::string name;     // the first argument of vemlo-demo
  std::string summary;  // one line for --help
  std::string usage;    // the demo's own arguments, e.g. "[--frames N] [--snapshot DIR --every K]"
  // Runs the demo with the arguments after its name; returns the process exit code (0 success,
  // 1 the demo failed, 2 bad arguments).
  std::function<int(const std::vector<std::string>& args)> run;
};

// Every registered demo, ordered by name.
[[nodiscard]] std::vector<DemoEntry> AllDemos();

class DemoRegistration {
 public:
  explicit DemoRegistration(DemoEntry entry);
};

}  // namespace vemlo::demo
