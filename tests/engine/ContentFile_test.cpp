// Every reader of content files reads regular files only: a FIFO, a device or a folder where a
// content file should be is refused at once, never read or waited on.
#include "engine/ContentFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/FifoTestSupport.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/SoundClip.h"
#include "engine/audio/WavFile.h"
#include "engine/image/Png.h"
#include "engine/io/FileSystem.h"
#include "engine/io/IoErrors.h"
#include "engine/prefs/FilePreferenceStore.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::MakeFifo;
using testing::WithinSeconds;

// A minimal asset with one sound clip field, so that loading it makes the asset reader open a
// second content file.
class Voice : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override { m_Clip = ReadSoundClip(reader.Member("m_Clip")); }
  std::shared_ptr<const SoundClip> m_Clip;
};

// Opens one path of each kind directly through ContentFile. A missing path has its own error type,
// while a path that exists but is not a regular file gives an IoError that says so.
TEST(ContentFile, OnlyRegularFilesAreOpenedAndNothingWaits) {
  testing::TemporaryFolder folder;
  const auto fifo = folder.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder.Path() / "folder");
  const auto file = folder.Path() / "file";
  // The temporary stream closes at the end of this statement, so all five bytes are in the file
  // before ContentFile opens it.
  std::ofstream(file, std::ios::binary) << "12345";

  ContentFile regular(file);
  EXPECT_EQ(regular.Size(), 5u);
  EXPECT_EQ(regular.ReadText(), "12345");
  EXPECT_THROW(ContentFile(folder.Path() / "none"), FileNotFoundError);
  // Each of these would hurt a plain reader differently: opening a FIFO blocks until a writer
  // comes, a folder has no bytes to read, and /dev/zero never ends.
  for (const fs::path& other : {fifo, folder.Path() / "folder", fs::path("/dev/zero")}) {
    SCOPED_TRACE(other.string());
    WithinSeconds(fifo, [&] {
      EXPECT_THAT([&] { ContentFile opened(other); }, ::testing::ThrowsMessage<IoError>(HasSubstr("is not a regular file")));
    });
  }
}

// A FIFO in the place of each kind of content file, with the error each reader gives for it.
TEST(ContentFile, EveryContentReaderRefusesAFifoWithoutWaiting) {
  testing::TemporaryFolder folder;
  const auto content = folder.Path() / "content";
  World world;
  auto& assets = world.Service<DataAssets>();
  fs::create_directories(content);
  assets.SetContentRoot(content);
  assets.RegisterType<Voice>("Voice");
  // This asset is itself a regular file, so loading it gets as far as the clip it names, and the
  // FIFO is met there.
  std::ofstream(content / "voice.json") << R"({"$type": "Voice", "m_Clip": "sounds/beep"})";

  const struct {
    const char* name;
    fs::path fifo;
    // The lambdas hold references to the folder and the assets and run only in the loop below,
    // after every FIFO in the table has been made.
    std::function<void()> read;
  } cases[] = {
      {"a WAV file", MakeFifo(folder.Path() / "a.wav"),
       [&] { EXPECT_THROW((void)ReadWavFile(folder.Path() / "a.wav"), IoError); }},
      {"a PNG file", MakeFifo(folder.Path() / "a.png"),
       [&] { EXPECT_THROW((void)ReadPngFile((folder.Path() / "a.png").string()), IoError); }},
      {"a data asset", MakeFifo(content / "piped.json"),
       [&] { EXPECT_THROW((void)assets.Load<Voice>("piped"), KeyNotFoundError); }},
      {"a data asset's sound clip", MakeFifo(content / "sounds" / "beep.wav"),
       [&] {
         // The clip's failure surfaces as a FormatError of the asset, naming the field and the
         // clip. In the case above, where the asset file itself is the FIFO, the asset counts as
         // not found.
         EXPECT_THAT([&] { (void)assets.Load<Voice>("voice"); },
                     ::testing::ThrowsMessage<FormatError>(HasSubstr("at m_Clip: names the sound clip 'sounds/beep', which cannot be read")));
       }},
      {"a content stream of the file system", MakeFifo(folder.Path() / "stream.bin"),
       [&] { EXPECT_THROW((void)FileSystem::Local().OpenContent((folder.Path() / "stream.bin").string()), IoError); }},
      {"the preference file", MakeFifo(folder.Path() / "prefs" / FilePreferenceStore::kFileName),
       [&] {
         // Capture starts before the store is built, so a warning from the constructor is counted
         // as well as one from the lookup.
         const auto log = Log::Capture();
         const FilePreferenceStore store(folder.Path() / "prefs");
         EXPECT_FALSE(store.Contains("USER_STAGE_NUM"));
         // The store does not throw: it reads as empty and warns once. The count is tested first,
         // so the text at index 0 is looked at only when there is one.
         EXPECT_TRUE(log->Count(LogLevel::Warning) == 1 &&
                     log->Texts(LogLevel::Warning)[0].find("is damaged (it is not a regular file; it reads as empty)") != std::string::npos);
         Log::Reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WithinSeconds(c.fifo, c.read);
  }
}

}  // namespace
}  // namespace engine
