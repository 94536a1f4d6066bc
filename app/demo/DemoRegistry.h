#pragma once
// The framework demos that `vemlo-demo NAME [args]` runs. Each demo lives in a file of its own in this
// folder and registers itself with a file-scope `DemoRegistration`; the demo sources are compiled
// straight into the executable, so no registration is dropped by the linker.
//
// A demo's options are the fields of a struct of its own, declared on a command line of the one
// convention (cli/CommandLine.h), so `vemlo-demo NAME --help` prints the demo's usage.

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace vemlo::demo {

struct DemoEntry {
  std::string name;     // the first argument of vemlo-demo
  std::string summary;  // what it shows, for the usage
  // What follows `vemlo-demo NAME` on its usage line, e.g. "[--snapshot DIR] [--every K]".
  std::function<std::string()> synopsis;
  // Runs the demo with the arguments after its name; returns the process exit code (0 success,
  // 1 the demo failed, 2 a command line it cannot run, 0 for --help).
  std::function<int(const std::vector<std::string>& args)> run;
};

// A demo whose options `declare` binds to the fields of an `Options`, and which `run` plays once they
// are read: --help, refusals and their exit codes are the convention's.
template <class Options>
DemoEntry MakeDemo(std::string name, std::string summary, void (*declare)(cli::CommandLine&, Options&),
                   int (*run)(const Options&)) {
  const auto line = [name, summary, declare](Options& options) {
    cli::CommandLine made("vemlo-demo " + name, summary);
    declare(made, options);
    return made;
  };
  DemoEntry entry{name, summary, {}, {}};
  entry.synopsis = [line] {
    Options options;
    return line(options).Synopsis();
  };
  entry.run = [line, run](const std::vector<std::string>& args) {
    Options options;
    auto made = line(options);
    if (const auto exit = cli::Read(made, args, std::cout, std::cerr)) return *exit;
    return run(options);
  };
  return entry;
}

// Every registered demo, ordered by name.
[[nodiscard]] std::vector<DemoEntry> AllDemos();

class DemoRegistration {
 public:
  explicit DemoRegistration(DemoEntry entry);
};

}  // namespace vemlo::demo
