// The agreement data sets. Every coordinate that is meant to be exactly equal to another, or
// exactly on the border, is a multiple of a power of two, so the equalities hold in binary; the
// decimal lattice is the exception on purpose.
#include "tests/support/agreement_sets.h"

#include <cstdint>
#include <set>

#include "common/check.h"
#include "tests/support/point_sets.h"

namespace rknn::testing {

namespace {

using Locations = std::vector<std::pair<double, double>>;

std::vector<PointRecord> numbered(const Locations& locations) {
  std::vector<PointRecord> points;
  int id = 1;
  for (auto [x, y] : locations) points.push_back({id++, x, y});
  return points;
}

Locations locationsOf(const std::vector<PointRecord>& points) {
  Locations out;
  for (const PointRecord& p : points) out.emplace_back(p.x, p.y);
  return out;
}

void append(Locations& to, const Locations& more) { to.insert(to.end(), more.begin(), more.end()); }

// Fisher-Yates with the tests' own generator: the same order on every platform. Scattering the
// ids keeps repeated locations from all landing among the first (default-source) queries.
void shuffle(Locations& locations, std::uint64_t seed) {
  SplitMix64 random(seed);
  for (size_t i = locations.size(); i > 1; --i) {
    const size_t j = random.next() % i;
    std::swap(locations[i - 1], locations[j]);
  }
}

// Every corner, and points exactly on each side of the unit square.
const Locations kBorderQueries = {{0, 0},    {1, 0},     {0, 1},      {1, 1},
                                  {0.5, 0},  {0, 0.375}, {1, 0.625},  {0.25, 1},
                                  {0.8125, 0}, {0, 0.90625}};

// n distinct cells of the (cells x cells) lattice with spacing 1 / (cells - 1), chosen by seed.
Locations latticeCells(int cells, int n, std::uint64_t seed) {
  SplitMix64 random(seed);
  std::set<std::pair<int, int>> chosen;
  Locations out;
  // i / (cells - 1) is correctly rounded, so a decimal lattice holds exactly the doubles that
  // reading "0.35" and the like gives.
  const double divisions = cells - 1;
  while (static_cast<int>(out.size()) < n) {
    const int i = static_cast<int>(random.next() % cells);
    const int j = static_cast<int>(random.next() % cells);
    if (chosen.insert({i, j}).second) out.emplace_back(i / divisions, j / divisions);
  }
  return out;
}

// Points exactly on the four sides (at multiples of 1/step) and on the corners.
Locations sidePoints(int step, int offset) {
  Locations out = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = offset; i < step; i += 2) {
    const double t = static_cast<double>(i) / step;
    append(out, {{t, 0}, {t, 1}, {0, t}, {1, t}});
  }
  return out;
}

AgreementSet withQueries(std::string name, const Locations& facilities, const Locations& users,
                         Locations queries) {
  append(queries, kBorderQueries);
  return {std::move(name), numbered(facilities), numbered(users), std::move(queries)};
}

AgreementSet uniformSet() {
  return withQueries("uniform", locationsOf(uniformPoints(60, 11)),
                     locationsOf(uniformPoints(60, 12)), locationsOf(uniformPoints(8, 13)));
}

AgreementSet clusteredSet() {
  return withQueries("clustered", locationsOf(clusteredPoints(60, 21)),
                     locationsOf(clusteredPoints(60, 22)), locationsOf(uniformPoints(8, 23)));
}

// The twelve points at squared distance r2 * unit^2 from (cx, cy) whose offsets are whole
// multiples of unit (a power of two), so that all twelve distances are exactly equal: r2 = 25
// or 50.
Locations ring(double cx, double cy, int r2, double unit) {
  const std::vector<std::pair<int, int>> base =
      r2 == 25 ? std::vector<std::pair<int, int>>{{5, 0}, {4, 3}, {3, 4}}
               : std::vector<std::pair<int, int>>{{7, 1}, {5, 5}, {1, 7}};
  Locations points;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    for (auto [a, b] : base) {
      int dx = a, dy = b;
      for (int turn = 0; turn < quadrant; ++turn) {  // rotate by 90 degrees: (a, b) -> (-b, a)
        const int t = dx;
        dx = -dy;
        dy = t;
      }
      points.emplace_back(cx + dx * unit, cy + dy * unit);
    }
  }
  return points;
}

// Many facilities and users at exactly the same distance from a query: facilities 1..12 on a
// ring around (0.5, 0.5), 13..24 on a wider ring; users on the wider ring and on a small ring
// around facility 1, so that default queries and the query at the centre meet exact ties.
AgreementSet equidistantSet() {
  Locations facilities = ring(0.5, 0.5, 25, 1 / 16.0);
  append(facilities, ring(0.5, 0.5, 50, 1 / 16.0));
  append(facilities, locationsOf(uniformPoints(20, 31)));
  Locations users = ring(0.5, 0.5, 50, 1 / 16.0);
  append(users, ring(0.5 + 5 / 16.0, 0.5, 25, 1 / 32.0));
  append(users, locationsOf(uniformPoints(30, 32)));
  Locations queries = {{0.5, 0.5}, {0.5 + 5 / 16.0 - 1 / 32.0, 0.5}};
  append(queries, locationsOf(uniformPoints(4, 33)));
  return withQueries("equidistant", facilities, users, queries);
}

// Two shops at one address: 24 locations held by 1 to 6 facilities each (84 facilities); some
// users stand on those locations.
AgreementSet duplicatesSet() {
  const Locations base = locationsOf(clusteredPoints(24, 41));
  Locations facilities;
  for (size_t i = 0; i < base.size(); ++i) {
    for (size_t copy = 0; copy <= i % 6; ++copy) facilities.push_back(base[i]);
  }
  shuffle(facilities, 42);
  Locations users = locationsOf(uniformPoints(50, 43));
  for (size_t i = 0; i < base.size(); i += 2) users.push_back(base[i]);
  shuffle(users, 44);
  Locations queries = {base[0], base[5], base[11]};  // on locations held by 1, 6 and 6 facilities
  append(queries, locationsOf(uniformPoints(4, 45)));
  return withQueries("duplicates", facilities, users, queries);
}

// Every facility location is also a user location.
AgreementSet usersOnFacilitiesSet() {
  const Locations facilities = locationsOf(clusteredPoints(50, 51));
  Locations users = facilities;
  append(users, locationsOf(uniformPoints(25, 52)));
  shuffle(users, 53);
  Locations queries = {facilities[3], facilities[17]};
  append(queries, locationsOf(uniformPoints(4, 54)));
  return withQueries("users_on_facilities", facilities, users, queries);
}

// Facilities and users exactly on the sides and corners of the unit square, with some inside.
AgreementSet borderSet() {
  Locations facilities = sidePoints(8, 1);  // corners and odd eighths of every side
  append(facilities, locationsOf(uniformPoints(30, 61)));
  shuffle(facilities, 62);
  Locations users = sidePoints(16, 1);  // corners and odd sixteenths of every side
  append(users, sidePoints(8, 2));      // repeats the corners, adds the even eighths
  append(users, locationsOf(uniformPoints(30, 63)));
  shuffle(users, 64);
  return withQueries("border", facilities, users, {{0.125, 0}, {1, 0.875}, {0.5, 0.5}});
}

// Rounded coordinates: facilities on distinct cells of a 33 x 33 lattice, users on distinct cells
// of a 17 x 17 lattice (so some stand on facilities), queries on lattice points; equal distances
// and several bisectors through one point are everywhere. With repeats, a few cells hold two or
// three facilities or users.
AgreementSet latticeSet(bool repeated) {
  Locations facilities = latticeCells(33, 110, 71);
  Locations users = latticeCells(17, 90, 72);
  if (repeated) {
    for (int i = 0; i < 30; i += 3) {
      facilities.push_back(facilities[i]);
      if (i % 2 == 0) facilities.push_back(facilities[i]);
      users.push_back(users[i]);
    }
    shuffle(facilities, 73);
    shuffle(users, 74);
  }
  return withQueries(repeated ? "lattice_repeated" : "lattice", facilities, users,
                     {{0.5, 0.5}, {0.25, 0.75}, {0.40625, 0.59375}, {0.125, 0.0625}});
}

// Coordinates rounded to two decimals, as real data often is: 0.05 and 0.1 are not exact in
// binary, so distances that are equal on paper differ by a rounding step, and a point on a
// bisector lies a hair to one side of it.
AgreementSet decimalLatticeSet() {
  return withQueries("lattice_decimal", latticeCells(21, 100, 81), latticeCells(11, 60, 82),
                     {{0.35, 0.65}, {0.5, 0.5}, {0.15, 0.85}, {0.3, 0.4}});
}

}  // namespace

const std::vector<AgreementSet>& agreementSets() {
  static const std::vector<AgreementSet> sets = {
      uniformSet(),    clusteredSet(),     equidistantSet(),  duplicatesSet(),
      usersOnFacilitiesSet(), borderSet(), latticeSet(false), latticeSet(true),
      decimalLatticeSet()};
  return sets;
}

const AgreementSet& agreementSet(const std::string& name) {
  for (const AgreementSet& set : agreementSets()) {
    if (set.name == name) return set;
  }
  RKNN_CHECK(!"unknown agreement set");
  return agreementSets().front();
}

}  // namespace rknn::testing
