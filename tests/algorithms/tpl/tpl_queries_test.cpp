// TPL queries on hand-made trees small enough to follow on paper: every counter of one query of
// algorithms 3 and 14, what each variant's filter step keeps, records and makes a candidate, and
// the two cases where a literal rule lost or invented answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "algorithms/tpl/tpl.h"
#include "driver/dispatch.h"
#include "geometry/point.h"
#include "index/node.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/support/run_counters.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::currentCounters;
using rknn::testing::expectCounters;
using rknn::testing::Leaf;
using rknn::testing::PointRecord;

const int kTplNumbers[] = {3, 8, 12, 14, 15, 16};

bool monochromatic(int algo) {
  return rknn::findAlgorithm(algo)->kind == rknn::AlgorithmKind::Mono;
}

// The filter step each number's driver runs, with the number's variant in place, as its driver
// would leave it.
void runFilterOf(int algo, int qid) {
  tplRun().variant = rknn::findAlgorithm(algo)->options.tpl;
  switch (algo) {
    case 12:
      TPL_MONO_pruningPhase(qid);
      break;
    case 14:
    case 15:
      TPL_BRNN_pruningPhase(qid);
      break;
    default:
      TPL_Pruning_Original(qid);
      break;
  }
}

std::vector<PointRecord> flatten(const std::vector<Leaf>& leaves) {
  std::vector<PointRecord> all;
  for (const Leaf& leaf : leaves) all.insert(all.end(), leaf.begin(), leaf.end());
  return all;
}

std::vector<int> ids(const std::list<std::unique_ptr<infobj>>& list) {
  std::vector<int> out;
  for (const auto& obj : list) out.push_back(obj->objID);
  return out;
}
std::vector<long> ids(const std::list<CEntry*>& list) {
  std::vector<long> out;
  for (const CEntry* e : list) out.push_back(e->m_id < 0 ? -e->m_id : e->m_id);
  return out;
}
std::vector<int> ids(const std::list<std::unique_ptr<TPLCand>>& list) {
  std::vector<int> out;
  for (const auto& c : list) out.push_back(c->objID);
  return out;
}

class TplQueriesTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  // Sets up one query at q over hand-made trees and runs it through the dispatch table.
  static void runOne(int algo, int kValue, const std::vector<Leaf>& facilities,
                     const std::vector<Leaf>& users, CPoint q) {
    rknn::testing::setUpHandMadeRun(facilities, users, {q});
    ex().k = kValue;
    ex().algoNum = algo;
    ex().BUFFERSIZE = 1;
    rknn::testing::runQuery(1);
  }

  static std::set<int> reference(int algo, const std::vector<Leaf>& facilities,
                                 const std::vector<Leaf>& users, CPoint q, int kValue) {
    return monochromatic(algo)
               ? rknn::bruteForceMonoRkNN(flatten(facilities), q.coord[0], q.coord[1], 0, kValue)
               : rknn::bruteForceBichromaticRkNN(flatten(facilities), flatten(users),
                                                 q.coord[0], q.coord[1], kValue);
  }
};

// Facility tree: root 0 over leaf 2 = {1 (0.5, 0.5) at q, 2 (0.55, 0.5)}, leaf 3 = {3 (0.58, 0.56),
// 4 (0.62, 0.47)} and leaf 4 = {5 (0.3, 0.5), 6 (0.28, 0.45)}; q = (0.5, 0.5).
const std::vector<Leaf> kThreeLeaves = {{{1, 0.5, 0.5}, {2, 0.55, 0.5}},
                                        {{3, 0.58, 0.56}, {4, 0.62, 0.47}},
                                        {{5, 0.3, 0.5}, {6, 0.28, 0.45}}};
const std::vector<Leaf> kOneUser = {{{1, 0.9, 0.1}}};

// Algorithm 3, k = 1. Filter: the root is read and its three leaves tested at insertion (keys 0,
// 0.0064, 0.04); leaf 2 is read, facilities 1 and 2 tested at insertion and at pop; facility 1 is
// q itself and skipped, facility 2 becomes the first filter object and candidate. Leaf 3 lies
// wholly beyond facility 2's bisector x = 0.525 and is recorded. Leaf 4 is read; facility 5 joins,
// facility 6 (closer to 5 than to q) is recorded at pop. Refinement: 2 and 5 are not closer to
// each other than to q; facility 6 eliminates 5; leaf 3 reaches into 2's circle and is read; its
// facilities are both farther from 2 than q: 2 is the answer.
TEST_F(TplQueriesTest, CountersOfAMonochromaticKTrimQueryWorkedOutByHand) {
  runOne(3, 1, kThreeLeaves, kOneUser, CPoint(0.5, 0.5));
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  // Entries tested: nodes root, 2, 3, 4 at insertion and 2, 3, 4 again at pop (root at pop
  // only, so 7); points 1, 2, 5, 6 at insertion and at pop (8).
  expectCounters(currentCounters(), {3, 1, 1, 4, 0, 0, 7, 8, 0, 0, 2, 2});
}

// Facility tree: leaf 2 = {1 (0.1, 0.1) at q, 2 (0.2, 0.1)}, leaf 3 = {3 (0.8, 0.8),
// 4 (0.9, 0.85)}; user tree: leaf 2 = {1 (0.14, 0.12), 2 (0.05, 0.3)}, leaf 3 = {3 (0.6, 0.2),
// 4 (0.1, 0.9)}; q = (0.1, 0.1).
const std::vector<Leaf> kFacilities = {{{1, 0.1, 0.1}, {2, 0.2, 0.1}},
                                       {{3, 0.8, 0.8}, {4, 0.9, 0.85}}};
const std::vector<Leaf> kUsers = {{{1, 0.14, 0.12}, {2, 0.05, 0.3}},
                                  {{3, 0.6, 0.2}, {4, 0.1, 0.9}}};

// Algorithm 14, k = 1. Filter: root and leaf 2 are read (facilities are not tested), facility 2
// is the only filter object, and leaf 3 lies beyond its bisector x = 0.15 and is recorded. User
// search: the root, then leaf 3 (the last entry first): user 4 is kept, user 3 is closer to
// facility 2 and dropped; then leaf 2: users 2 and 1 are kept. Verification: users 2 and 1 wait
// for nothing and are answers; user 4 waits for leaf 3, whose facility 3 eliminates it.
TEST_F(TplQueriesTest, CountersOfABichromaticCounterQueryWorkedOutByHand) {
  runOne(14, 1, kFacilities, kUsers, CPoint(0.1, 0.1));
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  expectCounters(currentCounters(), {2, 1, 1, 3, 3, 3, 3, 0, 3, 4, 1, 3});
}

// What each filter step leaves for the refinement on the three-leaf tree, k = 1.
TEST_F(TplQueriesTest, WhatEachFilterStepKeepsAndRecords) {
  struct Case {
    int algo;
    std::vector<int> filterSet;  // in list order
    std::vector<long> prunedPoints, prunedNodes;
    std::vector<int> candidates;
    int pointsTested;
  } cases[] = {
      {3, {2, 5}, {6}, {3}, {2, 5}, 8},
      {8, {2, 5}, {6}, {3}, {}, 8},
      // Facilities are taken untested, so facility 6 filters too (first on the Hilbert curve).
      {16, {6, 2, 5}, {}, {3}, {}, 0},
      // Facility 6 is pruned, yet still a filter object; it is no candidate.
      {12, {2, 5, 6}, {6}, {3}, {2, 5}, 0},
      {14, {2, 5, 6}, {}, {3}, {}, 0},
      {15, {2, 5}, {6}, {3}, {}, 4},
  };
  for (const Case& c : cases) {
    rknn::testing::setUpHandMadeRun(kThreeLeaves, kOneUser, {CPoint(0.5, 0.5)});
    ex().k = 1;
    ex().algoNum = c.algo;
    ex().isMono = monochromatic(c.algo);
    runFilterOf(c.algo, 1);
    const queryInfo& r = *ex().queryTable[1];
    EXPECT_EQ(ids(r.infList), c.filterSet) << c.algo;
    EXPECT_EQ(ids(r.prunedPoints), c.prunedPoints) << c.algo;
    EXPECT_EQ(ids(r.prunedNodes), c.prunedNodes) << c.algo;
    EXPECT_EQ(ids(r.tplCands), c.candidates) << c.algo;
    EXPECT_EQ(ex().EntryPrune_Point_Facility, c.pointsTested) << c.algo;
    // Facility 1 lies at q: never a filter object.
    EXPECT_EQ(ex().num_infObj, static_cast<int>(c.filterSet.size())) << c.algo;
    ex().isMono = false;
  }
}

// A facility 5e-8 from q is taken for q by the 1e-7 rule and is no filter object, but it is
// strictly closer than q to user 1 (and to facility 3): dropping it made them answers.
TEST_F(TplQueriesTest, AFacilityAlmostAtQStillCounts) {
  const CPoint q(0.5, 0.5);
  const std::vector<Leaf> facilities = {{{1, 0.5 + 5e-8, 0.5}, {2, 0.9, 0.9}},
                                        {{3, 0.6, 0.5}, {4, 0.1, 0.9}}};
  const std::vector<Leaf> users = {{{1, 0.6, 0.5}, {2, 0.1, 0.1}}, {{3, 0.95, 0.95}}};
  for (int algo : kTplNumbers) {
    for (int kValue : {1, 2}) {
      runOne(algo, kValue, facilities, users, q);
      const std::set<int> expected = reference(algo, facilities, users, q, kValue);
      EXPECT_EQ(ex().queryTable[1]->rknnSet, expected) << algo << " k " << kValue;
      if (kValue == 1) {
        EXPECT_EQ(expected.count(monochromatic(algo) ? 3 : 1), 0u);
      }
    }
  }
}

// q = (0, 0.4) and facility 1 = (0.6, 0.4): the bisector is x = 0.3. The leaf of users (or
// facilities) 2 and 3 begins 1e-9 before it, at a point closer to q, which is an answer; the
// single-precision bisector test alone rounds that corner across the bisector and drops the leaf.
TEST_F(TplQueriesTest, ALeafOnQsSideByLessThanFloatPrecisionIsKept) {
  const CPoint q(0, 0.4);
  const Leaf nearBisector = {{2, 0.3 - 1e-9, 1.0}, {3, 0.99, 0.95}};
  const std::vector<Leaf> monoFacilities = {{{1, 0.6, 0.4}}, nearBisector};
  const std::vector<Leaf> facilities = {{{1, 0.6, 0.4}}, {{2, 0.9, 0.1}}};
  const std::vector<Leaf> users = {{{1, 0.3 - 1e-9, 1.0}, {2, 0.99, 0.95}}, {{3, 0.1, 0.1}}};
  for (int algo : kTplNumbers) {
    const bool mono = monochromatic(algo);
    const std::vector<Leaf>& f = mono ? monoFacilities : facilities;
    runOne(algo, 1, f, users, q);
    const std::set<int> expected = reference(algo, f, users, q, 1);
    EXPECT_EQ(expected.count(mono ? 2 : 1), 1u) << algo;
    EXPECT_EQ(ex().queryTable[1]->rknnSet, expected) << algo;
  }
}

// Every query of every number leaves only its answers in the record, and the driver's switches
// as they were.
TEST_F(TplQueriesTest, QueriesLeaveOnlyTheirAnswers) {
  for (int algo : kTplNumbers) {
    runOne(algo, 2, kThreeLeaves, kUsers, CPoint(0.5, 0.5));
    const queryInfo& r = *ex().queryTable[1];
    EXPECT_TRUE(r.infList.empty()) << algo;
    EXPECT_TRUE(r.tplCands.empty()) << algo;
    EXPECT_TRUE(r.prunedPoints.empty()) << algo;
    EXPECT_TRUE(r.prunedNodes.empty()) << algo;
    EXPECT_FALSE(ex().isMono) << algo;
    EXPECT_EQ(ex().k, 2) << algo;
  }
}

TEST_F(TplQueriesTest, ProgressLineForEveryHundredthQuery) {
  for (int algo : kTplNumbers) {
    rknn::testing::setUpHandMadeRun(kThreeLeaves, kUsers,
                                    std::vector<CPoint>(200, CPoint(0.25, 0.75)));
    ex().k = 1;
    ex().algoNum = algo;
    ex().BUFFERSIZE = 1;
    ::testing::internal::CaptureStdout();
    for (int q = 99; q <= 101; ++q) rknn::testing::runQuery(q);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "query num 100\n") << algo;
  }
}

}  // namespace
