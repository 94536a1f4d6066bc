// Fetches master data from a server and prints rows and loader flags; see MasterDataFetch.h.

#include <filesystem>
#include <iostream>

#include "cli/CommandLine.h"
#include "tools/masterdata-fetch/MasterDataFetch.h"

int main(int argc, char** argv) {
  using vemlo::tools::MasterDataFetch;
  namespace cli = vemlo::cli;
  vemlo::tools::MasterDataFetchOptions options;
  auto line = MasterDataFetch::Line(options);
  if (const auto exit = cli::Read(line, argc, argv)) return *exit;
  try {
    cli::MakeFolder("--store", std::filesystem::absolute(options.store_file).parent_path());
    return MasterDataFetch::Run(options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "masterdata-fetch: " << e.what() << "\n";
    return 1;
  }
}
