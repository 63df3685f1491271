// Runs that meet an unfriendly environment: a result folder that cannot be written, a full disk
// (a file-size limit, as `ulimit -f` sets it), a tree file replaced by a folder or a FIFO. Each
// fails with one clear line and a non-zero status; none hangs, is killed by a signal (SIGXFSZ
// included) or leaves a file under a final name or a temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace {

using namespace rknn::testing;

// A clear failure: a status of 1 or 2 (never a signal), within the deadline, and a last line on
// standard error that contains `needle`.
void expectCleanFailure(const ChildResult& run, const std::string& needle) {
  EXPECT_FALSE(run.timedOut) << "the run hung";
  EXPECT_TRUE(run.exitStatus == 1 || run.exitStatus == 2)
      << "status " << run.exitStatus << "\n" << run.err;
  const std::vector<std::string> lines = linesOf(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(needle), std::string::npos) << run.err;
}

class ResourceLimits : public testing::Test {
 protected:
  void SetUp() override { buildQueryTrees(ws, data); }

  ChildResult query(const ChildOptions& options = {}) {
    Child child(RKNN_QUERY_BIN, queryArgs(data, 20, 2, algorithmsWithDrivers().front()),
                ws.runDir(), options);
    return child.wait(std::chrono::seconds(30));
  }

  std::string userTree() const {
    return ws.root() + "/RTrees/" + std::to_string(data.nodeSizeK) + "K_" +
           std::to_string(data.users) + "_2d_clustered";
  }

  Workspace ws;
  QueryData data{500, 500, 1};
};

TEST_F(ResourceLimits, AResultFolderThatCannotBeWrittenFailsWithOneLine) {
  // A file where the folder should be: no permission bits involved, so it holds for root too.
  std::filesystem::remove(ws.resultsDir());
  { std::ofstream(ws.resultsDir()) << "not a folder"; }
  ChildResult run = query();
  expectCleanFailure(run, "not written");
  EXPECT_NE(run.out.find("Total IO:"), std::string::npos) << "the report still reaches stdout";
  std::filesystem::remove(ws.resultsDir());
  std::filesystem::create_directory(ws.resultsDir());

  // A folder without write permission, for a user that permissions apply to.
  std::filesystem::permissions(ws.root(), std::filesystem::perms(0755));
  std::filesystem::permissions(ws.resultsDir(), std::filesystem::perms(0555));
  ChildOptions options;
  if (geteuid() == 0) {
    const auto [uid, gid] = nobodyIds();
    if (uid < 0) GTEST_SKIP() << "root without a user 'nobody' ignores permissions";
    options.uid = uid;
    options.gid = gid;
  }
  run = query(options);
  expectCleanFailure(run, "not written");
  EXPECT_TRUE(allEntries(ws.resultsDir()).empty());
  std::filesystem::permissions(ws.resultsDir(), std::filesystem::perms(0755));
}

TEST_F(ResourceLimits, AFullDiskFailsEveryWriterWithOneLine) {
  ChildOptions limited;
  limited.fileSizeLimit = 100;  // smaller than a report, a tree or a raw file
  expectCleanFailure(query(limited), "File too large");
  EXPECT_TRUE(allEntries(ws.resultsDir()).empty());

  limited.fileSizeLimit = 64 * 1024;
  ws.writeRawFile("3000_2d_uniform", uniformPoints(3000, 4));
  {
    Child build(RTREE_GEN_BIN, {"3000_2d_uniform", "0"}, ws.root(), limited);
    expectCleanFailure(build.wait(std::chrono::seconds(30)),
                       "./RTrees/0K_3000_2d_uniform: cannot write the tree file: File too large");
  }
  EXPECT_FALSE(std::filesystem::exists(ws.root() + "/RTrees/0K_3000_2d_uniform"));
  EXPECT_TRUE(hiddenEntries(ws.root() + "/RTrees").empty());
  {
    Child generate(RKNN_DATAGEN_BIN, {"generate", "100000", "uniform"}, ws.root(), limited);
    expectCleanFailure(generate.wait(std::chrono::seconds(30)),
                       "./Raw_files/100000_2d_uniform: cannot write the file");
  }
  EXPECT_FALSE(std::filesystem::exists(ws.root() + "/Raw_files/100000_2d_uniform"));
  EXPECT_TRUE(hiddenEntries(ws.root() + "/Raw_files").empty());
}

TEST_F(ResourceLimits, ATreeFileReplacedByAFolderOrAFifoFailsWithOneLine) {
  const std::string tree = userTree();
  std::filesystem::remove(tree);
  std::filesystem::create_directory(tree);
  expectCleanFailure(query(), "is a folder, not a tree file");
  std::filesystem::remove(tree);
  // Opening a FIFO for reading waits for a writer: the run must refuse it instead of waiting.
  ASSERT_EQ(mkfifo(tree.c_str(), 0644), 0);
  expectCleanFailure(query(), "is not a regular file");
  EXPECT_TRUE(allEntries(ws.resultsDir()).empty());
}

}  // namespace
