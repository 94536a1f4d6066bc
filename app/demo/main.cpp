// vemlo-demo: the framework's demos, each a scripted run through the engine's real frame loop that
// tells what happens as a journal on standard output. `vemlo-demo --help` lists them, and
// `vemlo-demo NAME --help` shows one demo's options.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"
#include "cli/CommandLine.h"

namespace {

std::string Usage() {
  std::string usage =
      "usage: vemlo-demo NAME [arguments]\n"
      "Runs one framework demo through the engine's real frame loop and tells what happens as a journal\n"
      "on standard output; `vemlo-demo NAME --help` shows what the demo's arguments do.\n\ndemos:\n";
  const auto demos = vemlo::demo::AllDemos();
  if (demos.empty()) usage += "  (none built)\n";
  for (const auto& demo : demos) {
    const std::string synopsis = demo.synopsis();
    usage += "  " + demo.name + (synopsis.empty() ? "" : " " + synopsis) + "\n      " + demo.summary + "\n";
  }
  usage += "\n  -h, --help            print this usage and exit\n";
  return usage;
}

}  // namespace

int main(int argc, char** argv) {
  namespace cli = vemlo::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return cli::Refuse("vemlo-demo", "a demo NAME is needed", Usage(), std::cerr);
  const std::string& name = args.front();
  if (name == "--help" || name == "-h") {
    std::cout << Usage();
    return 0;
  }
  for (const auto& demo : vemlo::demo::AllDemos()) {
    if (demo.name != name) continue;
    try {
      return demo.run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& error) {
      std::cerr << "vemlo-demo " << demo.name << ": " << error.what() << "\n";
      return 1;
    }
  }
  const bool option = name.size() > 1 && name[0] == '-';
  return cli::Refuse("vemlo-demo", (option ? "unknown option " : "no demo named ") + cli::Quote(name), Usage(), std::cerr);
}
