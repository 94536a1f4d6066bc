// A name from outside (a file, a server, a store, the command line) that holds a line break, a
// terminal escape and ten kilobytes more, as each kind of log line or error message shows it:
// escaped and cut short, its length given, never whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "content/buildinfo/BuildInfo.h"
#include "content/ondemand/OnDemandBinaryAssetHolder.h"
#include "content/store/DictionaryLocator.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/animation/AnimationController.h"
#include "engine/audio/ClipPlayer.h"
#include "engine/io/Bytes.h"
#include "engine/io/HostFolders.h"
#include "tools/masterdata-tree/MasterDataTree.h"
#include "tools/storage-server/StorageServerCommandLine.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The readable head is 23 bytes, line break and escape character included, and the run of x adds
// 10240, so the name is 10263 bytes long.
const std::string kHostile = "name\n[error] forged\x1b[2J" + std::string(10 * 1024, 'x');
// A raw string: the backslashes are literal characters, so this is the escaped form and holds no
// real line break or escape character. It opens with the quote mark but has no closing one,
// because the quoted text runs on into the x's.
constexpr const char* kShown = R"("name\n[error] forged\u001b[2J)";

// The one line a call logs at `level`.
std::string Logged(engine::LogLevel level, const std::function<void()>& call) {
  // Capture starts before the call and is reset only after the texts are copied out, so the result
  // outlives the capture.
  const auto log = engine::Log::Capture();
  call();
  const auto texts = log->Texts(level);
  engine::Log::Reset();
  // Any count other than one comes back as a text such as "(0 lines)", which holds no quoted name,
  // so the caller's checks fail and print the count.
  return texts.size() == 1 ? texts[0] : "(" + std::to_string(texts.size()) + " lines)";
}

// The message of the error a call raises.
std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST(OutsideTextInMessages, AHostileNameIsQuotedShortAndEscapedInEveryKindOfLine) {
  engine::World world;
  DictionaryLocator store;
  // Nothing retains the holder first, so the single Release below is already one too many.
  const auto binary = std::make_shared<OnDemandBinaryAssetHolder>(kHostile, false, nullptr, std::weak_ptr<OndemandResourceManager>());
  const std::string total = std::to_string(kHostile.size()) + " bytes)";
  // The lambdas capture by reference and run only in the loop at the end, so the world, store,
  // holder and total must be declared before the table and outlive it.
  const struct {
    const char* name;
    std::function<std::string()> text;
    std::string shown;   // how the quote begins; empty where a parser escapes the text its own way
    std::string length;  // the whole length the cut names
  } cases[] = {
      {"an animation state asked by name",
       [&] {
         // The entity and its component are made outside Logged, so only what Play logs is
         // counted.
         const auto controller = world.CreateEntity(kHostile)->Add<engine::AnimationController>();
         return Logged(engine::LogLevel::Warning, [&] { controller->Play(kHostile); });
       },
       kShown, total},
      {"a clip player on an entity named from content",
       [&] {
         engine::ClipPlayer::Settings settings;
         // With playing on creation off, the warning has to come from the explicit Play inside the
         // capture.
         settings.play_on_create = false;
         const auto player = world.CreateEntity(kHostile)->Add<engine::ClipPlayer>(settings);
         return Logged(engine::LogLevel::Warning, [&] { player->Play(); });
       },
       kShown, total},
      {"an on-demand resource released too often",
       [&] { return Logged(engine::LogLevel::Error, [&] { binary->Release(); }); }, kShown, total},
      {"a store key whose value is too short for a number",
       [&] {
         const std::uint8_t one = 1;
         (void)KeyValueLocatorUtil::Put(store, kHostile, engine::ByteSpan(&one, 1));
         return Raised([&] { (void)KeyValueLocatorUtil::GetInt(store, kHostile); });
       },
       kShown, total},
      {"a relative name from a server",
       [&] { return Raised([&] { (void)engine::SafeJoin("/srv", std::string(10 * 1024, 'y') + "/.."); }); },
       "\"yyyy", std::to_string(10 * 1024 + 3) + " bytes)"},
      {"a build information text the parser quotes",
       [&] {
         // JSON allows no raw line break inside a string, so the one after the v's makes the
         // parser fail with the long value in hand.
         const std::string text = "{\"bundleVersion\": \"" + std::string(10 * 1024, 'v') + "\n\"}";
         return Raised([&] { (void)BuildInfo::FromBytes(std::optional<engine::Bytes>(engine::ToBytes(text))); });
       },
       "", "bytes)"},
      {"a master-data repository from the command line",
       [&] {
         tools::MasterDataTreeOptions options;
         options.source = options.out = options.key_file = "unused";
         options.repo = kHostile;
         options.branch = "main";
         return Raised([&] { (void)tools::MasterDataTree::Build(options); });
       },
       kShown, total},
      {"the storage server's journal line",
       [&] {
         tools::StorageServer::JournalEntry entry;
         entry.method = "GET";
         // The slash stands between the quote mark and the name here, so it is the range, quoted
         // from its first byte, that matches kShown and the 10263 bytes.
         entry.path = "/" + kHostile;
         entry.range = kHostile;
         entry.status = 416;
         return tools::JournalLine(entry);
       },
       kShown, total},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text();
    // Far below the 10263 bytes of the name, so a text that quotes it whole cannot pass; the
    // journal line has to cut both path and range.
    EXPECT_LT(text.size(), 400u) << text;
    EXPECT_THAT(text, Not(HasSubstr("\n")));
    EXPECT_THAT(text, Not(HasSubstr("\x1b")));
    EXPECT_THAT(text, HasSubstr(c.shown));
    EXPECT_THAT(text, HasSubstr(c.length)) << "the whole length follows the cut";
  }
}

}  // namespace
}  // namespace vemlo
