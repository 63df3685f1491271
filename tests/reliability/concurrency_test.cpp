// Many experiments at once in one working folder: eight rknn_query runs with the same parameters
// leave exactly one complete result file and no temporary file, and eight rtree_gen runs building
// the same tree leave one valid tree, byte for byte the tree that one run alone writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index/rtree.h"
#include "tests/reliability/reliability_support.h"

namespace {

using namespace rknn::testing;

constexpr int kRuns = 8;

std::vector<ChildResult> runAtOnce(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& workDir) {
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kRuns; ++i) {
    children.push_back(std::make_unique<Child>(program, args, workDir));
  }
  std::vector<ChildResult> results;
  for (auto& child : children) results.push_back(child->wait());
  return results;
}

TEST(Concurrency, EightQueryRunsLeaveOneCompleteResultFile) {
  Workspace ws;
  const QueryData data{3000, 3000, 1};
  buildQueryTrees(ws, data);
  for (int algo : algorithmsWithDrivers()) {
    SCOPED_TRACE("algorithm " + std::to_string(algo));
    for (const std::string& name : listFiles(ws.resultsDir())) {
      std::filesystem::remove(ws.resultsDir() + "/" + name);
    }
    const std::vector<ChildResult> runs =
        runAtOnce(RKNN_QUERY_BIN, queryArgs(data, 50, 3, algo), ws.runDir());
    for (const ChildResult& run : runs) {
      ASSERT_EQ(run.exitStatus, 0) << run.err;
    }
    ASSERT_EQ(allEntries(ws.resultsDir()).size(), 1u) << "one result file, nothing else";
    const std::string name = allEntries(ws.resultsDir()).front();
    const std::string content = readFile(ws.resultsDir() + "/" + name);
    // Whichever run renamed last, the file is one whole report: the one that run printed.
    bool matchesARun = false;
    for (const ChildResult& run : runs) {
      if (run.out.size() >= content.size() &&
          run.out.compare(run.out.size() - content.size(), content.size(), content) == 0) {
        matchesARun = true;
      }
    }
    EXPECT_TRUE(matchesARun) << content;
    EXPECT_EQ(maskedReport(content, timeLabels()),
              maskedReport(runs.front().out.substr(runs.front().out.size() - content.size()),
                           timeLabels()));
    EXPECT_TRUE(hiddenEntries(ws.runDir()).empty());
  }
}

TEST(Concurrency, EightTreeBuildsLeaveOneValidTree) {
  Workspace ws;
  ws.writeRawFile("4000_2d_uniform", uniformPoints(4000, 9));
  ASSERT_EQ(ws.buildTree(RTREE_GEN_BIN, "4000_2d_uniform", 0).exitStatus, 0);
  const std::string treePath = ws.root() + "/RTrees/0K_4000_2d_uniform";
  const std::string alone = readFile(treePath);
  std::filesystem::remove(treePath);

  for (const ChildResult& run : runAtOnce(RTREE_GEN_BIN, {"4000_2d_uniform", "0"}, ws.root())) {
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }
  EXPECT_EQ(allEntries(ws.root() + "/RTrees"), std::vector<std::string>{"0K_4000_2d_uniform"});
  EXPECT_EQ(readFile(treePath), alone);
  CRTree tree(treePath);
  tree.m_file->open(false);
  tree.loadTree();
  EXPECT_EQ(tree.getRoot()->m_aggCount, 4000);
}

}  // namespace
