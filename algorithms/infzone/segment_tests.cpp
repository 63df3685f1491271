// Segment-crossing predicates for the rectangle-polygon overlap test.
#include "algorithms/infzone/segment_tests.h"

#include <algorithm>
#include <cmath>

#include "algorithms/infzone/zone_engine.h"
#include "geometry/equation.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// The open range strictly between two coordinates.
struct OpenRange {
  double lo, hi;
};

OpenRange between(double u, double v) { return {std::min(u, v), std::max(u, v)}; }

// Whether some value lies strictly inside both ranges.
bool overlap(OpenRange r, OpenRange s) { return std::max(r.lo, s.lo) < std::min(r.hi, s.hi); }

}  // namespace

// edgesIntersect2 against every edge, with what that test finds without computing a crossing
// taken first: a crossing must lie strictly between both segments' ends on both axes, so an
// axis-parallel ab (the sides of a rectangle) never has one, nor does an edge whose ranges do not
// overlap ab's. Of the others the crossing is computed as edgesIntersect2 does, ab's line once.
bool edgeIntersectsInfZone(CPoint* a, CPoint* b, int qID) {
  const OpenRange abX = between(a->coord[0], b->coord[0]);
  const OpenRange abY = between(a->coord[1], b->coord[1]);
  if (!(abX.lo < abX.hi) || !(abY.lo < abY.hi)) return false;
  const CEquation ab(a, b, true);
  const std::vector<vertex*>& polygon = ex().queryTable[qID]->polygon;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    CPoint* c = polygon[i]->loc.get();
    CPoint* d = polygon[(i + 1) % polygon.size()]->loc.get();
    if (!overlap(abX, between(c->coord[0], d->coord[0])) ||
        !overlap(abY, between(c->coord[1], d->coord[1]))) {
      continue;
    }
    const CEquation cd(c, d, true);
    CPoint I = ab.IntersectionPointValue(cd);
    if (intersectionExists2(&I, a, b) && intersectionExists2(&I, c, d)) return true;
  }
  return false;
}

bool edgesIntersect2(CPoint* a, CPoint* b, CPoint* c, CPoint* d) {
  CEquation ab(a, b, true);
  CEquation cd(c, d, true);
  CPoint I = ab.IntersectionPointValue(cd);
  return intersectionExists2(&I, a, b) && intersectionExists2(&I, c, d);
}

bool intersectionExists2(CPoint* I, CPoint* a, CPoint* b) {
  // Ends closer than this on an axis are the segment's own end, not a crossing.
  constexpr double kEnd = 1e-15;
  if (!withinDataSpace(I)) {
    return false;
  }
  for (int axis = 0; axis < 2; ++axis) {
    const double v = I->coord[axis];
    const double lo = std::min(a->coord[axis], b->coord[axis]);
    const double hi = std::max(a->coord[axis], b->coord[axis]);
    if (!(lo < v && v < hi) || fabs(v - a->coord[axis]) < kEnd ||
        fabs(v - b->coord[axis]) < kEnd) {
      return false;
    }
  }
  return true;
}
