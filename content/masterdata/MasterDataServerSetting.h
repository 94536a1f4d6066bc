#pragma once
// Where the master-data server is: an editor-authored data asset the host supplies, read from JSON
// by member name ({"ServerUrl": "https://...", "RepositoryPath": "repo", "DefaultBranch": "main"}).
// The two flags are kept for the files that carry them and read by nothing: tokens are used when a
// refresh logic is set, and server certificates are always checked.

#include <string>

#include "engine/assets/DataAsset.h"

namespace vemlo {

class MasterDataServerSetting : public engine::DataAsset {
 public:
  std::string ServerUrl;
  std::string RepositoryPath;
  std::string DefaultBranch;
  bool UseGoogleAuth = true;
  bool IgnoreCertification = true;

  void ReadFields(const engine::AssetReader& reader) override {
    DataAsset::ReadFields(reader);
    reader.Read("ServerUrl", ServerUrl);
    reader.Read("RepositoryPath", RepositoryPath);
    reader.Read("DefaultBranch", DefaultBranch);
    reader.Read("UseGoogleAuth", UseGoogleAuth);
    reader.Read("IgnoreCertification", IgnoreCertification);
  }
};

}  // namespace vemlo
