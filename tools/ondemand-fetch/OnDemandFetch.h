#pragma once
// The content road as a client runs it: start the on-demand manager against a storage server with
// a packaged folder and a data folder (SQLite store and cache), wait for the catalog, load each
// named asset (bundle assets through their holders, raw files as streams), tell the road as it
// goes, and let everything unload. Runs its own world and frame loop.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace engine {
class KeyValueStore;
class World;
}

namespace vemlo::tools {

struct FetchOptions {
  std::string url;       // the storage server's base URL (the folder that holds Android/)
  std::string packaged;  // the packaged folder (key file, build information, AssetBundle/)
  std::string data;      // the data folder: store.db and the cache under ab/
  std::vector<std::string> names;
  std::chrono::seconds bound{30};  // the longest the whole road may take
  bool facade = false;   // load the names as one batch through the asset bundle façade
  bool collect = false;  // list the weak references the object collector finds in what loaded
  std::string out;       // where loaded textures are written as PNG files (empty: nowhere)

  // The program's command line, bound to `options`.
  [[nodiscard]] static cli::CommandLine Line(FetchOptions& options);
  // Raises cli::UsageError naming what is wrong.
  [[nodiscard]] static FetchOptions Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static std::string Usage();
};

// 0 when every step succeeded and every store write the road depends on was kept; the road goes
// to `out`, failures to `err`. The store is the data folder's SQLite file, or `store` when given.
int RunFetch(const FetchOptions& options, std::ostream& out, std::ostream& err);
int RunFetch(const FetchOptions& options, std::shared_ptr<engine::KeyValueStore> store, std::ostream& out, std::ostream& err);

// The façade part of the road, once the catalog is ready: one batch of the names, its events and
// each handle's outcome, data assets as JSON with what each weak reference resolved to, textures as
// PNG files, the collected weak references; then everything released. How many steps failed.
int RunFacadeFetch(const FetchOptions& options, engine::World& world, std::chrono::steady_clock::time_point deadline,
                   std::ostream& out, std::ostream& err);

}  // namespace vemlo::tools
