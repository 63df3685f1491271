// Segment-crossing predicates for the rectangle-polygon overlap test.
#include "algorithms/infzone/segment_tests.h"

#include <algorithm>
#include <cmath>

#include "algorithms/infzone/zone_engine.h"
#include "geometry/equation.h"
#include "geometry/point.h"
#include "run/query_record.h"
#include "run/run_state.h"

bool edgeIntersectsInfZone(CPoint* a, CPoint* b, int qID) {
  const std::vector<vertex*>& polygon = queryTable[qID]->polygon;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    vertex* next = polygon[(i + 1) % polygon.size()];
    if (edgesIntersect2(a, b, polygon[i]->loc.get(), next->loc.get())) {
      return true;
    }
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
