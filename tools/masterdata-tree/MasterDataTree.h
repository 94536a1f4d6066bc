#pragma once
// Builds a master-data server tree from a folder of row texts: the encrypt direction of what the
// master data system reads, kept apart from the reading code.
//
// Input: SOURCE holds one text file per namespace, "NS.txt" (the namespace is the name before
// ".txt"; other files are ignored), of UTF-8 rows "row key,value" separated by line feeds. The
// file's one final line feed, if any, is dropped (the format has none); an empty row, a row whose
// key is empty, a byte-order mark, a carriage return and bytes that are not UTF-8 are refused with
// the file and line. An empty file is a namespace with no rows. Namespaces, the repository and the
// branch follow the client's naming rule (MasterDataUtil::IsFetchableName): a name the client
// could not fetch is refused.
// Key: a PEM RSA private key (PKCS#8), made (3072 bits) when the file is missing, owner-only from
// the moment it exists.
//
// Output, below OUT (the folder to serve):
//   REPO/BRANCH/hash.json        {"CP": decimal m^d mod n, "H": catalog hash}
//   REPO/BRANCH/catalog-H.enc    the catalog: K1..K3 and one entry per namespace (H, NS, PX "", C)
//   REPO/BRANCH/NS-H.enc         one data file per namespace
//   REPO/Manifest.bin            {"Branches": [every branch folder under REPO, sorted]}
// and, in the secrets folder (the key file's folder unless given; never inside OUT, since they
// hold keys): "public.pem" (the public key for the host) and "REPO-BRANCH-catalog.json" (the
// decoded catalog).
//
// Every value is derived from the rows and the private key, so a rebuild of unchanged rows makes
// the same files, and a rebuild with one namespace changed changes that namespace's H (and the
// catalog's) only. Hashes are the first 32 hex digits of SHA-256 (of a namespace's rows, of the
// catalog JSON). Bad input leaves the tree as it was. The branch folder is updated in place and is
// never absent: new files are written beside the served ones, hash.json is replaced last in one
// rename, and then the files go that neither the new generation nor the one before it names, so a
// client that read the previous hash file still finds its catalog and data files. Every file is
// written beside its place, flushed and renamed over.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/masterdata/MasterDataRecords.h"

namespace vemlo::tools {

// Bad input or a tree that cannot be written; the message says which file and why.
class MasterDataTreeError : public std::runtime_error {
 public:
  explicit MasterDataTreeError(const std::string& what) : std::runtime_error(what) {}
};

struct MasterDataTreeOptions {
  std::string source;
  std::string out;
  std::string repo;
  std::string branch;
  std::string key_file;
  std::string secrets;  // empty: the key file's folder
};

struct MasterDataTreeResult {
  std::string catalog_hash;
  MasterDataManifestFile catalog;
  std::string public_key_pem;
  std::string branch_folder;  // OUT/REPO/BRANCH
  std::string public_key_file;
  std::string catalog_file;  // the decoded catalog in the secrets folder
  std::vector<std::string> notes;  // what the build did not do, for its user
};

class MasterDataTree {
 public:
  // Raises MasterDataTreeError.
  static MasterDataTreeResult Build(const MasterDataTreeOptions& options);
};

}  // namespace vemlo::tools
