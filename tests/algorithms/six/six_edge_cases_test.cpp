// SIX end to end on tiny data sets built for one edge case each: points seen a hair below a
// sector boundary, query sources under which query q is not facility q, and the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::PointRecord;
using rknn::testing::RunSetup;

class SixEdgeCasesTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }

  // Runs query 1 and compares it with the reference.
  static void expectReferenceAnswers(const RunSetup& setup, int ownFacility) {
    rknn::testing::setUpRun(setup);
    rknn::testing::runQuery(1);
    const CPoint& q = *ex().queryTable[1]->loc;
    const std::set<int> expected =
        setup.algoNum == 1
            ? rknn::bruteForceMonoRkNN(setup.facilities, q.coord[0], q.coord[1],
                                                ownFacility, setup.k)
            : rknn::bruteForceBichromaticRkNN(setup.facilities, setup.users,
                                                       q.coord[0], q.coord[1], setup.k);
    EXPECT_EQ(ex().queryTable[1]->rknnSet, expected);
    EXPECT_FALSE(expected.empty());
  }
};

// Points seen from q = (0.5, 0.5) just below the direction 360 and just below 60 degrees: their
// corner angles round to exactly 360 and 60 in single precision. With k = 2 each is an answer
// (as facilities, 60 degrees apart, one of them is closer to the other than q), and each must be
// tested in its own sector (5 and 0) rather than the one above the boundary, where a point never
// meets the boundary line and is always pruned.
std::vector<PointRecord> boundaryPoints(int firstId) {
  const double rad = (60 - 1e-6) * 3.141592653589 / 180;
  return {{firstId, 0.8, std::nextafter(0.5, 0.0)},
          {firstId + 1, 0.5 + 0.35 * std::cos(rad), 0.5 + 0.35 * std::sin(rad)}};
}

TEST_P(SixEdgeCasesTest, PointsJustBelowASectorBoundaryAreNotLost) {
  RunSetup setup;
  setup.algoNum = GetParam();
  setup.k = 2;
  setup.facilities = {{1, 0.5, 0.5}};
  setup.users = {{1, 0.05, 0.95}};
  if (setup.algoNum == 1) {
    for (const PointRecord& p : boundaryPoints(2)) setup.facilities.push_back(p);
  } else {
    setup.users = boundaryPoints(1);
  }
  expectReferenceAnswers(setup, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet.size(), 2u);
}

// Under explicit query locations, query 1 is not facility 1. Facility 1 must be counted like any
// other (it is the one facility closer to user 1 than q), and it can itself be an answer.
TEST_P(SixEdgeCasesTest, ExplicitQueryLocationDoesNotExcludeFacilityOne) {
  RunSetup setup;
  setup.algoNum = GetParam();
  setup.fDist = "out";
  setup.queries = {{0.5, 0.5}};
  if (setup.algoNum == 1) {
    setup.facilities = {{1, 0.6, 0.6}, {2, 0.95, 0.95}};
    setup.users = {{1, 0.05, 0.95}};
    expectReferenceAnswers(setup, 0);
    EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1}));
  } else {
    setup.facilities = {{1, 0.8, 0.8}, {2, 0.95, 0.05}};
    setup.users = {{1, 0.7, 0.7}, {2, 0.3, 0.3}};
    expectReferenceAnswers(setup, 0);
    EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  }
}

// Under the "onlap" source query 1 is the first facility inside the window, here facility 2.
// Facility 1 is an ordinary facility: closer to user 1 than q, and itself an answer.
TEST_P(SixEdgeCasesTest, OverlapWindowQueryExcludesOnlyItsOwnFacility) {
  RunSetup setup;
  setup.algoNum = GetParam();
  setup.fDist = "onlap";
  setup.facilities = {{1, 0.6, 0.6}, {2, 0.25, 0.25}, {3, 0.9, 0.1}};
  setup.users = {{1, 0.55, 0.55}, {2, 0.2, 0.3}};
  expectReferenceAnswers(setup, 2);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{setup.algoNum == 1 ? 1 : 2}));
}

// q = facility 1 near the corner (0, 0); its only other facility lies in sector 5. The point at
// (0.98, 0.98) is farther from q than 1 (squared 1.8432) in a sector that never sees a facility,
// and it is an answer (facility 2 is a hair farther from it than q): an empty sector must bound
// nothing anywhere in the unit square. As a facility, facility 2 is an answer as well.
TEST_P(SixEdgeCasesTest, EmptySectorPrunesNothingEvenAcrossTheSquare) {
  RunSetup setup;
  setup.algoNum = GetParam();
  setup.k = 1;
  setup.facilities = {{1, 0.02, 0.02}, {2, 0.03, 0.01}};
  setup.users = {{1, 0.98, 0.98}};
  if (setup.algoNum == 1) setup.facilities.push_back({3, 0.98, 0.98});
  expectReferenceAnswers(setup, 1);
  const std::set<int> answers = setup.algoNum == 1 ? std::set<int>{2, 3} : std::set<int>{1};
  EXPECT_EQ(ex().queryTable[1]->rknnSet, answers);
}

TEST_P(SixEdgeCasesTest, ProgressLineForEveryHundredthQuery) {
  RunSetup setup;
  setup.algoNum = GetParam();
  setup.facilities = {{1, 0.2, 0.2}, {2, 0.7, 0.4}};
  setup.users = {{1, 0.5, 0.5}};
  setup.fDist = "out";
  for (int q = 1; q <= 200; ++q) setup.queries.emplace_back(q / 256.0, 0.3);
  rknn::testing::setUpRun(setup);
  ::testing::internal::CaptureStdout();
  for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "query num 100\nquery num 200\n");
}

INSTANTIATE_TEST_SUITE_P(BothForms, SixEdgeCasesTest, ::testing::Values(1, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "Mono" : "Bichromatic");
                         });

}  // namespace
