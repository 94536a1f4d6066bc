#include "tools/masterdata-fetch/MasterDataFetch.h"

#include <chrono>
#include <limits>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "content/crypto/RSAPublicReader.h"
#include "content/download/ResumableDownloader.h"
#include "content/masterdata/MasterDataLoader.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/LocatorStringPairList.h"
#include "engine/ContentFile.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/web/UrlParts.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "tools/common/RunFolder.h"
#include "tools/masterdata-fetch/FoldedLines.h"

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

// What a run tells its user while it goes: the engine log and every failed download, each said
// once and its repeats counted (a server that is not there fails many times a second), the last
// download failure kept for the final line. Installed for the run's length.
class RunReport final : public engine::ILogSink {
 public:
  explicit RunReport(std::ostream& err) : lines_(err, "masterdata-fetch: ") {}

  void Write(engine::LogLevel level, std::string_view text) override {
    const std::string line = "[" + std::string(engine::LogLevelName(level)) + "] " + std::string(text);
    lines_.Add("log " + line, line);
  }
  // A download that ended not OK: said once per URL and kind of failure (the transport's words
  // for one refused connection differ from the next only in how many milliseconds it took).
  void DownloadFailed(const DownloadStatus& status) {
    const bool http = DownloaderErrorCodeUtil::IsHttpError(status.Code);
    std::string line = engine::UrlForLog(status.URL) + ": " + DownloaderErrorCodeUtil::Name(status.Code);
    if (!status.Reason.empty()) line += ", " + status.Reason;
    lines_.Add("download " + engine::UrlForLog(status.URL) + " " + DownloaderErrorCodeUtil::Name(status.Code) + (http ? " " + status.Reason : ""),
               "download of " + line);
    std::lock_guard lock(mutex_);
    last_failure_ = std::move(line);
  }
  void Flush() { lines_.Flush(); }
  // A line of the run's own, in turn with what other threads log.
  void Say(const std::string& line) { lines_.Say(line); }
  [[nodiscard]] std::string LastFailure() {
    std::lock_guard lock(mutex_);
    return last_failure_;
  }

 private:
  FoldedLines lines_;
  std::mutex mutex_;
  std::string last_failure_;
};

// Puts the report in place of the engine log's sink and the downloads' failure observer for the
// run's length; at its end, the log's default sink and no observer.
class ReportScope {
 public:
  explicit ReportScope(const std::shared_ptr<RunReport>& report) {
    engine::Log::SetSink(report);
    ResumableDownloader::SetFailureObserver([report](const DownloadStatus& status) { report->DownloadFailed(status); });
  }
  ~ReportScope() {
    ResumableDownloader::SetFailureObserver(nullptr);
    engine::Log::Reset();
  }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
};

// How often a long run says again what kept failing.
constexpr auto kReportEvery = std::chrono::seconds(10);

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
  line.Number("--inflated-budget", "BYTES",
              "the memory the data stages may hold together for what they inflate (MasterDataSystem::SetInflatedBudget); "
              "a file that needs more is refused",
              o.inflated_budget, std::size_t{1}, std::numeric_limits<std::size_t>::max());
  line.Text("--tmp", "DIR", "where the run's own scratch folder is made (removed at exit); default TMPDIR or /tmp", o.tmp_folder);
  line.Arguments("NS[.KEY]", "a namespace to load whole, or one row of it", o.requests);
  return line;
}

MasterDataFetchOptions MasterDataFetch::Parse(const std::vector<std::string>& args) {
  return cli::ReadOptions<MasterDataFetchOptions>(&Line, args);
}

std::string MasterDataFetch::Usage() { return cli::UsageOf<MasterDataFetchOptions>(&Line); }

int MasterDataFetch::Run(const MasterDataFetchOptions& options, std::ostream& out, std::ostream& err) {
  std::string pem;
  try {
    pem = engine::ContentFile(options.public_key_file).ReadText();  // a regular file only, never waited on
  } catch (const engine::IoError&) {
    err << "masterdata-fetch: " << engine::QuotePathForLog(options.public_key_file) << " cannot be read\n";
    return 1;
  }
  const auto publicKey = RSAPublicReader::Parse(pem);
  auto store = std::make_shared<HostKeyValueLocator>(std::make_shared<engine::SqliteKeyValueStore>(options.store_file));
  // This run's own folder: two runs at once never read or remove each other's files.
  const RunFolder run("masterdata-fetch", options.tmp_folder);
  const ScopedPartialFolder partials(run.File("partial"));
  const auto report = std::make_shared<RunReport>(err);
  const ReportScope reporting(report);

  engine::World world;
  world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  const auto system = world.CreateEntity("MasterData")->Add<MasterDataSystem>();
  auto setting = std::make_shared<MasterDataServerSetting>();
  setting->ServerUrl = options.url;
  setting->RepositoryPath = options.repo;
  setting->DefaultBranch = options.branch;
  MasterDataSystem::Init(store, run.Path(), setting, publicKey);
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
  auto next_report = std::chrono::steady_clock::now() + kReportEvery;
  // The run's last line names the last download failure, when there was one.
  const auto last_failure = [&] {
    const auto failure = report->LastFailure();
    return failure.empty() ? std::string() : "; the last download failure: " + failure;
  };
  bool done = false;
  while (!done) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      report->Flush();
      report->Say("the loaders were not done after " + std::to_string(options.timeout_seconds) + " s" + last_failure());
      return 1;
    }
    if (now > next_report) {
      report->Flush();
      next_report = now + kReportEvery;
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
  report->Flush();
  if (error && !report->LastFailure().empty()) report->Say("a loader ended with an error flag" + last_failure());
  return error ? 1 : 0;
}

}  // namespace vemlo::tools
