// The fetch client's façade road (RunFacadeFetch in OnDemandFetch.h).
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "content/assets/AssetBundleSystem.h"
#include "content/assets/ObjectCollector.h"
#include "engine/LogQuote.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/image/Png.h"
#include "tools/ondemand-fetch/FetchFrames.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"
#include "tools/ondemand-fetch/OnDemandSampleRecord.h"

namespace vemlo::tools {
namespace {

// Non-public fields are included so that references held in private members are found too.
constexpr auto kEveryInstanceField = engine::MemberFilter::Instance | engine::MemberFilter::Public | engine::MemberFilter::NonPublic;

// The first cast that fits decides the wording, and the bare type name is the last resort. A
// texture named "icon" of 64 by 32 pixels gives "texture icon 64x32".
std::string Kind(const std::shared_ptr<engine::Object>& asset) {
  if (!asset) return "none";
  if (const auto data = std::dynamic_pointer_cast<engine::DataAsset>(asset)) return "data asset " + data->Name() + " (" + data->TypeName() + ")";
  if (const auto texture = std::dynamic_pointer_cast<engine::BundleTexture>(asset))
    return "texture " + texture->Name() + " " + std::to_string(texture->Width()) + "x" + std::to_string(texture->Height());
  if (const auto entity = std::dynamic_pointer_cast<engine::Entity>(asset)) return "entity template " + entity->Name();
  if (const auto raw = std::dynamic_pointer_cast<engine::BundleRawBytes>(asset)) return "raw bytes " + raw->Name();
  return asset->TypeName();
}

// What a weak reference found in a loaded asset resolved to.
std::string Resolved(const WeakReferenceAsset<>& reference) {
  // The object is locked only for this call; when the lock gives null, Kind turns it into "none".
  if (const auto* object = dynamic_cast<const WeakReferenceObjectAsset<>*>(&reference)) return Kind(object->OBJECT().Lock());
  if (const auto* path = dynamic_cast<const WeakReferencePathAsset*>(&reference))
    return path->PATH().empty() ? "none" : "file " + path->PATH();
  return "label '" + reference.Label() + "', loaded through its setup";
}

// The list may hold null entries for fields without a reference, so callers must test each one
// before use.
std::vector<std::shared_ptr<WeakReferenceAsset<>>> WeakReferencesOf(const std::shared_ptr<engine::Object>& asset) {
  std::vector<std::shared_ptr<WeakReferenceAsset<>>> found;
  if (const auto entity = std::dynamic_pointer_cast<engine::Entity>(asset)) {
    // A template is not live in the scene: its components are walked one by one.
    std::function<void(const engine::Ref<engine::Entity>&)> visit = [&](const engine::Ref<engine::Entity>& e) {
      // A node's components come before its children, so the references are listed from the root
      // down, branch by branch.
      for (const auto& component : e->Components()) ObjectCollector::CollectFromField<WeakReferenceAsset<>>(component, kEveryInstanceField, found);
      for (const auto& child : e->Children()) visit(child);
    };
    visit(engine::Ref<engine::Entity>(entity));
  } else if (asset) {
    ObjectCollector::CollectFromField<WeakReferenceAsset<>>(asset, kEveryInstanceField, found);
  }
  return found;
}

// A texture's name as a file name: names come from downloaded bundles, so anything but letters,
// digits, '-', '_' and inner dots becomes '_' and the file cannot land outside the folder.
std::string FileNameOf(const std::string& name) {
  std::string file;
  // The cast is needed because isalnum is undefined for negative values, which bytes above 127 are
  // where char is signed.
  for (const char c : name) file += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  // A leading dot would allow hidden files and the name "..", so it gets a prefix: "../ui/icon"
  // first becomes ".._ui_icon" and then "_.._ui_icon".
  if (file.empty() || file.front() == '.') file.insert(file.begin(), '_');
  return file;
}

}  // namespace

// Loads all names as one batch, reports and saves what arrived, then releases everything and waits
// for it to unload. Both waits share one deadline, so a slow load leaves less time for unloading.
// The result is the number of failures, not of failed assets: a batch that times out with two
// assets missing counts 3, one for the batch and one for each asset.
int RunFacadeFetch(const FetchOptions& options, engine::World& world, std::chrono::steady_clock::time_point deadline,
                   std::ostream& out, std::ostream& err) {
  int failed = 0;
  const auto facade = world.CreateEntity("Content")->Add<AssetBundleSystem>();
  const auto loader = AssetBundleSystem::CreateLoader();
  // Starts below any real count, so that an update with nothing finished yet is printed too.
  int last_finished = -1;
  loader->OnUpdate([&](IAssetLoader& l) {
    if (l.GetFinished() == last_finished) return;  // one line per change, not per frame
    last_finished = l.GetFinished();
    out << "batch update: " << l.GetFinished() << " of " << options.names.size() << " ended\n";
  });
  loader->OnFinished([&](IAssetLoader& l) { out << "batch finished: " << (l.IsError() ? "with an error" : "every asset ready") << "\n"; });
  std::vector<std::shared_ptr<IAssetHolder>> handles;
  for (const auto& name : options.names) {
    auto handle = loader->LoadAsset(name);
    handle->OnFinished([&out](IAssetHolder& h) { out << "handle " << h.GetAssetName() << ": " << (h.IsReady() ? "ready" : "error") << "\n"; });
    // Kept until the end, because each handle is read after the wait and has to be released
    // explicitly.
    handles.push_back(std::move(handle));
  }
  if (!Frames(world, deadline, [&] { return loader->IsDone(); })) {
    err << "ondemand-fetch: the batch did not end in time\n";
    ++failed;
  }

  engine::DataAssets writer(world);
  // The writer is given the types it may meet in the loaded data assets under the names used for
  // them in the data.
  writer.RegisterType<OnDemandSampleRecord>(OnDemandSampleRecord::kTypeName);
  writer.RegisterType<OnDemandSampleLookSetup>(OnDemandSampleLookSetup::kTypeName);
  writer.RegisterType<WeakReferenceEntityManualLoadSetup>("WeakReferenceEntityManualLoadSetup");
  // Keyed by texture name, so a texture reached both directly and through a weak reference is
  // written once, and files come out in name order.
  std::map<std::string, std::shared_ptr<engine::BundleTexture>> textures;
  for (const auto& handle : handles) {
    const auto asset = handle->GetAssetObject();
    // Reached for each asset after a timeout as well, so whatever did load is still reported.
    if (!handle->IsReady() || !asset) {
      err << "ondemand-fetch: " << engine::QuoteForLog(handle->GetAssetName()) << " did not load\n";
      ++failed;
      continue;
    }
    out << "asset " << handle->GetAssetName() << ": " << Kind(asset) << "\n";
    // Data assets of a type that is not registered are only named by the line above, not dumped.
    if (const auto data = std::dynamic_pointer_cast<engine::DataAsset>(asset); data && engine::Type::OfObject(*data).IsRegistered())
      out << writer.Save(data).dump(2) << "\n";
    if (const auto texture = std::dynamic_pointer_cast<engine::BundleTexture>(asset)) textures[texture->Name()] = texture;
    const auto references = WeakReferencesOf(asset);
    for (const auto& reference : references) {
      if (!reference || reference->IsNone()) continue;
      out << "  weak " << reference->AssetGUID() << " -> " << Resolved(*reference) << "\n";
      // Textures reached only through a reference are saved as well; the map's strong reference
      // keeps them alive until the files are written.
      if (const auto* object = dynamic_cast<const WeakReferenceObjectAsset<>*>(reference.get()))
        if (const auto texture = object->OBJECT().As<engine::BundleTexture>()) textures[texture->Name()] = texture.Lock();
    }
    if (options.collect) {
      // Null entries are counted apart from the total: five found with two null prints 3 collected
      // and 2 holding none.
      std::size_t empty = 0;
      for (const auto& reference : references) empty += reference ? 0 : 1;
      out << "collected " << references.size() - empty << " weak references in " << handle->GetAssetName() << " (and " << empty
          << " reference fields holding none)\n";
    }
  }
  if (!options.out.empty()) {
    std::filesystem::create_directories(options.out);
    for (const auto& [name, texture] : textures) {
      const auto path = (std::filesystem::path(options.out) / (FileNameOf(name) + ".png")).string();
      try {
        engine::WritePngFile(path, texture->Width(), texture->Height(), texture->Pixels());
        out << "wrote " << path << "\n";
      } catch (const engine::Error& e) {
        // A picture that cannot be written is counted, and the loop goes on with the others.
        err << "ondemand-fetch: " << e.what() << "\n";
        ++failed;
      }
    }
  }
  // The map holds strong references, which must go before the wait below so that this function
  // keeps no texture alive.
  textures.clear();

  // Release comes before the clear, while the handles can still be reached.
  for (auto& handle : handles) handle->Release();
  handles.clear();
  const auto manager = OndemandResourceManager::GetInstance();
  // Unloading needs further frames, so the world keeps running until the manager counts no
  // holders.
  if (!Frames(world, deadline, [&] { return manager->HolderCount() == 0; })) {
    err << "ondemand-fetch: the resources did not unload in time\n";
    ++failed;
  } else {
    out << "unloaded every resource\n";
  }
  // Destroyed only after the wait, so the facade is still in the world during the unloading
  // frames.
  world.DestroyNow(facade);
  return failed;
}

}  // namespace vemlo::tools
