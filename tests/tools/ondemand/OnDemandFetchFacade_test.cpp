// The fetch client's façade run against our storage server and a tree from the builder, and its
// PNG files read back through the engine's PNG service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "content/assets/AssetBundleSystem.h"
#include "engine/image/Png.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;

// Drives the fetch client through the fixture's Run and judges it by its exit code, the text in
// `out` and `err`, and the picture it leaves on disk. One test takes a batch in which every name
// loads, the next a batch with one bad name that must fail the run without stopping the rest. The
// last needs no fixture: it hands argument lists straight to FetchOptions::Parse, where --collect
// and --out count only together with --facade.
class OnDemandFetchFacadeThreads : public testing::FetchClientTest {};

TEST_F(OnDemandFetchFacadeThreads, ABatchPrintsItsEventsTheWeakReferencesAndWritesTexturesAsPng) {
  ASSERT_EQ(Run({"--facade", "--collect", "--out", folder.File("png"), "hero", "palette", "shop"}), 0) << err.str();
  const auto text = out.str();
  for (const char* line : {"handle hero: ready", "handle palette: ready", "handle shop: ready", "batch update: 3 of 3 ended",
                           "batch finished: every asset ready", "\"m_Title\": \"Hero\"",
                           "weak aa000000000000000000000000000003 -> texture palette 2x2",
                           "weak aa000000000000000000000000000006 -> file ",
                           "collected 4 weak references in hero (and 6 reference fields holding none)",
                           "collected 1 weak references in shop", "unloaded every resource"})
    EXPECT_THAT(text, HasSubstr(line));
  // The loop above has to find both texts first: a missing one gives npos, the largest position,
  // so an absent "batch finished" would pass this comparison.
  EXPECT_LT(text.find("batch update: 3 of 3 ended"), text.find("batch finished")) << "the last update comes before the end";
  for (const char* transient : {"m_bCalledDeserialize", "m_Obj", "m_path", "m_SelectedGuid", "\"m_Asset\"", "m_Holder"})
    EXPECT_EQ(text.find(transient), std::string::npos) << transient << ": transient fields are never saved";
  const auto palette = engine::ReadPngFile(folder.File("png/palette.png"));
  EXPECT_EQ(palette.width, 2u);
  EXPECT_EQ(palette.height, 2u);
  // Four bytes a pixel, 2 x 2 x 4 = 16: red, green, blue, white, each with alpha 255.
  EXPECT_EQ(palette.pixels, (engine::Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST_F(OnDemandFetchFacadeThreads, AMissingNameEndsTheBatchInErrorAndFailsTheRun) {
  // The good name comes along to show that one failure neither stops the other handle nor skips
  // the final unload.
  EXPECT_EQ(Run({"--facade", "stats", "no-such-asset"}), 1);
  EXPECT_THAT(out.str(), HasSubstr("handle no-such-asset: error"));
  EXPECT_THAT(out.str(), HasSubstr("handle stats: ready"));
  EXPECT_THAT(out.str(), HasSubstr("batch finished: with an error"));
  EXPECT_THAT(err.str(), HasSubstr(R"("no-such-asset" did not load)"));
  EXPECT_THAT(out.str(), HasSubstr("unloaded every resource"));
}

TEST(OnDemandFetchOptionsTest, TheFacadeFlagsAreRead) {
  const auto options = tools::FetchOptions::Parse({"--url", "u", "--packaged", "p", "--data", "d", "--facade", "--collect", "--out", "o", "hero"});
  EXPECT_TRUE(options.facade);
  EXPECT_TRUE(options.collect);
  EXPECT_EQ(options.out, "o");
  EXPECT_THROW((void)tools::FetchOptions::Parse({"--url", "u", "--packaged", "p", "--data", "d", "hero", "--out"}), cli::UsageError);
  // Without the facade nothing would collect or write them: refused, not ignored.
  for (const char* alone : {"--collect", "--out"}) {
    std::vector<std::string> arguments = {"--url", "u", "--packaged", "p", "--data", "d", alone};
    // --out takes the argument after it; without "o" it would swallow "hero" as its folder.
    if (std::string(alone) == "--out") arguments.push_back("o");
    arguments.push_back("hero");
    // Caught by hand because EXPECT_THROW would check the type only, and the message must name the
    // flag that was refused.
    try {
      (void)tools::FetchOptions::Parse(arguments);
      ADD_FAILURE() << alone << " accepted without --facade";
    } catch (const cli::UsageError& error) {
      EXPECT_EQ(error.what(), std::string(alone) + " needs --facade");
    }
  }
}

}  // namespace
}  // namespace vemlo
