// SIX against the brute-force reference: per query, the answer set of algorithms 1 and 6 must be
// exactly the reference's, over several data sets, values of k, both query sources and both a
// shallow and a deep tree.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/point.h"
#include "run/query_record.h"
#include "run/run_state.h"
#include "algorithms/reference/brute_force.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::PointRecord;
using rknn::testing::RunSetup;

constexpr int kDefaultQueries = 10;

struct DataSet {
  std::vector<PointRecord> facilities;
  std::vector<PointRecord> users;
  std::vector<std::pair<double, double>> outQueries;  // explicit query locations
};

std::vector<PointRecord> renumbered(std::vector<PointRecord> points, int firstId) {
  for (PointRecord& p : points) p.id = firstId++;
  return points;
}

void append(std::vector<PointRecord>& to, const std::vector<PointRecord>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The twelve points at squared distance r2 * unit^2 from (cx, cy) whose offsets are whole
// multiples of unit (a power of two), so that all twelve distances are exactly equal: r2 = 25
// or 50.
std::vector<PointRecord> ring(double cx, double cy, int r2, int firstId, double unit) {
  const std::vector<std::pair<int, int>> base =
      r2 == 25 ? std::vector<std::pair<int, int>>{{5, 0}, {4, 3}, {3, 4}}
               : std::vector<std::pair<int, int>>{{7, 1}, {5, 5}, {1, 7}};
  std::vector<PointRecord> points;
  int id = firstId;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    for (auto [a, b] : base) {
      // Rotate by 90 degrees per quadrant: (a, b) -> (-b, a).
      int dx = a, dy = b;
      for (int turn = 0; turn < quadrant; ++turn) {
        const int t = dx;
        dx = -dy;
        dy = t;
      }
      points.push_back({id++, cx + dx * unit, cy + dy * unit});
    }
  }
  return points;
}

std::vector<std::pair<double, double>> locations(const std::vector<PointRecord>& points) {
  std::vector<std::pair<double, double>> out;
  for (const PointRecord& p : points) out.emplace_back(p.x, p.y);
  return out;
}

DataSet uniformSet() {
  return {rknn::testing::uniformPoints(60, 11), rknn::testing::uniformPoints(60, 12),
          locations(rknn::testing::uniformPoints(8, 13))};
}

DataSet clusteredSet() {
  return {rknn::testing::clusteredPoints(60, 21), rknn::testing::clusteredPoints(60, 22),
          locations(rknn::testing::uniformPoints(8, 23))};
}

// Many facilities and users at exactly the same distance from a query: the facilities 1..12 lie
// on a ring around (0.5, 0.5), 13..24 on a wider ring, so that every default query (a ring
// facility) and the explicit query at the centre meet exact ties, several in one sector.
DataSet equidistantSet() {
  DataSet set;
  set.facilities = ring(0.5, 0.5, 25, 1, 1 / 16.0);
  append(set.facilities, ring(0.5, 0.5, 50, 13, 1 / 16.0));
  append(set.facilities, renumbered(rknn::testing::uniformPoints(20, 31), 25));
  // Users on the wider ring (at facilities 13..24) and on a small ring around facility 1.
  set.users = ring(0.5, 0.5, 50, 1, 1 / 16.0);
  append(set.users, ring(0.5 + 5 / 16.0, 0.5, 25, 13, 1 / 32.0));
  append(set.users, renumbered(rknn::testing::uniformPoints(30, 32), 25));
  set.outQueries = {{0.5, 0.5}, {0.5 + 5 / 16.0 - 1 / 32.0, 0.5}};
  for (auto location : locations(rknn::testing::uniformPoints(6, 33))) {
    set.outQueries.push_back(location);
  }
  return set;
}

const DataSet& dataSet(const std::string& name) {
  static const DataSet uniform = uniformSet();
  static const DataSet clustered = clusteredSet();
  static const DataSet equidistant = equidistantSet();
  if (name == "uniform") return uniform;
  if (name == "clustered") return clustered;
  return equidistant;
}

using AnswerParam = std::tuple<const char*, int, bool, long, int>;  // set, k, out, block, algo

std::string answerCaseName(const ::testing::TestParamInfo<AnswerParam>& info) {
  const auto& [setName, kValue, outSource, blockLength, algo] = info.param;
  return std::string(algo == 1 ? "Mono_" : "Bichromatic_") + setName + "_k" +
         std::to_string(kValue) + (outSource ? "_out" : "_default") +
         (blockLength == 0 ? "_capacity2" : "_capacity22");
}

class SixAnswersTest : public ::testing::TestWithParam<AnswerParam> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(SixAnswersTest, EveryQueryMatchesTheBruteForceReference) {
  const auto [setName, kValue, outSource, blockLength, algo] = GetParam();
  const DataSet& data = dataSet(setName);
  RunSetup setup;
  setup.facilities = data.facilities;
  setup.users = data.users;
  setup.k = kValue;
  setup.algoNum = algo;
  setup.blockLength = blockLength;
  setup.bufferSize = 3;
  if (outSource) {
    setup.queries = data.outQueries;
    setup.fDist = "out";
  } else {
    setup.numQ = kDefaultQueries;
  }
  rknn::testing::setUpRun(setup);

  for (int q = 1; q <= numQ; ++q) rknn::testing::runQuery(q);

  for (int q = 1; q <= numQ; ++q) {
    const CPoint& loc = *queryTable[q]->loc;
    // Under the default source query q is facility q, which is not an answer and not counted.
    const int ownFacility = outSource ? 0 : q;
    const std::set<int> expected =
        algo == 1 ? rknn::bruteForceMonoRkNN(data.facilities, loc.coord[0],
                                                      loc.coord[1], ownFacility, kValue)
                  : rknn::bruteForceBichromaticRkNN(data.facilities, data.users,
                                                             loc.coord[0], loc.coord[1], kValue);
    EXPECT_EQ(queryTable[q]->rknnSet, expected) << "query " << q;
    // The query's working data is gone; only its answers stay.
    EXPECT_TRUE(queryTable[q]->facilityMap.empty());
    EXPECT_TRUE(queryTable[q]->partitions.empty());
  }
  // The monochromatic driver raises k only for the length of a query.
  EXPECT_EQ(k, kValue);
  EXPECT_FALSE(isMono);
  EXPECT_EQ(pNum, 6);
  EXPECT_EQ(angle_range, 60);
}

INSTANTIATE_TEST_SUITE_P(
    DataSets, SixAnswersTest,
    ::testing::Combine(::testing::Values("uniform", "clustered", "equidistant"),
                       ::testing::Values(1, 2, 5, 10), ::testing::Bool(),
                       ::testing::Values(1024L, 0L), ::testing::Values(1, 6)),
    answerCaseName);

}  // namespace
