// The request operations: failure messages, identifier bookkeeping, shared loads, raw files, and
// the weak-reference wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::MakeSource;
using testing::OnDemandRoadTest;
using testing::Record;

// Runs load requests against a served tree and checks what each task delivers, the text it fails
// with and what the manager still counts as loading or held. A test attaches its callbacks first,
// then runs frames until the task is done, and reads the locals the callbacks fill after that.
// Tests that need the catalog wait until the manager is ready before they ask. Tasks and holders
// kept in locals hold on to what they loaded, so a test lets go of both before it waits for
// unloading.
class OnDemandRequestThreads : public OnDemandRoadTest {
 protected:
  void Ready(const std::string& source = testing::ExampleSource()) {
    BuildAndServe(source);
    Start();
    ASSERT_TRUE(UntilReady());
  }
  // Attaches a failure callback, then runs frames until the task ends, so the text is complete on
  // return. A task that succeeds leaves "(no failure)", which shows up in the caller's comparison.
  template <class Task>
  std::string FailureOf(const std::shared_ptr<Task>& task) {
    std::string error = "(no failure)";
    task->failed([&](Exception e) {
      // An exception pointer shows its type only when rethrown. The aggregate is caught first so
      // that the text describes its inner error and not the wrapper.
      try {
        std::rethrow_exception(e);
      } catch (const engine::AggregateError& a) {
        error = engine::DescribeError(a.InnerError());
      } catch (const std::exception& x) {
        error = x.what();
      }
    });
    EXPECT_TRUE(UntilDone(task));
    return error;
  }
};

TEST_F(OnDemandRequestThreads, LookupFailuresCarryTheirMessages) {
  BuildAndServe();
  Start();
  // Asked straight after Start, before the test has run a frame, so no catalog is there yet. The
  // request has to fail rather than wait, and leave no holder behind.
  EXPECT_EQ(FailureOf(manager->LoadAsset("hero")), "LoadAsset Failed. Catalog not loaded.");
  EXPECT_EQ(manager->HolderCount(), 0u);
  ASSERT_TRUE(UntilReady());
  EXPECT_EQ(FailureOf(manager->LoadAsset("nobody")), "LoadAsset Failed. Related assetbundle is not found.");
  EXPECT_EQ(FailureOf(manager->LoadAsset("story.txt")), "LoadAsset Failed. Related assetbundle is not marked as assetbundle.");
  // The comparison is exact: this message has a small "related" where the others have a capital.
  EXPECT_EQ(FailureOf(manager->LoadResource("ground")), "LoadAsset Failed. related assetbundle is not found.");
  EXPECT_EQ(FailureOf(manager->LoadResourcePathByGUID("aa000000000000000000000000000001")),
            "LoadAsset Failed. Related assetbundle is not found.");
  EXPECT_EQ(FailureOf(manager->LoadAssetByGUID("ffffffffffffffffffffffffffffffff")), "LoadAsset Failed. Related assetbundle is not found.");
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID());
}

TEST_F(OnDemandRequestThreads, IdentifierRequestsStayInFlightUntilBothFinish) {
  Ready();
  const std::string guid = "aa000000000000000000000000000002";
  std::vector<std::shared_ptr<OnDemandAssetHolder>> holders;
  auto a = manager->LoadAssetByGUID(guid)->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holders.push_back(h); });
  auto b = manager->LoadAssetByGUID(guid)->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holders.push_back(h); });
  EXPECT_TRUE(manager->IsLoadingAssetByGUID(guid));
  ASSERT_TRUE(UntilDone(a));
  // Both requests may end in the same frame, so the expected value follows the second task: still
  // loading if it is pending, finished if it is done too.
  EXPECT_EQ(manager->IsLoadingAssetByGUID(guid), !b->IsDone());
  ASSERT_TRUE(UntilDone(b));
  EXPECT_FALSE(manager->IsLoadingAssetByGUID(guid));
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_TRUE(holders[0]->GetAsset<tools::OnDemandSampleRecord>()) << "loaded by its identifier";
  holders.clear();
  a.reset();  // the tasks keep their result, the asset holder, while they live
  b.reset();
  ASSERT_TRUE(UntilUnloaded());
}

TEST_F(OnDemandRequestThreads, SharedLoadHandsOutOneHolderAndLoadsAgainAfterItWasDisposed) {
  Ready();
  const auto first = manager->LoadAssetAndStore("stats");
  EXPECT_EQ(manager->LoadAssetAndStore("stats"), first) << "while it loads: the same task";
  std::shared_ptr<OnDemandAssetHolder> shared;
  first->then([&](std::shared_ptr<OnDemandAssetHolder> h) { shared = h; });
  ASSERT_TRUE(UntilDone(first));
  ASSERT_TRUE(shared);
  std::shared_ptr<OnDemandAssetHolder> again;
  const auto second = manager->LoadAssetAndStore("stats");
  // A finished task is not handed out again, but the new one must deliver the same holder while
  // that is in use.
  EXPECT_NE(second, first);
  second->then([&](std::shared_ptr<OnDemandAssetHolder> h) { again = h; });
  ASSERT_TRUE(UntilDone(second));
  EXPECT_EQ(again, shared);
  // The first two tasks are still in scope and keep their result, so the next request meets a
  // holder that is disposed but not yet destroyed.
  shared->Dispose();
  again.reset();
  shared.reset();
  std::shared_ptr<OnDemandAssetHolder> third;
  const auto fresh = manager->LoadAssetAndStore("stats");
  fresh->then([&](std::shared_ptr<OnDemandAssetHolder> h) { third = h; });
  ASSERT_TRUE(UntilDone(fresh));
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->IsDisposed()) << "a disposed holder is never handed out";
  EXPECT_TRUE(third->GetAsset());
}

TEST_F(OnDemandRequestThreads, AFailedRawFileIsFetchedAgainByTheNextRequest) {
  Ready();
  tools::PathFaults faults;
  faults.fail_first = 1000;
  faults.fail_status = 500;
  server->SetFaults("/Android/" + ServedName("story"), faults);
  EXPECT_THAT(FailureOf(manager->LoadResource("story.txt")), ::testing::HasSubstr("could not be fetched"));
  ASSERT_TRUE(UntilUnloaded()) << "the failed holder's reference was let go";
  server->ClearFaults();
  std::shared_ptr<engine::Stream> stream;
  auto task = manager->LoadResource("story.txt")->then([&](std::shared_ptr<engine::Stream> s) { stream = s; });
  ASSERT_TRUE(UntilDone(task));
  ASSERT_TRUE(stream);
  EXPECT_THAT(engine::ToText(stream->ReadToEnd()), ::testing::HasSubstr("Once upon a time"));
}

TEST_F(OnDemandRequestThreads, SelfAndMutualWeakReferencesDoNotDeadlock) {
  const auto gs = std::string(31, '0') + "1";
  const auto gp = std::string(31, '0') + "2";
  const auto gq = std::string(31, '0') + "3";
  // The bundle "self" names its own asset as a weak reference, while "p" and "q" name each
  // other's, so a load that waited for its weak references to finish first would never end.
  Ready(MakeSource(folder, R"({"key": "k", "bundles": [
      {"name": "self", "weak": [")" + gs + R"("], "assets": [{"name": "s", "file": "s.json", "guid": ")" + gs + R"("}]},
      {"name": "p", "weak": [")" + gq + R"("], "assets": [{"name": "p", "file": "p.json", "guid": ")" + gp + R"("}]},
      {"name": "q", "weak": [")" + gp + R"("], "assets": [{"name": "q", "file": "q.json", "guid": ")" + gq + R"("}]}]})",
                   {{"s.json", Record("S")}, {"p.json", Record("P")}, {"q.json", Record("Q")}}));
  int ended = 0;
  std::vector<std::shared_ptr<OnDemandAssetHolder>> holders;
  const auto keep = [&](std::shared_ptr<OnDemandAssetHolder> h) {
    holders.push_back(h);
    ++ended;
  };
  std::vector<std::shared_ptr<OndemandResourceManager::AssetTask>> tasks;
  tasks.push_back(manager->LoadAssetByGUID(gs)->then(keep));
  tasks.push_back(manager->LoadAssetByGUID(gp)->then(keep));
  tasks.push_back(manager->LoadAssetByGUID(gq)->then(keep));
  for (int i = 0; i < 6; ++i) tasks.push_back(manager->LoadAssetByGUID(gp)->then(keep));  // more than four chains at 41
  // A deadlock shows as a wait that times out and returns false. Failed tasks count as done too,
  // so the counter, raised only on success, must also reach 3 + 6 = 9.
  for (const auto& task : tasks) ASSERT_TRUE(UntilDone(task));
  EXPECT_EQ(ended, 9);
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID());
  manager->SimulationMode = false;
}

}  // namespace
}  // namespace vemlo
