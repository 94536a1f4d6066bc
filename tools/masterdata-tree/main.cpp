// Builds a master-data server tree: masterdata-tree SRC OUT --repo R --branch B --key KEY.pem
// [--secrets DIR]. See MasterDataTree.h for the formats.

#include <filesystem>
#include <iostream>
#include <string>

#include "cli/CommandLine.h"
#include "tools/masterdata-tree/MasterDataTree.h"

// Exit status is 0 after a finished build and 1 when the folder checks or the build throw; a run
// that ends while the arguments are read returns the status the reader gives.
int main(int argc, char** argv) {
  using namespace vemlo::tools;
  namespace cli = vemlo::cli;
  MasterDataTreeOptions options;
  cli::CommandLine line("masterdata-tree",
                        "Builds a master-data server tree from a folder of row texts: REPO/BRANCH/hash.json, the catalog "
                        "and one data file per namespace, and REPO/Manifest.bin. Bad input is refused with the file and "
                        "line and leaves the tree as it was.");
  line.Argument("SRC", "a folder of NS.txt files of UTF-8 rows \"row key,value\"", options.source);
  line.Argument("OUT", "the folder to serve (REPO/BRANCH/... and REPO/Manifest.bin are written there)", options.out);
  line.Text("--repo", "R", "the repository's name", options.repo).Required();
  line.Text("--branch", "B", "the branch's name", options.branch).Required();
  line.Text("--key", "KEY.pem", "a PEM RSA private key, made (owner-only) when missing", options.key_file).Required();
  line.Text("--secrets", "DIR", "where public.pem and the decoded catalog go (default: the key's folder; never inside OUT)",
            options.secrets);
  // The options are filled only by this call, so nothing may use them above it.
  if (const auto exit = cli::Read(line, argc, argv)) return *exit;
  try {
    // Where it writes, before anything is built, so a folder in the way is told by its option.
    cli::CheckFolder("OUT", options.out);
    // Made absolute first because a bare file name has an empty parent path: "key.pem" run from
    // /work gives /work as the folder to check.
    cli::CheckFolder("--key", std::filesystem::absolute(options.key_file).parent_path());
    // An empty value means the key's folder, which the line above has checked already.
    if (!options.secrets.empty()) cli::CheckFolder("--secrets", options.secrets);
    const auto result = MasterDataTree::Build(options);
    std::cout << "masterdata-tree: " << result.branch_folder << " catalog " << result.catalog_hash << "\n";
    // One line per namespace with its hash, so the output of two builds can be compared to see
    // which namespaces changed.
    for (const auto& entry : result.catalog.Files) std::cout << "  " << entry.NS << " " << entry.H << "\n";
    for (const auto& note : result.notes) std::cout << "  note: " << note << "\n";
    std::cout << "  public key " << result.public_key_file << "\n";
    return 0;
  } catch (const std::exception& e) {
    // Errors go to the error stream, which keeps standard output to results alone.
    std::cerr << "masterdata-tree: " << e.what() << "\n";
    return 1;
  }
}
