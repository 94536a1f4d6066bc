#pragma once
// What a bundle build produced: each bundle by its name with "_" + hash text, its 128-bit hash,
// and the bundles it depends on, directly and all of them (the closure of the direct ones, in the
// order first reached). A dependency loop is cut where it comes back, so the closure always ends.

#include <map>
#include <string>
#include <vector>

#include "engine/bundles/BundleFormat.h"

namespace engine {

class BundleBuildManifest {
 public:
  // Adds a built bundle by its plain name; the dependencies are plain names too.
  void AddBundle(const std::string& name, const BundleHash& hash, std::vector<std::string> directDependencies);

  // Names with "_" + hash text, sorted.
  [[nodiscard]] std::vector<std::string> GetAllAssetBundles() const;
  [[nodiscard]] std::vector<std::string> GetAllAssetBundlesWithVariant() const { return GetAllAssetBundles(); }
  // By a name with hash; an unknown name gives the zero hash and no dependencies.
  [[nodiscard]] BundleHash GetAssetBundleHash(const std::string& nameWithHash) const;
  [[nodiscard]] std::vector<std::string> GetAllDependencies(const std::string& nameWithHash) const;
  [[nodiscard]] std::vector<std::string> GetDirectDependencies(const std::string& nameWithHash) const;
  // "name_" + hash text.
  [[nodiscard]] std::string NameWithHash(const std::string& name) const;

 private:
  struct Built {
    BundleHash hash{};
    std::vector<std::string> direct;
  };
  [[nodiscard]] const Built* Find(const std::string& nameWithHash, std::string* plain = nullptr) const;

  std::map<std::string, Built> m_Bundles;  // by plain name
};

}  // namespace engine
