// FINCH end to end on trees built by the project's own insertion code: answers against the
// brute-force reference on data the shared harness does not hold (many collinear facilities,
// lattices whose spacing is not a power of two, queries a hair off the border), and the
// behaviour of a whole query: which facilities the zone takes in, what a query leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "algorithms/finch/finch.h"
#include "algorithms/infzone/zone_engine.h"
#include "algorithms/reference/brute_force.h"
#include "driver/registry.h"
#include "geometry/point.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::bruteForceBichromaticRkNN;
using rknn::bruteForceMonoRkNN;
using rknn::testing::PointRecord;
using rknn::testing::RunSetup;
using rknn::testing::SplitMix64;

// Near the border, exactly on each side, on every corner, and the centre.
const std::vector<std::pair<double, double>> kBorderQueries = {
    {1e-6, 0.5}, {0.999999, 0.3}, {0.4, 1e-9}, {0.7, 0.9999999}, {0.001, 0.002},
    {0.5, 0},    {0, 0.35},       {1, 0.6},    {0.25, 1},        {0, 0},
    {1, 1},      {0, 1},          {1, 0},      {0.5, 0.5}};

std::vector<PointRecord> numbered(const std::vector<std::pair<double, double>>& locations) {
  std::vector<PointRecord> points;
  int id = 1;
  for (auto [x, y] : locations) points.push_back({id++, x, y});
  return points;
}

// Facilities on four lines (a row, a column, the diagonal and a slanted line): the facility
// queries lie on them too, so many facilities are collinear with q (parallel bisectors) and many
// more are collinear with each other. Users anywhere, some on the lines.
RunSetup collinearSet() {
  SplitMix64 random(91);
  std::vector<std::pair<double, double>> facilities, users;
  for (int i = 0; i < 160; ++i) {
    const double t = random.nextUnit();
    switch (i % 4) {
      case 0: facilities.emplace_back(t, 0.5); break;
      case 1: facilities.emplace_back(0.3, t); break;
      case 2: facilities.emplace_back(t, t); break;
      default: facilities.emplace_back(t, 1 - t / 2); break;
    }
  }
  for (int i = 0; i < 200; ++i) {
    const double t = random.nextUnit();
    if (i % 5 == 0) {
      users.emplace_back(t, 0.5);
    } else {
      users.emplace_back(t, random.nextUnit());
    }
  }
  RunSetup setup;
  setup.facilities = numbered(facilities);
  setup.users = numbered(users);
  return setup;
}

// Rounded coordinates on a lattice of spacing 1/(cells - 1), which is not a power of two: equal
// distances hold only up to rounding, and the corners where several bisectors meet come out a
// few ulps apart. Cells are drawn with repeats, so some hold two or three points.
RunSetup roundedLatticeSet(int cells, unsigned seed) {
  SplitMix64 random(seed);
  auto draw = [&](int n) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < n; ++i) {
      const double x = static_cast<double>(random.next() % cells) / (cells - 1);
      const double y = static_cast<double>(random.next() % cells) / (cells - 1);
      points.emplace_back(x, y);
    }
    return points;
  };
  RunSetup setup;
  setup.facilities = numbered(draw(150));
  setup.users = numbered(draw(150));
  return setup;
}

RunSetup generalSet(bool clustered) {
  RunSetup setup;
  setup.facilities = clustered ? rknn::testing::clusteredPoints(300, 5)
                               : rknn::testing::uniformPoints(300, 5);
  setup.users = clustered ? rknn::testing::clusteredPoints(300, 6)
                          : rknn::testing::uniformPoints(300, 6);
  return setup;
}

struct DataSet {
  std::string name;
  RunSetup data;
};

std::vector<DataSet> dataSets() {
  return {{"collinear", collinearSet()},
          {"lattice_ninths", roundedLatticeSet(10, 7)},
          {"lattice_sevenths", roundedLatticeSet(8, 8)},
          {"uniform", generalSet(false)},
          {"clustered", generalSet(true)}};
}

class FinchAgreementTest : public testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }
};

// Every query of every set, k in {1, 2, 5, 10}, node capacities 22 and 2, facility queries and
// the border queries.
TEST_P(FinchAgreementTest, EveryQueryMatchesTheBruteForceReference) {
  const int algo = GetParam();
  for (const DataSet& set : dataSets()) {
    // Counting deferred (as from k = 100 on) and not.
    for (auto [kValue, deferred] : {std::pair{1, false}, {2, false}, {5, false}, {10, false},
                                    {1, true}, {5, true}, {10, true}, {30, true}}) {
      for (long blockLength : {1024L, 0L}) {
        for (bool border : {false, true}) {
          RunSetup setup = set.data;
          setup.k = kValue;
          setup.algoNum = algo;
          setup.blockLength = blockLength;
          setup.bufferSize = 3;
          if (border) {
            setup.queries = kBorderQueries;
            setup.fDist = "out";
          } else {
            setup.numQ = 15;
          }
          rknn::testing::setUpRun(setup);
          zoneRun().deferCountingFromK = deferred ? 1 : INT_MAX;
          // The deferred runs also count every addition's crossings along its bisector, and keep
          // the slots of the summaries from one addition to the next.
          zoneRun().sweepAlways = deferred;
          zoneRun().summarySlotsAlways = deferred;
          for (int q = 1; q <= ex().numQ; ++q) {
            rknn::testing::runQuery(q);
            const CPoint& loc = *ex().queryTable[q]->loc;
            const std::set<int> expected =
                algo == 2 ? bruteForceMonoRkNN(setup.facilities, loc.coord[0], loc.coord[1],
                                               border ? 0 : q, kValue)
                          : bruteForceBichromaticRkNN(setup.facilities, setup.users, loc.coord[0],
                                                      loc.coord[1], kValue);
            EXPECT_EQ(ex().queryTable[q]->rknnSet, expected)
                << set.name << ", k " << kValue << (deferred ? " deferred" : "") << ", block " << blockLength << ", query " << q
                << " at (" << loc.coord[0] << ", " << loc.coord[1] << ")";
          }
          EXPECT_EQ(ex().k, kValue);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, FinchAgreementTest, testing::Values(2, 7),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 2 ? std::string("mono") : std::string("brnn");
                         });

class FinchRun : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_F(FinchRun, TheFirstFacilityIsTakenInAndTheQueryItselfNever) {
  // A single facility far from q is still taken in, since the SR is empty until then. Facility 2
  // lies within 1e-7 of q on both axes and counts as q itself: never taken in, never an answer.
  RunSetup setup;
  setup.facilities = {{1, 0.3, 0.6}, {2, 0.3 - 5e-8, 0.6 + 5e-8}, {3, 0.95, 0.05}};
  setup.users = {{1, 0.9, 0.1}, {2, 0.4, 0.5}};
  setup.algoNum = 2;
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(1);
  EXPECT_EQ(ex().num_infObj, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{3}));

  setup.algoNum = 7;
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(1);
  EXPECT_EQ(ex().num_infObj, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
}

TEST_F(FinchRun, ALeafCrossingAnAxisParallelSRIsRead) {
  // Facilities 0.2 from q on both axes cut the zone to [0.4, 0.6]^2. The one user leaf is a
  // column through it: its corners lie outside the SR, no SR corner lies inside it, and the SR's
  // edges, all axis-parallel, never report a crossing; the user at (0.52, 0.48) is an answer.
  rknn::testing::setUpHandMadeRun(
      {{{1, 0.5, 0.5}, {2, 0.7, 0.5}, {3, 0.3, 0.5}, {4, 0.5, 0.7}, {5, 0.5, 0.3}}},
      {{{1, 0.45, 0.1}, {2, 0.55, 0.9}, {3, 0.52, 0.48}}}, {CPoint(0.5, 0.5)});
  ex().k = 1;
  ex().algoNum = 7;
  ex().BUFFERSIZE = 10;
  ex().releaseRecord = rknn::findAlgorithm(7)->release;
  FINCH_BRNN(1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{3}));
  EXPECT_EQ(ex().REFINE_PHASE_IO, 2);
}

TEST_F(FinchRun, ProgressLineForEveryHundredthQuery) {
  RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(30, 4);
  setup.users = rknn::testing::uniformPoints(30, 5);
  setup.queries.assign(200, {0.5, 0.5});
  for (int algo : {2, 7}) {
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

TEST_F(FinchRun, QueriesLeaveOnlyTheirAnswers) {
  // Each record keeps its answers and nothing of the zone or the SR it built; the hull's records
  // are released once (LeakSanitizer and ASan watch this run).
  RunSetup setup;
  setup.facilities = rknn::testing::clusteredPoints(150, 12);
  setup.users = rknn::testing::uniformPoints(150, 13);
  setup.numQ = 120;
  setup.k = 3;
  for (int algo : {2, 7}) {
    SCOPED_TRACE(testing::Message() << "algo " << algo);
    setup.algoNum = algo;
    rknn::testing::setUpRun(setup);
    testing::internal::CaptureStdout();  // the progress line of query 100
    size_t answers = 0;
    for (int q = 1; q <= ex().numQ; ++q) {
      rknn::testing::runQuery(q);
      const queryInfo& record = *ex().queryTable[q];
      answers += record.rknnSet.size();
      EXPECT_TRUE(record.infList.empty());
      EXPECT_TRUE(record.vertexList.empty());
      EXPECT_TRUE(record.polygon.empty());
      EXPECT_TRUE(record.hullPoints.empty());
      EXPECT_TRUE(record.hullVertices.empty());
      EXPECT_TRUE(record.extremePoints.empty());
      EXPECT_TRUE(record.facilityMap.empty());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(answers, 0u);
  }
}

}  // namespace
