// The comparison of TPL's two pruning rules only counts: with it on or off every query of every
// TPL number gives the same answers and the same node reads, and only the k-trim filter step
// touches the four comparison counters. The two programs agree end to end as well.
#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::RunSetup;

const int kTplNumbers[] = {3, 8, 12, 14, 15, 16};

struct Outcome {
  std::vector<std::set<int>> answers;
  std::vector<double> counters;
  int oldNewNode, oldNewPoint, newOldNode, newOldPoint;
};

Outcome runAll(const rknn::testing::AgreementSet& data, int algo, int kValue, long blockLength,
               bool compare) {
  RunSetup setup;
  setup.facilities = data.facilities;
  setup.users = data.users;
  setup.k = kValue;
  setup.algoNum = algo;
  setup.blockLength = blockLength;
  setup.numQ = 12;
  rknn::testing::setUpRun(setup);
  ex().TPL_COMPARE = compare;
  for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);
  Outcome out;
  for (int q = 1; q <= ex().numQ; ++q) out.answers.push_back(ex().queryTable[q]->rknnSet);
  out.counters = {static_cast<double>(ex().PRUNE_PHASE_IO),
                  static_cast<double>(ex().REFINE_PHASE_IO),
                  static_cast<double>(ex().VERIFY_PHASE_IO),
                  static_cast<double>(ex().VERIFY_BUFFERED_IO),
                  static_cast<double>(ex().FACILITY_TREE_IO),
                  static_cast<double>(ex().USER_TREE_IO),
                  static_cast<double>(ex().EntryPrune_Node_Facility),
                  static_cast<double>(ex().EntryPrune_Point_Facility),
                  static_cast<double>(ex().EntryPrune_Node_User),
                  static_cast<double>(ex().EntryPrune_Point_User),
                  static_cast<double>(ex().num_infObj),
                  ex().UCandidates};
  out.oldNewNode = ex().TPL_OLD_NEW_NODE;
  out.oldNewPoint = ex().TPL_OLD_NEW_POINT;
  out.newOldNode = ex().TPL_NEW_OLD_NODE;
  out.newOldPoint = ex().TPL_NEW_OLD_POINT;
  resetRunState();
  return out;
}

TEST(TplCompare, CountingChangesNoAnswerAndNoRead) {
  for (const char* setName : {"uniform", "border", "lattice_repeated"}) {
    const auto& data = rknn::testing::agreementSet(setName);
    for (int algo : kTplNumbers) {
      for (int kValue : {1, 5}) {
        for (long blockLength : {1024L, 0L}) {
          const Outcome off = runAll(data, algo, kValue, blockLength, false);
          const Outcome on = runAll(data, algo, kValue, blockLength, true);
          const std::string where = std::string(setName) + " algorithm " +
                                    std::to_string(algo) + " k " + std::to_string(kValue);
          EXPECT_EQ(on.answers, off.answers) << where;
          EXPECT_EQ(on.counters, off.counters) << where;
          EXPECT_EQ(off.oldNewNode + off.oldNewPoint + off.newOldNode + off.newOldPoint, 0)
              << where;
          // Only the k-trim filter step of 3, 8 and 16 evaluates both rules.
          if (algo != 3 && algo != 8 && algo != 16) {
            EXPECT_EQ(on.oldNewNode + on.oldNewPoint + on.newOldNode + on.newOldPoint, 0)
                << where;
          }
        }
      }
    }
  }
}

// The counter test counts every filter facility, the k-trim test only k neighbours of the filter
// set at a time: on ordinary data the counter test prunes facilities the k-trim test keeps.
TEST(TplCompare, AlgorithmEightCountsDisagreementsOnUniformData) {
  const auto& data = rknn::testing::agreementSet("uniform");
  const Outcome on = runAll(data, 8, 5, 0, true);
  EXPECT_GT(on.newOldPoint, 0);
  EXPECT_GT(on.newOldNode + on.oldNewNode, 0);
}

// Algorithm 8, k = 2, q = (0.5, 0.5), worked out by hand. The filter set becomes, along the Hilbert
// curve, c (0.4375, 0.1875), b (0.8, 0.45), a (0.5, 0.25), d (0.515625, 0.75) before leaf 4 is
// taken. Facilities a and c are closer than q to all of leaf 4 = {p (0.5, 0.125),
// x (0.55, 0.05)}, b and d to none of it; a and c are never neighbours in the list, so the k-trim
// test keeps the leaf and p and x (at insertion), where the counter test counts two: one node and
// two points. At its pop p is kept again (a third point) and joins the list between c and b; then
// c and p, neighbours now, let both tests prune x.
TEST(TplCompare, DisagreementsOfOneQueryWorkedOutByHand) {
  rknn::testing::setUpHandMadeRun({{{1, 0.5, 0.25}, {2, 0.515625, 0.75}},
                                   {{3, 0.8, 0.45}, {4, 0.4375, 0.1875}},
                                   {{5, 0.5, 0.125}, {6, 0.55, 0.05}}},
                                  {{{1, 0.5, 0.6}}, {{2, 0.95, 0.95}}}, {CPoint(0.5, 0.5)});
  ex().k = 2;
  ex().algoNum = 8;
  ex().BUFFERSIZE = 1;
  ex().TPL_COMPARE = true;
  rknn::testing::runQuery(1);
  EXPECT_EQ(ex().TPL_NEW_OLD_NODE, 1);
  EXPECT_EQ(ex().TPL_NEW_OLD_POINT, 3);
  EXPECT_EQ(ex().TPL_OLD_NEW_NODE, 0);
  EXPECT_EQ(ex().TPL_OLD_NEW_POINT, 0);
  // The k-trim decision stands: all four nodes are read, facility 6 is the one pruned.
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 4);
  EXPECT_EQ(ex().num_infObj, 5);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1}));  // user 2 has b and d closer
  resetRunState();
}

#if defined(RKNN_QUERY_BIN) && defined(RKNN_QUERY_PLAIN_BIN) && defined(RTREE_GEN_BIN)

std::vector<std::string> reportLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Both programs, every TPL number, 20 facility queries: the same report apart from the times
// (the first four lines) and the four comparison lines that only rknn_query writes, and only for
// algorithm 8; the answer average is the brute-force one.
TEST(TplPrograms, BothProgramsGiveTheSameAnswers) {
  const int facilities = 300, users = 200, queries = 20, kValue = 3;
  rknn::testing::Workspace space;
  const auto facilityPoints = rknn::testing::clusteredPoints(facilities, 81);
  const auto userPoints = rknn::testing::uniformPoints(users, 82);
  space.writeAndBuild(RTREE_GEN_BIN, 1, "clustered", facilityPoints, facilities);
  space.writeAndBuild(RTREE_GEN_BIN, 1, "uniform", userPoints, users);

  double mono = 0, bichromatic = 0;
  for (int q = 1; q <= queries; ++q) {
    const auto& at = facilityPoints[static_cast<size_t>(q - 1)];
    mono += static_cast<double>(
        rknn::bruteForceMonoRkNN(facilityPoints, at.x, at.y, q, kValue).size());
    bichromatic += static_cast<double>(
        rknn::bruteForceBichromaticRkNN(facilityPoints, userPoints, at.x, at.y, kValue).size());
  }
  std::ostringstream monoAverage, bichromaticAverage;
  monoAverage << std::fixed << std::setprecision(3) << mono / queries;
  bichromaticAverage << std::fixed << std::setprecision(3) << bichromatic / queries;

  for (int algo : kTplNumbers) {
    const std::vector<std::string> args = {std::to_string(facilities), "clustered", "1",
                                           std::to_string(queries), std::to_string(kValue),
                                           std::to_string(users), "uniform", "1", "10",
                                           std::to_string(algo), "6"};
    const auto full = space.runQuery(RKNN_QUERY_BIN, args);
    const auto plain = space.runQuery(RKNN_QUERY_PLAIN_BIN, args);
    ASSERT_EQ(full.exitStatus, 0) << full.err;
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    // Standard output: the ASSERT line, then the report.
    const std::vector<std::string> a = reportLines(full.out), b = reportLines(plain.out);
    ASSERT_EQ(b.size(), 23u) << algo;
    ASSERT_EQ(a.size(), algo == 8 ? 27u : 23u) << algo;
    for (size_t i = 5; i < b.size(); ++i) EXPECT_EQ(a[i], b[i]) << algo << " line " << i;
    const std::string answers = "Avg number of RkNN:  ";
    EXPECT_EQ(b[14], answers + (algo == 3 || algo == 12 ? monoAverage : bichromaticAverage).str())
        << algo;
    if (algo == 8) {
      EXPECT_EQ(a[23].rfind("TPL OLD PRUNE NEW NOT NODE: ", 0), 0u);
    }
  }
}

#endif

}  // namespace
