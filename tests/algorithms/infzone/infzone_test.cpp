// InfZone end to end on trees built by the project's own insertion code: answers against the
// brute-force reference, the counters it keeps, its progress line and what a query leaves behind.
#include "algorithms/infzone/infzone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algorithms/bounds/bounds_mode.h"
#include "algorithms/reference/brute_force.h"
#include "geometry/point.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::bruteForceBichromaticRkNN;
using rknn::bruteForceMonoRkNN;
using rknn::testing::PointRecord;
using rknn::testing::RunSetup;

enum class Distribution { kUniform, kClustered };

std::vector<PointRecord> points(Distribution d, int n, unsigned seed) {
  return d == Distribution::kUniform ? rknn::testing::uniformPoints(n, seed)
                                     : rknn::testing::clusteredPoints(n, seed);
}

// Locations close to the border, exactly on a side and on a corner of the unit square.
const std::vector<std::pair<double, double>> kBorderQueries = {
    {1e-6, 0.5}, {0.999999, 0.3}, {0.4, 1e-9}, {0.7, 0.9999999}, {0.001, 0.002},
    {0.5, 0},    {0, 0.35},       {1, 0.6},    {0.25, 1},        {0, 0},
    {1, 1},      {0, 1},          {1, 0},     {0.5, 0.5}};

struct AgreementCase {
  int algoNum;
  Distribution distribution;
  int k;
  long blockLength;
};

void PrintTo(const AgreementCase& c, std::ostream* os) {
  *os << "algo " << c.algoNum
      << (c.distribution == Distribution::kUniform ? " uniform" : " clustered") << " k " << c.k
      << " block " << c.blockLength;
}

std::string caseName(const testing::TestParamInfo<AgreementCase>& info) {
  const AgreementCase& c = info.param;
  return "algo" + std::to_string(c.algoNum) +
         (c.distribution == Distribution::kUniform ? "_uniform" : "_clustered") + "_k" +
         std::to_string(c.k) + "_block" + std::to_string(c.blockLength);
}

class InfZoneAgreement : public testing::TestWithParam<AgreementCase> {
 protected:
  void TearDown() override { resetRunState(); }

  // Expected answers of query q at (qx, qy); queryFacility is the query's own facility id or 0.
  std::set<int> expected(const RunSetup& setup, double qx, double qy, int queryFacility) const {
    if (GetParam().algoNum == 4) {
      return bruteForceMonoRkNN(setup.facilities, qx, qy, queryFacility, GetParam().k);
    }
    return bruteForceBichromaticRkNN(setup.facilities, setup.users, qx, qy, GetParam().k);
  }

  RunSetup baseSetup(unsigned seed) const {
    RunSetup setup;
    setup.facilities = points(GetParam().distribution, 300, seed);
    setup.users = points(GetParam().distribution, 400, seed + 1000);
    setup.k = GetParam().k;
    setup.algoNum = GetParam().algoNum;
    setup.blockLength = GetParam().blockLength;
    return setup;
  }

  void runAndCompare(const RunSetup& setup) {
    for (int q = 1; q <= ex().numQ; ++q) {
      const double qx = ex().queryTable[q]->loc->coord[0];
      const double qy = ex().queryTable[q]->loc->coord[1];
      const int queryFacility = setup.queries.empty() ? q : 0;
      rknn::testing::runQuery(q);
      EXPECT_EQ(ex().queryTable[q]->rknnSet, expected(setup, qx, qy, queryFacility))
          << "query " << q << " at " << qx << "," << qy;
      EXPECT_EQ(ex().k, GetParam().k) << "k must be restored after the query";
      EXPECT_EQ(ex().algoNum, GetParam().algoNum);
    }
  }
};

TEST_P(InfZoneAgreement, FacilityQueriesMatchBruteForce) {
  RunSetup setup = baseSetup(7);
  setup.numQ = 25;
  rknn::testing::setUpRun(setup);
  runAndCompare(setup);
}

TEST_P(InfZoneAgreement, BorderQueriesMatchBruteForce) {
  RunSetup setup = baseSetup(11);
  setup.queries = kBorderQueries;
  rknn::testing::setUpRun(setup);
  runAndCompare(setup);
}

std::vector<AgreementCase> agreementCases() {
  std::vector<AgreementCase> cases;
  for (int algo : {4, 9, 20}) {
    for (Distribution d : {Distribution::kUniform, Distribution::kClustered}) {
      for (int kValue : {1, 2, 3, 5, 10}) {
        for (long block : {1024L, 0L}) cases.push_back({algo, d, kValue, block});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllForms, InfZoneAgreement, testing::ValuesIn(agreementCases()),
                         caseName);

class InfZoneRun : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_F(InfZoneRun, OnlyTheQueryFacilityLeavesTheWholeSquareAsZone) {
  RunSetup setup;
  setup.facilities = {{1, 0.3, 0.6}};
  setup.users = rknn::testing::uniformPoints(50, 3);
  setup.numQ = 1;
  std::set<int> everyUser;
  for (const PointRecord& u : setup.users) everyUser.insert(u.id);

  setup.algoNum = 4;
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(1);
  EXPECT_TRUE(ex().queryTable[1]->rknnSet.empty());
  EXPECT_EQ(ex().num_infObj, 0);  // the facility at q's own location is never added

  setup.algoNum = 9;
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, everyUser);
}

TEST_F(InfZoneRun, CountersOfOneBichromaticQuery) {
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(200, 5);
  setup.users = rknn::testing::uniformPoints(200, 6);
  setup.algoNum = 9;
  setup.k = 2;
  setup.blockLength = 0;  // capacity 2: a deep tree, so pruning shows
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(1);
  const size_t answers = ex().queryTable[1]->rknnSet.size();
  EXPECT_GT(answers, 0u);
  EXPECT_EQ(ex().UCandidates, static_cast<double>(answers));
  EXPECT_GT(ex().PRUNE_PHASE_IO, 0);
  EXPECT_EQ(ex().FACILITY_TREE_IO, ex().PRUNE_PHASE_IO);
  EXPECT_EQ(ex().REFINE_PHASE_IO, ex().USER_TREE_IO);
  EXPECT_GT(ex().REFINE_PHASE_IO, 0);
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 0);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 0);
  EXPECT_GT(ex().num_infObj, 0);
  EXPECT_LT(ex().num_infObj, 200);  // the circles pruned some facilities
  EXPECT_GE(ex().EntryPrune_Point_Facility,
            ex().num_infObj);  // every facility added was taken first
  EXPECT_GT(ex().EntryPrune_Node_User, 0);
  EXPECT_GE(ex().EntryPrune_Point_User, static_cast<int>(answers));
  EXPECT_TRUE(boundsRun().RkNN_Points.empty());  // collected only in the bounds mode
}

TEST_F(InfZoneRun, CountersOfAQueryWorkedOutByHand) {
  // Both trees are a single leaf. Four facilities 0.1 from q = facility 1 cut the zone down to the
  // square |x - 0.5|, |y - 0.5| < 0.05 (corners 0.005 from q); the two far facilities are then
  // beyond twice its radius and pruned. Every data entry is counted when taken, pruned or not,
  // and q's own facility is taken but never added.
  RunSetup setup;
  setup.facilities = {{1, 0.5, 0.5}, {2, 0.6, 0.5}, {3, 0.4, 0.5}, {4, 0.5, 0.6},
                      {5, 0.5, 0.4}, {6, 0.9, 0.9}, {7, 0.1, 0.2}};
  setup.users = {{1, 0.52, 0.5}, {2, 0.3, 0.3}, {3, 0.5, 0.56}};
  setup.algoNum = 9;
  rknn::testing::setUpRun(setup);
  ASSERT_EQ(ex().Ftree->getRoot()->m_numEntries, 7) << "the facility tree is not a single leaf";
  rknn::testing::runQuery(1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1}));
  EXPECT_EQ(ex().EntryPrune_Node_Facility, 1);
  EXPECT_EQ(ex().EntryPrune_Point_Facility, 7);
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 1);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 1);
  EXPECT_EQ(ex().num_infObj, 4);
  EXPECT_EQ(ex().EntryPrune_Node_User, 1);
  EXPECT_EQ(ex().EntryPrune_Point_User, 3);
  EXPECT_EQ(ex().REFINE_PHASE_IO, 1);
  EXPECT_EQ(ex().USER_TREE_IO, 1);
  EXPECT_EQ(ex().UCandidates, 1);
}

TEST_F(InfZoneRun, BoundsSwitchKeepsFacilityReadsOutOfTheTreeCounter) {
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(200, 8);
  setup.users = rknn::testing::uniformPoints(300, 9);
  setup.algoNum = 9;
  setup.k = 3;
  setup.blockLength = 0;
  rknn::testing::setUpRun(setup);
  std::vector<std::unique_ptr<CPoint>> answerLocations;
  infZoneRun().answerLocations = &answerLocations;
  rknn::testing::runQuery(1);
  EXPECT_GT(ex().PRUNE_PHASE_IO, 0);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 0);
  EXPECT_GT(ex().USER_TREE_IO, 0);  // user-tree reads count whatever the switch says
  EXPECT_EQ(answerLocations.size(), ex().queryTable[1]->rknnSet.size());
  std::set<std::pair<double, double>> locations;
  for (const auto& p : answerLocations) locations.insert({p->coord[0], p->coord[1]});
  std::set<std::pair<double, double>> expected;
  for (int id : ex().queryTable[1]->rknnSet) {
    expected.insert({setup.users[id - 1].x, setup.users[id - 1].y});
  }
  EXPECT_EQ(locations, expected);
}

TEST_F(InfZoneRun, ProgressLineForEveryHundredthQuery) {
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(30, 4);
  setup.users = rknn::testing::uniformPoints(30, 5);
  setup.queries.assign(200, {0.5, 0.5});
  for (int algo : {4, 9}) {
    setup.algoNum = algo;
    rknn::testing::setUpRun(setup);
    for (int q : {99, 100, 101, 200}) {
      testing::internal::CaptureStdout();
      rknn::testing::runQuery(q);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out, q % 100 == 0 ? "query num " + std::to_string(q) + "\n" : "")
          << "algo " << algo << " query " << q;
    }
  }
}

TEST_F(InfZoneRun, QueriesLeaveOnlyTheirAnswers) {
  // A run of many queries: each record keeps its answers, and nothing of the zone it built.
  RunSetup setup;
  setup.facilities = rknn::testing::clusteredPoints(150, 12);
  setup.users = rknn::testing::uniformPoints(150, 13);
  setup.numQ = 120;
  setup.k = 3;
  for (int algo : {4, 9, 20}) {
    SCOPED_TRACE(testing::Message() << "algo " << algo);
    setup.algoNum = algo;
    rknn::testing::setUpRun(setup);
    testing::internal::CaptureStdout();  // the progress line of query 100
    for (int q = 1; q <= ex().numQ; ++q) {
      rknn::testing::runQuery(q);
      const queryInfo& record = *ex().queryTable[q];
      EXPECT_TRUE(record.infList.empty());
      EXPECT_TRUE(record.vertexList.empty());
      EXPECT_TRUE(record.polygon.empty());
      EXPECT_TRUE(record.extremePoints.empty());
      EXPECT_TRUE(record.facilityMap.empty());
      if (algo == 20) {
        EXPECT_EQ(boundsRun().RkNN_Points.size(), record.rknnSet.size());
      }
    }
    testing::internal::GetCapturedStdout();
  }
}

}  // namespace
