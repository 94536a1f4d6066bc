// Resource holders: counts, the deferred unload and its races, dependencies, failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "content/crypto/EncryptStream.h"
#include "engine/ByteTestSupport.h"
#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/io/MemoryStream.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::MakeSource;
using testing::OnDemandRoadTest;
using testing::Record;
using testing::WriteFile;

// Follows bundle holders from load through retain and release to unload, stepping the main
// thread's frames by hand. Disposing an asset holder only posts its release; a Pass drains it and
// lowers the bundle's count, and a count back at zero queues an unload that later frames run
// unless a new request comes first. So the tests step frames (Pass, FramesUntil, UntilUnloaded)
// between an act and its check. Some skip the asset load and work on a bundle holder directly,
// handing it a prepared file or a failure code as the outcome of its download.
class OnDemandHolderThreads : public OnDemandRoadTest {
 protected:
  void Ready(const std::string& source = testing::ExampleSource()) {
    BuildAndServe(source);
    Start();
    ASSERT_TRUE(UntilReady());
  }
  // Gives null when the load fails, with the reason in `error` if the caller asked for it. The
  // callbacks write to locals of this call, so the task must have ended before it returns.
  std::shared_ptr<OnDemandAssetHolder> Load(const std::string& name, std::string* error = nullptr) {
    std::shared_ptr<OnDemandAssetHolder> holder;
    auto task = manager->LoadAsset(name)
                    ->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holder = std::move(h); })
                    ->failed([&](Exception e) {
                      if (error) *error = engine::DescribeError(e);
                    });
    EXPECT_TRUE(UntilDone(task));
    return holder;
  }
  // Takes a bundle's name, not an asset's. -1 means no holder is registered, as opposed to 0, a
  // registered holder without users whose unload may still be pending.
  int Count(const std::string& name) const {
    const auto h = manager->FindHolder(name);
    return h ? h->ReferenceCounter() : -1;
  }
};

TEST_F(OnDemandHolderThreads, TwoAssetsOfOneBundleShareItsHolderUntilTheLastRelease) {
  Ready();
  auto hero = Load("hero");
  auto voice = Load("hero-voice");
  ASSERT_TRUE(hero && voice);
  EXPECT_EQ(hero->BundleHolder(), voice->BundleHolder());
  // The count belongs to the bundle: one for each of the two asset holders.
  EXPECT_EQ(Count("hero"), 2);
  voice->Dispose();
  Pass();  // the release is posted to the main thread's drain
  EXPECT_EQ(Count("hero"), 1);
  // Extra frames give an unload queued by mistake the time to run and show itself.
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(Count("hero"), 1) << "no unload while one user is left";

  // The last release queues the unload; a request before it runs keeps the holder.
  const auto held = manager->FindHolder("hero");
  hero->Dispose();
  hero.reset();
  Pass();
  EXPECT_EQ(Count("hero"), 0);
  auto again = Load("hero");
  ASSERT_TRUE(again);
  // `held` keeps the first holder alive, so an equal pointer means that very holder was kept, not
  // a new one at a reused address.
  EXPECT_EQ(manager->FindHolder("hero"), held);
  EXPECT_FALSE(held->Disposed());
  again->Dispose();
  again.reset();
  ASSERT_TRUE(UntilUnloaded());
  EXPECT_TRUE(held->Disposed());
}

TEST_F(OnDemandHolderThreads, ALateUnloadOfADisposedHolderLeavesItsSuccessorRegistered) {
  Ready();
  const auto first = manager->GetAndCreateAssetBundleHolder("common", manager->Password(), false, false);
  ASSERT_TRUE(FramesUntil([&] { return first->IsDone(); }));
  // Nobody uses this holder yet; the pair takes its count from 0 to 1 and back, and that release
  // sets off the unload.
  first->Retain();
  first->Release();
  ASSERT_TRUE(FramesUntil([&] { return first->Disposed(); }));
  const auto second = manager->GetAndCreateAssetBundleHolder("common", manager->Password(), false, false);
  ASSERT_NE(first, second);
  manager->UnloadAssetBundle(first);  // a second unload of the old holder, arriving late
  // Waits for the late unload to run to its end, or the checks below could pass before it had done
  // anything.
  ASSERT_TRUE(FramesUntil([&] { return manager->TaskGroup()->RunningNum() == 0 && second->IsDone(); }));
  for (int i = 0; i < 3; ++i) Pass();
  // Both holders go by the name "common", so an unload that unregistered by name alone would drop
  // the second one.
  EXPECT_EQ(manager->FindHolder("common"), second);
  EXPECT_FALSE(second->Disposed());
}

TEST_F(OnDemandHolderThreads, CountsNeverGoBelowZero) {
  Ready();
  const auto holder = manager->GetAndCreateAssetBundleHolder("common", manager->Password(), false, false);
  // No retain came before this, so the count stays at 0 and the surplus release is logged as an
  // error.
  holder->Release();
  EXPECT_EQ(holder->ReferenceCounter(), 0);
  EXPECT_TRUE(log->Contains(engine::LogLevel::Error, R"(The on-demand resource "common" was released more often than it was retained.)"));
}

TEST_F(OnDemandHolderThreads, DependenciesAreRetainedOnceAndReleasedWithTheirDependant) {
  const auto ga = std::string(31, '0') + "a";
  const auto gb = std::string(31, '0') + "b";
  const auto gx = std::string(31, '0') + "c";
  Ready(MakeSource(folder, R"({"key": "k", "bundles": [
      {"name": "a", "assets": [{"name": "ra", "file": "a.json", "guid": ")" + ga + R"("}]},
      {"name": "b", "assets": [{"name": "rb", "file": "b.json", "guid": ")" + gb + R"("}]},
      {"name": "x", "assets": [{"name": "rx", "file": "x.json", "guid": ")" + gx + R"("}]}]})",
                   {{"a.json", Record("A")}, {"b.json", Record("B", {ga})}, {"x.json", Record("X", {ga, gb})}}));
  // x reaches a twice, directly and through b, yet a is listed once.
  EXPECT_EQ(*manager->Catalog()->GetAllDependencies("x"), (std::vector<std::string>{"a", "b"}));
  auto x = Load("rx");
  ASSERT_TRUE(x);
  const auto record = x->GetAsset<tools::OnDemandSampleRecord>();
  ASSERT_TRUE(record && record->m_Other && record->m_Stats && record->m_Stats->m_Other);
  EXPECT_EQ(record->m_Stats->m_Other, record->m_Other) << "B's reference and X's name the same A";
  EXPECT_EQ(Count("x"), 1);
  EXPECT_EQ(Count("a"), 2) << "retained by x and by b";
  EXPECT_EQ(Count("b"), 1);
  // All three bundles hang on this one asset: a, counted 2, can go only when both x and b have let
  // go of it.
  x->Dispose();
  x.reset();
  ASSERT_TRUE(UntilUnloaded());
}

// Two bundles that name each other. If each retained the other, releasing the asset would leave
// both counts at 1 and neither would ever unload. So the retain that would close the loop is left
// out: a's 1 is the loaded asset's, b's 1 comes from a.
TEST_F(OnDemandHolderThreads, ADependencyLoopLoadsAndStillUnloads) {
  const auto ga = std::string(31, '0') + "a";
  const auto gb = std::string(31, '0') + "b";
  Ready(MakeSource(folder, R"({"key": "k", "bundles": [
      {"name": "a", "assets": [{"name": "ra", "file": "a.json", "guid": ")" + ga + R"("}]},
      {"name": "b", "assets": [{"name": "rb", "file": "b.json", "guid": ")" + gb + R"("}]}]})",
                   {{"a.json", Record("A", {gb})}, {"b.json", Record("B", {ga})}}));
  auto a = Load("ra");
  ASSERT_TRUE(a);
  const auto record = a->GetAsset<tools::OnDemandSampleRecord>();
  ASSERT_TRUE(record && record->m_Other);
  EXPECT_EQ(record->m_Other->m_Title, "B");
  EXPECT_EQ(Count("b"), 1);
  EXPECT_EQ(Count("a"), 1) << "b does not retain a back";
  a->Dispose();
  a.reset();
  ASSERT_TRUE(UntilUnloaded());
}

TEST_F(OnDemandHolderThreads, SimulatedRawFileIsReadFromTheAuthoringRoot) {
  Ready();
  manager->SimulationMode = true;
  world.Service<engine::AssetBundles>().SetAuthoringRoot(testing::ExampleSource());
  // Drops the requests made while getting ready, so that the journal shows only what the simulated
  // load asks for.
  server->ClearJournal();
  std::string path;
  auto task = manager->LoadResourcePath("story.txt")->then([&](std::string p) { path = std::move(p); });
  ASSERT_TRUE(UntilDone(task));
  EXPECT_EQ(path, testing::ExampleSource() + "/story.txt");
  EXPECT_TRUE(server->Journal().empty()) << "nothing is fetched in simulation";
  manager->SimulationMode = false;
}

TEST_F(OnDemandHolderThreads, GarbageBundleAndAThrowingMemoryStageFailTheHolderAndLaterUnloadsStillRun) {
  BuildAndServe();
  // Overwritten before the start, so the bundle step picks up the garbage as the packaged copy of
  // base.
  WriteFile(folder.File("tree/packaged/AssetBundle/" + ServedName("base")), "not a bundle at all");
  Start();
  ASSERT_TRUE(UntilReady());
  std::string error;
  EXPECT_EQ(Load("ground", &error), nullptr);
  EXPECT_EQ(error, "base failed to load AssetBundle.");
  EXPECT_TRUE(manager->FindHolder("base")->IsFailed());

  // The memory stage throws: its cache file is gone when it runs.
  const auto holder = manager->GetAndCreateAssetBundleHolder("common", manager->Password(), false, false);
  // Reports a finished download by hand with a path that does not exist; the holder must still
  // end, as failed, or its waiters would never be released.
  holder->OnDownloadSucess(folder.File("data/ab/missing.bin"));
  ASSERT_TRUE(FramesUntil([&] { return holder->IsDone(); }));
  EXPECT_TRUE(holder->IsFailed());
  holder->Retain();
  holder->Release();
  ASSERT_TRUE(UntilUnloaded()) << "a failed load holds back no unload";
}

// The memory load reads the whole cache file, deciphers it and checks the bundle's hash on the way:
// what it opens holds the bytes that were written, across the pieces it reads; a body changed after
// its hash was written is refused, while a stream load (which cannot check it) opens it.
TEST_F(OnDemandHolderThreads, TheMemoryLoadOpensTheWholeFileAndChecksItsHash) {
  Ready();
  // 3 x 262144 + 12345 = 798777 bytes, so the body does not end on a round boundary.
  const auto payload = engine::testing::RandomBytes(3 * 262144 + 12345, 5);
  engine::AssetBundleWriter writer("crafted");
  writer.AddRawBytes("blob", "cc000000000000000000000000000001", payload);
  const auto whole = writer.Write();
  auto changed = whole;
  // The payload lies at the end of the file, so this flips one bit of the body and leaves the hash
  // written earlier as it was.
  changed.back() ^= 0x01;
  struct Case {
    const char* entry;
    // Refers to `whole` or `changed` above, which must outlive the cases.
    const engine::Bytes& file;
    bool stream;
    bool opens;
  };
  for (const auto& c : {Case{"common", whole, false, true}, Case{"looks", changed, false, false}, Case{"shop", changed, true, true}}) {
    SCOPED_TRACE(c.entry);
    const auto entry = manager->Catalog()->FindAssetBundleByAssetBundleName(c.entry);
    ASSERT_TRUE(entry);
    // A copy, since Transform works in place and the plain bytes are needed again for the
    // comparison below.
    auto bytes = c.file;
    // Enciphered with the password and this entry's own salt, as the holder will decipher it; a
    // file made for one entry would not open under another.
    EncryptStream(std::make_shared<engine::MemoryStream>(), *manager->Password(), entry->GetEntrySalt()).Transform(bytes, 0);
    const auto path = folder.File(std::string("crafted-") + c.entry + ".bin");
    WriteFile(path, engine::ToText(bytes));
    const auto holder = manager->GetAndCreateAssetBundleHolder(c.entry, manager->Password(), c.stream, false);
    holder->OnDownloadSucess(path);
    ASSERT_TRUE(FramesUntil([&] { return holder->IsDone(); }));
    ASSERT_EQ(holder->IsSucess(), c.opens);
    if (c.opens) {
      const auto request = holder->Bundle()->RequestAsset("blob");
      ASSERT_TRUE(FramesUntil([&] { return request->IsDone(); }));
      const auto blob = request->AssetAs<engine::BundleRawBytes>();
      ASSERT_TRUE(blob);
      // Compared with the tail of the case's own file, not with `payload`: in the stream case the
      // last byte is the flipped one.
      EXPECT_TRUE(std::equal(blob->GetBytes().begin(), blob->GetBytes().end(), c.file.end() - static_cast<std::ptrdiff_t>(payload.size())));
    }
    holder->Retain();
    holder->Release();
    ASSERT_TRUE(UntilUnloaded());
  }
}

TEST_F(OnDemandHolderThreads, AnAssetHolderDestroyedOnAWorkerThreadReleasesAtTheNextDrain) {
  Ready();
  auto hero = Load("hero");
  ASSERT_TRUE(hero);
  // The move leaves `hero` empty, so the reset on the worker drops the test's reference there; the
  // join makes sure that is over before the count is read.
  std::thread([h = std::move(hero)]() mutable { h.reset(); }).join();
  EXPECT_EQ(Count("hero"), 1) << "nothing changes off the main thread";
  Pass();
  EXPECT_EQ(Count("hero"), 0);
  ASSERT_TRUE(UntilUnloaded());
}

TEST(OnDemandHolderFlags, DownloadFailureCodesSetTheErrorKinds) {
  struct Case {
    E_DOWNLOAD_ERROR_CODE code;
    bool http, network;
  };
  // The two flags never come together, and a time-out or an unknown error sets neither, so code
  // that looks at the flags alone would miss those failures; IsFailed covers all five.
  for (const auto& c : std::vector<Case>{{E_DOWNLOAD_ERROR_CODE::NETWORK_ERROR, false, true},
                                         {E_DOWNLOAD_ERROR_CODE::HTTP_REJECT, true, false},
                                         {E_DOWNLOAD_ERROR_CODE::HTTP_NOT_FOUND, true, false},
                                         {E_DOWNLOAD_ERROR_CODE::CONNECTION_TIMEOUT, false, false},
                                         {E_DOWNLOAD_ERROR_CODE::UNKNOWN, false, false}}) {
    // Built directly, without a manager, so the flags can come only from the code passed in. The
    // raw file holder below must sort the codes the same way.
    OnDemandAssetBundleHolder bundle("b", false, false, nullptr, {});
    bundle.OnDownloadFailed(c.code);
    EXPECT_TRUE(bundle.IsDone() && bundle.IsFailed());
    EXPECT_EQ(bundle.IsHttpError(), c.http);
    EXPECT_EQ(bundle.IsNetworkError(), c.network);
    OnDemandBinaryAssetHolder raw("r", false, nullptr, {});
    raw.OnDownloadFailed(c.code);
    EXPECT_TRUE(raw.IsDone() && raw.IsFailed());
    EXPECT_EQ(raw.IsHttpError(), c.http);
    EXPECT_EQ(raw.IsNetworkError(), c.network);
  }
}

}  // namespace
}  // namespace vemlo
