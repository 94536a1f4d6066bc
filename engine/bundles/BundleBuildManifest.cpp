/*
 * Records built bundles under their plain names and answers queries made with names that carry the
 * hash. A queried name is split and its hash compared with the stored one, so a name with an
 * outdated hash counts as unknown. Dependencies are held as plain names and get their hashes when
 * a query returns them, so bundles may be added in any order; one not added by then is returned
 * under its bare name.
 */
#include "engine/bundles/BundleBuildManifest.h"

#include <algorithm>
#include <set>

namespace engine {

void BundleBuildManifest::AddBundle(const std::string& name, const BundleHash& hash, std::vector<std::string> directDependencies) {
  m_Bundles[name] = Built{hash, std::move(directDependencies)};
}

std::string BundleBuildManifest::NameWithHash(const std::string& name) const {
  const auto it = m_Bundles.find(name);
  return it == m_Bundles.end() ? name : name + "_" + BundleFormat::HashText(it->second.hash);
}

const BundleBuildManifest::Built* BundleBuildManifest::Find(const std::string& nameWithHash, std::string* plain) const {
  // Cuts at the last underscore because a plain name may hold some itself: "ui_shop_" plus hash
  // text gives "ui_shop". Hash text is hex digits only.
  const auto cut = nameWithHash.rfind('_');
  if (cut == std::string::npos) return nullptr;
  const auto it = m_Bundles.find(nameWithHash.substr(0, cut));
  if (it == m_Bundles.end() || BundleFormat::HashText(it->second.hash) != nameWithHash.substr(cut + 1)) return nullptr;
  if (plain) *plain = it->first;
  return &it->second;
}

std::vector<std::string> BundleBuildManifest::GetAllAssetBundles() const {
  std::vector<std::string> names;
  for (const auto& [name, built] : m_Bundles) names.push_back(name + "_" + BundleFormat::HashText(built.hash));
  std::sort(names.begin(), names.end());
  return names;
}

BundleHash BundleBuildManifest::GetAssetBundleHash(const std::string& nameWithHash) const {
  const auto* built = Find(nameWithHash);
  return built ? built->hash : BundleHash{};
}

std::vector<std::string> BundleBuildManifest::GetDirectDependencies(const std::string& nameWithHash) const {
  std::vector<std::string> out;
  if (const auto* built = Find(nameWithHash))
    for (const auto& d : built->direct) out.push_back(NameWithHash(d));
  return out;
}

std::vector<std::string> BundleBuildManifest::GetAllDependencies(const std::string& nameWithHash) const {
  std::string self;
  const auto* built = Find(nameWithHash, &self);
  std::vector<std::string> out;
  if (!built) return out;
  // Starting with the bundle itself keeps it out of its own list when a loop leads back to it.
  std::set<std::string> seen{self};
  // Used as a stack, so lists go in reversed and their first name comes off first. If A needs B
  // and C, and B needs D, the result is B, D, C.
  std::vector<std::string> pending(built->direct.rbegin(), built->direct.rend());
  while (!pending.empty()) {
    const auto name = pending.back();
    pending.pop_back();
    if (!seen.insert(name).second) continue;
    out.push_back(NameWithHash(name));
    if (const auto it = m_Bundles.find(name); it != m_Bundles.end())
      pending.insert(pending.end(), it->second.direct.rbegin(), it->second.direct.rend());
  }
  return out;
}

}  // namespace engine
