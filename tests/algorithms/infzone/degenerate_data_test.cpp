// InfZone on data that is not in general position: facilities sharing one location, lattice
// points (equal distances, three or more bisectors through one point, points exactly on bisectors
// and on zone edges), points on the sides and corners of the unit square. Every query's answers
// must equal the brute-force reference.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/infzone/zone_engine.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::PointRecord;
using rknn::testing::RunSetup;
using rknn::testing::SplitMix64;
using Locations = std::vector<std::pair<double, double>>;

std::vector<PointRecord> numbered(const Locations& locations) {
  std::vector<PointRecord> points;
  int id = 1;
  for (auto [x, y] : locations) points.push_back({id++, x, y});
  return points;
}

// Each location `times(i)` times over.
template <typename F>
Locations repeated(const Locations& base, F times) {
  Locations out;
  for (size_t i = 0; i < base.size(); ++i) {
    for (int copy = 0; copy < times(i); ++copy) out.push_back(base[i]);
  }
  return out;
}

// The answers of query q as the reference gives them (number 4 is the monochromatic one).
std::set<int> expectedAnswers(const RunSetup& setup, int q) {
  return rknn::testing::referenceAnswers(setup, q, setup.algoNum == 4);
}

std::string difference(const std::set<int>& got, const std::set<int>& expected) {
  std::string out = "missing {";
  for (int id : expected) {
    if (got.count(id) == 0) out += " " + std::to_string(id);
  }
  out += " } extra {";
  for (int id : got) {
    if (expected.count(id) == 0) out += " " + std::to_string(id);
  }
  return out + " }";
}

class InfZoneDegenerate : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }
};

// A lattice of sixteenths and eighths, so that many bisectors meet in one point
// and many users lie exactly on bisectors.
TEST_F(InfZoneDegenerate, LatticeFixture) {
  RunSetup setup;
  setup.facilities = {{1, 0.125, 0.5}, {2, 0.125, 0.75}, {3, 0.5, 0.375}, {4, 0.25, 0.5},
                      {5, 0.875, 0.75}};
  Locations users;
  for (int i = 1; i <= 15; ++i) {
    for (int j = 1; j <= 15; ++j) users.emplace_back(i / 16.0, j / 16.0);
  }
  setup.users = numbered(users);
  setup.blockLength = 0;
  setup.numQ = 5;
  for (int algo : {9, 20, 4}) {
    SCOPED_TRACE(testing::Message() << "algo " << algo);
    setup.algoNum = algo;
    rknn::testing::setUpRun(setup);
    rknn::testing::runQuery(4);
    const std::set<int> expected = expectedAnswers(setup, 4);
    if (algo != 4) {
      EXPECT_EQ(expected.size(), 36u);
    }
    EXPECT_EQ(ex().queryTable[4]->rknnSet, expected)
        << difference(ex().queryTable[4]->rknnSet, expected);
  }
}

// Sixths and twelfths are not exact in binary: the computed vertex at (5/6, 1/3) misses the user
// standing there by a rounding step, and the node holding that user must still be read.
TEST_F(InfZoneDegenerate, UserAtAVertexOfRoundedCoordinates) {
  RunSetup setup;
  setup.facilities = numbered({{0.5, 4.0 / 6}, {1, 1}, {4.0 / 6, 0}, {5.0 / 6, 0}, {0.5, 0.5},
                               {5.0 / 6, 2.0 / 6}});
  Locations users;
  for (int i = 0; i <= 12; ++i) {
    for (int j = 0; j <= 12; ++j) users.emplace_back(i / 12.0, j / 12.0);
  }
  setup.users = numbered(users);
  setup.queries = {{0.5, 1.0 / 6}};
  setup.fDist = "out";
  setup.k = 3;
  setup.blockLength = 0;
  for (int algo : {9, 20}) {
    SCOPED_TRACE(testing::Message() << "algo " << algo);
    setup.algoNum = algo;
    rknn::testing::setUpRun(setup);
    rknn::testing::runQuery(1);
    const std::set<int> expected = expectedAnswers(setup, 1);
    EXPECT_EQ(ex().queryTable[1]->rknnSet, expected)
        << difference(ex().queryTable[1]->rknnSet, expected);
  }
}

// A query on a corner of the square and a user on one of the two sides through it: along that
// side every zone vertex has the same angle from q, and facility 5 is closer to the user than q.
TEST_F(InfZoneDegenerate, UserOnTheSideThroughACornerQuery) {
  RunSetup setup;
  setup.facilities = {{1, 0.125, 1}, {2, 1, 0}, {3, 0, 1}, {4, 0.375, 0.625}, {5, 0.125, 0.75},
                      {6, 0.875, 0}};
  setup.users = {{1, 0, 0.0625}};
  setup.numQ = 3;
  setup.algoNum = 9;
  rknn::testing::setUpRun(setup);
  rknn::testing::runQuery(3);
  EXPECT_TRUE(ex().queryTable[3]->rknnSet.empty());
}

// Small zones made only of repeated locations, each checked against the reference for both forms.
TEST_F(InfZoneDegenerate, ZonesBoundedByRepeatedLocations) {
  struct Case {
    const char* what;
    int k;
    Locations facilities;  // query 1 is facility 1
    Locations users;
  };
  const Case cases[] = {
      // Three facilities at each of four locations around q: the zone is the square
      // [0.375, 0.625]^2, whose corners have counter 0 although k = 3, and no vertex on the
      // border survives. Counted as corners only within two of k, the polygon would be empty.
      {"four triples around q",
       3,
       repeated({{0.5, 0.5}, {0.25, 0.5}, {0.75, 0.5}, {0.5, 0.25}, {0.5, 0.75}},
                [](size_t i) { return i == 0 ? 1 : 3; }),
       {{0.5, 0.5}, {0.625, 0.625}, {0.6, 0.4}, {0.65, 0.5}, {0.3, 0.3}, {0.375, 0.5}}},
      // Two pairs make the corner (0.625, 0.625) of the zone [0, 0.625]^2 at k = 2 with counter
      // 0, so it is no counter-(k-1) vertex; the pair at (0.7, 0.7) cuts it off, and would be
      // pruned if only counter-(k-1) vertices and the border bounded where facilities matter.
      {"corner of two pairs cut by a third",
       2,
       repeated({{0.5, 0.5}, {0.5, 0.75}, {0.75, 0.5}, {0.7, 0.7}},
                [](size_t i) { return i == 0 ? 1 : 2; }),
       {{0.62, 0.62}, {0.6, 0.6}, {0.3, 0.3}, {0.61, 0.2}}},
  };
  for (const Case& c : cases) {
    for (int algo : {9, 4}) {
      SCOPED_TRACE(testing::Message() << c.what << ", algo " << algo);
      RunSetup setup;
      setup.facilities = numbered(c.facilities);
      setup.users = numbered(c.users);
      setup.k = c.k;
      setup.algoNum = algo;
      rknn::testing::setUpRun(setup);
      rknn::testing::runQuery(1);
      const std::set<int> expected = expectedAnswers(setup, 1);
      EXPECT_EQ(ex().queryTable[1]->rknnSet, expected)
          << difference(ex().queryTable[1]->rknnSet, expected);
    }
  }
}

// ---- Per-query agreement on hard sets -----------------------------------------------------------

Locations locationsOf(const std::vector<PointRecord>& points) {
  Locations out;
  for (const PointRecord& p : points) out.emplace_back(p.x, p.y);
  return out;
}

void append(Locations& to, const Locations& more) { to.insert(to.end(), more.begin(), more.end()); }

// Fisher-Yates with the tests' generator, so that repeated locations get scattered ids.
void shuffle(Locations& locations, std::uint64_t seed) {
  SplitMix64 random(seed);
  for (size_t i = locations.size(); i > 1; --i) {
    std::swap(locations[i - 1], locations[random.next() % i]);
  }
}

// n distinct cells of the cells x cells lattice over the unit square (spacing 1 / (cells - 1)).
Locations latticeCells(int cells, int n, std::uint64_t seed) {
  SplitMix64 random(seed);
  std::set<std::pair<int, int>> chosen;
  Locations out;
  while (static_cast<int>(out.size()) < n) {
    const int i = static_cast<int>(random.next() % cells);
    const int j = static_cast<int>(random.next() % cells);
    if (chosen.insert({i, j}).second) out.emplace_back(i / (cells - 1.0), j / (cells - 1.0));
  }
  return out;
}

// Every cell of the cells x cells lattice.
Locations wholeLattice(int cells) {
  Locations out;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) out.emplace_back(i / (cells - 1.0), j / (cells - 1.0));
  }
  return out;
}

// The corners and points exactly on every side, then points inside on lattice lines.
const Locations kExplicitQueries = {{0, 0},      {1, 0},      {0, 1},     {1, 1},
                                    {0.5, 0},    {0, 0.375},  {1, 0.625}, {0.25, 1},
                                    {0.0625, 0}, {1, 0.9375}, {0.5, 0.5}, {0.25, 0.75},
                                    {0.40625, 0.59375}};

struct HardSet {
  std::string name;
  Locations facilities, users;
};

std::vector<HardSet> hardSets() {
  std::vector<HardSet> sets;
  {
    // 2 to 6 facilities at each of 40 locations, some users standing on them.
    const Locations base = locationsOf(rknn::testing::clusteredPoints(40, 101));
    Locations facilities = repeated(base, [](size_t i) { return 2 + static_cast<int>(i % 5); });
    shuffle(facilities, 102);
    Locations users = locationsOf(rknn::testing::uniformPoints(120, 103));
    for (size_t i = 0; i < base.size(); i += 3) users.push_back(base[i]);
    shuffle(users, 104);
    sets.push_back({"duplicates", facilities, users});
  }
  {
    Locations users = locationsOf(rknn::testing::uniformPoints(150, 111));
    append(users, locationsOf(rknn::testing::uniformPoints(60, 112)));
    Locations facilities(users.begin() + 90, users.end());  // every facility is also a user
    sets.push_back({"users_on_facilities", facilities, users});
  }
  {
    // Facilities on the corners and the sixteenths of every side; users on the 32nds and inside.
    Locations facilities, users;
    for (int i = 0; i <= 16; i += 1) {
      const double t = i / 16.0;
      append(facilities, {{t, 0}, {t, 1}, {0, t}, {1, t}});
    }
    for (int i = 0; i <= 32; i += 1) {
      const double t = i / 32.0;
      append(users, {{t, 0}, {t, 1}, {0, t}, {1, t}});
    }
    append(facilities, latticeCells(17, 40, 121));
    append(users, locationsOf(rknn::testing::uniformPoints(80, 122)));
    shuffle(facilities, 123);
    shuffle(users, 124);
    sets.push_back({"border", facilities, users});
  }
  for (bool withRepeats : {false, true}) {
    Locations facilities = latticeCells(129, 400, 131);
    Locations users = latticeCells(65, 300, 132);
    if (withRepeats) {
      facilities = repeated(facilities, [](size_t i) { return i % 7 == 0 ? 2 + static_cast<int>(i % 3) : 1; });
      users = repeated(users, [](size_t i) { return i % 5 == 0 ? 2 : 1; });
      shuffle(facilities, 133);
      shuffle(users, 134);
    }
    sets.push_back({withRepeats ? "lattice_repeated" : "lattice", facilities, users});
  }
  {
    // Coordinates rounded to two decimals: 0.05 and 0.1 are not exact in binary, so distances
    // equal on paper differ by a rounding step and a point on a bisector lies a hair to one side.
    Locations facilities = latticeCells(21, 150, 151);
    facilities = repeated(facilities, [](size_t i) { return i % 6 == 0 ? 2 : 1; });
    Locations users = wholeLattice(11);
    append(users, latticeCells(41, 200, 152));
    shuffle(facilities, 153);
    sets.push_back({"decimal_lattice", facilities, users});
  }
  {
    // Every cell of a coarse lattice: the most bisectors through one point.
    Locations facilities = wholeLattice(9);
    shuffle(facilities, 141);
    Locations users = wholeLattice(17);
    shuffle(users, 142);
    sets.push_back({"dense_lattice", facilities, users});
  }
  return sets;
}

struct HardCase {
  int algoNum;
  std::string set;
};

class InfZoneHardSets : public testing::TestWithParam<HardCase> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(InfZoneHardSets, EveryQueryMatchesBruteForce) {
  HardSet data;
  for (HardSet& set : hardSets()) {
    if (set.name == GetParam().set) data = set;
  }
  ASSERT_FALSE(data.facilities.empty());
  // Counting deferred (as from k = 100 on) and not.
  for (auto [kValue, deferred] : {std::pair{1, false}, {2, false}, {5, false}, {10, false},
                                  {1, true}, {2, true}, {5, true}, {10, true}, {30, true}}) {
    for (long blockLength : {1024L, 0L}) {
      for (bool explicitQueries : {false, true}) {
        RunSetup setup;
        setup.facilities = numbered(data.facilities);
        setup.users = numbered(data.users);
        setup.k = kValue;
        setup.algoNum = GetParam().algoNum;
        setup.blockLength = blockLength;
        if (explicitQueries) {
          setup.queries = kExplicitQueries;
          setup.fDist = "out";
        } else {
          setup.numQ = 12;
        }
        rknn::testing::setUpRun(setup);
        zoneRun().deferCountingFromK = deferred ? 1 : INT_MAX;
        // The deferred runs also count every addition's crossings along its bisector, and keep the
        // slots of the summaries from one addition to the next.
        zoneRun().sweepAlways = deferred;
        zoneRun().summarySlotsAlways = deferred;
        int differing = 0;
        for (int q = 1; q <= ex().numQ; ++q) {
          rknn::testing::runQuery(q);
          const std::set<int> expected = expectedAnswers(setup, q);
          if (ex().queryTable[q]->rknnSet != expected && ++differing <= 3) {
            ADD_FAILURE() << "k " << kValue << (deferred ? " deferred" : "") << ", block " << blockLength
                          << (explicitQueries ? ", explicit" : ", facility") << " query " << q
                          << " at (" << ex().queryTable[q]->loc->coord[0] << ", "
                          << ex().queryTable[q]->loc->coord[1]
                          << "): " << difference(ex().queryTable[q]->rknnSet, expected);
          }
        }
        EXPECT_EQ(differing, 0) << "k " << kValue << (deferred ? " deferred" : "") << ", block " << blockLength
                                << (explicitQueries ? ", explicit" : ", facility");
      }
    }
  }
}

std::vector<HardCase> hardCases() {
  std::vector<HardCase> cases;
  for (int algo : {4, 9, 20}) {
    for (const HardSet& set : hardSets()) cases.push_back({algo, set.name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllForms, InfZoneHardSets, testing::ValuesIn(hardCases()),
    [](const testing::TestParamInfo<HardCase>& info) {
      return "algo" + std::to_string(info.param.algoNum) + "_" + info.param.set;
    });

}  // namespace
