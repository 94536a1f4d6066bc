#pragma once
// A master-data client for a person at a terminal: one run of the content road against a server
// (LoadInit, or the stored keys first), loaders driven by the real frame loop until they are done,
// then the rows and each loader's flags printed.
//
// A request "NS" loads namespace NS's table (every row of its list, "NS: key=value"); "NS.KEY"
// loads one row ("NS.KEY=value"). A namespace may hold dots itself, so a request is read against
// the catalog once it is ready: the whole text when the catalog lists it as a namespace, else the
// longest listed namespace it starts with, then ".", then the key; a request the catalog does not
// cover is read at its first dot. Each is followed by its flags ("  OK=1 NotFoundError=0
// DownloadError=0"). The exit code is 0 when every loader ended without an error flag, 1 otherwise
// (or when the time bound passed or the run failed), 2 for a command line it cannot run.
//
// Each run works in a folder of its own, made fresh below the temporary folder (--tmp DIR, else
// the system's) and removed at the end, so two runs at once never touch each other's files. What
// goes wrong goes to standard error once, with its reason, its repeats counted ("… again 140
// times"), and a run that fails ends with a line naming the last download failure.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace vemlo::tools {

struct MasterDataFetchOptions {
  std::string url;
  std::string repo;
  std::string branch;
  std::string public_key_file;
  std::string store_file;  // the SQLite store, made when missing
  std::vector<std::string> requests;
  bool from_cache = false;  // start from the stored keys (LoadCatalogFromCache)
  int timeout_seconds = 60;
  std::size_t inflated_budget = 0;  // 0: the system's default (MasterDataSystem::SetInflatedBudget)
  std::string tmp_folder;  // where the run's own folder is made (--tmp); empty: the system's temporary folder
};

class MasterDataFetch {
 public:
  [[nodiscard]] static int Run(const MasterDataFetchOptions& options, std::ostream& out, std::ostream& err);
  // The program's command line, bound to `options`.
  [[nodiscard]] static cli::CommandLine Line(MasterDataFetchOptions& options);
  // Parses the program's arguments; cli::UsageError with the reason on bad ones.
  [[nodiscard]] static MasterDataFetchOptions Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static std::string Usage();
};

}  // namespace vemlo::tools
