// Fetches master data from a server and prints rows and loader flags; see MasterDataFetch.h.

#include <iostream>
#include <vector>

#include "engine/Errors.h"
#include "tools/masterdata-fetch/MasterDataFetch.h"

int main(int argc, char** argv) {
  using vemlo::tools::MasterDataFetch;
  try {
    const auto options = MasterDataFetch::Parse(std::vector<std::string>(argv + 1, argv + argc));
    return MasterDataFetch::Run(options, std::cout, std::cerr);
  } catch (const engine::ArgumentError& e) {
    std::cerr << "masterdata-fetch: " << e.what() << "\n" << MasterDataFetch::Usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "masterdata-fetch: " << e.what() << "\n";
    return 1;
  }
}
