#pragma once
// The engine's data-asset service: loads editor-authored records from JSON files under one content
// root, by logical path, and keeps each loaded asset so that every caller shares one object.
//
// A logical path is relative and '/'-separated; it names the file `<root>/<path>.json` (a trailing
// ".json" in the path is accepted and means the same file). Paths that could leave the root are
// refused: absolute paths, empty, "." and ".." segments, backslashes, colons and control
// characters; a file reached through a link that points outside the root is refused too.
//
// A file holds one JSON object: the asset's fields by name, and optionally "$type", the name under
// which the asset's class was registered (needed when the caller asks for a base class; a file
// without it becomes the class that first asks for it):
//   {"$type": "TableSample", "m_Value0": 3, "m_List": [{"m_Comment": "a", "m_Parameter0": 1}]}
// A member that holds another asset's logical path is a reference, loaded through this service. A
// reference may also be written in place, as an object that names its class in "$type" (only
// registered classes are made); such an asset belongs to the one that holds it and is not shared:
//   {"$type": "Flow", "m_States": [{"$type": "StateAsset", "m_State": {"m_Name": "Title"}}]}
//
// Errors: an unsafe path is an ArgumentError, a missing file a KeyNotFoundError (TryLoad gives null
// instead), damaged JSON, a file past the content bounds (ContentLimits: its length, nesting, items
// per list), a member of the wrong kind, an unknown "$type" or a loop of references a FormatError,
// an asset of another class than asked for an InvalidCastError. A failed load is not
// kept: the next load reads the file again.
//
// Main thread only: loads, the cache and the class names are not guarded.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Errors.h"
#include "engine/assets/DataAsset.h"
#include "engine/io/FileSystem.h"

namespace engine {

class World;

class DataAssets {
 public:
  using Factory = std::shared_ptr<DataAsset> (*)();

  explicit DataAssets(World& world);
  DataAssets() = default;

  // Sets the folder the logical paths start from; it must be an existing directory. Forgets every
  // loaded asset (objects that callers still hold stay valid).
  void SetContentRoot(const std::filesystem::path& root);
  [[nodiscard]] const std::filesystem::path& ContentRoot() const noexcept { return root_; }

  // Lets files name T in "$type". Registering the same class under its name again is harmless; a
  // name taken by another class is an ArgumentError.
  template <class T>
  void RegisterType(const std::string& name);

  // The asset at `path` as a T, loading it on first use.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> Load(std::string_view path);
  // The same, but null when there is no file at `path`.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> TryLoad(std::string_view path);

  [[nodiscard]] bool IsLoaded(std::string_view path) const;
  // Forgets every loaded asset, so the next loads read the files again.
  void Clear() noexcept;

  // Puts an asset made in code under a logical path, as if it had been loaded from there (its name
  // becomes the path's last segment), and runs its enable hook. A null or destroyed asset is an
  // ArgumentError, and so is a path that holds another asset; registering it again is harmless.
  void Register(std::string_view path, const std::shared_ptr<DataAsset>& asset);
  // Runs the asset's destroy hook, marks it destroyed (its handles test false) and forgets it, so a
  // later load of its path reads the file again. Destroying twice, or null, does nothing.
  void Destroy(const std::shared_ptr<DataAsset>& asset);

  // --- saving and cloning (through the fields registered with the run-time type facility; see
  // AssetWriter for what is written and RecordHooks for the hooks)
  // The asset's serialised fields as the JSON object its file holds, with "$type" when its class was
  // registered here (RegisterType). The before-save hooks of its records run first.
  [[nodiscard]] AssetJson Save(const std::shared_ptr<DataAsset>& asset);
  // Writes Save(asset) to the file of the logical path (checked as Load checks it), replacing the
  // file whole or not at all, through `files` (FileSystem::WriteWholeFile: flushed to disk, renamed
  // over the old file, its folder flushed). A failure is an Error naming the path and why; one
  // where only the folder's flush failed leaves the new file in place. The loaded asset of that
  // path, if any, stays as it is.
  void SaveToFile(std::string_view path, const std::shared_ptr<DataAsset>& asset, const FileSystem& files = FileSystem::Local());
  // A copy made by saving the asset and loading the result: a new asset of its class (or of T when
  // its class has no registered name), read by its ReadFields, with its after-load hooks and its
  // enable hook run. Assets it shares by path stay shared; those written in place are copied. The
  // copy belongs to no path; its name is the original's.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> Clone(const std::shared_ptr<T>& asset);

  // The file `<root>/<path><extension>` of a logical path, for services that read other kinds of
  // files under the content root (sound clips). The path is checked as Load checks it, a link that
  // leads outside the root is refused too (ArgumentError), and no content root is an
  // InvalidOperationError. The file need not exist.
  [[nodiscard]] std::filesystem::path FileUnderRoot(std::string_view path, std::string_view extension) const;

  // The canonical form of a logical path ("settings/clock"), or an ArgumentError when it is unsafe.
  [[nodiscard]] static std::string NormalizePath(std::string_view path);

  // The untyped load behind Load and references: `fallback` makes the asset when its file names no
  // "$type" (null when the wanted class cannot be made by itself). Null for a missing file unless
  // `required`.
  std::shared_ptr<DataAsset> LoadAsset(std::string_view path, Factory fallback, bool required);
  // The asset written in place at `object` (a reference that is a JSON object), which must name a
  // registered class in "$type".
  std::shared_ptr<DataAsset> ReadInline(const AssetReader& object);

 private:
  template <class T>
  static Factory FactoryOf() {
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
      return +[]() -> std::shared_ptr<DataAsset> { return std::make_shared<T>(); };
    } else {
      return nullptr;
    }
  }
  template <class T>
  static std::shared_ptr<T> Cast(const std::shared_ptr<DataAsset>& asset);
  [[noreturn]] static void FailCast(const DataAsset& asset, const std::type_info& wanted);
  std::shared_ptr<DataAsset> CloneAsset(const std::shared_ptr<DataAsset>& asset, Factory fallback);
  // The name the asset's class was registered under here, or empty.
  [[nodiscard]] std::string RegisteredName(const DataAsset& asset) const;
  // Runs the after-load hooks of a loaded asset's records, then its enable hook.
  void FinishLoad(const std::shared_ptr<DataAsset>& asset);

  void RegisterFactory(const std::string& name, Factory factory, const std::type_info& type);
  [[nodiscard]] std::filesystem::path CheckedFile(std::string_view path, const std::string& key,
                                                  std::string_view extension) const;
  std::shared_ptr<DataAsset> Read(const std::string& key, const std::filesystem::path& file, Factory fallback);
  // Makes the asset that `reader` (a JSON object) describes, of its "$type" or else by `fallback`.
  std::shared_ptr<DataAsset> Build(const AssetReader& reader, Factory fallback, const std::string& key);

  struct Registration {
    Factory factory;
    const std::type_info* type;
  };

  std::filesystem::path root_;
  std::unordered_map<std::string, std::shared_ptr<DataAsset>> loaded_;
  std::unordered_map<std::string, Registration> types_;
  std::vector<std::string> loading_;  // the chain of loads under way, to catch loops of references
};

template <class T>
void DataAssets::RegisterType(const std::string& name) {
  static_assert(std::is_base_of_v<DataAsset, T> && !std::is_abstract_v<T> && std::is_default_constructible_v<T>,
                "a registered data asset class is a concrete, default-constructible DataAsset");
  RegisterFactory(name, FactoryOf<T>(), typeid(T));
}

template <class T>
std::shared_ptr<T> DataAssets::Load(std::string_view path) {
  static_assert(std::is_base_of_v<DataAsset, T>);
  return Cast<T>(LoadAsset(path, FactoryOf<T>(), true));
}

template <class T>
std::shared_ptr<T> DataAssets::TryLoad(std::string_view path) {
  static_assert(std::is_base_of_v<DataAsset, T>);
  return Cast<T>(LoadAsset(path, FactoryOf<T>(), false));
}

template <class T>
std::shared_ptr<T> DataAssets::Clone(const std::shared_ptr<T>& asset) {
  static_assert(std::is_base_of_v<DataAsset, T>);
  return Cast<T>(CloneAsset(asset, FactoryOf<T>()));
}

template <class T>
std::shared_ptr<T> DataAssets::Cast(const std::shared_ptr<DataAsset>& asset) {
  if (!asset) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(asset);
  if (!typed) FailCast(*asset, typeid(T));
  return typed;
}

}  // namespace engine
