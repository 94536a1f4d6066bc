#include "tools/masterdata-fetch/MasterDataFetch.h"

#include <chrono>
#include <limits>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "content/crypto/RSAPublicReader.h"
#include "content/masterdata/MasterDataLoader.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/io/HostFolders.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/scheduling/AsyncTaskManager.h"

namespace vemlo::tools {

namespace {

struct Request {
  std::string text;
  std::shared_ptr<MasterDataLoader> row;
  std::shared_ptr<MasterDataTableLoader> table;
  bool done = false;  // a loader that returned true is polled no more: another Load would ask again
  [[nodiscard]] IMasterDataLoader& Loader() const {
    if (row) return *row;
    return *table;
  }
};

void PrintFlags(std::ostream& out, const IMasterDataLoader& loader) {
  out << "  OK=" << loader.OK() << " NotFoundError=" << loader.NotFoundError() << " DownloadError=" << loader.DownloadError() << "\n";
}

}  // namespace

cli::CommandLine MasterDataFetch::Line(MasterDataFetchOptions& o) {
  cli::CommandLine line("masterdata-fetch",
                        "Runs the master-data road against a server in the frame loop and prints the rows and each "
                        "loader's flags.");
  line.Text("--url", "URL", "the server's base URL (the folder that holds REPO/)", o.url).Required();
  line.Text("--repo", "R", "the repository's name", o.repo).Required();
  line.Text("--branch", "B", "the branch's name", o.branch).Required();
  line.Text("--public-key", "PUB.pem", "the PEM RSA public key that opens the hash file", o.public_key_file).Required();
  line.Text("--store", "FILE", "the SQLite store the rows are kept in, made when missing", o.store_file).Required();
  line.Flag("--from-cache", "start from the stored keys instead of the server's hash file", o.from_cache);
  line.Number("--timeout", "SECONDS", "the longest the loaders may take", o.timeout_seconds, 1, std::numeric_limits<int>::max());
  line.Arguments("NS[.KEY]", "a namespace to load whole, or one row of it", o.requests);
  return line;
}

MasterDataFetchOptions MasterDataFetch::Parse(const std::vector<std::string>& args) {
  return cli::ReadOptions<MasterDataFetchOptions>(&Line, args);
}

std::string MasterDataFetch::Usage() { return cli::UsageOf<MasterDataFetchOptions>(&Line); }

int MasterDataFetch::Run(const MasterDataFetchOptions& options, std::ostream& out, std::ostream& err) {
  std::ifstream pemFile(options.public_key_file);
  if (!pemFile) {
    err << "masterdata-fetch: " << options.public_key_file << " cannot be read\n";
    return 2;
  }
  const std::string pem(std::istreambuf_iterator<char>(pemFile), {});
  const auto publicKey = RSAPublicReader::Parse(pem);
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(options.store_file));
  const auto tmp = engine::EnsurePrivateFolder(options.tmp_folder.empty() ? engine::SafeJoin(engine::HostFolders::TemporaryCacheFolder(), "masterdata-fetch")
                                                                          : options.tmp_folder);

  engine::World world;
  world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  const auto system = world.CreateEntity("MasterData")->Add<MasterDataSystem>();
  auto setting = std::make_shared<MasterDataServerSetting>();
  setting->ServerUrl = options.url;
  setting->RepositoryPath = options.repo;
  setting->DefaultBranch = options.branch;
  MasterDataSystem::Init(store, tmp, setting, publicKey);
  if (options.from_cache) {
    system->LoadCatalogFromCache();
  } else {
    system->LoadInit();
  }

  std::vector<Request> requests;
  for (const auto& text : options.requests) {
    Request request{text, nullptr, nullptr, false};
    const auto dot = text.find('.');
    if (dot == std::string::npos) {
      request.table = MasterDataSystem::CreateTableLoader(text);
    } else {
      request.row = MasterDataSystem::CreateLoader(text.substr(0, dot), text.substr(dot + 1));
    }
    requests.push_back(std::move(request));
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool done = false;
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      err << "masterdata-fetch: the loaders were not done after " << options.timeout_seconds << " s\n";
      return 1;
    }
    world.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    for (auto& request : requests) {
      if (!request.done) request.done = request.Loader().Load();
      done = done && request.done;
    }
  }

  bool error = false;
  for (const auto& request : requests) {
    const auto& loader = request.Loader();
    if (request.row) {
      out << request.text << "=" << request.row->GetRaw() << "\n";
    } else {
      LocatorStringPairList list(store, request.table->StoreKey());
      out << request.text << ":";
      for (std::int32_t i = 0; i < list.Count(); ++i) {
        const auto pair = list.GetAt(i);
        out << " " << pair.Key << "=" << pair.Value;
      }
      out << "\n";
    }
    PrintFlags(out, loader);
    error = error || loader.Error();
  }
  return error ? 1 : 0;
}

}  // namespace vemlo::tools
