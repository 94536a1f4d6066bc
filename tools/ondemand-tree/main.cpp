// The storage-tree builder as a program: ondemand-tree SRC OUT.
#include <iostream>

#include "tools/ondemand-tree/OnDemandTreeBuilder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ondemand-tree SRC OUT\n  builds OUT/server and OUT/packaged from SRC/layout.json and its assets\n";
    return 2;
  }
  try {
    const auto result = vemlo::tools::OnDemandTreeBuilder::Build(argv[1], argv[2]);
    std::cout << "ondemand-tree: " << result.catalog.m_AssetBundleList.size() << " entries, catalog " << result.catalogHash << " ("
              << result.hashFileName << ") in " << argv[2] << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ondemand-tree: " << e.what() << "\n";
    return 1;
  }
}
