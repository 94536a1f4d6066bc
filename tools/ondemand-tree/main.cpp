// The storage-tree builder as a program: ondemand-tree SRC OUT.
#include <iostream>
#include <string>

#include "cli/CommandLine.h"
#include "tools/ondemand-tree/OnDemandTreeBuilder.h"

// Reads SRC and OUT from the command line, checks the output folder, has the builder make the tree
// and prints one line with the entry count and the catalog hash. The exit code is 0 after a build
// and 1 when an exception ended it.
int main(int argc, char** argv) {
  namespace cli = vemlo::cli;
  std::string source;
  std::string out;
  cli::CommandLine line("ondemand-tree",
                        "Builds the on-demand storage tree: OUT/server/Android/ (hash file, catalog, remote entries) and "
                        "OUT/packaged/ (key file, build information, packaged entries), with the decoded catalog.json and "
                        "manifest.json beside them. Bad input leaves no tree (the old one stays).");
  line.Argument("SRC", "a folder with layout.json and the assets it names", source);
  line.Argument("OUT", "the folder the tree is built in", out);
  // A value here is the exit code and ends the program before anything is built.
  if (const auto exit = cli::Read(line, argc, argv)) return *exit;
  try {
    // Inside the try, so a failed check also ends as one line on stderr.
    cli::CheckFolder("OUT", out);
    const auto result = vemlo::tools::OnDemandTreeBuilder::Build(source, out);
    std::cout << "ondemand-tree: " << result.catalog.m_AssetBundleList.size() << " entries, catalog " << result.catalogHash << " ("
              << result.hashFileName << ") in " << out << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ondemand-tree: " << e.what() << "\n";
    return 1;
  }
}
