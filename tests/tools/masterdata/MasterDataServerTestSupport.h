#pragma once
// A master data system against our storage server on loopback: trees made by the tree builder
// from row texts (one key pair per test program), a system component in the fixture's frame loop,
// a store (in memory unless a test opens SQLite), and helpers that step frames until the road or
// the loaders are done, within a time bound.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/masterdata/MasterDataLoader.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/crypto/Rsa.h"
#include "engine/storage/MemoryKeyValueStore.h"
#include "tools/download/DownloadTestSupport.h"
#include "tools/masterdata-tree/MasterDataTree.h"

namespace vemlo::testing {

// The tree builder's key for every test of the program (key generation is slow under sanitizers).
inline const engine::RsaPrivateKey& TreeKey() {
  static const engine::RsaPrivateKey pair = engine::RsaPrivateKey::Generate(1024);
  return pair;
}

class MasterDataServerTest : public DownloadTest {
 protected:
  static constexpr const char* kRepo = "repo";

  MasterDataServerTest() {
    MasterDataSystem::ResetForTests();
    MasterDataSystem::SetMaxInflatedSize(MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE);
    MasterDataSystem::SetInflatedBudget(MasterDataSystem::DEFAULT_INFLATED_BUDGET);
    std::filesystem::create_directories(folder.File("keys"));
    std::ofstream(folder.File("keys/key.pem")) << TreeKey().ToPrivatePem();
    std::filesystem::create_directories(folder.File("mdtmp"));
  }
  ~MasterDataServerTest() override {
    if (system) system->GetWorld().DestroyNow(system);
    MasterDataSystem::ResetForTests();
    MasterDataSystem::SetMaxInflatedSize(MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE);
    MasterDataSystem::SetInflatedBudget(MasterDataSystem::DEFAULT_INFLATED_BUDGET);
  }

  // Writes the namespaces' row files (replacing the folder's) and builds the branch.
  tools::MasterDataTreeResult BuildTree(const std::map<std::string, std::string>& namespaces, const std::string& branch = "main") {
    const auto rows = folder.Path() / ("rows-" + branch);
    std::filesystem::remove_all(rows);
    std::filesystem::create_directories(rows);
    for (const auto& [ns, text] : namespaces) std::ofstream(rows / (ns + ".txt"), std::ios::binary) << text;
    tools::MasterDataTreeOptions options;
    options.source = rows.string();
    options.out = folder.File("www");
    options.repo = kRepo;
    options.branch = branch;
    options.key_file = folder.File("keys/key.pem");
    return tools::MasterDataTree::Build(options);
  }

  // Starts the server when none runs, makes the system component and initialises it.
  void StartSystem(std::shared_ptr<IKeyValueLocator> withStore = nullptr, const std::string& branch = "main") {
    if (!server) StartServer();
    store = withStore ? std::move(withStore) : std::make_shared<HostKeyValueLocator>(std::make_shared<engine::MemoryKeyValueStore>());
    system = world.CreateEntity("MasterData")->Add<MasterDataSystem>();
    auto setting = std::make_shared<MasterDataServerSetting>();
    setting->ServerUrl = server->Url("");
    setting->RepositoryPath = kRepo;
    setting->DefaultBranch = branch;
    MasterDataSystem::Init(store, folder.File("mdtmp"), setting, TreeKey().PublicParameters());
    exceptions = system->SubscribeSystemException(SystemExceptionHandler([this](const VemloSystemException& e) {
      reboots.push_back(std::string(e.what()) + (e.ErrorCode() == VemloSystemException::Code::RebootRequired ? " (reboot)" : ""));
    }));
  }

  // Frames until no hash or catalog chain is pending.
  bool Settle(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    Pass();
    return FramesUntil([&] { return !system->IsHashPending() && !system->IsCatalogPending(); }, bound);
  }

  // Frames, polling each loader until it returned true once; false when the bound passed.
  template <class L>
  bool LoadEvery(const std::vector<std::shared_ptr<L>>& loaders, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::vector<bool> done(loaders.size(), false);
    return FramesUntil(
        [&] {
          bool every = true;
          for (std::size_t i = 0; i < loaders.size(); ++i) {
            if (!done[i]) done[i] = loaders[i]->Load();
            every = every && done[i];
          }
          return every;
        },
        bound);
  }
  template <class... L>
  bool LoadAll(std::chrono::milliseconds bound, const std::shared_ptr<L>&... loaders) {
    return LoadEvery(std::vector<std::shared_ptr<IMasterDataLoader>>{loaders...}, bound);
  }
  template <class... L>
  bool LoadAll(const std::shared_ptr<L>&... loaders) {
    return LoadAll(std::chrono::seconds(20), loaders...);
  }

  // Requests of the server for a file of the branch ("hash.json", "catalog-...").
  [[nodiscard]] std::size_t Requests(const std::string& name, const std::string& branch = "main") const {
    return server->Journal("/" + std::string(kRepo) + "/" + branch + "/" + name).size();
  }
  [[nodiscard]] std::size_t CatalogRequests(const tools::MasterDataTreeResult& tree, const std::string& branch = "main") const {
    return Requests("catalog-" + tree.catalog_hash + ".enc", branch);
  }
  [[nodiscard]] static const MasterDataManifestEntry& Entry(const tools::MasterDataTreeResult& tree, const std::string& ns) {
    for (const auto& entry : tree.catalog.Files)
      if (entry.NS == ns) return entry;
    throw std::out_of_range("no namespace " + ns);
  }
  [[nodiscard]] std::size_t DataRequests(const tools::MasterDataTreeResult& tree, const std::string& ns, const std::string& branch = "main") const {
    return Requests(Entry(tree, ns).BuildMasterDataFileName(), branch);
  }
  [[nodiscard]] std::string Stored(const std::string& key) const { return KeyValueLocatorUtil::GetString(*store, key); }

  // Lines of the engine log that contain `text`.
  [[nodiscard]] std::size_t Logged(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& entry : log->Entries())
      if (entry.text.find(text) != std::string::npos) ++count;
    return count;
  }

  std::shared_ptr<IKeyValueLocator> store;
  engine::Ref<MasterDataSystem> system;
  std::shared_ptr<SystemExceptionToken> exceptions;
  std::vector<std::string> reboots;
};

}  // namespace vemlo::testing
