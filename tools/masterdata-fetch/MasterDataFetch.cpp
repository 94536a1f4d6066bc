#include "tools/masterdata-fetch/MasterDataFetch.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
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

std::size_t ByteCount(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0)
    throw engine::ArgumentError("--inflated-budget needs a whole number of bytes above 0");
  return value;
}

// The loader of a request, its namespace read against the catalog's namespaces (see the header).
void MakeLoader(Request& request, const std::set<std::string, std::less<>>& namespaces) {
  const std::string& text = request.text;
  if (namespaces.contains(text)) {
    request.table = MasterDataSystem::CreateTableLoader(text);
    return;
  }
  for (auto dot = text.rfind('.'); dot != std::string::npos && dot > 0; dot = text.rfind('.', dot - 1)) {
    if (namespaces.contains(std::string_view(text).substr(0, dot))) {
      request.row = MasterDataSystem::CreateLoader(text.substr(0, dot), text.substr(dot + 1));
      return;
    }
  }
  const auto dot = text.find('.');
  if (dot == std::string::npos) {
    request.table = MasterDataSystem::CreateTableLoader(text);
  } else {
    request.row = MasterDataSystem::CreateLoader(text.substr(0, dot), text.substr(dot + 1));
  }
}

// The namespaces the stored catalog lists; none when it cannot be read.
std::set<std::string, std::less<>> ListedNamespaces(IKeyValueLocator& store) {
  std::set<std::string, std::less<>> namespaces;
  try {
    for (const auto& entry : MasterDataSystem::GetCatalog(store).Files) namespaces.insert(entry.NS);
  } catch (const std::exception&) {
  }
  return namespaces;
}

int Seconds(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) throw engine::ArgumentError("--timeout needs a whole number of seconds above 0");
  return value;
}

}  // namespace

const char* MasterDataFetch::Usage() {
  return "usage: masterdata-fetch --url URL --repo R --branch B --public-key PUB.pem --store FILE [--from-cache]\n"
         "                        [--timeout SECONDS] [--inflated-budget BYTES] NS[.KEY]...\n"
         "  --inflated-budget  the memory the data stages may hold together for what they inflate\n"
         "                     (MasterDataSystem::SetInflatedBudget; a file that needs more is refused)\n";
}

MasterDataFetchOptions MasterDataFetch::Parse(const std::vector<std::string>& args) {
  MasterDataFetchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw engine::ArgumentError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--url") options.url = value();
    else if (arg == "--repo") options.repo = value();
    else if (arg == "--branch") options.branch = value();
    else if (arg == "--public-key") options.public_key_file = value();
    else if (arg == "--store") options.store_file = value();
    else if (arg == "--from-cache") options.from_cache = true;
    else if (arg == "--timeout") options.timeout_seconds = Seconds(value());
    else if (arg == "--inflated-budget") options.inflated_budget = ByteCount(value());
    else if (arg.rfind("--", 0) == 0) throw engine::ArgumentError("unknown flag " + arg);
    else options.requests.push_back(arg);
  }
  if (options.url.empty() || options.repo.empty() || options.branch.empty() || options.public_key_file.empty() || options.store_file.empty())
    throw engine::ArgumentError("--url, --repo, --branch, --public-key and --store are needed");
  if (options.requests.empty()) throw engine::ArgumentError("name at least one namespace or NS.KEY");
  return options;
}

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
  MasterDataSystem::SetInflatedBudget(options.inflated_budget > 0 ? options.inflated_budget : MasterDataSystem::DEFAULT_INFLATED_BUDGET);
  if (options.from_cache) {
    system->LoadCatalogFromCache();
  } else {
    system->LoadInit();
  }

  std::vector<Request> requests;
  for (const auto& text : options.requests) requests.push_back({text, nullptr, nullptr, false});
  // Until the catalog is ready, the first request's table loader asks for it as any loader would
  // (a road that failed is started again); then each request is read against its namespaces.
  const auto asking = MasterDataSystem::CreateTableLoader(options.requests.front());
  bool made = false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool done = false;
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      err << "masterdata-fetch: the loaders were not done after " << options.timeout_seconds << " s\n";
      return 1;
    }
    world.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!made) {
      if (!system->IsCatalogReady()) {
        (void)asking->Load();
        continue;
      }
      const auto namespaces = ListedNamespaces(*store);
      for (auto& request : requests) MakeLoader(request, namespaces);
      made = true;
    }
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
