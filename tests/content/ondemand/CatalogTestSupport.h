/*
 * Builders for the catalog records that the tests of the on-demand catalog share. Entry and Asset
 * fill one record each and derive the remaining fields from the name, and SampleCatalog joins such
 * records with labels and manifest copies into one consistent catalog. Its parts refer to each
 * other by name, so a change to one name has to be made in every list that uses it.
 */
#pragma once
// A small catalog for tests: two bundles (top depends on base), an encrypted and a plain raw file,
// and a password made from fixed key-file bytes.

#include <memory>
#include <string>

#include "content/crypto/VolatilePassword.h"
#include "content/ondemand/OnDemandResourceCatalogData.h"

namespace vemlo::testing {

// The same key text gives an equal password on each call, so a test can write with one object and
// read with another; a different text stands for the wrong key.
inline VolatilePassword::Ptr TestPassword(const std::string& key = "test key file bytes") {
  return std::make_shared<const VolatilePassword>(engine::ToBytes(key));
}

inline OnDemandResourceEntry Entry(std::string name, OnDemandResource::EntryType type, std::vector<std::string> assets,
                                   bool remote = true) {
  OnDemandResourceEntry e;
  e.m_Name = std::move(name);
  e.m_AssetNames = std::move(assets);
  e.m_Type = type;
  e.m_IsRemote = remote;
  e.m_Hash = "hash-" + e.m_Name;
  // For the name "top" the hash is "hash-top" and this becomes "top_hash-top". m_Name has to be
  // set first, since both values are built from it.
  e.m_AssetBundleNameWithHash = e.m_Name + "_" + e.m_Hash;
  return e;
}

inline AssetEntry Asset(std::string name, std::string bundle, std::string guid) {
  AssetEntry a;
  a.m_AssetName = std::move(name);
  a.m_AssetPath = "Assets/" + a.m_AssetName;
  a.m_AssetBundleName = std::move(bundle);
  a.m_GUID = std::move(guid);
  return a;
}

inline OnDemandResourceCatalogData SampleCatalog() {
  using Type = OnDemandResource::EntryType;
  OnDemandResourceCatalogData data;
  data.m_AssetList = {Asset("hero", "top", "g-hero"), Asset("ground", "base", "g-ground"), Asset("story.txt", "story", "g-story"),
                      Asset("notes.txt", "notes", "g-notes")};
  data.m_AssetBundleList = {Entry("top", Type::AssetBundle, {"hero"}), Entry("base", Type::AssetBundle, {"ground"}, false),
                            Entry("story", Type::Encrypted, {"story.txt"}), Entry("notes", Type::Plain, {"notes.txt"})};
  // Index 0 is "top"; the label is recorded on the entry and again in the label list below, and
  // the two have to agree.
  data.m_AssetBundleList[0].m_Labels = {"chars"};
  data.m_LabeledAsset = {LabeledAsset{"chars", {"top"}}};
  // Only the two bundles are in the manifest; the raw files "story" and "notes" have no manifest
  // name and no copy.
  data.m_ManifestAssetBundleList = {"base_00000000000000000000000000000001", "top_00000000000000000000000000000002"};
  data.m_ManifestVariantList = data.m_ManifestAssetBundleList;
  SingleManifestCopy base;
  base.m_AssetBundleName = "base";
  base.m_HashStr = "00000000000000000000000000000001";
  SingleManifestCopy top;
  top.m_AssetBundleName = "top";
  top.m_HashStr = "00000000000000000000000000000002";
  // m_Hash is left unset on both copies: the tests that read it expect it to be made from
  // m_HashStr.
  top.m_Dependencies = {"base"};
  top.m_DirectDependencies = {"base"};
  data.m_ManifestCopyList = {base, top};
  return data;
}

}  // namespace vemlo::testing
