/*
 * Keeps the data assets of one content root: it loads them from JSON, shares one object per
 * logical path, and saves, copies and destroys them. A load normalises the path, looks in loaded_,
 * checks the file, parses it and lets Build make the object and read its fields; the reader is
 * given this service, so references can lead back into a load. loading_ lists the loads in
 * progress to catch cycles, while loaded_ receives an asset only once its fields are read. The
 * root has to be set before files are loaded or saved. A copy is a save followed by a build from
 * the saved document.
 */
#include "engine/assets/DataAssets.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "engine/ContentFile.h"
#include "engine/ContentJson.h"
#include "engine/World.h"
#include "engine/assets/AssetWriter.h"
#include "engine/assets/RecordHooks.h"
#include "engine/io/IoErrors.h"
#include "engine/types/Type.h"
#include "engine/types/TypeRegistry.h"

namespace engine {

namespace {

constexpr std::string_view kExtension = ".json";
constexpr std::string_view kTypeMember = "$type";

// The path as it can be shown in a message: control characters written as \xNN.
std::string Printable(std::string_view path) {
  // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable, while a line feed comes out
  // as \x0A.
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // A backslash, an x, two hex digits and the terminator; the escaped bytes never exceed 0x7f,
      // so two digits are enough.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// A "$type" that names no data asset class registered here; what it does name, when the type
// registry knows it, tells the author what is wrong.
[[noreturn]] void FailUnknownClass(const AssetReader& type, const std::string& name) {
  const std::string quoted = "names the class '" + name + "'";
  // Fail does not return, so the first module that knows the name decides the message.
  for (const auto* module : TypeRegistry::Modules()) {
    const Type named = module->Find(name);
    if (!named) continue;
    if (named.DerivesFrom(Type::Of<DataAsset>()))
      type.Fail(quoted + ", a data asset class that is not registered as one to load (RegisterType)");
    type.Fail(quoted + ", a record class, where a data asset is expected");
  }
  type.Fail(quoted + ", which is not registered");
}

[[noreturn]] void Refuse(std::string_view path, std::string_view reason) {
  throw ArgumentError("The data asset path '" + Printable(path) + "' is refused: " + std::string(reason) + ".");
}

// Compares whole path components, not characters: "/data/content2/a.json" is not under
// "/data/content". The second test also refuses the root itself.
bool IsUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
  const auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end() && path_at != path.end();
}

// Pops the load chain however the load ends.
class LoadingScope {
 public:
  LoadingScope(std::vector<std::string>& chain, const std::string& key) : chain_(chain) { chain_.push_back(key); }
  ~LoadingScope() { chain_.pop_back(); }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  std::vector<std::string>& chain_;
};

}  // namespace

DataAssets::DataAssets(World& /*world*/) {}

void DataAssets::SetContentRoot(const std::filesystem::path& root) {
  std::error_code error;
  // Gives an absolute form with links resolved, which IsUnder needs because it compares components
  // as they are written.
  auto canonical = std::filesystem::canonical(root, error);
  if (error || !std::filesystem::is_directory(canonical, error))
    throw ArgumentError("The content root '" + root.string() + "' is not an existing folder.");
  // Changed only after the checks, so a refused folder leaves the old root and its assets in
  // place. The cache is then emptied because the same logical path may name another file under the
  // new root.
  root_ = std::move(canonical);
  Clear();
}

void DataAssets::RegisterFactory(const std::string& name, Factory factory, const std::type_info& type) {
  if (name.empty()) throw ArgumentError("A data asset class needs a name to be registered under.");
  // The first registration stays. Registering the same class under the same name again changes
  // nothing; another class under that name is an error.
  const auto [it, added] = types_.try_emplace(name, Registration{factory, &type});
  if (!added && *it->second.type != type)
    throw ArgumentError("The data asset class name '" + name + "' is taken by " + TypeNameOf(*it->second.type) + ".");
}

// A malformed path throws ArgumentError here as well; it does not just give false.
bool DataAssets::IsLoaded(std::string_view path) const { return loaded_.contains(NormalizePath(path)); }

void DataAssets::Clear() noexcept { loaded_.clear(); }

// Gives the key that loaded_ and loading_ use, so "settings/clock" and "settings/clock.json" mean
// the same asset.
std::string DataAssets::NormalizePath(std::string_view path) {
  if (path.empty()) Refuse(path, "it is empty");
  for (const char c : path) {
    // Plain char may be signed; without the cast, bytes of UTF-8 text could compare as negative
    // and be refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) Refuse(path, "it holds a control character");
    // Separators and drive marks of other platforms: "..\\" or "C:" would leave the root there.
    if (c == '\\') Refuse(path, "it holds a backslash");
    if (c == ':') Refuse(path, "it holds a colon");
  }
  if (path.front() == '/') Refuse(path, "it is absolute");

  std::string_view key = path;
  // Strips one extension at most: "a.json.json" becomes "a.json". A path that is just ".json" is
  // kept, since nothing would be left of it.
  if (key.size() > kExtension.size() && key.ends_with(kExtension)) key.remove_suffix(kExtension.size());

  for (std::size_t start = 0;;) {
    // With no further slash, find gives npos and min turns it into the end of the key. For "a/"
    // the second round starts at 2, the end, and finds an empty segment, so a trailing slash is
    // refused.
    const std::size_t end = std::min(key.find('/', start), key.size());
    const std::string_view segment = key.substr(start, end - start);
    if (segment.empty()) Refuse(path, "it has an empty segment");
    if (segment == "." || segment == "..") Refuse(path, "it has a '.' or '..' segment");
    if (end == key.size()) break;
    start = end + 1;
  }
  return std::string(key);
}

std::filesystem::path DataAssets::CheckedFile(std::string_view path, const std::string& key,
                                              std::string_view extension) const {
  if (root_.empty()) throw InvalidOperationError("No content root is set: '" + key + "' cannot be loaded.");
  // Links are resolved before the check, so one that points outside the root is refused too.
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist yet, which SaveToFile needs for
  // a new file. The extension is appended, not substituted, so "v1.2" leads to "v1.2.json".
  const auto file = std::filesystem::weakly_canonical(root_ / std::filesystem::path(key + std::string(extension)), error);
  if (error) throw Error("The content file '" + key + "' could not be looked up: " + error.message() + ".");
  if (!IsUnder(file, root_)) Refuse(path, "it leads outside the content root");
  return file;
}

// Only a ".json" ending is stripped from the path. For other extensions the path is given without
// its ending: "a.png" with ".png" would look for "a.png.png".
std::filesystem::path DataAssets::FileUnderRoot(std::string_view path, std::string_view extension) const {
  return CheckedFile(path, NormalizePath(path), extension);
}

std::shared_ptr<DataAsset> DataAssets::LoadAsset(std::string_view path, Factory fallback, bool required) {
  const std::string key = NormalizePath(path);
  // A loaded asset is returned whatever its class; `fallback` plays no part then.
  if (const auto it = loaded_.find(key); it != loaded_.end()) return it->second;

  // An asset enters loaded_ only after its fields are read, so one still being read is found here.
  // If a refers to b and b to a, the message shows 'a' -> 'b' -> 'a'.
  if (std::find(loading_.begin(), loading_.end(), key) != loading_.end()) {
    std::string chain;
    for (const auto& step : loading_) chain += "'" + step + "' -> ";
    throw FormatError("Data asset '" + key + "' refers back to itself: " + chain + "'" + key + "'.");
  }

  const auto file = CheckedFile(path, key, kExtension);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    // Only a missing file gives null for an optional asset; a refused path or a file that cannot
    // be read still throws.
    if (!required) return nullptr;
    throw KeyNotFoundError("There is no data asset '" + key + "' (no file " + file.string() + ").");
  }

  std::shared_ptr<DataAsset> asset;
  {
    LoadingScope scope(loading_, key);
    asset = Read(key, file, fallback);
  }
  // Stored before the hooks run, so a hook that loads this path gets this object and not a second
  // one. When Read throws, nothing is stored and a later load tries again.
  loaded_.emplace(key, asset);
  FinishLoad(asset);
  return asset;
}

void DataAssets::FinishLoad(const std::shared_ptr<DataAsset>& asset) {
  (void)RunAfterLoadHooks(asset, asset->AssetPath().empty() ? asset->Name() : asset->AssetPath());
  World::GuardHook(*asset, "OnEnabled", [&] { asset->OnEnabled(); });
}

std::string DataAssets::RegisteredName(const DataAsset& asset) const {
  for (const auto& [name, registration] : types_)
    if (*registration.type == typeid(asset)) return name;
  return {};
}

AssetJson DataAssets::Save(const std::shared_ptr<DataAsset>& asset) {
  if (!asset) throw ArgumentNullError("No data asset was given to save.");
  if (!Type::OfObject(*asset).IsRegistered())
    throw InvalidOperationError("The data asset class " + asset->TypeName() +
                                " is not registered with the run-time type facility: its fields cannot be saved.");
  const std::string where = asset->AssetPath().empty() ? asset->Name() : asset->AssetPath();
  (void)RunBeforeSaveHooks(asset, where);
  AssetWriter writer([this](const DataAsset& held) { return RegisteredName(held); });
  AssetJson document = writer.WriteRecord(HeldObjectOf(asset));
  // An asset whose class has no registered name is still saved, but without "$type"; loading it
  // then takes a fallback factory.
  if (const auto name = RegisteredName(*asset); !name.empty()) document[std::string(kTypeMember)] = name;
  return document;
}

void DataAssets::SaveToFile(std::string_view path, const std::shared_ptr<DataAsset>& asset, const FileSystem& files) {
  const std::string key = NormalizePath(path);
  const auto file = CheckedFile(path, key, kExtension);
  // The whole text is made before the file is touched, so an error in Save, or text that is not
  // valid UTF-8, which dump rejects, leaves the file alone. The asset's own path and loaded_ stay
  // as they were.
  const std::string text = Save(asset).dump(2) + "\n";
  // Written beside the file, flushed and moved over it, so a failed write leaves the old file whole.
  try {
    files.WriteWholeFile(file.string(), AsBytes(text));
  } catch (const IoError& error) {
    throw Error("Data asset '" + key + "' could not be saved as " + file.string() + ": " + error.what());
  }
}

std::shared_ptr<DataAsset> DataAssets::CloneAsset(const std::shared_ptr<DataAsset>& asset, Factory fallback) {
  if (!asset) throw ArgumentNullError("No data asset was given to clone.");
  const AssetJson document = Save(asset);
  // Named after the original, so errors and the copies of assets written in place say where from.
  const std::string key = asset->AssetPath().empty() ? asset->Name() : asset->AssetPath();
  // Passing this service lets the copy's references by path resolve to the shared assets, while
  // assets written in place are built anew.
  const AssetReader reader(document, key, this);
  auto copy = Build(reader, fallback, key);
  // Build has set the original's path. With it cleared, a saved reference to the copy is written
  // in place and not as the original's path. The copy is not entered in loaded_.
  copy->asset_path_.clear();
  copy->name_ = asset->Name();
  FinishLoad(copy);
  return copy;
}

void DataAssets::Register(std::string_view path, const std::shared_ptr<DataAsset>& asset) {
  const std::string key = NormalizePath(path);
  if (!asset) throw ArgumentNullError("No data asset was given to register under '" + key + "'.");
  if (asset->IsDestroyed()) throw ArgumentError("The data asset registered under '" + key + "' has been destroyed.");
  const auto [it, added] = loaded_.try_emplace(key, asset);
  if (!added) {
    // Registering the same asset under its path again does nothing, so OnEnabled does not run
    // twice.
    if (it->second == asset) return;
    throw ArgumentError("The data asset path '" + key + "' already holds a " + it->second->TypeName() + ".");
  }
  asset->asset_path_ = key;
  // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole key;
  // "settings/clock" gives "clock".
  asset->name_ = key.substr(key.rfind('/') + 1);
  World::GuardHook(*asset, "OnEnabled", [&] { asset->OnEnabled(); });
}

void DataAssets::Destroy(const std::shared_ptr<DataAsset>& asset) {
  if (!asset || asset->destroyed_ || asset->destroying_) return;
  // Set before the hook, so an OnDestroyed that calls Destroy on its own asset returns at once.
  // destroyed_ is still false while the hook runs.
  asset->destroying_ = true;
  World::GuardHook(*asset, "OnDestroyed", [&] { asset->OnDestroyed(); });
  asset->destroyed_ = true;
  // The pointer is compared because, after Clear, the path may hold a newer asset, which must
  // stay.
  if (const auto it = loaded_.find(asset->asset_path_); it != loaded_.end() && it->second == asset) loaded_.erase(it);
}

std::shared_ptr<DataAsset> DataAssets::Read(const std::string& key, const std::filesystem::path& file,
                                            Factory fallback) {
  const std::string what = "Data asset '" + key + "'";
  // Sized before it is read: a huge file is refused without filling memory.
  std::string text;
  try {
    ContentFile content(file);
    CheckContentJsonLength(content.Size(), what);
    text = content.ReadText();
  } catch (const IoError& e) {
    throw Error(what + " could not be read from " + file.string() + ": " + e.what());
  }

  const auto document = ParseContentJson<AssetJson>(text, what);
  // The reader keeps a reference to the document, so the document has to live until Build returns.
  const AssetReader reader(document, key, this);
  if (!document.is_object()) reader.Fail("expected an object, found " + std::string(document.type_name()));
  return Build(reader, fallback, key);
}

std::shared_ptr<DataAsset> DataAssets::ReadInline(const AssetReader& object) {
  if (!object.Has(kTypeMember)) object.Fail("an asset written in place must name its class in \"$type\"");
  // Named after where it sits in the asset that holds it ("flows/title#m_StateAssets[0]").
  return Build(object, nullptr, std::string(object.AssetPath()) + "#" + object.Location());
}

std::shared_ptr<DataAsset> DataAssets::Build(const AssetReader& reader, Factory fallback, const std::string& key) {
  // A "$type" in the JSON wins over the fallback, so a file can hold a class derived from the one
  // asked for. Build does not check that the two are related.
  Factory factory = fallback;
  if (reader.Has(kTypeMember)) {
    const AssetReader type = reader.Member(kTypeMember);
    const auto name = type.As<std::string>();
    const auto it = types_.find(name);
    if (it == types_.end()) FailUnknownClass(type, name);
    factory = it->second.factory;
  } else if (!factory) {
    reader.Fail("names no \"$type\", and the class asked for cannot be made by itself");
  }

  auto asset = factory();
  // Path and name are set before ReadFields, so a class can use them while it reads. For the key
  // "flows/title#m_StateAssets[0]" the name is "title#m_StateAssets[0]".
  asset->asset_path_ = key;
  asset->name_ = key.substr(key.rfind('/') + 1);
  try {
    asset->ReadFields(reader);
  } catch (const AssetJson::exception& e) {
    reader.Fail(e.what());
  }
  return asset;
}

void DataAssets::FailCast(const DataAsset& asset, const std::type_info& wanted) {
  throw InvalidCastError("Data asset '" + asset.AssetPath() + "' is a " + asset.TypeName() + ", not a " +
                         TypeNameOf(wanted) + ".");
}

}  // namespace engine
