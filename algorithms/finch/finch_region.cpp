// The SR's point and rectangle tests: a point is ruled out when the SR edge facing it, seen from
// q, cuts the segment from q to it in its half nearer q; a rectangle when all of it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "algorithms/finch/finch.h"
#include "algorithms/infzone/segment_tests.h"
#include "algorithms/infzone/zone_engine.h"
#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// Whether some edge line of the SR leaves all of R strictly outside it. The hull ring runs
// clockwise, so the SR lies right of each edge and a point left of it, beyond the margin, is
// outside. Together with the zoneMBR test this is the full separating-axis test of two convex
// sets, so R and the SR overlap exactly when no edge separates them.
bool anEdgeSeparates(const CRectangle* R, const std::list<CPoint*>& ring) {
  // Rounding of the turn products is far below this; a corner within it counts as touching.
  constexpr double kMargin = 1e-12;
  const std::array<CPoint, 4> corners = R->getCornersValue();
  for (auto point = ring.begin(); point != ring.end(); ++point) {
    auto successor = std::next(point);
    if (successor == ring.end()) successor = ring.begin();
    const CPoint* c = *point;
    const CPoint* d = *successor;
    if (c->coord[0] == d->coord[0] && c->coord[1] == d->coord[1]) continue;
    bool allOutside = true;
    for (const CPoint& r : corners) {
      const double turn = (d->coord[0] - c->coord[0]) * (r.coord[1] - c->coord[1]) -
                          (r.coord[0] - c->coord[0]) * (d->coord[1] - c->coord[1]);
      if (!(turn > kMargin)) {
        allOutside = false;
        break;
      }
    }
    if (allOutside) return true;
  }
  return false;
}

// The hull's points are computed intersections of bisectors, a few ulps off the zone's true
// corners. A point exactly on the zone's boundary at its farthest corner or at the edge of its
// bounding box (a user on a lattice point, a facility on a side of the square) can then lie a
// hair beyond maxRadius or zoneMBR; the cheap tests keep such points for the edge test and the
// verification instead of ruling out a true answer. Squared distance, and coordinates.
constexpr double kSlack = 1e-11;

// zoneMBR widened by the slack on every side.
CRectangle slackBox(const CRectangle* box) {
  CRectangle wide(box);
  for (int i = 0; i < 2; ++i) {
    wide.m_low[i] -= kSlack;
    wide.m_high[i] += kSlack;
  }
  return wide;
}

}  // namespace

bool intersectionExists(CPoint* I, CPoint* a, CPoint* b) {
  // A crossing this close to q is q itself: an edge through q bounds nothing in that direction.
  constexpr double kAtQ = 1e-11;
  if (!withinDataSpace(I)) return false;
  for (int axis = 0; axis < 2; ++axis) {
    const double v = I->coord[axis];
    if (v < std::min(a->coord[axis], b->coord[axis]) ||
        v > std::max(a->coord[axis], b->coord[axis])) {
      return false;
    }
  }
  const double toA = I->getDist(a);
  if (toA < kAtQ) return false;
  return toA <= I->getDist(b);
}

bool edgesIntersect(CPoint* a, CPoint* b, CPoint* c, CPoint* d) {
  // Only segment ab is bounded; the line through c and d counts in full. Parallel lines, and the
  // degenerate line through a alone, meet at the sentinel outside the square.
  const CEquation ab(a, b, true);
  const CEquation cd(c, d, true);
  CPoint I = ab.IntersectionPointValue(cd);
  return intersectionExists(&I, a, b);
}

bool edgeIntersectsPolygon2(CPoint* a, CPoint* b, int qID) {
  const std::list<CPoint*>& ring = ex().queryTable[qID]->hullPoints;
  for (auto point = ring.begin(); point != ring.end(); ++point) {
    auto successor = std::next(point);
    if (successor == ring.end()) successor = ring.begin();
    if (edgesIntersect2(a, b, *point, *successor)) return true;
  }
  return false;
}

bool liesOutOfSR(CPoint* p, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  const std::vector<vertex*>& polygon = query->polygon;
  if (polygon.empty()) return false;  // no facility taken in yet
  CPoint* q = query->loc.get();
  // The cheap tests first: the SR lies within maxRadius of q and inside zoneMBR.
  if (p->getDist(q) > query->maxRadius + kSlack) return true;
  if (!slackBox(query->zoneMBR.get()).isIntersected(p)) return true;

  vertex probe;
  probe.angleFromQ = q->getAngle(p);
  auto A = std::lower_bound(polygon.begin(), polygon.end(), &probe, sortVerticesOnAngle);
  vertex* from;
  vertex* to;
  if (A == polygon.end() || A == polygon.begin()) {
    from = polygon.front();
    to = polygon.back();
  } else {
    from = *(A - 1);
    to = *A;
  }
  return edgesIntersect(q, p, from->loc.get(), to->loc.get());
}

bool prunedBySR(CRectangle* R, int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  if (R->getMinDist(query->loc.get()) > query->maxRadius + kSlack) return true;
  const CRectangle box = slackBox(query->zoneMBR.get());
  if (!R->isIntersected(&box)) return true;

  CPoint* raw[4];
  R->getCorners(raw);
  std::unique_ptr<CPoint> corners[4];
  for (int i = 0; i < 4; ++i) corners[i].reset(raw[i]);
  for (const std::unique_ptr<CPoint>& corner : corners) {
    if (!liesOutOfSR(corner.get(), qID)) return false;
  }
  for (CPoint* point : query->hullPoints) {
    if (R->contains(point)) return false;
  }
  // The four sides and the two diagonals.
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (edgeIntersectsPolygon2(corners[i].get(), corners[j].get(), qID)) return false;
    }
  }
  // The crossing test is strict and ignores axis-parallel segments, so an SR whose edges run
  // along the axes (facilities in one row or column with q, as on a lattice) can pass through R
  // with no corner of either inside the other and no crossing found; pruning R then loses the
  // users in it. Where the rules above prune, R and the SR are disjoint in general position, and
  // then an edge of the SR separates them; R is kept when none does.
  return anEdgeSeparates(R, query->hullPoints);
}
