// Saving a data asset with each file call failing in turn: every failure reaches the caller, the
// file is the old one whole (or, when only the folder's flush failed, the new one whole), and
// nothing is left beside it. A save that gets through is flushed to disk before its rename and its
// folder after.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class Label : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::string m_Text;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataAssetSaveFaults : public ::testing::Test {
 protected:
  DataAssetSaveFaults() {
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Label, DataAsset>("Label", TypeDeclaration<Label>().Field("m_Text", &Label::m_Text));
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Label>("Label");
  }
  ~DataAssetSaveFaults() override { TypeRegistry::ResetForTests(); }

  std::shared_ptr<Label> Make(const std::string& text) {
    auto label = std::make_shared<Label>();
    label->m_Text = text;
    return label;
  }
  [[nodiscard]] std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TemporaryFolder folder;
  World world;
  DataAssets assets{world};
};

TEST_F(DataAssetSaveFaults, ASaveIsFlushedBeforeAndAfterItsRename) {
  testing::RecordingFileSystem files;
  assets.SaveToFile("label", Make("new"), files);
  std::vector<std::string> calls;
  for (const auto& call : files.Calls()) calls.push_back(call.substr(0, call.find(" /")));
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "write", "flush to disk", "replace", "flush folder"}));
}

TEST_F(DataAssetSaveFaults, EveryFailingCallReachesTheCallerAndLeavesAWholeFile) {
  const auto file = folder.Path() / "label.json";
  assets.SaveToFile("label", Make("old"));
  const auto old = ReadText(file);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 20) << "the save never got through";
    testing::FailingFileSystem files(n);
    std::string error;
    try {
      assets.SaveToFile("label", Make("new"), files);
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(files.OpenStreams(), 0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"label.json"}) << "nothing left beside";
    if (!files.Failed()) {
      EXPECT_EQ(error, "");
      break;
    }
    EXPECT_THAT(error, ::testing::HasSubstr("Data asset 'label' could not be saved as " + file.string() + ": "));
    const bool inPlace = files.FailedCall().starts_with("flush folder");
    DataAssets fresh(world);
    fresh.SetContentRoot(folder.Path());
    fresh.RegisterType<Label>("Label");
    EXPECT_EQ(fresh.Load<Label>("label")->m_Text, inPlace ? "new" : "old");
    if (inPlace) {
      assets.SaveToFile("label", Make("old"));  // back to the old file for the next round
    } else {
      EXPECT_EQ(ReadText(file), old);
    }
  }
}

}  // namespace
}  // namespace engine
