// The Voronoi file: the triangulation checked against an independent exact test (every triangle's
// circumcircle empty in rational arithmetic, the edge count that of a triangulation of the convex
// hull, neighbour lists symmetric; collinear sites linked along their line), duplicates sharing a
// site, the block layout (a record longer than a block), and the file: read back as written,
// damaged files refused with one line naming the file, files of other facilities or versions
// reported stale.
#include "index/voronoi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "index/delaunay/delaunay.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {
namespace {

using Rational = boost::multiprecision::cpp_rational;
using Sites = std::vector<std::pair<double, double>>;

Rational exact(double v) { return Rational(v); }

// Sign of the orientation of (a, b, c): > 0 counter-clockwise.
int orientation(const std::pair<double, double>& a, const std::pair<double, double>& b,
                const std::pair<double, double>& c) {
  const Rational v = (exact(b.first) - exact(a.first)) * (exact(c.second) - exact(a.second)) -
                     (exact(b.second) - exact(a.second)) * (exact(c.first) - exact(a.first));
  return v.sign();
}

// > 0 when d lies strictly inside the circle through the counter-clockwise a, b, c.
int inCircle(const std::pair<double, double>& a, const std::pair<double, double>& b,
             const std::pair<double, double>& c, const std::pair<double, double>& d) {
  const Rational adx = exact(a.first) - exact(d.first), ady = exact(a.second) - exact(d.second);
  const Rational bdx = exact(b.first) - exact(d.first), bdy = exact(b.second) - exact(d.second);
  const Rational cdx = exact(c.first) - exact(d.first), cdy = exact(c.second) - exact(d.second);
  const Rational det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                       (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  return det.sign();
}

// The number of sites on the boundary of the convex hull (collinear boundary sites included).
int hullBoundarySites(const Sites& sites) {
  Sites p = sites;
  std::sort(p.begin(), p.end());
  auto chain = [&](bool lower) {
    Sites h;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& pt = lower ? p[i] : p[p.size() - 1 - i];
      while (h.size() >= 2 && orientation(h[h.size() - 2], h.back(), pt) < 0) h.pop_back();
      h.push_back(pt);
    }
    return h;
  };
  const Sites lower = chain(true), upper = chain(false);
  return static_cast<int>(lower.size() + upper.size()) - 2;
}

// Every check of a triangulation in dimension 2 the neighbour lists allow.
void expectDelaunay(const Sites& sites, const std::vector<std::vector<int32_t>>& nbr) {
  const std::size_t n = sites.size();
  ASSERT_EQ(nbr.size(), n);
  std::size_t entries = 0;
  for (std::size_t a = 0; a < n; ++a) {
    entries += nbr[a].size();
    std::set<int32_t> seen;
    for (int32_t b : nbr[a]) {
      ASSERT_TRUE(b >= 0 && static_cast<std::size_t>(b) < n && static_cast<std::size_t>(b) != a);
      EXPECT_TRUE(seen.insert(b).second) << "neighbour listed twice";
      const auto& back = nbr[static_cast<std::size_t>(b)];
      EXPECT_NE(std::find(back.begin(), back.end(), static_cast<int32_t>(a)), back.end())
          << a << " lists " << b << " but not the other way";
    }
  }
  // A triangulation of n sites, h of them on the hull's boundary, has 3n - 3 - h edges.
  EXPECT_EQ(entries / 2, 3 * n - 3 - static_cast<std::size_t>(hullBoundarySites(sites)));
  // Triangles: consecutive neighbours (counter-clockwise) that are neighbours themselves and turn
  // left; each one's circumcircle holds no site strictly inside.
  int triangles = 0;
  for (std::size_t a = 0; a < n; ++a) {
    const auto& list = nbr[a];
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto b = static_cast<std::size_t>(list[i]);
      const auto c = static_cast<std::size_t>(list[(i + 1) % list.size()]);
      if (b == c || !(a < b && a < c)) continue;
      const auto& nb = nbr[b];
      if (std::find(nb.begin(), nb.end(), static_cast<int32_t>(c)) == nb.end()) continue;
      if (orientation(sites[a], sites[b], sites[c]) <= 0) continue;
      ++triangles;
      for (std::size_t d = 0; d < n; ++d) {
        if (d == a || d == b || d == c) continue;
        EXPECT_LE(inCircle(sites[a], sites[b], sites[c], sites[d]), 0)
            << "site " << d << " inside the circle of " << a << ", " << b << ", " << c;
      }
    }
  }
  EXPECT_GT(triangles, 0);
}

Sites locations(const std::vector<PointRecord>& points) {
  Sites s;
  for (const PointRecord& p : points) s.emplace_back(p.x, p.y);
  return s;
}

// A lattice: cocircular quadruples everywhere, so the triangulation must choose diagonals.
Sites lattice(int side, double step) {
  Sites s;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) s.emplace_back(0.1 + i * step, 0.2 + j * step);
  }
  return s;
}

TEST(DelaunayNeighbours, EveryTriangleHasAnEmptyCircumcircleExactly) {
  struct Case {
    const char* name;
    Sites sites;
  };
  Sites nearDegenerate;  // a circle of points, rounded: almost cocircular, exactly not
  for (int i = 0; i < 24; ++i) {
    nearDegenerate.emplace_back(0.5 + 0.25 * std::cos(i * 0.2617993877991494),
                                0.5 + 0.25 * std::sin(i * 0.2617993877991494));
  }
  nearDegenerate.emplace_back(0.5, 0.5);
  Sites tiny;  // a cluster a few ulps wide beside ordinary points
  for (int i = 0; i < 6; ++i) {
    tiny.emplace_back(std::nextafter(0.3, 1.0 + i), 0.3 + i * 1e-16);
    tiny.emplace_back(0.3 + i * 3e-17, std::nextafter(0.7, -1.0 * i));
  }
  for (const auto& p : locations(uniformPoints(10, 5))) tiny.push_back(p);
  std::sort(tiny.begin(), tiny.end());
  tiny.erase(std::unique(tiny.begin(), tiny.end()), tiny.end());
  const std::vector<Case> cases = {
      {"uniform", locations(uniformPoints(40, 3))},
      {"clustered", locations(clusteredPoints(40, 4))},
      {"lattice", lattice(6, 0.125)},
      {"decimal lattice", lattice(5, 0.1)},
      {"near-cocircular", nearDegenerate},
      {"ulp cluster", tiny},
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectDelaunay(c.sites, delaunay::neighbours(c.sites));
  }
}

TEST(DelaunayNeighbours, LowerDimensionsLinkAlongTheLine) {
  EXPECT_TRUE(delaunay::neighbours({}).empty());
  EXPECT_EQ(delaunay::neighbours({{0.5, 0.5}}), (std::vector<std::vector<int32_t>>{{}}));
  // Points on the line y = 0.5 x + 0.125 (exactly: every coordinate is dyadic) in shuffled order,
  // and on a vertical line.
  for (bool vertical : {false, true}) {
    Sites sites;
    const int order[] = {3, 0, 7, 5, 1, 6, 2, 4};
    for (int i : order) {
      const double t = i / 8.0;
      sites.push_back(vertical ? std::make_pair(0.25, t) : std::make_pair(t, 0.5 * t + 0.125));
    }
    const auto nbr = delaunay::neighbours(sites);
    for (std::size_t a = 0; a < sites.size(); ++a) {
      std::set<int> expected;
      for (std::size_t b = 0; b < sites.size(); ++b) {
        if (std::abs(order[a] - order[b]) == 1) expected.insert(static_cast<int>(b));
      }
      EXPECT_EQ(std::set<int>(nbr[a].begin(), nbr[a].end()), expected) << a;
    }
  }
}

std::vector<voronoi::FacilityPoint> facilities(const std::vector<PointRecord>& points) {
  std::vector<voronoi::FacilityPoint> out;
  for (const PointRecord& p : points) out.push_back({static_cast<int32_t>(p.id), p.x, p.y});
  return out;
}

TEST(VoronoiFile, DuplicatesShareOneSiteAndTheirIdsAreListedInOrder) {
  std::vector<voronoi::FacilityPoint> f = {{5, 0.5, 0.5}, {2, 0.25, 0.25}, {9, 0.5, 0.5},
                                           {1, 0.5, 0.5}, {4, -0.0, 0.75}, {7, 0.0, 0.75}};
  const voronoi::Diagram d = delaunay::buildDiagram(f, 512);
  ASSERT_EQ(d.sites(), 3);
  EXPECT_EQ(d.facilities, 6u);
  const int32_t s = d.siteOf(5);
  EXPECT_EQ(d.siteOf(1), s);
  EXPECT_EQ(d.siteOf(9), s);
  EXPECT_EQ(std::vector<int32_t>(d.ids.begin() + d.idStart[s], d.ids.begin() + d.idStart[s + 1]),
            (std::vector<int32_t>{1, 5, 9}));
  EXPECT_EQ(d.siteOf(4), d.siteOf(7)) << "-0.0 and 0.0 are one location";
  EXPECT_EQ(d.siteOf(3), -1);
  EXPECT_EQ(d.nbr.size(), 6u) << "three sites, three edges";
}

class VoronoiFileOnDisk : public ::testing::Test {
 protected:
  std::string path() const { return dir.path() + "/Voronoi_F"; }
  TempDir dir{"voronoi_file"};
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(VoronoiFileOnDisk, ReadsBackAsWrittenWithALongRecordOverSeveralBlocks) {
  // The centre of 80 points on a circle has 80 neighbours: a record of 1,636 bytes in blocks of
  // 512.
  std::vector<voronoi::FacilityPoint> f;
  for (int i = 0; i < 80; ++i) {
    f.push_back({i + 1, 0.5 + 0.4 * std::cos(i * 0.07853981633974483),
                 0.5 + 0.4 * std::sin(i * 0.07853981633974483)});
  }
  f.push_back({81, 0.5, 0.5});
  f.push_back({82, 0.5, 0.5});
  const voronoi::Diagram d = delaunay::buildDiagram(f, 512);
  const int32_t centre = d.siteOf(81);
  EXPECT_EQ(d.nbrStart[centre + 1] - d.nbrStart[centre], 80);
  EXPECT_EQ(d.lastBlock[centre] - d.firstBlock[centre], 3) << "1,636 bytes touch four blocks";
  voronoi::saveDiagram(path(), d);
  EXPECT_EQ(std::filesystem::file_size(path()), d.fileBytes());
  voronoi::Diagram back;
  std::string why;
  ASSERT_EQ(voronoi::loadDiagram(path(), d.facilityPrint, 512, &back, &why),
            voronoi::LoadResult::Loaded);
  EXPECT_EQ(back.x, d.x);
  EXPECT_EQ(back.y, d.y);
  EXPECT_EQ(back.ids, d.ids);
  EXPECT_EQ(back.idStart, d.idStart);
  EXPECT_EQ(back.nbr, d.nbr);
  EXPECT_EQ(back.nbrXY, d.nbrXY);
  EXPECT_EQ(back.nbrStart, d.nbrStart);
  EXPECT_EQ(back.firstBlock, d.firstBlock);
  EXPECT_EQ(back.lastBlock, d.lastBlock);
  EXPECT_EQ(back.siteOfId, d.siteOfId);
  EXPECT_EQ(back.buildSeconds, d.buildSeconds);
  // Every record lies in its blocks, one after another.
  for (int32_t s = 1; s < back.sites(); ++s) EXPECT_GE(back.firstBlock[s], back.lastBlock[s - 1]);
}

TEST_F(VoronoiFileOnDisk, OtherFacilitiesOrVersionsAreStaleAndDamageIsRefused) {
  const std::vector<voronoi::FacilityPoint> f = facilities(uniformPoints(300, 8));
  const voronoi::Diagram d = delaunay::buildDiagram(f, 1024);
  voronoi::saveDiagram(path(), d);
  voronoi::Diagram back;
  std::string why;
  EXPECT_EQ(voronoi::loadDiagram(dir.path() + "/none", d.facilityPrint, 1024, &back, &why),
            voronoi::LoadResult::Missing);
  // One facility moved by one ulp is another set of facilities.
  std::vector<voronoi::FacilityPoint> moved = f;
  moved[17].x = std::nextafter(moved[17].x, 2.0);
  EXPECT_NE(voronoi::facilityFingerprint(moved), d.facilityPrint);
  std::vector<voronoi::FacilityPoint> reordered(f.rbegin(), f.rend());
  EXPECT_EQ(voronoi::facilityFingerprint(reordered), d.facilityPrint);
  EXPECT_EQ(voronoi::loadDiagram(path(), voronoi::facilityFingerprint(moved), 1024, &back, &why),
            voronoi::LoadResult::Stale);
  EXPECT_NE(why.find("other facilities"), std::string::npos) << why;
  EXPECT_EQ(voronoi::loadDiagram(path(), d.facilityPrint, 2048, &back, &why),
            voronoi::LoadResult::Stale);

  const std::string good = readAll(path());
  std::string version = good, magic = good, flipped = good, header = good;
  version[8] = 7;
  magic[1] = 'x';
  flipped[good.size() / 2] ^= 0x04;
  header[24] ^= 0x01;  // the site count
  writeAll(path(), version);
  EXPECT_EQ(voronoi::loadDiagram(path(), d.facilityPrint, 1024, &back, &why),
            voronoi::LoadResult::Stale);
  EXPECT_NE(why.find("version 7"), std::string::npos) << why;

  struct Damage {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::vector<Damage> damages = {
      {"empty", "", "too short"},
      {"bad magic", magic, "bad magic number"},
      {"truncated", good.substr(0, good.size() - 1024), "truncated"},
      {"overlong", good + "x", "truncated or overlong"},
      {"a flipped bit", flipped, "checksum"},
      {"a wrong site count", header, "301 sites"},
  };
  for (const Damage& dm : damages) {
    SCOPED_TRACE(dm.what);
    writeAll(path(), dm.bytes);
    try {
      voronoi::loadDiagram(path(), d.facilityPrint, 1024, &back, &why);
      ADD_FAILURE() << "a damaged file was read";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path()), std::string::npos) << message;
      EXPECT_NE(message.find(dm.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
  }
}

}  // namespace
}  // namespace rknn::testing
