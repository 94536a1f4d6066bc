// The fetch client's requests and its budget: every class of character the tree builder accepts
// in a namespace comes back through the client (a namespace may hold dots, so a request is read
// against the catalog's namespaces), and the memory budget is the client's to set, with a refused
// file's warning naming the setting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CommandLine.h"
#include "tools/masterdata-fetch/MasterDataFetch.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

class MasterDataFetchRequestsThreads : public MasterDataServerTest {
 protected:
  // One run of the client with its own world, pump and system, as the program makes them.
  // What the run said on standard error is kept in `said`; a run that should say nothing checks it is empty.
  int Run(const std::vector<std::string>& requests, std::ostringstream& out, const std::vector<std::string>& flags = {},
          bool quiet = true) {
    ClassWideReset::Reset();
    MasterDataSystem::ResetForTests();
    std::vector<std::string> arguments = {"--url", server->Url(""), "--repo", kRepo, "--branch", "main", "--public-key", publicKey, "--store",
                                          folder.File("fetch.db")};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    arguments.insert(arguments.end(), requests.begin(), requests.end());
    auto options = tools::MasterDataFetch::Parse(arguments);
    options.tmp_folder = folder.File("mdtmp");
    options.timeout_seconds = 60;
    std::ostringstream err;
    const int code = tools::MasterDataFetch::Run(options, out, err);
    said = err.str();
    if (quiet) {
      EXPECT_EQ(said, "");
    }
    return code;
  }
  std::string publicKey;
  std::string said;
};

TEST_F(MasterDataFetchRequestsThreads, EveryClassOfCharacterTheBuilderAcceptsRoundTrips) {
  // Dots (one, two in a row, leading), dashes, underscores, digits, upper case and the other
  // marks of the rule; "v1" beside "v1.2", so a request must take the longest namespace.
  const std::vector<std::string> names = {"v1.2", "v1", "a..b", ".hidden", "a-b", "a_b", "0123", "UPPER", "m~!$&'()*+;=@"};
  std::map<std::string, std::string> namespaces;
  for (const auto& ns : names) namespaces[ns] = ns + ".k,value of " + ns + "\n" + ns + ".k.sub,dotted key of " + ns;
  const auto tree = BuildTree(namespaces);
  publicKey = tree.public_key_file;
  StartServer();
  std::vector<std::string> requests;
  std::string expected;
  for (const auto& ns : names) {
    // A table lists its rows under the key after the row key's first dot.
    const auto afterFirstDot = [&](const std::string& key) { return key.substr(key.find('.') + 1); };
    requests.push_back(ns);
    expected += ns + ": " + afterFirstDot(ns + ".k") + "=value of " + ns + " " + afterFirstDot(ns + ".k.sub") + "=dotted key of " + ns + "\n";
    expected += "  OK=1 NotFoundError=0 DownloadError=0\n";
    requests.push_back(ns + ".k");
    expected += ns + ".k=value of " + ns + "\n  OK=1 NotFoundError=0 DownloadError=0\n";
    requests.push_back(ns + ".k.sub");
    expected += ns + ".k.sub=dotted key of " + ns + "\n  OK=1 NotFoundError=0 DownloadError=0\n";
  }
  std::ostringstream out;
  EXPECT_EQ(Run(requests, out), 0);
  EXPECT_EQ(out.str(), expected);

  // From the stored keys, and a request the catalog does not cover, read at its first dot.
  std::ostringstream again;
  EXPECT_EQ(Run({"v1.2.k", "v9.k"}, again, {"--from-cache"}), 1);
  EXPECT_EQ(again.str(),
            "v1.2.k=value of v1.2\n  OK=1 NotFoundError=0 DownloadError=0\n"
            "v9.k=\n  OK=0 NotFoundError=1 DownloadError=0\n");
}

TEST_F(MasterDataFetchRequestsThreads, TheBudgetIsTheClientsToSetAndARefusalNamesIt) {
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += (i ? "\n" : "") + ("Big.r" + std::to_string(i) + "," + std::string(500, 'v'));
  const auto tree = BuildTree({{"Big", rows}});
  publicKey = tree.public_key_file;
  StartServer();
  // Room for the catalog and an inflate piece, not for the file's 1 MB of rows.
  std::ostringstream refused;
  EXPECT_EQ(Run({"Big.r1"}, refused, {"--inflated-budget", "600000"}, /*quiet=*/false), 1);
  EXPECT_EQ(refused.str(), "Big.r1=\n  OK=0 NotFoundError=0 DownloadError=1\n");
  // The run's standard error carries the engine's warning, once.
  EXPECT_THAT(said, ::testing::ContainsRegex("^masterdata-fetch: \\[warning\\] MasterData: the data file of namespace \"Big\" is refused: "
                                             "it needs at least [0-9]+ bytes, more than the budget of 600000 bytes that master-data "
                                             "stages share \\(set with MasterDataSystem::SetInflatedBudget\\)\n$"));
  std::ostringstream loaded;
  EXPECT_EQ(Run({"Big.r1"}, loaded), 0) << "the next run has the default budget again";
  EXPECT_EQ(loaded.str(), "Big.r1=" + std::string(500, 'v') + "\n  OK=1 NotFoundError=0 DownloadError=0\n");
}

TEST(MasterDataFetchBudgetArguments, TheBudgetIsAWholeNumberOfBytesAboveZero) {
  const std::vector<std::string> needed = {"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p", "--store", "s"};
  const auto parse = [&](const std::string& budget) {
    auto arguments = needed;
    arguments.insert(arguments.end(), {"--inflated-budget", budget, "NS"});
    return tools::MasterDataFetch::Parse(arguments);
  };
  EXPECT_EQ(parse("268435456").inflated_budget, std::size_t{268435456});
  for (const char* bad : {"0", "-1", "64M", "1e9", "", " 5", "99999999999999999999999"})
    EXPECT_THROW((void)parse(bad), cli::UsageError) << bad;
  EXPECT_EQ(tools::MasterDataFetch::Parse({"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p", "--store", "s", "NS"}).inflated_budget, 0u)
      << "the system's default";
  EXPECT_NE(std::string(tools::MasterDataFetch::Usage()).find("--inflated-budget BYTES"), std::string::npos);
}

}  // namespace
}  // namespace vemlo::testing
