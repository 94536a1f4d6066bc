// The on-demand content road as a program:
//   ondemand-fetch --url URL --packaged DIR --data DIR NAME...
#include <iostream>

#include "cli/CommandLine.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"

int main(int argc, char** argv) {
  using namespace vemlo::tools;
  namespace cli = vemlo::cli;
  FetchOptions options;
  auto line = FetchOptions::Line(options);
  if (const auto exit = cli::Read(line, argc, argv)) return *exit;
  try {
    cli::MakeFolder("--data", options.data);
    if (!options.out.empty()) cli::MakeFolder("--out", options.out);
    return RunFetch(options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // The line was read: what fails now is the run, not the command line.
    std::cerr << "ondemand-fetch: " << e.what() << "\n";
    return 1;
  }
}
