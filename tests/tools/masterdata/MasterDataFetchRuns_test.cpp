// `masterdata-fetch` run as the program it is: two runs at once against two servers, each in a
// folder of its own that is gone when it ends (--tmp, or the system's temporary folder); a server
// that is not there, or that refuses every request, said once with its reason, its repeats
// counted, and named again in the last line; and the repeat counting itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/CommandLine.h"
#include "engine/RunProgram.h"
#include "tools/masterdata-fetch/FoldedLines.h"
#include "tools/masterdata-fetch/MasterDataFetch.h"
#include "tools/masterdata/MasterDataServerTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class MasterDataFetchRuns : public MasterDataServerTest {
 protected:
  // A tree of its own rows below `name`/, served by a storage server of its own.
  struct Site {
    std::string public_key;
    std::unique_ptr<tools::StorageServer> server;
    std::string expected;  // what a run that fetches "Stage" and "Stage.title" prints
  };
  Site MakeSite(const std::string& name, const std::string& title) {
    const auto rows = folder.Path() / name / "rows";
    std::filesystem::create_directories(rows);
    std::ofstream(rows / "Stage.txt", std::ios::binary) << "Stage.first," << name << "\nStage.title," << title;
    tools::MasterDataTreeOptions options;
    options.source = rows.string();
    options.out = (folder.Path() / name / "www").string();
    options.repo = kRepo;
    options.branch = "main";
    options.key_file = folder.File("keys/key.pem");
    options.secrets = (folder.Path() / name / "secrets").string();
    const auto tree = tools::MasterDataTree::Build(options);
    tools::StorageServer::Options serving;
    serving.root = options.out;
    Site site{tree.public_key_file, std::make_unique<tools::StorageServer>(serving), ""};
    site.expected = "Stage: first=" + name + " title=" + title + "\n  OK=1 NotFoundError=0 DownloadError=0\nStage.title=" + title +
                    "\n  OK=1 NotFoundError=0 DownloadError=0\n";
    return site;
  }

  static std::vector<std::string> Arguments(const std::string& url, const std::string& public_key, const std::string& store,
                                            std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"--url", url, "--repo", kRepo, "--branch", "main", "--public-key", public_key, "--store", store};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
  // The program, with TMPDIR set to the test's own folder for it.
  engine::testing::ProgramResult Fetch(std::vector<std::string> arguments) const {
    return engine::testing::RunProgram(MASTERDATA_FETCH_PROGRAM, arguments, std::chrono::seconds(60), {{"TMPDIR", temporary}});
  }

  std::string temporary = [this] {
    std::filesystem::create_directories(folder.File("system-tmp"));
    return folder.File("system-tmp");
  }();
};

TEST_F(MasterDataFetchRuns, TwoRunsAtOnceAgainstTwoServersEachGetTheirOwn) {
  const auto alpha = MakeSite("alpha", "Gift boxes");
  const auto beta = MakeSite("beta", "Ribbons");
  // Ten pairs, each pair at once: runs that shared a folder read each other's hash file and
  // catalog and removed each other's files.
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const std::string n = std::to_string(pair);
    engine::testing::ProgramResult a, b;
    std::thread first([&] {
      a = Fetch(Arguments(alpha.server->Url(""), alpha.public_key, folder.File("alpha" + n + ".db"), {"--timeout", "30", "Stage", "Stage.title"}));
    });
    b = Fetch(Arguments(beta.server->Url(""), beta.public_key, folder.File("beta" + n + ".db"), {"--timeout", "30", "Stage", "Stage.title"}));
    first.join();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(a.out, alpha.expected);
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(b.out, beta.expected);
    EXPECT_EQ(b.err, "");
  }
  EXPECT_THAT(Entries(temporary), ::testing::IsEmpty()) << "each run's folder is removed when it ends";

  // --tmp: the run's folder is made below it (made when missing), and is gone at the end.
  const std::string chosen = folder.File("chosen/tmp");
  const auto c = Fetch(Arguments(alpha.server->Url(""), alpha.public_key, folder.File("chosen.db"), {"--tmp", chosen, "Stage", "Stage.title"}));
  EXPECT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out, alpha.expected);
  EXPECT_THAT(Entries(chosen), ::testing::IsEmpty());
  EXPECT_THAT(Entries(temporary), ::testing::IsEmpty());
}

TEST_F(MasterDataFetchRuns, AFailingServerIsSaidOnceWithItsReasonAndNamedInTheLastLine) {
  const auto site = MakeSite("alpha", "Gift boxes");
  int refusing_port = 0;
  {
    tools::StorageServer::Options options;
    options.root = folder.File("alpha/www");
    refusing_port = tools::StorageServer(options).Port();  // gone: the port now refuses connections
  }
  site.server->SetFailEvery(1, 503);
  const struct {
    const char* name;
    std::string url;
    std::string failure;  // how the last line names the last failure
  } cases[] = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(refusing_port), "/repo/main/hash.json: NETWORK_ERROR, "},
      {"every request refused", site.server->Url(""), "/repo/main/hash.json: HTTP_REJECT, HTTP 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = Fetch(Arguments(c.url, site.public_key, folder.File(std::string(c.name) + ".db"), {"--timeout", "2", "Stage"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = Lines(run.err);
    // Tens of failed attempts a second: each kind said once, then counted.
    ASSERT_GE(lines.size(), 3u) << run.err;
    EXPECT_LE(lines.size(), 8u) << run.err;
    EXPECT_THAT(lines.front(), StartsWith("masterdata-fetch: download of " + c.url + c.failure)) << run.err;
    EXPECT_THAT(run.err, ::testing::ContainsRegex("… again [0-9]{2,} times")) << "retried at the same cadence, counted";
    EXPECT_THAT(lines.back(), StartsWith("masterdata-fetch: the loaders were not done after 2 s; the last download failure: " + c.url +
                                         c.failure));
  }
  EXPECT_THAT(Entries(temporary), ::testing::IsEmpty());
}

TEST(MasterDataFetchArguments, TheTemporaryFolderIsAnOption) {
  const std::vector<std::string> needed = {"--url", "u", "--repo", "r", "--branch", "b", "--public-key", "p", "--store", "s"};
  auto with = needed;
  with.insert(with.end(), {"--tmp", "/var/tmp/mine", "NS"});
  EXPECT_EQ(tools::MasterDataFetch::Parse(with).tmp_folder, "/var/tmp/mine");
  auto without = needed;
  without.push_back("NS");
  EXPECT_EQ(tools::MasterDataFetch::Parse(without).tmp_folder, "");
  auto missing = needed;
  missing.insert(missing.end(), {"NS", "--tmp"});
  EXPECT_THROW((void)tools::MasterDataFetch::Parse(missing), cli::UsageError);
  EXPECT_THAT(tools::MasterDataFetch::Usage(), HasSubstr("--tmp DIR"));
}

TEST(FoldedLinesTest, SaysEachLineOnceAndCountsItsRepeatsAtEachFlush) {
  std::ostringstream out;
  tools::FoldedLines lines(out, "p: ");
  lines.Add("a", "refused");
  lines.Add("b", "HTTP 503");
  for (int i = 0; i < 140; ++i) lines.Add("a", "refused, worded otherwise");
  lines.Add("b", "HTTP 503");
  lines.Flush();
  lines.Flush();  // nothing came since
  lines.Add("a", "refused");
  lines.Flush();
  EXPECT_EQ(out.str(),
            "p: refused\n"
            "p: HTTP 503\n"
            "p: refused … again 140 times\n"
            "p: HTTP 503 … again 1 time\n"
            "p: refused … again 1 time\n");
  // Past the remembered kinds, lines are only counted.
  std::ostringstream many;
  tools::FoldedLines bounded(many, "");
  for (std::size_t i = 0; i < tools::FoldedLines::kMaxKeys + 3; ++i) bounded.Add(std::to_string(i), "line " + std::to_string(i));
  bounded.Flush();
  const auto said = Lines(many.str());
  ASSERT_EQ(said.size(), tools::FoldedLines::kMaxKeys + 1);
  EXPECT_EQ(said.back(), "3 more lines of other kinds not shown");
}

}  // namespace
}  // namespace vemlo::testing
