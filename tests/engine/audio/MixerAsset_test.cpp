/*
 * Checks how mixer assets are read from JSON and how another asset refers to a sound clip and a
 * mixer group. Tests write JSON and WAV files into a temporary content root and load them through
 * the world's asset service. Good files are compared field by field, and broken ones must fail
 * with a message that names the asset or the member at fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/ByteTestSupport.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoundClip.h"
#include "engine/audio/WavFile.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An asset that names a clip and a group, as a sound bank does.
class Cue : public DataAsset {
 public:
  // Both keys are optional, and an absent one leaves its pointer null; the test cues for failures
  // give just the one they need.
  void ReadFields(const AssetReader& reader) override {
    if (reader.Has("m_Clip")) m_Clip = ReadSoundClip(reader.Member("m_Clip"));
    if (reader.Has("m_Group")) m_Group = ReadMixerGroup(reader.Member("m_Group"));
  }
  std::shared_ptr<const SoundClip> m_Clip;
  std::shared_ptr<MixerGroup> m_Group;
};

class MixerAssetTest : public ::testing::Test {
 protected:
  MixerAssetTest() { assets.SetContentRoot(folder.Path()); }
  // Makes the parent folders first, as an output stream does not create them and the paths here
  // are nested, such as "audio/main.json".
  void Write(const std::string& relative, const std::string& text) {
    const auto file = folder.Path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Returns the message of a FormatError, or "no error" if the load succeeds, so a substring check
  // then fails with readable text. Any other exception passes through to the test.
  std::string FailureOf(const std::string& path) {
    try {
      (void)assets.Load<Cue>(path);
    } catch (const FormatError& error) {
      return error.what();
    }
    return "no error";
  }

  // The folder is declared first so that it outlives the world, and the world comes before the
  // reference taken from it.
  testing::TemporaryFolder folder;
  World world;
  DataAssets& assets = world.Service<DataAssets>();
};

TEST_F(MixerAssetTest, ReadsTheGroupTreeAndTheExposedParameters) {
  Write("audio/main.json", R"({
    "master": {"volume_db": -1.5, "groups": [
      {"name": "BGM", "volume_db": -3, "groups": [{"name": "Stingers"}]},
      {"name": "SE", "volume_db": 30}]},
    "exposed": [{"name": "BGMVolume", "group": "BGM"}, {"name": "MasterVolume", "group": "Master"}]
  })");
  const auto mix = assets.Load<MixerAsset>("audio/main");
  std::vector<std::string> names;
  for (const MixerGroup* group : mix->Groups()) names.push_back(group->Name());
  // Groups come depth first, each parent ahead of its children: Stingers, nested in BGM, precedes
  // BGM's sibling SE.
  EXPECT_THAT(names, ElementsAre("Master", "BGM", "Stingers", "SE"));
  EXPECT_EQ(mix->Master().VolumeDb(), -1.5f);
  EXPECT_EQ(mix->Group("Stingers")->Parent(), mix->Group("BGM").get());
  EXPECT_EQ(mix->Group("SE")->VolumeDb(), 20.0f);  // clamped
  // A parameter reads the volume of the group it exposes, here the -3 dB of BGM.
  EXPECT_EQ(mix->ReadParameter("BGMVolume"), -3.0f);
  EXPECT_EQ(mix->ReadParameter("MasterVolume"), -1.5f);
  EXPECT_EQ(mix->Group("Nowhere"), nullptr);
}

TEST_F(MixerAssetTest, ABrokenTreeIsAFormatErrorNamingTheAsset) {
  // Master already names the root, so a child may not take it. Exposing V twice is refused even
  // though both entries name the same group. A name of the wrong kind is reported by its path in
  // the document.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"master": {"groups": [{"name": "A"}, {"name": "A"}]}})", "two groups named 'A'"},
      {R"({"master": {"groups": [{"name": "Master"}]}})", "two groups named 'Master'"},
      {R"({"master": {"groups": [{"volume_db": 1}]}})", "without a name"},
      {R"({"exposed": [{"name": "V", "group": "Nowhere"}]})", "'Nowhere', which it does not have"},
      {R"({"master": {"groups": [{"name": "A"}]}, "exposed": [{"name": "V", "group": "A"}, {"name": "V", "group": "A"}]})",
       "two parameters named 'V'"},
      {R"({"master": {"groups": [{"name": 3}]}})", "master.groups[0].name"},
  };
  int index = 0;
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    const std::string path = "bad/mixer" + std::to_string(index++);
    Write(path + ".json", text);
    try {
      (void)assets.Load<MixerAsset>(path);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& error) {
      // The quotes belong to the expected text, so the message must give the full logical path,
      // "bad/" included.
      EXPECT_THAT(error.what(), HasSubstr("'" + path + "'"));
      EXPECT_THAT(error.what(), HasSubstr(says));
    }
  }
}

TEST_F(MixerAssetTest, AnAssetNamesItsClipByLogicalPathAndItsGroupByMixerAndName) {
  std::filesystem::create_directories(folder.Path() / "sounds");
  // 16-bit samples are scaled by 32768, so 16384 reads back as exactly 0.5 and -16384 as -0.5.
  const std::int16_t samples[] = {16384, -16384};
  WriteWavFile(folder.Path() / "sounds" / "beep.wav", 16000, 1, samples);
  Write("audio/main.json", R"({"master": {"groups": [{"name": "SE", "volume_db": -6}]}})");
  Write("cues/beep.json", R"({"m_Clip": "sounds/beep", "m_Group": {"mixer": "audio/main", "group": "SE"}})");
  // The clip may also be named with its extension, and a reference without a group means the
  // mixer's master.
  Write("cues/same.json", R"({"m_Clip": "sounds/beep.wav", "m_Group": {"mixer": "audio/main"}})");
  const auto beep = assets.Load<Cue>("cues/beep");
  ASSERT_TRUE(beep->m_Clip);
  EXPECT_EQ(beep->m_Clip->SampleRate(), 16000);
  EXPECT_THAT(beep->m_Clip->Samples(), ElementsAre(0.5f, -0.5f));
  EXPECT_EQ(beep->m_Group->Name(), "SE");
  const auto same = assets.Load<Cue>("cues/same");
  EXPECT_EQ(same->m_Clip->Frames(), 2);
  EXPECT_EQ(same->m_Group.get(), &assets.Load<MixerAsset>("audio/main")->Master());  // one shared mixer

  Write("cues/missing.json", R"({"m_Clip": "sounds/none"})");
  EXPECT_THAT(FailureOf("cues/missing"), HasSubstr("at m_Clip: names the sound clip 'sounds/none', and there is no file"));
  Write("cues/nogroup.json", R"({"m_Group": {"mixer": "audio/main", "group": "BGM"}})");
  EXPECT_THAT(FailureOf("cues/nogroup"), HasSubstr("names the group 'BGM', which the mixer 'audio/main' does not have"));
  // A path that climbs out of the content root is an ArgumentError, not a FormatError, so
  // FailureOf would not catch it.
  Write("cues/escape.json", R"({"m_Clip": "../outside"})");
  EXPECT_THROW((void)assets.Load<Cue>("cues/escape"), ArgumentError);
  Write("cues/broken.json", R"({"m_Clip": "sounds/broken"})");
  // Only the four-byte tag, with no size or chunks after it. The file exists, so the error is
  // about damage rather than a missing clip.
  Write("sounds/broken.wav", "RIFF");
  EXPECT_THAT(FailureOf("cues/broken"), HasSubstr("The sound file 'broken' is damaged"));
}

}  // namespace
}  // namespace engine
