/*
 * Runs one load of named content from start to finish and turns the outcome into an exit code.
 * RunFetch builds a world, starts the on-demand manager on a store, waits for the catalog, then
 * either hands the names to RunFacadeFetch or loads them one after another. Waiting goes through
 * Frames, which steps the world, and every wait shares a single deadline fixed at the start. Once
 * the manager is subscribed to, each return goes through `finish`, which adds lost store writes to
 * the failures and disposes the manager.
 */
#include "tools/ondemand-fetch/OnDemandFetch.h"

#include <filesystem>
#include <thread>

#include "content/ondemand/OndemandResourceManager.h"
#include "content/store/HostKeyValueLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/io/HostFolders.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "foundation/dispatch/MainthreadCaller.h"
#include "foundation/scheduling/AsyncTaskManager.h"
#include "tools/common/RunFolder.h"
#include "tools/ondemand-fetch/FetchFrames.h"
#include "tools/ondemand-fetch/OnDemandSampleRecord.h"

namespace vemlo::tools {
namespace {

std::string Inner(const std::exception_ptr& error) { return OndemandResourceManager::ErrorText(error); }

// The size told for data assets and textures is the length of the asset's record in its bundle,
// not its size in memory. It stays 0 when the holder has no bundle or the bundle has no record of
// that name. Raw bytes are counted from the asset itself, and a null asset matches none of the
// casts and ends as "unknown kind".
std::string Describe(const std::shared_ptr<OnDemandAssetHolder>& holder) {
  const auto asset = holder->GetAsset();
  std::uint64_t size = 0;
  if (const auto bundle = holder->BundleHolder() ? holder->BundleHolder()->Bundle() : nullptr)
    if (const auto* record = bundle->FindRecord(holder->AssetName())) size = record->length;
  if (const auto data = std::dynamic_pointer_cast<engine::DataAsset>(asset))
    return "data asset " + data->TypeName() + ", " + std::to_string(size) + " bytes";
  if (const auto texture = std::dynamic_pointer_cast<engine::BundleTexture>(asset))
    return "texture " + std::to_string(texture->Width()) + "x" + std::to_string(texture->Height()) + ", " + std::to_string(size) + " bytes";
  if (const auto raw = std::dynamic_pointer_cast<engine::BundleRawBytes>(asset)) return "raw bytes, " + std::to_string(raw->GetBytes().size()) + " bytes";
  return "unknown kind";
}

}  // namespace

// The line writes what it reads into `o`, and main uses the same object after cli::Read, so `o`
// must outlive the line.
cli::CommandLine FetchOptions::Line(FetchOptions& o) {
  cli::CommandLine line("ondemand-fetch",
                        "Runs the on-demand road against the storage server at URL and loads each named asset, telling "
                        "each step and each asset's kind and size.");
  line.Text("--url", "URL", "the storage server's base URL (the folder that holds Android/)", o.url).Required();
  line.Text("--packaged", "DIR", "the packaged folder (key file, build information, AssetBundle/)", o.packaged).Required();
  line.Text("--data", "DIR", "the data folder: store.db and the cache under ab/, made when missing", o.data).Required();
  line.Flag("--facade", "load the names as one batch through the asset bundle facade, printing its events", o.facade);
  // The name-by-name path of RunFetch never looks at `collect` or `out`, which is why both options
  // demand --facade.
  line.Flag("--collect", "list the weak references the object collector finds in what loaded", o.collect).Needs("--facade");
  line.Text("--out", "DIR", "write the loaded textures (and those the weak references reach) as PNG files into DIR, made "
            "when missing", o.out)
      .Needs("--facade");
  line.Arguments("NAME", "an asset to load, by its name in the catalog", o.names);
  return line;
}

FetchOptions FetchOptions::Parse(const std::vector<std::string>& arguments) {
  return cli::ReadOptions<FetchOptions>(&Line, arguments);
}

std::string FetchOptions::Usage() { return cli::UsageOf<FetchOptions>(&Line); }

int RunFetch(const FetchOptions& options, std::ostream& out, std::ostream& err) {
  // SQLite creates a missing database file but not a missing folder, so the folder has to exist
  // before the store is opened.
  std::filesystem::create_directories(options.data);
  return RunFetch(options, std::make_shared<engine::SqliteKeyValueStore>((std::filesystem::path(options.data) / "store.db").string()), out,
                  err);
}

int RunFetch(const FetchOptions& options, std::shared_ptr<engine::KeyValueStore> host_store, std::ostream& out, std::ostream& err) {
  // One absolute time for the whole run: with a bound of 30 seconds and a catalog that took 28,
  // the loads and the unloading share the remaining 2.
  const auto deadline = std::chrono::steady_clock::now() + options.bound;
  // Partial files in a folder of this run's own, not the user's shared cache folder: two runs at
  // once never share one (the data folder is the user's to share).
  const RunFolder run("ondemand-fetch");
  const ScopedPartialFolder partials(run.File("partial"));
  engine::World world;
  world.CreateEntity("Pump")->Add<AsyncTaskManager>();
  world.CreateEntity("Dispatcher")->Add<MainthreadCaller>();
  RegisterOnDemandSampleTypes(world.Service<engine::AssetBundles>());
  engine::HostFolders::SetPackagedFolder(options.packaged);
  std::filesystem::create_directories(options.data);
  auto store = std::make_shared<HostKeyValueLocator>(std::move(host_store));
  std::string stored_before;
  try {
    // Read before Initialize, which gets the same store: the value is compared with the manager's
    // hash further down, and by then the store may already hold the new one.
    stored_before = KeyValueLocatorUtil::GetString(*store, OndemandResourceManager::K_CATALOG_HASH);
  } catch (const std::exception& e) {
    err << "ondemand-fetch: the store cannot be read: " << e.what() << "\n";
    // Returns directly because the manager has not been fetched yet, so `finish` would have
    // nothing to dispose.
    return 1;
  }

  const auto manager = OndemandResourceManager::GetInstance();
  std::vector<std::string> failures;
  // Subscribed before Initialize so that a failure raised while it runs is caught too. The handler
  // writes into a local of this function, so the token must be disposed before the function ends.
  const auto token = manager->SubscribeSystemException([&](const VemloSystemException& e) { failures.push_back(e.what()); });
  // Every run ends here: a store write the road depended on and lost fails it too.
  const auto finish = [&](int failed) {
    // Lost writes count as one failure however many there are: finish(0) with two lost writes
    // prints "2 store writes", raises `failed` to 1 and returns 1.
    if (const int lost = manager->FailedStoreWrites(); lost > 0) {
      err << "ondemand-fetch: " << lost << " store write" << (lost == 1 ? "" : "s") << " the road depends on failed\n";
      ++failed;
    }
    token->Dispose();
    manager->Dispose();
    return failed == 0 ? 0 : 1;
  };
  manager->SetSavePath(options.data);
  manager->Initialize(options.url, false, store);
  // A catalog that failed is only logged by the manager: the road stops there until the next check.
  const bool ready = Frames(world, deadline, [&] {
                       // Any of the three ends the wait, so a true result from Frames does not yet
                       // mean success; the IsReady after it tells a ready catalog from a failed
                       // one.
                       return manager->IsReady() || !failures.empty() || !manager->LastCatalogFailure().empty();
                     }) && manager->IsReady();
  // Told before the readiness check, so a run whose catalog fails still shows whether the key file
  // was found.
  out << "key file: " << (manager->Password() && manager->Password()->HasKeyFile() ? "read" : "missing") << "\n";
  if (!ready) {
    // The first system exception wins over the catalog's own failure text, and "time-out" is left
    // for the case where neither was reported.
    const auto why = !failures.empty() ? failures[0] : !manager->LastCatalogFailure().empty() ? manager->LastCatalogFailure() : "time-out";
    err << "ondemand-fetch: the catalog is not ready: " << why << "\n";
    return finish(1);
  }
  out << "hash file: " << manager->HashFileName() << " names catalog " << manager->CatalogHash() << "\n";
  // Judged by the hash alone: equal to the one stored before the run means reused, and a different
  // one means fetched.
  out << "catalog: " << (manager->CatalogHash() == stored_before ? "reused from the store" : "fetched and indexed") << "\n";

  if (options.facade) return finish(RunFacadeFetch(options, world, deadline, out, err));

  const auto catalog = manager->Catalog();
  int failed = 0;
  // Holders are kept until the last name is done, not dropped name by name, so what is loaded
  // stays in use until the unload check at the end.
  std::vector<std::shared_ptr<OnDemandAssetHolder>> holders;
  for (const auto& name : options.names) {
    // A store that fails a read fails this name, not the run.
    try {
      const auto entry = catalog->FindAssetBundleByAssetName(name);
      if (!entry) {
        err << "ondemand-fetch: no asset " << engine::QuoteForLog(name) << " in the catalog\n";
        ++failed;
        continue;
      }
      // How the bundle step will go for the entry and its dependencies, from what is cached now.
      std::vector<std::string> steps;
      // Dependencies come first and the entry itself last: an entry "ui" that depends on "shared"
      // gives the steps shared, ui. Without dependencies the entry is the single step.
      if (const auto deps = catalog->GetAllDependencies(entry->m_Name)) steps = *deps;
      steps.push_back(entry->m_Name);
      for (const auto& step : steps) {
        const auto e = catalog->FindAssetBundleByAssetBundleName(step);
        // A bundle the manager already holds, for instance from an earlier name, needs no step and
        // gets no line.
        if (!e || manager->FindHolder(step)) continue;
        std::string how;
        try {
          how = OndemandResourceManager::IsCacheHit(*store, *e, manager->CachePathOf(step)) ? "cached file"
                : e->m_IsRemote                                                            ? "download"
                                                                                           : "copy from the packaged folder";
        } catch (const std::exception& error) {
          // A failed look at the cache changes just the text of this line and is not counted; the
          // load below decides whether the name fails.
          how = std::string("the cache cannot be read: ") + error.what();
        }
        out << "bundle step " << step << ": " << how << "\n";
      }
      // Empty means success. The failure handler or the time-out fills it, and it is printed and
      // counted once after both branches.
      std::string error;
      if (entry->IsAssetBundle()) {
        std::shared_ptr<OnDemandAssetHolder> holder;
        auto task = manager->LoadAsset(name)
                        ->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holder = std::move(h); })
                        ->failed([&](Exception e) { error = Inner(e); });
        // Frames asks for IsDone before it looks at the clock, so a finished task is accepted even
        // after the deadline, while an unfinished one then fails at once without another frame.
        if (!Frames(world, deadline, [&] { return task->IsDone(); })) error = "time-out";
        if (holder) {
          out << "asset " << name << ": " << Describe(holder) << "\n";
          holders.push_back(std::move(holder));
        }
      } else {
        std::shared_ptr<engine::Stream> stream;
        auto task = manager->LoadResource(name)
                        ->then([&](std::shared_ptr<engine::Stream> s) { stream = std::move(s); })
                        ->failed([&](Exception e) { error = Inner(e); });
        if (!Frames(world, deadline, [&] { return task->IsDone(); })) error = "time-out";
        if (stream) {
          // A raw file has no holder to keep: its stream is read to the end and disposed here, so
          // it takes no part in the release loop below.
          const auto bytes = stream->ReadToEnd();
          stream->Dispose();
          out << "asset " << name << ": raw file (" << (entry->IsEncrypted() ? "Encrypted" : "Plain") << "), " << bytes.size() << " bytes\n";
        }
      }
      if (!error.empty()) {
        err << "ondemand-fetch: " << engine::QuoteForLog(name) << ": " << error << "\n";
        ++failed;
      }
    } catch (const std::exception& e) {
      err << "ondemand-fetch: " << engine::QuoteForLog(name) << ": " << e.what() << "\n";
      ++failed;
    }
  }
  // Each holder is disposed explicitly, then frames are stepped until the manager counts none.
  // Something still held at the deadline makes the run fail even when every name loaded.
  for (auto& h : holders) h->Dispose();
  holders.clear();
  if (!Frames(world, deadline, [&] { return manager->HolderCount() == 0; })) {
    err << "ondemand-fetch: the resources did not unload in time\n";
    ++failed;
  } else {
    out << "unloaded every resource\n";
  }
  return finish(failed);
}

}  // namespace vemlo::tools
