// The fast reference against the quadratic one, query by query, on data made of ties: repeated
// locations, lattice points with many exactly equal distances, points on the sides and corners,
// users on facilities, and queries on all of them. Any pruning that is off by one rounding step,
// or a tie counted as closer, shows up as a different set here.
#include "algorithms/reference/fast_brute_force.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/point_sets.h"

namespace rknn::testing {
namespace {

using Locations = std::vector<std::pair<double, double>>;

std::string describe(const std::set<int>& ids) {
  std::ostringstream out;
  for (int id : ids) out << ' ' << id;
  return out.str();
}

// Lattice points i/8 (exact in binary) of the unit square, corners and sides included, each
// location taken `copies` times: every query on the lattice meets dozens of equal distances.
std::vector<PointRecord> lattice(int firstId, int copies, int stride) {
  std::vector<PointRecord> points;
  int id = firstId;
  for (int i = 0; i <= 8; i += stride) {
    for (int j = 0; j <= 8; j += stride) {
      for (int c = 0; c < copies; ++c) points.push_back({id++, i / 8.0, j / 8.0});
    }
  }
  return points;
}

struct HardSet {
  std::string name;
  std::vector<PointRecord> facilities, users;
};

std::vector<HardSet> hardSets() {
  std::vector<HardSet> sets;
  // Every agreement set: duplicates, rings of equal distances, the border, lattices.
  for (const AgreementSet& s : agreementSets()) sets.push_back({s.name, s.facilities, s.users});

  // Facilities on every cell of a 9 x 9 lattice, some cells two to four times; users on a finer
  // lattice, so that many stand exactly on facilities and on bisectors.
  std::vector<PointRecord> facilities = lattice(1, 1, 1);
  for (const PointRecord& p : lattice(1000, 1, 4)) facilities.push_back(p);  // 9 cells twice
  for (const PointRecord& p : lattice(2000, 2, 8)) facilities.push_back(p);  // corners 4 times
  std::vector<PointRecord> users;
  int id = 1;
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) users.push_back({id++, i / 16.0, j / 16.0});
  }
  sets.push_back({"repeated_lattice", facilities, users});

  // Coordinates rounded to decimals, as real data often is: distances that are equal on paper
  // differ by a rounding step or two in binary, so near-ties sit right at the pruning bounds.
  std::vector<PointRecord> decimalFacilities, decimalUsers;
  id = 1;
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) decimalFacilities.push_back({id++, i / 10.0, j / 10.0});
  }
  id = 1;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) decimalUsers.push_back({id++, i * 0.05, j * 0.05});
  }
  sets.push_back({"decimal_lattice", decimalFacilities, decimalUsers});

  // One location only, and a set smaller than k.
  sets.push_back({"one_location", lattice(1, 6, 16), lattice(1, 3, 16)});
  sets.push_back({"tiny", {{1, 0.25, 0.25}, {2, 0.75, 0.25}}, {{1, 0.5, 0.5}, {2, 0.25, 0.25}}});
  return sets;
}

// Query locations: every facility and every user location, the corners, points on the sides,
// lattice points between the facilities, and a few in general position.
Locations queriesFor(const HardSet& set) {
  Locations queries;
  for (const PointRecord& f : set.facilities) queries.emplace_back(f.x, f.y);
  for (size_t i = 0; i < set.users.size(); i += 3) queries.emplace_back(set.users[i].x, set.users[i].y);
  for (auto q : Locations{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0}, {0, 0.5}, {1, 0.3125},
                          {0.5625, 1}, {0.5, 0.5}, {0.1875, 0.8125}, {0.5 + 5e-8, 0.5}}) {
    queries.push_back(q);
  }
  for (const PointRecord& p : uniformPoints(5, 77)) queries.emplace_back(p.x, p.y);
  return queries;
}

TEST(FastBruteForce, GivesTheQuadraticSetsOnHardData) {
  for (const HardSet& set : hardSets()) {
    const Locations queries = queriesFor(set);
    const int n = static_cast<int>(set.facilities.size());
    for (int k : {1, 2, 3, 5, 10, n - 1, n, n + 2}) {
      if (k < 1) continue;
      SCOPED_TRACE(set.name + ", k " + std::to_string(k));
      const BichromaticBruteForce bichromatic(set.facilities, set.users, k);
      const MonochromaticBruteForce mono(set.facilities, k);
      int differing = 0;
      for (size_t i = 0; i < queries.size(); ++i) {
        const auto [qx, qy] = queries[i];
        const std::set<int> expected = bruteForceBichromaticRkNN(set.facilities, set.users, qx, qy, k);
        const std::set<int> got = bichromatic.answers(qx, qy);
        if (got != expected && ++differing <= 3) {
          ADD_FAILURE() << "bichromatic at (" << qx << ", " << qy << "): got" << describe(got)
                        << ", expected" << describe(expected);
        }
        // The query's own facility (queries on facilities come first, in facility order), no
        // facility, and an unrelated one, which the count must leave out as well.
        const int own = i < set.facilities.size() ? set.facilities[i].id : 0;
        for (int queryFacility : {own, 0, set.facilities[(i * 7) % set.facilities.size()].id}) {
          const std::set<int> monoExpected =
              bruteForceMonoRkNN(set.facilities, qx, qy, queryFacility, k);
          const std::set<int> monoGot = mono.answers(qx, qy, queryFacility);
          if (monoGot != monoExpected && ++differing <= 3) {
            ADD_FAILURE() << "monochromatic at (" << qx << ", " << qy << "), query facility "
                          << queryFacility << ": got" << describe(monoGot) << ", expected"
                          << describe(monoExpected);
          }
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(FastBruteForce, RepeatedIdentifiersAreCountedAsTheQuadraticOneCountsThem) {
  // Identifier 3 twice (at different places) and identifier 0: leaving the query facility out
  // removes every facility under its identifier, and a facility ignores all that share its own.
  std::vector<PointRecord> facilities = {{1, 0.125, 0.5}, {2, 0.25, 0.5}, {3, 0.375, 0.5},
                                         {3, 0.625, 0.5}, {0, 0.75, 0.5}, {5, 0.875, 0.5},
                                         {6, 0.5, 0.5}};
  for (int k : {1, 2, 3}) {
    const MonochromaticBruteForce mono(facilities, k);
    for (double qx : {0.5, 0.375, 0.25, 0.6875}) {
      for (int queryFacility : {0, 3, 6, 9}) {
        EXPECT_EQ(mono.answers(qx, 0.5, queryFacility),
                  bruteForceMonoRkNN(facilities, qx, 0.5, queryFacility, k))
            << "k " << k << ", q " << qx << ", query facility " << queryFacility;
      }
    }
  }
}

TEST(FastBruteForce, NoAnswersWithoutPositiveKOrPoints) {
  const std::vector<PointRecord> points = uniformPoints(20, 5);
  EXPECT_TRUE(BichromaticBruteForce(points, points, 0).answers(0.5, 0.5).empty());
  EXPECT_TRUE(MonochromaticBruteForce(points, 0).answers(0.5, 0.5, 1).empty());
  EXPECT_TRUE(BichromaticBruteForce(points, {}, 3).answers(0.5, 0.5).empty());
  // Without facilities nothing is closer than q: every user answers.
  EXPECT_EQ(BichromaticBruteForce({}, points, 1).answers(0.5, 0.5).size(), points.size());
  EXPECT_TRUE(MonochromaticBruteForce({}, 2).answers(0.5, 0.5, 0).empty());
}

TEST(FastBruteForce, LargerUniformAndClusteredSetsAgree) {
  // Enough points for a deep tree, where the pruning decides.
  for (const auto& [facilities, users] :
       {std::pair{uniformPoints(1500, 3), uniformPoints(1200, 4)},
        std::pair{clusteredPoints(1500, 5), clusteredPoints(1200, 6)}}) {
    for (int k : {1, 7}) {
      const BichromaticBruteForce bichromatic(facilities, users, k);
      const MonochromaticBruteForce mono(facilities, k);
      for (int q = 0; q < 20; ++q) {
        const PointRecord& f = facilities[static_cast<size_t>(q) * 37];
        EXPECT_EQ(bichromatic.answers(f.x, f.y),
                  bruteForceBichromaticRkNN(facilities, users, f.x, f.y, k));
        EXPECT_EQ(mono.answers(f.x, f.y, f.id), bruteForceMonoRkNN(facilities, f.x, f.y, f.id, k));
      }
    }
  }
}

}  // namespace
}  // namespace rknn::testing
