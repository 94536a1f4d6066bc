#pragma once
// Runs a registered demo as vemlo-demo would, with its standard output captured.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"

namespace vemlo::demo {

// The demo's exit code; `out` gets what it printed. A name no demo has fails the test.
inline int RunDemo(const std::string& name, const std::vector<std::string>& args, std::string& out) {
  for (const auto& demo : AllDemos()) {
    if (demo.name != name) continue;
    std::ostringstream captured;
    auto* previous = std::cout.rdbuf(captured.rdbuf());
    const int code = demo.run(args);
    std::cout.rdbuf(previous);
    out = captured.str();
    return code;
  }
  ADD_FAILURE() << "no demo " << name;
  return -1;
}

}  // namespace vemlo::demo
