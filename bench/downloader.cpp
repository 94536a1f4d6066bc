// Download throughput of the resumable downloader on loopback against the curl command line on the
// same files in the same run (each round runs one side, then the other):
//   - one 512 MiB file from nginx, frames stepped back to back; target: at least 0.8 of curl's
//     throughput. The same file with frames paced at 60 per second is reported too.
//   - twelve 16 MiB files through the adaptive limit against curl --parallel --parallel-max 3,
//     from nginx, and from the storage server failing every fifth request (curl retries with
//     --retry, whose shortest delay is a second); attempts and the limit's trace are reported.
// The closing lines print each ratio's median, its spread over the rounds, and its target.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "content/download/ResumableDownloader.h"
#include "engine/World.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "tools/nginx/LoopbackNginx.h"
#include "tools/storage-server/StorageServer.h"

extern char** environ;

namespace {

namespace tools = vemlo::tools;

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

std::string g_root;  // the bench's folder: served files, destinations, nginx's own files

const std::string& Root() {
  if (g_root.empty()) {
    g_root = (std::filesystem::temp_directory_path() / ("vemlo-bench-download-" + std::to_string(std::random_device{}()))).string();
    std::filesystem::create_directories(g_root + "/www");
    std::filesystem::create_directories(g_root + "/nginx");
    std::filesystem::create_directories(g_root + "/save");
    std::filesystem::create_directories(g_root + "/curl");
  }
  return g_root;
}

// A file of random bytes below the served folder, made once.
void MakeFile(const std::string& name, std::size_t size) {
  const std::string path = Root() + "/www/" + name;
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size) return;
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(size);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::size_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    const std::size_t piece = std::min(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
    written += piece;
  }
}

tools::LoopbackNginx& Nginx() {
  static tools::LoopbackNginx nginx(tools::LoopbackNginx::Options{Root() + "/www", "", ""}, Root() + "/nginx");
  return nginx;
}

// Runs the curl command line and waits for it; the seconds it took.
double RunCurl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "curl");
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1.0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// The engine's frame loop with the pump and one group, as a game runs its downloads.
struct Frames {
  Frames() {
    pump = world.CreateEntity("Pump")->Add<vemlo::AsyncTaskManager>();
    group = std::make_shared<vemlo::PriorityTaskGroup>(4);
    token = pump->RegisterTaskGroup(group);
  }
  // Steps frames until `done`, back to back or paced at `fps`; the seconds it took.
  template <class Done>
  double Until(Done done, int fps = 0) {
    const auto start = Clock::now();
    auto next = start;
    while (!done()) {
      world.Step(1.0f / 60.0f);
      if (fps > 0) {
        next += std::chrono::microseconds(1'000'000 / fps);
        std::this_thread::sleep_until(next);
      }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  engine::World world;
  engine::Ref<vemlo::AsyncTaskManager> pump;
  std::shared_ptr<vemlo::PriorityTaskGroup> group;
  std::shared_ptr<vemlo::AsyncTaskManager::GroupToken> token;
};

std::map<std::string, std::vector<double>> g_ratios;
std::map<std::string, std::string> g_notes;

void RemoveDestinations() {
  for (const char* folder : {"/save", "/curl"}) {
    std::filesystem::remove_all(Root() + folder);
    std::filesystem::create_directories(Root() + folder);
  }
}

// Downloads the files with the downloader, all added at once; seconds, and the limit's trace.
double DownloadAll(Frames& frames, const std::vector<std::string>& urls, std::vector<int>* limits, int fps = 0) {
  std::vector<std::shared_ptr<vemlo::ResumableDownloader>> downloads;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto d = std::make_shared<vemlo::ResumableDownloader>(urls[i], Root() + "/save/" + std::to_string(i) + ".bin");
    downloads.push_back(frames.group->AddTask(d, 20));
  }
  int last_limit = vemlo::ResumableDownloader::GlobalPararelDownloadLimit();
  if (limits) limits->push_back(last_limit);
  const double seconds = frames.Until(
      [&] {
        if (limits && vemlo::ResumableDownloader::GlobalPararelDownloadLimit() != last_limit)
          limits->push_back(last_limit = vemlo::ResumableDownloader::GlobalPararelDownloadLimit());
        return std::all_of(downloads.begin(), downloads.end(), [](const auto& d) { return d->IsDone(); });
      },
      fps);
  return seconds;
}

void BM_LargeFileFromNginx(benchmark::State& state) {
  constexpr std::size_t kSize = std::size_t{512} << 20;
  MakeFile("large.bin", kSize);
  const std::string url = Nginx().Url("/large.bin");
  vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
  Frames frames;
  for (auto _ : state) {
    vemlo::ResumableDownloader::ResetForTests();
    vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
    const double ours = DownloadAll(frames, {url}, nullptr);
    RemoveDestinations();
    const double curl = RunCurl({"-s", "-o", Root() + "/curl/large.bin", url});
    RemoveDestinations();
    state.SetIterationTime(ours);
    state.counters["ours_MiB_s"] = kSize / kMiB / ours;
    state.counters["curl_MiB_s"] = kSize / kMiB / curl;
    g_ratios["512 MiB from nginx, frames back to back: ours / curl (target >= 0.8)"].push_back(curl / ours);
  }
  const double paced = DownloadAll(frames, {url}, nullptr, 60);
  RemoveDestinations();
  g_notes["512 MiB from nginx at 60 frames per second"] = std::to_string(kSize / kMiB / paced) + " MiB/s";
}
BENCHMARK(BM_LargeFileFromNginx)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Twelve 16 MiB files, from nginx (`failEvery` 0) or from the storage server failing every
// `failEvery`-th request.
void TwelveFiles(benchmark::State& state, int failEvery) {
  constexpr std::size_t kSize = std::size_t{16} << 20;
  constexpr int kFiles = 12;
  std::unique_ptr<tools::StorageServer> server;
  std::vector<std::string> urls;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "twelve" + std::to_string(i) + ".bin";
    MakeFile(name, kSize);
    urls.push_back(name);
  }
  if (failEvery > 0) {
    tools::StorageServer::Options options;
    options.root = Root() + "/www";
    server = std::make_unique<tools::StorageServer>(options);
  }
  for (auto& name : urls) name = failEvery > 0 ? server->Url("/" + name) : Nginx().Url("/" + name);
  Frames frames;
  std::string trace;
  for (auto _ : state) {
    vemlo::ResumableDownloader::ResetForTests();
    vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
    if (server) {
      server->ClearJournal();
      server->SetFailEvery(failEvery, 503);
    }
    std::vector<int> limits;
    const double ours = DownloadAll(frames, urls, &limits);
    const std::size_t attempts = server ? server->Journal().size() : kFiles;
    RemoveDestinations();
    if (server) server->SetFailEvery(failEvery, 503);
    std::vector<std::string> arguments = {"-s", "--no-progress-meter", "--parallel", "--parallel-max", "3"};
    if (server) arguments.insert(arguments.end(), {"-f", "--retry", "5"});
    for (int i = 0; i < kFiles; ++i) arguments.insert(arguments.end(), {"-o", Root() + "/curl/" + std::to_string(i) + ".bin", urls[i]});
    const double curl = RunCurl(arguments);
    RemoveDestinations();
    state.SetIterationTime(ours);
    state.counters["ours_MiB_s"] = kFiles * kSize / kMiB / ours;
    state.counters["curl_MiB_s"] = kFiles * kSize / kMiB / curl;
    state.counters["attempts"] = static_cast<double>(attempts);
    trace.clear();
    for (const int limit : limits) trace += (trace.empty() ? "" : " ") + std::to_string(limit);
    g_ratios[std::string("twelve 16 MiB files") + (failEvery ? ", every fifth request failed" : "") + ": ours / curl --parallel-max 3"]
        .push_back(curl / ours);
  }
  g_notes[std::string("twelve 16 MiB files") + (failEvery ? ", every fifth failed" : "") + ": the limit's trace"] = trace;
}
void BM_TwelveFilesFromNginx(benchmark::State& state) { TwelveFiles(state, 0); }
void BM_TwelveFilesEveryFifthFailed(benchmark::State& state) { TwelveFiles(state, 5); }
BENCHMARK(BM_TwelveFilesFromNginx)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwelveFilesEveryFifthFailed)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (tools::LoopbackNginx::Executable().empty()) {
    std::fprintf(stderr, "bench_downloader: nginx is not installed (scripts/setup installs it)\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  for (auto& [name, ratios] : g_ratios) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: ratio %.2f (spread %.2f to %.2f over %zu rounds)\n", name.c_str(), ratios[ratios.size() / 2], ratios.front(),
                ratios.back(), ratios.size());
  }
  for (const auto& [name, note] : g_notes) std::printf("%s: %s\n", name.c_str(), note.c_str());
  std::filesystem::remove_all(Root());
  return 0;
}
