// The agreement data sets. Every coordinate that is meant to be exactly equal to another, or
// exactly on the border, is a multiple of a power of two, so the equalities hold in binary; the
// decimal lattice is the exception on purpose.
#include "tests/support/agreement_sets.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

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

// The separations real data puts between places that are distinct: about 40 m, 4 m and 2 m of a
// worldwide set scaled into the unit square, 4 cm, and the smallest step of the double.
const double kSeparations[] = {1e-6, 1e-7, 5e-8, 1e-9, 0};  // 0: one ulp

double apart(double x, double separation) {
  return separation == 0 ? std::nextafter(x, 1.0) : x + separation;
}

// Near duplicates of facilities: for every separation a pair side by side, a pair one above the
// other, and a pair on a diagonal, each far from the others; the first 12 facilities (the default
// queries) are members of pairs. Users stand on the pairs' facilities, between them and a hair
// beside them; the explicit queries stand far from a pair, on a facility of a pair, between a
// pair's two facilities, and a separation away from one.
AgreementSet closePairsSet() {
  SplitMix64 random(91);
  Locations facilities;
  Locations users;
  Locations queries;
  for (double separation : kSeparations) {
    for (int orientation = 0; orientation < 3; ++orientation) {
      const double x = 0.1 + 0.8 * random.nextUnit();
      const double y = 0.1 + 0.8 * random.nextUnit();
      const double x2 = orientation == 1 ? x : apart(x, separation);
      const double y2 = orientation == 0 ? y : apart(y, separation);
      facilities.emplace_back(x, y);
      facilities.emplace_back(x2, y2);
      users.emplace_back(x, y);
      users.emplace_back((x + x2) / 2, (y + y2) / 2);
      users.emplace_back(x2 + (x2 - x), y2 + (y2 - y));
      if (orientation == 0) {
        queries.emplace_back(x2, y2);
        queries.emplace_back((x + x2) / 2, y + (separation == 0 ? 1e-9 : separation));
        queries.emplace_back(x - (separation == 0 ? 1e-9 : separation), y);
      }
    }
  }
  const size_t pairs = facilities.size();
  append(facilities, locationsOf(uniformPoints(30, 92)));
  append(users, locationsOf(uniformPoints(30, 93)));
  // The first cases found: a pair 1e-6 apart seen from far away, and a facility 5e-8 from q
  // that takes a user from q (0.39999995 against 0.4).
  append(facilities, {{0.5, 0.5}, {0.5, 0.500001}, {0.50000005, 0.5}, {0.9, 0.5}});
  append(users, {{0.9, 0.5}, {0.1, 0.5}});
  append(queries, {{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.9}});
  // Pairs first, so that default queries meet them; the shuffle stays inside the two blocks.
  Locations head(facilities.begin(), facilities.begin() + static_cast<long>(pairs));
  Locations tail(facilities.begin() + static_cast<long>(pairs), facilities.end());
  shuffle(head, 94);
  append(head, tail);
  shuffle(users, 95);
  return withQueries("close_pairs", head, users, queries);
}

// Facilities crowding the query: five within 2e-6 of (0.5, 0.5), a few 1e-7 from one another,
// and a cluster of ten a few 1e-7 wide around (0.25, 0.75) with users among them and beside q.
AgreementSet crowdedQuerySet() {
  Locations facilities = {{0.5, 0.5},
                          {0.5000005, 0.5000002},
                          {0.4999991, 0.5000013},
                          {0.5000017, 0.4999994},
                          {0.4999998, 0.4999986},
                          {0.5000011, 0.5000016}};
  Locations users;
  SplitMix64 random(101);
  for (int i = 0; i < 10; ++i) {
    facilities.emplace_back(0.25 + 4e-7 * random.nextUnit(), 0.75 + 4e-7 * random.nextUnit());
    users.emplace_back(0.25 + 4e-7 * random.nextUnit(), 0.75 + 4e-7 * random.nextUnit());
    users.emplace_back(0.5 + 3e-6 * (random.nextUnit() - 0.5),
                       0.5 + 3e-6 * (random.nextUnit() - 0.5));
  }
  append(facilities, locationsOf(uniformPoints(25, 102)));
  append(users, locationsOf(uniformPoints(25, 103)));
  users.push_back(facilities[1]);
  users.push_back(facilities[8]);
  return withQueries("crowded_query", facilities, users,
                     {{0.5, 0.5}, {0.5000001, 0.5}, {0.25 + 2e-7, 0.75 + 2e-7}, {0.5, 0.49}});
}

// Clusters 1e-9 to 1e-3 wide in a uniform background; the default queries are cluster members.
AgreementSet tinyClustersSet() {
  SplitMix64 random(111);
  Locations facilities;
  Locations users;
  Locations queries;
  for (double width : {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3}) {
    const double cx = 0.05 + 0.9 * random.nextUnit();
    const double cy = 0.05 + 0.9 * random.nextUnit();
    for (int i = 0; i < 6; ++i) {
      facilities.emplace_back(cx + width * random.nextUnit(), cy + width * random.nextUnit());
      users.emplace_back(cx + width * random.nextUnit(), cy + width * random.nextUnit());
    }
    queries.emplace_back(cx + width / 2, cy + width / 2);
  }
  shuffle(facilities, 112);
  append(facilities, locationsOf(uniformPoints(30, 113)));
  append(users, locationsOf(uniformPoints(30, 114)));
  shuffle(users, 115);
  return withQueries("tiny_clusters", facilities, users, queries);
}

// Every facility on one line, y = x / 2 + 1/8, exactly (dyadic coordinates), so that the
// facilities' Delaunay triangulation is one-dimensional and their Voronoi cells parallel strips:
// 40 places at multiples of 1/64 in a shuffled order, a few of them held twice, and one at each
// end of the line inside the square. Users off the line on both sides, on it and on facilities;
// queries on the line (between facilities and on one), beside it and at its end.
AgreementSet collinearSet() {
  Locations facilities;
  for (int i = 0; i < 40; ++i) {
    const double t = ((i * 23) % 40 + 4) / 64.0;
    facilities.emplace_back(t, t / 2 + 0.125);
  }
  for (int i = 0; i < 40; i += 9) facilities.push_back(facilities[static_cast<std::size_t>(i)]);
  facilities.emplace_back(0.0, 0.125);
  facilities.emplace_back(1.0, 0.625);
  shuffle(facilities, 121);
  Locations users = locationsOf(uniformPoints(40, 122));
  for (int i = 0; i < 12; ++i) {
    const double t = (3 * i + 1) / 40.0;
    users.emplace_back(t, t / 2 + 0.125);                             // on the line
    users.emplace_back(t, t / 2 + 0.125 + (i % 2 ? 1 : -1) / 128.0);  // just beside it
  }
  users.push_back(facilities[3]);
  shuffle(users, 123);
  const Locations queries = {{0.5, 0.375},
                             {33 / 128.0, 33 / 256.0 + 0.125},
                             {0.5, 0.375 + 1 / 64.0},
                             {0.25, 0.9},
                             {0.0, 0.125},
                             {facilities[5].first, facilities[5].second}};
  return withQueries("collinear", facilities, users, queries);
}

// The set with every location mapped by `map`.
template <class Map>
AgreementSet mapped(const AgreementSet& from, const std::string& suffix, Map map) {
  AgreementSet to = from;
  to.name = from.name + suffix;
  for (PointRecord& p : to.facilities) std::tie(p.x, p.y) = map(p.x, p.y);
  for (PointRecord& p : to.users) std::tie(p.x, p.y) = map(p.x, p.y);
  for (auto& [x, y] : to.outQueries) std::tie(x, y) = map(x, y);
  return to;
}

}  // namespace

const std::vector<AgreementSet>& agreementSets() {
  static const std::vector<AgreementSet> sets = {
      uniformSet(),           clusteredSet(),  equidistantSet(),  duplicatesSet(),
      usersOnFacilitiesSet(), borderSet(),     latticeSet(false), latticeSet(true),
      decimalLatticeSet(),    closePairsSet(), crowdedQuerySet(), tinyClustersSet(),
      collinearSet()};
  return sets;
}

const std::vector<AgreementSet>& scaledAgreementSets() {
  static const std::vector<AgreementSet> sets = [] {
    std::vector<AgreementSet> out;
    for (const AgreementSet& set : agreementSets()) {
      for (int e : {10, 20, 30}) {
        // Multiplying by a power of two is exact (far from the subnormal range), so every
        // distance comparison, and so every answer, is that of the unshrunk set.
        const double scale = std::ldexp(1.0, -e);
        out.push_back(mapped(set, "_shrunk" + std::to_string(e), [scale](double x, double y) {
          return std::make_pair(x * scale, y * scale);
        }));
      }
      // Shrunk by 2^-20 and moved to the centre of the square, and onto its bottom side: the
      // additions round, so these are new sets with answers of their own.
      const double scale = std::ldexp(1.0, -20);
      out.push_back(mapped(set, "_centre", [scale](double x, double y) {
        return std::make_pair(0.5 + x * scale, 0.5 + y * scale);
      }));
      out.push_back(mapped(set, "_side", [scale](double x, double y) {
        return std::make_pair(0.5 + x * scale, y * scale);
      }));
    }
    return out;
  }();
  return sets;
}

const AgreementSet& agreementSet(const std::string& name) {
  for (const AgreementSet& set : agreementSets()) {
    if (set.name == name) return set;
  }
  for (const AgreementSet& set : scaledAgreementSets()) {
    if (set.name == name) return set;
  }
  RKNN_CHECK(!"unknown agreement set");
  return agreementSets().front();
}

}  // namespace rknn::testing
