// vemlo-demo: the framework's demos, each a scripted run through the engine's real frame loop that
// tells what happens as a journal on standard output. `vemlo-demo --help` lists them.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: vemlo-demo NAME [arguments]\n\ndemos:\n";
  const auto demos = vemlo::demo::AllDemos();
  if (demos.empty()) out << "  (none built)\n";
  for (const auto& demo : demos) {
    out << "  " << demo.name;
    if (!demo.usage.empty()) out << " " << demo.usage;
    out << "\n      " << demo.summary << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args.front() == "--help" || args.front() == "-h") {
    PrintUsage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  for (const auto& demo : vemlo::demo::AllDemos()) {
    if (demo.name != args.front()) continue;
    try {
      return demo.run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& error) {
      std::cerr << "vemlo-demo " << demo.name << ": " << error.what() << "\n";
      return 1;
    }
  }
  std::cerr << "vemlo-demo: no demo named '" << args.front() << "'\n";
  PrintUsage(std::cerr);
  return 2;
}
