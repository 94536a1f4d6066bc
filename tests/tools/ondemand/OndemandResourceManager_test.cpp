// The manager's start-up road and bundle step, against our storage server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "content/store/KeyValueLocatorUtil.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;
using testing::OnDemandRoadTest;
using testing::WriteFile;
using Code = E_DOWNLOAD_ERROR_CODE;

// The tests share one order: BuildAndServe makes the tree and serves it, then a test damages or
// removes files, then Start runs the manager against them. Results arrive through callbacks while
// FramesUntil runs frames, so a test waits for a condition before it checks anything.
class OndemandManagerThreads : public OnDemandRoadTest {
 protected:
  // Joins the entries logged so far into one text, so a search finds a message wherever it came in
  // the sequence. The text covers the whole test, not just the latest step.
  std::string LogText() const {
    std::string all;
    for (const auto& e : log->Entries()) all += e.text + "\n";
    return all;
  }
};

TEST_F(OndemandManagerThreads, BaseUrlGetsOneSlashAndThePlatformFolder) {
  struct Case {
    std::string url, custom, expected;
  };
  // The second row shows that a slash already at the end is not doubled; the third shows that a
  // custom URL replaces the one given to Initialize, whose host no longer appears.
  for (const auto& c : std::vector<Case>{{"http://h/x", "", "http://h/x/Android/"},
                                         {"http://h/x/", "", "http://h/x/Android/"},
                                         {"http://h/x", "http://c/y", "http://c/y/Android/"}}) {
    // The manager is one shared instance, so without the reset the custom URL of one row could
    // carry over into the next.
    OndemandResourceManager::ResetForTests();
    const auto m = OndemandResourceManager::GetInstance();
    m->SetSavePath(folder.File("data"));
    m->SetCustomUrl(c.custom);
    m->Initialize(c.url, true, nullptr);  // the web-server route stops after the URL
    EXPECT_EQ(m->GetURL(), c.expected) << c.url;
    m->Dispose();
  }
  EXPECT_THAT(LogText(), HasSubstr("[AssetBundleSystem] Hash form WebServer is not implimented !!"));
}

TEST_F(OndemandManagerThreads, MissingHashFileIsRebootRequired) {
  BuildAndServe();
  // Removed after the tree is built and before the start, so the server is running and answers the
  // request with "not found".
  std::filesystem::remove(folder.File("tree/server/Android/hash_1.0.0.txt"));
  Start();
  ASSERT_TRUE(FramesUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"downloading hash file failed HTTP_NOT_FOUND"});
  // The checks read the first code only after a report has come in; until then the list may be
  // empty.
  EXPECT_EQ(codes[0], VemloSystemException::Code::RebootRequired);
  EXPECT_FALSE(manager->IsReady());
}

TEST_F(OndemandManagerThreads, UnreadableBuildInformationIsUnrecoverable) {
  BuildAndServe();
  // The file still exists but is not JSON, so this is the parse failing and not the file being
  // absent.
  WriteFile(folder.File("tree/packaged/build_info.bytes"), "{not json");
  Start();
  ASSERT_TRUE(FramesUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(codes[0], VemloSystemException::Code::UnRecoverbleError);
  // The start-up gives up before it sends anything: the build information is read ahead of the
  // first request.
  EXPECT_EQ(server->Journal().size(), 0u);
}

TEST_F(OndemandManagerThreads, HashEndingInALineBreakFailsBeforeAnyCatalogRequest) {
  BuildAndServe();
  // The line break is not trimmed away: the text counts as a bad hash, and the start-up stops
  // before it asks for a catalog under that name.
  WriteFile(folder.File("tree/server/Android/hash_1.0.0.txt"), tree.catalogHash + "\n");
  Start();
  // Waits on the log text, which is what marks the end of this failure.
  ASSERT_TRUE(FramesUntil([&] { return LogText().find("catalog download failed") != std::string::npos; }));
  EXPECT_EQ(server->Journal().size(), 1u) << "only the hash file was asked for";
  EXPECT_FALSE(manager->IsReady());
  EXPECT_TRUE(manager->CatalogHash().empty()) << "the hash is forgotten";
}

TEST_F(OndemandManagerThreads, BadCatalogIsLoggedAndForgottenAndABoundedRetryRunsWhenAsked) {
  BuildAndServe();
  // The garbage is stored under the name the manager asks for, so the download itself succeeds and
  // the failure comes from decoding.
  WriteFile(folder.File("tree/server/Android/catalog_" + tree.catalogHash + ".enc"), "garbage");
  manager = OndemandResourceManager::GetInstance();
  // Set before Start so that it already applies to the first catalog download. One retry means two
  // requests in all, the count awaited below.
  manager->SetCatalogRetryCount(1);
  Start();
  // The second request is in the journal before its answer has been handled, so the count alone
  // would be too early. The emptied hash shows that the last attempt has failed too.
  ASSERT_TRUE(FramesUntil([&] { return Requests("/Android/catalog_" + tree.catalogHash + ".enc") == 2 && manager->CatalogHash().empty(); }));
  EXPECT_THAT(LogText(), HasSubstr("catalog decode failed"));
  EXPECT_FALSE(manager->IsReady());
  EXPECT_TRUE(reports.empty()) << "no system exception for the catalog";
}

// The bundle step, one case per row: what is cached decides between a hit, a download and a copy.
TEST_F(OndemandManagerThreads, BundleStepTable) {
  BuildAndServe();
  Start();
  ASSERT_TRUE(UntilReady());
  struct Case {
    std::string name;
    std::string entry;
    std::function<void()> prepare;
    int requests;  // of the entry's served file
    bool ok;
  };
  // Where the manager keeps an entry's cached file: "hero" gives data/ab/hero.bin.
  const auto cache = [&](const std::string& entry) { return folder.File("data/ab/" + entry + ".bin"); };
  // The hash remembered for an entry in the key-value store. A hit needs this hash and the file's
  // CRC to agree with the catalog.
  const auto stored = [&](const std::string& entry) {
    return KeyValueLocatorUtil::GetString(*store, std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + entry);
  };
  // The order of the rows matters, since they share one cache. The first row downloads hero, so
  // the second finds it whole and sends no request; each later hero row spoils one thing and its
  // download repairs it for the next. In the same way the first base row leaves the copy that the
  // second one hits.
  const std::vector<Case> cases = {
      {"remote, nothing cached: download", "hero", [] {}, 1, true},
      {"remote, cached and whole: hit", "hero", [] {}, 0, true},
      {"remote, file damaged: CRC differs, download", "hero", [&] { WriteFile(cache("hero"), "damaged"); }, 1, true},
      {"remote, stored hash differs: download", "hero",
       [&] { KeyValueLocatorUtil::Put(*store, std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + "hero", "old"); }, 1, true},
      {"remote, cache file gone: download", "hero", [&] { std::filesystem::remove(cache("hero")); }, 1, true},
      {"packaged, nothing cached: copy", "base", [] {}, 0, true},
      {"packaged, cached: hit", "base", [] {}, 0, true},
      {"unknown entry", "nobody", [] {}, 0, false},
      {"unsafe entry name", "../escape", [] {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Cleared in each round, so the count below covers this row's requests alone.
    server->ClearJournal();
    std::optional<std::string> completed;
    std::optional<Code> failed;
    // The callbacks write to locals of this round, so the wait below has to see one of them run
    // before the round ends.
    manager->EnqueueOnDemandResourceDonwload(c.entry, [&](const std::string& p) { completed = p; }, [&](Code code) { failed = code; });
    ASSERT_TRUE(FramesUntil([&] { return completed || failed; }));
    EXPECT_EQ(completed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*completed, cache(c.entry));
      // Holds after a hit, a download and a copy alike. For the row that stored "old" it shows
      // that the download also put the right hash back.
      EXPECT_EQ(stored(c.entry), manager->Catalog()->FindAssetBundleByAssetBundleName(c.entry)->m_Hash);
    } else {
      // The unknown and the unsafe name report the same code, so a caller cannot tell them apart
      // by it.
      EXPECT_EQ(failed, Code::UNKNOWN);
    }
    // Names without a served file have no path whose requests could be counted.
    if (!ServedName(c.entry).empty()) {
      EXPECT_EQ(Requests("/Android/" + ServedName(c.entry)), c.requests);
    }
  }
  // Joined to the cache folder unchecked, "../escape" would give data/ab/../escape.bin, which is
  // this path outside the cache.
  EXPECT_FALSE(std::filesystem::exists(folder.File("data/escape.bin")));
}

TEST_F(OndemandManagerThreads, MissingPackagedFileFailsTheStep) {
  BuildAndServe();
  // The catalog still lists base, so the manager gets as far as the copy and fails there.
  std::filesystem::remove(folder.File("tree/packaged/AssetBundle/" + ServedName("base")));
  Start();
  ASSERT_TRUE(UntilReady());
  std::optional<Code> failed;
  manager->EnqueueOnDemandResourceDonwload("base", [](const std::string&) {}, [&](Code code) { failed = code; });
  ASSERT_TRUE(FramesUntil([&] { return failed.has_value(); }));
  EXPECT_EQ(failed, Code::UNKNOWN);
  EXPECT_THAT(LogText(), HasSubstr("Local AssetBundle Not Found. " + ServedName("base")));
}

TEST_F(OndemandManagerThreads, DamagedPackagedFileFailsItsFirstCopy) {
  BuildAndServe();
  const auto packaged = folder.File("tree/packaged/AssetBundle/" + ServedName("base"));
  auto bytes = testing::ReadAll(packaged);
  // Flips one bit in the middle. The length and the first bytes stay as they were, so it takes the
  // CRC to notice the damage.
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFile(packaged, engine::ToText(bytes));
  Start();
  ASSERT_TRUE(UntilReady());
  std::optional<Code> failed;
  bool completed = false;
  manager->EnqueueOnDemandResourceDonwload("base", [&](const std::string&) { completed = true; }, [&](Code code) { failed = code; });
  // Waits for either callback, so that a wrong success ends the wait and is reported by the check
  // below rather than as a timeout.
  ASSERT_TRUE(FramesUntil([&] { return completed || failed.has_value(); }));
  EXPECT_FALSE(completed) << "the damaged copy was handed over";
  EXPECT_EQ(failed, Code::UNKNOWN);
  EXPECT_THAT(LogText(), HasSubstr("Local AssetBundle CRC Mismatch. " + ServedName("base")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("data/ab/base.bin"))) << "the damaged copy is not left as a cache";
  // With neither the file nor the hash kept, a later step starts again from nothing cached.
  EXPECT_FALSE(KeyValueLocatorUtil::HasKey(*store, std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + "base"));
}

TEST_F(OndemandManagerThreads, StepWithoutCatalogTimesOutAndClearCacheNeedsASaveFolder) {
  BuildAndServe();
  manager = OndemandResourceManager::GetInstance();
  // Initialize is called directly instead of through Start, so no save folder is set, and the
  // queued step ends by calling its failure callback.
  manager->Initialize(server->Url("/"), true, nullptr);
  std::optional<Code> failed;
  manager->EnqueueOnDemandResourceDonwload("hero", [](const std::string&) {}, [&](Code code) { failed = code; });
  ASSERT_TRUE(FramesUntil([&] { return failed.has_value(); }));
  EXPECT_THAT(LogText(), HasSubstr("The on-demand save folder is not set"));
  manager->ClearCache();
  EXPECT_THAT(LogText(), HasSubstr("ClearCache refuses"));
  // A path is set now, but it is the root of the file system. No running task afterwards shows
  // that ClearCache did not begin its work there.
  manager->SetSavePath("/");
  manager->ClearCache();
  EXPECT_EQ(manager->TaskGroup()->RunningNum(), 0);
  manager->SimulationMode = true;
  manager->ClearCache();
  EXPECT_THAT(LogText(), HasSubstr("ClearCache dose not work on SimulationMode"));
}

TEST_F(OndemandManagerThreads, ClearCacheEmptiesTheStoredHashesAndFetchesTheHashFileAgain) {
  BuildAndServe();
  Start();
  ASSERT_TRUE(UntilReady());
  std::optional<std::string> completed;
  manager->EnqueueOnDemandResourceDonwload("hero", [&](const std::string& p) { completed = p; }, [](Code) {});
  ASSERT_TRUE(FramesUntil([&] { return completed.has_value(); }));
  // The start-up has already asked for the hash file once, so the journal is cleared to make the
  // count below start from zero.
  server->ClearJournal();
  manager->ClearCache();
  ASSERT_TRUE(FramesUntil([&] { return Requests("/Android/hash_1.0.0.txt") == 1; }));
  // The request shows only that the refresh has begun. The stored values are checked once its
  // tasks have ended, when a catalog fetch would have left its hash behind.
  ASSERT_TRUE(FramesUntil([&] { return manager->TaskGroup()->RunningNum() == 0; }));
  EXPECT_EQ(KeyValueLocatorUtil::GetString(*store, "cached_ab_hash_hero"), "");
  EXPECT_EQ(KeyValueLocatorUtil::GetString(*store, "catalog_hash_str"), "") << "an unchanged hash fetches no catalog";
  EXPECT_FALSE(std::filesystem::exists(folder.File("data/ab/hero.bin")));
  // The catalog already loaded stays in use, so clearing the cache does not take the manager out
  // of service.
  EXPECT_TRUE(manager->IsReady());
}

// Hands out token "t1", "t2", ... a few frames after each request; each token counts as expired at
// once, so every download asks for a fresh one.
class CountingTokens final : public IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>> {
 public:
  std::shared_ptr<PriorityTask<std::shared_ptr<GoogleAuthResult>>> Create() override {
    // The counter goes up before the routine is made, so it equals the number of the latest token
    // requested: the first request yields "t1".
    return std::make_shared<PriorityTask<std::shared_ptr<GoogleAuthResult>>>(Issue(++issued));
  }
  int issued = 0;

 private:
  // Takes the number by value and uses no member, so the routine stays valid whatever happens to
  // its creator between frames.
  static engine::RoutineOf<std::shared_ptr<GoogleAuthResult>> Issue(int n) {
    // Each null yielded means "not yet" and hands control back for a frame. This makes a download
    // that does not wait for its token visible.
    for (int i = 0; i < 3; ++i) co_yield nullptr;
    auto record = std::make_shared<GoogleAuthResult>();
    record->OK = true;
    record->AccessToken = "t" + std::to_string(n);
    // The lifetime equals the margin kept before expiry, so once the margin is taken off, nothing
    // of it is left.
    record->ExpiresIn = static_cast<std::int32_t>(GoogleAuthResult::kExpiryMargin);
    record->AuthedTime = static_cast<std::int64_t>(std::time(nullptr));
    co_yield record;
  }
};

TEST_F(OndemandManagerThreads, ABundleDownloadWaitsForTheTokenRefreshItNeeds) {
  BuildAndServe();
  const auto tokens = std::make_shared<CountingTokens>();
  manager = OndemandResourceManager::GetInstance();
  manager->SetGoogleAuthenticationInfo(tokens);
  Start();
  ASSERT_TRUE(UntilReady());
  // The start-up downloads used tokens too, so the test compares with this count instead of a
  // fixed number. If it is 2 here, the bundle has to be sent with "Bearer t3".
  const int before = tokens->issued;
  std::optional<std::string> completed;
  manager->EnqueueOnDemandResourceDonwload("hero", [&](const std::string& p) { completed = p; }, [](Code) {});
  ASSERT_TRUE(FramesUntil([&] { return completed.has_value(); }));
  EXPECT_EQ(tokens->issued, before + 1) << "the step asked for a fresh token";
  const auto journal = server->Journal("/Android/" + ServedName("hero"));
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].authorization, std::vector<std::string>{"Bearer t" + std::to_string(tokens->issued)})
      << "sent with the fresh token, not the expired one";
}

TEST_F(OndemandManagerThreads, EntryNamesWithFolderPartsAreCachedInTheirFolders) {
  // One packaged and one remote entry, so that both the copy and the download have to create the
  // "chars" folder in the cache or find it there.
  BuildAndServe(testing::MakeSource(folder, R"({"key": "k", "bundles": [
      {"name": "chars/base", "remote": false, "assets": [{"name": "b", "file": "b.json"}]},
      {"name": "chars/top", "remote": true, "assets": [{"name": "t", "file": "t.json"}]}]})",
                                     {{"b.json", testing::Record("B")}, {"t.json", testing::Record("T")}}));
  Start();
  ASSERT_TRUE(UntilReady());
  for (const std::string entry : {"chars/base", "chars/top"}) {
    SCOPED_TRACE(entry);
    std::optional<std::string> completed;
    manager->EnqueueOnDemandResourceDonwload(entry, [&](const std::string& p) { completed = p; }, [](Code) {});
    ASSERT_TRUE(FramesUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(*completed, folder.File("data/ab/" + entry + ".bin"));
    EXPECT_TRUE(std::filesystem::is_regular_file(*completed));
  }
  // Temporary copies carry ".copy-" in their names and would lie beside the finished file, so the
  // entry's own folder is searched and not the cache root.
  std::size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder.File("data/ab/chars")))
    leftovers += e.path().filename().string().find(".copy-") != std::string::npos;
  EXPECT_EQ(leftovers, 0u) << "the copy is renamed into place";
}

}  // namespace
}  // namespace vemlo
