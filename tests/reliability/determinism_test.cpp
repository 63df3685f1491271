// Two runs with the same inputs give the same report apart from the times and the counts that the
// simulated buffer's random victims decide, and the same answer set for every query; one case per
// algorithm number with a driver, so that a family that lands later is covered by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/run_fixture.h"

namespace {

using namespace rknn::testing;

// Times, and the line that tells whether the run made its precomputation or found it made.
std::vector<std::string> unbufferedLabels() {
  std::vector<std::string> labels = timeLabels();
  labels.push_back("Precomputation made in this run");
  return labels;
}

// Lines whose values the buffer's random victim choice may change (the pruning walks and the
// range count consult it).
std::vector<std::string> bufferedLabels() {
  std::vector<std::string> labels = unbufferedLabels();
  for (const char* label : {"Prune Phase IO", "Buffered IOs in Verifying phase", "Total IO",
                            "Total Buffered IO", "Facility Tree IO", "User + Facility",
                            "Voronoi IO (blocks missed by the buffer)"}) {
    labels.push_back(label);
  }
  return labels;
}

class Determinism : public testing::TestWithParam<int> {};

// The real program, twice per buffer size. Without a buffer (size 1 holds one node and evicts it
// without a random choice) only the times may differ.
TEST_P(Determinism, TwoRunsGiveTheSameReport) {
  const Workspace workspace;
  const Workspace* ws = &workspace;
  const QueryData data{3000, 2000, 1};
  buildQueryTrees(workspace, data);
  for (const int buffer : {1, 8}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    const std::vector<std::string> masked = buffer == 1 ? unbufferedLabels() : bufferedLabels();
    std::string reports[2];
    for (std::string& report : reports) {
      const ProgramResult run =
          ws->runQuery(RKNN_QUERY_BIN, queryArgs(data, 60, 4, GetParam(), buffer));
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      const std::vector<std::string> results = listFiles(ws->resultsDir());
      ASSERT_FALSE(results.empty());
      report = readFile(ws->resultsDir() + "/" + results.front());
      for (const std::string& name : results) {
        std::filesystem::remove(ws->resultsDir() + "/" + name);
      }
      EXPECT_NE(run.out.find(report), std::string::npos) << "stdout carries the same report";
    }
    EXPECT_EQ(maskedReport(reports[0], masked), maskedReport(reports[1], masked));
  }
}

// In process, where the answer sets can be compared: the same data, twice, under different
// random seeds for the buffer.
TEST_P(Determinism, TwoRunsGiveTheSameAnswerSets) {
  RunSetup setup;
  setup.facilities = clusteredPoints(800, 31);
  setup.users = uniformPoints(600, 32);
  setup.numQ = 40;
  setup.k = 3;
  setup.bufferSize = 8;
  setup.algoNum = GetParam();
  std::vector<std::set<int>> answers[2];
  int verifyIo[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    setUpRun(setup);
    ex().bufferVictims.seed(static_cast<unsigned>(run + 1));
    for (int q = 1; q <= ex().numQ; ++q) {
      runQuery(q);
      answers[run].push_back(ex().queryTable[q]->rknnSet);
    }
    verifyIo[run] = ex().VERIFY_PHASE_IO + ex().REFINE_PHASE_IO;
  }
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(verifyIo[0], verifyIo[1]) << "node reads outside the buffer do not depend on it";
  resetRunState();
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, Determinism, testing::ValuesIn(algorithmsWithDrivers()),
                         [](const testing::TestParamInfo<int>& info) {
                           return "algo" + std::to_string(info.param);
                         });

}  // namespace
