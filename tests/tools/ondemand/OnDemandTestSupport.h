#pragma once
// The on-demand road's world for tests: a tree built by the storage-tree builder from the example
// content (or a layout the test writes), our storage server on loopback serving its server folder,
// its packaged folder as the host's, a real SQLite store, the pump with the manager's group and the
// main-thread dispatcher, frames paced by real time with a bound.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define VEMLO_LEAK_CHECK 1
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "content/PackagedFolderTestSupport.h"
#include "content/assets/AssetBundleSystem.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "content/assets/WeakReferenceDeserializedCache.h"
#include "content/store/HostKeyValueLocator.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/io/HostFolders.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/dispatch/MainthreadCaller.h"
#include "tests/tools/download/DownloadTestSupport.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"
#include "tools/ondemand-fetch/OnDemandSampleRecord.h"
#include "tools/ondemand-tree/OnDemandTreeBuilder.h"
#include "tools/storage-server/StorageServer.h"

namespace vemlo::testing {

// The file name under which the server holds an entry of the tree.
inline std::string ServedName(const tools::TreeBuildResult& tree, const std::string& entry) {
  for (const auto& e : tree.catalog.m_AssetBundleList)
    if (e.m_Name == entry) return e.m_AssetBundleNameWithHash + ".enc";
  return "";
}

// Tests run in the source folder.
inline std::string ExampleSource() { return std::filesystem::absolute("tools/examples/ondemand").string(); }

class OnDemandRoadTest : public DownloadStateReset, public PooledPackagedFolderTest {
 protected:
  OnDemandRoadTest() {
    OndemandResourceManager::ResetForTests();
    ResumableDownloader::SetTmpPath(folder.File("tmp"));
    dispatcher = world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
    tools::RegisterOnDemandSampleTypes(world.Service<engine::AssetBundles>());
  }
  ~OnDemandRoadTest() override {
    if (auto m = OndemandResourceManager::GetInstance()) m->Dispose();
    OndemandResourceManager::ResetForTests();
  }

  // Builds the tree of `source` and serves it.
  void BuildAndServe(const std::string& source = ExampleSource()) {
    tree = tools::OnDemandTreeBuilder::Build(source, folder.File("tree"));
    tools::StorageServer::Options options;
    options.root = folder.File("tree/server");
    options.stall_bound_ms = 5000;
    server = std::make_unique<tools::StorageServer>(options);
    engine::HostFolders::SetPackagedFolder(folder.File("tree/packaged"));
  }
  // A manager initialised against the server with a SQLite store at `db`, or seen through `host`
  // (a double over it).
  std::shared_ptr<OndemandResourceManager> Start(const std::string& db = "store.db", std::shared_ptr<engine::KeyValueStore> host = nullptr) {
    if (!sqlite) sqlite = std::make_shared<engine::SqliteKeyValueStore>(folder.File(db));
    store = std::make_shared<HostKeyValueLocator>(host ? std::move(host) : sqlite);
    manager = OndemandResourceManager::GetInstance();
    manager->SetSavePath(folder.File("data"));
    manager->SubscribeSystemException([this](const VemloSystemException& e) {
      reports.push_back(e.what());
      codes.push_back(e.ErrorCode());
    });
    manager->Initialize(server->Url("/"), false, store);
    return manager;
  }
  bool UntilReady() {
    return FramesUntil([&] { return manager->IsReady() || !reports.empty(); }, std::chrono::seconds(20)) && manager->IsReady();
  }
  template <class Task>
  bool UntilDone(const std::shared_ptr<Task>& task) {
    return FramesUntil([&] { return task->IsDone(); }, std::chrono::seconds(20));
  }
  // Frames until every holder is unloaded and the group is idle (the deferred unloads ran).
  bool UntilUnloaded() {
    return FramesUntil([&] { return manager->HolderCount() == 0; }, std::chrono::seconds(10));
  }
  int Requests(const std::string& path) const { return static_cast<int>(server->Journal(path).size()); }
  [[nodiscard]] std::string ServedName(const std::string& entry) const { return testing::ServedName(tree, entry); }

  engine::Ref<MainthreadCaller> dispatcher;
  tools::TreeBuildResult tree;
  std::unique_ptr<tools::StorageServer> server;
  std::shared_ptr<engine::SqliteKeyValueStore> sqlite;
  std::shared_ptr<HostKeyValueLocator> store;
  std::shared_ptr<OndemandResourceManager> manager;
  std::vector<std::string> reports;
  std::vector<VemloSystemException::Code> codes;
};

// The road with the asset bundle façade in the scene and the weak-reference caches empty.
class FacadeRoadTest : public OnDemandRoadTest {
 protected:
  FacadeRoadTest() {
    AssetBundleSystem::ResetForTests();
    WeakReferenceCaches::ClearAll();
    facade = world.CreateEntity("Content")->Add<AssetBundleSystem>();
  }
  ~FacadeRoadTest() override { AssetBundleSystem::ResetForTests(); }

  // Frames until `done`, at most `frames` of them.
  bool WithinFrames(int frames, const std::function<bool()>& done) {
    for (int i = 0; i < frames && !done(); ++i) {
      Pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Under LeakSanitizer, that nothing has leaked so far; elsewhere nothing.
  static void ExpectNoLeaks() {
#ifdef VEMLO_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks";
#endif
  }

  // Builds and serves `source`, starts the manager and waits for its catalog.
  void Ready(const std::string& source = ExampleSource()) {
    BuildAndServe(source);
    Start();
    ASSERT_TRUE(UntilReady()) << (reports.empty() ? "" : reports[0]);
  }

  engine::Ref<AssetBundleSystem> facade;
};

// The fetch client run against our storage server serving the example tree, on the test's data
// folder: each run's output is in `out` and `err`.
class FetchClientTest : public DownloadStateReset, public ::testing::Test {
 protected:
  FetchClientTest() {
    Reset();
    tree = tools::OnDemandTreeBuilder::Build(ExampleSource(), folder.File("tree"));
    tools::StorageServer::Options options;
    options.root = folder.File("tree/server");
    options.stall_bound_ms = 5000;
    server = std::make_unique<tools::StorageServer>(options);
  }
  ~FetchClientTest() override {
    Reset();
    engine::HostFolders::ResetForTests();
  }
  // One run with these names and flags after the server, packaged and data options.
  int Run(const std::vector<std::string>& extra) {
    out.str("");
    err.str("");
    std::vector<std::string> arguments = {"--url", server->Url("/"), "--packaged", folder.File("tree/packaged"), "--data", folder.File("data")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto options = tools::FetchOptions::Parse(arguments);
    options.bound = std::chrono::seconds(20);
    const int code = tools::RunFetch(options, out, err);
    Reset();
    return code;
  }
  static void Reset() {
    OndemandResourceManager::ResetForTests();
    AssetBundleSystem::ResetForTests();
  }
  [[nodiscard]] std::string ServedName(const std::string& entry) const { return testing::ServedName(tree, entry); }

  engine::testing::TemporaryFolder folder;
  tools::TreeBuildResult tree;
  std::unique_ptr<tools::StorageServer> server;
  std::ostringstream out;
  std::ostringstream err;
};

// A source folder (`name` in the test's folder) with a layout file and the files it names, for
// trees a test shapes itself.
inline std::string MakeSource(const engine::testing::TemporaryFolder& folder, const std::string& layout,
                              const std::map<std::string, std::string>& files, const std::string& name = "src") {
  const auto root = folder.File(name);
  WriteAll(root + "/layout.json", engine::AsBytes(layout));
  for (const auto& [name, text] : files) WriteAll(root + "/" + name, engine::AsBytes(text));
  return root;
}

// A catalog identifier made from a number: 32 digits.
inline std::string Guid(int n) {
  const auto text = std::to_string(n);
  return std::string(32 - text.size(), '0') + text;
}
// A weak reference's JSON naming `guid`.
inline std::string WeakTo(const std::string& guid) { return R"({"m_AssetGUID": ")" + guid + R"("})"; }
// A data asset of the example class with a title and more members ("" or ", " + members).
inline std::string RecordWith(const std::string& title, const std::string& more = "") {
  return R"({"$type": "OnDemandSampleRecord", "m_Title": ")" + title + "\"" + more + "}";
}
// A layout of bundles that each hold one data asset of the bundle's name, from <name>.json, with
// the identifier Guid(number).
inline std::string OneAssetBundles(const std::vector<std::pair<std::string, int>>& bundles) {
  std::string layout = R"({"key": "k", "bundles": [)";
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const auto& [name, number] = bundles[i];
    layout += std::string(i ? ", " : "") + R"({"name": ")" + name + R"(", "assets": [{"name": ")" + name + R"(", "file": ")" + name +
              R"(.json", "guid": ")" + Guid(number) + R"("}]})";
  }
  return layout + "]}";
}

// A data asset of the example class, with optional references by identifier.
inline std::string Record(const std::string& title, const std::vector<std::string>& refs = {}) {
  std::string json = R"({"$type": "OnDemandSampleRecord", "m_Title": ")" + title + "\"";
  const char* members[] = {"m_Other", "m_Stats"};
  for (std::size_t i = 0; i < refs.size() && i < 2; ++i) json += std::string(", \"") + members[i] + "\": {\"$ref\": \"" + refs[i] + "\"}";
  return json + "}";
}

}  // namespace vemlo::testing
