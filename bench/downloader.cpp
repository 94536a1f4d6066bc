// Download throughput of the resumable downloader on loopback against the curl command line on the
// same files in the same run (each round runs both sides, the first one taking turns). Our
// download is durable: its file is flushed to disk before it is moved into place. curl never
// flushes, so the reference that does the same work is curl followed by a flush of each file it
// wrote (timed with it); both ratios are printed, against curl + flush and against curl alone:
//   - one 512 MiB file from nginx, frames stepped back to back; targets: at least 0.8 of curl +
//     flush, and no lower than 0.5 of curl alone. The same file with frames paced at 60 per
//     second is reported too.
//   - twelve 16 MiB files through the adaptive limit against curl --parallel --parallel-max 3
//     from nginx (ratios), and from the storage server failing every fifth request: there a
//     retry on the next frame meets curl's --retry, whose shortest wait is a second, so the
//     figure is each side's attempts and wall time, not a throughput ratio; the limit's trace is
//     reported too.
// A round counts only when every download of both sides ended OK with its file byte for byte;
// otherwise the benchmark stops with an error. The first line names the file system the files
// are written to (a flush costs nothing on tmpfs and much on a disk); the closing lines print each
// figure's median and its spread over the rounds, and each ratio's target, met or missed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The file system that holds `path`, from the mount table: its type and where it is mounted.
std::string FileSystemOf(const std::string& path) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, best_type = "unknown", best_point;
  for (std::string rest; mounts >> device >> point >> type && std::getline(mounts, rest);) {
    const bool under = path == point || path.starts_with(point == "/" ? point : point + "/");
    if (under && point.size() >= best_point.size()) {
      best_point = point;
      best_type = type + " (" + device + ")";
    }
  }
  return best_type + " mounted at " + (best_point.empty() ? "?" : best_point);
}

// Puts each file on the storage device, as our download does before its move; the seconds it
// took, or negative when a file could not be flushed.
double FlushFiles(const std::vector<std::string>& paths) {
  const auto start = Clock::now();
  for (const auto& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed) return -1.0;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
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

// Each ratio's rounds and its target (a floor; 0: none).
struct Ratio {
  std::vector<double> rounds;
  double target = 0;
};
std::map<std::string, Ratio> g_ratios;
std::map<std::string, std::string> g_notes;

void AddRatio(const std::string& label, double ratio, double target = 0) {
  auto& entry = g_ratios[label];
  entry.rounds.push_back(ratio);
  entry.target = target;
}

// curl's seconds and those of the flush after it, for one side of a round.
struct CurlTimes {
  double curl = 0;
  double flush = 0;
};

// curl, then a flush of the files it wrote; the sum (negative when either failed), and each part.
double CurlThenFlush(const std::vector<std::string>& arguments, const std::vector<std::string>& files, CurlTimes& times) {
  times.curl = RunCurl(arguments);
  if (times.curl < 0) return -1.0;
  times.flush = FlushFiles(files);
  return times.flush < 0 ? -1.0 : times.curl + times.flush;
}

// Whether two files hold the same bytes, read a piece at a time (the large file is 512 MiB).
bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::file_size(a, error) != std::filesystem::file_size(b, error) || error) return false;
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  return left.eof() && right.eof();
}

// Whether each destination in `folder` ("0.bin", "1.bin", ...) is the served file of its name.
bool AllSaved(const std::string& folder, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!SameBytes(Root() + "/www/" + names[i], Root() + folder + "/" + std::to_string(i) + ".bin")) return false;
  return true;
}

void RemoveDestinations() {
  for (const char* folder : {"/save", "/curl"}) {
    std::filesystem::remove_all(Root() + folder);
    std::filesystem::create_directories(Root() + folder);
  }
}

// Downloads the files with the downloader, all added at once; seconds (negative when a download
// did not end OK), and the limit's trace.
double DownloadAll(Frames& frames, const std::vector<std::string>& urls, std::vector<int>* limits, int fps = 0) {
  std::vector<std::shared_ptr<vemlo::ResumableDownloader>> downloads;
  auto all_ok = std::make_shared<bool>(true);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto d = std::make_shared<vemlo::ResumableDownloader>(urls[i], Root() + "/save/" + std::to_string(i) + ".bin");
    d->then([all_ok](std::shared_ptr<vemlo::DownloadStatus> status) { *all_ok = *all_ok && status && status->OK; });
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
  return *all_ok ? seconds : -1.0;
}

// One side of a round, timed, and its files checked before its time counts; false (and the
// benchmark stopped with an error) when it failed.
template <class Side>
bool TimedAndChecked(benchmark::State& state, const char* who, const std::string& folder, const std::vector<std::string>& names, Side side,
                     double& seconds) {
  seconds = side();
  const bool whole = seconds > 0 && AllSaved(folder, names);
  RemoveDestinations();
  if (!whole) state.SkipWithError((std::string(who) + ": a download did not end OK with its file byte for byte").c_str());
  return whole;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Spread(const std::vector<double>& values, const char* unit) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof text, "%.2f%s (spread %.2f to %.2f over %zu rounds)", Median(values), unit, *low, *high, values.size());
  return text;
}

void BM_LargeFileFromNginx(benchmark::State& state) {
  constexpr std::size_t kSize = std::size_t{512} << 20;
  MakeFile("large.bin", kSize);
  const std::string url = Nginx().Url("/large.bin");
  const std::vector<std::string> names = {"large.bin"};
  vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
  Frames frames;
  int round = 0;
  for (auto _ : state) {
    vemlo::ResumableDownloader::ResetForTests();
    vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
    double ours = 0;
    double curl = 0;
    CurlTimes parts;
    const auto run_ours = [&] { return TimedAndChecked(state, "ours", "/save", names, [&] { return DownloadAll(frames, {url}, nullptr); }, ours); };
    const auto run_curl = [&] {
      const std::string file = Root() + "/curl/0.bin";
      return TimedAndChecked(state, "curl", "/curl", names, [&] { return CurlThenFlush({"-s", "-o", file, url}, {file}, parts); }, curl);
    };
    if (!(round++ % 2 == 0 ? run_ours() && run_curl() : run_curl() && run_ours())) break;
    state.SetIterationTime(ours);
    state.counters["ours_MiB_s"] = kSize / kMiB / ours;
    state.counters["curl_MiB_s"] = kSize / kMiB / parts.curl;
    state.counters["curl_flush_MiB_s"] = kSize / kMiB / curl;
    AddRatio("512 MiB from nginx, frames back to back: ours / (curl + flush)", curl / ours, 0.8);
    AddRatio("512 MiB from nginx, frames back to back: ours / curl alone", parts.curl / ours, 0.5);
  }
  const double paced = DownloadAll(frames, {url}, nullptr, 60);
  const bool whole = paced > 0 && AllSaved("/save", names);
  RemoveDestinations();
  g_notes["512 MiB from nginx at 60 frames per second"] = whole ? std::to_string(kSize / kMiB / paced) + " MiB/s" : "a download failed";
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
  const std::vector<std::string> names = urls;
  if (failEvery > 0) {
    tools::StorageServer::Options options;
    options.root = Root() + "/www";
    server = std::make_unique<tools::StorageServer>(options);
  }
  for (auto& name : urls) name = failEvery > 0 ? server->Url("/" + name) : Nginx().Url("/" + name);
  Frames frames;
  std::string trace;
  std::vector<double> ours_seconds, curl_seconds, ours_attempts, curl_attempts;
  int round = 0;
  for (auto _ : state) {
    vemlo::ResumableDownloader::ResetForTests();
    vemlo::ResumableDownloader::SetTmpPath(Root() + "/tmp");
    std::vector<int> limits;
    double ours = 0;
    double curl = 0;
    std::size_t ours_requests = kFiles;
    std::size_t curl_requests = kFiles;
    // Each side meets the failures from the same start: every fifth of its own requests.
    const auto fresh_server = [&] {
      if (!server) return;
      server->ClearJournal();
      server->SetFailEvery(failEvery, 503);
    };
    const auto run_ours = [&] {
      fresh_server();
      const bool ok = TimedAndChecked(state, "ours", "/save", names, [&] { return DownloadAll(frames, urls, &limits); }, ours);
      if (server) ours_requests = server->Journal().size();
      return ok;
    };
    CurlTimes parts;
    const auto run_curl = [&] {
      fresh_server();
      std::vector<std::string> arguments = {"-s", "--no-progress-meter", "--parallel", "--parallel-max", "3"};
      if (server) arguments.insert(arguments.end(), {"-f", "--retry", "5"});
      std::vector<std::string> files;
      for (int i = 0; i < kFiles; ++i) {
        files.push_back(Root() + "/curl/" + std::to_string(i) + ".bin");
        arguments.insert(arguments.end(), {"-o", files.back(), urls[i]});
      }
      const bool ok = TimedAndChecked(state, "curl", "/curl", names, [&] { return CurlThenFlush(arguments, files, parts); }, curl);
      if (server) curl_requests = server->Journal().size();
      return ok;
    };
    if (!(round++ % 2 == 0 ? run_ours() && run_curl() : run_curl() && run_ours())) break;
    state.SetIterationTime(ours);
    state.counters["ours_MiB_s"] = kFiles * kSize / kMiB / ours;
    state.counters["curl_MiB_s"] = kFiles * kSize / kMiB / curl;
    state.counters["attempts"] = static_cast<double>(ours_requests);
    trace.clear();
    for (const int limit : limits) trace += (trace.empty() ? "" : " ") + std::to_string(limit);
    if (!server) {
      AddRatio("twelve 16 MiB files: ours / (curl --parallel-max 3 + flush)", curl / ours);
      AddRatio("twelve 16 MiB files: ours / curl --parallel-max 3 alone", parts.curl / ours);
      continue;
    }
    ours_seconds.push_back(ours);
    curl_seconds.push_back(curl);
    ours_attempts.push_back(static_cast<double>(ours_requests));
    curl_attempts.push_back(static_cast<double>(curl_requests));
  }
  const std::string label = std::string("twelve 16 MiB files") + (failEvery ? ", every fifth request failed" : "");
  g_notes[label + ": the limit's trace"] = trace;
  if (server && !ours_seconds.empty()) {
    g_notes[label + ": ours (retry on the next frame)"] = Spread(ours_attempts, " attempts") + " in " + Spread(ours_seconds, " s");
    g_notes[label + ": curl --retry 5 (a second's wait) + flush"] = Spread(curl_attempts, " attempts") + " in " + Spread(curl_seconds, " s");
  }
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
  std::printf("bench_downloader: files are written to %s, on %s\n", Root().c_str(), FileSystemOf(Root()).c_str());
  benchmark::RunSpecifiedBenchmarks();
  for (auto& [name, ratio] : g_ratios) {
    auto& rounds = ratio.rounds;
    std::sort(rounds.begin(), rounds.end());
    const double median = rounds[rounds.size() / 2];
    std::printf("%s: ratio %.2f (spread %.2f to %.2f over %zu rounds)", name.c_str(), median, rounds.front(), rounds.back(), rounds.size());
    if (ratio.target > 0) std::printf(", target >= %.1f %s", ratio.target, median >= ratio.target ? "met" : "MISSED");
    std::printf("\n");
  }
  for (const auto& [name, note] : g_notes) std::printf("%s: %s\n", name.c_str(), note.c_str());
  std::filesystem::remove_all(Root());
  return 0;
}
