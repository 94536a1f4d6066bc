// Builds a master-data server tree: masterdata-tree SRC OUT --repo R --branch B --key KEY.pem
// [--secrets DIR]. See MasterDataTree.h for the formats.

#include <iostream>
#include <string>
#include <vector>

#include "tools/masterdata-tree/MasterDataTree.h"

namespace {

const char* const kUsage =
    "usage: masterdata-tree SRC OUT --repo R --branch B --key KEY.pem [--secrets DIR]\n"
    "  SRC      a folder of NS.txt files, rows \"row key,value\"\n"
    "  OUT      the folder to serve (REPO/BRANCH/... and REPO/Manifest.bin are written)\n"
    "  --key    a PEM RSA private key, made when missing\n"
    "  --secrets  where public.pem and the decoded catalog go (default: the key's folder)\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace vemlo::tools;
  const std::vector<std::string> args(argv + 1, argv + argc);
  MasterDataTreeOptions options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    auto value = [&](std::string& field) {
      if (i + 1 >= args.size()) return false;
      field = args[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--repo") ok = value(options.repo);
    else if (arg == "--branch") ok = value(options.branch);
    else if (arg == "--key") ok = value(options.key_file);
    else if (arg == "--secrets") ok = value(options.secrets);
    else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg.rfind("--", 0) == 0) ok = false;
    else positional.push_back(arg);
    if (!ok) {
      std::cerr << "masterdata-tree: bad argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (positional.size() != 2 || options.repo.empty() || options.branch.empty() || options.key_file.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  options.source = positional[0];
  options.out = positional[1];
  try {
    const auto result = MasterDataTree::Build(options);
    std::cout << "masterdata-tree: " << result.branch_folder << " catalog " << result.catalog_hash << "\n";
    for (const auto& entry : result.catalog.Files) std::cout << "  " << entry.NS << " " << entry.H << "\n";
    for (const auto& note : result.notes) std::cout << "  note: " << note << "\n";
    std::cout << "  public key " << result.public_key_file << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "masterdata-tree: " << e.what() << "\n";
    return 1;
  }
}
