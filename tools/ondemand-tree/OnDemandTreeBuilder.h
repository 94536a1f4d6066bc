#pragma once
// Builds an on-demand storage tree from a folder of assets and its layout file ("layout.json"):
//
//   OUT/server/Android/   hash_<app version>[_<bundle version>].txt (the catalog hash, no line
//                         break), catalog_<hash>.enc, and <name>_<hash>.enc of every remote entry
//   OUT/packaged/         OnDemandResourceKey_key.bytes, build_info.bytes, and AssetBundle/
//                         <name>_<hash>.enc of every packaged entry
//   OUT/catalog.json, OUT/manifest.json   the decoded catalog and the build manifest
//
// Layout file (JSON):
//   {"key": "<key file text>", "applicationVersion": "1.0.0", "bundleVersion": "",
//    "bundles": [{"name": "top", "remote": true, "labels": ["l"], "weak": ["<guid>"],
//                 "assets": [{"name": "hero", "file": "hero.json", "guid": "<32 hex>",
//                             "kind": "data" | "texture" | "raw" | "entity"}]}],
//    "raw": [{"name": "story", "kind": "Encrypted" | "Plain", "remote": true, "asset": "story.txt",
//             "file": "story.txt", "guid": "<32 hex>", "labels": []}]}
// A data asset's file is JSON with "$type"; it refers to another asset with {"$ref": "<guid>"},
// and a reference into another bundle makes that bundle a dependency. A texture's file is JSON
// {"width": W, "height": H, "rgba": [bytes]}; an entity template's is the JSON AssetBundles reads.
// A guid left out is made from the asset's name. Each bundle entry's weak-reference identifiers are
// its "weak" list followed by the identifiers of the weak references its data assets and entity
// templates hold, found through the classes registered with the run-time type facility (the
// example's classes are registered for the build).
// Bundles and encrypted raw files are enciphered with the key file's password and their hash as
// salt; plain files are stored as they are. Each entry's CRC is over the bytes as served.
//
// Bad input raises TreeBuildError with a message that names what is wrong; the tree is built in a
// folder beside OUT and only then put in OUT's place, so a failed build leaves no half tree.

#include <stdexcept>
#include <string>

#include "content/ondemand/OnDemandResourceCatalogData.h"

namespace vemlo::tools {

class TreeBuildError : public std::runtime_error {
 public:
  explicit TreeBuildError(const std::string& what) : std::runtime_error(what) {}
};

struct TreeBuildResult {
  std::string catalogHash;
  std::string hashFileName;
  OnDemandResourceCatalogData catalog;
};

class OnDemandTreeBuilder {
 public:
  static constexpr const char* kLayoutFile = "layout.json";

  // Builds the tree of `source` into `out` (replacing what is there).
  static TreeBuildResult Build(const std::string& source, const std::string& out);
};

}  // namespace vemlo::tools
